/*
 * Drives the electronic documents window end to end against a server process started by the test,
 * then checks what the window shows, what it asked the server and what ended up in the archive
 * database. A test starts the server first, opens a window whose clock, dialogs, file chooser and
 * document opener come from the fixture, and acts through the window's real buttons and lists.
 * Answers and file lists are queued before the click that consumes them, and concluir runs after
 * the click, before results are read. Tests that loop over cases on new servers drop the window
 * first, then the server, then the dialog recorder. The protocol number alone is tested without
 * window or server.
 */
#include "Edocumentos.h"
#include "AbridorDeTeste.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "DialogosRoteirizados.h"
#include "EdocumentosDelegate.h"
#include "EdocumentosModel.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "LancadorGravador.h"
#include "QDUtils.h"
#include "RegistroMemoria.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uEdocumentos.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The seed path comes from the build as a macro holding a string literal, so this file compiles
// only where TARVELIN_SEED_EDOCUMENTOS is defined.
const QString seedEDocumentos = QStringLiteral(TARVELIN_SEED_EDOCUMENTOS);
// The two sentences are joined by a carriage return, not a line feed. Comparisons with the
// recorded dialogs are exact, so the separator matters as much as the words.
const QString erroEnvio = QStringLiteral("Ocorreu falha ao enviar alguns arquivos.") + u'\r' +
                          QStringLiteral("Por favor tente novamente.");

// A PDF whose body holds every byte value, so that any text conversion on the way shows.
QByteArray pdfBinario() {
    // The literal contains no zero byte, so building the array from a C string takes all of it.
    // The zero byte comes later, from the loop, through append(char), which has no such limit.
    QByteArray b("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // The counter is an int because a char could not hold 256 and the loop would not end. The body
    // therefore includes 0x00, CR, LF and the bytes above 0x7F, those that text handling tends to
    // cut or change.
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    b.append("\n%%EOF\n");
    return b;
}

// Shared ground for the window tests: one server, one dialog recorder, one opener and one frozen
// clock. The helpers act on the window as a user would, then wait, so a test reads as a list of
// actions and checks.
class EDocumentosJanela : public ::testing::Test {
protected:
    // Starts a server on a new, seeded archive; the extra arguments make it misbehave in a chosen
    // way. It has to run before ambiente() or abrir(), which dereference the server pointer.
    void iniciar(const QStringList& extras = {}) {
        // Each stand-in of a test keeps its own archive, so a table of cases starts each one afresh.
        arquivo = raiz.file(QStringLiteral("arquivo%1.db").arg(++servidores));
        // The seed and archive options come first and the extras are appended, so a case adds
        // faults without repeating the common arguments. The same path stays in arquivo, which
        // lets the test read the database directly.
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--archive-db"), arquivo, QStringLiteral("--seed"), seedEDocumentos} +
            extras);
    }
    // Runs before the fixture's members are destroyed, so background work that still uses the
    // server, the dialogs or the log is waited for while they exist.
    void TearDown() override { aguardarTarefas(); }
    // Builds what the window needs from the outside world. The result holds raw pointers to the
    // dialogs and the opener and lambdas over this fixture, so a window made from it must not
    // outlive them.
    AmbienteEDocumentos ambiente() {
        AmbienteEDocumentos a;
        a.dialogos = &dlg();
        // The choice is made when the environment is built: a test that wants a real opener has to
        // set abridor before it calls abrir().
        a.lancador = abridor ? abridor : &lancador;
        a.servidor = servidor->config(registro);
        a.baseDocumentos = baseDocumentos(*servidor);
        // The clock is read at each call, not copied, so a change to relogio would also reach a
        // window that is already open.
        a.agora = [this] { return relogio; };
        // Pauses are skipped, so the tests do not spend time on the window's own delays.
        a.pausa = [](int) {};
        // Replaces the file dialog: it notes the filter the window asked for and hands out the
        // next queued list. With nothing queued it returns an empty list, which is what a
        // cancelled dialog gives.
        a.escolherArquivos = [this](QWidget*, const QString&, const QString& filtro) {
            filtros << filtro;
            return escolhidos.isEmpty() ? QStringList() : escolhidos.takeFirst();
        };
        return a;
    }
    // Session data for company 1 under the user MARIA SOUZA. The two flags are the rights the
    // tests vary: being on the staff, which decides who may send, and seeing the lots of other
    // users.
    static TDadosBasico dados(bool funcionario = true, bool veTodos = true) {
        TDadosBasico d = dadosAlfa(QStringLiteral("1"), funcionario);
        d.UsuarioLogadoNome = QStringLiteral("MARIA SOUZA");
        d.UsuarioLogadoVisuArquivos = veTodos;
        return d;
    }
    // Opens the window at a fixed size, so item rectangles and pictures do not depend on a default
    // size. The default argument is evaluated at each call and gives a staff member who sees all
    // lots.
    std::unique_ptr<TfrmEDocumentos> abrir(const TDadosBasico& d = dados()) {
        auto janela = std::make_unique<TfrmEDocumentos>(ambiente());
        janela->resize(1100, 680);
        janela->ChamaForm(d);
        return janela;
    }
    // Keeps the order of the model, so a comparison with a list of ids checks the sorting as well
    // as the selection.
    QList<qlonglong> lotesListados(const TfrmEDocumentos& janela) const {
        QList<qlonglong> ids;
        for (const QVariantMap& l : janela.modeloLotes()->linhas())
            ids << l.value(QStringLiteral("LTSDOC_ID")).toLongLong();
        return ids;
    }
    // Fills in every search field before the click, so nothing left by an earlier search or by the
    // opening of the window leaks into this one. The rows may be read once concluir has returned.
    void pesquisar(TfrmEDocumentos& janela, int campo, const QString& texto, QDate de, QDate ate,
                   int situacao = 0) {
        filho<QComboBox>(janela, "edtCampoPesquisa")->setCurrentIndex(campo);
        filho<QLineEdit>(janela, "edtPesquisa")->setText(texto);
        filho<QDateEdit>(janela, "edtDe")->setDate(de);
        filho<QDateEdit>(janela, "edtAte")->setDate(ate);
        filho<QComboBox>(janela, "edtSituacao")->setCurrentIndex(situacao);
        filho<QPushButton>(janela, "btnPesquisaNFe")->click();
        concluir(&janela);
    }
    // Clicks the given part of the item that shows row `linha` of a list.
    static void clicar(QListView* lista, int linha, EdocumentosDelegate::Regiao regiao) {
        // The cast is unchecked: the list passed in must have an EdocumentosModel as its own
        // model, without a proxy between them.
        auto* modelo = static_cast<EdocumentosModel*>(lista->model());
        // Data rows and model rows differ where the model inserts department headers. With one
        // header on top, file 0 is model row 1, so the position is asked of the model instead of
        // being assumed.
        const QModelIndex i = modelo->index(modelo->posicaoDaLinha(linha), 0);
        ASSERT_TRUE(i.isValid());
        // visualRect gives viewport coordinates, so a row scrolled out of sight would place the
        // click outside the viewport. Scrolling has to come before the rectangle is computed.
        lista->scrollTo(i);
        // The rectangle comes from the delegate's own layout function, so the click follows the
        // layout if it changes. An empty one means this kind of list has no such region, and the
        // helper stops there.
        const QRect r = EdocumentosDelegate::retangulo(modelo->lista(), lista->visualRect(i), regiao);
        ASSERT_FALSE(r.isEmpty());
        // Item views take their mouse events on the viewport, so the click is sent there and not
        // to the list widget. The helper does not wait: callers run concluir themselves.
        QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Turns a lot id into its index among the data rows, the form clicar expects, or -1 when the
    // lot is not listed. The tests name lots by id because the index changes with the search.
    static int linhaDoLote(const TfrmEDocumentos& janela, qlonglong id) {
        const auto& linhas = janela.modeloLotes()->linhas();
        for (int i = 0; i < linhas.size(); ++i)
            if (linhas[i].value(QStringLiteral("LTSDOC_ID")).toLongLong() == id)
                return i;
        return -1;
    }
    // Waits before returning because the number comes from the server. Afterwards protocolo() is
    // either filled or, when the sequence failed, empty.
    void novoLote(TfrmEDocumentos& janela) {
        filho<QPushButton>(janela, "btnGerarLote")->click();
        concluir(&janela);
    }
    // Chooses the department and the files of the dialog, confirming the department.
    void escolher(TfrmEDocumentos& janela, const QString& departamento, const QStringList& caminhos) {
        auto* combo = filho<QComboBox>(janela, "edtDepartamento");
        combo->setCurrentIndex(combo->findText(departamento));
        // An unknown department makes findText return -1, which clears the selection. The
        // assertion then leaves before an answer or a file list is queued, so neither is left over
        // for a later dialog.
        ASSERT_GE(combo->currentIndex(), 0) << departamento.toStdString();
        // Both the "yes" and the file list have to be queued before the click, because the handler
        // asks for them while it runs.
        dlg().responder(Resposta::Sim);
        escolhidos << caminhos;
        filho<QPushButton>(janela, "btnPesqArquivos")->click();
        concluir(&janela);
    }
    void enviar(TfrmEDocumentos& janela) {
        filho<QPushButton>(janela, "btnEnviar")->click();
        concluir(&janela);
    }
    // One letter per file, in the order of the send page. In these tests P is a file not yet
    // attempted, C one that was written and F one whose write was refused.
    QStringList situacoes(const TfrmEDocumentos& janela) const {
        QStringList s;
        for (const ArquivoLote& a : janela.arquivosEnvio())
            s << a.Situacao;
        return s;
    }
    // The query must return at least one row and name its number N, as in COUNT(*) AS N. It reads
    // the archive file directly, so the result does not depend on what the window believes.
    int contar(const QString& sql) const {
        return Banco(arquivo).linhas(sql).first().value(QStringLiteral("N")).toInt();
    }

    // Declared first and so destroyed last: the server, which keeps its archive in this folder, is
    // gone before the folder is removed.
    TempDir raiz;
    QString arquivo;
    int servidores = 0;
    std::unique_ptr<AppServerProcess> servidor;
    // Held by pointer so that a loop can swap in a new recorder between cases, which empties both
    // the recorded messages and the queued answers. An open window keeps the old address, so it
    // must be destroyed before the swap.
    std::unique_ptr<DialogosRoteirizados> m_dialogos = std::make_unique<DialogosRoteirizados>();
    DialogosRoteirizados& dlg() { return *m_dialogos; }
    LancadorGravador lancador;
    // When set, the window opens documents with it instead of noting them.
    ILancador* abridor = nullptr;
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
    // A queue of dialog results, one list of paths for each time the chooser opens; the oldest
    // goes first.
    QList<QStringList> escolhidos;
    QStringList filtros;
    // The expected values derive from this instant: protocols begin with 15032024, the posting
    // label reads 15/03/2024 14:05:09, and the search opens on the range that ends that day.
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 5, 9)};
};

} // namespace

