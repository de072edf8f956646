// Local stand-in of the municipal NFS-e web services: SOAP over HTTPS, one dialect per provider in
// the request path (/<dialect>/<IBGE code>), a client certificate issued by a given CA where the
// dialect asks for one, every request recorded for the tests, notes answered from a folder of
// fixtures, and faults on purpose.
#include "CommandLine.h"
#include "RequestRecord.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <iostream>
#include <thread>

namespace {

constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

struct Options {
    standin::Listen listen;
    QString cert, key, clientCa, record, notes;
    QString tlsMin = QStringLiteral("1.2");
    QString tlsMax = QStringLiteral("1.3");
    QString fault; // 500, empty, text, malformed, fault11, fault12
    int status = 200;
    int delayMs = 0;
};

const char* usage =
    "nfse: stand-in of the municipal NFS-e web services, for tests and the demo.\n"
    "\n"
    "  --bind ADDR --port N       where to listen (127.0.0.1, a free port)\n"
    "  --cert FILE --key FILE     server certificate and key (PEM; a fresh self-signed one if none)\n"
    "  --client-ca FILE           CA that must have issued the client certificate (required)\n"
    "  --notes DIR                notes: DIR/<CNPJ>/<n>.ini (section [nota]: Numero, DataEmissao and\n"
    "                             the note's other fields); a query answers the issuer's notes\n"
    "                             inside its DataInicial/DataFinal and NumeroNfse range; "
    "DIR/<CNPJ>/resposta\n"
    "                             scripts that company's answer: erros, vazia, malformada, fault, 500\n"
    "  --record FILE              append one JSON line per request received (no Authorization)\n"
    "  --tls-min V --tls-max V    TLS versions accepted: 1.2 or 1.3 (1.2 to 1.3)\n"
    "  --status N                 HTTP status of the answers (200)\n"
    "  --fault MODE               500 (fault in the body), empty (200 without body), text (plain\n"
    "                             text), malformed (broken XML), fault11, fault12 (SOAP faults)\n"
    "  --delay-ms N               wait before answering\n"
    "  --port-file FILE           write the port once listening\n"
    "  --watch-stdin              stop when standard input closes\n"
    "\n"
    "Dialects (the first path segment): teste (SOAP 1.1 or 1.2, the body is the message; a client\n"
    "certificate is required). Prints \"READY <port>\" when it accepts connections.\n";

int tlsVersion(const QString& v) {
    return v == QLatin1String("1.3") ? TLS1_3_VERSION : TLS1_2_VERSION;
}

QString peerSubject(const httplib::Request& req) {
    if (!req.ssl)
        return QString();
    X509* peer = SSL_get1_peer_certificate(req.ssl);
    if (!peer)
        return QString();
    char buf[512];
    X509_NAME_oneline(X509_get_subject_name(peer), buf, sizeof buf);
    X509_free(peer);
    return QString::fromUtf8(buf);
}

QString escape(const QString& s) {
    return s.toHtmlEscaped();
}

QByteArray envelope(bool soap12, const QString& body) {
    const char* ns = soap12 ? kSoap12 : kSoap11;
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" + QString::fromLatin1(ns) +
            "\"><s:Body>" + body + "</s:Body></s:Envelope>")
        .toUtf8();
}

QByteArray fault(bool soap12) {
    if (soap12)
        return envelope(true,
                        QStringLiteral("<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code>"
                                       "<s:Reason><s:Text xml:lang=\"pt\">Falha simulada</s:Text></s:Reason>"
                                       "</s:Fault>"));
    return envelope(false, QStringLiteral("<s:Fault><faultcode>s:Server</faultcode>"
                                          "<faultstring>Falha simulada</faultstring></s:Fault>"));
}

// What a query asks for: a period of emission (dates inclusive) and a range of numbers, each
// open when the message leaves it out.
struct Filtro {
    QDate inicio, fim;
    qint64 numeroIni = -1, numeroFin = -1;

