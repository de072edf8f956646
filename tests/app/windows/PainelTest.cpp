#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EmpresasUsuario.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "PainelInformacoes.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uFrameNotasPendentes.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using PainelInformacoes::Tile;

const QString cliente = QStringLiteral("usuario@alfa.demo");
const QString comFornecedor = QStringLiteral("35261145997418000153550010000123451000123450");
const QString semFornecedor = QStringLiteral("35261145997418000153550010000123461000123460");

// A launcher that starts nothing; whether the Internet answers is the test's to say.
class LancadorDeTeste : public ILancador {
public:
    std::atomic<bool> internet{true};
    Abertura abrirDocumento(const QString&, const PedidoDeParada&) override { return {}; }
    bool iniciarDesanexado(const QString&, const QStringList&, const QString&) override { return true; }
    int executarEAguardar(const QString&, const QStringList&, const QString&) override { return 0; }
    void reiniciarPrograma() override {}
    QString nomeDoComputador() override { return QStringLiteral("estacao1"); }
    bool internetDisponivel() override { return internet.load(); }
};

// The seven dashboard reads, by the class of their path.
const QStringList leiturasDoPainel = {
    QStringLiteral("TDSViewTarvelinNFSemManifestar"), QStringLiteral("TDSViewTarvelinUltConsulta"),
    QStringLiteral("TDSViewTarvelinUltNFSaida"),      QStringLiteral("TDSViewTarvelinNFEntradaMes"),
    QStringLiteral("TDSViewTarvelinNFSaidaMes"),      QStringLiteral("TDSViewTarvelinCTeEntradaMes"),
    QStringLiteral("TDSViewTarvelinDownloadPendente")};

// What one request the stand-in received was, for the order of an activation's steps: the
// dashboard read's class, "ativacao" for the activation's configuration read, "copia" for the
// supplier-XML copy's read, empty for anything else.
QString passoDoPedido(const QJsonObject& pedido) {
    const QString caminho = pedido[QStringLiteral("path")].toString();
    const QString classe = caminho.section(u'/', 3, 3);
    if (leiturasDoPainel.contains(classe))
        return classe;
    if (caminho.contains(QLatin1String("CONFIG_NAO_EXIBIR_ESTOQUE")))
        return QStringLiteral("ativacao");
    if (caminho.contains(QLatin1String("NFEXML_ARQUIVO")))
        return QStringLiteral("copia");
    return QString();
}

class Painel : public ::testing::Test {
protected:
    void TearDown() override { aguardarTarefas(); }

    // The demo's dashboard figures of company 1, and two downloads pending: a note the NF-e pass met
    // as a summary and could not fetch yet ("P", with its supplier), and a key the user queued by
    // hand ("F", without a supplier's name).
    QStringList seedPainel() {
        const QString pendentes =
            QStringLiteral(
                "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_FK_USUARIO, "
                "NFPROC_CHAVE, "
                "NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, NFPROC_REGISTRO_PROCESSADO, "
                "NFPROC_SITUACAO_MANIFESTO, NFPROC_DATA_EVENTO, NFPROC_CNPJ_EMIT, NFPROC_RAZAO_EMIT) VALUES "
                "(9201, 1, 2, '%1', 'N', 1, '2026-11-20 08:30:00', 'P', 'S', '2026-11-20 07:30:00', "
                "'45997418000153', 'Fornecedor Gama Ltda'), "
                "(9202, 1, 2, '%2', 'N', 1, '2026-11-21 09:15:00', 'F', 'S', NULL, '45997418000153', "
                "NULL);\n")
                .arg(comFornecedor, semFornecedor);
        return {QStringLiteral("--demo"), QStringLiteral("--seed"), QStringLiteral(TARVELIN_PAINEL_SEED),
                QStringLiteral("--seed"), pasta.write(QStringLiteral("pendentes.sql"), pendentes.toUtf8())};
    }