// A number is the day as ddMMyyyy, seven digits of sequence and two check digits, 17 characters in
// all. For sequence 7, the weighted sum of 150320240000007 is 120, remainder 10, so the first
// digit is 1. With that 1 appended the sum is 114, remainder 4, so the second is 7, and the number
// ends in 17.
TEST(ProtocoloEDocumentos, DayAndSequenceWithTwoModulo11Digits) {
    // Check digits worked out by hand: weights 2..9 from the right, 11 - (sum mod 11), 0 for 0 and 1.
    const struct {
        QDate dia;
        qint64 sequencia;
        const char* esperado;
    } casos[] = {
        {QDate(2024, 3, 15), 7, "15032024000000717"},        // one digit: six zeros before it
        {QDate(2024, 3, 15), 42, "15032024000004208"},       // second digit 0 (remainder 1)
        {QDate(2024, 3, 15), 12345678, "15032024234567802"}, // eight digits: the last seven
        {QDate(2025, 1, 1), 1234567, "01012025123456766"},
        {QDate(2023, 12, 31), 0, "31122023000000028"},
        {QDate(2024, 3, 15), -1, ""}, // the sequence failed
    };
    // The numbers are compared as whole strings, so a lost leading zero shows, as in 01012025. The
    // sequence -1 has to give an empty string, which the window takes as "no protocol".
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sequencia);
        EXPECT_EQ(Edocumentos::protocolo(c.dia, c.sequencia), QString::fromLatin1(c.esperado));
    }
}

// The first case relies on the server's sequence handing out 42, which gives the number expected
// for 42 in the table above. In the second the sequence itself fails, so the window must stay on
// the listing with its button usable for another try.
TEST_F(EDocumentosJanela, NewLotRecordsOneProtocolAndAFailedSequenceWritesNothing) {
    const struct {
        QStringList extras;
        QString protocolo;
    } casos[] = {
        {{}, QStringLiteral("15032024000004208")},
        {{QStringLiteral("--fail-sequence"), QStringLiteral("GERA_ID_PROTOCOLO")}, QString()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extras.join(u' ').toStdString());
        iniciar(c.extras);
        auto janela = abrir();
        novoLote(*janela);
        EXPECT_EQ(janela->protocolo(), c.protocolo);
        // Read from the database and not from the window, to show that a failed sequence leaves no
        // protocol row behind and a good one leaves exactly one.
        const auto linhas = Banco(arquivo).linhas(QStringLiteral("SELECT PROT_NUMERO FROM PROTOCOLO"));
        if (c.protocolo.isEmpty()) {
            EXPECT_TRUE(linhas.isEmpty());
            EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso),
                      QStringList{QStringLiteral("Ocorreu um erro ao gerar número de protocolo.") + u'\r' +
                                  QStringLiteral("Por favor, tente novamente.")});
            EXPECT_TRUE(filho<QPushButton>(*janela, "btnGerarLote")->isEnabled());
            EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbListagem"));
        } else {
            ASSERT_EQ(linhas.size(), 1);
            EXPECT_EQ(linhas[0].value(QStringLiteral("PROT_NUMERO")).toString(), c.protocolo);
            EXPECT_EQ(filho<QLabel>(*janela, "lblDataPostagem")->text(),
                      QStringLiteral("15/03/2024 14:05:09"));
            EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbEnvioDocumentos"));
            EXPECT_FALSE(filho<QPushButton>(*janela, "btnGerarLote")->isEnabled());
        }
        // The order matters: the window holds the address of the dialog recorder and talks to the
        // server, so it goes first, and the recorder is replaced last.
        janela.reset();
        servidor.reset();
        m_dialogos = std::make_unique<DialogosRoteirizados>();
    }
}

