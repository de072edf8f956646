/*
 * Drives the NF-e window's items tab end to end: a server process is started on a seeded database,
 * the real window is opened against it, and its handlers and buttons are invoked as a user would.
 * Results are judged from three sides: the widgets and toasts, the requests the server recorded,
 * and the rows read straight from the database file. The fixture holds the shared state (server,
 * database, scripted dialogs, fixed clock, window), and a test must start the server before it
 * opens a window. Dialog answers are queued before the action that asks for them. The cases cover
 * item editing, bulk type changes, purchase order numbers, cost centre shares and product
 * relation.
 */
#include "ItensNF.h"
#include "AbaItens.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "ItensModel.h"
#include "PopupCentroCusto.h"
#include "PopupCfop.h"
#include "PopupItem.h"
#include "PopupProdutos.h"
#include "PopupTipoItem.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uGerenciarDFe.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// QStringLiteral accepts literals, so both macros must expand to quoted strings in the build. Each
// server start loads the two seeds, this one first.
const QString seedGerenciar = QStringLiteral(TARVELIN_SEED_GERENCIAR);
const QString seedItens = QStringLiteral(TARVELIN_SEED_ITENS);

// Expected both when value shares add up to the item's total and when percentage shares already
// fill the item, hence one shared constant.
const QString completado = QStringLiteral("O valor do centro de custo já foi completado.");

// Owns everything a test touches. Members are destroyed in reverse order of declaration, so the
// window goes first and the temporary folder last, after the database and the server that use a
// file in it.
class ItensNF : public ::testing::Test {
protected:
    // Has to run before abrirItens, which dereferences the server. A test may call it again for a
    // fresh database, but should call TearDown first so that the old window no longer works
    // against the server being replaced. The dialogs and their recorded messages carry over from
    // one start to the next.
    void iniciar(const QStringList& extras = {}) {
        // A database of its own for each stand-in a test starts.
        arquivoBanco = pasta.file(QStringLiteral("principal-%1.db").arg(++bancos));
        // The extra arguments go after the seeds; tests use them to make the server refuse chosen
        // writes.
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), arquivoBanco,
                                                                  QStringLiteral("--seed"), seedGerenciar,
                                                                  QStringLiteral("--seed"), seedItens} +
                                                      extras);
        // Opened after the server has been constructed, on the same path, so checks see what was
        // really stored and not what the window believes.
        banco = std::make_unique<Banco>(arquivoBanco);
    }
    // The window is dropped first and pending tasks are then awaited while the server is still
    // alive, since the server is a member destroyed later. Some tests also call this by hand
    // between two servers; the framework's own call afterwards then finds no window to reset,
    // which does no harm.
    void TearDown() override {
        janela.reset();
        aguardarTarefas();
    }

    // Company 7; staff of the firm unless `funcionario` is false (then no right to edit).
    static TDadosBasico dados(const QString& tipoCC = QStringLiteral("V"), bool funcionario = true) {
        // User 30 and company 7 come back in the assertions as the stamped user and the owner of
        // new cost centres. The cost centre kind is "V" for shares by value or "P" for shares by
        // percentage.
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = funcionario ? QStringLiteral("S") : QStringLiteral("N");
        d.EmpresaAtivaID = QStringLiteral("7");
        d.EmpresaAtivaRazao = QStringLiteral("EPSILON DISTRIBUIDORA LTDA");
        d.EmpresaAtivaCNPJ = QStringLiteral("22.333.444/0001-55");
        d.EmpresaAtivaTipoCC = tipoCC;
        return d;
    }
    // Opens the window, lists the NF-e and opens the items of note `numero`.
    AbaItens* abrirItens(const QString& numero, const TDadosBasico& d = dados()) {
        // The window receives a pointer to the fixture's dialogs and a clock that captures the
        // fixture. Both stay valid because the window is declared after them and so dies before
        // them.
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        a.agora = [this] { return relogio; };
        // Replaces any earlier window, so an AbaItens, model or editor pointer taken from the
        // previous one dangles and must be fetched again after each call.
        janela = std::make_unique<TfrmGerenciarDFe>(a);
        janela->preparar(d);
        janela->show();
        janela->btnPesquisaNFeClick();
        concluir(janela.get());
        QTableView* grade = janela->gradeNFe();
        // The column is looked up by name, so moving a column in the list does not break the
        // helper.
        const int c = janela->modeloNFe()->coluna(QStringLiteral("NFE_NUMERO"));
        // Rows are matched by the note's number and not by position. An unknown number moves no
        // cursor and is not reported here.
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            if (grade->model()->index(r, c).data(Qt::EditRole).toString() == numero)
                grade->setCurrentIndex(grade->model()->index(r, c));
        // Through the NF-e list's own button.
        QPushButton* itens = janela->findChild<QPushButton*>(QStringLiteral("btnItensNF"));
        // EXPECT is used since ASSERT returns without a value and cannot compile in a function
        // that returns a pointer. The null check below therefore guards the click.
        EXPECT_EQ(itens ? itens->text() : QString(), QStringLiteral("Itens da NF-e"));
        if (itens)
            itens->click();
        // Returned even when the note has no items and the window stays on the list, so callers
        // that need the tab shown must check that themselves.
        AbaItens* aba = janela->abaItens();
        concluir(aba);
        return aba;
    }
    // Puts the items grid's cursor on item `id` and waits for its allocation detail.
    static void escolher(AbaItens* aba, qint64 id) {
        const int c = aba->modelo()->coluna(QStringLiteral("NFPROD_ID"));
        // Model rows are used directly as grid rows. The cursor goes to column 3 because columns 1
        // and 2 are expected to be hidden.
        for (int r = 0; r < aba->modelo()->rowCount(); ++r)
            if (aba->modelo()->index(r, c).data(Qt::EditRole).toLongLong() == id)
                aba->grade()->setCurrentIndex(aba->modelo()->index(r, 3));
        concluir(aba);
    }
    // Selects the item first, because the edit handler takes no argument and works on the grid's
    // current row. The result can be null if the editor does not appear in time; the failed EXPECT
    // does not stop the test, so most callers assert on the pointer.
    static PopupItem* abrirEditor(AbaItens* aba, qint64 id) {
        escolher(aba, id);
        aba->btnEditarDadosItensClick();
        EXPECT_TRUE(esperarAte([&] { return aba->editor() && aba->editor()->isVisible(); }));
        return aba->editor();
    }
    // A null result is a meaningful answer: the editor refused to open the allocation box, and the
    // reason is then the latest entry in erros(). The editor itself must not be null.
    static QPointer<PopupCentroCusto> abrirAlocacao(PopupItem* editor) {
        editor->btnAddProdCentroCustoClick();
        concluir(editor);
        return editor->popupCentroCusto();
    }
    // Waits until a pop-up that closes itself has gone.
    template <typename T>
    static bool fechado(const QPointer<T>& p) {
        // Being deleted and being merely hidden both count as closed, so the check does not depend
        // on when the pop-up is destroyed. The pointer is taken by reference so that each poll
        // sees it turn null.
        return esperarAte([&] { return p.isNull() || !p->isVisible(); });
    }
    // Reads the stored row, not the grid's copy.
    QVariantMap item(qint64 id) const {
        return banco->linha(QStringLiteral("SELECT * FROM NFE_PROD WHERE NFPROD_ID = %1").arg(id));
    }
    // Table writes received so far (inserts, updates and deletions).
    int escritas() const {
        // Counts requests, not successes: a write the server refused is included. The count
        // belongs to the current server, so it starts again from zero after iniciar.
        int n = 0;
        for (const QJsonObject& r : servidor->requests())
            if (r[QStringLiteral("method")].toString() != QLatin1String("GET"))
                ++n;
        return n;
    }
    // Accumulates over the whole test. To prove that an action raised exactly one error, or none,
    // compare the size before and after it.
    QStringList erros() const { return dialogos.mensagens(TipoMensagem::Erro); }

    TempDir pasta;
    // Numbers the database files, so the first start uses principal-1.db, the second
    // principal-2.db, and no start inherits rows from an earlier one.
    int bancos = 0;
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    // A fixed moment, which lets the cost centre test predict the registration date.
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 0, 0)};
    std::unique_ptr<TfrmGerenciarDFe> janela;
};

