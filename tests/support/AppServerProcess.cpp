#include "AppServerProcess.h"

#include "HttpClient.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

AppServerProcess::AppServerProcess(const QStringList& extraArguments) {
    QDir().mkpath(documentsFolder());
    // The account given here must match the one in configDe, or the settings handed to clients
    // would not fit this server. Extra arguments come last, after the fixed ones.
    m_process = std::make_unique<StandinProcess>(
        QStringLiteral(TARVELIN_APPSERVER_BIN),
        QStringList{QStringLiteral("--cert-out"), caFile(), QStringLiteral("--documents"), documentsFolder(),
                    QStringLiteral("--user"), QStringLiteral("tarvelin"), QStringLiteral("--password"),
                    QStringLiteral("segredo-de-teste")} +
            extraArguments,
        m_dir.filePath(QStringLiteral("pedidos.jsonl")));
}

// The record file is read afresh at each call; one that cannot be opened gives an empty list.
QList<QJsonObject> AppServerProcess::requests() const {
    QList<QJsonObject> out;
    QFile f(m_process->recordFile());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The newline that ends the last record leaves an empty piece after the split, which is
    // skipped. A line that does not parse still adds an empty object.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QString AppServerProcess::pedir(const QString& caminho) const {
    const TRestServerConfig c = config();
    HttpRequest pedido;
    // The path is filled in last, so a "%20" inside it is not taken for a place marker.
    pedido.url = QStringLiteral("https://127.0.0.1:%1/datasnap/rest/%2").arg(port()).arg(caminho);
    pedido.user = c.user;
    pedido.password = c.password;
    pedido.caFile = caFile();
    const HttpResponse resposta = performHttp(pedido);
    return QString::fromUtf8(resposta.body);
}

QString AppServerProcess::integrarBackOffice() const {
    return pedir(QStringLiteral("TBackOffice/Integrar"));
}

bool AppServerProcess::reterPainel(const QString& classe, const QString& empresa) const {
    return pedir(QStringLiteral("TRetencao/Reter/%1/%2").arg(classe, empresa))
        .startsWith(QLatin1String("Sucess"));
}

// An answer that is not a whole number counts as 0.
int AppServerProcess::leiturasRetidas(const QString& classe, const QString& empresa) const {
    return pedir(QStringLiteral("TRetencao/Retidas/%1/%2").arg(classe, empresa)).toInt();
}

bool AppServerProcess::liberarPainel(const QString& classe, const QString& empresa) const {
    return pedir(QStringLiteral("TRetencao/Liberar/%1/%2").arg(classe, empresa))
        .startsWith(QLatin1String("Sucess"));
}

namespace {

// Percent-encoding keeps the target a single path segment: holding reads of "FROM NFE" gives
// TRetencao/Reter/LEITURA/FROM%20NFE.
QString retencao(const char* metodo, AppServerProcess::Retida tipo, const QString& alvo) {
    return QStringLiteral("TRetencao/%1/%2/%3")
        .arg(QLatin1String(metodo),
             tipo == AppServerProcess::Retida::Leitura ? QStringLiteral("LEITURA")
                                                       : QStringLiteral("GRAVACAO"),
             QString::fromLatin1(QUrl::toPercentEncoding(alvo)));
}

} // namespace

bool AppServerProcess::reter(Retida tipo, const QString& alvo) const {
    return pedir(retencao("Reter", tipo, alvo)).startsWith(QLatin1String("Sucess"));
}

int AppServerProcess::retidas(Retida tipo, const QString& alvo) const {
    return pedir(retencao("Retidas", tipo, alvo)).toInt();
}

bool AppServerProcess::liberar(Retida tipo, const QString& alvo) const {
    return pedir(retencao("Liberar", tipo, alvo)).startsWith(QLatin1String("Sucess"));
}

// The settings name the CA file by path, inside a folder that goes away with this object.
TRestServerConfig AppServerProcess::config(std::shared_ptr<IRegistro> registro) const {
    return configDe(port(), caFile(), std::move(registro));
}

TRestServerConfig AppServerProcess::configDe(int port, const QString& caFile,
                                             std::shared_ptr<IRegistro> registro) {
    TRestServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.user = QStringLiteral("tarvelin");
    c.password = QStringLiteral("segredo-de-teste");
    c.timeoutSeconds = 30;
    c.caFile = caFile;
    c.registro = std::move(registro);
    return c;
}
