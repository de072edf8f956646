/*
 * Drives a TfrmGerenciarDFe window through its print, report and XML download buttons against a
 * server process started for the test, then checks what was asked, written, opened and said. A
 * test calls iniciar first, since base and abrir dereference the server, then abrir and listarNFe,
 * and then clicks a button and waits with concluir. The outcome is read from several sides: the
 * requests the server noted, the files under its documents folder or the local data folder, the
 * addresses handed to the opener, the dialogs, the toast and the log. The fixture's members carry
 * over between the rounds of a looping test, so several checks compare with a count taken earlier.
 * The last test skips the window and calls the download routine directly, to control its stop
 * request.
 */
#include "AbridorDeTeste.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "DownloadXml.h"
#include "EsperarAte.h"
#include "Exception.h"
#include "FiltroGerenciar.h"
#include "GerenciarModel.h"
#include "LancadorGravador.h"
#include "Loading.h"
#include "QDUtils.h"
#include "RegistroMemoria.h"
#include "SentidoSql.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uGerenciarDFe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <memory>

namespace {

// Access keys of the notes the tests name, by note id. In the 44-digit keys the eight digits from
// position 35 repeat the id: 00000103 gives 103, which linhaDe relies on for notes without an
// entry here. Note 901 holds a relative path in place of a key, to prove that such text names no
// file. The map is const, so chaves[103] reads a value and cannot insert one.
const QMap<int, QString> chaves{{103, QStringLiteral("35240110000000815657550010000001031000001030")},
                                {104, QStringLiteral("35240210000000823576550010000001041000001040")},
                                {105, QStringLiteral("35240210000000831495550010000001051000001050")},
                                {901, QStringLiteral("../../x")}};

// The XML the seed stored (as Base64 text in the blob) for a received note.
QByteArray xmlRecebido(int nfeId) {
    // The first arg fills %1 with the key and the second fills %2 with the id. The accented
    // letters take two bytes each in UTF-8, so a wrong text conversion on the way to disk would
    // show up in the byte comparison.
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe "
                "Id=\"NFe%1\"><dest><xNome>Recebida %2 ção</xNome></dest></infNFe></NFe></nfeProc>")
                .arg(chaves.value(nfeId))
                .arg(nfeId))
        .toUtf8();
}

// The segments of a report request after its method, decoded as the server decodes them.
QStringList segmentosDoRelatorio(const QJsonObject& pedido) {
    // A request without a path gives an empty text and so no segments, which the callers' size
    // check reports before they index the list.
    const QString caminho = pedido.value(QStringLiteral("path")).toString();
    QStringList out;
    // The split comes before the decoding, so an encoded slash inside a segment cannot cut it in
    // two. The first five pieces are dropped, counting the empty one in front of the leading
    // slash.
    for (const QString& s : caminho.split(u'/').mid(5)) {
        // Percent escapes are undone before the bracketed marks. In the other order, a "%"
        // restored from "(@)" could be taken with the next two characters as an escape. For
        // example, "100(@) S[&]A (&)1" becomes "100% S/A #1".
        QString t = QUrl::fromPercentEncoding(s.toUtf8());
        t.replace(QLatin1String("[&]"), QLatin1String("/"));
        t.replace(QLatin1String("(&)"), QLatin1String("#"));
        t.replace(QLatin1String("(@)"), QLatin1String("%"));
        out << t;
    }
    return out;
}