// Sends two files to each of two departments, with a chosen write refused, then sends again. After
// either road the archive must hold one lot, two departments and four intact files, so a resend
// may neither repeat nor lose anything.
TEST_F(EDocumentosJanela, FourFilesInTwoDepartmentsAndAResendWritesOnlyWhatIsMissing) {
    const QByteArray pdf = pdfBinario();
    // The keys are upper case because the window stores the names that way: balanco.pdf on disk
    // becomes BALANCO.PDF. The OFX text has a CR LF inside, which would show a change of line
    // endings.
    const QMap<QString, QByteArray> conteudo{{QStringLiteral("BALANCO.PDF"), pdf},
                                             {QStringLiteral("NOTA.XML"), "<nota>1</nota>"},
                                             {QStringLiteral("EXTRATO.OFX"), "OFXHEADER:100\r\nDATA:OFXSGML"},
                                             {QStringLiteral("REMESSA.RET"), "02RETORNO01COBRANCA"}};
    // Writes: 1 protocol, 2 lot, 3 CONTABIL, 4 and 5 its files, 6 FINANCEIRO, 7 and 8 its files.
    const struct {
        int recusada;
        QStringList depoisDaFalha;
        int escritasNoReenvio;
    } casos[] = {
        {0, {"C", "C", "C", "C"}, 0},
        {5, {"C", "F", "C", "C"}, 1}, // the second file: only it goes again
        {6, {"C", "C", "P", "P"}, 3}, // the second department: it and its two files
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.recusada);
        // Zero stands for "refuse nothing": the option is then left out, the first send succeeds
        // and the resend block below is skipped.
        iniciar(c.recusada ? QStringList{QStringLiteral("--refuse-write"), QString::number(c.recusada)}
                           : QStringList());
        auto janela = abrir();
        novoLote(*janela);
        const QString protocolo = janela->protocolo();
        ASSERT_FALSE(protocolo.isEmpty());
        TempDir pasta;
        // FINANCEIRO is chosen first on purpose. The send page must still put CONTABIL first,
        // which shows that the order comes from sorting and not from the order of choice.
        escolher(*janela, QStringLiteral("FINANCEIRO"),
                 {pasta.write(QStringLiteral("extrato.ofx"), conteudo[QStringLiteral("EXTRATO.OFX")]),
                  pasta.write(QStringLiteral("remessa.ret"), conteudo[QStringLiteral("REMESSA.RET")])});
        escolher(*janela, QStringLiteral("CONTABIL"),
                 {pasta.write(QStringLiteral("balanco.pdf"), pdf),
                  pasta.write(QStringLiteral("nota.xml"), conteudo[QStringLiteral("NOTA.XML")])});
        // Ordered by department: CONTABIL's files first.
        ASSERT_EQ(janela->arquivosEnvio().size(), 4);
        EXPECT_EQ(janela->arquivosEnvio()[0].NomeArquivo, QStringLiteral("BALANCO.PDF"));
        EXPECT_EQ(janela->arquivosEnvio()[2].Departamento, QStringLiteral("FINANCEIRO"));
        // Watches the model while the send changes the rows' states, checking that its signals and
        // indexes stay consistent.
        QAbstractItemModelTester tester(janela->modeloEnvio());

        enviar(*janela);
        // A refused file does not stop the rest: with write 5 refused, NOTA.XML is F and
        // FINANCEIRO's files are still written. With write 6 refused, the department has no row to
        // hang files on, so its two files stay P.
        EXPECT_EQ(situacoes(*janela), c.depoisDaFalha);
        if (c.recusada) {
            EXPECT_EQ(dlg().mensagens(TipoMensagem::Erro), QStringList{erroEnvio});
            EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbEnvioDocumentos"));
            // Marks where the resend begins in the server's request log, so that the writes of the
            // first send are not counted.
            const int antes = int(servidor->requests().size());
            enviar(*janela);
            // Counts the PUT requests of the resend. The comparison yields 0 or 1 and is added up:
            // one for a single file, three for a department with its two files, and the protocol
            // and the lot are not written again.
            int escritas = 0;
            const auto pedidos = servidor->requests();
            for (int i = antes; i < pedidos.size(); ++i)
                escritas += pedidos[i].value(QStringLiteral("method")).toString() == QLatin1String("PUT");
            EXPECT_EQ(escritas, c.escritasNoReenvio);
            EXPECT_EQ(situacoes(*janela), (QStringList{"C", "C", "C", "C"}));
        }
        // Exactly one success message, also after a failed first send: the partial failure must
        // not have announced success.
        const auto avisos = dlg().mensagens(TipoMensagem::Informacao);
        ASSERT_EQ(avisos.size(), 1);
        EXPECT_TRUE(
            avisos[0].startsWith(QStringLiteral("Arquivos enviado com sucesso!\r\rProtocolo de envio: ") +
                                 protocolo + QStringLiteral(" - 15/03/2024 14:05:09")));
        EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbListagem"));

        Banco banco(arquivo);
        const auto lotes = banco.linhas(
            QStringLiteral("SELECT * FROM LOTES_DOC WHERE LTSDOC_FK_PROTOCOLO = '") + protocolo + u'\'');
        // A single lot row carries this protocol, so the resend went on with the lot of the first
        // send.
        ASSERT_EQ(lotes.size(), 1);
        const QVariantMap lote = lotes[0];
        const qlonglong id = lote.value(QStringLiteral("LTSDOC_ID")).toLongLong();
        EXPECT_EQ(lote.value(QStringLiteral("LTSDOC_SITUACAO")).toString(), QStringLiteral("P"));
        EXPECT_EQ(lote.value(QStringLiteral("LTSDOC_ID_EMP_TARV")).toLongLong(), 1);
        EXPECT_EQ(lote.value(QStringLiteral("LTSDOC_ID_USU_TARV")).toLongLong(), 30);
        EXPECT_EQ(lote.value(QStringLiteral("LTSDOC_NOME_USU_TARV")).toString(),
                  QStringLiteral("MARIA SOUZA"));
        // The hash opens, with the lot's own key, to the CNPJ digits, the lot id and the protocol.
        EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"),
                                         lote.value(QStringLiteral("LTSDOC_HASH")).toString(),
                                         protocolo + QString::number(id)),
                  QStringLiteral("11222333000181") + QString::number(id) + protocolo);
        const auto departamentos = banco.linhas(
            QStringLiteral("SELECT LTDEP_ID, LTDEP_FK_DEP FROM LOTES_DEPARTAMENTO WHERE LTDEP_FK_LOES = %1 "
                           "ORDER BY LTDEP_FK_DEP")
                .arg(id));
        ASSERT_EQ(departamentos.size(), 2);
        EXPECT_EQ(departamentos[0].value(QStringLiteral("LTDEP_FK_DEP")).toLongLong(), 1);
        EXPECT_EQ(departamentos[1].value(QStringLiteral("LTDEP_FK_DEP")).toLongLong(), 2);
        // The join goes through the department row, so a file attached to the wrong department, or
        // to none, shows up as a wrong number or a missing row.
        const auto arquivos = banco.linhas(
            QStringLiteral(
                "SELECT A.ARQ_NOME_ARQUIVO, A.ARQ_EXT_ARQUIVO, A.ARQ_ARQUIVO, D.LTDEP_FK_DEP "
                "FROM LOTES_ARQUIVOS A JOIN LOTES_DEPARTAMENTO D ON D.LTDEP_ID = A.ARQ_FK_LOTES_DEP "
                "WHERE D.LTDEP_FK_LOES = %1 ORDER BY A.ARQ_NOME_ARQUIVO")
                .arg(id));
        ASSERT_EQ(arquivos.size(), 4);
        for (const QVariantMap& a : arquivos) {
            const QString nome = a.value(QStringLiteral("ARQ_NOME_ARQUIVO")).toString();
            SCOPED_TRACE(nome.toStdString());
            // Compared as bytes against what was written to disk. A name that is not in the map
            // gives an empty array, so an unexpected file fails here as well.
            EXPECT_EQ(a.value(QStringLiteral("ARQ_ARQUIVO")).toByteArray(), conteudo.value(nome));
            EXPECT_EQ(a.value(QStringLiteral("ARQ_EXT_ARQUIVO")).toString(), nome.section(u'.', -1));
            // CONTABIL has id 1 and received the PDF and the XML; FINANCEIRO has id 2 and received
            // the OFX and the RET.
            EXPECT_EQ(a.value(QStringLiteral("LTDEP_FK_DEP")).toLongLong(),
                      nome.endsWith(QLatin1String("PDF")) || nome.endsWith(QLatin1String("XML")) ? 1 : 2);
        }
        janela.reset();
        servidor.reset();
        m_dialogos = std::make_unique<DialogosRoteirizados>();
    }
}

