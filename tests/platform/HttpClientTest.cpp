#include "HttpClient.h"
#include "CertificateFactory.h"
#include "Pkcs12.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <thread>

namespace {

// A plain-http listener on a loopback port that counts every request that reaches it.
class OuvintePlano {
public:
    OuvintePlano() {
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++recebidos;
            res.set_content("ok", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~OuvintePlano() {
        m_server.stop();
        m_thread.join();
    }
    QString url(const char* esquema = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2/datasnap/rest/x").arg(QLatin1String(esquema)).arg(m_port);
    }
    std::atomic<int> recebidos = 0;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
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

} // namespace