// Owns what a window borrows: the server, the scripted dialogs, the openers, the data folder and
// the log. The windows themselves are locals of the tests, so they are gone before these members
// are.
class ImpressaoGerenciar : public ::testing::Test {
protected:
    // Starts a server with both seeds and the extra options, and replaces the one held before. The
    // new process is built before the old one is released, so a test that loops must have dropped
    // its window from the previous round by then.
    void iniciar(const QStringList& extras = {}) {
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_GERENCIAR),
                        QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_EMITIDOS)} +
            extras);
    }
    // Runs after the test's own locals are destroyed but while the fixture's members still exist,
    // so work that outlives a window can still reach the server and the log.
    void TearDown() override { aguardarTarefas(); }
    QString base() const { return baseDocumentos(*servidor); }
    // With `abridor` the window opens documents with the desktop's opener; else it notes them.
    std::unique_ptr<TfrmGerenciarDFe> abrir(ILancador* abridor = nullptr) {
        // The environment takes the addresses of fixture members, so the returned window must not
        // outlive the fixture.
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config(registro);
        // The fixed clock makes the default range predictable: with 15 March 2024 the reports are
        // expected to cover 01.12.2023 to 15.03.2024.
        a.agora = [] { return QDateTime(QDate(2024, 3, 15), QTime(14, 0)); };
        a.lancador = abridor ? abridor : &lancador;
        a.baseDocumentos = base();
        a.pastaDados = dados.path();
        auto janela = std::make_unique<TfrmGerenciarDFe>(a);
        // The user and the active company are given before the window is shown. Company "1" comes
        // back as the first segment of a report request.
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = QStringLiteral("1");
        janela->preparar(d);
        janela->show();
        return janela;
    }
    // Every NF-e of the company in the default range, whatever its manifestation or situation.
    static void listarNFe(TfrmGerenciarDFe& janela) {
        // Both boxes are set before the click because the search reads its filter from the
        // controls. An ASSERT failing in this helper returns from the helper alone, and the
        // calling test goes on.
        filho<QComboBox>(janela, "edtSituacaoManifestoNfe")->setCurrentIndex(0);
        filho<QComboBox>(janela, "edtSituacaoNFe")->setCurrentIndex(0);
        filho<QPushButton>(janela, "btnPesquisaNFe")->click();
        concluir(&janela);
        ASSERT_GT(janela.modeloNFe()->rowCount(), 5) << janela.ultimoToast().texto.toStdString();
    }
    // Finds the first row holding the note in either grid. When there is none it records a failure
    // and returns -1, which makes an invalid model index for the caller.
    static int linhaDe(const TfrmGerenciarDFe& janela, QTableView* grade, int nfeId) {
        // The key column is looked up in both models, since the two lists need not place NFE_CHAVE
        // at the same position.
        const int c = janela.modeloNFe()->coluna(QStringLiteral("NFE_CHAVE"));
        const int c2 = janela.modeloCTe()->coluna(QStringLiteral("NFE_CHAVE"));
        for (int r = 0; r < grade->model()->rowCount(); ++r) {
            const QString chave =
                grade->model()->index(r, grade == janela.gradeNFe() ? c : c2).data(Qt::EditRole).toString();
            // Two comparisons are needed. Note 901 is found by its whole text, as it is too short
            // to have digits at position 35. Note 302 has no entry in the map and is found by
            // those digits. The "?" default keeps an unknown id from matching a row whose key is
            // empty.
            if (chave == chaves.value(nfeId, QStringLiteral("?")) || chave.mid(35, 8).toInt() == nfeId)
                return r;
        }
        ADD_FAILURE() << "nota " << nfeId << " fora da lista";
        return -1;
    }
    // Ticks the check box in column 0, which is what the XML download goes by. The print buttons
    // go by the current row, set in escolherNota.
    static void marcar(TfrmGerenciarDFe& janela, const QList<int>& ids) {
        QTableView* grade = janela.gradeNFe();
        for (int id : ids)
            EXPECT_TRUE(grade->model()->setData(grade->model()->index(linhaDe(janela, grade, id), 0),
                                                Qt::Checked, Qt::CheckStateRole));
    }
    // Turns a document's address into the path of the file on disk by cutting off the base
    // address. It does not check the prefix, so the tests assert it before they read the file.
    QString arquivoDoEndereco(const QString& endereco) const {
        return QDir(servidor->documentsFolder()).filePath(endereco.mid(base().size()));
    }
    QJsonObject ultimoRelatorio() const {
        // The walk starts at the newest request because others, such as list searches, may stand
        // among the reports. Without a report the result is an empty object, which yields no
        // segments.
        const auto pedidos = servidor->requests();
        for (auto it = pedidos.rbegin(); it != pedidos.rend(); ++it)
            if (it->value(QStringLiteral("path")).toString().contains(QLatin1String("/TdmReport/")))
                return *it;
        return {};
    }

    // Makes the note's row the current one without ticking its box.
    void escolherNota(TfrmGerenciarDFe& janela, int nfeId) {
        janela.gradeNFe()->setCurrentIndex(
            janela.gradeNFe()->model()->index(linhaDe(janela, janela.gradeNFe(), nfeId), 5));
    }
    // Switches to the CT-e list, reads it and makes note 302 current. The search must be over
    // before the row is looked up.
    void listarCTe(TfrmGerenciarDFe& janela) {
        filho<QPushButton>(janela, "btnCTe")->click();
        filho<QPushButton>(janela, "btnPesquisaCTe")->click();
        concluir(&janela);
        janela.gradeCTe()->setCurrentIndex(
            janela.gradeCTe()->model()->index(linhaDe(janela, janela.gradeCTe(), 302), 5));
    }

    // Declared first and so destroyed last, after the log, the folder and the openers.
    std::unique_ptr<AppServerProcess> servidor;
    DialogosRoteirizados dialogos;
    // Stands in for the desktop when abrir gets no opener. It notes the addresses and opens
    // nothing.
    LancadorGravador lancador;
    // The real opener, used with an AbridorDeTeste that decides how opening turns out.
    LancadorSistema desktop;
    // The window's data folder. Excel reports are saved in "Documents" under it, while PDFs stay
    // in the server's folder.
    TempDir dados;
    // Shared because both the server's configuration and the tests need it. It gathers lines over
    // a whole test, including those of earlier rounds of a loop.
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
};

