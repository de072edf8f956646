/*
 * Derives a municipality's schema from an official one by editing its text, not by parsing it. The
 * option is checked first, then the source is read, its namespace replaced or removed, the schemas
 * it names copied, and the result written last. Each failure returns its message at once, and an
 * empty string means success.
 */
#include "SchemaMunicipio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace nfse {

namespace {

// QSaveFile writes to a temporary file that takes the final name at commit, so a failed or short
// write leaves an existing file as it was.
bool gravar(const QString& caminho, const QByteArray& conteudo) {
    QSaveFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size() && f.commit();
}

// The ampersand goes first, or those of the new entities would be escaped again: a&b" becomes
// a&amp;b&quot;.
QString escaparAtributo(QString s) {
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'"', QLatin1String("&quot;"))
        .replace(u'<', QLatin1String("&lt;"));
}

} // namespace

QString GerarSchemaMunicipio(const QString& origem, const QString& destino, const QString& opcao) {
    if (!opcao.isEmpty() && !opcao.startsWith(QLatin1String("--namespace=")) && opcao != u"--sem-namespace")
        return QStringLiteral("opção desconhecida: ") + opcao;

    QFile f(origem);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("não foi possível ler ") + origem;
    QString xsd = QString::fromUtf8(f.readAll());

    // Without a match captured(1) is empty, which is refused below when an option asks for a
    // namespace change.
    static const QRegularExpression alvo(QStringLiteral(R"re(\btargetNamespace\s*=\s*"([^"]*)")re"));
    const QString atual = alvo.match(xsd).captured(1);
    if (!opcao.isEmpty()) {
        if (atual.isEmpty())
            return QStringLiteral("o schema de origem não tem namespace próprio: ") + origem;
        // Only the schema's own declarations change: the namespaces it imports stay as they are.
        const QString alvoAtual = QStringLiteral("targetNamespace=\"") + atual + u'"';
        // A prefixed declaration such as xmlns:x does not match this text, even with the same URI.
        const QString padraoAtual = QStringLiteral("xmlns=\"") + atual + u'"';
        if (opcao == u"--sem-namespace") {
            static const QRegularExpression semAlvo(
                QStringLiteral(R"re(\s+targetNamespace\s*=\s*"[^"]*")re"));
            // The equals sign must follow xmlns, so prefixed declarations such as xmlns:xsd stay
            // and the schema's own elements keep their meaning.
            static const QRegularExpression semPadrao(QStringLiteral(R"re(\s+xmlns\s*=\s*"[^"]*")re"));
            xsd.remove(semAlvo);
            xsd.replace(semPadrao, QString());
        } else {
            const QString novo = escaparAtributo(opcao.mid(int(qstrlen("--namespace="))));
            if (novo.isEmpty())
                return QStringLiteral("--namespace= sem valor; use --sem-namespace");
            xsd.replace(alvoAtual, QStringLiteral("targetNamespace=\"") + novo + u'"');
            xsd.replace(padraoAtual, QStringLiteral("xmlns=\"") + novo + u'"');
        }
    }

    const QFileInfo saida(destino);
    if (!QDir().mkpath(saida.absolutePath()))
        return QStringLiteral("não foi possível criar a pasta ") + saida.absolutePath();

    // The imported schemas first, so a copy that exists always has them beside it.
    static const QRegularExpression importa(
        QStringLiteral(R"re(<xsd:(?:import|include)[^>]*schemaLocation\s*=\s*"([^"]+)")re"));
    // Names are resolved against the folder of the source, and each file keeps that name beside
    // the destination.
    const QDir pastaOrigem = QFileInfo(origem).absoluteDir();
    for (auto it = importa.globalMatch(xsd); it.hasNext();) {
        const QString nome = it.next().captured(1);
        QFile i(pastaOrigem.filePath(nome));
        if (!i.open(QIODevice::ReadOnly))
            return QStringLiteral("não foi possível ler ") + i.fileName();
        if (!gravar(saida.absoluteDir().filePath(nome), i.readAll()))
            return QStringLiteral("não foi possível gravar ") + nome;
    }
    // The fintelISS provider takes this file's existence as the sign of a finished copy, so a
    // first attempt that fails earlier is made again at the next query.
    if (!gravar(destino, xsd.toUtf8()))
        return QStringLiteral("não foi possível gravar ") + destino;
    return QString();
}

} // namespace nfse