    static Filtro de(const QString& mensagem) {
        auto valor = [&mensagem](const char* nome) {
            const QRegularExpression re(
                QStringLiteral("<(?:\\w+:)?%1>\\s*([^<]*?)\\s*</").arg(QLatin1String(nome)));
            return re.match(mensagem).captured(1);
        };
        Filtro f;
        f.inicio = QDate::fromString(valor("DataInicial").left(10), Qt::ISODate);
        f.fim = QDate::fromString(valor("DataFinal").left(10), Qt::ISODate);
        bool ok = false;
        QString ini = valor("NumeroNfseInicial");
        QString fin = valor("NumeroNfseFinal");
        if (ini.isEmpty())
            ini = fin = valor("NumeroNfse");
        if (const qint64 n = ini.toLongLong(&ok); ok)
            f.numeroIni = n;
        if (const qint64 n = fin.toLongLong(&ok); ok)
            f.numeroFin = n;
        return f;
    }

    bool aceita(const QString& numero, const QString& emissao) const {
        const QDate dia = QDateTime::fromString(emissao, Qt::ISODate).date();
        if (inicio.isValid() && (!dia.isValid() || dia < inicio))
            return false;
        if (fim.isValid() && (!dia.isValid() || dia > fim))
            return false;
        const qint64 n = numero.toLongLong();
        return (numeroIni < 0 || n >= numeroIni) && (numeroFin < 0 || n <= numeroFin);
    }
};

// The notes of one issuer that the query covers, in the neutral fixture form, as the teste dialect
// writes them.
QString notasTeste(const QString& pasta, const Filtro& filtro) {
    QString lista;
    const QDir dir(pasta);
    for (const QString& nome : dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        QSettings ini(dir.filePath(nome), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("nota"));
        if (!filtro.aceita(ini.value(QStringLiteral("Numero")).toString(),
                           ini.value(QStringLiteral("DataEmissao")).toString()))
            continue;
        QString nota = QStringLiteral("<Nota>");
        for (const QString& chave : ini.childKeys())
            nota += u'<' + chave + u'>' + escape(ini.value(chave).toString()) + QStringLiteral("</") + chave +
                    u'>';
        lista += nota + QStringLiteral("</Nota>");
    }
    return lista;
}

class Nfse {
public:
    explicit Nfse(Options o)
        : m_o(std::move(o)) {}

    void handle(const httplib::Request& req, httplib::Response& res) {
        const qint64 received = QDateTime::currentMSecsSinceEpoch();
        if (m_o.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_o.delayMs));
        answer(req, res);
        record(req, res, received);
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        const QStringList partes = QString::fromStdString(req.path).split(u'/', Qt::SkipEmptyParts);
        const QString dialeto = partes.value(0);
        if (dialeto != QLatin1String("teste") || partes.size() < 2) {
            res.status = 404;
            res.set_content("Dialeto desconhecido", "text/plain; charset=utf-8");
            return;
        }
        if (peerSubject(req).isEmpty()) {
            res.status = 403;
            res.set_content("Certificado do cliente exigido", "text/plain; charset=utf-8");
            return;
        }
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        const bool soap12 = tipo.startsWith(QLatin1String("application/soap+xml"));
        if (!soap12 && (!tipo.startsWith(QLatin1String("text/xml")) || !req.has_header("SOAPAction"))) {
            res.status = 415;
            res.set_content("SOAP 1.1 exige text/xml e SOAPAction", "text/plain; charset=utf-8");
            return;
        }
        const char* mime = soap12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";

