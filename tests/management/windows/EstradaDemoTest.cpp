// The demo's road from end to end, offscreen: the consultation fetches a ledger from the SEFAZ
// stand-in, the application server's back office files what was fetched, the management window
// lists the notes and their items, a confirmation is sent from the window, and after the next
// integration the note reads as confirmed.

#include "AbaItens.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "DadosDaDemo.h"
#include "DialogosRoteirizados.h"
#include "EmpresaComCertificado.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "PainelInformacoes.h"
#include "Rest.Entity.Tarvelin.h"
#include "SefazProcess.h"
#include "SolicitacaoDownloadXML.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uConsultaDFe.h"
#include "uFrameNotasPendentes.h"
#include "uGerenciarDFe.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <functional>
#include <memory>

namespace {

const QString kCnpj = QStringLiteral("11222333000181"); // Comércio Alfa Ltda, company 1 of the demo
const QString kChaveSenha = QStringLiteral("pEr#4731");

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

class EstradaDemo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(demo::executar(QStringLiteral(TARVELIN_GERAR_LEDGER),
                                 {QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--count"),
                                  QStringLiteral("12"), QStringLiteral("--cte-count"), QStringLiteral("4"),
                                  QStringLiteral("--seed"), QStringLiteral("20"), QStringLiteral("--out"),
                                  dir.file(QStringLiteral("ledger"))}),
                  QString());
        iniciar({}, false);
    }
    // The SEFAZ stand-in over the ledger in dir/ledger; the application server with the demo's data,
    // the company's certificate and `sementes`; the fiscal services tables, with the NF-e status
    // query when `comSituacao`, as the demo has them.
    void iniciar(const QStringList& sementes, bool comSituacao) {
        sefaz = std::make_unique<SefazProcess>(
            fabrica(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))});
        const QString semente =
            dir.write(QStringLiteral("empresa.sql"),
                      sqlEmpresaComCertificado(1, fabrica().company("1234"), QStringLiteral("1234"),
                                               kChaveSenha, QStringLiteral("2026-01-01 00:00:00"))
                          .toUtf8());
        QStringList argumentos{QStringLiteral("--demo"), QStringLiteral("--seed"), semente};
        for (const QString& s : sementes)
            argumentos << QStringLiteral("--seed") << s;
        servidor = std::make_unique<AppServerProcess>(argumentos);
        QDir().mkpath(dir.file(QStringLiteral("dados")));
        QList<ServicoDaTabela> nfe{distribuicaoNFe(sefaz->url(QString())),
                                   recepcaoEventoNFe(sefaz->url(QString()))};
        if (comSituacao)
            nfe << situacaoNFeSP(sefaz->url(QString()));
        servicosNFe = dir.write(QStringLiteral("dados/FiscalNFeServicos.ini"), tabelaDeServicos(nfe));
        dir.write(QStringLiteral("dados/FiscalCTeServicos.ini"),
                  tabelaDeServicos({distribuicaoCTe(sefaz->url(QString()))}));
    }
    void TearDown() override {
        principal.reset();
        aguardarTarefas();
    }

    // Logs in as the demo's user, opens the consultation from its tile and runs it to the end;
    // `antes` looks at the main window once the company is active, before the consultation opens.
    void consultar(const std::function<void()>& antes = {}) {
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = dir.file(QStringLiteral("dados"));
        a.pastaPrograma = QStringLiteral(TARVELIN_BUILD_DIR); // where the build put the schemas
        a.chaveCifra = InstallationSettings(dir.file(QStringLiteral("instalacao.ini"))).cipherKey();
        a.servidor = servidor->config();
        a.agora = [this] { return relogio; };
        FabricaJanelas::Ambiente janelas;
        janelas.chaveSenhaCertificado = kChaveSenha;
        janelas.arquivoCA = sefaz->caFile();
        principal = std::make_unique<TfrmPrincipal>(std::move(a), std::move(janelas));
        principal->show();
        TfrmLogin login({&dialogos, dir.path(), QStringLiteral("estacao1"),
                         InstallationSettings(dir.file(QStringLiteral("instalacao.ini"))).cipherKey(),
                         servidor->config()});
        ASSERT_TRUE(entrarNaDemo(login, QStringLiteral("usuario@alfa.demo")));
        principal->aposLogin(login.tomarDadosLogados());
        ASSERT_TRUE(esperarAte([&] { return !principal->ativando(); }));
        if (antes) {
            ASSERT_NO_FATAL_FAILURE(antes());
        }
        principal->clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
        TfrmConsultaDFe* janela = principal->consultaDFe();
        ASSERT_NE(janela, nullptr);
        janela->findChild<QPushButton*>(QStringLiteral("btnConsultarDFe"))->click();
        ASSERT_TRUE(esperarAte(
            [&] { return !janela->consulta().consultaEmAndamento() && tarefasEmAndamento() == 0; }, 300000))
            << janela->consulta().LogConsulta().toStdString();
        QCoreApplication::processEvents();
        log = janela->consulta().LogConsulta();
        janela->close();
    }

    std::unique_ptr<TfrmGerenciarDFe> abrirGerenciar() {
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        a.agora = [this] { return relogio; };
        a.componentes.pastaDados = dir.file(QStringLiteral("dados"));
        a.componentes.pastaPrograma = QStringLiteral(TARVELIN_BUILD_DIR);
        a.componentes.chaveSenhaCertificado = kChaveSenha;
        a.componentes.arquivoCA = sefaz->caFile();
        a.componentes.arquivoServicos = servicosNFe;
        a.lancador = &lancador;
        auto janela = std::make_unique<TfrmGerenciarDFe>(std::move(a));
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("1");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = QStringLiteral("1");
        d.EmpresaAtivaRazao = QStringLiteral("Comércio Alfa Ltda");
        d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
        d.EmpresaAtivaUF = QStringLiteral("SP");
        janela->preparar(d);
        janela->resize(1366, 768);
        janela->show();
        return janela;
    }

    // The NF-e list of January with this manifestation filter; the keys it shows.
    QStringList listarNFe(TfrmGerenciarDFe& janela, int manifesto) {
        janela.btnNFeClick();
        janela.findChild<QDateEdit*>(QStringLiteral("edtDe"))->setDate(QDate(2026, 1, 1));
        janela.findChild<QDateEdit*>(QStringLiteral("edtAte"))->setDate(QDate(2026, 1, 31));
        // By issue date: a search for confirmed notes turns the date filter to the confirmation's.
        janela.findChild<QComboBox*>(QStringLiteral("edtDataNFe"))->setCurrentIndex(0);
        janela.findChild<QComboBox*>(QStringLiteral("edtSituacaoManifestoNfe"))->setCurrentIndex(manifesto);
        janela.btnPesquisaNFeClick();
        concluir(&janela);
        QStringList chaves;
        TFDMemTable& t = janela.notas();
        for (t.First(); !t.Eof(); t.Next())
            chaves << t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString();
        return chaves;
    }

    QStringList ler(const QString& sql, const QString& coluna) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, sql);
        QStringList saida;
        for (t.First(); !t.Eof(); t.Next())
            saida << t.FieldByName(coluna)->AsString();
        return saida;
    }

    // Puts the NF-e list's cursor on the row of this key.
    static void posicionar(TfrmGerenciarDFe& janela, const QString& chave) {
        const int coluna = janela.modeloNFe()->coluna(QStringLiteral("NFE_CHAVE"));
        QTableView* grade = janela.gradeNFe();
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            if (grade->model()->index(r, coluna).data(Qt::EditRole).toString() == chave) {
                grade->setCurrentIndex(grade->model()->index(r, coluna));
                return;
            }
        ADD_FAILURE() << "no row " << chave.toStdString();
    }

    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<TfrmPrincipal> principal;
    QString servicosNFe;
    QString log; // the last run's
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
    QDateTime relogio{QDate(2026, 1, 20), QTime(10, 0)};
};