    // The demo client's session on `servidor`, through the login window as a user makes it.
    std::unique_ptr<TDadosBasico> sessao(const AppServerProcess& servidor) {
        const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
        TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave, servidor.config()});
        login.show();
        login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(cliente);
        login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
        login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        EXPECT_TRUE(esperarAte([&] { return login.result() == QDialog::Accepted; }));
        return login.tomarDadosLogados();
    }

    // Company 1 copies its received NF-e into a folder of the test and opens no stock window on
    // activation.
    QStringList comPastaDeFornecedor() {
        const QString sql = QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_PATH_GRAVAR_XML_ENT = '%1', "
                                           "CONFIG_NAO_EXIBIR_ESTOQUE = 'S' WHERE CONFIG_FK_EMP = 1;\n")
                                .arg(pasta.file(QStringLiteral("fornecedores")));
        QDir().mkpath(pasta.file(QStringLiteral("fornecedores")));
        return seedPainel() + QStringList{QStringLiteral("--seed"),
                                          pasta.write(QStringLiteral("fornecedores.sql"), sql.toUtf8())};
    }

    TfrmPrincipal::Ambiente ambiente(const AppServerProcess& servidor, int fatiaMs) {
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = pasta.path();
        a.pastaPrograma = pasta.path();
        a.agora = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); };
        a.servidor = servidor.config();
        a.fatiaEsperaPainelMs = fatiaMs;
        return a;
    }

    // Logs the demo client in: its only company is activated at once, which runs a pass and starts
    // the loop.
    void entrar(TfrmPrincipal& principal, const AppServerProcess& servidor) {
        principal.aposLogin(sessao(servidor));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && principal.DadosEmpresaAtivo(); }));
    }

    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorDeTeste lancador;
};

} // namespace