        QString roteiro;
        const QString body = QString::fromStdString(req.body);
        static const QRegularExpression cnpj(QStringLiteral("<(?:\\w+:)?Cnpj>\\s*(\\d+)\\s*</"));
        const QString empresa = cnpj.match(body).captured(1);
        const QString pasta =
            m_o.notes.isEmpty() || empresa.isEmpty() ? QString() : m_o.notes + u'/' + empresa;
        if (!pasta.isEmpty()) {
            QFile f(pasta + QStringLiteral("/resposta"));
            if (f.open(QIODevice::ReadOnly))
                roteiro = QString::fromUtf8(f.readAll()).trimmed();
        }
        const QString modo = m_o.fault.isEmpty() ? roteiro : m_o.fault;
        res.status = m_o.status;
        if (modo == u"empty") {
            res.status = 200;
            return;
        }
        if (modo == u"text") {
            res.set_content("Servico indisponivel", "text/plain; charset=utf-8");
            return;
        }
        if (modo == u"malformed" || modo == u"malformada") {
            res.set_content(envelope(soap12, QStringLiteral("<Resposta><Nota>")).toStdString(), mime);
            return;
        }
        if (modo == u"500" || modo == u"fault" || modo == u"fault11" || modo == u"fault12") {
            if (modo == u"500")
                res.status = 500;
            res.set_content(fault(modo == u"fault12" || (modo != u"fault11" && soap12)).toStdString(), mime);
            return;
        }
        QString conteudo;
        if (roteiro == u"erros")
            conteudo =
                QStringLiteral("<ListaMensagemRetorno><MensagemRetorno><Codigo>E1</Codigo>"
                               "<Mensagem>Erro simulado</Mensagem></MensagemRetorno></ListaMensagemRetorno>");
        else if (roteiro != u"vazia" && !pasta.isEmpty())
            conteudo = QStringLiteral("<ListaNotas>") + notasTeste(pasta, Filtro::de(body)) +
                       QStringLiteral("</ListaNotas>");
        res.set_content(envelope(soap12, QStringLiteral("<RespostaTeste>") + conteudo +
                                             QStringLiteral("</RespostaTeste>"))
                            .toStdString(),
                        mime);
    }

    void record(const httplib::Request& req, const httplib::Response& res, qint64 received) {
        if (!m_record.enabled())
            return;
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto& [name, value] : req.headers)
            headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        m_record.write(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.path), headers,
                       QByteArray::fromStdString(req.body), peerSubject(req), res.status, received);
    }

    Options m_o;
    standin::RequestRecord m_record{m_o.record};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    standin::CommandLine cl("nfse", usage);
    cl.text("--bind", o.listen.bind);
    cl.port("--port", o.listen.port);
    cl.text("--cert", o.cert);
    cl.text("--key", o.key);
    cl.text("--client-ca", o.clientCa);
    cl.text("--notes", o.notes);
    cl.text("--record", o.record);
    const QStringList tlsVersions{QStringLiteral("1.2"), QStringLiteral("1.3")};
    cl.choice("--tls-min", o.tlsMin, tlsVersions);
    cl.choice("--tls-max", o.tlsMax, tlsVersions);
    cl.number("--status", o.status, 100, 599);
    cl.choice("--fault", o.fault,
              {QStringLiteral("500"), QStringLiteral("empty"), QStringLiteral("text"),
               QStringLiteral("malformed"), QStringLiteral("fault11"), QStringLiteral("fault12")});
    cl.number("--delay-ms", o.delayMs, 0, 600000);
    cl.text("--port-file", o.listen.portFile);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    if (o.clientCa.isEmpty()) {
        std::cerr << "nfse: --client-ca is required: the services check their clients' certificates\n";
        return 2;
    }
    try {
        if (o.cert.isEmpty()) {
            static QTemporaryDir tls;
            const PemPair pem = makeSelfSignedLocalhost();
            o.cert = tls.filePath(QStringLiteral("cert.pem"));
            o.key = tls.filePath(QStringLiteral("key.pem"));
            standin::writeFile(o.cert, pem.certificate);
            standin::writeFile(o.key, pem.privateKey);
        }
        httplib::SSLServer server(o.cert.toLocal8Bit().constData(), o.key.toLocal8Bit().constData(),
                                  o.clientCa.toLocal8Bit().constData());
        if (!server.is_valid()) {
            std::cerr << "nfse: the certificate, key or client CA cannot be used\n";
            return 1;
        }
        // The certificate is asked for but checked per dialect: a missing one gets a 403 that the
        // record shows, instead of a handshake failure.
        SSL_CTX_set_verify(server.ssl_context(), SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_min_proto_version(server.ssl_context(), tlsVersion(o.tlsMin));
        SSL_CTX_set_max_proto_version(server.ssl_context(), tlsVersion(o.tlsMax));
        server.set_tcp_nodelay(true);
        Nfse logic(o);
        const auto handler = [&logic](const httplib::Request& req, httplib::Response& res) {
            logic.handle(req, res);
        };
        server.Get(R"(/.*)", handler);
        server.Post(R"(/.*)", handler);
        return standin::serve(server, "nfse", o.listen);
    } catch (const std::exception& e) {
        std::cerr << "nfse: " << e.what() << "\n";
        return 1;
    }
}
