/*
 * Drives the issued-documents window against a real server process and checks what the user sees,
 * what the server's database holds and which requests were sent. A shared fixture owns the server,
 * the scripted dialogs, a recording launcher and a fixed clock, and hands them all to the window
 * through its environment struct. A test starts the server first, opens the window, clicks its
 * widgets, waits with concluir for the background work, and then asserts. Dialog answers and
 * chosen files must be set before the click that asks for them.
 */
#include "AbridorDeTeste.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "DialogosRoteirizados.h"
#include "EmitidosModel.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "InstallationSettings.h"
#include "LancadorGravador.h"
#include "RegistroMemoria.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uDfeEmitidos.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDirIterator>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <memory>
#include <optional>

namespace {

// Both macros have to expand to string literals, because QStringLiteral accepts nothing else.
const QString seedGerenciar = QStringLiteral(TARVELIN_SEED_GERENCIAR);
const QString seedEmitidos = QStringLiteral(TARVELIN_SEED_EMITIDOS);

// The XML as the seed stored it for a note: the text that the seed put, Base64-encoded, in the blob.
QByteArray xmlDaSeed(const QString& chave, const QString& destino) {
    // The two-argument arg() fills both places in one pass, so a percent sign inside the key or
    // the name is not taken for another placeholder. The XML download test compares a saved file
    // with this text byte for byte.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe "
                           "Id=\"NFe%1\"><dest><xNome>%2</xNome></dest></infNFe></NFe></nfeProc>")
                .arg(chave, destino))
        .toUtf8();
}

// Builds a 44-digit access key from the note number: 25 fixed digits, the number padded to nine, a
// 1, the number padded to eight, and a closing 0. For 1234 the tail after the fixed part is
// 000001234, 1, 00001234, 0.
QString chaveSaida(int numero) {
    return QStringLiteral("4124031122233300018155001%1").arg(numero, 9, 10, QLatin1Char('0')) +
           QStringLiteral("1%1").arg(numero, 8, 10, QLatin1Char('0')) + u'0';
}

// Holds everything a window under test borrows, so windows are created inside the test bodies and
// are gone before these members are. GoogleTest builds a new fixture per test, so nothing set here
// carries over to the next one.
class DfeEmitidos : public ::testing::Test {
protected:
    // Must run before ambiente(), abrir(), base() or pedidos(), which all dereference the server.
    // It also sets the database path that the Banco objects open, so a test using Banco calls this
    // first. The extras are appended after the seeds and switch on server behaviour such as
    // refusing writes to a table.
    void iniciar(const QStringList& extras = {}) {
        banco = raiz.file(QStringLiteral("servidor.db"));
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), banco,
                                                                  QStringLiteral("--seed"), seedGerenciar,
                                                                  QStringLiteral("--seed"), seedEmitidos} +
                                                      extras);
    }
    // Waits for background tasks while the server and dialogs still exist; a task that outlived
    // the fixture would work on destroyed members.
    void TearDown() override { aguardarTarefas(); }
    // The address prefix of the server's documents. Tests strip it from an opened address to find
    // the same document on disk.
    QString base() const { return baseDocumentos(*servidor); }
    // Hands out pointers and lambdas into the fixture, so a window built from it must not outlive
    // the fixture. Values are read when the window asks: changing arquivosEscolhidos after opening
    // still takes effect.
    AmbienteEmitidos ambiente() {
        AmbienteEmitidos a;
        a.dialogos = &dialogos;
        // abridor is looked at only here, so a test that wants another launcher has to set it
        // before it opens the window.
        a.lancador = abridor ? abridor : &lancador;
        a.servidor = servidor->config(registro);
        a.baseDocumentos = base();
        // Returns the member on each call rather than a copy taken now, which keeps the window's
        // dates and the timestamps it saves predictable.
        a.agora = [this] { return relogio; };
        // Records the title and filter of each request as one string joined by a bar, then returns
        // the scripted list without applying the filter. That is how a .txt file can reach the
        // import.
        a.escolherArquivos = [this](QWidget*, const QString& titulo, const QString& filtro) {
            titulosArquivos << titulo + u'|' + filtro;
            return arquivosEscolhidos;
        };
        return a;
    }
    // An employee of company 1 by default. The employee flag gives the edit right even with a
    // profile that lacks it, so tests about rights pass false.
    static TDadosBasico dados(const QString& empresa = QStringLiteral("1"), bool funcionario = true) {
        return dadosAlfa(empresa, funcionario);
    }
    // ChamaForm both loads the company and shows the window without blocking, so the caller gets
    // back a visible window it owns.
    std::unique_ptr<TfrmDFeEmitidos> abrir(const QString& empresa = QStringLiteral("1")) {
        auto janela = std::make_unique<TfrmDFeEmitidos>(ambiente());
        janela->ChamaForm(dados(empresa));
        return janela;
    }
    // The numbers the list shows, in the grid's order.
    static QStringList numeros(const QTableView* grade) {
        // Column 1 holds the document number in both the NF-e and the CT-e grid, so this serves
        // either one.
        QStringList out;
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            out << grade->model()->index(r, 1).data(Qt::EditRole).toString();
        return out;
    }
    // Sets every search control except the dates, which stay as the opening left them. Field 0 is
    // the number, 1 the access key and 2 the name; situation 0 is all, 1 authorised, 2 cancelled,
    // 3 denied; order 0 is by number, 2 by name, 3 by emission date. The defaults are the window's
    // own.
    void pesquisarNFe(TfrmDFeEmitidos& janela, int campo, const QString& texto, int situacao = 1,
                      int ordem = 3) {
        filho<QComboBox>(janela, "edtCampoPesquisaNFe")->setCurrentIndex(campo);
        filho<QLineEdit>(janela, "edtPesquisaNFe")->setText(texto);
        filho<QComboBox>(janela, "edtSituacaoNFe")->setCurrentIndex(situacao);
        filho<QComboBox>(janela, "edtOrdenaNFe")->setCurrentIndex(ordem);
        filho<QPushButton>(janela, "btnPesquisaNFe")->click();
        // The rows arrive from a background task, so the grid must not be read before this
        // returns.
        concluir(&janela);
    }
    // Makes the row showing note `numero` the grid's current one.
    static void escolherNota(TfrmDFeEmitidos& janela, const QString& numero) {
        // Looks the row up by number because its position depends on the search order in use.
        QTableView* grade = janela.gradeNFe();
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            if (grade->model()->index(r, 1).data(Qt::EditRole).toString() == numero) {
                grade->setCurrentIndex(grade->model()->index(r, 1));
                return;
            }
        // Marks the test as failed but does not stop it, and the current row stays where it was;
        // later failures in the same test may only follow from this one.
        ADD_FAILURE() << "nota " << numero.toStdString() << " fora da lista";
    }
    // The running total since the server started. Tests take it before a step and compare
    // afterwards, since the absolute value includes earlier traffic.
    int pedidos() const { return int(servidor->requests().size()); }

    // Declared ahead of the server so that it is destroyed after it: the process ends before the
    // folder with its database is removed.
    TempDir raiz;
    QString banco;
    // Empty until iniciar() or the test itself creates the process; the demonstration tests build
    // it directly with other arguments.
    std::unique_ptr<AppServerProcess> servidor;
    DialogosRoteirizados dialogos;
    LancadorGravador lancador;
    // When set, the window opens documents with it instead of noting them.
    ILancador* abridor = nullptr;
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
    // What the file dialog returns. An empty list plays the part of a cancelled dialog.
    QStringList arquivosEscolhidos;
    QStringList titulosArquivos;
    // Two in the afternoon on 15 March 2024, the day on which the expected default dates and saved
    // timestamps rest.
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 0, 0)};
};