TEST_F(ImpressaoGerenciar, DanfeAndDacteOpenTheRenderedFileUnderANewNameEachTime) {
    iniciar();
    auto janela = abrir();
    // An empty list has no current note: nothing is asked.
    const qsizetype antes = servidor->requests().size();
    // All four buttons are pressed before a single wait, so a request started by one of them would
    // be counted below.
    for (const char* botao : {"recImprimeDanfe", "btnImprimeDacte", "btnImpressao", "btnDownloadsXML"})
        filho<QPushButton>(*janela, botao)->click();
    concluir(janela.get());
    EXPECT_EQ(servidor->requests().size(), antes);
    EXPECT_TRUE(dialogos.chamadas().isEmpty()); // not even a question or a folder

    listarNFe(*janela);
    janela->gradeNFe()->setCurrentIndex(
        janela->gradeNFe()->model()->index(linhaDe(*janela, janela->gradeNFe(), 105), 5));
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    // The same note is printed again to prove that the second file gets another name and does not
    // replace the first.
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    filho<QPushButton>(*janela, "btnCTe")->click();
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    janela->gradeCTe()->setCurrentIndex(
        janela->gradeCTe()->model()->index(linhaDe(*janela, janela->gradeCTe(), 302), 5));
    filho<QPushButton>(*janela, "btnImprimeDacte")->click();
    concluir(janela.get());

    // Openings are kept in the order of the clicks: two DANFEs, then one DACTE. The size is
    // asserted before the list is indexed.
    const QStringList abertos = lancador.abertos();
    ASSERT_EQ(abertos.size(), 3);
    EXPECT_NE(abertos[0], abertos[1]);
    struct Esperado {
        QString sufixo;
        // The test server writes the request into the PDF it renders, so this text proves that the
        // right method ran for the right note, which a name ending alone would not.
        QByteArray pedido;
    } esperados[] = {{QStringLiteral("-nfe.pdf"), "getDanfe 105 |"},
                     {QStringLiteral("-nfe.pdf"), "getDanfe 105 |"},
                     {QStringLiteral("-cte.pdf"), "getDacte 302 |"}};
    // The name is 32 upper-case hexadecimal digits followed by the kind of document.
    const QRegularExpression forma(QStringLiteral("^[0-9A-F]{32}-(nfe|cte)\\.pdf$"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Fatal on purpose: arquivoDoEndereco would cut an address with another prefix at the
        // wrong place.
        ASSERT_TRUE(abertos[i].startsWith(base() + pastaEmpresa1 + u'/')) << abertos[i].toStdString();
        EXPECT_TRUE(abertos[i].endsWith(esperados[i].sufixo));
        EXPECT_TRUE(forma.match(abertos[i].section(u'/', -1)).hasMatch()) << abertos[i].toStdString();
        const QByteArray pdf = TempDir::read(arquivoDoEndereco(abertos[i]));
        EXPECT_TRUE(pdf.startsWith("%PDF"));
        EXPECT_TRUE(pdf.contains(esperados[i].pedido));
    }
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    // A print that works is silent, with neither a dialog nor a toast.
    EXPECT_TRUE(janela->ultimoToast().texto.isEmpty());
}

TEST_F(ImpressaoGerenciar, PrintsTheServerDidNotRenderGiveEachOperationsFeedbackAndOpenNothing) {
    // With this option the server answers report calls without a rendered document, while the
    // lists still work.
    iniciar({QStringLiteral("--report-fault"), QStringLiteral("no-success")});
    auto janela = abrir();
    listarNFe(*janela);
    // No row is chosen here: the search has already left a current note, otherwise the click would
    // ask nothing.
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    ASSERT_EQ(dialogos.chamadas().size(), 1);
    EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, TipoMensagem::Aviso);
    EXPECT_EQ(dialogos.chamadas().last().texto,
              QStringLiteral("Não foi possível carregar o Danfe. Tenta novamente, mais tarde!"));
    // The answer is queued before the click, as the question comes up while the click is being
    // handled.
    dialogos.responder(Resposta::Nao);
    filho<QPushButton>(*janela, "btnImpressao")->click();
    concluir(janela.get());
    // The count is two because the DANFE warning is still in it. The failed PDF report adds no
    // message of its own.
    EXPECT_EQ(dialogos.chamadas().size(), 2); // the Excel question, then nothing
    filho<QPushButton>(*janela, "btnCTe")->click();
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    filho<QPushButton>(*janela, "btnImprimeDacte")->click();
    concluir(janela.get());
    // A failed DACTE is told in a toast, where the DANFE used a dialog. The trailing space belongs
    // to the expected text.
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Não foi possível carregar o Dacte. Tenta novamente, mais tarde! "));
    EXPECT_EQ(janela->ultimoToast().cor, corErro);
    EXPECT_TRUE(lancador.abertos().isEmpty());
    EXPECT_TRUE(arquivosSob(servidor->documentsFolder()).isEmpty());
}

