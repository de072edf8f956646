// Local stand-in of the national NF-e portal's public consultation page: the form with the key
// field, the full-consultation button and a check box standing for the page's check; the POST of the
// form answers with a result page taken from a file. Also serves the maker's home page. Every
// request, with the key received, goes to the JSON-lines record.
#include "CommandLine.h"
#include "RequestRecord.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

namespace {

struct Options {
    standin::Listen listen;
    QString cert;
    QString key;
    QString record;
    QString resultado;
    QString defeito;
    QString captcha = QStringLiteral("aceitar");
    bool recarrega = false;
    int delayMs = 0;
    QString desvio;
    QString desvioPor = QStringLiteral("script");
    bool semTls = false;
};

const char* usage =
    "portal: stand-in of the national NF-e portal's public consultation page, for tests and the demo.\n"
    "\n"
    "  --bind ADDR --port N       where to listen (127.0.0.1, a free port)\n"
    "  --cert FILE --key FILE     server certificate and key (PEM); without them a self-made\n"
    "                             certificate for localhost and 127.0.0.1\n"
    "  --resultado FILE           the page the form's POST answers with (required)\n"
    "  --defeito D                the form's POST answers, instead of --resultado's page, with a result\n"
    "                             page the event scan cannot read: a good event, then one\n"
    "                             sem-rotulo: whose \"Data/Hora Autorização\" label is missing\n"
    "                             data-ilegivel: whose date is not a date\n"
    "  --captcha C                aceitar: the check passes (default)\n"
    "                             recusar: the check fails, the form comes back\n"
    "                             alerta: the result page shows an alert() first\n"
    "  --recarrega                the result page reloads itself once\n"
    "  --delay-ms N               wait N ms before answering the form's POST\n"
    "  --desvio URL               the form's POST sends the browser to URL instead of the result\n"
    "  --desvio-por M             script: a page whose script goes there (default)\n"
    "                             redirecao: a 303 answer pointing there\n"
    "  --sem-tls                  serve plain http (a page that is not the portal's); the\n"
    "                             certificate options are then ignored\n"
    "  --record FILE              append one JSON line per request (with the key received)\n"
    "  --port-file FILE           also write the port there\n"
    "  --watch-stdin              stop when standard input closes\n"
    "  --help                     this text\n"
    "\n"
    "GET /portal/consultaRecaptcha.aspx?tipoConsulta=resumo&tipoConteudo=7PhJ%20gAVw2g= gives the\n"
    "form; POST /portal/consultaRecaptcha.aspx the result; GET / the maker's page.\n"
    "Prints \"READY <port>\" once connections are accepted.\n";

const char* caminhoConsulta = "/portal/consultaRecaptcha.aspx";
const char* caminhoResultado = "/portal/resultadoConsulta.aspx";

std::string formulario(const std::string& aviso) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Consulta Resumo</title></head>\n"
           "<body>\n<form method=\"post\" action=\"" +
           std::string(caminhoConsulta) +
           "\">\n"
           "<p>" +
           aviso +
           "</p>\n"
           "<input type=\"text\" id=\"ctl00_ContentPlaceHolder1_txtChaveAcessoResumo\" "
           "name=\"chave\" maxlength=\"44\">\n"
           "<label><input type=\"checkbox\" id=\"captcha\" name=\"captcha\" value=\"1\">"
           "Não sou um robô</label>\n"
           "<input type=\"submit\" id=\"ctl00_ContentPlaceHolder1_btnConsultaCompleta\" "
           "name=\"completa\" value=\"Consulta Completa\">\n"
           "</form>\n</body></html>\n";
}

const char* paginaFabricante = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarvelin</title>"
                               "</head>\n<body><h1>Tarvelin</h1><p>Sistemas de gestão.</p></body></html>\n";

// A result page whose second event defeats the scan; the first one reads well, so a test sees that
// a row read before the failure is not recorded either.
std::string resultadoComDefeito(const QString& defeito) {
    const std::string segundo =
        defeito == QLatin1String("sem-rotulo")
            ? "<label>Data/Hora do Protocolo</label><span>02/03/2023 às 14:35:12-03:00</span>\n"
            : "<label>Data/Hora Autorização</label><span>em processamento</span>\n";
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Consulta Completa</title></head>\n"
           "<body>\n<form id=\"aspnetForm\">\n<table class=\"box\"><tbody>\n"
           "<tr><td><span class=\"linha\">Confirmação da Operação</span></td>\n"
           "<td><fieldset><legend>Autorização</legend>\n"
           "<label>Data/Hora Autorização</label><span>05/03/2023 às 09:01:02-03:00</span>\n"
           "</fieldset></td></tr>\n"
           "<tr><td><span class=\"linha\">Ciência da Operação</span></td>\n"
           "<td><fieldset><legend>Autorização</legend>\n" +
           segundo +
           "</fieldset></td></tr>\n"
           "</tbody></table>\n"
           "<a id=\"ctl00_ContentPlaceHolder1_hplExibirAutorizacao\" href=\"#\">Exibir</a>\n"
           "</form>\n</body></html>\n";
}

const char* paginaVazia =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Consulta</title></head>\n"
    "<body><p>Aguarde...</p></body></html>\n";

// `texto` as a JavaScript string literal.
std::string textoJs(const QString& texto) {
    std::string saida = "'";
    for (const char c : texto.toStdString()) {
        if (c == '\'' || c == '\\' || c == '<' || static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
            saida += escape;
        } else {
            saida += c;
        }
    }
    return saida + "'";
}