// Follows one window through its life: defaults on opening, a first read of each of the three
// lists, then a call for the same company and one for another.
TEST_F(DfeEmitidos, OpeningShowsTheLastThirtyDaysAndACompanyChangeEmptiesEveryList) {
    iniciar();
    // Taken before the window exists, so requests made by its construction or by ChamaForm would
    // show up as a difference.
    const int antes = pedidos();
    auto janela = abrir();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(janela->isModal());
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("DF-e Emitidos [ NF-E ]"));
    EXPECT_EQ(filho<QLabel>(*janela, "lblEmpresaAtiva")->text(),
              QStringLiteral("ALFA COMERCIO LTDA\n11.222.333/0001-81 - CURITIBA - PR"));
    // Thirty days before 15 March 2024 is 14 February, because that year's February has 29 days:
    // 15 days back to 29 February and 15 more to the 14th.
    for (const char* nome : {"edtDe", "edtDeCTe"})
        EXPECT_EQ(filho<QDateEdit>(*janela, nome)->date(), QDate(2024, 2, 14)) << nome;
    for (const char* nome : {"edtAte", "edtAteCTe"})
        EXPECT_EQ(filho<QDateEdit>(*janela, nome)->date(), QDate(2024, 3, 15)) << nome;
    EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoNFe")->currentText(), QStringLiteral("Autorizado"));
    EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdenaNFe")->currentText(), QStringLiteral("Data de Emissão"));
    EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoCTe")->currentText(), QStringLiteral("Todas"));
    EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdernarCTe")->currentText(), QStringLiteral("Data de Emissão"));
    EXPECT_TRUE(filho<QFrame>(*janela, "recSituacaoCTe")->isHidden());
    // Nothing is read until a search button is pressed.
    EXPECT_EQ(pedidos(), antes);
    EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);

    // Authorised notes of the last 30 days, today included, by emission date.
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    // The cancelled 12 and the denied 130 are missing because the default situation is authorised.
    EXPECT_EQ(numeros(janela->gradeNFe()), QStringList({"1234", "123", "160", "140"}));
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeCTe()), QStringList({"502", "501", "503"}));
    filho<QPushButton>(*janela, "btnInutilizacao")->click();
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Inutilização NF-e"));
    filho<QLineEdit>(*janela, "Edit1")->setText(QStringLiteral("200"));
    filho<QLineEdit>(*janela, "Edit2")->setText(QStringLiteral("201"));
    filho<QLineEdit>(*janela, "edtSerie")->setText(QStringLiteral("1"));
    // Calls the handler directly, without opening the entry panel first; it reads the three fields
    // either way.
    janela->saveNumInutClick();
    concluir(janela.get());
    // Two ranges come from the seed and one was just saved. A new range brings back the company's
    // whole list, not only the new row.
    EXPECT_EQ(janela->listaInutilizadas()->count(), 3);

    // The same company again keeps what was read; another one finds every list empty.
    janela->ChamaForm(dados(QStringLiteral("1")));
    // The four rows are still there although the window was showing the voided-ranges page and was
    // called again.
    EXPECT_EQ(janela->modeloNFe()->rowCount(), 4);
    janela->ChamaForm(dados(QStringLiteral("2")));
    EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);
    EXPECT_EQ(janela->modeloCTe()->rowCount(), 0);
    EXPECT_EQ(janela->listaInutilizadas()->count(), 0);
    // Changing company also returns to the NF-e page, whatever page was showing.
    EXPECT_EQ(filho<QStackedWidget>(*janela, "tbcPrincipal")->currentWidget()->objectName(),
              QStringLiteral("tbNFe"));
}