// Compares the grid with the seeded note 7001, then checks the read function by itself, and
// finally the way back to the list and the order reference of another note.
TEST_F(ItensNF, ListsTheItemsWithTheirComputedColumnsAndPainting) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    ASSERT_TRUE(janela->naAbaItens());
    // While the items are shown the menu and the exit button are locked. The tab's back button has
    // to release the menu, which is checked further down.
    EXPECT_FALSE(janela->findChild<QFrame*>(QStringLiteral("recMenu"))->isEnabled());
    EXPECT_FALSE(janela->findChild<QPushButton*>(QStringLiteral("btnSair"))->isEnabled());
    EXPECT_EQ(aba->findChild<QLabel*>(QStringLiteral("lblChave"))->text(),
              QStringLiteral("35240310000000070001550010000007011000007010"));
    ItensModel* m = aba->modelo();
    ASSERT_EQ(m->rowCount(), 5);
    const int interno = m->coluna(QStringLiteral("PRODUTOINTERNO"));
    const int codigo = m->coluna(QStringLiteral("NFPROD_CODPROD_EMIT"));
    const int tipo = m->coluna(QStringLiteral("TP_DESCRICAO"));
    // These positions are pinned because another test reads the type by its bare index, 17, and
    // the hidden columns below are also listed by number.
    EXPECT_EQ(interno, 10);
    EXPECT_EQ(tipo, 17);
    // One entry per item in id order. Colours are ARGB: opaque black for an item tied to an
    // internal product, opaque red for one without. An empty type means the item has none.
    struct Linha {
        const char* interno;
        QRgb cor;
        const char* tipo;
        const char* total;
    } linhas[] = {
        {"INT-01  |  CANETA AZUL CAIXA", 0xFF000000, "REVENDA", "100,00"},
        {"PRODUTO NÃO RELACIONADO", 0xFFFF0000, "USO E CONSUMO", "50,00"},
        {"PRODUTO NÃO RELACIONADO", 0xFFFF0000, "", "50,00"},
        {"PRODUTO NÃO RELACIONADO", 0xFFFF0000, "USO E CONSUMO", "50,00"},
        {"PRODUTO NÃO RELACIONADO", 0xFFFF0000, "", "0,14"},
    };
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        // Decoded as UTF-8 because the text has accented letters; the types and totals are plain
        // ASCII, for which Latin-1 is enough.
        EXPECT_EQ(m->index(r, interno).data().toString(), QString::fromUtf8(linhas[r].interno));
        EXPECT_EQ(m->index(r, interno).data(PapelGerenciar::CorTexto).toUInt(), linhas[r].cor);
        EXPECT_EQ(m->index(r, codigo).data(PapelGerenciar::CorTexto).toUInt(), 0xFF1E5BCFu);
        // Masking leaves the vertical alignment free: the test passes with or without a vertical
        // flag, as long as the right flag is set.
        EXPECT_TRUE(m->index(r, codigo).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
        EXPECT_EQ(m->index(r, tipo).data().toString(), QString::fromLatin1(linhas[r].tipo));
        EXPECT_TRUE(m->index(r, tipo).data(PapelGerenciar::Negrito).toBool());
        EXPECT_EQ(m->index(r, m->coluna(QStringLiteral("NFPROD_VALOR_TOTAL"))).data().toString(),
                  QString::fromLatin1(linhas[r].total));
    }
    for (int c : {1, 2, 7, 9, 11, 12, 13, 14, 15, 16})
        EXPECT_TRUE(aba->grade()->isColumnHidden(c)) << c;

    // The read behind the tab, on its own: the same items in item order.
    TFDMemTable lidos = itens::getItensNF(servidor->config(), aba->nota().id);
    ASSERT_EQ(lidos.RecordCount(), 5);
    // Starting from zero and demanding a strictly greater id at each step proves the order and the
    // absence of repeated items in one pass.
    qint64 anterior = 0;
    for (lidos.First(); !lidos.Eof(); lidos.Next()) {
        const qint64 id = lidos.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt();
        EXPECT_GT(id, anterior);
        anterior = id;
    }

    // The order reference joins number and item; the back button gives the menu back.
    aba->Rectangle7Click();
    EXPECT_TRUE(janela->naListaNFe());
    EXPECT_TRUE(janela->findChild<QFrame*>(QStringLiteral("recMenu"))->isEnabled());
    // Builds a new window, so the tab and the model are both taken again; the earlier pointers are
    // no longer valid.
    aba = abrirItens(QStringLiteral("7002"));
    m = aba->modelo();
    // Order number and order item are joined as "number - item". The second item shows an empty
    // text and no lone dash.
    EXPECT_EQ(m->index(0, m->coluna(QStringLiteral("INFOPEDIDO"))).data().toString(),
              QStringLiteral("ANTIGO - 1"));
    EXPECT_TRUE(m->index(1, m->coluna(QStringLiteral("INFOPEDIDO"))).data().toString().isEmpty());
}

