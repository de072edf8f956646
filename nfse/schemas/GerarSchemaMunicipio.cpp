// Writes the copy of an ABRASF schema that one municipality's service validates against: the
// official file as it is, or with its own namespace (target and default) replaced by the
// municipality's, or with no namespace at all. The schemas it imports are copied beside it.
//
//   nfse_schema_municipio ORIGEM DESTINO [--namespace=URI | --sem-namespace]

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <iostream>

namespace {

int falhar(const QString& motivo) {
    std::cerr << "nfse_schema_municipio: " << motivo.toStdString() << '\n';
    return 1;
}

bool gravar(const QString& caminho, const QByteArray& conteudo) {
    QSaveFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size() && f.commit();
}

QString escaparAtributo(QString s) {
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'"', QLatin1String("&quot;"))
        .replace(u'<', QLatin1String("&lt;"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() > 3)
        return falhar(QStringLiteral("uso: ORIGEM DESTINO [--namespace=URI | --sem-namespace]"));
    const QString origem = args[0], destino = args[1];
    const QString opcao = args.value(2);
    if (!opcao.isEmpty() && !opcao.startsWith(QLatin1String("--namespace=")) && opcao != u"--sem-namespace")
        return falhar(QStringLiteral("opção desconhecida: ") + opcao);

    QFile f(origem);
    if (!f.open(QIODevice::ReadOnly))
        return falhar(QStringLiteral("não foi possível ler ") + origem);
    QString xsd = QString::fromUtf8(f.readAll());

    static const QRegularExpression alvo(QStringLiteral(R"re(\btargetNamespace\s*=\s*"([^"]*)")re"));
    const QString atual = alvo.match(xsd).captured(1);
    if (!opcao.isEmpty()) {
        if (atual.isEmpty())
            return falhar(QStringLiteral("o schema de origem não tem namespace próprio: ") + origem);
        // Only the schema's own declarations change: the namespaces it imports stay as they are.
        const QString alvoAtual = QStringLiteral("targetNamespace=\"") + atual + u'"';
        const QString padraoAtual = QStringLiteral("xmlns=\"") + atual + u'"';
        if (opcao == u"--sem-namespace") {
            static const QRegularExpression semAlvo(
                QStringLiteral(R"re(\s+targetNamespace\s*=\s*"[^"]*")re"));
            static const QRegularExpression semPadrao(QStringLiteral(R"re(\s+xmlns\s*=\s*"[^"]*")re"));
            xsd.remove(semAlvo);
            xsd.replace(semPadrao, QString());
        } else {
            const QString novo = escaparAtributo(opcao.mid(int(qstrlen("--namespace="))));
            if (novo.isEmpty())
                return falhar(QStringLiteral("--namespace= sem valor; use --sem-namespace"));
            xsd.replace(alvoAtual, QStringLiteral("targetNamespace=\"") + novo + u'"');
            xsd.replace(padraoAtual, QStringLiteral("xmlns=\"") + novo + u'"');
        }
    }

    const QFileInfo saida(destino);
    if (!QDir().mkpath(saida.absolutePath()))
        return falhar(QStringLiteral("não foi possível criar a pasta ") + saida.absolutePath());
    if (!gravar(destino, xsd.toUtf8()))
        return falhar(QStringLiteral("não foi possível gravar ") + destino);

    static const QRegularExpression importa(
        QStringLiteral(R"re(<xsd:(?:import|include)[^>]*schemaLocation\s*=\s*"([^"]+)")re"));
    const QDir pastaOrigem = QFileInfo(origem).absoluteDir();
    for (auto it = importa.globalMatch(xsd); it.hasNext();) {
        const QString nome = it.next().captured(1);
        QFile i(pastaOrigem.filePath(nome));
        if (!i.open(QIODevice::ReadOnly))
            return falhar(QStringLiteral("não foi possível ler ") + i.fileName());
        if (!gravar(saida.absoluteDir().filePath(nome), i.readAll()))
            return falhar(QStringLiteral("não foi possível gravar ") + nome);
    }
    return 0;
}