// Runs each search field, situation and order over six seeded notes and checks three things
// together: the rows, their order, and whether the server was asked at all.
TEST_F(DfeEmitidos, NFeSearchesFindTheirNotesAndNothingElse) {
    iniciar();
    auto janela = abrir();
    // Watches the model through every refill and reports broken row signals or indexes as Qt
    // warnings, so a violation appears in the output instead of ending the test.
    QAbstractItemModelTester tester(janela->gradeNFe()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // perguntaAoServidor separates two kinds of empty answer. A number with a quote, with letters
    // or with ten digits is turned down in the window, with no request. The partial key uses
    // mid(20, 12) of note 1234's key, 550010000012, which holds the first seven digits of the
    // padded number; 123 would have 0000001 there, so only 1234 matches.
    struct Caso {
        const char* nome;
        int campo;
        QString texto;
        int situacao;
        int ordem;
        QStringList esperados;
        bool perguntaAoServidor;
    } casos[] = {
        {"todas as situações", 0, {}, 0, 3, {"130", "12", "1234", "123", "160", "140"}, true},
        {"número exato", 0, QStringLiteral("123"), 0, 3, {"123"}, true},
        {"número com aspas", 0, QStringLiteral("12'3"), 0, 3, {}, false},
        {"número com letras", 0, QStringLiteral("abc"), 0, 3, {}, false},
        {"número longo demais", 0, QStringLiteral("1234567890"), 0, 3, {}, false},
        {"chave em parte", 1, chaveSaida(1234).mid(20, 12), 0, 3, {"1234"}, true},
        {"aspas no nome, literal", 2, QStringLiteral("D'OURO"), 0, 3, {"123"}, true},
        {"percentual no nome, literal", 2, QStringLiteral("100%"), 0, 3, {"1234"}, true},
        {"canceladas", 0, {}, 2, 3, {"12"}, true},
        {"denegadas", 0, {}, 3, 3, {"130"}, true},
        {"por número", 0, {}, 0, 0, {"12", "123", "130", "140", "160", "1234"}, true},
        {"por nome", 0, {}, 1, 2, {"1234", "160", "123", "140"}, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each search starts from a full list, so an empty answer cannot pass for a stale one.
        pesquisarNFe(*janela, 0, {}, 0, 3);
        // Stops here if the refill failed, since the comparison below would prove nothing without
        // a full list.
        ASSERT_EQ(janela->modeloNFe()->rowCount(), 6);
        // Counted after the refill, so the difference belongs to the search under test alone: one
        // request or none.
        const int antes = pedidos();
        pesquisarNFe(*janela, c.campo, c.texto, c.situacao, c.ordem);
        EXPECT_EQ(numeros(janela->gradeNFe()), c.esperados);
        EXPECT_EQ(pedidos() - antes, c.perguntaAoServidor ? 1 : 0);
        // Row lines are drawn only when there are rows; the grid itself stays visible even when
        // empty.
        EXPECT_EQ(janela->gradeNFe()->showGrid(), !c.esperados.isEmpty());
        EXPECT_TRUE(janela->gradeNFe()->isVisible());
    }
}

// Checks the roles the painting relies on rather than pixels, then shows that a header click
// reorders the NF-e list but leaves the CT-e list alone.
TEST_F(DfeEmitidos, ListsPaintSituationsAndTheFirmsStateAndOnlyTheNFeHeaderSorts) {
    iniciar();
    auto janela = abrir();
    pesquisarNFe(*janela, 0, {}, 0, 3);
    QAbstractItemModel* m = janela->gradeNFe()->model();
    // Colours are opaque ARGB values. An invalid imagem means the cell must offer no picture,
    // which is the case for the denied note.
    struct Pintura {
        QString numero;
        QString situacao;
        QRgb cor;
        QVariant imagem;
    } nfe[] = {
        {QStringLiteral("123"), QStringLiteral("Autorizada"), 0xFF000000, 2},
        {QStringLiteral("1234"), QStringLiteral("Autorizada"), 0xFF000000, 3},
        {QStringLiteral("12"), QStringLiteral("Cancelada"), 0xFFDE250F, 3},
        {QStringLiteral("130"), QStringLiteral("Denegada"), 0xFF616161, QVariant()},
    };
    for (const Pintura& p : nfe) {
        SCOPED_TRACE(p.numero.toStdString());
        escolherNota(*janela, p.numero);
        // Read back from the grid after escolherNota, because the rows are in date order and not
        // in the order of this table.
        const int r = janela->gradeNFe()->currentIndex().row();
        EXPECT_EQ(m->index(r, 0).data().toString(), p.situacao);
        EXPECT_EQ(m->index(r, 0).data(PapelGerenciar::CorTexto).toUInt(), p.cor);
        EXPECT_TRUE(m->index(r, 0).data(PapelGerenciar::Negrito).toBool());
        EXPECT_EQ(m->index(r, 8).data(PapelGerenciar::Imagem), p.imagem);
        // The picture column must give no text, or the cell would show its value beside the image;
        // its header is a single blank for the same reason.
        EXPECT_TRUE(m->index(r, 8).data().toString().isEmpty());
    }
    EXPECT_EQ(m->headerData(8, Qt::Horizontal).toString(), QStringLiteral(" "));
    // The header sorts the loaded rows by the clicked column, without a read.
    const int antes = pedidos();
    // Emits the header's signal directly, which has the effect of a click without depending on
    // mouse positions.
    Q_EMIT janela->gradeNFe()->horizontalHeader()->sectionClicked(1);
    // The numbers sort by value. As text, 1234 would fall between 123 and 130 instead of coming
    // last.
    EXPECT_EQ(numeros(janela->gradeNFe()), QStringList({"12", "123", "130", "140", "160", "1234"}));
    EXPECT_EQ(pedidos(), antes);

    filho<QPushButton>(*janela, "btnCTe")->click();
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("DF-e Emitidos [ CT-E ]"));
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    QAbstractItemModel* c = janela->gradeCTe()->model();
    // Texts and colours follow the row order of the CT-e list: 502, 501, 503.
    const QStringList textos{QStringLiteral("Cancelado"), QStringLiteral("Autorizado"),
                             QStringLiteral("Denegado")};
    const QList<QRgb> cores{0xFFDE250F, 0xFF000000, 0xFF616161};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(c->index(r, 0).data().toString(), textos[r]);
        EXPECT_EQ(c->index(r, 0).data(PapelGerenciar::CorTexto).toUInt(), cores[r]);
    }
    EXPECT_TRUE(janela->gradeCTe()->showGrid());
    Q_EMIT janela->gradeCTe()->horizontalHeader()->sectionClicked(1);
    // Any sort by number would have moved 502 from the top, so an unchanged order shows that the
    // click did nothing.
    EXPECT_EQ(numeros(janela->gradeCTe()), QStringList({"502", "501", "503"}));
    // A CT-e search that finds nothing empties the grid and turns its row lines off.
    filho<QComboBox>(*janela, "edtCampoPesquisaCTe")->setCurrentIndex(2);
    // The apostrophe must be matched as an ordinary character. This search also leaves one row in
    // the grid, so the empty result that follows cannot be a leftover.
    filho<QLineEdit>(*janela, "edtPesquisaCTe")->setText(QStringLiteral("D'AGUA"));
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeCTe()), QStringList({"502"}));
    filho<QLineEdit>(*janela, "edtPesquisaCTe")->setText(QStringLiteral("NINGUEM"));
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(janela->modeloCTe()->rowCount(), 0);
    EXPECT_FALSE(janela->gradeCTe()->showGrid());
}

