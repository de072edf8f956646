#include "PaginaInicial.h"
#include "AppServerProcess.h"
#include "Exception.h"
#include "InstallationSettings.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

InstallationSettings settings(const QString& pasta, const QString& portal, const QString& fabricante) {
    InstallationSettings s(pasta + QStringLiteral("/instalacao.ini"));
    s.setValue(InstallationSettings::Key::PortalAddress, portal);
    s.setValue(InstallationSettings::Key::PortalMakerPage, fabricante);
    return s;
}

QString abrir(const TRestServerConfig& config, qint64 empresa, const InstallationSettings& s) {
    try {
        return PaginaInicial::setConsulta(config, empresa, s).toString(QUrl::FullyEncoded);
    } catch (const Exception& e) {
        return QStringLiteral("ERRO: ") + e.message();
    }
}

} // namespace

TEST(PaginaInicial, OnlyProductionOpensThePortal) {
    AppServerProcess server({QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_ZEDEDA)});
    TempDir dir;
    const InstallationSettings s = settings(dir.path(), QStringLiteral("https://portal.example"),
                                            QStringLiteral("https://fabricante.example/inicio"));
    const QString portal =
        QStringLiteral("https://portal.example/portal/"
                       "consultaRecaptcha.aspx?tipoConsulta=resumo&tipoConteudo=7PhJ%20gAVw2g=");
    const QString fabricante = QStringLiteral("https://fabricante.example/inicio");
    EXPECT_EQ(abrir(server.config(), 1, s), portal);     // "P"
    EXPECT_EQ(abrir(server.config(), 2, s), fabricante); // "H"
    EXPECT_EQ(abrir(server.config(), 3, s), fabricante); // no configuration row

    // A read that fails counts as not production.
    AppServerProcess falha({QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_ZEDEDA),
                            QStringLiteral("--fault"), QStringLiteral("500")});
    TRestServerConfig comRegistro = falha.config();
    const auto registro = std::make_shared<RegistroMemoria>();
    comRegistro.registro = registro;
    EXPECT_EQ(abrir(comRegistro, 1, s), fabricante);
    // Why the portal was not opened is in the log.
    EXPECT_TRUE(registro->tudo().contains(QStringLiteral("Configuração da empresa 1 não lida")))
        << registro->tudo().toStdString();
}

TEST(PaginaInicial, AddressesComeOnlyFromTheSettings) {
    TempDir dir;
    struct Case {
        QString portal;
        QString fabricante;
        bool producao;
        QString esperado; // an address, or the start of the message
    };
    const Case cases[] = {
        {QStringLiteral("https://portal.example/"), QString(), true,
         QStringLiteral("https://portal.example/portal/"
                        "consultaRecaptcha.aspx?tipoConsulta=resumo&tipoConteudo=7PhJ%20gAVw2g=")},
        {QString(), QStringLiteral("https://fabricante.example"), true,
         QStringLiteral("ERRO: A configuração [Portal] EnderecoPortal não foi informada")},
        {QStringLiteral("http://portal.example"), QString(), true,
         QStringLiteral("ERRO: A configuração [Portal] EnderecoPortal (\"http://portal.example\") não é um "
                        "endereço https")},
        {QStringLiteral("https://portal.example/outro"), QString(), true,
         QStringLiteral("ERRO: A configuração [Portal] EnderecoPortal deve ter só o endereço")},
        {QStringLiteral("https://portal.example?x=1"), QString(), true,
         QStringLiteral("ERRO: A configuração [Portal] EnderecoPortal (")},
        {QStringLiteral("https://portal.example"), QString(), false,
         QStringLiteral("ERRO: A configuração [Portal] PaginaFabricante não foi informada")},
        {QString(), QStringLiteral("ftp://fabricante.example"), false,
         QStringLiteral("ERRO: A configuração [Portal] PaginaFabricante (")},
        {QString(), QStringLiteral("fabricante.example"), false,
         QStringLiteral("ERRO: A configuração [Portal] PaginaFabricante (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.portal + u'|' + c.fabricante).toStdString());
        const InstallationSettings s = settings(dir.path(), c.portal, c.fabricante);
        QString obtido;
        try {
            obtido = PaginaInicial::endereco(c.producao, s).toString(QUrl::FullyEncoded);
        } catch (const Exception& e) {
            obtido = QStringLiteral("ERRO: ") + e.message();
        }
        EXPECT_TRUE(obtido.startsWith(c.esperado)) << obtido.toStdString();
    }
}

TEST(PaginaInicial, OnlyThePortalsHttpsOriginIsThePortal) {
    const QUrl portal(
        QStringLiteral("https://portal.example/portal/consultaRecaptcha.aspx?tipoConsulta=resumo"));
    struct Case {
        const char* pagina;
        bool doPortal;
    } cases[] = {
        {"https://portal.example/portal/resultadoConsulta.aspx", true},
        {"https://PORTAL.example/", true},
        {"https://portal.example:443/x", true},
        {"https://usuario@portal.example/x", true}, // the origin has no user; the host decides
        {"http://portal.example/portal/resultadoConsulta.aspx", false},
        {"https://portal.example:8443/x", false},
        {"https://outro.example/x", false},
        {"https://portal.example.outro.example/x", false},
        {"https://portal.example./x", false},
        {"about:blank", false},
        {"data:text/html,<p>x</p>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pagina);
        EXPECT_EQ(PaginaInicial::mesmaOrigem(QUrl(QString::fromUtf8(c.pagina)), portal), c.doPortal);
    }
    // No page is the portal's while no portal is known, and a plain-http setting is never one.
    EXPECT_FALSE(PaginaInicial::mesmaOrigem(portal, QUrl()));
    EXPECT_FALSE(PaginaInicial::mesmaOrigem(QUrl(QStringLiteral("http://portal.example/")),
                                            QUrl(QStringLiteral("http://portal.example/"))));
}