TEST(PainelTextos, TheLastConsultationShowsItsDateWithSlashes) {
    const struct {
        const char* resposta;
        const char* mostrado;
    } casos[] = {
        {"[{}]", " - "},
        {"null", " - "},
        {"", " - "},
        {"07-11-2022", "07/11/2022"},
        {"07/11/2022", "07/11/2022"},
        {"ERRO GET: [TRest][get] falhou", "ERRO GET: [TRest][get] falhou"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        EXPECT_EQ(PainelInformacoes::textoUltimaConsulta(QString::fromUtf8(c.resposta)),
                  QString::fromUtf8(c.mostrado));
    }
}

TEST(PainelTextos, AServerErrorShowsAsTheTilesText) {
    AppServerProcess servidor({QStringLiteral("--fault"), QStringLiteral("500")});
    for (int i = 0; i < PainelInformacoes::tiles; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(PainelInformacoes::ler(servidor.config(), static_cast<Tile>(i), QStringLiteral("1"))
                        .startsWith(QLatin1String("ERRO GET: ")));
    }
    EXPECT_ANY_THROW(PainelInformacoes::lerPendentes(servidor.config(), QStringLiteral("1")));
}

TEST_F(Painel, ACompanyWithNothingYetShowsTheValuesBeforeARead) {
    // The demonstration data alone: company 1 has no consultation, no note, no pending download,
    // so the server answers the figures read by a value column with one empty row.
    AppServerProcess servidor({QStringLiteral("--demo")});
    const struct {
        Tile tile;
        const char* valor;
    } tiles[] = {
        {Tile::SemManifestar, "0"},     {Tile::DataUltimaConsulta, " - "}, {Tile::UltNFSaidaIntegrada, " - "},
        {Tile::QtdeNFeEntradaMes, "0"}, {Tile::QtdeNFeSaidaMes, "0"},      {Tile::QtdeCTeEntradaMes, "0"},
    };
    for (const auto& t : tiles) {
        SCOPED_TRACE(static_cast<int>(t.tile));
        EXPECT_EQ(PainelInformacoes::ler(servidor.config(), t.tile, QStringLiteral("1")),
                  QLatin1String(t.valor));
    }

    // The same through the window: the first read shows them (the activation showed "-"), with the
    // empty-list notice.
    TfrmPrincipal principal(ambiente(servidor, 20));
    principal.show();
    entrar(principal, servidor);
    ASSERT_TRUE(esperarAte([&] {
        for (const auto& t : tiles)
            if (principal.valorPainel(t.tile) != QLatin1String(t.valor))
                return false;
        return principal.avisoSemPendentesVisivel();
    }));
    EXPECT_FALSE(principal.listaPendentesVisivel());
}

TEST_F(Painel, TheStockTileRestartsAStoppedLoop) {
    AppServerProcess servidor(seedPainel());
    TfrmPrincipal principal(ambiente(servidor, 600000));
    entrar(principal, servidor);
    principal.StopDadosEmpresa();
    ASSERT_FALSE(principal.DadosEmpresaAtivo());

    principal.clicarBloco(TfrmPrincipal::Bloco::ControleEstoque);
    EXPECT_TRUE(principal.DadosEmpresaAtivo()) << "the stock tile starts the loop when it is stopped";
    // A tile clicked while the loop runs leaves that one loop running.
    principal.clicarBloco(TfrmPrincipal::Bloco::ControleEstoque);
    EXPECT_TRUE(principal.DadosEmpresaAtivo());
    principal.StopDadosEmpresa();
}

TEST_F(Painel, TheCompanysFiguresAndPendingDownloadsReachTheTiles) {
    AppServerProcess servidor(seedPainel());
    TfrmPrincipal principal(ambiente(servidor, 20));
    principal.resize(1100, 760);
    principal.show();
    entrar(principal, servidor);
    ASSERT_TRUE(esperarAte([&] { return principal.framesPendentes().size() == 2; }));
    const struct {
        Tile tile;
        const char* valor;
    } tiles[] = {
        {Tile::SemManifestar, "3"},          {Tile::DataUltimaConsulta, "07/11/2022"},
        {Tile::UltNFSaidaIntegrada, "4711"}, {Tile::QtdeNFeEntradaMes, "3"},
        {Tile::QtdeNFeSaidaMes, "2"},        {Tile::QtdeCTeEntradaMes, "1"},
    };
    for (const auto& t : tiles)
        EXPECT_EQ(principal.valorPainel(t.tile), QLatin1String(t.valor)) << static_cast<int>(t.tile);
    EXPECT_TRUE(principal.listaPendentesVisivel());
    EXPECT_FALSE(principal.avisoSemPendentesVisivel());

    const auto frames = principal.framesPendentes();
    EXPECT_EQ(frames[0]->chave(), comFornecedor);
    EXPECT_EQ(frames[0]->fornecedor(), QStringLiteral("Fornecedor Gama Ltda"));
    EXPECT_EQ(frames[0]->corBarra(), QColor::fromRgba(TFrameNotasPendentes::corComFornecedor));
    EXPECT_EQ(frames[0]->dataDownload(), QStringLiteral("20/11/2026"));
    EXPECT_EQ(frames[1]->fornecedor(),
              QStringLiteral("FORNECEDOR NÃO INFORMADO, CHAVE INCLUÍDA MANUALMENTE"));
    EXPECT_EQ(frames[1]->corBarra(), QColor::fromRgba(TFrameNotasPendentes::corSemFornecedor));
    // Background click highlights only that row; the key click copies the key.
    frames[1]->recFundoClick();
    EXPECT_EQ(frames[1]->corDoFundo(), QColor::fromRgba(TFrameNotasPendentes::corDestaque));
    EXPECT_EQ(frames[0]->corDoFundo(), QColor::fromRgba(TFrameNotasPendentes::corFundo));
    frames[0]->lblChaveClick();
    EXPECT_EQ(frames[0]->corDoFundo(), QColor::fromRgba(TFrameNotasPendentes::corDestaque));
    EXPECT_EQ(frames[1]->corDoFundo(), QColor::fromRgba(TFrameNotasPendentes::corFundo));
    EXPECT_EQ(QApplication::clipboard()->text(), comFornecedor);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0),
              QStringLiteral("Chave copiada para àrea de transferência!"));
}