// Takes voided number ranges through validation, saving, repetition and deletion, comparing the
// window's messages with the rows in the database after each step.
TEST_F(DfeEmitidos, VoidedRangesAreCheckedSavedOnceAndDeletedUnlessIntegrated) {
    iniciar();
    // Opens the server's own database file, so the checks see what was stored and not what the
    // window believes it stored.
    Banco db(banco);
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnInutilizacao")->click();
    filho<QPushButton>(*janela, "btnAddInutilizacao")->click();
    EXPECT_TRUE(filho<QFrame>(*janela, "popNumInut")->isVisible());
    // The server's columns hold nine digits and a three-digit series: no more can be typed.
    filho<QLineEdit>(*janela, "Edit1")->setText(QStringLiteral("1234567890"));
    // QLineEdit cuts programmatic text to its maximum length too, so ten digits become nine.
    EXPECT_EQ(filho<QLineEdit>(*janela, "Edit1")->text(), QStringLiteral("123456789"));
    EXPECT_EQ(filho<QLineEdit>(*janela, "Edit2")->maxLength(), 9);
    EXPECT_EQ(filho<QLineEdit>(*janela, "edtSerie")->maxLength(), 3);
    // Counts rows of company 1 that match start, end and series exactly; an overlapping range does
    // not count.
    auto faixas = [&](const QString& de, const QString& ate, const QString& serie) {
        return db.contar(
            QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_FK_EMPRESA = 1 "
                           "AND NFENI_DE = '%1' AND NFENI_ATE = '%2' AND NFENI_SERIE = '%3'")
                .arg(de, ate, serie));
    };
    // The order matters: the second 10-60 is recognised only because the first one saved it. The
    // limit applies to the difference, so 60 - 10 = 50 passes and 61 - 10 = 51 is refused. 11-60
    // overlaps a stored range yet is saved, because only an identical one counts as known. The 2O
    // case ends in the letter O, not a zero.
    struct Caso {
        QString de, ate, serie;
        TipoMensagem tipo;
        QString mensagem;
        qlonglong linhas; // rows of exactly this range afterwards
    } casos[] = {
        {"10", "60", "1", TipoMensagem::Informacao, "Faixa de Numeração Inutilizada cadastrada com Sucesso!",
         1},
        {"10", "61", "1", TipoMensagem::Erro, "A Faixa máxima de Inutilização deve ser de 50 registros.", 0},
        {"60", "10", "1", TipoMensagem::Erro, "O número De deve ser menor ou igual ao de Até.", 0},
        {"10", "20", "A1", TipoMensagem::Erro, "Informe a Série.", 0},
        {"", "20", "1", TipoMensagem::Erro, "Informe o início do Intervalo [De].", 0},
        {"10", "2O", "1", TipoMensagem::Erro, "Informe o término do Intervalo [Até].", 0},
        {"10", "60", "1", TipoMensagem::Informacao, "Faixa de Numeração Inutilizada já cadastrada.", 1},
        {"11", "60", "1", TipoMensagem::Informacao, "Faixa de Numeração Inutilizada cadastrada com Sucesso!",
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.de + u'-' + c.ate + u'/' + c.serie).toStdString());
        // The dialog log keeps growing over the cases, so each one compares with its own starting
        // count.
        const int mensagens = int(dialogos.chamadas().size());
        filho<QLineEdit>(*janela, "Edit1")->setText(c.de);
        filho<QLineEdit>(*janela, "Edit2")->setText(c.ate);
        filho<QLineEdit>(*janela, "edtSerie")->setText(c.serie);
        filho<QPushButton>(*janela, "saveNumInut")->click();
        concluir(janela.get());
        // Exactly one message per attempt. Without it, last() would read the message of the
        // previous case.
        ASSERT_EQ(dialogos.chamadas().size(), mensagens + 1);
        EXPECT_EQ(dialogos.chamadas().last().tipo, DialogosRoteirizados::Tipo::Mensagem);
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, c.tipo);
        EXPECT_EQ(dialogos.chamadas().last().texto, c.mensagem);
        EXPECT_EQ(faixas(c.de, c.ate, c.serie), c.linhas);
        // A refusal keeps what was typed; a save or a known range clears the fields.
        EXPECT_EQ(filho<QLineEdit>(*janela, "Edit2")->text().isEmpty(), c.tipo == TipoMensagem::Informacao);
        EXPECT_TRUE(filho<QFrame>(*janela, "popNumInut")->isVisible());
    }
    // Reads the range saved by the last case, the only one starting at 11, to check the user, the
    // not-yet-integrated mark and the timestamp taken from the window's clock.
    const QVariantMap salva =
        db.linha(QStringLiteral("SELECT NFENI_FK_USUARIO, NFENI_INTEGRADO, NFENI_DATA_HORA FROM "
                                "NFE_NUMERACAO_INUTILIZADA WHERE NFENI_DE = '11'"));
    EXPECT_EQ(salva.value(QStringLiteral("NFENI_FK_USUARIO")).toLongLong(), 30);
    EXPECT_EQ(salva.value(QStringLiteral("NFENI_INTEGRADO")).toString(), QStringLiteral("N"));
    EXPECT_TRUE(
        salva.value(QStringLiteral("NFENI_DATA_HORA")).toString().startsWith(QStringLiteral("2024-03-15")));
    // The company's ranges as the server holds them.
    QListWidget* lista = janela->listaInutilizadas();
    // The two seeded ranges plus 10-60 and 11-60. The repeated 10-60 had narrowed the list to that
    // one range, and the save after it brought the full list back.
    ASSERT_EQ(lista->count(), 4);

    // The integrated range stays.
    lista->setCurrentRow(0);
    // Selecting a list row moves the dataset to the matching record, and that record is the one
    // the delete button acts on. The check makes sure it is the integrated one.
    ASSERT_EQ(janela->numInut().FieldByName(QStringLiteral("NFENI_INTEGRADO"))->AsString(),
              QStringLiteral("S"));
    // The refusal is shown within the click itself, so there is no background work to wait for.
    filho<QPushButton>(*janela, "btnExcluirInutilizacao")->click();
    EXPECT_EQ(dialogos.chamadas().last().texto,
              QStringLiteral(
                  "Não é possível excluir este registro, pois a \rFaixa de Numeração Inutilizada já está "
                  "Integrada na VESK!"));
    EXPECT_EQ(db.contar(QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_ID = 1")),
              1);
    // Another one goes when confirmed, and not when not.
    lista->setCurrentRow(1);
    // Kept now because the record is gone from the dataset once the delete succeeds.
    const qlonglong id = janela->numInut().FieldByName(QStringLiteral("NFENI_ID"))->AsLargeInt();
    // Queued before the click, since the question is asked while the click is being handled.
    dialogos.responder(Resposta::Nao);
    filho<QPushButton>(*janela, "btnExcluirInutilizacao")->click();
    concluir(janela.get());
    EXPECT_EQ(
        db.contar(
            QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_ID = %1").arg(id)),
        1);
    dialogos.responder(Resposta::Sim);
    filho<QPushButton>(*janela, "btnExcluirInutilizacao")->click();
    concluir(janela.get());
    // The question is still the last dialog, so a successful delete adds no message of its own.
    EXPECT_EQ(dialogos.chamadas().last().texto,
              QStringLiteral("Deseja realmente excluir o registro selecionado?"));
    EXPECT_EQ(
        db.contar(
            QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_ID = %1").arg(id)),
        0);
    EXPECT_EQ(lista->count(), 3);
    EXPECT_TRUE(lista->isVisible());

    // In a company whose list was never loaded there is nothing to delete.
    janela->ChamaForm(dados(QStringLiteral("2")));
    // The change of company went back to the NF-e page, so the ranges page has to be opened again.
    filho<QPushButton>(*janela, "btnInutilizacao")->click();
    filho<QPushButton>(*janela, "btnExcluirInutilizacao")->click();
    EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, TipoMensagem::Erro);
    EXPECT_EQ(dialogos.chamadas().last().texto, QStringLiteral("Não há registro para ser excluído!"));
    // Company 2 does have one range in the database. The delete works from the list in the window,
    // and an unread list offers nothing to remove.
    EXPECT_EQ(db.contar(QStringLiteral(
                  "SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_FK_EMPRESA = 2")),
              1);
}

// The server answers reads but refuses writes to the ranges table, so the window has to tell a
// failed save or delete from a finished one.
TEST_F(DfeEmitidos, RefusedRangeWritesAreReportedAsFailures) {
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("NFE_NUMERACAO_INUTILIZADA")});
    Banco db(banco);
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnInutilizacao")->click();
    filho<QPushButton>(*janela, "btnAddInutilizacao")->click();
    filho<QLineEdit>(*janela, "Edit1")->setText(QStringLiteral("300"));
    filho<QLineEdit>(*janela, "Edit2")->setText(QStringLiteral("310"));
    filho<QLineEdit>(*janela, "edtSerie")->setText(QStringLiteral("2"));
    filho<QPushButton>(*janela, "saveNumInut")->click();
    concluir(janela.get());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Informacao).isEmpty());
    // Required before first(), which must not be called on an empty list.
    ASSERT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), 1);
    EXPECT_FALSE(dialogos.mensagens(TipoMensagem::Erro).first().isEmpty());
    EXPECT_EQ(
        db.contar(QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_DE = '300'")),
        0);
    // What was typed stays for another try.
    EXPECT_EQ(filho<QLineEdit>(*janela, "Edit1")->text(), QStringLiteral("300"));

    // A refused delete says so, and the row stays.
    filho<QLineEdit>(*janela, "Edit1")->setText(QStringLiteral("100"));
    // 100-120 in series 1 is already in the seed, so saving it needs no write and succeeds. It
    // also fills the list, which the refused save had left empty, giving the delete below a
    // current row.
    filho<QLineEdit>(*janela, "Edit2")->setText(QStringLiteral("120"));
    filho<QLineEdit>(*janela, "edtSerie")->setText(QStringLiteral("1"));
    filho<QPushButton>(*janela, "saveNumInut")->click(); // already there: the list shows it alone
    concluir(janela.get());
    ASSERT_EQ(janela->listaInutilizadas()->count(), 1);
    dialogos.responder(Resposta::Sim);
    filho<QPushButton>(*janela, "btnExcluirInutilizacao")->click();
    concluir(janela.get());
    // Counts from the start of the test: the first error belongs to the refused save, the second
    // to this delete.
    ASSERT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), 2);
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro)
                    .last()
                    .startsWith(QStringLiteral("Ocorreu um erro ao excluir o registro. ")));
    EXPECT_EQ(db.contar(QStringLiteral("SELECT COUNT(*) FROM NFE_NUMERACAO_INUTILIZADA WHERE NFENI_ID = 2")),
              1);
}