TEST_F(ImpressaoGerenciar, TheReportFollowsTheDateKindTheManifestationAndTheExcelAnswer) {
    iniciar();
    auto janela = abrir();
    listarNFe(*janela);
    // Either date kind 1 or manifestation 5 is enough for the "Confirmadas" method, and a yes to
    // the question adds "Excel" to its name. Thus (0, 5, no) gives GetRelatorioConfirmadas and (0,
    // 0, yes) gives GetRelatorioSimplesExcel.
    struct Caso {
        const char* nome;
        int tipoData;
        int manifesto;
        Resposta excel;
        QString metodo;
    } casos[] = {
        {"simples", 0, 0, Resposta::Nao, QStringLiteral("GetRelatorioSimples")},
        {"data de confirmação", 1, 0, Resposta::Nao, QStringLiteral("GetRelatorioConfirmadas")},
        {"confirmadas por emissão", 0, 5, Resposta::Nao, QStringLiteral("GetRelatorioConfirmadas")},
        {"simples em Excel", 0, 0, Resposta::Sim, QStringLiteral("GetRelatorioSimplesExcel")},
        {"confirmadas em Excel", 1, 5, Resposta::Sim, QStringLiteral("GetRelatorioConfirmadasExcel")},
    };
    QStringList nomes;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Both boxes are set again in each round because a report can turn them. After the third
        // case the date kind may no longer be 0, which the fourth case needs.
        filho<QComboBox>(*janela, "edtDataNFe")->setCurrentIndex(c.tipoData);
        filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(c.manifesto);
        dialogos.responder(c.excel);
        filho<QPushButton>(*janela, "btnImpressao")->click();
        concluir(janela.get());
        EXPECT_EQ(dialogos.chamadas().last().texto, QStringLiteral("DESEJA GERAR O RELATÓRIO EM EXCEL ?"));
        const QJsonObject pedido = ultimoRelatorio();
        EXPECT_TRUE(pedido.value(QStringLiteral("path")).toString().contains(u'/' + c.metodo + u'/'));
        const QStringList s = segmentosDoRelatorio(pedido);
        // The five segments are the company, the file name, the SQL statement and the two ends of
        // the range. The size is checked first because the lines below index them.
        ASSERT_EQ(s.size(), 5);
        EXPECT_EQ(s[0], QStringLiteral("1"));
        EXPECT_EQ(s[3], QStringLiteral("01.12.2023"));
        EXPECT_EQ(s[4], QStringLiteral("15.03.2024"));
        // The names are collected to show after the loop that no two reports shared one.
        nomes << s[1];
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+[0-9A-F]{32}$")).match(s[1]).hasMatch())
            << s[1].toStdString();
        // Covers the PDF and the Excel form of the method. The comparison works both ways: the
        // event condition must be there for confirmed notes and must be absent from the simple
        // report.
        const bool confirmadas = c.metodo.contains(QLatin1String("Confirmadas"));
        // The confirmed-notes report asks for the confirmation events of the range.
        EXPECT_EQ(sentidoSql(s[2]).condicoes.contains(QStringLiteral(
                      "EV.NFE_EVENTOS_DATA_HORA BETWEEN '01.12.2023 00:00:00' AND '15.03.2024 23:59:59'")),
                  confirmadas);
        EXPECT_TRUE(s[2].startsWith(QStringLiteral("SELECT N.*,")));
        const QString aberto = lancador.abertos().last();
        // The second segment names the file in both forms, but the place differs: the workbook is
        // a local file under the data folder, while the PDF is opened by its address on the
        // server.
        if (c.excel == Resposta::Sim) {
            const QString planilha =
                QDir(dados.path()).filePath(QStringLiteral("Documents/") + s[1] + QStringLiteral(".xlsx"));
            EXPECT_EQ(aberto, planilha);
            // An .xlsx file is a ZIP archive, and these four bytes open one.
            EXPECT_TRUE(TempDir::read(planilha).startsWith("PK\x03\x04"));
        } else {
            EXPECT_EQ(aberto, base() + pastaEmpresa1 + u'/' + s[1] + QStringLiteral(".pdf"));
            EXPECT_TRUE(TempDir::read(arquivoDoEndereco(aberto)).startsWith("%PDF"));
        }
    }
    EXPECT_EQ(lancador.abertos().size(), 5);
    nomes.removeDuplicates();
    EXPECT_EQ(nomes.size(), 5);
}

// The simple report sends the NF-e list's own statement, and that statement turns the filter
// controls as a search does: a ciência date kind picks its manifestation, unless a search by number
// or key sets the date kind aside.
TEST_F(ImpressaoGerenciar, TheSimpleReportTurnsTheFilterControlsAsTheListSearchDoes) {
    iniciar();
    auto janela = abrir();
    listarNFe(*janela);
    // The last number is the manifestation box after the report. In the first case 6 turns into 2
    // because of date kind 2. In the third, the number "100" sets the date kind aside and 6 stays.
    // Date kind 3 leaves its 1 as it was.
    struct Caso {
        const char* nome;
        int campo;
        QString texto;
        int tipoData;
        int manifesto;
        int manifestoDepois;
    } casos[] = {
        {"ciência, default manifestation", 0, {}, 2, 6, 2},
        {"ciência, every manifestation, by emitter", 2, QStringLiteral("LOJA"), 2, 0, 2},
        {"ciência set aside by a search by number", 0, QStringLiteral("100"), 2, 6, 6},
        {"download date", 0, {}, 3, 1, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        filho<QComboBox>(*janela, "edtCampoPesquisaNFe")->setCurrentIndex(c.campo);
        filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(c.texto);
        filho<QComboBox>(*janela, "edtDataNFe")->setCurrentIndex(c.tipoData);
        filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(c.manifesto);
        // The expected statement is taken before the click, as the click may change the controls
        // it is built from. It is compared through sentidoSql and not as raw text.
        const SentidoSql esperado = sentidoSql(FiltroGerenciar::sqlNFe(janela->filtroNFe()).sql);
        dialogos.responder(Resposta::Nao);
        filho<QPushButton>(*janela, "btnImpressao")->click();
        concluir(janela.get());
        const QJsonObject pedido = ultimoRelatorio();
        EXPECT_TRUE(pedido.value(QStringLiteral("path")).toString().contains(u"/GetRelatorioSimples/"));
        const QStringList segmentos = segmentosDoRelatorio(pedido);
        ASSERT_EQ(segmentos.size(), 5);
        EXPECT_EQ(sentidoSql(segmentos[2]), esperado);
        // The date kind itself does not move, even where the search sets it aside.
        EXPECT_EQ(filho<QComboBox>(*janela, "edtDataNFe")->currentIndex(), c.tipoData);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), c.manifestoDepois);
    }
}