// Two ways to have nothing to show, a note without items and no selected note. Each leaves the
// user on the list with its own toast.
TEST_F(ItensNF, NoteWithoutItemsOrNoNoteStaysOnTheList) {
    iniciar();
    abrirItens(QStringLiteral("7003"));
    EXPECT_TRUE(janela->naListaNFe());
    // No items: an empty list that keeps its layout.
    TFDMemTable vazia = itens::getItensNF(servidor->config(), janela->abaItens()->nota().id);
    EXPECT_TRUE(vazia.Active());
    EXPECT_EQ(vazia.RecordCount(), 0);
    // FindField gives null for an unknown column, so a non-null result shows that the columns
    // exist even with zero rows.
    EXPECT_NE(vazia.FindField(QStringLiteral("NFPROD_ID")), nullptr);
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Não há itens disponível para NF-e selecionada. "));
    EXPECT_TRUE(janela->findChild<QFrame*>(QStringLiteral("recMenu"))->isEnabled());
    EXPECT_TRUE(janela->findChild<QPushButton*>(QStringLiteral("btnSair"))->isEnabled());

    // An invalid index clears the current row. The handler is then called directly, which tests
    // its own guard against an empty selection.
    janela->gradeNFe()->setCurrentIndex(QModelIndex());
    janela->btnItensNFClick();
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Nenhuma NF-e selecionada. "));
    EXPECT_TRUE(janela->naListaNFe());
}

// Visits items with and without shares in turn, so the panel must hide again as well as appear.
TEST_F(ItensNF, AllocationDetailShowsOnlyForAnItemWithShares) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7004"));
    // Item 7021 comes first and last: the second visit follows an item with shares and catches a
    // panel left open from it.
    struct Caso {
        qint64 item;
        bool visivel;
    } casos[] = {{7021, false}, {7023, true}, {7024, false}, {7022, true}, {7021, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        escolher(aba, c.item);
        EXPECT_EQ(aba->detalheVisivel(), c.visivel);
    }
    escolher(aba, 7023);
    const QAbstractItemModel* d = aba->detalhe()->model();
    ASSERT_EQ(d->rowCount(), 1);
    // The quote, slash and percent sign in the code must come through the read and the display
    // unchanged.
    EXPECT_EQ(d->index(0, 0).data().toString(), QStringLiteral("O'B/1%"));
    // Percentages are shown with four decimals and a comma.
    EXPECT_EQ(d->index(0, 5).data().toString(), QStringLiteral("20,0000"));
    EXPECT_EQ(d->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Percentual"));
}

// Saves several items through the editor and reads each row back. Whether the chosen type is
// stored depends on the item's CFOP, while the order fields are written in every case.
TEST_F(ItensNF, EditorWritesTheUseTypeByTheCfopRules) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    // Taken before the saves: the editor must update rows, so the count has to stay the same after
    // each one.
    const qlonglong itens = banco->contarTabela(QStringLiteral("NFE_PROD"));
    // Type 1 is USO E CONSUMO and type 2 is REVENDA. Item 7002 has REVENDA chosen yet keeps 1,
    // while 7004 does take 2. The order matters for 7001: it is emptied in the third case and
    // given type 1 again in the last.
    struct Caso {
        qint64 item;
        const char* escolha; // the combo's text; empty: position 0
        qlonglong tipo;      // stored afterwards; an empty type travels as 0
    } casos[] = {
        {7002, "REVENDA", 1},         // 5949 keeps the grid's type
        {7003, "REVENDA", 0},         // 6949 keeps having none
        {7001, "", 0},                // position 0 empties the type
        {7004, "REVENDA", 2},         // "5949 " is another CFOP
        {7005, "OUTRAS ENTRADAS", 0}, // 99 not for 5102
        {7001, "USO E CONSUMO", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        QPointer<PopupItem> editor = abrirEditor(aba, c.item);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
        // Item 7001 is the one in this note with an internal product, so it alone shows a product
        // code and keeps product 71 in its row.
        const bool relacionado = c.item == 7001;
        EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("lblDetalheCodInterno"))->text(),
                  relacionado ? QStringLiteral("INT-01") : QStringLiteral("PRODUTO NÃO RELACIONADO"));
        QComboBox* combo = editor->tipoItem();
        if (QString::fromLatin1(c.escolha).isEmpty())
            combo->setCurrentIndex(0);
        else
            combo->setCurrentText(QString::fromLatin1(c.escolha));
        // The surrounding blanks are deliberate: the stored value must be the trimmed "PC-77".
        editor->numPed()->setText(QStringLiteral("  PC-77 "));
        editor->numItemPed()->setText(QStringLiteral("3"));
        editor->btnGravarItemClick();
        // Waiting for the editor to close comes before the read, so the row is not looked at while
        // the save may still be running.
        ASSERT_TRUE(fechado(editor));
        const QVariantMap linha = item(c.item);
        // toLongLong turns a null into 0 as well, so this check does not tell an absent type from
        // a stored zero.
        EXPECT_EQ(linha[QStringLiteral("NFPROD_FK_TIPO_ITEM")].toLongLong(), c.tipo);
        EXPECT_EQ(linha[QStringLiteral("NFPROD_NUM_PED")], QStringLiteral("PC-77"));
        EXPECT_EQ(linha[QStringLiteral("NFPROD_NUM_ITEM_PED")], QStringLiteral("3"));
        EXPECT_EQ(linha[QStringLiteral("NFPROD_CONTROLE_ESTOQUE")], QStringLiteral("N"));
        EXPECT_EQ(linha[QStringLiteral("NFPROD_FK_USUARIO")], 30LL);
        // What the editor does not write keeps its stored value.
        EXPECT_EQ(linha[QStringLiteral("NFPROD_FK_PRODUTO")], relacionado ? QVariant(71LL) : QVariant());
        EXPECT_EQ(linha[QStringLiteral("NFPROD_CODPROD_EMIT")].toString().isEmpty(), false);
        EXPECT_EQ(banco->contarTabela(QStringLiteral("NFE_PROD")), itens);
        EXPECT_TRUE(aba->grade()->isVisible());
    }
    // The grid was read again after each save.
    escolher(aba, 7004);
    // Row 3 is item 7004, the fourth in id order, and column 17 is the type. The grid must show
    // the REVENDA saved in the loop above.
    EXPECT_EQ(aba->modelo()->index(3, 17).data().toString(), QStringLiteral("REVENDA"));
}