// The window ends (a change of user, the program's end) while the first file of a lot is being
// written: that file goes whole and its row is on the server, and no later file is sent. The server
// holds the file's write until the window's end has asked its workers to stop; a work of the
// window's own releases it then.
TEST_F(EDocumentosJanela, EndingMidLotWritesTheFileInFlightAndSendsNoOther) {
    // The option lets the test hold back chosen requests. The hold itself is set further down,
    // after the lot has its protocol, so that only writes to LOTES_ARQUIVOS are affected.
    iniciar({QStringLiteral("--hold")});
    auto janela = abrir();
    novoLote(*janela);
    const QString protocolo = janela->protocolo();
    TempDir pasta;
    escolher(*janela, QStringLiteral("CONTABIL"),
             {pasta.write(QStringLiteral("a.pdf"), pdfBinario()),
              pasta.write(QStringLiteral("b.pdf"), pdfBinario()),
              pasta.write(QStringLiteral("c.pdf"), pdfBinario())});
    ASSERT_EQ(janela->arquivosEnvio().size(), 3);
    const QString arquivos = QStringLiteral("LOTES_ARQUIVOS");
    ASSERT_TRUE(servidor->reter(AppServerProcess::Retida::Gravacao, arquivos));
    // Registered as work of the window, so the window's end signals it too. It waits in turns of
    // one second until the stop is requested and then frees the held write. The test thread cannot
    // do this, because it is inside the window's destructor at that moment.
    executarEmSegundoPlano(janela.get(), [this, arquivos](const PedidoDeParada& parada) {
        while (!parada.aguardar(std::chrono::seconds(1))) {
        }
        servidor->liberar(AppServerProcess::Retida::Gravacao, arquivos);
    });
    // Clicked directly and not through enviar(), which would wait for a send that cannot finish
    // while the server holds its write.
    filho<QPushButton>(*janela, "btnEnviar")->click();
    // Makes sure the first file's write has reached the server before the window ends. Without
    // this the window could close before anything was sent, and the test would prove nothing about
    // a file in flight.
    ASSERT_TRUE(
        esperarAte([&] { return servidor->retidas(AppServerProcess::Retida::Gravacao, arquivos) == 1; }));
    // Destroying the window asks its workers to stop and waits for them. When it returns, the held
    // write has been released and the database can be read.
    janela.reset();

    QStringList enviados;
    for (const QVariantMap& l : Banco(arquivo).linhas(
             QStringLiteral(
                 "SELECT A.ARQ_NOME_ARQUIVO AS N FROM LOTES_ARQUIVOS A INNER JOIN LOTES_DEPARTAMENTO "
                 "D ON D.LTDEP_ID = A.ARQ_FK_LOTES_DEP INNER JOIN LOTES_DOC L ON L.LTSDOC_ID = "
                 "D.LTDEP_FK_LOES WHERE L.LTSDOC_FK_PROTOCOLO = '%1'")
                 .arg(protocolo)))
        enviados << l.value(QStringLiteral("N")).toString();
    EXPECT_EQ(enviados, QStringList{QStringLiteral("A.PDF")});
    EXPECT_TRUE(dlg().mensagens(TipoMensagem::Erro).isEmpty());
}