TEST_F(Painel, DeletingAPendingRowAsksFirst) {
    AppServerProcess servidor(seedPainel());
    TfrmPrincipal principal(ambiente(servidor, 20));
    entrar(principal, servidor);
    ASSERT_TRUE(esperarAte([&] { return principal.framesPendentes().size() == 2; }));

    dialogos.responder(Resposta::Nao);
    principal.framesPendentes()[1]->recBarraLateralClick();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Confirmacao).value(0),
              QStringLiteral("Deseja realmente excluir o registro da nota? \r") + semFornecedor);
    EXPECT_TRUE(principal.DadosEmpresaAtivo()) << "No restarts the loop";

    dialogos.responder(Resposta::Sim);
    principal.framesPendentes()[1]->recBarraLateralClick();
    ASSERT_TRUE(esperarAte([&] { return !dialogos.mensagens(TipoMensagem::Informacao).isEmpty(); }));
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0),
              QStringLiteral("REGISTRO EXCLUÍDO COM SUCESSO!"));
    EXPECT_TRUE(principal.DadosEmpresaAtivo());
    // The next read rebuilds the list without the row, which is gone from the server.
    ASSERT_TRUE(esperarAte([&] { return principal.framesPendentes().size() == 1; }));
    EXPECT_EQ(principal.framesPendentes()[0]->chave(), comFornecedor);
    TFDMemTable resto;
    TRestEntityTarvelin(servidor.config(), QStringLiteral("NFE_PROCESSAMENTO"), QStringLiteral("NFPROC_ID"))
        .ler(resto, QStringLiteral("SELECT NFPROC_ID FROM NFE_PROCESSAMENTO WHERE NFPROC_ID = 9202"));
    EXPECT_EQ(resto.RecordCount(), 0);
}

TEST_F(Painel, StopWakesTheLoopAndAStartRightAfterLeavesOneLoop) {
    AppServerProcess servidor(seedPainel());
    // A sleep of ten minutes: only a stop that wakes the loop lets this test end.
    TfrmPrincipal principal(ambiente(servidor, 600000));
    lancador.internet = false;
    entrar(principal, servidor);
    ASSERT_TRUE(esperarAte([&] { return principal.framesPendentes().size() == 2; }))
        << "without Internet the loop still reads";
    EXPECT_EQ(principal.spinnersNoPainel(), 0);
    // The login's pass, without Internet, ends without reading; the login's other workers count
    // until just after their completions are queued. Then the loop is the one worker left.
    ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado() && tarefasEmAndamento() == 1; }))
        << tarefasEmAndamento() << " workers";

    for (int i = 0; i < 3; ++i) {
        principal.StopDadosEmpresa();
        EXPECT_EQ(tarefasEmAndamento(), 0) << "a stop waits until the loop has ended";
        principal.StartDadosEmpresa();
        EXPECT_EQ(tarefasEmAndamento(), 1) << "one loop, always";
    }
    principal.StopDadosEmpresa();
    EXPECT_FALSE(principal.DadosEmpresaAtivo());
    EXPECT_EQ(tarefasEmAndamento(), 0);
}

TEST_F(Painel, APassWithoutInternetDoesNothingAndAFailedPassLeavesNoSpinner) {
    auto servidor = std::make_unique<AppServerProcess>(seedPainel());
    TfrmPrincipal principal(ambiente(*servidor, 600000));
    principal.show();
    lancador.internet = false;
    entrar(principal, *servidor);
    principal.StopDadosEmpresa();
    ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado(); }));

    // Reset the tiles, then a pass without Internet: nothing is read, no spinner shows.
    const QString antes = principal.valorPainel(Tile::QtdeNFeEntradaMes);
    principal.AtualizaPainelInformacoes();
    EXPECT_TRUE(principal.painelOcupado());
    ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado(); }));
    EXPECT_EQ(principal.spinnersNoPainel(), 0);
    EXPECT_EQ(principal.valorPainel(Tile::QtdeNFeEntradaMes), antes);

    // With Internet, but a server gone: the pass fails, every spinner goes and the tiles show
    // their texts before a read.
    lancador.internet = true;
    servidor.reset();
    principal.AtualizaPainelInformacoes();
    ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado(); }, 60000));
    EXPECT_EQ(principal.spinnersNoPainel(), 0);
    for (int i = 0; i < PainelInformacoes::tiles; ++i)
        EXPECT_EQ(principal.valorPainel(static_cast<Tile>(i)),
                  PainelInformacoes::valorAntes(static_cast<Tile>(i)));
}