// With ticks, the ticked items are written; without ticks, the items whose type may change. Items
// 7002 and 7003 are left out of the latter, in line with the CFOP rules of the editor test.
TEST_F(ItensNF, BulkUseTypeWritesTheTickedItemsOrAllThatMayChange) {
    // In the last case the second of three writes, item 7004, is refused: 7001 before it and 7005
    // after it are still stored, so one refusal neither stops the run nor undoes what was written.
    // The outcome is still reported as an error.
    struct Caso {
        QList<qint64> marcados;
        const char* tipo;
        QList<qint64> gravados; // each with the new type
        int refusar;            // the N-th write refused (0: none)
        bool sucesso;
    } casos[] = {
        {{7001, 7005}, "USO E CONSUMO", {7001, 7005}, 0, true},
        {{}, "REVENDA", {7001, 7004, 7005}, 0, true},
        {{}, "REVENDA", {7001, 7005}, 2, false},
    };
    for (const Caso& c : casos) {
        // Gives each case its own trace number: 2 for the two ticked items, 0 for none ticked, 20
        // for the refused write.
        SCOPED_TRACE(c.refusar * 10 + c.marcados.size());
        iniciar(c.refusar ? QStringList{QStringLiteral("--refuse-write"), QString::number(c.refusar)}
                          : QStringList());
        AbaItens* aba = abrirItens(QStringLiteral("7001"));
        const qlonglong itens = banco->contarTabela(QStringLiteral("NFE_PROD"));
        // A snapshot of the note's items from before the change, so that those not written can be
        // compared with their former type.
        const auto antes = banco->linhas(
            QStringLiteral("SELECT * FROM NFE_PROD WHERE NFPROD_FK_NFE = 701 ORDER BY NFPROD_ID"));
        // Column 1 is hidden and holds the item id; column 0 carries the tick.
        for (int r = 0; r < aba->modelo()->rowCount(); ++r)
            if (c.marcados.contains(aba->modelo()->index(r, 1).data(Qt::EditRole).toLongLong()))
                aba->modelo()->setData(aba->modelo()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        aba->btnInformaTipoItemClick();
        concluir(aba);
        QPointer<PopupTipoItem> popup = aba->popupTipoItem();
        ASSERT_TRUE(popup);
        // No type chosen yet.
        popup->gravar()->click();
        // Saving without a type must stop before any request, so the write count is still zero
        // here.
        EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Informe o tipo de item antes de gravar! "));
        EXPECT_EQ(escritas(), 0);
        popup->combo()->setCurrentText(QString::fromLatin1(c.tipo));
        // Comparing with a QLatin1String compares the characters. A plain == between two char
        // pointers would compare addresses.
        const qint64 tipo = c.tipo == QLatin1String("REVENDA") ? 2 : 1;
        popup->gravar()->click();
        concluir(aba);
        EXPECT_EQ(janela->ultimoToast().texto,
                  c.sucesso ? QStringLiteral("DADOS GRAVADO COM SUCESSO!")
                            : QStringLiteral("OCORREU UM ERRO AO GRAVAR OS DADOS. TENTE NOVAMENTE! "));
        // Closed after a success; open for another try after a failure.
        if (c.sucesso)
            EXPECT_TRUE(fechado(popup));
        else
            EXPECT_TRUE(popup && popup->isVisible());
        // Attempts are counted, so the refused case also gives 3: two stored and one turned away.
        // The ticked case gives 2.
        EXPECT_EQ(escritas(), c.marcados.isEmpty() ? 3 : 2);
        EXPECT_EQ(banco->contarTabela(QStringLiteral("NFE_PROD")), itens);
        for (const QVariantMap& a : antes) {
            const qint64 id = a[QStringLiteral("NFPROD_ID")].toLongLong();
            SCOPED_TRACE(id);
            // An item outside the expected list must keep its earlier type, including a null one.
            EXPECT_EQ(item(id)[QStringLiteral("NFPROD_FK_TIPO_ITEM")],
                      c.gravados.contains(id) ? QVariant(tipo) : a[QStringLiteral("NFPROD_FK_TIPO_ITEM")]);
        }
        // Closes this case's window and waits for its tasks before the next iniciar replaces the
        // server and the database.
        TearDown();
    }
}

// One order number goes to the whole note, with order items counted up from 13. The second half
// checks that refused input leaves those values alone.
TEST_F(ItensNF, PurchaseOrderNumbersEveryItemFrom13InListOrder) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7002"));
    // A tick changes nothing: every item, in list order.
    aba->modelo()->setData(aba->modelo()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    // Both answers are queued in the order they will be asked: first the typed number, then the
    // confirmation.
    dialogos.responderEntrada(QStringLiteral("  PC-900 "));
    dialogos.responder(Resposta::Sim);
    aba->btnInfoPedCompraClick();
    concluir(aba);
    const QList<DialogosRoteirizados::Chamada> chamadas = dialogos.chamadas();
    ASSERT_EQ(chamadas.size(), 2);
    EXPECT_EQ(chamadas[0].titulo, QStringLiteral("Informe o número do pedido!"));
    EXPECT_EQ(chamadas[0].texto, QStringLiteral("Número do Pedido:"));
    // The question repeats the number as typed, blanks included, which is why three spaces follow
    // "N.º". The stored value is the trimmed one.
    EXPECT_EQ(chamadas[1].texto,
              QStringLiteral("O número do pedido de compra está correto?\rN.º   PC-900 \rDeseja continuar?"));
    const qint64 ids[] = {7011, 7012, 7013};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(item(ids[k])[QStringLiteral("NFPROD_NUM_PED")], QStringLiteral("PC-900"));
        // Item 7011 gets 13, 7012 gets 14 and 7013 gets 15, stored as text. The tick on the second
        // row does not change this.
        EXPECT_EQ(item(ids[k])[QStringLiteral("NFPROD_NUM_ITEM_PED")], QString::number(13 + k));
        EXPECT_EQ(item(ids[k])[QStringLiteral("NFPROD_FK_USUARIO")], 30LL);
    }
    EXPECT_EQ(escritas(), 3);

    // Refused before anything is written: blanks, too long, No, a cancelled prompt.
    struct Caso {
        std::optional<QString> valor;
        bool pergunta;
        QString erro;
    } casos[] = {
        {QStringLiteral("   "), false, QStringLiteral("Número do Pedido não informado.")},
        {QStringLiteral("1234567890123456"), false,
         QStringLiteral("O número do pedido aceita no máximo 15 caracteres (informados 16).")},
        {QStringLiteral("PC-901"), true, QString()},
        {std::nullopt, false, QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor.value_or(QStringLiteral("<cancelado>")).toStdString());
        // Messages from earlier cases remain in the list, so the new error is recognised by growth
        // of exactly one; "No" and cancel must add none.
        const qsizetype antesErros = erros().size();
        dialogos.responderEntrada(c.valor);
        if (c.pergunta)
            dialogos.responder(Resposta::Nao);
        aba->btnInfoPedCompraClick();
        concluir(aba);
        EXPECT_EQ(erros().size(), antesErros + (c.erro.isEmpty() ? 0 : 1));
        if (!c.erro.isEmpty()) {
            EXPECT_EQ(erros().last(), c.erro);
        }
        // Still the three writes from the successful run above.
        EXPECT_EQ(escritas(), 3);
    }
    EXPECT_EQ(item(7011)[QStringLiteral("NFPROD_NUM_PED")], QStringLiteral("PC-900"));
}

