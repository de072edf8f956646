#include "DownloadXml.h"

#include "Exception.h"
#include "SaveFile.h"

#include <QDir>

namespace DownloadXml {

std::optional<QByteArray> xmlDoCampo(const QByteArray& campo) {
    auto limpo = [](QByteArray b) { return b.replace("\r", "").replace("\n", ""); };
    const auto armazenado =
        QByteArray::fromBase64Encoding(limpo(campo), QByteArray::AbortOnBase64DecodingErrors);
    if (!armazenado)
        return std::nullopt;
    const auto xml =
        QByteArray::fromBase64Encoding(limpo(armazenado.decoded), QByteArray::AbortOnBase64DecodingErrors);
    if (!xml)
        return std::nullopt;
    return xml.decoded;
}

bool chaveValida(const QString& chave) {
    if (chave.size() != 44)
        return false;
    for (const QChar c : chave)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString gravar(const QString& pasta, const QString& chave, const QByteArray& xml) {
    if (!chaveValida(chave))
        throw Exception(QStringLiteral("Chave de acesso inválida: ") + chave.left(60));
    const QString arquivo = QDir(pasta).filePath(chave + QStringLiteral("-NFe.xml"));
    saveFileAtomically(arquivo, xml);
    return arquivo;
}

QString avisoSemChave(int semChave) {
    if (semChave <= 0)
        return QString();
    return semChave == 1
               ? QStringLiteral("1 nota sem chave de acesso válida não foi gravada.")
               : QStringLiteral("%1 notas sem chave de acesso válida não foram gravadas.").arg(semChave);
}

} // namespace DownloadXml
