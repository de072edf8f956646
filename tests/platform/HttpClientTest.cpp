#include "HttpClient.h"
#include "CertificateFactory.h"
#include "Pkcs12.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A plain-http listener on a loopback port that counts every request that reaches it. Under
// /corpo it answers bodies of a given size and form (`?modo=...&tamanho=N`): "declarado" with its
// Content-Length, "pedacos" in chunks without one, "retido" declares its length and then holds the
// body back until the listener ends, "sem-fim" sends chunks until the client goes away.
class OuvintePlano {
public:
    OuvintePlano() {
        m_server.Get("/corpo", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string modo = req.get_param_value("modo");
            const size_t tamanho = std::stoull(req.get_param_value("tamanho"));
            if (modo == "declarado" || modo == "retido") {
                res.set_content_provider(tamanho, "text/plain",
                                         [this, modo](size_t offset, size_t length, httplib::DataSink& sink) {
                                             if (modo == "retido") {
                                                 std::unique_lock lock(m_mutex);
                                                 m_fim.wait(lock, [this] { return m_parando; });
                                                 return false;
                                             }
                                             const std::string bloco(std::min<size_t>(length, 65536), 'x');
                                             (void)offset;
                                             return sink.write(bloco.data(), bloco.size());
                                         });
                return;
            }
            auto enviado = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(
                "text/plain", [this, modo, tamanho, enviado](size_t, httplib::DataSink& sink) {
                    const std::string bloco(65536, 'x');
                    if (modo == "sem-fim") {
                        while (!parando() && sink.write(bloco.data(), bloco.size())) {
                        }
                        return false;
                    }
                    const size_t n = std::min(bloco.size(), tamanho - *enviado);
                    if (n > 0 && !sink.write(bloco.data(), n))
                        return false;
                    *enviado += n;
                    if (*enviado == tamanho)
                        sink.done();
                    return true;
                });
        });
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++recebidos;
            res.set_content("ok", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~OuvintePlano() {
        {
            const std::lock_guard lock(m_mutex);
            m_parando = true;
        }
        m_fim.notify_all();
        m_server.stop();
        m_thread.join();
    }
    QString corpo(const char* modo, qint64 tamanho) const {
        return QStringLiteral("http://127.0.0.1:%1/corpo?modo=%2&tamanho=%3")
            .arg(m_port)
            .arg(QLatin1String(modo))
            .arg(tamanho);
    }
    QString url(const char* esquema = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2/datasnap/rest/x").arg(QLatin1String(esquema)).arg(m_port);
    }
    std::atomic<int> recebidos = 0;

private:
    bool parando() {
        const std::lock_guard lock(m_mutex);
        return m_parando;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_fim;
    bool m_parando = false;
};

TEST(HttpClient, CredentialsAndClientCertificatesNeverGoOverPlainHttp) {
    OuvintePlano ouvinte;
    CertificateFactory ca;
    CertificateWithKey::Error erro{};
    const auto certificado = CertificateWithKey::fromPkcs12(ca.company("1234").pfx, "1234", erro);
    ASSERT_TRUE(certificado);

    // The listener does answer: a request without credentials gets through.
    HttpRequest aberto;
    aberto.url = ouvinte.url();
    EXPECT_EQ(performHttp(aberto).status, 200);
    ASSERT_EQ(ouvinte.recebidos.load(), 1);

    struct Caso {
        const char* nome;
        const char* esquema;
        bool usuario, senha, cert;
    };
    const Caso casos[] = {
        {"usuario e senha", "http", true, true, false},       {"so a senha", "http", false, true, false},
        {"so o usuario", "http", true, false, false},         {"certificado", "http", false, false, true},
        {"esquema em maiusculas", "HTTP", true, true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        HttpRequest r;
        r.url = ouvinte.url(c.esquema);
        if (c.usuario)
            r.user = QStringLiteral("tarvelin");
        if (c.senha)
            r.password = QStringLiteral("segredo-de-teste");
        if (c.cert)
            r.clientCertificate = &*certificado;
        try {
            performHttp(r);
            ADD_FAILURE() << "sent";
        } catch (const ENetError& e) {
            EXPECT_FALSE(e.connected());
            EXPECT_TRUE(e.message().contains(QStringLiteral("não é seguro (https)")))
                << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QLatin1String("segredo-de-teste")));
        }
    }
    // An address with no scheme at all is plain http to the transport.
    HttpRequest semEsquema;
    semEsquema.url = ouvinte.url().mid(7);
    semEsquema.user = QStringLiteral("tarvelin");
    semEsquema.password = QStringLiteral("segredo-de-teste");
    EXPECT_THROW(performHttp(semEsquema), ENetError);

    EXPECT_EQ(ouvinte.recebidos.load(), 1) << "nothing reached the listener after the first request";
}

// An answer passing the caller's bound is cut off there, whether it declares its length or not:
// a declared length beyond it is refused before the body is read (the body held back here would
// otherwise never come), an endless one ends at the bound. Nothing of it is handed back, and the
// connection with the unread rest is not used again.
TEST(HttpClient, AnswersLargerThanTheCallersBoundAreCutOff) {
    OuvintePlano ouvinte;
    constexpr qint64 limite = 1024 * 1024;
    struct Caso {
        const char* nome;
        const char* modo;
        qint64 tamanho;
        bool recusada;
    };
    const Caso casos[] = {
        {"declarada no limite", "declarado", limite, false},
        {"em pedacos no limite", "pedacos", limite, false},
        {"declarada um byte alem, corpo retido", "retido", limite + 1, true},
        {"declarada com 10 GB, corpo retido", "retido", 10LL * 1024 * 1024 * 1024, true},
        {"declarada um byte alem, corpo enviado", "declarado", limite + 1, true},
        {"em pedacos um byte alem", "pedacos", limite + 1, true},
        {"em pedacos sem fim", "sem-fim", 0, true},
    };
    const ReusoDeConexoes reuso; // a refused answer's connection must not serve the next call
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        HttpRequest r;
        r.url = ouvinte.corpo(c.modo, c.tamanho);
        r.maxBodyBytes = limite;
        // Only so that a failing case ends; it is no part of what is checked.
        r.stallTimeoutMs = 20000;
        try {
            const HttpResponse resposta = performHttp(r);
            EXPECT_FALSE(c.recusada) << "taken whole: " << resposta.body.size();
            EXPECT_EQ(resposta.body.size(), c.tamanho);
        } catch (const ENetError& e) {
            EXPECT_TRUE(c.recusada) << e.message().toStdString();
            EXPECT_EQ(e.kind(), ENetError::Kind::TooLarge) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("passa do limite de 1 MB")))
                << e.message().toStdString();
        }
        HttpRequest seguinte;
        seguinte.url = ouvinte.corpo("declarado", 2);
        EXPECT_EQ(performHttp(seguinte).body, QByteArray("xx"));
    }
    // Without a bound of its own a call still has one.
    HttpRequest padrao;
    padrao.url = ouvinte.corpo("retido", HttpRequest::defaultMaxBodyBytes + 1);
    padrao.stallTimeoutMs = 20000;
    try {
        performHttp(padrao);
        ADD_FAILURE() << "taken";
    } catch (const ENetError& e) {
        EXPECT_EQ(e.kind(), ENetError::Kind::TooLarge) << e.message().toStdString();
    }
}

} // namespace
