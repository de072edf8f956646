// Local stand-in of the SEFAZ web services: SOAP 1.2 over HTTPS that requires a client certificate
// issued by a given CA, records every request for the tests, checks what the services check
// (media type, SOAP action, envelope), and answers from scripted files; it can misbehave on purpose.
// Given a ledger folder, it answers the national NF-e and CT-e distributions, the note situation
// query and the NF-e and CT-e event receptions from it, as the authority would.
#include "CommandLine.h"
#include "NfeServices.h"
#include "OpenSslOwners.h"
#include "RequestRecord.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"
#include "Tls.h"
#include "Xml.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

#include <httplib.h>
#include <libxml/parser.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using Json = nlohmann::ordered_json;

namespace {

// Filled from the command line before the server starts, then copied into Sefaz, which only reads
// it. For the file and folder options an empty string stands for an option that was not given.
struct Options {
    standin::Listen listen;
    QString cert;
    QString key;
    QString clientCa;
    QString portFile;
    QString record;
    QString responses;
    QString ledger;
    QString ambiente = QStringLiteral("2");
    int hourMinutes = 60;
    bool no656 = false;
    bool force656 = false;
    // Negative means no limit was asked for. The command line accepts 0 and up, so -1 cannot come
    // from the user; 0 refuses from the very first distribution request, while 3 answers three and
    // refuses the fourth.
    int force656After = -1;
    QString tlsMin = QStringLiteral("1.2");
    QString tlsMax = QStringLiteral("1.3");
    QString fault; // 500, empty, redirect
    // Reaches only answers that get to the end of Sefaz::answer; the refusals and redirects made
    // earlier there set their own status, and the fault 500 takes precedence over it.
    int status = 200;
    int delayMs = 0;
    QString holdUntil;
};

const char* usage =
    "sefaz: stand-in of the SEFAZ web services, for tests and the demo.\n"
    "\n"
    "  --bind ADDR --port N       where to listen (127.0.0.1, a free port)\n"
    "  --cert FILE --key FILE     server certificate and key (PEM)\n"
    "  --client-ca FILE           CA that must have issued the client certificate (required)\n"
    "  --responses DIR            answers: DIR/<last path segment>.xml, else DIR/default.xml\n"
    "  --ledger DIR               answer .../NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx and\n"
    "                             .../NFeConsultaProtocolo4.asmx from the documents in DIR:\n"
    "                             DIR/<CNPJ or CPF>/<NSU>-<anything>.xml (resNFe, resEvento,\n"
    "                             nfeProc, procEventoNFe); DIR/<CNPJ>/<key>.fora-de-prazo marks a\n"
    "                             note no longer available for download; DIR/<key>.situacao holds\n"
    "                             the status a consultation of that key answers (\"falha\": HTTP\n"
    "                             500 without an answer). Also receives signed\n"
    "                             events at .../NFeRecepcaoEvento4.asmx: 135, 494 for a key that\n"
    "                             no party's document names and no <key>.situacao scripts (other\n"
    "                             than 217), 573 for a repeat since start-up, 575 when only\n"
    "                             another party holds the key, or the\n"
    "                             statuses of DIR/<author>/<key>.evento, one line per request,\n"
    "                             each a status and optionally the reason text after a blank\n"
    "                             (\"falha\": HTTP 500 without an answer).\n"
    "                             CT-e: .../CTeDistribuicaoDFe.asmx from DIR/<CNPJ or CPF>/CTe/\n"
    "                             <NSU>-<anything>.xml (resCTe, cteProc, cteOSProc, GTVeProc,\n"
    "                             procEventoCTe), numbered apart from the NF-e; signed CT-e events\n"
    "                             at .../CTeRecepcaoEventoV4 (any state's address): 135, 217 for\n"
    "                             a key no party's CT-e (or NF-e) folder names nor a\n"
    "                             DIR/<key>.situacao scripts (other than 217), 631 for a repeat\n"
    "                             since start-up, or the statuses of the same .evento files.\n"
    "  --ambiente 1|2             the environment the ledger's services answer for: 1 production,\n"
    "                             2 homologation (2); a request for the other is refused (252)\n"
    "  --hour-minutes N           length in minutes of the hour a party that read everything\n"
    "                             must wait before asking again (60)\n"
    "  --no-656                   never refuse a distribution request as consumo indevido\n"
    "  --force-656                refuse every distribution request as consumo indevido\n"
    "  --force-656-after N        answer N distribution requests, then refuse every later one as\n"
    "                             consumo indevido\n"
    "  --record FILE              append one JSON line per request received (no Authorization)\n"
    "  --tls-min V --tls-max V    TLS versions accepted: 1.2 or 1.3 (1.2 to 1.3)\n"
    "  --status N                 HTTP status of the answers (200)\n"
    "  --fault MODE               500 (with the answer as body), empty (200 without body),\n"
    "                             redirect (302 to a relative address), redirect-http (302 to http)\n"
    "  --delay-ms N               wait before answering\n"
    "  --hold-until FILE          note each request's path in FILE.chegadas as it arrives, then\n"
    "                             hold its answer until FILE exists (a test's release)\n"
    "  --port-file FILE           write the port once listening\n"
    "  --watch-stdin              stop when standard input closes\n"
    "\n"
    "Prints \"READY <port>\" when it accepts connections; stops on SIGTERM or SIGINT.\n";

// The holder named by the client certificate as ICP-Brasil writes it: the CNPJ or the CPF in the
// subject-alternative-name "other names" (2.16.76.1.3.3, and 2.16.76.1.3.1 after the birth date),
// else after the colon of the common name.
sefaz::CertificateHolder certificateHolder(const httplib::Request& req) {
    // Each field stays empty unless the certificate supplies it, so the caller always gets a
    // holder and has no error to handle.
    sefaz::CertificateHolder holder;
    // The request carries no TLS session on a plain connection, hence the null test. The call
    // hands over a counted reference, which the owner object has to release.
    const ossl::CertPtr peer(req.ssl ? SSL_get1_peer_certificate(req.ssl) : nullptr);
    if (!peer)
        return holder;
    // Taken before the names are examined, so the encoded certificate is there even when neither
    // number is found.
    holder.der = ossl::encoded(peer.get(), i2d_X509);
    // Null when the certificate has no such extension; the loop condition tests for that.
    // Otherwise this is a newly decoded list that belongs to the caller, not to the certificate.
    const ossl::NamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(peer.get(), NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        // The value is a union. Booleans, nulls and object identifiers do not keep an ASN1_STRING
        // in it, so reading one as a string below would follow a wrong pointer.
        if (name->type != GEN_OTHERNAME || !name->d.otherName->value ||
            name->d.otherName->value->type == V_ASN1_BOOLEAN ||
            name->d.otherName->value->type == V_ASN1_NULL || name->d.otherName->value->type == V_ASN1_OBJECT)
            continue;
        // The last argument 1 forces the dotted numeric form, which the comparisons below rely on,
        // even for an identifier OpenSSL knows by name.
        char oid[80];
        OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
        const ASN1_STRING* value = name->d.otherName->value->value.asn1_string;
        // The length is passed explicitly because the data of an ASN.1 string need not end in a
        // zero byte.
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                                 ASN1_STRING_length(value));
        // In the person's entry the first eight characters are the birth date:
        // "0101198012345678901" skips "01011980" and gives the CPF "12345678901". A text of eight
        // characters or fewer gives an empty CPF.
        if (qstrcmp(oid, "2.16.76.1.3.3") == 0)
            holder.cnpj = text.left(14);
        else if (qstrcmp(oid, "2.16.76.1.3.1") == 0)
            holder.cpf = text.mid(8, 11);
    }
    // The common name is consulted only when the other names gave neither number, so it can never
    // override them.
    if (holder.cnpj.isEmpty() && holder.cpf.isEmpty()) {
        // Zeroed so that a certificate without a common name leaves an empty string here, which
        // ends as an empty holder.
        char cn[256] = {};
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer.get()), NID_commonName, cn, sizeof cn);
        // "EMPRESA:12345678000199" leaves the 14 characters after the colon, taken as a CNPJ; 11
        // characters are taken as a CPF. Only the length is tested. A name without a colon is
        // taken whole, and any other length stores an empty CPF.
        const QString after = QString::fromUtf8(cn).section(u':', -1);
        (after.size() == 14 ? holder.cnpj : holder.cpf) =
            after.size() == 14 || after.size() == 11 ? after : QString();
    }
    return holder;
}

