// Enter typed in the registration windows and the other dialogs of the main program: it presses no
// button of its own accord. Where the window gives Enter no meaning the window stays open on the page
// it showed, what was typed stays, and nothing but reads reaches the server.

#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "CertificateFactory.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "QDUtils.h"
#include "ServidorQueSegura.h"
#include "StoreCertificados.h"
#include "TDFeSSL.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uAtualizacao.h"
#include "uCadEmpresa.h"
#include "uCadUsuario.h"
#include "uConfigSistema.h"
#include "uSeletorCertificado.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Built on first use and then shared, so the tests of this program that need a certificate use one
// factory.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// Waits until the window has no task left and the results have been handled. Processing events can
// itself start a further task, so the loop repeats until the count is still zero afterwards. On a
// timeout (30 seconds) the assertion leaves only this helper; the test that called it goes on with
// the failure recorded.
void concluir(const QObject* janela) {
    do {
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }, 30000));
        QCoreApplication::processEvents();
    } while (tarefasEmAndamentoDe(janela) > 0);
}

// Session data filled by hand, without a login: a staff member with company 1 active, the same
// company whose row nsuNFe() reads.
TDadosBasico funcionario() {
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("1");
    d.UsuarioLogadoNome = QStringLiteral("SUPORTE TARVELIN");
    d.UsuarioFuncionarioVesk = QStringLiteral("S");
    d.EmpresaAtivaID = QStringLiteral("1");
    d.EmpresaAtivaRazao = QStringLiteral("ALFA COMERCIO LTDA");
    d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
    d.EmpresaAtivaMunicipio = QStringLiteral("São Paulo");
    d.EmpresaAtivaUF = QStringLiteral("SP");
    return d;
}

// The page each page control of the window shows (the tabs of a tab control included).
QList<int> paginas(const QWidget& janela) {
    // The numbers follow the order in which findChildren meets the page controls, so two lists
    // taken from one window compare page by page.
    QList<int> p;
    for (const QStackedWidget* s : janela.findChildren<QStackedWidget*>())
        p << s->currentIndex();
    return p;
}

// Gives each test its own server on a new seeded database file. The checks look at both sides:
// escritas() asks the server which requests it received, and banco reads the same database file
// directly.
class TeclaEnter : public ::testing::Test {
protected:
    void SetUp() override {
        arquivoBanco = pasta.file(QStringLiteral("principal.db"));
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), arquivoBanco,
                                                                  QStringLiteral("--seed"),
                                                                  QStringLiteral(TARVELIN_SEED_EMPRESAS)});
        banco = std::make_unique<Banco>(arquivoBanco);
        // The cipher is set through a static call and belongs to no object of the fixture, so
        // TearDown has to take it back for it not to outlast the test.
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
        });
    }
    void TearDown() override {
        StoreCertificados::DefinirCifra({});
        aguardarTarefas();
    }

    AmbienteCadastro ambiente() {
        AmbienteCadastro a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        return a;
    }
    // Counts each recorded request whose method is not GET. Only the difference between two calls
    // matters, so requests made earlier do no harm.
    int escritas() const {
        int n = 0;
        for (const QJsonObject& r : servidor->requests())
            if (r[QStringLiteral("method")].toString() != QLatin1String("GET"))
                ++n;
        return n;
    }
    double nsuNFe() const {
        return banco->linha(QStringLiteral("SELECT CONFIG_ULT_NSU FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"))
            .value(QStringLiteral("CONFIG_ULT_NSU"))
            .toDouble();
    }

    TempDir pasta;
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    TDadosBasico dados = funcionario();
};