TEST_F(EstradaDemo, FetchedNotesAreListedWithTheirItemsAndAConfirmationShowsAfterTheNextIntegration) {
    ASSERT_NO_FATAL_FAILURE(consultar());
    ASSERT_FALSE(
        ler(QStringLiteral("SELECT NFPROC_ID FROM NFE_PROCESSAMENTO WHERE NFPROC_REGISTRO_PROCESSADO = 'N'"),
            QStringLiteral("NFPROC_ID"))
            .isEmpty())
        << "the consultation leaves complete rows for the back office";

    // Before the integration the management window has none of what was fetched.
    auto janela = abrirGerenciar();
    EXPECT_TRUE(listarNFe(*janela, 0).isEmpty());

    const QString resposta = servidor->integrarBackOffice();
    EXPECT_TRUE(resposta.startsWith(QStringLiteral("Sucess:"))) << resposta.toStdString();
    EXPECT_FALSE(resposta.contains(QStringLiteral("ERRO"))) << resposta.toStdString();
    EXPECT_TRUE(
        ler(QStringLiteral("SELECT NFPROC_ID FROM NFE_PROCESSAMENTO WHERE NFPROC_REGISTRO_PROCESSADO = 'N' "
                           "AND NFPROC_TIPO <> 'E'"),
            QStringLiteral("NFPROC_ID"))
            .isEmpty());

    // Every authorised note fetched is filed, and listed unless a later event cancelled it (the window's
    // default filter: not manifested or ciência).
    const QStringList autorizadas = ler(
        QStringLiteral("SELECT DISTINCT NFPROC_CHAVE FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 AND "
                       "NFPROC_TIPO = 'N' AND NFPROC_SITUACAO_NFE = 1 AND NFPROC_REGISTRO_PROCESSADO = 'S'"),
        QStringLiteral("NFPROC_CHAVE"));
    ASSERT_FALSE(autorizadas.isEmpty());
    const QStringList listadas = listarNFe(*janela, 6);
    for (const QString& chave : autorizadas) {
        const QStringList situacao =
            ler(QStringLiteral("SELECT NFE_SITUACAO FROM NFE WHERE NFE_FK_EMPRESA = 1 AND NFE_CHAVE = '%1'")
                    .arg(chave),
                QStringLiteral("NFE_SITUACAO"));
        ASSERT_EQ(situacao.size(), 1) << chave.toStdString();
        EXPECT_EQ(listadas.contains(chave), situacao.first() == u"A") << chave.toStdString();
    }

    // A note with items shows them, with their CFOP and values, in the items tab.
    const QStringList comItens =
        ler(QStringLiteral(
                "SELECT N.NFE_CHAVE FROM NFE N WHERE N.NFE_FK_EMPRESA = 1 AND N.NFE_SITUACAO = 'A' AND "
                "N.NFE_TIPO = 'N' AND (SELECT COUNT(*) FROM NFE_PROD P WHERE P.NFPROD_FK_NFE = N.NFE_ID) > 1 "
                "ORDER BY N.NFE_ID"),
            QStringLiteral("NFE_CHAVE"));
    ASSERT_FALSE(comItens.isEmpty());
    const QString chave = comItens.first();
    posicionar(*janela, chave);
    janela->btnItensNFClick();
    concluir(janela->abaItens());
    ASSERT_TRUE(janela->naAbaItens()) << janela->ultimoToast().texto.toStdString();
    TFDMemTable& itens = janela->abaItens()->itens();
    EXPECT_GT(itens.RecordCount(), 1);
    for (itens.First(); !itens.Eof(); itens.Next()) {
        EXPECT_FALSE(itens.FieldByName(QStringLiteral("NFPROD_CFOP"))->AsString().isEmpty());
        EXPECT_GT(itens.FieldByName(QStringLiteral("NFPROD_VALOR_TOTAL"))->AsFloat(), 0.0);
    }

    // A confirmation sent from the window.
    EXPECT_FALSE(listarNFe(*janela, 5).contains(chave));
    listarNFe(*janela, 6);
    TFDMemTable& notas = janela->notas();
    ASSERT_TRUE(notas.Locate(QStringLiteral("NFE_CHAVE"), chave));
    marcar(*janela, janela->modeloNFe(), {notas.FieldByName(QStringLiteral("NFE_ID"))->AsInteger()});
    janela->btnConfirmarClick();
    concluir(janela.get());
    ASSERT_TRUE(janela->naManifestacao()) << janela->ultimoToast().texto.toStdString();
    janela->findChild<QPushButton*>(QStringLiteral("btnEnviarOPNFe"))->click();
    concluir(janela.get());
    ASSERT_EQ(ler(QStringLiteral(
                      "SELECT E.NFE_EVENTOS_INTEGRADO FROM NFE_EVENTOS E JOIN NFE N ON N.NFE_ID = "
                      "E.NFE_EVENTOS_FK_NFE WHERE N.NFE_CHAVE = '%1' AND E.NFE_EVENTOS_FK_TP_EVENTO = 184")
                      .arg(chave),
                  QStringLiteral("NFE_EVENTOS_INTEGRADO")),
              QStringList{QStringLiteral("N")})
        << janela->mensagemErro(notas.FieldByName(QStringLiteral("NFE_ID"))->AsInteger()).toStdString();
    janela->btnCancelarClick();
    // Leaving the manifestation tab reads the list again; that read ends before the next search.
    concluir(janela.get());
    EXPECT_FALSE(listarNFe(*janela, 5).contains(chave)) << "recorded, not yet integrated";
    listarNFe(*janela, 0);
    ASSERT_TRUE(janela->notas().Locate(QStringLiteral("NFE_CHAVE"), chave));
    EXPECT_EQ(janela->notas().FieldByName(QStringLiteral("NFATUAL"))->AsString(),
              QStringLiteral("Ciência Operação"));

    EXPECT_TRUE(servidor->integrarBackOffice().startsWith(QStringLiteral("Sucess:")));
    EXPECT_TRUE(listarNFe(*janela, 5).contains(chave));
    ASSERT_TRUE(janela->notas().Locate(QStringLiteral("NFE_CHAVE"), chave));
    EXPECT_EQ(janela->notas().FieldByName(QStringLiteral("NFE_SIT_MANIFESTO"))->AsString(),
              QStringLiteral("F"));
    EXPECT_EQ(janela->notas().FieldByName(QStringLiteral("NFATUAL"))->AsString(),
              QStringLiteral("Confirmada"));
    EXPECT_FALSE(listarNFe(*janela, 6).contains(chave));
}