// The report form of the NF-e list builds the statement, escaped for the server path, and reads
// nothing; the controls turn as for a search ("Confirmadas" picks the confirmation date kind).
TEST_F(ImpressaoGerenciar, TheListsReportFormOnlyBuildsTheEscapedStatement) {
    iniciar();
    auto janela = abrir();
    filho<QComboBox>(*janela, "edtCampoPesquisaNFe")->setCurrentIndex(2);
    // Holds the three characters looked for below, "/", "%" and "#", so that the escaping has
    // something to do.
    filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(QStringLiteral("100% S/A #1"));
    filho<QComboBox>(*janela, "edtDataNFe")->setCurrentIndex(0);
    filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(5);
    // Built before getDados is called, since that call moves the date kind from 0 to 1.
    const QString sql = FiltroGerenciar::sqlNFe(janela->filtroNFe()).sql;
    const qsizetype antes = servidor->requests().size();
    QString istr;
    EXPECT_TRUE(janela->getDados(istr, true));
    EXPECT_EQ(istr, TQDUtils::adjustParameter(sql));
    for (const QChar c : {u'/', u'%', u'#'})
        EXPECT_FALSE(istr.contains(c)) << istr.toStdString();
    // The request count alone could miss a read that has been queued but not sent, so the window's
    // running tasks are checked as well.
    EXPECT_EQ(tarefasEmAndamentoDe(janela.get()), 0);
    EXPECT_EQ(servidor->requests().size(), antes);
    EXPECT_EQ(filho<QComboBox>(*janela, "edtDataNFe")->currentIndex(), 1);
    EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), 5);

    // A search text the server could never hold makes no statement: said to the caller.
    filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(QStringLiteral("S/A\x01"));
    // The control character at the end of the text makes the call throw. The caller gets an
    // exception and not a partial statement, and no request goes out.
    EXPECT_THROW(janela->getDados(istr, true), Exception);
    EXPECT_EQ(servidor->requests().size(), antes);
}

// The workbook is found wherever the server's answer puts its member "EXCEL": inside an object, in
// an array of rows, in lower case, or all of these at once; and its Base64 text is read whole or in
// lines of 76 characters joined by CR LF, as the firm's server writes Base64.
TEST_F(ImpressaoGerenciar, AnExcelReportFindsItsWorkbookWhereverTheAnswerNestsIt) {
    // Builds one option pair. Pairs can be joined with + so that a single server applies several
    // shapes together.
    const auto forma = [](const char* f) {
        return QStringList{QStringLiteral("--excel-shape"), QLatin1String(f)};
    };
    const QStringList emLinhas{QStringLiteral("--base64-lines")};
    const QStringList formas[] = {
        forma("in-object"),
        forma("in-array"),
        forma("lower-case"),
        forma("in-object") + forma("in-array") + forma("lower-case"),
        emLinhas,
        forma("in-object") + forma("in-array") + forma("lower-case") + emLinhas,
    };
    for (const QStringList& opcoes : formas) {
        SCOPED_TRACE(opcoes.join(u' ').toStdString());
        // The options are read when the server starts, so each shape gets a server and a window of
        // its own.
        iniciar(opcoes);
        auto janela = abrir();
        listarNFe(*janela);
        // The opener's record runs on through the loop, so this round's opening is judged by the
        // difference.
        const qsizetype abertos = lancador.abertos().size();
        dialogos.responder(Resposta::Sim);
        filho<QPushButton>(*janela, "btnImpressao")->click();
        concluir(janela.get());
        const QStringList s = segmentosDoRelatorio(ultimoRelatorio());
        ASSERT_EQ(s.size(), 5);
        const QString planilha =
            QDir(dados.path()).filePath(QStringLiteral("Documents/") + s[1] + QStringLiteral(".xlsx"));
        ASSERT_EQ(lancador.abertos().size(), abertos + 1);
        EXPECT_EQ(lancador.abertos().last(), planilha);
        const QByteArray bytes = TempDir::read(planilha);
        EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
        // The server puts the method's name in the workbook it makes. Finding it shows that the
        // Base64 text was decoded beyond its first bytes, also when it came in lines.
        EXPECT_TRUE(bytes.contains("GetRelatorioSimplesExcel"));
        EXPECT_TRUE(janela->ultimoToast().texto.isEmpty()) << janela->ultimoToast().texto.toStdString();
    }
}