// Opens a fresh window for each row of the table, types into the field if the row says so, presses
// both Enter keys and compares the window, the server's requests, the database and the certificate
// folder with what they were before.
TEST_F(TeclaEnter, NumCampoSemSentidoNaoApertaBotaoNenhum) {
    // A password-protected certificate file in the picker's folder: a choice with the password
    // would import it there.
    TempDir store;
    store.write(QStringLiteral("protegido.pfx"), fabrica().company("segredo").pfx);
    // Hidden files are listed too, so a file left there under a dotted name would also be noticed.
    const auto arquivosDoStore = [&] { return QDir(store.path()).entryList(QDir::Files | QDir::Hidden); };
    const QStringList storeAntes = arquivosDoStore();

    using Abrir = std::function<std::unique_ptr<QDialog>()>;
    // The return type is spelled out so that the pointer to the concrete window converts to one to
    // QDialog, which lets one table hold all four openers.
    const Abrir empresas = [&]() -> std::unique_ptr<QDialog> {
        auto j = std::make_unique<TfrmCadEmpresa>(
            ambiente(), ContaEmail{},
            TfrmCadEmpresa::Chaves{QStringLiteral("Chave"), QString(), store.path(), {}});
        j->ChamaForm(dados, nullptr);
        return j;
    };
    const Abrir usuarios = [&]() -> std::unique_ptr<QDialog> {
        auto j = std::make_unique<TfrmCadUsuario>(ambiente(), ContaEmail{}, QStringLiteral("Chave"));
        j->ChamaForm(dados, nullptr);
        return j;
    };
    const Abrir configuracao = [&]() -> std::unique_ptr<QDialog> {
        auto j = std::make_unique<TfrmConfigSistema>(ambiente());
        j->preparar(dados, nullptr);
        j->show();
        return j;
    };
    const Abrir seletor = [&]() -> std::unique_ptr<QDialog> {
        TDFeSSL ssl;
        ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        ssl.PastaCertificados = store.path();
        ssl.LerCertificadosStore();
        auto j = std::make_unique<TfrmSeletorCertificado>(ssl.ListaCertificados(), store.path());
        j->show();
        return j;
    };
    // abrir is a reference, so the openers above must live as long as the table.
    struct Caso {
        const char* janela;
        const Abrir& abrir;
        const char* campo;
        const char* digitado; // typed into the field first; null: nothing
    };
    // The picker's row types the password that really opens protegido.pfx: an Enter taken as a
    // choice could then import the file, and the folder listing would show it.
    const Caso casos[] = {
        {"empresas", empresas, "edtPesquisa", "ALFA"},
        {"empresas", empresas, "edtCampoPesquisa", nullptr},
        {"empresas", empresas, "edtOrdenar", nullptr},
        {"usuarios", usuarios, "edtPesquisa", "SUPORTE"},
        {"usuarios", usuarios, "edtCampoPesquisa", nullptr},
        {"configuracao", configuracao, "edtNSUNFe", "1300"},
        {"configuracao", configuracao, "edtUltimoNSUCte", "400"},
        {"configuracao", configuracao, "edtDataInicio", nullptr},
        {"configuracao", configuracao, "edtDirXMLPorFornecedor", "/dados/outra"},
        {"configuracao", configuracao, "edtDirCopiaXMLNFe", "/dados/copia-2"},
        {"configuracao", configuracao, "edtDirArquivoXMLServico", "/dados/servicos"},
        {"seletor", seletor, "edtSenha", "segredo"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(testing::Message() << caso.janela << " / " << caso.campo);
        const std::unique_ptr<QDialog> janela = caso.abrir();
        concluir(janela.get());
        ASSERT_TRUE(janela->isVisible());
        QWidget* campo = janela->findChild<QWidget*>(QLatin1String(caso.campo));
        ASSERT_NE(campo, nullptr);
        // Null when the field is not a line edit. That is fine for the rows that type nothing, as
        // texto is used only under caso.digitado.
        auto* texto = qobject_cast<QLineEdit*>(campo);
        if (caso.digitado) {
            ASSERT_NE(texto, nullptr);
            // Whatever the field already shows is removed first, so the text compared at the end
            // is exactly what was typed, "1300" and not an older value followed by it.
            texto->clear();
            QTest::keyClicks(texto, QLatin1String(caso.digitado));
        }
        campo->setFocus();
        const QList<int> pagina = paginas(*janela);
        // Taken after loading and typing, so only what Enter causes can change the page list or
        // the count.
        const int antes = escritas();

        QTest::keyClick(campo, Qt::Key_Return);
        // Waiting after each key lets a task that the key started finish and its requests be
        // recorded before the checks.
        concluir(janela.get());
        QTest::keyClick(campo, Qt::Key_Enter); // the keypad's
        concluir(janela.get());

        EXPECT_TRUE(janela->isVisible());
        EXPECT_NE(janela->result(), QDialog::Accepted);
        EXPECT_EQ(paginas(*janela), pagina);
        EXPECT_EQ(escritas(), antes);
        if (caso.digitado) {
            EXPECT_EQ(texto->text(), QLatin1String(caso.digitado)) << "what was typed stays";
        }
        // 1200 is the stored number. In the edtNSUNFe row, where 1300 is typed, a save set off by
        // Enter would show here.
        EXPECT_EQ(nsuNFe(), 1200);
        EXPECT_EQ(arquivosDoStore(), storeAntes);
    }
    // Checked once for all rows: no window may have raised a dialog. On failure the text of the
    // first one is printed.
    EXPECT_TRUE(dialogos.chamadas().isEmpty()) << qPrintable(dialogos.chamadas().value(0).texto);
}

// In the certificate picker's list Enter chooses the highlighted certificate, as the store's own
// picker does: a protected file with the password typed is imported and chosen.
TEST_F(TeclaEnter, NaListaDoSeletorEscolheOCertificado) {
    TempDir store;
    const auto protegido = fabrica().company("segredo");
    store.write(QStringLiteral("protegido.pfx"), protegido.pfx);
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.PastaCertificados = store.path();
    ssl.LerCertificadosStore();
    TfrmSeletorCertificado seletor(ssl.ListaCertificados(), store.path());
    seletor.show();
    auto* grade = seletor.findChild<QTableWidget*>(QStringLiteral("gridCertificados"));
    seletor.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("segredo"));
    grade->setFocus();
    // The result is read straight after the key without waiting, so the import and the choice have
    // to be complete when the key event returns.
    QTest::keyClick(grade, Qt::Key_Return);
    EXPECT_EQ(seletor.result(), QDialog::Accepted);
    // The serial number ties the choice to the certificate the factory made, not merely to an
    // accepted dialog.
    EXPECT_EQ(seletor.serieEscolhida(), protegido.serialHex);
}

// The update window has no field and no button: Enter while it works leaves it at its work.
TEST_F(TeclaEnter, AJanelaDeAtualizacaoSegueNoTrabalho) {
    // Stands between the window and the server and holds the connection until soltar(), which
    // keeps the download unfinished while the keys are pressed.
    ServidorQueSegura segurador;
    TempDir programa;
    TfrmAtualizacao janela({&dialogos, segurador.configuracao(*servidor), {programa.path(), QString(), {}}});
    janela.show();
    ASSERT_TRUE(esperarAte([&] { return segurador.conexoes() > 0; }));
    QTest::keyClick(&janela, Qt::Key_Return);
    QTest::keyClick(&janela, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(janela.isVisible());
    // Exactly one task: Enter neither ended the work under way nor started it a second time.
    EXPECT_EQ(tarefasEmAndamentoDe(&janela), 1);
    // Let go: the download fails and the window closes itself, having installed nothing.
    EXPECT_TRUE(esperarAte(
        [&] {
            // Called again at each poll, so a connection made after the first release is let go as
            // well.
            segurador.soltar();
            return !janela.isVisible();
        },
        60000));
    EXPECT_FALSE(janela.atualizado());
}

} // namespace