// The edit right comes from either the employee flag or the profile. Profile 72 appears twice to
// show this: an employee may edit with it, another user may not.
TEST_F(DfeEmitidos, RangesAndImportNeedTheEditRight) {
    iniciar();
    struct Caso {
        const char* nome;
        bool funcionario;
        QString perfil;
        bool pode;
    } casos[] = {{"funcionário", true, QStringLiteral("72"), true},
                 {"perfil com edição", false, QStringLiteral("71"), true},
                 {"perfil só de acesso", false, QStringLiteral("72"), false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Declared before the window, so the pointer passed to ChamaForm stays valid for as long
        // as the window exists.
        const TPerfilUsuario perfil(servidor->config(), QStringLiteral("1"), c.perfil);
        // Both profiles may open the window, which leaves the edit right as the only difference
        // between the cases.
        ASSERT_TRUE(perfil.DFeEmitidosAcesso);
        TfrmDFeEmitidos janela(ambiente());
        janela.ChamaForm(dados(QStringLiteral("1"), c.funcionario), &perfil);
        EXPECT_EQ(janela.podeEditar(), c.pode);
        for (const char* nome : {"btnAddInutilizacao", "btnExcluirInutilizacao", "btnImportarXML"})
            EXPECT_EQ(filho<QPushButton>(janela, nome)->isEnabled(), c.pode) << nome;
        if (c.pode)
            continue;
        // Reached some other way, the handlers still do nothing.
        const int antes = pedidos();
        // A range that would pass validation, so only the missing right can stop the save.
        filho<QLineEdit>(janela, "Edit1")->setText(QStringLiteral("10"));
        filho<QLineEdit>(janela, "Edit2")->setText(QStringLiteral("20"));
        filho<QLineEdit>(janela, "edtSerie")->setText(QStringLiteral("1"));
        // The handlers are called directly because click() on a disabled button does nothing and
        // would prove nothing about them.
        janela.saveNumInutClick();
        janela.btnImportarXMLClick();
        concluir(&janela);
        EXPECT_EQ(pedidos(), antes);
        // The import must stop before it even asks for files.
        EXPECT_TRUE(titulosArquivos.isEmpty());
    }
}

// Gives the import four files, of which two qualify, and compares the stored bytes with the
// originals; then repeats it with a cancelled dialog.
TEST_F(DfeEmitidos, ImportUploadsTheXmlFilesByteForByte) {
    iniciar();
    Banco db(banco);
    TempDir origem;
    // Two-byte UTF-8 letters, a CRLF and a control byte would all be changed by a text conversion
    // or a line-ending translation on the way.
    const QByteArray a =
        QByteArray("<?xml version=\"1.0\"?><nfeProc>a\xC3\xA7\xC3\xA3o</nfeProc>\r\n\x01\x7F", 49);
    const QByteArray b = "nao e xml";
    // 70002 bytes in all. The length 2 is given explicitly because the literal starts with a zero
    // byte, which would otherwise end it; 0xFF cannot occur in valid UTF-8.
    const QByteArray c = QByteArray(70000, 'c') + QByteArray("\0\xFF", 2);
    const QString longo = QString(147, u'n') + QStringLiteral(".xml"); // 151 characters
    const QString caminhoLongo = origem.write(longo, QByteArrayLiteral("<x/>"));
    // The order chosen here is the order of the stored rows. The upper-case C.XML has to be
    // accepted as XML and keep its spelling.
    arquivosEscolhidos = {origem.write(QStringLiteral("a.xml"), a), origem.write(QStringLiteral("b.txt"), b),
                          caminhoLongo, origem.write(QStringLiteral("C.XML"), c)};
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnImportarXML")->click();
    concluir(janela.get());
    ASSERT_EQ(titulosArquivos.size(), 1);
    EXPECT_EQ(titulosArquivos.first(),
              QStringLiteral("Selecione os arquivos xml a serem importados|Arquivo xml (*.xml)"));
    const auto linhas =
        db.linhas(QStringLiteral("SELECT REP_FK_EMP, REP_NOME_ARQIVO, REP_EXT, REP_ARQUIVO, REP_INTEGRADO, "
                                 "REP_DATA_INCLUSAO FROM REPOSITORIO_ARQUIVOS ORDER BY REP_ID"));
    // Only a.xml and C.XML are stored. The indexes below depend on this count.
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_EQ(linhas[0].value(QStringLiteral("REP_NOME_ARQIVO")).toString(), QStringLiteral("a.xml"));
    EXPECT_EQ(linhas[0].value(QStringLiteral("REP_EXT")).toString(), QStringLiteral(".xml"));
    EXPECT_EQ(linhas[0].value(QStringLiteral("REP_ARQUIVO")).toByteArray(), a);
    EXPECT_EQ(linhas[1].value(QStringLiteral("REP_NOME_ARQIVO")).toString(), QStringLiteral("C.XML"));
    EXPECT_EQ(linhas[1].value(QStringLiteral("REP_EXT")).toString(), QStringLiteral(".XML"));
    EXPECT_EQ(linhas[1].value(QStringLiteral("REP_ARQUIVO")).toByteArray(), c);
    for (const QVariantMap& l : linhas) {
        EXPECT_EQ(l.value(QStringLiteral("REP_FK_EMP")).toLongLong(), 1);
        EXPECT_EQ(l.value(QStringLiteral("REP_INTEGRADO")).toString(), QStringLiteral("N"));
        EXPECT_TRUE(
            l.value(QStringLiteral("REP_DATA_INCLUSAO")).toString().startsWith(QStringLiteral("2024-03-15")));
    }
    // The text file is skipped without a word; the long name gets a line.
    EXPECT_EQ(filho<QProgressBar>(*janela, "ProgressBar")->maximum(), 4);
    // The bar's range covers all four chosen files, but it advances only for those actually
    // stored.
    EXPECT_EQ(filho<QProgressBar>(*janela, "ProgressBar")->value(), 2);
    QListWidget* avisos = filho<QListWidget>(*janela, "lstAvisosProgresso");
    // Guards item(0), which returns null when the list is empty.
    ASSERT_EQ(avisos->count(), 1);
    EXPECT_TRUE(avisos->item(0)->text().contains(longo));
    EXPECT_TRUE(filho<QFrame>(*janela, "PopupProgress")->isHidden());
    EXPECT_TRUE(filho<QFrame>(*janela, "recFundo")->isHidden());
    // Skipped files are reported in the progress list alone; the import raises no dialog.
    EXPECT_TRUE(dialogos.chamadas().isEmpty());

    // A cancelled dialog ends at once, backdrop gone.
    arquivosEscolhidos.clear();
    const int antes = pedidos();
    filho<QPushButton>(*janela, "btnImportarXML")->click();
    concluir(janela.get());
    EXPECT_EQ(pedidos(), antes);
    EXPECT_TRUE(filho<QFrame>(*janela, "recFundo")->isHidden());
}

// With every write to the repository refused, a file is given up after its third attempt and the
// next one still gets its turn.
TEST_F(DfeEmitidos, ARefusingServerGetsThreeAttemptsPerFileAndTheImportGoesOn) {
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("REPOSITORIO_ARQUIVOS")});
    Banco db(banco);
    TempDir origem;
    arquivosEscolhidos = {origem.write(QStringLiteral("um.xml"), "<um/>"),
                          origem.write(QStringLiteral("dois.xml"), "<dois/>")};
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnImportarXML")->click();
    concluir(janela.get());
    int envios = 0;
    // The request log holds all traffic, so only PUTs whose path names the repository table count
    // as uploads.
    for (const QJsonObject& p : servidor->requests())
        if (p.value(QStringLiteral("method")).toString() == QLatin1String("PUT") &&
            p.value(QStringLiteral("path")).toString().contains(QLatin1String("REPOSITORIO_ARQUIVOS")))
            ++envios;
    // Two files with three attempts each.
    EXPECT_EQ(envios, 6);
    EXPECT_EQ(db.contarTabela(QStringLiteral("REPOSITORIO_ARQUIVOS")), 0);
    EXPECT_EQ(filho<QProgressBar>(*janela, "ProgressBar")->value(), 0);
    // One notice per file given up, not one per attempt.
    EXPECT_EQ(filho<QListWidget>(*janela, "lstAvisosProgresso")->count(), 2);
    EXPECT_TRUE(filho<QFrame>(*janela, "recFundo")->isHidden());
}

