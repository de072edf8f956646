// Local stand-in of the municipal NFS-e web services: SOAP over HTTPS, one dialect per provider in
// the request path (/<dialect>/<IBGE code>), a client certificate issued by a given CA where the
// dialect asks for one, every request recorded for the tests, notes answered from a folder of
// fixtures, and faults on purpose.
#include "CommandLine.h"
#include "Dialeto.h"
#include "RequestRecord.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"
#include "Tls.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

// The namespace of the Envelope element is what tells the two SOAP versions apart; envelope()
// picks one of these.
constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// The defaults here hold for each option the command line leaves out. An empty text means "not
// given", which the code tests with isEmpty().
struct Options {
    standin::Listen listen;
    QString cert, key, clientCa, record, notes, holdUntil;
    QString tlsMin = QStringLiteral("1.2");
    QString tlsMax = QStringLiteral("1.3");
    QString fault; // 500, empty, text, malformed, fault11, fault12, oversized, oversized-chunked
    int status = 200;
    int delayMs = 0;
    qint64 oversizedBytes = 64LL * 1024 * 1024;
};

const char* usage =
    "nfse: stand-in of the municipal NFS-e web services, for tests and the demo.\n"
    "\n"
    "  --bind ADDR --port N       where to listen (127.0.0.1, a free port)\n"
    "  --cert FILE --key FILE     server certificate and key (PEM; a fresh self-signed one if none)\n"
    "  --client-ca FILE           CA that must have issued the client certificate (required)\n"
    "  --notes DIR                notes: DIR/<CNPJ>/<n>.ini, read at each request, section [nota]:\n"
    "                             Numero (required), Serie, CodigoVerificacao, DataEmissao,\n"
    "                             Situacao (normal|cancelada), DataCancelamento, ValorServicos,\n"
    "                             ValorDeducoes, Aliquota, ValorIss, ValorLiquido, ItemListaServico,\n"
    "                             Discriminacao, TomadorCpfCnpj, TomadorRazaoSocial,\n"
    "                             PrestadorRazaoSocial, PrestadorInscricaoMunicipal (the issuer is\n"
    "                             <CNPJ>; dates ISO 8601, amounts 1234.56; anything else answers 500);\n"
    "                             a query answers the issuer's notes inside its DataInicial/DataFinal\n"
    "                             and NumeroNfseInicial/NumeroNfseFinal (or NumeroNfse);\n"
    "                             DIR/<CNPJ>/resposta scripts that company's answer: erros, vazia,\n"
    "                             malformada, fault, 500, lenta (the notes after 120 s, or at stop);\n"
    "                             betha202 and fintel also paginas-repetidas and paginas-novas: every\n"
    "                             page announces the next one, with the same notes or with the\n"
    "                             notes renumbered by the page (Numero + 1000 x (page - 1));\n"
    "                             DIR/<CNPJ>/resposta.xml is the answer message itself, as the\n"
    "                             dialect carries it; DIR/<CNPJ>/resposta.bin is the whole HTTP\n"
    "                             body of the answer, sent byte for byte under the dialect's media\n"
    "                             type (for bytes no text holds, such as invalid UTF-8)\n"
    "  --record FILE              append one JSON line per request received (no Authorization)\n"
    "  --tls-min V --tls-max V    TLS versions accepted: 1.2 or 1.3 (1.2 to 1.3)\n"
    "  --status N                 HTTP status of the answers (200)\n"
    "  --fault MODE               500 (fault in the body), empty (200 without body), text (plain\n"
    "                             text), malformed (broken XML), fault11, fault12 (SOAP faults),\n"
    "                             oversized (a well-formed answer of --oversized-bytes, its length\n"
    "                             declared), oversized-chunked (the same sent in chunks, no length)\n"
    "  --oversized-bytes N        size of the oversized answers (64 MiB), made as they are sent\n"
    "  --delay-ms N               wait before answering\n"
    "  --hold-until FILE          note each request's path in FILE.chegadas as it arrives, then\n"
    "                             hold its answer until FILE exists (a test's release)\n"
    "  --port-file FILE           write the port once listening\n"
    "  --watch-stdin              stop when standard input closes\n"
    "\n"
    "Dialects (the first path segment, each in its own file): teste (SOAP 1.1 or 1.2, the body is the\n"
    "message), abrasf1 (SOAP 1.1, the body is the ABRASF 1.00 message, ConsultarNfseResposta answers),\n"
    "bhiss (SOAP 1.1, CDATA header and message, the answer escaped in outputXML), issdsf (SOAP 1.1, the\n"
    "signed message as CDATA in lot:consultarNota, the answer escaped in consultarNotaReturn; a path\n"
    "ending in /hom expects the homologation namespace), teste2 (SOAP 1.1, the body is the ABRASF 2\n"
    "range or services-rendered message, answered with its Resposta; its own scripts: alerta, sem-nfse,\n"
    "ns2), ginfes and issfortaleza (SOAP 1.1, the version 3 header and signed message escaped, the\n"
    "answer escaped; issfortaleza answers in Windows-1252, issfortaleza-utf8 in UTF-8), isscuritiba\n"
    "(SOAP 1.2, the action in the media type, the message in ConsultarNfse); all require a client\n"
    "certificate; signed messages must be signed by that certificate. Prints \"READY <port>\" when it\n"
    "accepts connections.\n";