// From the side list the activation reads the company, then runs one dashboard pass, then copies
// the supplier XML, and only then starts the dashboard loop again.
TEST_F(Painel, TheSideListActivationReadsTheDashboardBeforeTheXmlCopy) {
    AppServerProcess servidor(comPastaDeFornecedor());
    TfrmPrincipal principal(ambiente(servidor, 600000));
    principal.show();
    entrar(principal, servidor);
    // A pass the login started runs on its own; its reads are not the activation's.
    ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado(); }));
    const qsizetype inicio = servidor.requests().size();

    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    EXPECT_TRUE(principal.DadosEmpresaAtivo()) << "the loop runs again at the end";

    QStringList passos;
    for (const QJsonObject& pedido : servidor.requests().mid(inicio))
        if (const QString p = passoDoPedido(pedido); !p.isEmpty())
            passos << p;
    const qsizetype ativacao = passos.lastIndexOf(QStringLiteral("ativacao"));
    const qsizetype copia = passos.indexOf(QStringLiteral("copia"));
    ASSERT_GE(ativacao, 0) << passos.join(u' ').toStdString();
    ASSERT_GT(copia, ativacao) << passos.join(u' ').toStdString();
    QStringList entre = passos.mid(ativacao + 1, copia - ativacao - 1);
    entre.sort();
    QStringList todas = leiturasDoPainel;
    todas.sort();
    EXPECT_EQ(entre, todas) << "the pass's seven reads, between the activation and the copy: "
                            << passos.join(u' ').toStdString();
}

// A failure of the side list's activation or of its dashboard pass is shown with "Erro. " and ends
// the activation there: no XML copy, and the dashboard loop stays stopped.
TEST_F(Painel, ASideListActivationThatFailsShowsWhyAndLeavesTheLoopStopped) {
    const struct {
        const char* caso;
        QStringList falha;
        QString mensagem; // the start of the message shown
    } casos[] = {
        {"the dashboard cannot be read",
         {QStringLiteral("--fail-dashboard"), QStringLiteral("TDSViewTarvelinDownloadPendente")},
         QStringLiteral("Erro. ERRO")},
        {"the company cannot be activated",
         {QStringLiteral("--fail-get"), QStringLiteral("CONFIG_NAO_EXIBIR_ESTOQUE")},
         QStringLiteral("Erro. ") + EmpresasUsuario::mensagemFalhaAtivacao},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        AppServerProcess servidor(comPastaDeFornecedor() + c.falha);
        TfrmPrincipal principal(ambiente(servidor, 600000));
        principal.show();
        principal.aposLogin(sessao(servidor));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
        // The pass the login started has ended, so that what follows is the activation's alone; the
        // loop the login started runs, or has ended at its failed read.
        ASSERT_TRUE(esperarAte([&] { return !principal.painelOcupado(); }));
        const qsizetype inicio = servidor.requests().size();
        const qsizetype erros = dialogos.mensagens(TipoMensagem::Erro).size();

        ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }, 60000));
        ASSERT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), erros + 1);
        EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).last().startsWith(c.mensagem))
            << dialogos.mensagens(TipoMensagem::Erro).last().toStdString();
        EXPECT_FALSE(principal.DadosEmpresaAtivo());
        EXPECT_EQ(principal.spinnersNoPainel(), 0);
        QStringList passos;
        for (const QJsonObject& pedido : servidor.requests().mid(inicio))
            passos << passoDoPedido(pedido);
        EXPECT_FALSE(passos.contains(QStringLiteral("copia"))) << passos.join(u' ').toStdString();
        // No pass and no loop goes on once the activation has ended. The last read's worker counts
        // until just after its completion is queued, so its end is waited for; a loop, resting for
        // minutes, would outlast the wait.
        EXPECT_FALSE(principal.painelOcupado());
        EXPECT_TRUE(esperarAte([] { return tarefasEmAndamento() == 0; }));
        principal.close();
        aguardarTarefas();
    }
}