// A user without the right to edit finds the editing buttons disabled, and the handlers behind
// them refuse as well.
TEST_F(ItensNF, WithoutTheRightNothingIsOfferedOrWritten) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"), dados(QStringLiteral("V"), false));
    for (const char* nome : {"btnEditarDadosItens", "btnInfoPedCompra", "btnInformaTipoItem"})
        EXPECT_FALSE(aba->findChild<QPushButton*>(QLatin1String(nome))->isEnabled()) << nome;
    // Looking up the CFOP list changes nothing, so it stays available without the right.
    EXPECT_TRUE(aba->findChild<QPushButton*>(QStringLiteral("btnCFOPNaoPermiteAlteracao"))->isEnabled());
    escolher(aba, 7001);
    // The handlers are called directly, past the disabled buttons, to prove that they check the
    // right themselves. An item is selected first, so a missing selection cannot be the reason
    // nothing opens.
    aba->btnEditarDadosItensClick();
    aba->btnInfoPedCompraClick();
    aba->btnInformaTipoItemClick();
    concluir(aba);
    EXPECT_TRUE(aba->editor().isNull());
    EXPECT_TRUE(aba->popupTipoItem().isNull());
    EXPECT_TRUE(dialogos.chamadas().isEmpty());
    EXPECT_EQ(escritas(), 0);
}

// Checks the pop-up's text against the shared function and makes sure that the Enter keys do not
// close it.
TEST_F(ItensNF, CfopListPopupShowsTheCodesFourAtATime) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    aba->btnCFOPNaoPermiteAlteracaoClick();
    QPointer<PopupCfop> popup = aba->popupCfop();
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->texto(), itens::textoListaCfop());
    // The second line holds two pairs, hence four codes. value(1) gives an empty string if the
    // text has fewer lines, so the check fails cleanly and does not read out of range.
    EXPECT_EQ(popup->texto().split(u'\n').value(1), QStringLiteral("5902 - 6902   |   5925 - 6925"));
    // Enter in the list presses nothing: the pop-up stays.
    auto* lista = popup->findChild<QPlainTextEdit*>(QStringLiteral("memoCfop"));
    ASSERT_NE(lista, nullptr);
    // In a Qt dialog, Enter can trigger a default button. Events are processed after the keys so
    // that a close they had queued would take effect before the check.
    lista->setFocus();
    QTest::keyClick(lista, Qt::Key_Return);
    QTest::keyClick(lista, Qt::Key_Enter);
    QCoreApplication::processEvents();
    ASSERT_TRUE(popup && popup->isVisible());
    popup->Rectangle34Click();
    EXPECT_TRUE(fechado(popup));
}

// Fills an item of total 100 in two steps, 60 and then 40, with a refused 40.01 between them,
// until no further share may be opened.
TEST_F(ItensNF, ValueSharesNeverExceedTheItemsTotal) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7004"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7021);
    ASSERT_TRUE(editor);
    // Opens the box, fills it and saves. It waits on the box for the write and then on the editor,
    // whose list of shares is checked right after. The returned pointer may be null because the
    // box closes itself.
    const auto salvar = [&](const char* valor, const QString& centro) -> QPointer<PopupCentroCusto> {
        QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
        if (!p)
            return p;
        p->centros()->setCurrentText(centro);
        p->valor()->setValue(QString::fromLatin1(valor).toDouble());
        p->btnSalvaCentroCustoClick();
        concluir(p);
        concluir(editor);
        return p;
    };
    // The box opens on the whole item.
    QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->windowModality(), Qt::WindowModal);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Informando Centro de Custo"));
    // With no shares yet, the free amount is the full 100. The box displays four decimals with a
    // comma.
    EXPECT_EQ(p->valor()->cleanText(), QStringLiteral("100,0000"));
    EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("lblValorCentroCusto"))->text(),
              QStringLiteral("Valor do centro de custo"));
    // Active centres of the company only, by name.
    QStringList centros;
    for (int i = 0; i < p->centros()->count(); ++i)
        centros << p->centros()->itemText(i);
    EXPECT_EQ(centros, (QStringList{QStringLiteral("ADMINISTRATIVO"), QStringLiteral("DIRETORIA"),
                                    QStringLiteral("OBRAS D'ANGELO")}));
    // Cancelling must store nothing; otherwise the 60 saved next would not be the item's single
    // share.
    p->btnCancelaEditCentroCustoClick();
    ASSERT_TRUE(fechado(p));

    p = salvar("60", QStringLiteral("DIRETORIA"));
    EXPECT_TRUE(fechado(p));
    QVariantMap cota =
        banco->linha(QStringLiteral("SELECT * FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_FK_NFPROD = 7021"));
    // 72 is the id of DIRETORIA, the centre picked by its text. The "V" comes from the company
    // data that dados() supplies by default.
    EXPECT_EQ(cota[QStringLiteral("NFPRODCC_FK_CENTRO_CUSTO")], 72LL);
    EXPECT_EQ(cota[QStringLiteral("NFPRODCC_TIPO")], QStringLiteral("V"));
    EXPECT_EQ(cota[QStringLiteral("NFPRODCC_FK_USUARIO")], 30LL);
    EXPECT_EQ(cota[QStringLiteral("NFPRODCC_ID")], 8000LL);
    EXPECT_EQ(editor->listaCotas()->topLevelItemCount(), 1);

    // 40 left: 40.01 is refused and the box goes back to 40.
    p = abrirAlocacao(editor);
    ASSERT_TRUE(p);
    // This text uses a point as decimal sign, while the spin box shows a comma.
    EXPECT_EQ(p->valorRestanteCentroCusto().texto(2), QStringLiteral("40.00"));
    p->valor()->setValue(40.01);
    p->btnSalvaCentroCustoClick();
    EXPECT_EQ(erros().last(), itens::mensagemAcimaDoLivre(true));
    // The refusal itself puts the free amount back, so the second click below saves 40 with
    // nothing typed in between.
    EXPECT_EQ(p->valor()->cleanText(), QStringLiteral("40,0000"));
    EXPECT_TRUE(p->isVisible());
    p->btnSalvaCentroCustoClick();
    concluir(p);
    concluir(editor);
    EXPECT_TRUE(fechado(p));
    EXPECT_EQ(editor->listaCotas()->topLevelItemCount(), 2);

    // Complete now.
    const qsizetype antes = erros().size();
    // 60 plus 40 uses up the 100, so the box must not open and exactly one error explains why.
    EXPECT_TRUE(abrirAlocacao(editor).isNull());
    ASSERT_EQ(erros().size(), antes + 1);
    EXPECT_EQ(erros().last(), completado);
    EXPECT_EQ(banco->contar(QStringLiteral(
                  "SELECT COUNT(*) FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_FK_NFPROD = 7021")),
              2);
    // The sum is compared as text, so any remainder from rounding would show up as extra digits.
    EXPECT_EQ(banco
                  ->linha(QStringLiteral("SELECT SUM(NFPRODCC_VALOR) AS S FROM NFE_PROD_CENTRO_CUSTO WHERE "
                                         "NFPRODCC_FK_NFPROD = 7021"))[QStringLiteral("S")]
                  .toString(),
              QStringLiteral("100"));
}