// Prints the same note twice and follows each opened address back to the PDF in the server's
// documents folder.
TEST_F(DfeEmitidos, DanfeOfTheCurrentNoteOpensTheRenderedFileUnderANewNameEachTime) {
    iniciar();
    auto janela = abrir();
    // No list, no note: nothing is asked.
    const int antes = pedidos();
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    EXPECT_EQ(pedidos(), antes);

    // The search leaves its only row current, so the print button needs no explicit selection.
    pesquisarNFe(*janela, 0, QStringLiteral("123"), 0);
    for (int vez = 0; vez < 2; ++vez) {
        filho<QPushButton>(*janela, "recImprimeDanfe")->click();
        concluir(janela.get());
    }
    const QStringList abertos = lancador.abertos();
    ASSERT_EQ(abertos.size(), 2);
    // Same note, different names: a second print does not reuse the first document's address.
    EXPECT_NE(abertos[0], abertos[1]);
    const QString prefixo = base() + pastaEmpresa1 + u'/';
    for (const QString& a : abertos) {
        ASSERT_TRUE(a.startsWith(prefixo)) << a.toStdString();
        ASSERT_TRUE(a.endsWith(QStringLiteral("1-nfe.pdf")))
            << a.toStdString(); // random digits + NFSAIDA_ID 1
        // Cutting the base leaves a path relative to the documents folder. It must not begin with
        // a slash, or filePath() would return it unchanged.
        const QString arquivo = QDir(servidor->documentsFolder()).filePath(a.mid(base().size()));
        EXPECT_TRUE(QFileInfo::exists(arquivo)) << arquivo.toStdString();
        EXPECT_TRUE(TempDir::read(arquivo).startsWith("%PDF"));
        // The rendered file carries the report's name and the note id, which ties the opened
        // document to the note that was asked for.
        EXPECT_TRUE(TempDir::read(arquivo).contains("getDanfeSaida 1 |"));
    }
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
}