// The body goes in as it stands, with no escaping, so it must already be XML. The malformed answer
// relies on this to carry broken markup.
QByteArray envelope(bool soap12, const QString& body) {
    const char* ns = soap12 ? kSoap12 : kSoap11;
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" + QString::fromLatin1(ns) +
            "\"><s:Body>" + body + "</s:Body></s:Envelope>")
        .toUtf8();
}

// The two versions differ in structure, not just in namespace: 1.2 nests Code/Value and
// Reason/Text, while 1.1 has flat faultcode and faultstring elements.
QByteArray fault(bool soap12) {
    if (soap12)
        return envelope(true,
                        QStringLiteral("<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code>"
                                       "<s:Reason><s:Text xml:lang=\"pt\">Falha simulada</s:Text></s:Reason>"
                                       "</s:Fault>"));
    return envelope(false, QStringLiteral("<s:Fault><faultcode>s:Server</faultcode>"
                                          "<faultstring>Falha simulada</faultstring></s:Fault>"));
}

// One instance serves all requests, which the server runs on several threads. The options are not
// changed after construction, and m_mutex guards only m_parando, the flag that cuts waits short.
class Nfse {
public:
    explicit Nfse(Options o)
        : m_o(std::move(o)) {}

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Taken before any wait, so the record tells when the request arrived and not when it was
        // answered.
        const qint64 received = QDateTime::currentMSecsSinceEpoch();
        if (m_o.delayMs > 0)
            esperar(std::chrono::milliseconds(m_o.delayMs));
        // The callback tells the hold that a stop was asked for, even if the release file never
        // appears. It takes the mutex because parar() sets the flag from another thread.
        if (!m_o.holdUntil.isEmpty())
            standin::holdUntilReleased(m_o.holdUntil, req.path, [this] {
                const std::lock_guard lock(m_mutex);
                return m_parando;
            });
        answer(req, res);
        // Comes after answer() because the recorded status is the one that answer() chose.
        record(req, res, received);
    }

    // Ends every wait in progress, so a stop is not held up by a slow answer.
    void parar() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the wake-up between its
            // check of the flag and its sleep.
            const std::lock_guard lock(m_mutex);
            m_parando = true;
        }
        m_parou.notify_all();
    }