// The department decides which types the dialog offers, but not which are accepted: CONTABIL
// offers PDF and XML and still takes an OFX. Names become upper case, and so does the extension of
// d.Txt.
TEST_F(EDocumentosJanela, ChosenFilesFollowTheDepartmentFilterYetTakeTheFiveExtensions) {
    iniciar();
    auto janela = abrir();
    novoLote(*janela);
    TempDir pasta;
    // 56 letters and ".pdf" make 60 characters, so cutting at 50 removes the extension from the
    // name. The expected row still says PDF, which shows that the extension is kept in its own
    // field.
    const QString longo = QString(56, u'a') + QStringLiteral(".pdf"); // 60 characters
    const QString pdf = pasta.write(QStringLiteral("dados.pdf"), "%PDF-1.4");
    escolher(*janela, QStringLiteral("FINANCEIRO"),
             {pasta.write(QStringLiteral("c.ofx"), "1"), pasta.write(QStringLiteral("d.Txt"), "2"),
              pasta.write(QStringLiteral("e.RET"), "3"), pdf});
    // Seven paths go in and five files come out: the workbook is not an accepted type and
    // sumiu.pdf was never created, since file() only builds the path while write() creates it.
    escolher(*janela, QStringLiteral("CONTABIL"),
             {pdf, pdf, pasta.write(QStringLiteral("b.XML"), "4"),
              pasta.write(QStringLiteral("extrato.OFX"), "5"),
              pasta.write(QStringLiteral("planilha.xlsx"), "6"), pasta.write(longo, "7"),
              pasta.file(QStringLiteral("sumiu.pdf"))});
    ASSERT_EQ(filtros.size(), 2);
    EXPECT_EQ(filtros[0], QStringLiteral("Arquivo OFX *.OFX (*.OFX *.ofx);;Arquivo TXT *.TXT (*.TXT *.txt);;"
                                         "Arquivo RET *.RET (*.RET *.ret);;Arquivo PDF *.PDF (*.PDF *.pdf)"));
    EXPECT_EQ(filtros[1], QStringLiteral("Arquivo PDF *.PDF (*.PDF *.pdf);;Arquivo XML *.XML (*.XML *.xml)"));

    QStringList nomes;
    for (const ArquivoLote& a : janela->arquivosEnvio())
        nomes << a.Departamento + u'/' + a.NomeArquivo + u'/' + a.ExtensaoArquivo + u'/' + a.Situacao;
    // The same file chosen twice is two rows; the workbook is skipped; the long name keeps 50.
    EXPECT_EQ(nomes,
              (QStringList{
                  QStringLiteral("CONTABIL/DADOS.PDF/PDF/P"), QStringLiteral("CONTABIL/DADOS.PDF/PDF/P"),
                  QStringLiteral("CONTABIL/B.XML/XML/P"), QStringLiteral("CONTABIL/EXTRATO.OFX/OFX/P"),
                  QStringLiteral("CONTABIL/") + QString(50, u'A') + QStringLiteral("/PDF/P"),
                  QStringLiteral("FINANCEIRO/C.OFX/OFX/P"), QStringLiteral("FINANCEIRO/D.TXT/TXT/P"),
                  QStringLiteral("FINANCEIRO/E.RET/RET/P"), QStringLiteral("FINANCEIRO/DADOS.PDF/PDF/P")}));
    // The unreadable file is named; nothing of it is kept.
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso),
              QStringList{QStringLiteral("Não foi possível ler o(s) arquivo(s):\rsumiu.pdf")});
    // A header before each department's run of files.
    EXPECT_EQ(janela->modeloEnvio()->rowCount(), 11);
    EXPECT_EQ(janela->modeloEnvio()->index(0, 0).data().toString(), QStringLiteral("CONTABIL"));
    EXPECT_TRUE(filho<QListView>(*janela, "ListViewEnvioDocumentos")->isVisible());
    EXPECT_FALSE(filho<QLabel>(*janela, "imgCloud")->isVisible());

    // "Excluir" asks, then drops the current file.
    QListView* lista = janela->listaEnvio();
    // Data row 2 is B.XML, the third file. With CONTABIL's header above it, it sits at model row
    // 3, which posicaoDaLinha works out.
    lista->setCurrentIndex(janela->modeloEnvio()->index(janela->modeloEnvio()->posicaoDaLinha(2), 0));
    dlg().responder(Resposta::Sim);
    filho<QPushButton>(*janela, "btnExcluir")->click();
    EXPECT_EQ(janela->arquivosEnvio().size(), 8);
    EXPECT_TRUE(dlg()
                    .mensagens(TipoMensagem::Confirmacao)
                    .contains(QStringLiteral("Deseja realmente remover o arquivo B.XML ?")));
}

// Both cases must stop before any request leaves. They already have a protocol, since generating
// one writes its row, but the lot row belongs to the send, so the lot count must not move.
TEST_F(EDocumentosJanela, AnEmptyOrUnauthorisedSendWritesNothing) {
    const struct {
        bool funcionario;
        QString aviso;
    } casos[] = {
        {true, QStringLiteral("Nenhum arquivo selecionado!")},
        {false, QStringLiteral("Usuário sem permissão para enviar documentos.")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.funcionario);
        iniciar();
        auto janela = abrir();
        novoLote(*janela);
        ASSERT_FALSE(janela->protocolo().isEmpty());
        if (!c.funcionario) {
            TempDir pasta;
            escolher(*janela, QStringLiteral("CONTABIL"), {pasta.write(QStringLiteral("a.pdf"), "%PDF")});
            // The right is gone while the lot waits: the same company opened again without it.
            janela->ChamaForm(dados(false));
            EXPECT_FALSE(janela->podeEditar());
        } else {
            // The dialog brought nothing the lot takes.
            TempDir pasta;
            escolher(*janela, QStringLiteral("CONTABIL"), {pasta.write(QStringLiteral("a.doc"), "x")});
        }
        const int antes = int(servidor->requests().size());
        // Calls the handler itself instead of clicking, so the handler's own checks are exercised
        // whatever state the button is in.
        janela->btnEnviarClick();
        concluir(janela.get());
        EXPECT_TRUE(dlg().mensagens(TipoMensagem::Aviso).contains(c.aviso));
        // An unchanged request count is stricter than an unchanged database: it also rules out a
        // request that the server would have refused.
        EXPECT_EQ(int(servidor->requests().size()), antes);
        // Five is the number of lots in the seeded archive.
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) AS N FROM LOTES_DOC")), 5);
        janela.reset();
        servidor.reset();
        m_dialogos = std::make_unique<DialogosRoteirizados>();
    }
}