// The server takes the report request but answers without success. The window must not open an
// address that leads to no document.
TEST_F(DfeEmitidos, ADanfeTheServerDidNotRenderOpensNothingAndSaysNothing) {
    iniciar({QStringLiteral("--report-fault"), QStringLiteral("no-success")});
    auto janela = abrir();
    pesquisarNFe(*janela, 0, QStringLiteral("123"), 0);
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    // Shows that the report really was requested for note id 1, so the empty results below are not
    // those of a click that did nothing.
    EXPECT_TRUE(servidor->requests()
                    .last()
                    .value(QStringLiteral("path"))
                    .toString()
                    .contains(QLatin1String("TdmReport/getDanfeSaida/1/")));
    EXPECT_TRUE(lancador.abertos().isEmpty());
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    EXPECT_TRUE(arquivosSob(servidor->documentsFolder()).isEmpty());
}

// Downloads the XML of one note at a time into the same folder, checking the message and the full
// set of files after each attempt.
TEST_F(DfeEmitidos, XmlOfTheCurrentNoteIsWrittenOnlyUnderAnAccessKey) {
    iniciar();
    auto janela = abrir();
    pesquisarNFe(*janela, 0, {}, 0, 0);
    TempDir destino;
    // Two levels below destino on purpose: a file name starting with ../../ would resolve to
    // destino itself, which the recursive listing in each case covers.
    const QString pasta = destino.file(QStringLiteral("sub/pasta"));
    QDir().mkpath(pasta);
    // The folder is not emptied between cases. Only the first one writes a file, so the later ones
    // expect that same file and nothing more. A note without XML still ends with the normal
    // message, while one whose key is not valid is counted in it.
    struct Caso {
        const char* nome;
        QString numero;
        QString pasta;
        TipoMensagem tipo;
        QString mensagem;
        QStringList arquivos; // under the destination, afterwards
    } casos[] = {
        {"com XML",
         QStringLiteral("1234"),
         pasta,
         TipoMensagem::Informacao,
         QStringLiteral("Download concluído."),
         {pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")}},
        {"sem XML",
         QStringLiteral("140"),
         pasta,
         TipoMensagem::Informacao,
         QStringLiteral("Download concluído."),
         {pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")}},
        {"chave que não é chave",
         QStringLiteral("160"),
         pasta,
         TipoMensagem::Informacao,
         QStringLiteral("Download concluído.\r1 nota sem chave de acesso válida não foi gravada."),
         {pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")}},
        {"pasta que não existe",
         QStringLiteral("123"),
         destino.file(QStringLiteral("nao-existe")),
         TipoMensagem::Erro,
         QStringLiteral("Erro. Pasta informada não encontrada."),
         {pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")}},
        {"pasta cancelada",
         QStringLiteral("123"),
         QString(),
         TipoMensagem::Erro,
         QStringLiteral("Erro. Pasta informada não encontrada."),
         {pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        escolherNota(*janela, c.numero);
        // A null string stands for a cancelled folder dialog and leads to the same message as a
        // folder that does not exist.
        dialogos.responderPasta(c.pasta);
        filho<QPushButton>(*janela, "btnDownloadsXML")->click();
        concluir(janela.get());
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, c.tipo);
        EXPECT_EQ(dialogos.chamadas().last().texto, c.mensagem);
        EXPECT_EQ(arquivosSob(destino.path()), c.arquivos);
    }
    // The saved file must equal the seeded text exactly, accented recipient name included.
    EXPECT_EQ(TempDir::read(pasta + u'/' + chaveSaida(1234) + QStringLiteral("-NFe.xml")),
              xmlDaSeed(chaveSaida(1234), QStringLiteral("Destinatário 1234")));
    // Nothing landed beside the destination either.
    EXPECT_FALSE(QFileInfo::exists(QDir(pasta).filePath(QStringLiteral("../../x-NFe.xml"))));
}

} // namespace

// The DANFE the desktop cannot open is named by its address on the server, where it is kept; one
// that opens says nothing.
TEST_F(DfeEmitidos, ADanfeTheDesktopCannotOpenIsNamedByItsAddressOnTheServer) {
    iniciar();
    // The launcher that really starts the desktop's opener, here used in place of the recording
    // one, with its log going to the fixture's registro.
    LancadorSistema desktop;
    desktop.definirRegistro(registro);
    // Points at a local of this test, so windows using it must be closed before the body ends;
    // each pass of the loop destroys its own.
    abridor = &desktop;
    const QString prefixo = base() + pastaEmpresa1 + u'/';
    for (const RespostaDoAbridor& caso : respostasDoAbridor) {
        SCOPED_TRACE(caso.nome);
        AbridorDeTeste xdgOpen(caso.tipo);
        // How long the launcher waits before it counts a document as shown depends on the opener's
        // behaviour in this case, so it is set before the click.
        desktop.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        auto janela = abrir();
        pesquisarNFe(*janela, 0, QStringLiteral("123"), 0);
        // The dialogs accumulate over the cases, so only the difference counts.
        const qsizetype antes = dialogos.chamadas().size();
        filho<QPushButton>(*janela, "recImprimeDanfe")->click();
        concluir(janela.get());
        if (caso.tipo == AbridorDeTeste::Tipo::FalhaDepois) {
            // The DANFE counts as shown; the viewer that fails now, long after, is only logged.
            ASSERT_TRUE(xdgOpen.soltar());
            // The late failure arrives asynchronously, so the log is polled until the entry
            // appears.
            ASSERT_TRUE(esperarAte([&] {
                return registro->tudo().contains(
                    QStringLiteral("xdg-open terminou com o código 3 depois que "));
            }));
            EXPECT_TRUE(registro->tudo().contains(QStringLiteral("1-nfe.pdf\", guardado em ") + prefixo))
                << registro->tudo().toStdString();
            // Gives any dialog queued by the late failure the chance to appear before the dialogs
            // are counted below.
            QCoreApplication::processEvents();
        }
        QString endereco = xdgOpen.recebido();
        if (caso.falha) {
            ASSERT_EQ(dialogos.chamadas().size(), antes + 1);
            const auto aviso = dialogos.chamadas().last();
            EXPECT_EQ(aviso.tipoMensagem, TipoMensagem::Aviso);
            // Takes what follows the last "no endereço ", that is, the address given to the user.
            // The full message is then rebuilt from it, which checks the wording, and the address
            // itself is checked after the branches.
            endereco = aviso.texto.section(QStringLiteral("no endereço "), -1);
            EXPECT_EQ(aviso.texto, mensagemNaoAberto(endereco, {*caso.falha, 0, QString()}));
            // The log names the file and its folder separately, so the address is split at its
            // last slash. The name differs on each print, so an entry from an earlier case cannot
            // match.
            EXPECT_TRUE(
                registro->tudo().contains(QStringLiteral("Não foi possível abrir \"%1\", guardado em %2: ")
                                              .arg(endereco.section(u'/', -1), prefixo)))
                << registro->tudo().toStdString();
        } else {
            EXPECT_EQ(dialogos.chamadas().size(), antes);
        }
        // Holds for both outcomes: whether the address came from the opener or from the message,
        // it must lead to a PDF kept on the server.
        ASSERT_TRUE(endereco.startsWith(prefixo)) << endereco.toStdString();
        EXPECT_TRUE(endereco.endsWith(QStringLiteral("1-nfe.pdf")));
        EXPECT_TRUE(TempDir::read(QDir(servidor->documentsFolder()).filePath(endereco.mid(base().size())))
                        .startsWith("%PDF"));
    }
}

namespace {

// The demonstration's data as scripts/demo.sh loads it, on today's date: the issued lists show it
// and a DANFE opens from either window.
TEST_F(DfeEmitidos, TheDemonstrationsNotesListAndTheirDanfeOpens) {
    // Builds the server directly because the demonstration uses its own seeds; banco therefore
    // stays empty and must not be used here.
    servidor = std::make_unique<AppServerProcess>(QStringList{
        QStringLiteral("--demo"), QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_DEMO_GERENCIAR),
        QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_DEMO_EMITIDOS)});
    // Set before abrir(), since the window derives its default date range from the clock when it
    // opens and the demonstration's notes are dated around today.
    relogio = QDateTime::currentDateTime();
    auto janela = abrir();
    filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(0);
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeNFe()), QStringList({"4504", "4503", "4502", "4501"}));
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeCTe()), QStringList({"802", "801"}));
    // The search by date puts 4501 last, so it has to be picked by number before printing. The
    // same selection serves the XML download further down.
    escolherNota(*janela, QStringLiteral("4501"));
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    ASSERT_EQ(lancador.abertos().size(), 1);
    const QString arquivo =
        QDir(servidor->documentsFolder()).filePath(lancador.abertos().first().mid(base().size()));
    EXPECT_TRUE(TempDir::read(arquivo).startsWith("%PDF"));
    TempDir destino;
    dialogos.responderPasta(destino.path());
    filho<QPushButton>(*janela, "btnDownloadsXML")->click();
    concluir(janela.get());
    EXPECT_EQ(dialogos.chamadas().last().texto, QStringLiteral("Download concluído."));
    EXPECT_EQ(arquivosSob(destino.path()).size(), 1);
}

} // namespace

namespace {

// The main window's tile opens the window once, without blocking, and hides the main window while
// it is on screen; the same window comes back on the next click.
TEST_F(DfeEmitidos, TheTileOpensOneKeptWindowWithoutWaiting) {
    servidor = std::make_unique<AppServerProcess>(QStringList{
        QStringLiteral("--demo"), QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_DEMO_EMITIDOS)});
    TempDir pasta;
    // The login and the main window have to share one cipher key, so it is read once and given to
    // both.
    const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave, servidor->config()});
    ASSERT_TRUE(entrarNaDemo(login, QStringLiteral("usuario@alfa.demo")));
    TfrmPrincipal::Ambiente a =
        ambientePrincipal(dialogos, lancador, pasta.path(), chave, servidor->config());
    FabricaJanelas::Ambiente ambienteJanelas;
    ambienteJanelas.baseDocumentos = base();
    TfrmPrincipal principal(a, ambienteJanelas);
    principal.show();
    principal.aposLogin(login.tomarDadosLogados());
    // The main window is still activating after the login, and the tile is clicked only once that
    // has ended.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // Looks through the application's top-level widgets, because the main window creates the
    // issued-documents window itself and the test has no pointer to it.
    auto janelas = [] {
        QList<TfrmDFeEmitidos*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* j = qobject_cast<TfrmDFeEmitidos*>(w))
                out << j;
        return out;
    };
    principal.clicarBloco(TfrmPrincipal::Bloco::DFeEmitidos);
    // Protects first() and rules out a second window opened by the same click.
    ASSERT_EQ(janelas().size(), 1);
    TfrmDFeEmitidos* janela = janelas().first();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(janela->isModal());
    EXPECT_FALSE(principal.isVisible());
    EXPECT_EQ(filho<QLabel>(*janela, "lblEmpresaAtiva")->text().section(u'\n', 0, 0),
              QStringLiteral("Comércio Alfa Ltda"));
    EXPECT_TRUE(janela->podeEditar()); // the demo's profile may edit
    filho<QPushButton>(*janela, "btnSair")->click();
    // Leaving the window brings the main one back, which is needed for the second click.
    EXPECT_TRUE(principal.isVisible());
    principal.clicarBloco(TfrmPrincipal::Bloco::DFeEmitidos);
    // Compares the pointer and not just the count: the hidden window is reused, not replaced by a
    // new one.
    EXPECT_EQ(janelas(), QList<TfrmDFeEmitidos*>({janela}));
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    janela->close();
}

} // namespace