// Puts `script` right after the result page's opening body tag (or in front of it all).
std::string comScript(std::string pagina, const std::string& script) {
    const std::string tag = "<body>";
    const auto pos = pagina.find(tag);
    const std::string bloco = "<script>" + script + "</script>";
    if (pos == std::string::npos)
        return bloco + pagina;
    return pagina.insert(pos + tag.size(), bloco);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    standin::CommandLine cl("portal", usage);
    cl.text("--bind", o.listen.bind);
    cl.port("--port", o.listen.port);
    cl.text("--cert", o.cert);
    cl.text("--key", o.key);
    cl.text("--resultado", o.resultado);
    cl.choice("--defeito", o.defeito, {QStringLiteral("sem-rotulo"), QStringLiteral("data-ilegivel")});
    cl.choice("--captcha", o.captcha,
              {QStringLiteral("aceitar"), QStringLiteral("recusar"), QStringLiteral("alerta")});
    cl.flag("--recarrega", o.recarrega);
    cl.number("--delay-ms", o.delayMs, 0, 600000);
    cl.text("--desvio", o.desvio);
    cl.choice("--desvio-por", o.desvioPor, {QStringLiteral("script"), QStringLiteral("redirecao")});
    cl.flag("--sem-tls", o.semTls);
    cl.text("--record", o.record);
    cl.text("--port-file", o.listen.portFile);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    if (!QFileInfo(o.resultado).isFile()) {
        std::cerr << "portal: --resultado must name the result page's file\n";
        return 2;
    }
    try {
        const std::string resultado = o.defeito.isEmpty() ? standin::readFile(o.resultado).toStdString()
                                                          : resultadoComDefeito(o.defeito);
        if (o.cert.isEmpty() && !o.semTls) {
            static QTemporaryDir tls;
            const PemPair pem = makeSelfSignedLocalhost();
            o.cert = tls.filePath(QStringLiteral("cert.pem"));
            o.key = tls.filePath(QStringLiteral("key.pem"));
            standin::writeFile(o.cert, pem.certificate);
            standin::writeFile(o.key, pem.privateKey);
        }
        std::unique_ptr<httplib::Server> servidor;
        if (o.semTls)
            servidor = std::make_unique<httplib::Server>();
        else
            servidor = std::make_unique<httplib::SSLServer>(o.cert.toLocal8Bit().constData(),
                                                            o.key.toLocal8Bit().constData());
        httplib::Server& server = *servidor;
        if (!server.is_valid()) {
            std::cerr << "portal: the certificate or key cannot be used\n";
            return 1;
        }
        standin::RequestRecord record(o.record);
        const auto registrar = [&record](const httplib::Request& req, int status) {
            if (!record.enabled())
                return;
            QList<QPair<QByteArray, QByteArray>> headers;
            // The key travels as a form field; the record names it so tests need not parse bodies.
            QByteArray corpo = QByteArray::fromStdString(req.body);
            if (req.has_param("chave"))
                corpo = "chave=" + QByteArray::fromStdString(req.get_param_value("chave"));
            record.write(QByteArray::fromStdString(req.method), QByteArray::fromStdString(req.target),
                         headers, corpo, QString::fromStdString(req.remote_addr), status,
                         QDateTime::currentMSecsSinceEpoch());
        };
        // text/html with its charset, or the browser saves the page as a download.
        const char* html = "text/html; charset=utf-8";
        server.Get(caminhoConsulta, [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content(formulario(""), html);
            registrar(req, 200);
        });
        server.Post(caminhoConsulta, [&](const httplib::Request& req, httplib::Response& res) {
            if (o.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
            if (!o.desvio.isEmpty() && o.desvioPor == QLatin1String("redirecao")) {
                res.set_redirect(o.desvio.toStdString(), 303);
            } else if (!o.desvio.isEmpty()) {
                // Only the script: the portal's own answer holds no event, so any event recorded
                // could only come from the page it leads to.
                res.set_content(comScript(paginaVazia, "location.replace(" + textoJs(o.desvio) + ");"), html);
            } else if (o.captcha == QLatin1String("recusar")) {
                res.set_content(formulario("Confirme que você não é um robô."), html);
            } else {
                std::string pagina = resultado;
                if (o.recarrega)
                    pagina = comScript(pagina, "if (!sessionStorage.getItem('r')) {"
                                               " sessionStorage.setItem('r', '1');"
                                               " location.replace('" +
                                                   std::string(caminhoResultado) + "'); }");
                if (o.captcha == QLatin1String("alerta"))
                    pagina = comScript(pagina, "alert('Consulta realizada com sucesso.');");
                res.set_content(pagina, html);
            }
            registrar(req, res.status > 0 ? res.status : 200); // unset means 200
        });
        server.Get(caminhoResultado, [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content(resultado, html);
            registrar(req, 200);
        });
        server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
            res.set_content(paginaFabricante, html);
            registrar(req, 200);
        });
        server.set_error_handler(
            [&](const httplib::Request& req, httplib::Response& res) { registrar(req, res.status); });
        server.set_tcp_nodelay(true);
        // A browser keeps its connection open; a short keep-alive lets the stand-in stop promptly.
        server.set_keep_alive_timeout(1);
        return standin::serve(server, "portal", o.listen);
    } catch (const std::exception& e) {
        std::cerr << "portal: " << e.what() << "\n";
        return 1;
    }
}