private:
    // A slow answer outlasts any client's time-out but not the stand-in: it ends on its own
    // after a while, and at once when the stand-in is asked to stop.
    static constexpr std::chrono::seconds kLenta{120};

    // The flag is tested before sleeping as well, so a wait begun after parar() returns at once.
    void esperar(std::chrono::milliseconds quanto) {
        std::unique_lock lock(m_mutex);
        m_parou.wait_for(lock, quanto, [this] { return m_parando; });
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        using namespace nfse_standin;
        // "/teste/1234567" gives "teste" and "1234567"; further segments stay in req.path for the
        // dialect. value(0) yields an empty string for the path "/", where an index would be out
        // of range.
        const QStringList partes = QString::fromStdString(req.path).split(u'/', Qt::SkipEmptyParts);
        const Dialeto* d = dialeto(partes.value(0));
        if (!d || partes.size() < 2) {
            res.status = 404;
            res.set_content("Dialeto desconhecido", "text/plain; charset=utf-8");
            return;
        }
        // Checked before the message is read, so a request without a certificate gets 403 even
        // when its content would be refused too.
        if (d->exigeCertificado() && standin::peerSubject(req).isEmpty()) {
            res.status = 403;
            res.set_content("Certificado do cliente exigido", "text/plain; charset=utf-8");
            return;
        }
        Pedido pedido;
        // A segment that is not a number becomes 0 and is not refused here.
        pedido.municipio = partes.value(1).toInt();
        Recusa recusa;
        // On refusal the dialect supplies both the status and the reason; --status and --fault
        // play no part yet.
        if (!d->ler(req, pedido, recusa)) {
            res.status = recusa.status;
            res.set_content(recusa.motivo.toStdString(), "text/plain; charset=utf-8");
            return;
        }
        const bool soap12 = pedido.soap12;
        const char* mime = soap12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8";

        QString roteiro, roteiroXml;
        std::optional<QByteArray> bruto;
        // Takes the digits of the first Cnpj element, with or without a namespace prefix:
        // "<x:Cnpj> 123 </x:Cnpj>" gives "123". It is used only when the dialect did not fill in
        // pedido.empresa itself; without a match the company stays empty.
        static const QRegularExpression cnpj(QStringLiteral("<(?:\\w+:)?Cnpj>\\s*(\\d+)\\s*</"));
        const QString empresa =
            pedido.empresa.isEmpty() ? cnpj.match(pedido.mensagem).captured(1) : pedido.empresa;
        // Stays empty without a notes folder or a company, which later leads to the dialect's
        // empty answer.
        const QString pasta =
            m_o.notes.isEmpty() || empresa.isEmpty() ? QString() : m_o.notes + u'/' + empresa;
        if (!pasta.isEmpty()) {
            QFile f(pasta + QStringLiteral("/resposta"));
            if (f.open(QIODevice::ReadOnly))
                roteiro = QString::fromUtf8(f.readAll()).trimmed();
            QFile x(pasta + QStringLiteral("/resposta.xml"));
            if (x.open(QIODevice::ReadOnly))
                roteiroXml = QString::fromUtf8(x.readAll());
            QFile b(pasta + QStringLiteral("/resposta.bin"));
            if (b.open(QIODevice::ReadOnly))
                bruto = b.readAll();
        }
        // Only delays: the code then goes on to build the answer as usual. It looks at the script
        // and not at the chosen mode, so the wait happens under --fault too.
        if (roteiro == u"lenta")
            esperar(kLenta);
        // The command line's fault wins over the company's script. Both go through the same tests
        // below, so a script may also name a mode such as "text".
        const QString modo = m_o.fault.isEmpty() ? roteiro : m_o.fault;
        // Holds for the answers from here on, except where a branch sets its own: "empty" forces
        // 200, while "500" and a failure to read the notes force 500.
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
            // The envelope itself is complete, but Resposta and Nota are never closed, so a parser
            // fails on reaching the Body's end tag.
            res.set_content(envelope(soap12, QStringLiteral("<Resposta><Nota>")).toStdString(), mime);
            return;
        }
        if (modo == u"oversized" || modo == u"oversized-chunked") {
            enorme(res, soap12, mime, modo == u"oversized-chunked");
            return;
        }
        if (modo == u"500" || modo == u"fault" || modo == u"fault11" || modo == u"fault12") {
            if (modo == u"500")
                res.status = 500;
            // fault11 and fault12 fix the version of the fault, whatever the request used; "500"
            // and "fault" follow the request. The media type follows the request in all four
            // cases.
            res.set_content(fault(modo == u"fault12" || (modo != u"fault11" && soap12)).toStdString(), mime);
            return;
        }
        QString mensagem;
        // The first source that applies wins: resposta.bin, resposta.xml, the "erros" script, the
        // "vazia" script or a missing folder, and last the notes.
        if (bruto) // only the media type comes from the dialect's own answer
            mensagem = d->vazia();
        else if (!roteiroXml.isEmpty())
            mensagem = roteiroXml;
        else if (roteiro == u"erros")
            mensagem = d->erros();
        else if (roteiro == u"vazia" || pasta.isEmpty())
            mensagem = d->vazia();
        else {
            // The dialect gets the first say on the script's name; an empty result means it has no
            // special answer, and the plain list of notes is sent. An exception on the way becomes
            // a 500 whose text is the reason, so a bad fixture shows up in the test.
            try {
                const QList<NotaFixture> notas = notasDoEmitente(pasta, empresa, Filtro::de(pedido.mensagem));
                mensagem = d->roteiro(roteiro, notas, pedido);
                if (mensagem.isEmpty())
                    mensagem = d->notas(notas, pedido);
            } catch (const std::exception& e) {
                res.status = 500;
                res.set_content(e.what(), "text/plain; charset=utf-8");
                return;
            }
        }
        // A message from resposta.xml skips this step, since it is to be carried just as the file
        // has it.
        if (roteiroXml.isEmpty())
            mensagem = d->daOperacao(mensagem, pedido);
        QByteArray bytes;
        std::string tipo;
        // A dialect with an envelope of its own fills in bytes and tipo and returns true.
        // Otherwise the common envelope and the media type of the request's SOAP version are used.
        if (!d->envelope(d->corpo(mensagem), soap12, bytes, tipo)) {
            bytes = envelope(soap12, d->corpo(mensagem));
            tipo = mime;
        }
        // Replaces the bytes only after the envelope step, which was needed to settle the media
        // type.
        if (bruto)
            bytes = *bruto;
        res.set_content(bytes.toStdString(), tipo);
    }

    // A well-formed envelope of exactly --oversized-bytes whose one note has an endless description,
    // made piece by piece as it is sent, so the stand-in never holds it whole. Sending stops when the
    // client goes away.
    void enorme(httplib::Response& res, bool soap12, const char* mime, bool emPedacos) {
        // An envelope with an empty body is cut at the Body's end tag, which gives the opening and
        // closing parts that go around the long description.
        const QByteArray vazio = envelope(soap12, QString());
        const qsizetype corpo = vazio.indexOf("</s:Body>");
        const QByteArray inicio = vazio.left(corpo) + "<ListaNotas><Nota><Numero>1</Numero><Discriminacao>";
        const QByteArray fechamento = "</Discriminacao></Nota></ListaNotas>" + vazio.mid(corpo);
        // Never less than the two ends together, so the XML stays whole: with --oversized-bytes 1
        // the answer is just both ends around an empty description.
        const auto total =
            static_cast<size_t>(std::max<qint64>(m_o.oversizedBytes, inicio.size() + fechamento.size()));
        // Captures copies because the server calls it after enorme() has returned. Each byte
        // depends only on its position, so a piece can be made from any offset without remembering
        // earlier ones.
        const auto pedaco = [inicio, fechamento, total](size_t offset, size_t length,
                                                        httplib::DataSink& sink) {
            std::string bloco;
            // At most 65536 bytes are made per call, however many are asked for; the default 64
            // MiB takes 1024 calls.
            const size_t fim = std::min(total, offset + std::min<size_t>(length, 1 << 16));
            bloco.reserve(fim - offset);
            // With a total of 1000, an opening of 300 and a closing of 100, positions 0 to 299
            // come from the opening, 300 to 899 are "x" and 900 to 999 come from the closing.
            const size_t inicioFechamento = total - static_cast<size_t>(fechamento.size());
            for (size_t i = offset; i < fim; ++i) {
                if (i < static_cast<size_t>(inicio.size()))
                    bloco += inicio.at(static_cast<qsizetype>(i));
                else if (i >= inicioFechamento)
                    bloco += fechamento.at(static_cast<qsizetype>(i - inicioFechamento));
                else
                    bloco += 'x';
            }
            // A false result, as when the client has gone, makes the server stop asking for
            // pieces.
            return sink.write(bloco.data(), bloco.size());
        };
        if (!emPedacos) {
            res.set_content_provider(total, mime, pedaco);
            return;
        }
        // The count must last from one call to the next and be shared by copies of the callback,
        // hence the shared pointer.
        auto enviado = std::make_shared<size_t>(0);
        res.set_chunked_content_provider(mime, [pedaco, enviado, total](size_t, httplib::DataSink& sink) {
            const size_t antes = *enviado;
            if (antes < total) {
                // The step below must equal the cap on a piece inside pedaco: a larger one would
                // skip bytes and a smaller one would repeat them.
                if (!pedaco(antes, total - antes, sink))
                    return false;
                *enviado = std::min(total, antes + (1 << 16));
            }
            // Tested in the same call that sends the last piece. Without done() the chunked answer
            // would have no end.
            if (*enviado == total)
                sink.done();
            return true;
        });
    }

    void record(const httplib::Request& req, const httplib::Response& res, qint64 received) {
        if (!m_record.enabled())
            return;
        // A list of pairs, not a map, so a header sent more than once keeps all its values.
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto& [name, value] : req.headers)
            headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        m_record.write(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.path), headers,
                       QByteArray::fromStdString(req.body), standin::peerSubject(req), res.status, received);
    }

    Options m_o;
    std::mutex m_mutex;
    std::condition_variable m_parou;
    bool m_parando = false;
    // Initialised from m_o, so it must stay declared after it: members are built in order of
    // declaration.
    standin::RequestRecord m_record{m_o.record};
};

} // namespace