// Amounts are rounded to two decimals first, with ties going to the even digit, and are judged
// afterwards. The total of 0.135 becomes 0.14, 0.145 also becomes 0.14, and 0.005 becomes 0.00.
TEST_F(ItensNF, ShareAmountsAreRoundedBeforeTheyAreJudged) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7004"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7024); // total 0.135: 0.14 free
    ASSERT_TRUE(editor);
    // 0.001 and 0.005 round to zero and are refused as such. 0.1451 rounds to 0.15, above the free
    // 0.14. 0.1 would fit but has no centre. The accepted 0.145 has to come last, because it uses
    // up the item and the box would not open again.
    struct Caso {
        double valor;
        bool semCentro;
        QString erro;
    } casos[] = {
        {0.001, false, QStringLiteral("O valor informado do centro de custo está zerado!")},
        {0.005, false, QStringLiteral("O valor informado do centro de custo está zerado!")},
        {0.1451, false, itens::mensagemAcimaDoLivre(true)},
        {0.1, true, QStringLiteral("Selecione um centro de custo.")},
        {0.145, false, QString()}, // a tie: 0.14
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
        ASSERT_TRUE(p);
        // Each refused case must leave the free amount untouched, so the box starts from 0.14
        // every time.
        EXPECT_EQ(p->valorRestanteCentroCusto().texto(), QStringLiteral("0.1400"));
        if (c.semCentro)
            p->centros()->setCurrentIndex(-1);
        p->valor()->setValue(c.valor);
        const qsizetype antes = erros().size();
        p->btnSalvaCentroCustoClick();
        concluir(p);
        concluir(editor);
        if (c.erro.isEmpty()) {
            EXPECT_EQ(erros().size(), antes);
            EXPECT_TRUE(fechado(p));
        } else {
            ASSERT_EQ(erros().size(), antes + 1);
            EXPECT_EQ(erros().last(), c.erro);
            // Holds for every refused case because the one that stores a share is the last.
            EXPECT_EQ(banco->contar(QStringLiteral(
                          "SELECT COUNT(*) FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_FK_NFPROD = 7024")),
                      0);
            p->btnCancelaEditCentroCustoClick();
            EXPECT_TRUE(fechado(p));
        }
    }
    // The row holds the rounded 0.14, not the 0.145 that was typed.
    EXPECT_EQ(banco
                  ->linha(QStringLiteral(
                      "SELECT NFPRODCC_VALOR FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_FK_NFPROD = 7024"))
                      [QStringLiteral("NFPRODCC_VALOR")]
                  .toString(),
              QStringLiteral("0.14"));
}

// An item cannot mix shares by value and by percentage. The company's kind is set against what the
// item already has, and the opening is refused if they differ or if nothing is left.
TEST_F(ItensNF, SharesOfTheOtherKindOrCompleteRefuseTheOpening) {
    iniciar();
    // Item 7022 has percentage shares that are complete, and 7023 has a share by value. The last
    // case shows that for a company of kind "V" the difference in kind is what gets reported for
    // 7022, not that it is full.
    struct Caso {
        QString tipoCC;
        qint64 item;
        QString mensagem;
    } casos[] = {
        {QStringLiteral("P"), 7022, completado},
        {QStringLiteral("P"), 7023, QStringLiteral("[ VALOR ]")},
        {QStringLiteral("V"), 7022, QStringLiteral("[ PERCENTUAL ]")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        // A new window per case, since the kind is part of the company data handed over when the
        // window is prepared. The server can be shared because refused openings leave the shares
        // as they were.
        AbaItens* aba = abrirItens(QStringLiteral("7004"), dados(c.tipoCC));
        QPointer<PopupItem> editor = abrirEditor(aba, c.item);
        ASSERT_TRUE(editor);
        const qsizetype antes = erros().size();
        EXPECT_TRUE(abrirAlocacao(editor).isNull());
        ASSERT_EQ(erros().size(), antes + 1);
        // Checks just the part that names the existing kind, leaving the rest of the wording free.
        EXPECT_TRUE(erros().last().contains(c.mensagem)) << erros().last().toStdString();
    }
    // A percentage item with room opens on what is left of 100.
    AbaItens* aba = abrirItens(QStringLiteral("7004"), dados(QStringLiteral("P")));
    QPointer<PopupItem> editor = abrirEditor(aba, 7021);
    QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
    ASSERT_TRUE(p);
    // For percentages the spin box itself caps the entry at 100, whatever the item is worth.
    EXPECT_EQ(p->valor()->maximum(), 100.0);
    EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("lblValorCentroCusto"))->text(),
              QStringLiteral("Percentual do centro de custo"));
}

