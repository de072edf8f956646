#include "AppServerProcess.h"
#include "CabeNaTela.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "LimiteZededa.h"
#include "PaginaPortal.h"
#include "PortalProcess.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "uprincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <functional>

#include <unistd.h>

namespace {

const QString seed = QStringLiteral(TARVELIN_SEED_ZEDEDA);
const QString dados = QStringLiteral(TARVELIN_PORTAL_DATA);
const QString chave = QStringLiteral("35230311222333000181550010000012341000012345");
const QString caminhoConsulta = QStringLiteral("/portal/consultaRecaptcha.aspx");
const QStringList eventosTabela{QStringLiteral("210210@2023-03-02 14:35:12"),
                                QStringLiteral("210200@2023-03-05 09:01:02")};

// The browser trusts one test CA for the whole program: its certificate database is read once.
CertificateFactory* caConfiavel = nullptr;

class AmbienteNavegador : public ::testing::Environment {
public:
    void SetUp() override {
        // The browser's sandbox refuses to run as root; as an ordinary user it stays on.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        TfrmPrincipal::aplicarEstilo(*qApp);
        caConfiavel = new CertificateFactory(QStringLiteral("AC PORTAL TESTE"));
        ASSERT_FALSE(confiarNoNavegador(*caConfiavel, m_home.path()).isEmpty()) << "certutil failed";
    }
    void TearDown() override {
        delete caConfiavel;
        caConfiavel = nullptr;
    }

private:
    QTemporaryDir m_home;
};

[[maybe_unused]] const auto* registrado = ::testing::AddGlobalTestEnvironment(new AmbienteNavegador);

QStringList linhas(const TRestServerConfig& config, const QString& sql) {
    TFDMemTable t;
    TRestEntityTarvelin(config, QString(), QString()).ler(t, sql);
    QStringList out;
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList campos;
        for (int i = 0; i < t.FieldCount(); ++i)
            campos << t.Fields(i)->AsString();
        out << campos.join(u'@');
    }
    return out;
}

QStringList eventosDaNota(const TRestServerConfig& config) {
    return linhas(config,
                  QStringLiteral("SELECT T.TPE_CODIGO AS C, N.NFE_EVENTOS_DATA_HORA AS D FROM "
                                 "dbo.NFE_EVENTOS N LEFT OUTER JOIN dbo.TIPO_EVENTOS T ON (T.TPE_ID = "
                                 "N.NFE_EVENTOS_FK_TP_EVENTO) WHERE N.NFE_EVENTOS_FK_NFE = 100 ORDER BY "
                                 "N.NFE_EVENTOS_ID"));
}

QStringList duplicidades(const TRestServerConfig& config) {
    return linhas(config,
                  QStringLiteral("SELECT NFEDUP_ID FROM dbo.NFE_DUPLICIDADE_EVENTO ORDER BY NFEDUP_ID"));
}

int pedidos(const PortalProcess& portal, const QString& metodo, const QString& caminho) {
    int n = 0;
    for (const QJsonObject& r : portal.requests())
        if (r.value(QStringLiteral("method")).toString() == metodo &&
            r.value(QStringLiteral("path")).toString().section(u'?', 0, 0) == caminho)
            ++n;
    return n;
}

QString arquivo(const char* nome) {
    return dados + u'/' + QLatin1String(nome);
}

// The window as it looks now fits the laptop's screen the tests run on, every control in reach; with
// TARVELIN_CAPTURAS naming a folder, it goes there, to be looked at.
void capturar(QWidget& janela, const char* nome) {
    const QStringList achados = problemasNaTela(&janela);
    EXPECT_TRUE(achados.isEmpty()) << nome << ":\n  " << achados.join(QStringLiteral("\n  ")).toStdString();
    const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS");
    if (!destino.isEmpty())
        janela.grab().save(destino + u'/' + QLatin1String(nome));
}