// While the company is activated its six figures show "-": here no pass (no Internet) and no loop
// round (its pending read fails) ever replaces them.
TEST_F(Painel, TheActivatedCompanysFiguresShowADashUntilRead) {
    AppServerProcess servidor(seedPainel() + QStringList{QStringLiteral("--fail-dashboard"),
                                                         QStringLiteral("TDSViewTarvelinDownloadPendente")});
    lancador.internet = false;
    TfrmPrincipal principal(ambiente(servidor, 600000));
    principal.show();
    principal.aposLogin(sessao(servidor));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez == 0 ? "the only company, at the login" : "from the side list");
        if (vez == 1) {
            ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
            ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
        }
        // The loop's round ended at the failed read, having handed nothing over.
        ASSERT_TRUE(esperarAte([&] { return !principal.DadosEmpresaAtivo(); }));
        QCoreApplication::processEvents();
        for (int i = 0; i < PainelInformacoes::tiles; ++i)
            EXPECT_EQ(principal.valorPainel(static_cast<Tile>(i)), QStringLiteral("-")) << i;
    }
}

namespace {

// The dashboard read that the server holds in the tests of a change of company.
const QString leituraRetida = QStringLiteral("TDSViewTarvelinNFEntradaMes");

struct Figuras {
    const char* valores[PainelInformacoes::tiles]; // in the order of Tile
    int pendentes;
};

// Company 1's figures (demo-painel.sql) and company 2's (seeded by the test below), different in
// every tile.
const Figuras figurasA = {{"3", "07/11/2022", "4711", "3", "2", "1"}, 2};
const Figuras figurasB = {{"6", "02/03/2023", "8153", "6", "4", "2"}, 1};

bool mostra(const TfrmPrincipal& principal, const Figuras& f) {
    for (int i = 0; i < PainelInformacoes::tiles; ++i)
        if (principal.valorPainel(static_cast<Tile>(i)) != QLatin1String(f.valores[i]))
            return false;
    return principal.framesPendentes().size() == f.pendentes;
}

bool mostraAlgumaDe(const TfrmPrincipal& principal, const Figuras& f) {
    for (int i = 0; i < PainelInformacoes::tiles; ++i)
        if (principal.valorPainel(static_cast<Tile>(i)) == QLatin1String(f.valores[i]))
            return true;
    return false;
}

} // namespace

// A dashboard pass read for the company active before a change of company ends after the change:
// its figures are not the new company's and never reach its tiles, nor does it leave a spinner; the
// new company's own first read fills them.
// Stopping the loop (a tile that opens the consultation or the management window, a change of
// company) while it waits for a slow server does not wait for that read: it is abandoned and nothing
// of it is shown. The server holds the read; only a guard releases it twenty seconds later, so a stop that
// waits for the read returns with it released.
TEST_F(Painel, StoppingTheLoopAbandonsTheReadItWaitsFor) {
    AppServerProcess servidor(seedPainel() + QStringList{QStringLiteral("--hold-dashboard")});
    TfrmPrincipal principal(ambiente(servidor, 600000));
    // Without Internet the passes read nothing: the loop is the only reader.
    lancador.internet = false;
    ASSERT_TRUE(servidor.reterPainel(leituraRetida, QStringLiteral("1")));
    entrar(principal, servidor);
    ASSERT_TRUE(
        esperarAte([&] { return servidor.leiturasRetidas(leituraRetida, QStringLiteral("1")) == 1; }));

    std::promise<void> parou;
    std::thread guarda([&servidor, fim = parou.get_future()] {
        fim.wait_for(std::chrono::seconds(20));
        servidor.liberarPainel(leituraRetida, QStringLiteral("1"));
    });
    principal.StopDadosEmpresa();
    const int retidaAoParar = servidor.leiturasRetidas(leituraRetida, QStringLiteral("1"));
    parou.set_value();
    guarda.join();

    EXPECT_EQ(retidaAoParar, 1) << "the stop waited for the read";
    EXPECT_FALSE(principal.DadosEmpresaAtivo());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    principal.close();
    aguardarTarefas();
}

