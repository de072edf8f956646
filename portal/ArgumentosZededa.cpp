#include "ArgumentosZededa.h"

#include "Exception.h"

namespace {

// Only the start of a bad argument goes into the message: it is outside text of any size.
QString trecho(const QString& texto) {
    return texto.size() > 60 ? texto.left(60) + QStringLiteral("…") : texto;
}

bool soDigitos(const QString& texto) {
    if (texto.isEmpty())
        return false;
    for (const QChar c : texto)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

qint64 lerId(const QString& texto, int posicao, const char* nome) {
    bool ok = false;
    const qint64 valor = soDigitos(texto) ? texto.toLongLong(&ok) : 0;
    if (!ok || valor <= 0)
        throw Exception(QStringLiteral("Argumento %1 (%2) inválido: \"%3\". Informe um número inteiro "
                                       "maior que zero.")
                            .arg(posicao)
                            .arg(QString::fromUtf8(nome), trecho(texto)));
    return valor;
}

} // namespace

ArgumentosZededa ArgumentosZededa::ler(const QStringList& argumentos) {
    const auto arg = [&](int i) { return i < argumentos.size() ? argumentos.at(i) : QString(); };
    ArgumentosZededa a;
    a.chave = arg(0);
    if (a.chave.size() != 44 || !soDigitos(a.chave))
        throw Exception(QStringLiteral("Argumento 1 (chave de acesso) inválido: \"%1\". A chave de acesso "
                                       "deve ter 44 dígitos.")
                            .arg(trecho(a.chave)));
    a.idEmpresa = lerId(arg(1), 2, "id da empresa");
    a.idNFe = lerId(arg(2), 3, "id da NF-e");
    a.idUsuario = lerId(arg(3), 4, "id do usuário");
    // The hand-off passes exactly the four; anything after them is a caller that means something
    // else (or a mistake), and guessing which of them to trust would record the wrong note.
    if (argumentos.size() > 4)
        throw Exception(QStringLiteral("Argumento 5 não esperado: \"%1\". Informe só os quatro argumentos: "
                                       "chave de acesso, id da empresa, id da NF-e e id do usuário.")
                            .arg(trecho(argumentos.at(4))));
    return a;
}