// One window on the portal stand-in and the application server, as the program's main opens it.
struct Janela {
    // `ajustar` changes the installation settings before the first page is chosen.
    Janela(const PortalProcess& portal, const AppServerProcess& servidor, qint64 empresa = 1,
           const std::function<void(InstallationSettings&)>& ajustar = {})
        : settings(pasta.filePath(QStringLiteral("instalacao.ini"))) {
        settings.setValue(InstallationSettings::Key::PortalAddress, portal.endereco());
        settings.setValue(InstallationSettings::Key::PortalMakerPage, portal.endereco() + u'/');
        if (ajustar)
            ajustar(settings);
        ArgumentosZededa a;
        a.chave = chave;
        a.idEmpresa = empresa;
        a.idNFe = 100;
        a.idUsuario = 3;
        TRestServerConfig config = servidor.config();
        config.registro = registro;
        janela = std::make_unique<TfrmPrincipal>(a, config, dialogos);
        cargas = std::make_unique<QSignalSpy>(janela->WebBrowser1(), &QWebEngineView::loadFinished);
        janela->showMaximized();
        janela->setConsulta(settings);
    }
    bool esperarCargas(int n) {
        return esperarAte([&] { return cargas->count() >= n; }, 20000);
    }
    bool esperarFim() {
        return esperarAte([&] { return !janela->isVisible(); }, 20000);
    }

    QTemporaryDir pasta;
    InstallationSettings settings;
    DialogosRoteirizados dialogos;
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
    std::unique_ptr<TfrmPrincipal> janela;
    std::unique_ptr<QSignalSpy> cargas;
};

class ZededaJanelaTest : public ::testing::Test {
protected:
    void TearDown() override { aguardarTarefas(); }
};