// What a SOAP 1.2 service answers to an envelope of another SOAP version: a VersionMismatch fault,
// naming the envelope it does understand.
QByteArray versionMismatchFault(const QByteArray& givenNamespace) {
    // The namespace comes from the request, so it is escaped before it enters the text; a bare
    // ampersand in it would make the fault itself ill-formed.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Header>"
           "<soap:Upgrade><soap:SupportedEnvelope qname=\"ns:Envelope\" "
           "xmlns:ns=\"http://www.w3.org/2003/05/soap-envelope\"/></soap:Upgrade></soap:Header><soap:Body>"
           "<soap:Fault><soap:Code><soap:Value>soap:VersionMismatch</soap:Value></soap:Code><soap:Reason>"
           "<soap:Text xml:lang=\"en\">Possible SOAP version mismatch: Envelope namespace " +
           sefaz::xml::escape(QString::fromUtf8(givenNamespace)) +
           " was unexpected. Expecting http://www.w3.org/2003/05/soap-envelope.</soap:Text></soap:Reason>"
           "</soap:Fault></soap:Body></soap:Envelope>";
}

// The namespace of a request's root element when it is an Envelope but not SOAP 1.2's.
std::optional<QByteArray> foreignEnvelope(const QByteArray& body) {
    const sefaz::xml::Document doc = sefaz::xml::parse(body);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    // A body that does not parse, another root element and an Envelope without a namespace all
    // count as no mismatch, so the request goes on to the service or the scripted files.
    if (!root || !root->ns || !root->ns->href ||
        !xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("Envelope")))
        return std::nullopt;
    // A copy, because the characters belong to the document, which is freed when this function
    // returns.
    const QByteArray ns(reinterpret_cast<const char*>(root->ns->href));
    if (ns == "http://www.w3.org/2003/05/soap-envelope")
        return std::nullopt;
    return ns;
}