// The cases share one server because a listing only reads. A new window is opened for each, since
// the right to see other users' lots is part of the data given on opening.
TEST_F(EDocumentosJanela, ListingAppliesDatesUserRightsAndLiteralSearches) {
    iniciar();
    const QDate de(2024, 2, 14), ate(2024, 3, 15);
    const struct {
        const char* caso;
        bool veTodos;
        int campo;
        QString texto;
        QDate de, ate;
        int situacao;
        QList<qlonglong> lotes;
    } casos[] = {
        {"empty search: dates, every user, by date", true, 0, QString(), de, ate, 0, {1, 2, 4}},
        {"protocol search ignores the dates", true, 0, QStringLiteral("05012024"), ate, ate, 0, {3}},
        {"user search applies the dates", true, 1, QStringLiteral("MARIA"), de, ate, 0, {1}},
        {"user search over a wider range",
         true,
         1,
         QStringLiteral("maria"),
         QDate(2024, 1, 1),
         ate,
         0,
         {3, 1}},
        {"% ' and / taken literally", true, 1, QStringLiteral("100% D'AVILA/"), de, ate, 0, {2}},
        {"a lone % is a character", true, 1, QStringLiteral("%"), de, ate, 0, {2}},
        {"pending only", true, 0, QString(), de, ate, 1, {1, 4}},
        {"received only", true, 0, QString(), de, ate, 2, {2}},
        {"without see-all only the user's own lots", false, 0, QString(), QDate(2024, 1, 1), ate, 0, {3, 1}},
    };
    // Some expectations depend on each other. The pending lots {1, 4} and the received {2} make up
    // the unfiltered {1, 2, 4}. Lot 3 comes before lot 1 because the order is by date. A lone %
    // must find just lot 2: as a wildcard it would find all three lots of the range.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        auto janela = abrir(dados(true, c.veTodos));
        pesquisar(*janela, c.campo, c.texto, c.de, c.ate, c.situacao);
        EXPECT_EQ(lotesListados(*janela), c.lotes);
    }
}

// A lot list the server could not read is no day without lots: the window says why and logs it.
TEST_F(EDocumentosJanela, AFailedListingIsShownAndLoggedNotListedEmpty) {
    // The fault is tied to the text LOTES_DOC L, so that the lot query is the request made to
    // fail.
    iniciar({QStringLiteral("--fail-get"), QStringLiteral("LOTES_DOC L")});
    // Hides the fixture's log of the same name. The server configuration is rebuilt with this one,
    // so what is found in it was written on behalf of this window.
    auto registro = std::make_shared<RegistroMemoria>();
    AmbienteEDocumentos a = ambiente();
    a.servidor = servidor->config(registro);
    TfrmEDocumentos janela(std::move(a));
    janela.ChamaForm(dados());
    pesquisar(janela, 0, QString(), QDate(2024, 1, 1), QDate(2024, 3, 15));
    EXPECT_TRUE(lotesListados(janela).isEmpty());
    const QStringList avisos = dlg().mensagens(TipoMensagem::Aviso);
    ASSERT_FALSE(avisos.isEmpty());
    EXPECT_TRUE(avisos.last().startsWith(QLatin1String("Erro. "))) << avisos.last().toStdString();
    // "Erro. " has six characters, so a longer message carries something after the prefix.
    EXPECT_GT(avisos.last().size(), 6) << "the cause is shown";
    EXPECT_TRUE(registro->tudo().contains(QLatin1String("TfrmEDocumentos.lotes")))
        << registro->tudo().toStdString();
}

// Follows one window through opening, exit and reopening. Opening hides the main window and
// leaving shows it again, so exactly one of the two is visible at those points.
TEST_F(EDocumentosJanela, OpeningSetsTheDatesAndExitOnlyLeavesFromTheListing) {
    iniciar();
    QWidget principal;
    principal.show();
    AmbienteEDocumentos a = ambiente();
    a.principal = &principal;
    TfrmEDocumentos janela(a);
    janela.ChamaForm(dados());
    EXPECT_FALSE(principal.isVisible());
    // The range starts 30 days before the fixture's clock: 2024 is a leap year, so 15 days from 14
    // to 29 February and 15 more to 15 March.
    EXPECT_EQ(filho<QDateEdit>(janela, "edtDe")->date(), QDate(2024, 2, 14));
    EXPECT_EQ(filho<QDateEdit>(janela, "edtAte")->date(), QDate(2024, 3, 15));
    EXPECT_EQ(filho<QLabel>(janela, "lblEmpresaAtiva")->text(),
              QStringLiteral("ALFA COMERCIO LTDA\n11.222.333/0001-81 - CURITIBA - PR"));

    // A click where the empty list has no item asks nothing of the server.
    const int antes = int(servidor->requests().size());
    QTest::mouseClick(janela.listaLotes()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    concluir(&janela);
    EXPECT_EQ(int(servidor->requests().size()), antes);

    pesquisar(janela, 0, QString(), QDate(2024, 2, 14), QDate(2024, 3, 15));
    clicar(janela.listaLotes(), linhaDoLote(janela, 1), EdocumentosDelegate::Regiao::Acessorio);
    concluir(&janela);
    ASSERT_EQ(janela.paginaAtual()->objectName(), QStringLiteral("tbDados"));
    // On the page of a lot's files the exit button must do nothing. Cancel goes back to the
    // listing first, and there the same button closes the window.
    filho<QPushButton>(janela, "btnSair")->click();
    EXPECT_TRUE(janela.isVisible());
    filho<QPushButton>(janela, "btnCancelar")->click();
    filho<QPushButton>(janela, "btnSair")->click();
    EXPECT_FALSE(janela.isVisible());
    EXPECT_TRUE(principal.isVisible());

    // Another company: back to the listing, the former company's lots gone.
    TDadosBasico outra = dados();
    // The same window object is opened again, so rows left from company 1 would still be in the
    // model unless ChamaForm clears them.
    outra.EmpresaAtivaID = QStringLiteral("2");
    janela.ChamaForm(outra);
    EXPECT_EQ(janela.paginaAtual()->objectName(), QStringLiteral("tbListagem"));
    EXPECT_TRUE(lotesListados(janela).isEmpty());
}

TEST_F(EDocumentosJanela, LotFilesAreGroupedByDepartmentAndALotWithoutFilesSaysSo) {
    iniciar();
    auto janela = abrir();
    pesquisar(*janela, 0, QString(), QDate(2024, 2, 14), QDate(2024, 3, 15));
    // Lot 4 is in the listing but has no files, so the click gives a warning and the listing stays
    // in front.
    clicar(janela->listaLotes(), linhaDoLote(*janela, 4), EdocumentosDelegate::Regiao::Acessorio);
    concluir(janela.get());
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso),
              QStringList{QStringLiteral("Não foi encontrados arquivos para o lote selecionado.")});
    EXPECT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbListagem"));

    clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Acessorio);
    concluir(janela.get());
    ASSERT_EQ(janela->paginaAtual()->objectName(), QStringLiteral("tbDados"));
    EXPECT_EQ(filho<QLabel>(*janela, "lblViewProtocolo")->text(),
              QStringLiteral(
                  "[ Protocolo: 01032024000000155] [ Data Envio: 01/03/2024] [ Enviado Por: MARIA SOUZA ]"));
    QStringList itens;
    EdocumentosModel* m = janela->modeloArquivos();
    QAbstractItemModelTester tester(m);
    // Marks header rows with "# ", so a single list comparison checks the grouping, the order and
    // which rows are headers.
    for (int r = 0; r < m->rowCount(); ++r)
        itens << (m->index(r, 0).data(EdocumentosModel::CabecalhoRole).toBool() ? QStringLiteral("# ")
                                                                                : QString()) +
                     m->index(r, 0).data().toString();
    EXPECT_EQ(itens, (QStringList{QStringLiteral("# CONTABIL"), QStringLiteral("BALANCETE MARCO.PDF"),
                                  QStringLiteral("NOTA 123.XML"), QStringLiteral("# FINANCEIRO"),
                                  QStringLiteral("EXTRATO.OFX")}));
    auto* filtro = filho<QComboBox>(*janela, "edtPesqDepartamento");
    EXPECT_EQ(filtro->count(), 4);
    EXPECT_EQ(filtro->itemText(0), QStringLiteral("TODOS"));
    // The department filter narrows the lot's files without asking the server again.
    const int antes = int(servidor->requests().size());
    filtro->setCurrentIndex(filtro->findText(QStringLiteral("FINANCEIRO")));
    filho<QPushButton>(*janela, "btnFiltroArquivos")->click();
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("EXTRATO.OFX"));
    filtro->setCurrentIndex(0);
    filho<QPushButton>(*janela, "btnFiltroArquivos")->click();
    EXPECT_EQ(m->rowCount(), 5);
    EXPECT_EQ(int(servidor->requests().size()), antes);
}