// Goes through no selection, answer No and answer Yes in turn. The first two must leave the table
// as it was.
TEST_F(ItensNF, RemovingAShareAsksStampsTheUserAndDeletesOneRow) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7004"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7023);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->listaCotas()->topLevelItemCount(), 1);
    const qlonglong total = banco->contarTabela(QStringLiteral("NFE_PROD_CENTRO_CUSTO"));

    // With no current row the editor reports an error and asks nothing, so no answer is queued for
    // this step.
    editor->listaCotas()->setCurrentItem(nullptr);
    editor->btnDetProdRemoveCentroCustoClick();
    EXPECT_EQ(erros().last(), QStringLiteral("Não há dados para serem excluídos!"));

    editor->listaCotas()->setCurrentItem(editor->listaCotas()->topLevelItem(0));
    dialogos.responder(Resposta::Nao);
    editor->btnDetProdRemoveCentroCustoClick();
    concluir(editor);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("NFE_PROD_CENTRO_CUSTO")), total);
    EXPECT_EQ(escritas(), 0);

    dialogos.responder(Resposta::Sim);
    editor->btnDetProdRemoveCentroCustoClick();
    concluir(editor);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Confirmacao).last(),
              QStringLiteral("Deseja realmente excluir o centro de custo relacionado ao item da NF-e?"));
    EXPECT_EQ(banco->contarTabela(QStringLiteral("NFE_PROD_CENTRO_CUSTO")), total - 1);
    // 7103 is the item's single share. Together with the total falling by one, this proves that
    // the right row went and no other.
    EXPECT_EQ(
        banco->contar(QStringLiteral("SELECT COUNT(*) FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_ID = 7103")),
        0);
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Registro excluido com sucesso!"));
    EXPECT_EQ(editor->listaCotas()->topLevelItemCount(), 0);
    // The row named the removing user just before it went.
    QList<QJsonObject> gravacoes;
    // Collects the writes in the order the server received them; since the No answer sent none,
    // they all belong to the confirmed removal.
    for (const QJsonObject& r : servidor->requests())
        if (r[QStringLiteral("method")].toString() != QLatin1String("GET"))
            gravacoes << r;
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(gravacoes.size(), 2);
    EXPECT_NE(gravacoes[0][QStringLiteral("method")].toString(), QStringLiteral("DELETE"));
    // The match expects compact JSON, with no space between the key and its value.
    EXPECT_TRUE(gravacoes[0][QStringLiteral("body")].toString().contains(
        QStringLiteral("\"NFPRODCC_FK_USUARIO\":30")));
    // The deletion has to come second: once the row is gone, there is nothing left to stamp with
    // the user.
    EXPECT_EQ(gravacoes[1][QStringLiteral("method")].toString(), QStringLiteral("DELETE"));
}

// Runs the refusals first, in one page that stays open, then one valid entry, then a cancelled
// one.
TEST_F(ItensNF, NewCostCentreIsCheckedThenWrittenOnce) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7004"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7021);
    QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
    ASSERT_TRUE(p);
    const QString existe = QStringLiteral(
        "O código informado, já está cadastrado na base de dados. \rPor favor digite um código novo!");
    const QString semNome =
        QStringLiteral("Nome não informado.Por favor, informe um nome para o Centro de Custo.");
    // The checks run in a set order: code missing, code already in use, name missing, then the
    // lengths. "Adm" with an empty name therefore reports the existing code, while "%" with a
    // blank name gets as far as the name check.
    struct Caso {
        QString codigo;
        QString nome;
        QString erro;
    } casos[] = {
        {QStringLiteral("  "), QStringLiteral("X"),
         QStringLiteral(
             "Código não informado.\rPara adicionar um novo centro de custo, é preciso informar um código.")},
        {QStringLiteral("Adm"), QString(), existe}, // differs only in case, judged before the name
        {QStringLiteral("O'B/1%"), QStringLiteral("X"), existe},
        {QStringLiteral("o'b/1%"), QStringLiteral("X"), existe},
        {QStringLiteral("%"), QStringLiteral("  "), semNome}, // no LIKE: "%" finds nothing
        {QStringLiteral("123456789012345678901"), QStringLiteral("X"),
         QStringLiteral("O código do centro de custo aceita no máximo 20 caracteres (informados 21).")},
        {QStringLiteral("C1"), QString(41, u'N'),
         QStringLiteral("O nome do centro de custo aceita no máximo 40 caracteres (informados 41).")},
    };
    const qlonglong centros = banco->contarTabela(QStringLiteral("CENTRO_CUSTO"));
    p->btnAddCentroCustoClick();
    EXPECT_TRUE(p->noCadastro());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo.toStdString());
        p->codigo()->setText(c.codigo);
        p->nome()->setText(c.nome);
        p->Rectangle28Click();
        concluir(p);
        EXPECT_EQ(erros().last(), c.erro);
        EXPECT_TRUE(p->noCadastro());
        // A refusal leaves the code as typed, blanks included, so that the user can correct it.
        EXPECT_EQ(p->codigo()->text(), c.codigo);
    }
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CENTRO_CUSTO")), centros);
    EXPECT_EQ(escritas(), 0);

    const qsizetype antes = erros().size();
    // Both texts carry blanks to be trimmed. The code "O'B/1" differs from the existing "O'B/1%"
    // by its last character, so a match on the beginning alone would wrongly refuse it.
    p->codigo()->setText(QStringLiteral(" O'B/1 "));
    p->nome()->setText(QStringLiteral(" OBRAS NOVAS "));
    p->Rectangle28Click();
    concluir(p);
    EXPECT_EQ(erros().size(), antes);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CENTRO_CUSTO")), centros + 1);
    // 8000 is the id the first new row receives in this freshly seeded database, as in the share
    // test.
    const QVariantMap novo = banco->linha(QStringLiteral("SELECT * FROM CENTRO_CUSTO WHERE CC_ID = 8000"));
    EXPECT_EQ(novo[QStringLiteral("CC_CODIGO")], QStringLiteral("O'B/1"));
    EXPECT_EQ(novo[QStringLiteral("CC_DESCRICAO")], QStringLiteral("OBRAS NOVAS"));
    EXPECT_EQ(novo[QStringLiteral("CC_FK_EMPRESA")], 7LL);
    EXPECT_EQ(novo[QStringLiteral("CC_FK_USUARIO")], 30LL);
    EXPECT_EQ(novo[QStringLiteral("CC_SITUACAO")], QStringLiteral("A"));
    // The date comes from the fixture's clock, not from the machine. Comparing the beginning
    // leaves the time format open.
    EXPECT_TRUE(novo[QStringLiteral("CC_DATA_CADASTRO")].toString().startsWith(QStringLiteral("2024-03-15")));
    EXPECT_FALSE(p->noCadastro());
    EXPECT_TRUE(p->codigo()->text().isEmpty());
    // findText gives -1 when nothing matches, so zero or more means the new centre can be picked
    // at once, without reopening the box.
    EXPECT_GE(p->centros()->findText(QStringLiteral("OBRAS NOVAS")), 0);

    // Cancelling the page empties it.
    p->btnAddCentroCustoClick();
    p->codigo()->setText(QStringLiteral("Z"));
    p->Rectangle29Click();
    EXPECT_FALSE(p->noCadastro());
    EXPECT_TRUE(p->codigo()->text().isEmpty());
}