// One instance serves all requests, and the server runs its handler on several threads at once.
// The options are only read after construction; the ledger's services and the record are shared
// between those threads. Each request goes through handle: wait, answer, record.
class Sefaz {
public:
    explicit Sefaz(Options o)
        : m_o(std::move(o)) {
        // Without a ledger m_services stays null, and answer then takes every reply from the
        // responses folder.
        if (!m_o.ledger.isEmpty()) {
            sefaz::NfeServicesOptions n;
            n.ledger = m_o.ledger;
            n.ambiente = m_o.ambiente;
            n.hourMinutes = m_o.hourMinutes;
            // The option is phrased as a denial and the service's setting as a permission, hence
            // the negation.
            n.consumoIndevido = !m_o.no656;
            n.alwaysConsumoIndevido = m_o.force656;
            n.consumoIndevidoApos = m_o.force656After;
            m_services = std::make_unique<sefaz::NfeServices>(std::move(n));
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Taken before any waiting, so the record tells when the request arrived and not when its
        // answer was ready.
        const qint64 received = QDateTime::currentMSecsSinceEpoch();
        // Sleeps on the thread that serves this request, so it holds up this answer and not the
        // whole server. It comes before the hold: with both options set, the hold begins only
        // after the delay.
        if (m_o.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_o.delayMs));
        if (!m_o.holdUntil.isEmpty())
            standin::holdUntilReleased(m_o.holdUntil, req.path);
        answer(req, res);
        // Comes last because it stores the status that answer has set. A request still being
        // delayed or held is therefore not in the record yet.
        record(req, res, received);
    }

private:
    // The steps run in a fixed order and the first that applies settles the response: redirects,
    // checks of a POST, the empty fault, then the ledger's service or a scripted file.
    void answer(const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.path);
        // For "/ws/Status.asmx" this is "Status.asmx", so the scripted answer is looked for in
        // "Status.asmx.xml". A path that ends in a slash gives an empty segment and looks for
        // ".xml" before the default.
        const QString segment = path.section(u'/', -1);
        if (m_o.fault == QLatin1String("redirect") && segment != QLatin1String("redirecionado")) {
            res.status = 302;
            res.set_header("Location", "redirecionado;sessao=1");
            return;
        }
        // Unlike the redirect above, this one exempts no path. Both come before the checks, so a
        // request with a wrong media type is redirected too.
        if (m_o.fault == QLatin1String("redirect-http")) {
            res.status = 302;
            res.set_header("Location", "http://127.0.0.1:9/inseguro");
            return;
        }
        // Only a POST has to carry an envelope; a GET skips these checks and goes on to the
        // scripted files.
        if (req.method == "POST") {
            // Only the beginning is compared, so parameters such as charset or action may follow
            // the media type. A missing header reads as an empty text and is refused as well.
            const QString type = QString::fromStdString(req.get_header_value("Content-Type"));
            if (!type.startsWith(QLatin1String("application/soap+xml"))) {
                res.status = 415;
                res.set_content("Tipo de conteúdo não aceito: " + type.toStdString(),
                                "text/plain; charset=utf-8");
                return;
            }
            const QByteArray body = QByteArray::fromStdString(req.body);
            // A plain search in the bytes, made before any parsing. It catches a body that is no
            // envelope at all but says nothing about whether the XML is well formed.
            if (!body.contains("Envelope") || !body.contains("Body")) {
                res.status = 400;
                res.set_content("Envelope SOAP ausente", "text/plain; charset=utf-8");
                return;
            }
            if (const std::optional<QByteArray> ns = foreignEnvelope(body)) {
                // SOAP 1.2 sends faults other than the sender's own with status 500.
                res.status = 500;
                res.set_content(versionMismatchFault(*ns).toStdString(),
                                "application/soap+xml; charset=utf-8");
                return;
            }
        }
        // After the checks, so a bad request still gets its own refusal; before the services, so a
        // request answered this way never reaches the ledger.
        if (m_o.fault == QLatin1String("empty")) {
            res.status = 200;
            return;
        }
        QByteArray resposta;
        // The path picks the service, but only for a POST and only with a ledger. In every other
        // case None leads to the scripted files, even for a path the ledger would know.
        const auto service = m_services && req.method == "POST" ? sefaz::NfeServices::serviceAt(path)
                                                                : sefaz::NfeServices::Service::None;
        if (service != sefaz::NfeServices::Service::None) {
            resposta =
                m_services->answer(service, QByteArray::fromStdString(req.body), certificateHolder(req));
        } else {
            // The first file that opens wins, even an empty one. When none opens, or no folder was
            // given, the answer goes out with an empty body and the configured status; the 500 for
            // an empty answer below concerns the ledger's services alone.
            const QDir dir(m_o.responses);
            for (const QString& name : {segment + QStringLiteral(".xml"), QStringLiteral("default.xml")}) {
                QFile f(dir.filePath(name));
                if (!m_o.responses.isEmpty() && f.open(QIODevice::ReadOnly)) {
                    resposta = f.readAll();
                    break;
                }
            }
        }
        // A service that broke down on this request answers like a failing server: 500, no body.
        if (service != sefaz::NfeServices::Service::None && resposta.isEmpty()) {
            res.status = 500;
            return;
        }
        // The fault wins over --status: with --fault 500 and --status 200 the client gets status
        // 500 together with the complete answer.
        res.status = m_o.fault == QLatin1String("500") ? 500 : m_o.status;
        res.set_content(resposta.toStdString(), "application/soap+xml; charset=utf-8");
    }

    void record(const httplib::Request& req, const httplib::Response& res, qint64 received) {
        // Spares the copies of headers and body below when no record is kept.
        if (!m_record.enabled())
            return;
        // A list of pairs and not a map, because a header name may occur more than once in a
        // request and each occurrence is kept in turn.
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto& [name, value] : req.headers)
            headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        m_record.write(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.path), headers,
                       QByteArray::fromStdString(req.body), standin::peerSubject(req), res.status, received);
    }

    Options m_o;
    std::unique_ptr<sefaz::NfeServices> m_services;
    // Initialised from m_o, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    standin::RequestRecord m_record{m_o.record};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    standin::CommandLine cl("sefaz", usage);
    // These calls tie each option to the field it fills. A field whose option is absent keeps the
    // default from Options, so all of them must be registered before parse runs.
    cl.text("--bind", o.listen.bind);
    cl.port("--port", o.listen.port);
    cl.text("--cert", o.cert);
    cl.text("--key", o.key);
    cl.text("--client-ca", o.clientCa);
    cl.text("--responses", o.responses);
    cl.text("--ledger", o.ledger);
    cl.choice("--ambiente", o.ambiente, {QStringLiteral("1"), QStringLiteral("2")});
    cl.number("--hour-minutes", o.hourMinutes, 0, 24 * 60);
    cl.flag("--no-656", o.no656);
    cl.flag("--force-656", o.force656);
    cl.number("--force-656-after", o.force656After, 0, 1000000);
    cl.text("--record", o.record);
    const QStringList tlsVersions{QStringLiteral("1.2"), QStringLiteral("1.3")};
    cl.choice("--tls-min", o.tlsMin, tlsVersions);
    cl.choice("--tls-max", o.tlsMax, tlsVersions);
    cl.number("--status", o.status, 100, 599);
    cl.choice("--fault", o.fault,
              {QStringLiteral("500"), QStringLiteral("empty"), QStringLiteral("redirect"),
               QStringLiteral("redirect-http")});
    cl.number("--delay-ms", o.delayMs, 0, 600000);
    cl.text("--hold-until", o.holdUntil);
    cl.text("--port-file", o.listen.portFile);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    // A negative result means go on; zero or more is the exit code of a run that ends here.
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    // The CA is what makes the TLS server demand a client certificate. Without one the handshake
    // would let any client in, and certificateHolder would have nothing to read.
    if (o.clientCa.isEmpty()) {
        std::cerr << "sefaz: --client-ca is required: the services only talk to certified clients\n";
        return 2;
    }
    // Found at the start, a mistyped folder ends the program with a message instead of showing up
    // later in the answers.
    if (!o.ledger.isEmpty() && !QFileInfo(o.ledger).isDir()) {
        std::cerr << "sefaz: --ledger " << o.ledger.toStdString() << " is not a folder\n";
        return 2;
    }
    xmlInitParser(); // once, before the server's threads parse anything

    try {
        // The server takes file paths, so a generated pair has to be written out first. The folder
        // is static to outlast this block: it is removed when the program ends, not before the
        // server has read the files.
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
        // Must precede the calls below, since a server that could not load its files has no
        // context to set versions on.
        if (!server.is_valid()) {
            std::cerr << "sefaz: the certificate, key or client CA cannot be used\n";
            return 1;
        }
        // Equal limits pin a single version: 1.2 for both makes the server refuse TLS 1.3.
        SSL_CTX_set_min_proto_version(server.ssl_context(), standin::tlsVersion(o.tlsMin));
        SSL_CTX_set_max_proto_version(server.ssl_context(), standin::tlsVersion(o.tlsMax));
        // Sends small answers at once instead of letting the system gather them into larger
        // packets.
        server.set_tcp_nodelay(true);
        // A client keeps its connection for a whole run of calls: a new one would cost a full
        // handshake with its certificate every few requests.
        server.set_keep_alive_max_count(1000);
        Sefaz logic(o);
        // Holds logic by reference, so logic must live for as long as the server takes requests,
        // which is until serve returns.
        const auto handler = [&logic](const httplib::Request& req, httplib::Response& res) {
            logic.handle(req, res);
        };
        // The pattern matches every path, so the choice of service or file lies in Sefaz::answer
        // alone, which also tells the methods apart.
        server.Get(R"(/.*)", handler);
        server.Post(R"(/.*)", handler);

        return standin::serve(server, "sefaz", o.listen);
    } catch (const std::exception& e) {
        std::cerr << "sefaz: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