TEST_F(EDocumentosJanela, ReceiptAndDocumentOpenWhatTheServerRenderedUnderFreshNames) {
    iniciar();
    auto janela = abrir();
    pesquisar(*janela, 0, QString(), QDate(2024, 2, 14), QDate(2024, 3, 15));
    // The port belongs to the running server, so the address is built at run time. What follows
    // this prefix in an opened address is the bare file name.
    const QString base =
        QStringLiteral("https://127.0.0.1:%1/Documents/Temp/%2/").arg(servidor->port()).arg(pastaEmpresa1);
    // Opens the same receipt twice. The two addresses must differ, so the second rendering does
    // not reuse the name of the first.
    for (int vez = 0; vez < 2; ++vez) {
        clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Recibo);
        concluir(janela.get());
    }
    QStringList abertos = lancador.abertos();
    ASSERT_EQ(abertos.size(), 2);
    EXPECT_NE(abertos[0], abertos[1]);
    for (const QString& a : abertos) {
        ASSERT_TRUE(a.startsWith(base)) << a.toStdString();
        ASSERT_TRUE(a.endsWith(QLatin1String(".pdf")));
        // Swaps the address prefix for the server's documents folder to find the file on disk,
        // which shows that the opened address points to something that exists.
        EXPECT_TRUE(QFileInfo::exists(
            QDir(servidor->documentsFolder()).filePath(pastaEmpresa1 + u'/' + a.mid(base.size()))))
            << a.toStdString();
    }

    clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Acessorio);
    concluir(janela.get());
    // Index 0 is the first file and not the department header above it, because clicar converts
    // data rows to model rows.
    clicar(janela->listaArquivos(), 0, EdocumentosDelegate::Regiao::VisualizaDoc); // BALANCETE MARCO.PDF
    concluir(janela.get());
    abertos = lancador.abertos();
    ASSERT_EQ(abertos.size(), 3);
    const QString doc = abertos[2];
    ASSERT_TRUE(doc.startsWith(base + QStringLiteral("dc"))) << doc.toStdString();
    EXPECT_TRUE(doc.endsWith(QStringLiteral("1.pdf"))); // random part, then the lot id
    // Compares the bytes of the published file with the archived content, so a change on the way
    // from the database to the folder shows.
    EXPECT_EQ(TempDir::read(
                  QDir(servidor->documentsFolder()).filePath(pastaEmpresa1 + u'/' + doc.mid(base.size()))),
              QByteArray::fromHex("255044462D312E340A25E2E3CFD30A"));
    EXPECT_TRUE(dlg().mensagens(TipoMensagem::Aviso).isEmpty());

    // The server renders only PDF: the XML of the lot is refused.
    clicar(janela->listaArquivos(), 1, EdocumentosDelegate::Regiao::VisualizaDoc);
    concluir(janela.get());
    // Still three opened documents: the refusal gives a warning and nothing reaches the opener.
    EXPECT_EQ(lancador.abertos().size(), 3);
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso),
              QStringList{QStringLiteral("Não foi possível abrir o arquivo! ") + u'\r' +
                          QStringLiteral("Verifique se o tipo do arquivo é PDF.")});
}

// A receipt or an archived file the desktop cannot open is named by its address on the server, where
// it is kept.
TEST_F(EDocumentosJanela, AReceiptOrFileTheDesktopCannotOpenIsNamedByItsAddressOnTheServer) {
    iniciar();
    LancadorSistema desktop;
    // Set before abrir(), which is when the environment picks its opener. The object is local to
    // the test and the windows are local to the loop, so it outlives them.
    abridor = &desktop;
    const QString prefixo =
        QStringLiteral("https://127.0.0.1:%1/Documents/Temp/%2/").arg(servidor->port()).arg(pastaEmpresa1);
    // Runs the same two openings, a receipt and a file of the lot, for each way the desktop's
    // opener can fail. The server and the dialog recorder are shared by the cases, so warnings
    // pile up from one to the next.
    for (const RespostaDoAbridor& caso : falhasDoAbridor) {
        SCOPED_TRACE(caso.nome);
        // Lives for one pass of the loop and is declared before the window, so it is destroyed
        // after it.
        AbridorDeTeste xdgOpen(caso.tipo);
        desktop.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        auto janela = abrir();
        pesquisar(*janela, 0, QString(), QDate(2024, 2, 14), QDate(2024, 3, 15));
        // Checks the newest warning. The address is cut out of the message and the whole message
        // is then rebuilt from it and the expected failure, since the random file name cannot be
        // known beforehand. An assertion in here leaves just the lambda.
        const auto verAviso = [&](const char* operacao) {
            SCOPED_TRACE(operacao);
            const QString aviso = dlg().mensagens(TipoMensagem::Aviso).last();
            const QString endereco = aviso.section(QStringLiteral("no endereço "), -1);
            ASSERT_TRUE(endereco.startsWith(prefixo)) << aviso.toStdString();
            EXPECT_EQ(aviso, mensagemNaoAberto(endereco, {*caso.falha, 0, QString()}));
            EXPECT_TRUE(
                QFileInfo::exists(QDir(servidor->documentsFolder())
                                      .filePath(pastaEmpresa1 + u'/' + endereco.mid(prefixo.size()))));
            EXPECT_TRUE(
                registro->tudo().contains(QStringLiteral("Não foi possível abrir \"%1\", guardado em %2: ")
                                              .arg(endereco.mid(prefixo.size()), prefixo)))
                << registro->tudo().toStdString();
        };
        // Counted afresh in each case because earlier warnings are still recorded. Each opening
        // must add exactly one.
        const qsizetype antes = dlg().mensagens(TipoMensagem::Aviso).size();
        clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Recibo);
        concluir(janela.get());
        ASSERT_EQ(dlg().mensagens(TipoMensagem::Aviso).size(), antes + 1);
        verAviso("recibo");
        clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Acessorio);
        concluir(janela.get());
        clicar(janela->listaArquivos(), 0, EdocumentosDelegate::Regiao::VisualizaDoc); // BALANCETE MARCO.PDF
        concluir(janela.get());
        ASSERT_EQ(dlg().mensagens(TipoMensagem::Aviso).size(), antes + 2);
        verAviso("arquivo do lote");
    }
}

