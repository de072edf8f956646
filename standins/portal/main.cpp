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
#include <QUrl>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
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
    QString hostil;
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
    "  --hostil H                 the form's POST answers with a page that misbehaves:\n"
    "                             carga-sem-fim: a page whose answer starts and never ends\n"
    "                             imagem-sem-fim: the result page with an image that never ends\n"
    "                             data, file, blob: a page whose script sends the browser to the\n"
    "                             result page as a data: address, as the --resultado file (file:)\n"
    "                             or as a blob: address it makes\n"
    "                             janela: a page whose script opens the result page in a new\n"
    "                             window (window.open)\n"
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
const char* caminhoImagem = "/portal/imagens/carregando.gif";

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

// Holds the answers that never end until the stand-in is asked to stop, so a stop is not held up.
class Espera {
public:
    // Waits a while; false once a stop was asked for.
    bool aguardar() {
        std::unique_lock lock(m_mutex);
        return !m_parou.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_parando; });
    }
    void parar() {
        {
            const std::lock_guard lock(m_mutex);
            m_parando = true;
        }
        m_parou.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_parou;
    bool m_parando = false;
};

// An answer that sends `inicio` and then nothing more, never ending, for as long as the stand-in runs.
void semFim(httplib::Response& res, Espera& espera, const std::string& inicio, const char* tipo) {
    auto enviado = std::make_shared<bool>(false);
    res.set_chunked_content_provider(tipo, [&espera, inicio, enviado](size_t, httplib::DataSink& sink) {
        if (!*enviado) {
            *enviado = true;
            return sink.write(inicio.data(), inicio.size());
        }
        return espera.aguardar() && sink.is_writable();
    });
}

// The page a hostile answer sends the browser to the result page with, in the way `hostil` names.
// The result page holds the note's events: had the browser gone there and read it, they would be
// recorded.
std::string paginaHostil(const QString& hostil, const std::string& resultado,
                         const QString& arquivoResultado) {
    const QString pagina = QString::fromStdString(resultado);
    std::string script;
    if (hostil == QLatin1String("data"))
        script = "location.replace('data:text/html;charset=utf-8,' + encodeURIComponent(" + textoJs(pagina) +
                 "));";
    else if (hostil == QLatin1String("file"))
        script = "location.replace(" +
                 textoJs(QUrl::fromLocalFile(QFileInfo(arquivoResultado).absoluteFilePath()).toString()) +
                 ");";
    else if (hostil == QLatin1String("blob"))
        script = "location.replace(URL.createObjectURL(new Blob([" + textoJs(pagina) +
                 "], {type: 'text/html'})));";
    else // janela
        script = "window.open('" + std::string(caminhoResultado) + "');";
    return comScript(paginaVazia, script);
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
    cl.choice("--hostil", o.hostil,
              {QStringLiteral("carga-sem-fim"), QStringLiteral("imagem-sem-fim"), QStringLiteral("data"),
               QStringLiteral("file"), QStringLiteral("blob"), QStringLiteral("janela")});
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
        // Before the server: its answers that never end wait on it until the server has stopped.
        Espera espera;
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
            if (o.hostil == QLatin1String("carga-sem-fim")) {
                semFim(res, espera,
                       "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Consulta</title>"
                       "</head>\n<body><p>Consultando...</p>\n",
                       html);
            } else if (o.hostil == QLatin1String("imagem-sem-fim")) {
                std::string pagina = resultado;
                const auto fim = pagina.rfind("</body>");
                pagina.insert(fim == std::string::npos ? pagina.size() : fim,
                              "<img src=\"" + std::string(caminhoImagem) + "\" alt=\"\">\n");
                res.set_content(pagina, html);
            } else if (!o.hostil.isEmpty()) {
                res.set_content(paginaHostil(o.hostil, resultado, o.resultado), html);
            } else if (!o.desvio.isEmpty() && o.desvioPor == QLatin1String("redirecao")) {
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
        // The image of --hostil imagem-sem-fim: it starts as an image and never ends.
        server.Get(caminhoImagem, [&](const httplib::Request& req, httplib::Response& res) {
            semFim(res, espera, "GIF89a", "image/gif");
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
        // An answer that never ends is cut short by a stop.
        return standin::serve(server, "portal", o.listen, [&espera] { espera.parar(); });
    } catch (const std::exception& e) {
        std::cerr << "portal: " << e.what() << "\n";
        return 1;
    }
}