// Two servers in one test, each refusing writes to a different table. The two windows react
// differently: the item editor stays open, while the share box closes.
TEST_F(ItensNF, RefusedWritesAreReportedAsFailures) {
    // The item editor against a server that refuses item writes.
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("NFE_PROD")});
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7001);
    ASSERT_TRUE(editor);
    editor->numPed()->setText(QStringLiteral("PC-1"));
    editor->btnGravarItemClick();
    concluir(editor);
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Ocorreu um erro ao gravar dados do produto. "));
    // The editor stays open after the failure, so what was typed is not lost.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(aba->grade()->isVisible());
    // The order number is still null in the database, so the refused write left no trace.
    EXPECT_TRUE(item(7001)[QStringLiteral("NFPROD_NUM_PED")].isNull());
    // Ends the first window and its tasks before a second server is started; aba and editor are
    // assigned again below.
    TearDown();

    // A share against a server that refuses share writes.
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("NFE_PROD_CENTRO_CUSTO")});
    aba = abrirItens(QStringLiteral("7004"));
    editor = abrirEditor(aba, 7021);
    QPointer<PopupCentroCusto> p = abrirAlocacao(editor);
    ASSERT_TRUE(p);
    // 10 fits easily in the item's 100, so the server's refusal is the one reason left for the
    // error.
    p->valor()->setValue(10);
    p->btnSalvaCentroCustoClick();
    concluir(p);
    EXPECT_EQ(erros().last(), QStringLiteral("Ocorreu um erro ao gravar o centro de custo!"));
    EXPECT_TRUE(fechado(p));
    EXPECT_EQ(banco->contar(QStringLiteral(
                  "SELECT COUNT(*) FROM NFE_PROD_CENTRO_CUSTO WHERE NFPRODCC_FK_NFPROD = 7021")),
              0);
}

// Input beyond the column's length is reported with its actual size and is not silently shortened.
TEST_F(ItensNF, OverLongEditorInputIsRefusedNotCut) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    QPointer<PopupItem> editor = abrirEditor(aba, 7001);
    ASSERT_TRUE(editor);
    // The second case has a valid order number, so that the check of the order item is the one
    // that speaks: 7 characters against a limit of 6.
    struct Caso {
        QString numPed;
        QString numItem;
        QString erro;
    } casos[] = {
        {QString(16, u'1'), QStringLiteral("1"),
         QStringLiteral("O número do pedido aceita no máximo 15 caracteres (informados 16).")},
        {QStringLiteral("1"), QStringLiteral("1234567"),
         QStringLiteral("O item do pedido aceita no máximo 6 caracteres (informados 7).")},
    };
    for (const Caso& c : casos) {
        editor->numPed()->setText(c.numPed);
        editor->numItemPed()->setText(c.numItem);
        editor->btnGravarItemClick();
        concluir(editor);
        EXPECT_EQ(erros().last(), c.erro);
        EXPECT_TRUE(editor->isVisible());
    }
    // Both refusals happen before a request is sent.
    EXPECT_EQ(escritas(), 0);
}

} // namespace

namespace {

// The item editor's "..." opens the product pop-up for its item; relating shows the product in the
// editor and points the item at it, the note's supplier created on the way.
TEST_F(ItensNF, EditorRelatesTheItemToAnInternalProduct) {
    iniciar();
    AbaItens* aba = abrirItens(QStringLiteral("7001"));
    // Item 7002 starts without an internal product. A plain pointer is enough here because the
    // editor stays open for the whole test.
    PopupItem* editor = abrirEditor(aba, 7002);
    ASSERT_TRUE(editor);
    auto* botao = editor->findChild<QPushButton*>(QStringLiteral("btnSelecioneProduto"));
    ASSERT_TRUE(botao);
    botao->click();
    PopupProdutos* popup = nullptr;
    // The pop-up is searched for again at each poll, since it may not exist yet right after the
    // click. It is found as a child of the editor.
    ASSERT_TRUE(esperarAte([&] {
        popup = editor->findChild<PopupProdutos*>();
        return popup && popup->isVisible();
    }));
    EXPECT_EQ(popup->objectName(), QStringLiteral("PopupRelacaoItens"));
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Relacionando Produtos da NF-e"));
    // Queued before the pop-up is used, so the Yes is ready when the question comes.
    dialogos.responder(Resposta::Sim);
    popup->btnPesquisaProdutosClick();
    concluir(popup);
    // The search must find exactly one product, the one that is related next.
    ASSERT_EQ(popup->ListViewListaProduto()->topLevelItemCount(), 1);
    EXPECT_EQ(popup->ListViewListaProduto()->topLevelItem(0)->text(0), QStringLiteral("INT-01"));
    popup->btnRelacionarClick();
    concluir(popup);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(),
              QStringLiteral("Item relacionado com sucesso!"));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("lblDetalheCodInterno"))->text(),
              QStringLiteral("INT-01"));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("lblDetalheDescricaoProdInterno"))->text(),
              QStringLiteral("CANETA AZUL CAIXA"));
    // -1 means that no entry is selected in the combo, which differs from position 0, the entry
    // that empties the type.
    EXPECT_EQ(editor->tipoItem()->currentIndex(), -1) << "the product has no type";
    // 71 is the product that item 7001 already points to, shown there as INT-01 too.
    EXPECT_EQ(item(7002)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 71);
    // The supplier is looked up by CNPJ as bare digits, without punctuation.
    const QVariantMap fornecedor =
        banco->linha(QStringLiteral("SELECT * FROM FORNECEDOR WHERE FORNEC_CNPJ = '10000000070001'"));
    EXPECT_EQ(fornecedor[QStringLiteral("FORNEC_RAZAO")].toString(),
              QStringLiteral("PAPELARIA CENTRAL LTDA"));
    // The relation ties the internal product to the supplier's own code for it, AM-01. Exactly one
    // row is expected, so a duplicate fails the test as well as a missing one.
    EXPECT_EQ(banco
                  ->linha(QStringLiteral(
                      "SELECT COUNT(*) AS N FROM RELACAO_PROD_FORNEC WHERE RELPF_FK_PRODUTO = 71 "
                      "AND RELPF_COD_PRODUTO = 'AM-01'"))[QStringLiteral("N")]
                  .toLongLong(),
              1);
}

} // namespace