// The server is told to answer the report request without success. The window must then show its
// warning and leave the opener alone.
TEST_F(EDocumentosJanela, ARefusedReceiptGivesItsWarningAndOpensNothing) {
    iniciar({QStringLiteral("--report-fault"), QStringLiteral("no-success")});
    auto janela = abrir();
    pesquisar(*janela, 0, QString(), QDate(2024, 2, 14), QDate(2024, 3, 15));
    clicar(janela->listaLotes(), linhaDoLote(*janela, 2), EdocumentosDelegate::Regiao::Recibo);
    concluir(janela.get());
    EXPECT_TRUE(lancador.abertos().isEmpty());
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso),
              QStringList{QStringLiteral("Não foi possível carregar o recibo de entrega. ")});
}

TEST_F(EDocumentosJanela, ListingAndSendPageRenderToPictures) {
    iniciar();
    auto janela = abrir();
    pesquisar(*janela, 0, QString(), QDate(2024, 1, 1), QDate(2024, 3, 15));
    // The pictures are kept where TARVELIN_CAPTURAS says, to be looked at; otherwise they are only
    // painted and saved, which still runs every painting rule of the lists.
    TempDir temporaria;
    // An unset variable counts as empty, so by default the pictures go to a temporary folder that
    // disappears with the test.
    const QString pasta = qEnvironmentVariableIsEmpty("TARVELIN_CAPTURAS")
                              ? temporaria.path()
                              : qEnvironmentVariable("TARVELIN_CAPTURAS");
    QDir().mkpath(pasta);
    EXPECT_TRUE(janela->grab().save(QDir(pasta).filePath(QStringLiteral("edocumentos-listagem.png"))));
    clicar(janela->listaLotes(), linhaDoLote(*janela, 1), EdocumentosDelegate::Regiao::Acessorio);
    concluir(janela.get());
    EXPECT_TRUE(janela->grab().save(QDir(pasta).filePath(QStringLiteral("edocumentos-lote.png"))));
    // Leaves the page of the lot's files first, so the new lot starts from the listing.
    filho<QPushButton>(*janela, "btnCancelar")->click();
    novoLote(*janela);
    TempDir arquivos;
    escolher(*janela, QStringLiteral("FINANCEIRO"),
             {arquivos.write(QStringLiteral("extrato marco.ofx"), "1")});
    escolher(*janela, QStringLiteral("CONTABIL"),
             {arquivos.write(QStringLiteral("balancete.pdf"), "%PDF"),
              arquivos.write(QStringLiteral("nfe 123.xml"), "<x/>")});
    EXPECT_TRUE(janela->grab().save(QDir(pasta).filePath(QStringLiteral("edocumentos-envio.png"))));
}

// The demonstration's road: the firm's staff open the tile, read its notice, send a lot to one of the
// demo's departments and open its receipt.
TEST_F(EDocumentosJanela, TheDemoSendsALotFromTheTileAndOpensItsReceipt) {
    // Starts the server directly and not through iniciar(): the demonstration brings its own data.
    // The archive path of the fixture stays unset, so contar() cannot be used here.
    servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--demo")});
    TempDir pasta;
    // The key comes from a new settings file in the temporary folder. Login and main window are
    // given the same key and folder, as two parts of one installation.
    const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    TfrmLogin login({&dlg(), pasta.path(), QStringLiteral("estacao1"), chave, servidor->config()});
    ASSERT_TRUE(entrarNaDemo(login, QStringLiteral("suporte@tarvelin.demo")));
    TfrmPrincipal::Ambiente a = ambientePrincipal(dlg(), lancador, pasta.path(), chave, servidor->config());
    FabricaJanelas::Ambiente janelas;
    janelas.baseDocumentos = baseDocumentos(*servidor);
    janelas.pausaEDocumentos = [](int) {};
    // Takes just the chooser from a temporary environment. The lambda refers to the fixture and
    // not to that environment, so it stays valid, and escolher() works here as in the other tests.
    janelas.escolherArquivos = ambiente().escolherArquivos;
    TfrmPrincipal principal(a, janelas);
    principal.show();
    principal.aposLogin(login.tomarDadosLogados());
    // Activation continues after aposLogin returns, so the test waits for it to end before
    // choosing the company, and waits again after that choice.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));

    principal.clicarBloco(TfrmPrincipal::Bloco::DigitalizacaoDocumentos);
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Aviso).size(), 1); // the notice
    TfrmEDocumentos* janela = nullptr;
    // The main window creates the documents window itself, so the test looks for it among the
    // application's top-level windows. The pointer is borrowed: it is closed at the end, not
    // deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* j = qobject_cast<TfrmEDocumentos*>(w))
            janela = j;
    ASSERT_NE(janela, nullptr);
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(principal.isVisible());
    EXPECT_TRUE(janela->podeEditar());

    novoLote(*janela);
    ASSERT_FALSE(janela->protocolo().isEmpty());
    TempDir arquivos;
    escolher(*janela, QStringLiteral("FISCAL"),
             {arquivos.write(QStringLiteral("apuracao.pdf"), pdfBinario())});
    enviar(*janela);
    EXPECT_EQ(dlg().mensagens(TipoMensagem::Informacao).size(), 1);
    // The lot is posted by the program's own clock: a range around today holds it, midnight or not.
    const QDate hoje = QDate::currentDate();
    pesquisar(*janela, 0, QString(), hoje.addDays(-1), hoje.addDays(1));
    ASSERT_EQ(janela->modeloLotes()->linhas().size(), 1);
    clicar(janela->listaLotes(), 0, EdocumentosDelegate::Regiao::Recibo);
    concluir(janela);
    ASSERT_EQ(lancador.abertos().size(), 1);
    const QString endereco = lancador.abertos().first();
    // The last two parts of the address are the company's folder and the file name, the same
    // layout as under the documents folder on disk.
    EXPECT_TRUE(QFileInfo::exists(QDir(servidor->documentsFolder()).filePath(endereco.section(u'/', -2))))
        << endereco.toStdString();
    EXPECT_TRUE(dlg().mensagens(TipoMensagem::Erro).isEmpty());
    // Closing has to bring the main window back, or the user would be left with no window at all.
    janela->close();
    EXPECT_TRUE(principal.isVisible());
}