// An Excel report whose workbook does not come, comes damaged or cannot be written is said on the
// window and in the log; nothing opens and no workbook is left.
TEST_F(ImpressaoGerenciar, AnExcelReportWithoutItsWorkbookIsReportedAndOpensNothing) {
    struct Caso {
        const char* nome;
        QStringList opcoes;
        bool pastaOcupada; // a file where the "Documents" folder goes
        QString motivo;
    } casos[] = {
        {"the server rendered nothing",
         {QStringLiteral("--report-fault"), QStringLiteral("no-success")},
         false,
         QStringLiteral("O servidor não gerou o relatório em Excel: ERRO AO GERAR RELATORIO")},
        {"no workbook in the answer",
         {QStringLiteral("--report-fault"), QStringLiteral("no-excel")},
         false,
         QStringLiteral("A resposta do servidor não trouxe a planilha do relatório.")},
        {"a damaged workbook",
         {QStringLiteral("--report-fault"), QStringLiteral("bad-excel")},
         false,
         QStringLiteral("A planilha do relatório chegou danificada do servidor.")},
        {"a folder that cannot be made",
         {},
         true,
         QStringLiteral("Não foi possível gravar a planilha do relatório. ")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        iniciar(caso.opcoes);
        const QString documentos = dados.file(QStringLiteral("Documents"));
        // A plain file with the folder's name stops the folder from being made, so the failure
        // happens on this side after a good answer from the server.
        if (caso.pastaOcupada)
            dados.write(QStringLiteral("Documents"), "não é uma pasta");
        auto janela = abrir();
        listarNFe(*janela);
        // Questions from earlier rounds are still in the list, hence the difference.
        const int perguntas = int(dialogos.chamadas().size());
        dialogos.responder(Resposta::Sim);
        filho<QPushButton>(*janela, "btnImpressao")->click();
        concluir(janela.get());
        EXPECT_EQ(dialogos.chamadas().size(), perguntas + 1); // the Excel question only
        // Only the beginning is compared, because the folder case may add the cause after its
        // fixed text.
        EXPECT_TRUE(janela->ultimoToast().texto.startsWith(QStringLiteral("Erro. ") + caso.motivo))
            << janela->ultimoToast().texto.toStdString();
        EXPECT_EQ(janela->ultimoToast().cor, corErro);
        // The log still holds the earlier cases, but the four reasons differ, so an old entry
        // cannot satisfy this check.
        EXPECT_TRUE(registro->tudo().contains(caso.motivo)) << registro->tudo().toStdString();
        EXPECT_TRUE(lancador.abertos().isEmpty());
        EXPECT_TRUE(arquivosSob(dados.path()).filter(QStringLiteral(".xlsx")).isEmpty());
        // Clears the way for "Documents" again. It has no effect when no such file exists, and the
        // result is not needed.
        QFile::remove(documentos);
    }
}

// A document the desktop cannot open is named with where it is kept, so the user can still reach it:
// the rendered PDF by its address on the server, the workbook by its folder.
TEST_F(ImpressaoGerenciar, DocumentsTheDesktopCannotOpenAreNamedWithWhereTheyAreKept) {
    iniciar();
    for (const RespostaDoAbridor& caso : falhasDoAbridor) {
        SCOPED_TRACE(caso.nome);
        // Takes the desktop opener's place for this round and fails in the way the case describes.
        // It is created before the window and so outlives it.
        AbridorDeTeste abridor(caso.tipo);
        // The time allowed for a document to show depends on the kind of opener, so it is set
        // again in each round.
        desktop.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        auto janela = abrir(&desktop);
        listarNFe(*janela);
        escolherNota(*janela, 105);
        int antes = int(dialogos.mensagens(TipoMensagem::Aviso).size());
        // Each operation carries its own click, since the reports need an answer first and the
        // DACTE needs its list. The lambdas refer to this round's window and must not be kept
        // beyond it. The DACTE comes last because it switches the window to the CT-e list.
        struct Operacao {
            const char* nome;
            std::function<void()> clicar;
            QString sufixo;
        } operacoes[] = {
            {"Danfe", [&] { filho<QPushButton>(*janela, "recImprimeDanfe")->click(); },
             QStringLiteral("-nfe.pdf")},
            {"Relatório em PDF",
             [&] {
                 dialogos.responder(Resposta::Nao);
                 filho<QPushButton>(*janela, "btnImpressao")->click();
             },
             QStringLiteral(".pdf")},
            {"Relatório em Excel",
             [&] {
                 dialogos.responder(Resposta::Sim);
                 filho<QPushButton>(*janela, "btnImpressao")->click();
             },
             QStringLiteral(".xlsx")},
            {"Dacte",
             [&] {
                 listarCTe(*janela);
                 filho<QPushButton>(*janela, "btnImprimeDacte")->click();
             },
             QStringLiteral("-cte.pdf")},
        };
        for (const Operacao& op : operacoes) {
            SCOPED_TRACE(op.nome);
            op.clicar();
            concluir(janela.get());
            const QStringList avisos = dialogos.mensagens(TipoMensagem::Aviso);
            // Exactly one new warning is expected for each operation. The check is fatal because
            // the text is then taken from the last one.
            ASSERT_EQ(avisos.size(), antes + 1);
            const QString aviso = avisos.last();
            if (op.sufixo == QLatin1String(".xlsx")) {
                // The workbook saved under the data folder, by its name and folder.
                const QString nome = aviso.section(u'"', 1, 1);
                // The name is the text between the first pair of quotation marks in the warning.
                // It must have the right ending before a path is made from it.
                ASSERT_TRUE(nome.endsWith(op.sufixo)) << aviso.toStdString();
                const QString planilha = QDir(dados.path()).filePath(QStringLiteral("Documents/") + nome);
                EXPECT_TRUE(TempDir::read(planilha).startsWith("PK\x03\x04"));
                // The same builder that makes the message gives the expected text, with the
                // failure this case stands for.
                EXPECT_EQ(aviso, mensagemNaoAberto(planilha, {*caso.falha, 0, QString()}));
                EXPECT_TRUE(aviso.endsWith(QStringLiteral("guardado na pasta ") +
                                           dados.file(QStringLiteral("Documents"))));
                EXPECT_TRUE(registro->tudo().contains(
                    QStringLiteral("Não foi possível abrir \"%1\", guardado em %2: ")
                        .arg(nome, dados.file(QStringLiteral("Documents")))))
                    << registro->tudo().toStdString();
            } else {
                // The document the server rendered, by its whole address.
                const QString endereco = aviso.section(QStringLiteral("no endereço "), -1);
                // If the words before the address were missing, section would return the whole
                // warning and this check would stop the test, with the warning printed.
                ASSERT_TRUE(endereco.startsWith(base() + pastaEmpresa1 + u'/')) << aviso.toStdString();
                EXPECT_TRUE(endereco.endsWith(op.sufixo));
                EXPECT_TRUE(TempDir::read(arquivoDoEndereco(endereco)).startsWith("%PDF"));
                EXPECT_EQ(aviso, mensagemNaoAberto(endereco, {*caso.falha, 0, QString()}));
                EXPECT_TRUE(registro->tudo().contains(
                    QStringLiteral("Não foi possível abrir \"%1\", guardado em %2: ")
                        .arg(endereco.section(u'/', -1), base() + pastaEmpresa1 + u'/')))
                    << registro->tudo().toStdString();
            }
            // Moves the baseline on by the warning just checked, so that the next operation is
            // again expected to add one.
            ++antes;
        }
        EXPECT_TRUE(janela->ultimoToast().texto.isEmpty());
    }
}

TEST_F(ImpressaoGerenciar, ADocumentTheDesktopOpensSaysNothing) {
    iniciar();
    AbridorDeTeste abridor(AbridorDeTeste::Tipo::Abre);
    auto janela = abrir(&desktop);
    listarNFe(*janela);
    escolherNota(*janela, 105);
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    concluir(janela.get());
    // The address as the opener received it, which shows that it reached the desktop side
    // unchanged.
    const QString aberto = abridor.recebido();
    ASSERT_TRUE(aberto.startsWith(base() + pastaEmpresa1 + u'/')) << aberto.toStdString();
    EXPECT_TRUE(aberto.endsWith(QStringLiteral("-nfe.pdf")));
    EXPECT_TRUE(TempDir::read(arquivoDoEndereco(aberto)).startsWith("%PDF"));
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    EXPECT_FALSE(registro->tudo().contains(QStringLiteral("Não foi possível abrir")));
}

// A viewer run in the opener's place stays while the user reads: the window is free meanwhile and
// closes without waiting for it.
TEST_F(ImpressaoGerenciar, AViewerThatStaysOpenHoldsNeitherTheWindowNorItsEnd) {
    iniciar();
    AbridorDeTeste abridor(AbridorDeTeste::Tipo::Fica);
    desktop.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(AbridorDeTeste::Tipo::Fica));
    auto janela = abrir(&desktop);
    listarNFe(*janela);
    escolherNota(*janela, 105);
    filho<QPushButton>(*janela, "recImprimeDanfe")->click();
    // Waits for the viewer to be running and not for the window's work to finish, as the viewer
    // stays open by design.
    ASSERT_TRUE(esperarAte([&] { return abridor.pronto(); }));
    // The loading overlay would cover the window and block it while the user reads.
    EXPECT_FALSE(janela->findChild<QWidget*>(QStringLiteral("TLoadingOverlay")));
    // The list can be read again while the viewer shows the DANFE.
    const qsizetype antes = servidor->requests().size();
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    // A new request is enough to prove that the click got through. The window is then closed
    // without waiting for the answer.
    ASSERT_TRUE(esperarAte([&] { return servidor->requests().size() > antes; }));
    janela.reset();
    // Signal 0 delivers nothing and only tests whether the process exists, so a result of 0 means
    // closing the window did not end the viewer.
    EXPECT_EQ(::kill(abridor.pid(), 0), 0) << "the viewer goes on";
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
}