TEST_F(Painel, APassOfThePreviousCompanyNeverShowsItsFiguresAfterAChange) {
    enum class Fim { DepoisDaLeituraDeB, DuranteALeituraDeB, SemInternetParaB };
    const struct {
        const char* caso;
        Fim fim;
    } casos[] = {
        {"the previous company's pass ends after the new company's first pass", Fim::DepoisDaLeituraDeB},
        {"the previous company's pass ends while the new company's is held", Fim::DuranteALeituraDeB},
        {"the new company's activation runs no pass (no Internet)", Fim::SemInternetParaB},
    };
    // The client works for company 2 as well, whose figures differ from company 1's in every tile;
    // neither activation opens the stock window.
    QString sql = QStringLiteral(
        "INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, "
        "USUEMP_PERMISSAO_ACESSO, USUEMP_DATA_LIMITE, USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO) "
        "VALUES (90, 2, 2, 'T', NULL, 'T', NULL);\n"
        "UPDATE CONFIGURACAO SET CONFIG_NAO_EXIBIR_ESTOQUE = 'S';\n"
        "INSERT INTO EMPRESA_CONSULTA_SEFAZ (CONS_FK_EMPRESA, CONS_DTHR_CONSULTA_SEFAZ, CONS_FK_KV_USUARIO) "
        "VALUES (2, '2023-03-02 10:00:00', 2);\n"
        "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_FK_USUARIO, NFPROC_CHAVE, "
        "NFPROC_TIPO, NFPROC_DATA_HORA_GRAVACAO, NFPROC_REGISTRO_PROCESSADO, NFPROC_CNPJ_EMIT, "
        "NFPROC_RAZAO_EMIT) VALUES (9301, 2, 2, '35261211222333000181550010000777011000777010', 'NFE', "
        "'2026-11-22 10:00:00', 'P', '11222333000181', 'Comércio Alfa Ltda');\n");
    // Six NF-e received this month, none manifested, and two CT-e.
    for (int i = 0; i < 8; ++i)
        sql += QStringLiteral("INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_TIPO, NFE_CHAVE, NFE_NUMERO, "
                              "NFE_SERIE, NFE_DATA_EMISSAO, NFE_CNPJ_EMIT, NFE_RAZAO_EMIT, NFE_VALOR, "
                              "NFE_SIT_MANIFESTO) VALUES (%1, 2, '%2', '3526121122233300018155001%3', '%4', "
                              "'1', datetime('now', 'localtime', 'start of month'), '11222333000181', "
                              "'Comércio Alfa Ltda', 10.0, NULL);\n")
                   .arg(9310 + i)
                   .arg(QLatin1String(i < 6 ? "N" : "C"))
                   .arg(7100 + i, 19, 10, QLatin1Char('0'))
                   .arg(7100 + i);
    // Four notes issued this month, all integrated.
    for (int i = 0; i < 4; ++i)
        sql +=
            QStringLiteral("INSERT INTO NF_SAIDA (NFSAIDA_ID, NFSAIDA_FK_EMPRESA, NFSAIDA_NUMERO, "
                           "NFSAIDA_SERIE, NFSAIDA_DATA_EMISSAO, NFSAIDA_INTEGRADO) VALUES (%1, 2, %2, '1', "
                           "datetime('now', 'localtime', 'start of month'), 'S');\n")
                .arg(9320 + i)
                .arg(8150 + i);
    const QStringList argumentos =
        seedPainel() + QStringList{QStringLiteral("--seed"),
                                   pasta.write(QStringLiteral("empresa2.sql"), sql.toUtf8()),
                                   QStringLiteral("--hold-dashboard")};

    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        lancador.internet = true;
        AppServerProcess servidor(argumentos);
        TfrmPrincipal principal(ambiente(servidor, 600000));
        // Whatever happens to the test, no read stays held while the window ends.
        const auto soltar = qScopeGuard([&] {
            servidor.liberarPainel(leituraRetida, QStringLiteral("1"));
            servidor.liberarPainel(leituraRetida, QStringLiteral("2"));
        });
        principal.show();
        principal.aposLogin(sessao(servidor));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && principal.idsEmpresas().size() == 2; }));
        ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && mostra(principal, figurasA); }));
        // The loop, which reads the same company, rests meanwhile: only the pass is held.
        principal.StopDadosEmpresa();

        // Company 1's pass (the timer's), held at one of its reads with its spinners on.
        ASSERT_TRUE(servidor.reterPainel(leituraRetida, QStringLiteral("1")));
        principal.TimerDadosEmpresaTimer();
        ASSERT_TRUE(
            esperarAte([&] { return servidor.leiturasRetidas(leituraRetida, QStringLiteral("1")) == 1; }));
        EXPECT_EQ(principal.spinnersNoPainel(), PainelInformacoes::tiles);

        // Company 2 is activated meanwhile. From the moment its header shows, no tile may show
        // company 1's figures.
        bool trocou = false;
        bool viuA = false;
        auto observando = [&](const std::function<bool()>& condicao) {
            return [&, condicao] {
                trocou = trocou || principal.descricaoEmpresa().startsWith(QLatin1String("[ 2 ]"));
                if (trocou && mostraAlgumaDe(principal, figurasA))
                    viuA = true;
                return condicao();
            };
        };
        if (c.fim == Fim::DuranteALeituraDeB) {
            ASSERT_TRUE(servidor.reterPainel(leituraRetida, QStringLiteral("2")));
        }
        if (c.fim == Fim::SemInternetParaB)
            lancador.internet = false;
        ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
        if (c.fim == Fim::DuranteALeituraDeB) {
            ASSERT_TRUE(esperarAte(observando(
                [&] { return servidor.leiturasRetidas(leituraRetida, QStringLiteral("2")) == 1; })));
            // Company 1's pass ends first; its completion is delivered once its worker has ended.
            // Company 2's pass (one worker held) is then the only work left.
            ASSERT_TRUE(servidor.liberarPainel(leituraRetida, QStringLiteral("1")));
            ASSERT_TRUE(esperarAte(observando([] { return tarefasEmAndamento() == 1; })));
            QCoreApplication::processEvents();
            for (int i = 0; i < PainelInformacoes::tiles; ++i)
                EXPECT_EQ(principal.valorPainel(static_cast<Tile>(i)), QStringLiteral("-")) << i;
            EXPECT_EQ(principal.spinnersNoPainel(), PainelInformacoes::tiles)
                << "company 2's own pass still reads";
            ASSERT_TRUE(servidor.liberarPainel(leituraRetida, QStringLiteral("2")));
        }
        ASSERT_TRUE(
            esperarAte(observando([&] { return !principal.ativando() && mostra(principal, figurasB); })));
        EXPECT_EQ(principal.spinnersNoPainel(), 0);

        // Company 1's pass, when still held, ends now; its figures are dropped.
        ASSERT_TRUE(servidor.liberarPainel(leituraRetida, QStringLiteral("1")));
        ASSERT_TRUE(esperarAte(observando([&] { return !principal.painelOcupado(); })));
        EXPECT_TRUE(mostra(principal, figurasB));
        EXPECT_EQ(principal.spinnersNoPainel(), 0);
        EXPECT_FALSE(viuA) << "company 1's figures reached company 2's tiles";
        EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
            << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
        principal.close();
        aguardarTarefas();
    }
}