// Returns 2 when the client CA is not given and 1 when the certificates or the server cannot be
// set up; otherwise the code comes from the parser or from serve().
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
               QStringLiteral("malformed"), QStringLiteral("fault11"), QStringLiteral("fault12"),
               QStringLiteral("oversized"), QStringLiteral("oversized-chunked")});
    cl.number("--delay-ms", o.delayMs, 0, 600000);
    cl.text("--hold-until", o.holdUntil);
    // The option is read through an int and copied back after parsing. The default of 67108864 and
    // the upper limit of 1 GiB both fit in one.
    int oversizedBytes = static_cast<int>(o.oversizedBytes);
    cl.number("--oversized-bytes", oversizedBytes, 1, 1 << 30);
    cl.text("--port-file", o.listen.portFile);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    // Zero or more means the program should end with that code; a negative value means carry on.
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    o.oversizedBytes = oversizedBytes;
    if (o.clientCa.isEmpty()) {
        std::cerr << "nfse: --client-ca is required: the services check their clients' certificates\n";
        return 2;
    }
    try {
        // Without --cert the key is replaced as well, so that both belong to the same pair.
        if (o.cert.isEmpty()) {
            // The folder is deleted when this object is destroyed; being static, it lasts until
            // the program exits.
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
        // Equal minimum and maximum pin the server to a single TLS version.
        SSL_CTX_set_min_proto_version(server.ssl_context(), standin::tlsVersion(o.tlsMin));
        SSL_CTX_set_max_proto_version(server.ssl_context(), standin::tlsVersion(o.tlsMax));
        server.set_tcp_nodelay(true);
        // The handlers and the stop callback hold a reference to this object, so it must outlive
        // the call to serve().
        Nfse logic(o);
        const auto handler = [&logic](const httplib::Request& req, httplib::Response& res) {
            logic.handle(req, res);
        };
        // Every path is matched, so an unknown dialect also reaches answer(), gets its 404 and is
        // recorded.
        server.Get(R"(/.*)", handler);
        server.Post(R"(/.*)", handler);
        // The callback wakes the requests still waiting, which would otherwise hold up the stop
        // for as long as their delay.
        return standin::serve(server, "nfse", o.listen, [&logic] { logic.parar(); });
    } catch (const std::exception& e) {
        std::cerr << "nfse: " << e.what() << "\n";
        return 1;
    }
}