TEST_F(ImpressaoGerenciar, XmlOfTheSelectedNotesIsWrittenByteForByteOnlyUnderAccessKeys) {
    iniciar();
    auto janela = abrir();
    listarNFe(*janela);
    TempDir destino;
    // The folder lies two levels down so that the path in note 901, "../../x", would still land
    // inside destino. The file listings start at destino and would reveal it.
    const QString pasta = destino.file(QStringLiteral("a/b"));
    QDir().mkpath(pasta);

    // Nothing selected: said, and the list read again.
    dialogos.responderPasta(pasta);
    qsizetype antes = servidor->requests().size();
    filho<QPushButton>(*janela, "btnDownloadsXML")->click();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Selecione ao menos uma nota para download do xml! "));
    // Exactly one request: the list being read again, with no XML asked for.
    EXPECT_EQ(servidor->requests().size(), antes + 1);

    // Three selected, the second without an authorised XML.
    marcar(*janela, {103, 104, 105});
    dialogos.responderPasta(pasta);
    filho<QPushButton>(*janela, "btnDownloadsXML")->click();
    concluir(janela.get());
    // Note 104 had nothing to write and is passed over without a word. The message is the same as
    // if the three notes had been saved.
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Download realizado com sucesso!"));
    EXPECT_EQ(janela->ultimoToast().cor, corSucesso);
    const QString a103 = pasta + u'/' + chaves[103] + QStringLiteral("-NFe.xml");
    const QString a105 = pasta + u'/' + chaves[105] + QStringLiteral("-NFe.xml");
    // The exact list shows that note 104 left no file, not even an empty one.
    EXPECT_EQ(arquivosSob(destino.path()), QStringList({a103, a105}));
    EXPECT_EQ(TempDir::read(a103), xmlRecebido(103));
    EXPECT_EQ(TempDir::read(a105), xmlRecebido(105));
    // The list shows the selection until it is read again.
    EXPECT_EQ(janela->gradeNFe()->model()->rowCount(), 3);
    EXPECT_TRUE(janela->gradeNFe()->isVisible());

    // A key that is no access key names no file, here or above.
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    // The list was searched again above because it showed just the three notes of the last
    // download, and linhaDe needs the row of note 901.
    marcar(*janela, {901});
    dialogos.responderPasta(pasta);
    filho<QPushButton>(*janela, "btnDownloadsXML")->click();
    concluir(janela.get());
    // A key that is refused does not make the download fail. The count of skipped notes is added
    // to the success message.
    EXPECT_EQ(
        janela->ultimoToast().texto,
        QStringLiteral("Download realizado com sucesso! 1 nota sem chave de acesso válida não foi gravada."));
    EXPECT_EQ(arquivosSob(destino.path()), QStringList({a103, a105}));

    // A folder that is not there, or none chosen.
    for (const QString& p : {destino.file(QStringLiteral("nao-existe")), QString()}) {
        // The empty text stands for a dialog closed without a choice and ends in the same message
        // as a folder that does not exist.
        dialogos.responderPasta(p);
        antes = servidor->requests().size();
        filho<QPushButton>(*janela, "btnDownloadsXML")->click();
        concluir(janela.get());
        EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Erro. Pasta informada não encontrada! "));
        EXPECT_EQ(janela->ultimoToast().cor, corErro);
        // The folder is checked before the server is asked, so this failure does not read the list
        // again, unlike a download with nothing selected.
        EXPECT_EQ(servidor->requests().size(), antes);
    }
}