// The demo as its set-up makes it: the ledger with the demo's options, the dashboard's figures and
// its two pending downloads read from that ledger.
class EstradaDemoPendentes : public EstradaDemo {
protected:
    void SetUp() override {
        ASSERT_EQ(demo::prepararDemo(dir.path()), QString());
        iniciar({QStringLiteral(TARVELIN_PAINEL_SEED), dir.file(QStringLiteral("pendentes.sql"))}, true);
    }

    QStringList chavesNoPainel() const {
        QStringList chaves;
        for (const PainelInformacoes::Pendente& p :
             PainelInformacoes::lerPendentes(servidor->config(), QStringLiteral("1")))
            chaves << p.chave;
        return chaves;
    }
};

// The dashboard's two pending downloads are keys queued by hand of notes the ledger hands out as
// summaries only: the first run's first step, the pass over the keys queued by hand, takes them,
// sends their ciência and fetches the notes behind them, the distribution that follows meets their
// summaries as done, and the dashboard's list is empty afterwards. Once the back office has filed
// them, the download pop-up answers that such a key is already integrated.
TEST_F(EstradaDemoPendentes, AFirstRunFetchesTheDashboardsPendingDownloads) {
    const QStringList chaves =
        ler(QStringLiteral(
                "SELECT NFPROC_CHAVE FROM NFE_PROCESSAMENTO WHERE NFPROC_REGISTRO_PROCESSADO = 'F' "
                "AND NFPROC_TIPO = 'N' AND NFPROC_SITUACAO_NFE = 1 ORDER BY NFPROC_DATA_HORA_GRAVACAO"),
            QStringLiteral("NFPROC_CHAVE"));
    ASSERT_EQ(chaves.size(), 2);
    for (const QString& chave : chaves)
        ASSERT_TRUE(QFile::exists(dir.file(QStringLiteral("ledger/%1/%2.nfeProc.xml").arg(kCnpj, chave))))
            << "a summary with its note behind it: " << chave.toStdString();
    EXPECT_EQ(chavesNoPainel(), chaves);

    ASSERT_NO_FATAL_FAILURE(consultar([&] {
        ASSERT_TRUE(esperarAte([&] { return principal->framesPendentes().size() == 2; }));
        EXPECT_EQ(principal->framesPendentes()[0]->chave(), chaves[0]);
        EXPECT_EQ(principal->framesPendentes()[1]->chave(), chaves[1]);
    }));

    // The run's first step selected both and fetched each note, before the distribution began.
    const qsizetype inicio = log.indexOf(QStringLiteral("CONSULTANDO NF-E COM CHAVE INFORMADA"));
    const qsizetype fim = log.indexOf(QStringLiteral("INICIANDO CONSULTA NF-E."));
    ASSERT_GE(inicio, 0) << log.toStdString();
    ASSERT_GT(fim, inicio) << log.toStdString();
    const QString primeiroPasso = log.mid(inicio, fim - inicio);
    for (const QString& chave : chaves)
        EXPECT_TRUE(
            primeiroPasso.contains(QStringLiteral("INICIANDO TENTATIVA DE DOWNLOAD DA NF-E: ") + chave))
            << chave.toStdString() << "\n"
            << primeiroPasso.toStdString();
    EXPECT_EQ(primeiroPasso.count(QStringLiteral("DOWNLOAD LIBERADO...")), 2) << primeiroPasso.toStdString();
    for (const QString& chave : chaves) {
        SCOPED_TRACE(chave.toStdString());
        TFDMemTable t;
        TRestEntityTarvelin(servidor->config(), QString(), QString())
            .ler(t, QStringLiteral(
                        "SELECT NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, NFPROC_XML FROM "
                        "NFE_PROCESSAMENTO WHERE NFPROC_CHAVE = '%1' AND NFPROC_TIPO = 'N'")
                        .arg(chave));
        ASSERT_EQ(t.RecordCount(), 1) << "the run completes the queued row, it adds none";
        EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->AsString(),
                  QStringLiteral("N"));
        EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->AsString(),
                  QStringLiteral("C"));
        // The blob comes as Base64 text into a table that declares no fields.
        EXPECT_TRUE(QByteArray::fromBase64(t.FieldByName(QStringLiteral("NFPROC_XML"))->AsString().toLatin1())
                        .contains("<nfeProc"));
    }
    EXPECT_TRUE(chavesNoPainel().isEmpty());
    // Its list read again when the consultation closed, the dashboard says there is nothing waiting.
    EXPECT_TRUE(esperarAte(
        [&] { return principal->framesPendentes().isEmpty() && principal->avisoSemPendentesVisivel(); }));

    const QString resposta = servidor->integrarBackOffice();
    EXPECT_TRUE(resposta.startsWith(QStringLiteral("Sucess:"))) << resposta.toStdString();
    DialogosRoteirizados respostas;
    TSolicitacaoDownloadXML popup(servidor->config(), respostas, nullptr, [this] { return relogio; });
    respostas.responder(Resposta::Nao);
    popup.SaveDownXMLClick(*principal->DadosBasicosPrincipal(), chaves[0]);
    EXPECT_EQ(respostas.mensagens(TipoMensagem::Informacao),
              QStringList{QStringLiteral("Documento XML já integrado.")});
}

} // namespace