TEST_F(ZededaJanelaTest, ProductionTypesTheKeyRecordsTheEventsAndEnds) {
    // The alert variant also proves that the page's boxes reach the dialogs service once the
    // button was pressed, and that a self-reloading result page is recorded once.
    struct Caso {
        const char* nome;
        QStringList argumentos;
        QString alerta;
    } casos[] = {
        {"simples", {}, {}},
        {"alerta",
         {QStringLiteral("--captcha"), QStringLiteral("alerta")},
         QStringLiteral("Consulta realizada com sucesso.")},
        {"recarrega", {QStringLiteral("--recarrega")}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"), c.argumentos);
        Janela j(portal, servidor);
        ASSERT_TRUE(j.esperarFim());
        EXPECT_EQ(j.janela->codigoSaida(), 0);
        EXPECT_FALSE(j.janela->aguarde());
        EXPECT_EQ(pedidos(portal, QStringLiteral("POST"), caminhoConsulta), 1);
        EXPECT_EQ(pedidos(portal, QStringLiteral("GET"), QStringLiteral("/portal/resultadoConsulta.aspx")),
                  c.argumentos.contains(QStringLiteral("--recarrega")) ? 1 : 0);
        bool chaveRecebida = false;
        for (const QJsonObject& r : portal.requests())
            chaveRecebida |= r.value(QStringLiteral("body")).toString() == QStringLiteral("chave=") + chave;
        EXPECT_TRUE(chaveRecebida);
        EXPECT_EQ(eventosDaNota(servidor.config()), eventosTabela);
        EXPECT_EQ(duplicidades(servidor.config()), QStringList{QStringLiteral("8")});
        EXPECT_EQ(j.dialogos.mensagens(TipoMensagem::Aviso),
                  c.alerta.isEmpty() ? QStringList() : QStringList{c.alerta});
        EXPECT_TRUE(j.dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    }
}

TEST_F(ZededaJanelaTest, OutsideProductionOnlyTheMakersPageOpens) {
    for (const qint64 empresa : {2, 3}) { // "H", and no configuration row
        SCOPED_TRACE(empresa);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
        Janela j(portal, servidor, empresa);
        ASSERT_TRUE(j.esperarCargas(1));
        EXPECT_TRUE(j.cargas->at(0).at(0).toBool());
        EXPECT_EQ(pedidos(portal, QStringLiteral("GET"), QStringLiteral("/")), 1);
        EXPECT_EQ(pedidos(portal, QStringLiteral("GET"), caminhoConsulta), 0);
        EXPECT_TRUE(j.janela->isVisible());
        EXPECT_TRUE(eventosDaNota(servidor.config()).isEmpty());
        EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    }
}

TEST_F(ZededaJanelaTest, ARefusedCheckIsPressedThreeTimesThenLeftToTheUser) {
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"),
                         {QStringLiteral("--captcha"), QStringLiteral("recusar")});
    Janela j(portal, servidor);
    ASSERT_TRUE(j.esperarCargas(1 + TfrmPrincipal::maximoCliquesAutomaticos));
    // Each answer is read before the next press; the last form is then left alone.
    ASSERT_TRUE(esperarAte([&] { return j.janela->estado() == TfrmPrincipal::Estado::Navegando; }));
    EXPECT_EQ(j.janela->cliquesAutomaticos(), TfrmPrincipal::maximoCliquesAutomaticos);
    EXPECT_EQ(pedidos(portal, QStringLiteral("POST"), caminhoConsulta),
              TfrmPrincipal::maximoCliquesAutomaticos);
    EXPECT_TRUE(j.janela->isVisible());
    EXPECT_FALSE(j.janela->aguarde());
    EXPECT_TRUE(j.janela->WebBrowser1()->isEnabled());
    // ... within the time limit.
    EXPECT_TRUE(j.janela->prazo()->isActive());
}

TEST_F(ZededaJanelaTest, AnotherCasCertificateIsNeverAccepted) {
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    const CertificateFactory outra(QStringLiteral("AC DESCONHECIDA"));
    PortalProcess portal(outra, arquivo("resultado-tabela.html"));
    Janela j(portal, servidor);
    ASSERT_TRUE(j.esperarCargas(1));
    EXPECT_FALSE(j.cargas->at(0).at(0).toBool());
    EXPECT_TRUE(portal.requests().isEmpty());
    EXPECT_TRUE(j.janela->isVisible());
    EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(ZededaJanelaTest, AFailedRecordingShowsTheErrorAndKeepsTheRequestRow) {
    AppServerProcess servidor(
        {QStringLiteral("--seed"), seed, QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
    Janela j(portal, servidor);
    ASSERT_TRUE(esperarAte([&] { return !j.dialogos.mensagens(TipoMensagem::Erro).isEmpty(); }, 20000));
    const QString erro = j.dialogos.mensagens(TipoMensagem::Erro).value(0);
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro. "))) << erro.toStdString();
    EXPECT_TRUE(j.janela->isVisible());
    EXPECT_FALSE(j.janela->aguarde());
    EXPECT_EQ(j.janela->estado(), TfrmPrincipal::Estado::Navegando);
    EXPECT_EQ(j.janela->codigoSaida(), 1);
    // The window waits for the user again, within the time limit.
    EXPECT_TRUE(j.janela->prazo()->isActive());
    capturar(*j.janela, "zededa-resultado.png");
    EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(ZededaJanelaTest, AResultPageTheScanCannotReadIsReportedAndNothingIsRecorded) {
    // Each page's first event reads well: it is not recorded either, as no recording starts.
    for (const char* defeito : {"sem-rotulo", "data-ilegivel"}) {
        SCOPED_TRACE(defeito);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"),
                             {QStringLiteral("--defeito"), QString::fromUtf8(defeito)});
        Janela j(portal, servidor);
        ASSERT_TRUE(esperarAte([&] { return !j.dialogos.mensagens(TipoMensagem::Erro).isEmpty(); }, 20000));
        const QStringList erros = j.dialogos.mensagens(TipoMensagem::Erro);
        ASSERT_EQ(erros.size(), 1) << erros.join(u'|').toStdString();
        EXPECT_TRUE(
            erros.at(0).startsWith(QStringLiteral("*** ERRO - No processo de Consulta da Nota na Sefaz\n")))
            << erros.at(0).toStdString();
        EXPECT_GT(erros.at(0).size(),
                  QStringLiteral("*** ERRO - No processo de Consulta da Nota na Sefaz\n").size());
        EXPECT_TRUE(j.registro->tudo().contains(erros.at(0).section(u'\n', 1)))
            << j.registro->tudo().toStdString();
        // The window stays for the user, browsing, and ends with 1: the note's events were not read.
        EXPECT_TRUE(j.janela->isVisible());
        EXPECT_FALSE(j.janela->aguarde());
        EXPECT_EQ(j.janela->estado(), TfrmPrincipal::Estado::Navegando);
        EXPECT_EQ(j.janela->codigoSaida(), 1);
        EXPECT_EQ(pedidos(portal, QStringLiteral("POST"), caminhoConsulta), 1);
        EXPECT_TRUE(eventosDaNota(servidor.config()).isEmpty());
        EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    }
}

// A result page the scan cannot even open (a frameset: no body) is left to the user, browsing, and
// the log says why, should the portal's pages have changed.
TEST_F(ZededaJanelaTest, APageWithoutABodyIsLeftToTheUserAndLogged) {
    QTemporaryDir paginas;
    const QString resultado = paginas.filePath(QStringLiteral("resultado-sem-corpo.html"));
    QFile f(resultado);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "<html><head><title>Resultado</title></head><frameset cols=\"50%,50%\"><frame src=\"about:blank\">"
        "<frame src=\"about:blank\"></frameset></html>");
    f.close();
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    PortalProcess portal(*caConfiavel, resultado);
    Janela j(portal, servidor);
    ASSERT_TRUE(esperarAte(
        [&] {
            return j.registro->tudo().contains(
                QStringLiteral("Página do portal não lida: BODY não encontrado"));
        },
        20000))
        << j.registro->tudo().toStdString();
    EXPECT_TRUE(j.janela->isVisible());
    EXPECT_EQ(j.janela->estado(), TfrmPrincipal::Estado::Navegando);
    EXPECT_TRUE(j.dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    EXPECT_TRUE(eventosDaNota(servidor.config()).isEmpty());
}

TEST_F(ZededaJanelaTest, AnUnusableAddressSettingIsShownAndEndsTheWindow) {
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(portal.port());
    struct Caso {
        InstallationSettings::Key chave;
        const char* nome;
        qint64 empresa; // production needs the portal's address, any other environment the maker's page
        QString valor;
    } casos[] = {
        {InstallationSettings::Key::PortalAddress, "EnderecoPortal", 1, QString()},
        {InstallationSettings::Key::PortalAddress, "EnderecoPortal", 1, http},
        {InstallationSettings::Key::PortalAddress, "EnderecoPortal", 1, QStringLiteral("portal da sefaz")},
        {InstallationSettings::Key::PortalMakerPage, "PaginaFabricante", 2, QString()},
        {InstallationSettings::Key::PortalMakerPage, "PaginaFabricante", 2, http + u'/'},
        {InstallationSettings::Key::PortalMakerPage, "PaginaFabricante", 2, QStringLiteral("página inicial")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((QString::fromUtf8(c.nome) + u'=' + c.valor).toStdString());
        Janela j(portal, servidor, c.empresa, [&](InstallationSettings& s) { s.setValue(c.chave, c.valor); });
        ASSERT_TRUE(j.esperarFim());
        EXPECT_EQ(j.janela->codigoSaida(), 1);
        const QStringList erros = j.dialogos.mensagens(TipoMensagem::Erro);
        ASSERT_EQ(erros.size(), 1) << erros.join(u'|').toStdString();
        EXPECT_TRUE(erros.at(0).contains(QStringLiteral("[Portal] ") + QString::fromUtf8(c.nome)))
            << erros.at(0).toStdString();
        EXPECT_TRUE(j.registro->tudo().contains(erros.at(0))) << j.registro->tudo().toStdString();
        EXPECT_EQ(j.cargas->count(), 0);
        EXPECT_FALSE(j.janela->prazo()->isActive());
    }
    EXPECT_TRUE(portal.requests().isEmpty());
    EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(ZededaJanelaTest, SairWhileRecordingEndsTheWindow) {
    AppServerProcess servidor(
        {QStringLiteral("--seed"), seed, QStringLiteral("--delay-ms"), QStringLiteral("300")});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
    Janela j(portal, servidor);
    ASSERT_TRUE(esperarAte([&] { return j.janela->aguarde(); }, 30000));
    capturar(*j.janela, "zededa-aguarde.png");
    j.janela->findChild<QPushButton*>(QStringLiteral("btnSair"))->click();
    EXPECT_FALSE(j.janela->isVisible());
    EXPECT_EQ(j.janela->codigoSaida(), 0);
    j.janela.reset(); // the cut-off recording never reaches a window that is gone
}

// The window ended on its own: exit code 1, the message shown and logged, nothing recorded and the
// note's request row left for the next hand-off.
void esperarFimSemGravar(Janela& j, const AppServerProcess& servidor, const QString& mensagem) {
    ASSERT_TRUE(j.esperarFim());
    EXPECT_EQ(j.janela->codigoSaida(), 1);
    EXPECT_EQ(j.janela->estado(), TfrmPrincipal::Estado::Encerrando);
    EXPECT_FALSE(j.janela->prazo()->isActive());
    EXPECT_EQ(j.dialogos.mensagens(TipoMensagem::Erro), QStringList{mensagem});
    EXPECT_TRUE(j.registro->tudo().contains(mensagem)) << j.registro->tudo().toStdString();
    EXPECT_TRUE(eventosDaNota(servidor.config()).isEmpty());
    EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(ZededaJanelaTest, APageThatTriesToLeaveThePortalEndsTheWindowAtOnce) {
    // The pages elsewhere hold the note's events: had the browser gone there, they would be recorded.
    PortalProcess outroHttps(*caConfiavel, arquivo("resultado-tabela.html"));
    PortalProcess outroHttp(*caConfiavel, arquivo("resultado-tabela.html"), {QStringLiteral("--sem-tls")});
    const QString resultado = QStringLiteral("/portal/resultadoConsulta.aspx");
    const QString outroHost = QStringLiteral("https://localhost:%1").arg(outroHttps.port()) + resultado;
    const auto desvio = [](const QString& destino, const char* por) {
        return QStringList{QStringLiteral("--desvio"), destino, QStringLiteral("--desvio-por"),
                           QString::fromUtf8(por)};
    };
    const auto hostil = [](const char* h) {
        return QStringList{QStringLiteral("--hostil"), QString::fromUtf8(h)};
    };
    struct Caso {
        const char* nome;
        QStringList argumentos;
        QString destino; // the start of the address refused; the portal's own for a new window
        bool novaJanela;
        const PortalProcess* outro;
    } casos[] = {
        {"script, outra porta", desvio(outroHttps.endereco() + resultado, "script"),
         outroHttps.endereco() + resultado, false, &outroHttps},
        {"script, outro host", desvio(outroHost, "script"), outroHost, false, &outroHttps},
        {"script, http", desvio(outroHttp.endereco() + resultado, "script"), outroHttp.endereco() + resultado,
         false, &outroHttp},
        {"redirecao, outra porta", desvio(outroHttps.endereco() + resultado, "redirecao"),
         outroHttps.endereco() + resultado, false, &outroHttps},
        {"redirecao, http", desvio(outroHttp.endereco() + resultado, "redirecao"),
         outroHttp.endereco() + resultado, false, &outroHttp},
        {"data:", hostil("data"), QStringLiteral("data:text/html"), false, nullptr},
        {"file:", hostil("file"), QUrl::fromLocalFile(arquivo("resultado-tabela.html")).toString(), false,
         nullptr},
        {"blob:", hostil("blob"), QStringLiteral("blob:https://127.0.0.1:"), false, nullptr},
        {"window.open", hostil("janela"), QString(), true, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"), c.argumentos);
        Janela j(portal, servidor);
        ASSERT_TRUE(j.esperarFim());
        const QList<QUrl> recusadas = j.janela->pagina()->navegacoesRecusadas();
        ASSERT_EQ(recusadas.size(), 1);
        const QString destino = c.novaJanela ? portal.endereco() + resultado : c.destino;
        EXPECT_TRUE(recusadas.at(0).toString(QUrl::FullyEncoded).startsWith(destino))
            << recusadas.at(0).toString().left(200).toStdString();
        esperarFimSemGravar(j, servidor,
                            LimiteZededa::mensagemNavegacaoRecusada(recusadas.at(0), c.novaJanela));
        EXPECT_EQ(pedidos(portal, QStringLiteral("POST"), caminhoConsulta), 1);
        EXPECT_EQ(pedidos(portal, QStringLiteral("GET"), resultado), 0);
        if (c.outro) {
            EXPECT_TRUE(c.outro->requests().isEmpty());
        }
    }
}

TEST_F(ZededaJanelaTest, APortalThatNeverEndsEndsTheWindowAtTheTimeLimit) {
    // Each case waits until the window is held where the portal left it; then the time limit passes.
    struct Caso {
        const char* nome;
        QStringList argumentos;
        qint64 empresa;
        QString limite; // [Portal] TempoLimiteSegundos; empty: not in the file
        int segundos;
        std::function<bool(const PortalProcess&, const Janela&)> preso;
    } casos[] = {
        {"uma página que nunca termina",
         {QStringLiteral("--hostil"), QStringLiteral("carga-sem-fim")},
         1,
         QString(),
         300,
         [](const PortalProcess& p, const Janela&) {
             return pedidos(p, QStringLiteral("POST"), caminhoConsulta) == 1;
         }},
        {"uma imagem que nunca termina",
         {QStringLiteral("--hostil"), QStringLiteral("imagem-sem-fim")},
         1,
         QStringLiteral("45"),
         45,
         [](const PortalProcess& p, const Janela&) {
             return pedidos(p, QStringLiteral("GET"), QStringLiteral("/portal/imagens/carregando.gif")) == 1;
         }},
        {"a verificação recusada",
         {QStringLiteral("--captcha"), QStringLiteral("recusar")},
         1,
         QStringLiteral("120"),
         120,
         [](const PortalProcess&, const Janela& j) {
             return j.janela->cliquesAutomaticos() == TfrmPrincipal::maximoCliquesAutomaticos &&
                    j.cargas->count() == 1 + TfrmPrincipal::maximoCliquesAutomaticos &&
                    j.janela->estado() == TfrmPrincipal::Estado::Navegando;
         }},
        {"a página do fabricante",
         {},
         2,
         QStringLiteral("0"),
         300,
         [](const PortalProcess&, const Janela& j) {
             return j.cargas->count() == 1 && j.janela->estado() == TfrmPrincipal::Estado::Navegando;
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"), c.argumentos);
        Janela j(portal, servidor, c.empresa, [&](InstallationSettings& s) {
            if (!c.limite.isEmpty())
                s.setValue(InstallationSettings::Key::PortalTimeoutSeconds, c.limite);
        });
        ASSERT_TRUE(esperarAte([&] { return c.preso(portal, j); }, 20000));
        EXPECT_TRUE(j.janela->isVisible());
        ASSERT_TRUE(j.janela->prazo()->isActive());
        EXPECT_EQ(j.janela->prazo()->interval(), c.segundos * 1000);
        // An unusable setting is named in the log.
        EXPECT_EQ(j.registro->tudo().contains(QStringLiteral("[Portal] TempoLimiteSegundos (\"0\")")),
                  c.limite == QLatin1String("0"));
        j.janela->prazo()->start(0);
        esperarFimSemGravar(j, servidor, LimiteZededa::mensagemTempoEsgotado(c.segundos));
        EXPECT_TRUE(j.janela->pagina()->navegacoesRecusadas().isEmpty());
    }
}

// The installation file of the program run by a test: the application server's account and both
// addresses on the portal stand-in.
void escreverInstalacao(const QString& ini, const AppServerProcess& servidor, const PortalProcess& portal,
                        const QString& tempoLimite = QString()) {
    InstallationSettings s(ini);
    const TRestServerConfig c = servidor.config();
    s.setValue(InstallationSettings::Key::AppServerHost, c.host);
    s.setValue(InstallationSettings::Key::AppServerPort, QString::number(c.port));
    s.setValue(InstallationSettings::Key::AppServerUser, c.user);
    s.setValue(InstallationSettings::Key::AppServerPassword, c.password);
    s.setValue(InstallationSettings::Key::CaFile, c.caFile);
    s.setValue(InstallationSettings::Key::PortalAddress, portal.endereco());
    s.setValue(InstallationSettings::Key::PortalMakerPage, portal.endereco() + u'/');
    // Zededa.log goes beside the file, not beside the program.
    s.setValue(InstallationSettings::Key::DataRoot, QFileInfo(ini).absolutePath());
    if (!tempoLimite.isEmpty())
        s.setValue(InstallationSettings::Key::PortalTimeoutSeconds, tempoLimite);
}

// The program itself, started as the management window starts it.
TEST_F(ZededaJanelaTest, TheProgramRecordsAndEndsOrRefusesBadArguments) {
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
    QTemporaryDir pasta;
    const QString ini = pasta.filePath(QStringLiteral("instalacao.ini"));
    escreverInstalacao(ini, servidor, portal);
    qputenv("TARVELIN_INSTALACAO", ini.toLocal8Bit());
    LancadorSistema lancador;
    const QString zededa = QStringLiteral(TARVELIN_ZEDEDA_BIN);

    struct Caso {
        const char* nome;
        QStringList argumentos;
    } ruins[] = {
        {"sem argumentos", {}},
        {"chave curta",
         {QStringLiteral("123"), QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3")}},
        {"empresa em texto", {chave, QStringLiteral("1 OR 1=1"), QStringLiteral("100"), QStringLiteral("3")}},
        {"quinto argumento",
         {chave, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3"), QStringLiteral("4")}},
    };
    for (const Caso& c : ruins) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(lancador.executarEAguardar(zededa, c.argumentos, pasta.path()), 1);
    }
    EXPECT_TRUE(portal.requests().isEmpty());
    EXPECT_TRUE(servidor.requests().isEmpty());

    EXPECT_EQ(
        lancador.executarEAguardar(
            zededa, {chave, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3")}, pasta.path()),
        0);
    qunsetenv("TARVELIN_INSTALACAO");
    EXPECT_EQ(pedidos(portal, QStringLiteral("POST"), caminhoConsulta), 1);
    EXPECT_EQ(eventosDaNota(servidor.config()), eventosTabela);
    EXPECT_EQ(duplicidades(servidor.config()), QStringList{QStringLiteral("8")});
}

TEST_F(ZededaJanelaTest, TheProgramEndsWithOneWhenThePortalAddressIsUnusable) {
    AppServerProcess servidor({QStringLiteral("--seed"), seed});
    PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"));
    QTemporaryDir pasta;
    const QString ini = pasta.filePath(QStringLiteral("instalacao.ini"));
    escreverInstalacao(ini, servidor, portal);
    InstallationSettings(ini).setValue(InstallationSettings::Key::PortalAddress, QString());
    qputenv("TARVELIN_INSTALACAO", ini.toLocal8Bit());
    LancadorSistema lancador;
    EXPECT_EQ(lancador.executarEAguardar(
                  QStringLiteral(TARVELIN_ZEDEDA_BIN),
                  {chave, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3")}, pasta.path()),
              1);
    qunsetenv("TARVELIN_INSTALACAO");
    QFile log(pasta.filePath(QStringLiteral("Zededa.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("[Portal] EnderecoPortal")));
    EXPECT_TRUE(portal.requests().isEmpty());
    EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(ZededaJanelaTest, TheProgramEndsWithOneWhenThePortalHoldsItOrTriesToLeave) {
    struct Caso {
        const char* nome;
        QString hostil;
        QString tempoLimite;
        QString noRegistro;
    } casos[] = {
        // The real time limit, the shortest: the program ends on its own whatever the page was doing.
        {"tempo esgotado", QStringLiteral("carga-sem-fim"), QStringLiteral("1"),
         QStringLiteral("não terminou em 1 segundos (configuração [Portal] TempoLimiteSegundos)")},
        {"navegação recusada", QStringLiteral("blob"), QString(),
         QStringLiteral("tentou abrir um endereço fora do portal (blob:")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        AppServerProcess servidor({QStringLiteral("--seed"), seed});
        PortalProcess portal(*caConfiavel, arquivo("resultado-tabela.html"),
                             {QStringLiteral("--hostil"), c.hostil});
        QTemporaryDir pasta;
        const QString ini = pasta.filePath(QStringLiteral("instalacao.ini"));
        escreverInstalacao(ini, servidor, portal, c.tempoLimite);
        qputenv("TARVELIN_INSTALACAO", ini.toLocal8Bit());
        LancadorSistema lancador;
        EXPECT_EQ(lancador.executarEAguardar(
                      QStringLiteral(TARVELIN_ZEDEDA_BIN),
                      {chave, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("3")}, pasta.path()),
                  1);
        qunsetenv("TARVELIN_INSTALACAO");
        QFile log(pasta.filePath(QStringLiteral("Zededa.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString registrado = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(registrado.contains(c.noRegistro)) << registrado.toStdString();
        EXPECT_TRUE(eventosDaNota(servidor.config()).isEmpty());
        EXPECT_EQ(duplicidades(servidor.config()), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    }
}

} // namespace