// The selected notes' XML is read one note at a time; a download asked to stop (its window closed)
// reads and writes nothing more, the files already written stay.
TEST_F(ImpressaoGerenciar, ADownloadAskedToStopReadsAndWritesNothingMore) {
    iniciar();
    const QList<DownloadXml::Nota> notas{{103, chaves[103]}, {104, chaves[104]}, {105, chaves[105]}};
    // Counts the XML reads since the server started. Both cases share one server, so the caller
    // subtracts the count it took before.
    auto leiturasDeXml = [this] {
        int n = 0;
        for (const QJsonObject& p : servidor->requests())
            n += p.value(QStringLiteral("path")).toString().contains(QLatin1String("NFE_XML"));
        return n;
    };
    // Without a stop there are three reads but two files, as note 104 has no authorised XML. With
    // the stop asked beforehand there is neither a read nor a file.
    struct Caso {
        const char* nome;
        bool parar;
        int leituras;
        int gravados;
    } casos[] = {{"not asked", false, 3, 2}, {"asked before the walk", true, 0, 0}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TempDir destino;
        // The state is shared between the side that asks for the stop and the PedidoDeParada the
        // download checks. Here it is set before the call, so the result does not depend on
        // timing.
        auto estado = std::make_shared<PedidoDeParada::Estado>();
        if (c.parar)
            estado->pedir();
        const int antes = leiturasDeXml();
        const DownloadXml::Resultado r = DownloadXml::DownloadXMLSelecionados(
            servidor->config(registro), destino.path(), notas, PedidoDeParada(estado));
        // A stopped download still reports ok: a stop is not an error, and gravados tells how far
        // it got.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.gravados, c.gravados);
        EXPECT_EQ(arquivosSob(destino.path()).size(), c.gravados);
        EXPECT_EQ(leiturasDeXml() - antes, c.leituras);
    }
}

} // namespace
