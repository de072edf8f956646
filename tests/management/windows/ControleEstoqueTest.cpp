/*
 * Drives the product relation of received invoice items end to end: a real server process on a
 * throwaway database, the stock window and its pop-up on top, and direct SQL reads to see what was
 * stored. A fixture starts the server, opens the window, works the pop-up through its widgets and
 * click handlers, and answers dialogs from a script. Work runs in the background, so a check on a
 * result comes after a wait for the window, the pop-up or a condition. Some tests skip the windows
 * and call the write functions directly with an item built by hand. The last test stands apart
 * from the fixture and reaches the stock window through login and company activation on the demo
 * data.
 */
#include "ControleEstoque.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "ControleEstoqueDelegate.h"
#include "ControleEstoqueModel.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "PopupProdutos.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uControleEstoque.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

namespace {

// The seed macros must expand to string literals, since QStringLiteral accepts nothing else.
const QString seedGerenciar = QStringLiteral(TARVELIN_SEED_GERENCIAR);
const QString seedProdutos = QStringLiteral(TARVELIN_SEED_PRODUTOS);

// These texts are compared with what the windows show, so a change of wording there has to be made
// here too. The failure text is matched as a prefix, because the steps already written may follow
// it.
const QString relacionado = QStringLiteral("Item relacionado com sucesso!");
const QString falhaRelacao = QStringLiteral("Ocorreu um erro ao relacionar item!");
const QString gravado = QStringLiteral("Dados gravado com sucesso!");
const QString duplicado = QStringLiteral(
    "Já existe um produto cadastrado com o código informado.\rPor favor verifique ou informe outro código.");

// The product relation through the stock window and the pop-up, each test against a stand-in of its
// own with the management seed and company 8's products and notes.
class RelacaoProdutos : public ::testing::Test {
protected:
    // Gives the test a fresh server and database, with extra command-line switches if wanted. A
    // test can call it again in a loop, and each call starts from untouched seed data. Nothing
    // else in the fixture works before it, as servidor and banco are null until then.
    void iniciar(const QStringList& extras = {}) {
        // The new process is built before the assignment destroys the old one, so both exist for a
        // moment. The counter keeps them on different files: produtos-1.db, produtos-2.db and so
        // on.
        arquivoBanco = pasta.file(QStringLiteral("produtos-%1.db").arg(++bancos));
        // The window goes first because it was set up with the configuration of the server about
        // to be replaced.
        janela.reset();
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), arquivoBanco,
                                                                  QStringLiteral("--seed"), seedGerenciar,
                                                                  QStringLiteral("--seed"), seedProdutos} +
                                                      extras);
        // A second way into the same file, so the tests check stored rows without going through
        // the server they are testing.
        banco = std::make_unique<Banco>(arquivoBanco);
    }
    void TearDown() override {
        // The window is dropped while the server still exists, and leftover tasks are waited for
        // before the members they may use are destroyed.
        janela.reset();
        aguardarTarefas();
    }

    // Login data for user 31 with company 8 active; the defaults describe a staff user without a
    // profile. It is static so that abrirEstoque() can call it in a default argument, which a
    // non-static member function does not allow.
    static TDadosBasico dados(bool funcionario = true, const QString& perfil = QString()) {
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("31");
        d.UsuarioFuncionarioVesk = funcionario ? QStringLiteral("S") : QStringLiteral("N");
        d.UsuarioPerfil = perfil;
        d.EmpresaAtivaID = QStringLiteral("8");
        d.EmpresaAtivaRazao = QStringLiteral("ZETA ATACADO LTDA");
        return d;
    }
    // Has to name the same company and user as dados(), so that rows written by direct calls match
    // those written through the window.
    controleEstoque::Origem origem() const { return {servidor->config(), 8, 31}; }

    // Opens a new stock window, replacing any earlier one, and returns once its first load is
    // done. The fixture owns the window: the pointer dies with the next call, with iniciar() or in
    // TearDown().
    TfrmControleEstoque* abrirEstoque(const TDadosBasico& d = dados(), const TPerfilUsuario* perfil = nullptr,
                                      QDate corte = QDate(2021, 10, 1)) {
        AmbienteEstoque a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        // A pinned clock keeps the result from depending on the day the tests run.
        a.agora = [] { return QDateTime(QDate(2024, 5, 10), QTime(9, 0)); };
        a.dataCorte = corte;
        janela = std::make_unique<TfrmControleEstoque>(a);
        janela->preparar(d, perfil);
        janela->show();
        // Without this wait a caller would read the list before the load has filled it.
        concluir(janela.get());
        return janela.get();
    }
    // Item ids in list order, read from the window's own table. Reading moves that table's current
    // record and leaves it on the last row.
    QList<qint64> listados() const {
        QList<qint64> ids;
        TFDMemTable& t = janela->tableListaProdutos();
        // Record numbers start at 1, while the rows returned by linhaDe() start at 0.
        for (int r = 1; r <= t.RecordCount(); ++r) {
            t.SetRecNo(r);
            ids << t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt();
        }
        return ids;
    }
    // Gives -1 when the item is not listed, which the tests also use to prove that an item is
    // gone.
    int linhaDe(qint64 item) const { return listados().indexOf(item); }
    // Clicks the accessory of the item's row and waits for the pop-up.
    PopupProdutos* abrirPopup(qint64 item) {
        // The second argument says that the click fell on the accessory; a click elsewhere on the
        // row opens nothing.
        janela->ListViewItemClickEx(linhaDe(item), true);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. After a timeout the result can therefore be null.
        EXPECT_TRUE(esperarAte([&] { return janela->popup() && janela->popup()->isVisible(); }));
        return janela->popup();
    }
    // Searches `texto` on the code (0) or description (1) and waits for the list.
    static void pesquisar(PopupProdutos* p, int campo, const QString& texto) {
        // Goes through the real widgets and the button's handler, so the pop-up's own checks run
        // as well. A blank text makes it ask a question, which needs an answer queued in dialogos
        // beforehand.
        p->findChild<QComboBox*>(QStringLiteral("edtPesquisaCampoProdutos"))->setCurrentIndex(campo);
        p->findChild<QLineEdit*>(QStringLiteral("edtPesquisaProduto"))->setText(texto);
        p->btnPesquisaProdutosClick();
        concluir(p);
    }
    // The codes in the order shown, taken from column 0.
    static QStringList codigos(PopupProdutos* p) {
        QStringList c;
        for (int i = 0; i < p->ListViewListaProduto()->topLevelItemCount(); ++i)
            c << p->ListViewListaProduto()->topLevelItem(i)->text(0);
        return c;
    }
    // Selects a row by its exact code. The comparison respects case, which matters because the
    // seed holds both ABC-100 and abc-100. If no row matches, the selection stays as it was.
    static void escolher(PopupProdutos* p, const QString& codigo) {
        QTreeWidget* v = p->ListViewListaProduto();
        for (int i = 0; i < v->topLevelItemCount(); ++i)
            if (v->topLevelItem(i)->text(0) == codigo)
                v->setCurrentItem(v->topLevelItem(i));
    }
    // Fills the new-product tab without saving it. A null ncm leaves the field alone, so the value
    // offered from the item is kept; an empty but non-null ncm overwrites it.
    static void preencherNovo(PopupProdutos* p, const QString& codigo, const QString& descricao,
                              const QString& ncm, const QString& unidade, const QString& tipo) {
        p->findChild<QLineEdit*>(QStringLiteral("edtCodigoProduto"))->setText(codigo);
        p->findChild<QLineEdit*>(QStringLiteral("edtDescricaoProduto"))->setText(descricao);
        if (!ncm.isNull())
            p->findChild<QLineEdit*>(QStringLiteral("edtNCMProduto"))->setText(ncm);
        p->findChild<QLineEdit*>(QStringLiteral("edtUnidade"))->setText(unidade);
        // findText() gives -1 for a name the combo does not hold, and index -1 clears the
        // selection. That is how the tests leave the type unset.
        p->tipoNovo()->setCurrentIndex(p->tipoNovo()->findText(tipo));
    }
    // Takes each request that is not a GET as a write. The count covers the current server only,
    // as iniciar() replaces the process.
    int escritas() const {
        int n = 0;
        for (const QJsonObject& r : servidor->requests())
            if (r[QStringLiteral("method")].toString() != QLatin1String("GET"))
                ++n;
        return n;
    }
    // Meant for queries with a single column and at least one row, such as COUNT(*). The row is a
    // map sorted by column name, so with several columns first() would not follow the order of the
    // SELECT.
    qlonglong contar(const QString& sql) const { return banco->linha(sql).first().toLongLong(); }
    QVariantMap item(qint64 id) const {
        return banco->linha(QStringLiteral("SELECT * FROM NFE_PROD WHERE NFPROD_ID = %1").arg(id));
    }
    // The condition is pasted into the SQL as it stands, so it must be a complete expression
    // written by the test.
    qlonglong relacoes(const QString& condicao) const {
        return contar(QStringLiteral("SELECT COUNT(*) FROM RELACAO_PROD_FORNEC WHERE ") + condicao);
    }
    QStringList erros() const { return dialogos.mensagens(TipoMensagem::Erro); }

    // Members are destroyed from the last to the first, and this order relies on it: the window
    // goes before the dialogs it points at, then the database reader and the server, and the
    // folder holding their file goes last.
    TempDir pasta;
    int bancos = 0;
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    std::unique_ptr<TfrmControleEstoque> janela;
};

// Item 8031 as the write functions receive it; the second value is its current product, 0 for
// none. The CNPJ is punctuated on purpose: 10.000.000/0802-02 must match the supplier stored as
// 10000000080202.
controleEstoque::ItemRelacao itemNovo1() {
    return {8031,
            0,
            QStringLiteral("NEW-1"),
            QStringLiteral("MONITOR 24"),
            QStringLiteral("8528.52.00"),
            QStringLiteral("10.000.000/0802-02"),
            QStringLiteral("FORNECEDOR NOVO LTDA")};
}

TEST_F(RelacaoProdutos, StockListHoldsOnlyUnrelatedItemsOfAuthorisedNFeFromTheCutOff) {
    iniciar();
    const struct Caso {
        QDate corte;
        QList<qint64> itens;
    } casos[] = {
        // 30 Sep is out, 1 Oct in; cancelled, denied, CT-e, related items and the note without
        // items never show.
        {QDate(2021, 10, 1), {8011, 8031, 8032}},
        {QDate(2021, 9, 30), {8011, 8021, 8031, 8032}},
        {QDate(2022, 1, 11), {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.corte.toString().toStdString());
        abrirEstoque(dados(), nullptr, c.corte);
        EXPECT_EQ(listados(), c.itens);
        EXPECT_TRUE(janela->ListView()->isVisible());
    }
    // The loop left a window with an empty list, so the model is checked on a new one with the
    // default cut-off.
    abrirEstoque();
    const ControleEstoqueModel* m = janela->modelo();
    ASSERT_EQ(m->rowCount(), 3);
    const QList<ControleEstoqueModel::Campo>& campos = ControleEstoqueModel::campos();
    ASSERT_EQ(campos.size(), 7);
    EXPECT_EQ(campos[0].rotulo, QStringLiteral("NF-e"));
    EXPECT_EQ(campos[0].cor, QColor(0x0C, 0x77, 0xDB));
    EXPECT_EQ(campos[6].rotulo, QStringLiteral("Tipo do Item Compra"));
    EXPECT_EQ(campos[6].cor, QColor(0xA8, 0x08, 0x08));
    // Row 1 is item 8031, the second listed. Adding n to CampoRole reads the field described by
    // campos()[n], so the order of campos() is also the order of the roles.
    EXPECT_EQ(m->index(1).data(ControleEstoqueModel::CampoRole + 0).toString(), QStringLiteral("8003"));
    EXPECT_EQ(m->index(1).data(ControleEstoqueModel::CampoRole + 1).toString(),
              QStringLiteral("FORNECEDOR NOVO LTDA"));
    EXPECT_EQ(m->index(1).data(ControleEstoqueModel::CampoRole + 3).toString(), QStringLiteral("NEW-1"));
    // The card cuts long values; its tooltip names every field with its whole value.
    const QStringList dica = m->index(1).data(Qt::ToolTipRole).toString().split(u'\n');
    // One line per field in the order of campos(), which is why the indexes 1 and 4 below match
    // the role offsets.
    ASSERT_EQ(dica.size(), campos.size());
    EXPECT_EQ(dica[1], QStringLiteral("Fornecedor: FORNECEDOR NOVO LTDA"));
    EXPECT_EQ(dica[4], QStringLiteral("Código Produto [ Entrada ]: ") +
                           m->index(1).data(ControleEstoqueModel::CampoRole + 4).toString());
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Controle de Estoque - Código Interno"));
}

TEST_F(RelacaoProdutos, PopUpOpensOnlyFromTheAccessoryWithTheRight) {
    iniciar();
    // Both profiles take the running server's configuration, so they can only be built after
    // iniciar().
    const TPerfilUsuario edita(servidor->config(), QStringLiteral("8"), QStringLiteral("81"));
    const TPerfilUsuario consulta(servidor->config(), QStringLiteral("8"), QStringLiteral("82"));
    const struct Caso {
        const char* nome;
        bool funcionario;
        const TPerfilUsuario* perfil;
        bool acessorio;
        bool abre;
    } casos[] = {
        {"staff", true, nullptr, true, true},
        {"profile that edits", false, &edita, true, true},
        {"profile that only looks", false, &consulta, true, false},
        {"no profile", false, nullptr, true, false},
        {"staff, click beside the accessory", true, nullptr, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        abrirEstoque(dados(c.funcionario), c.perfil);
        ASSERT_EQ(listados(), (QList<qint64>{8011, 8031, 8032})) << "browsing works for everyone";
        janela->ListViewItemClickEx(linhaDe(8031), c.acessorio);
        if (c.abre) {
            // The pop-up pointer is read only after this wait, as the window may not have created
            // it when the click returns.
            ASSERT_TRUE(esperarAte([&] { return janela->popup() && janela->popup()->isVisible(); }));
            PopupProdutos* p = janela->popup();
            EXPECT_EQ(p->objectName(), QStringLiteral("PopupPesquisaItens"));
            EXPECT_EQ(p->windowTitle(), QStringLiteral("Pesquisa Itens"));
            EXPECT_EQ(p->abaAtual(), QStringLiteral("tbListaProdutos"));
            EXPECT_EQ(p->ListViewListaProduto()->topLevelItemCount(), 0) << "opens with an empty list";
            EXPECT_TRUE(janela->recFundo()->isVisible());
            p->btnVoltarRelacaoItensClick();
            // Closing has to undo both effects of opening: the pop-up pointer becomes null and the
            // dimming layer is hidden.
            ASSERT_TRUE(esperarAte([&] { return !janela->popup(); }));
            EXPECT_FALSE(janela->recFundo()->isVisible());
        } else {
            // With nothing expected to appear there is no condition to wait for, so pending work
            // is finished first; otherwise a pop-up that opened late would go unnoticed.
            concluir(janela.get());
            EXPECT_FALSE(janela->popup());
            EXPECT_FALSE(janela->recFundo()->isVisible());
        }
    }
    // The accessory is told apart by where the click falls on the painted item.
    const QRect r(0, 0, 800, ControleEstoqueDelegate::altura);
    // On an item 800 pixels wide, x = 775 lies 25 pixels from the right edge and hits the
    // accessory, while x = 400 is the middle and misses it.
    EXPECT_TRUE(ControleEstoqueDelegate::acessorio(r).contains(QPoint(775, 27)));
    EXPECT_FALSE(ControleEstoqueDelegate::acessorio(r).contains(QPoint(400, 27)));
}

TEST_F(RelacaoProdutos, RelatingAnExistingProductCreatesTheSupplierOnceAndReloadsTheList) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8031);
    // Stops here if the pop-up did not open, since abrirPopup() can hand back null and each step
    // below uses it.
    ASSERT_TRUE(p);
    // Lower-case text finds both codes that differ only in case.
    pesquisar(p, 0, QStringLiteral("abc"));
    EXPECT_EQ(codigos(p), (QStringList{QStringLiteral("ABC-100"), QStringLiteral("abc-100")}));
    // The two codes belong to different products, 801 and 802, so picking the exact case decides
    // which id the item must get.
    escolher(p, QStringLiteral("ABC-100"));
    if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
        // The window as the user sees it: dimmed, with the pop-up over its middle.
        QPixmap tela = janela->grab();
        const QPixmap popup = p->grab();
        // The pop-up is a window of its own and is not part of the main window's grab, so it is
        // painted over the picture by hand.
        QPainter pintor(&tela);
        pintor.drawPixmap((tela.width() - popup.width()) / 2, (tela.height() - popup.height()) / 2, popup);
        // The painter has to release the pixmap before it is saved.
        pintor.end();
        EXPECT_TRUE(tela.save(destino + QStringLiteral("/controle-estoque.png")));
    }
    p->btnRelacionarClick();
    // Three waits in turn: the pop-up finishes its writes, then it closes, then the stock window
    // reloads its list. From the second on, p must not be used; it is set again further down.
    concluir(p);
    ASSERT_TRUE(esperarAte([&] { return !janela->popup(); }));
    concluir(janela.get());
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(), relacionado);
    EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 801);
    EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_USUARIO")].toLongLong(), 31);
    const auto fornecedor =
        banco->linhas(QStringLiteral("SELECT * FROM FORNECEDOR WHERE FORNEC_FK_EMPRESA = 8 AND "
                                     "FORNEC_CNPJ = '10000000080202'"));
    // The seed has no supplier with this CNPJ, so the one row found was written by the relation.
    ASSERT_EQ(fornecedor.size(), 1);
    EXPECT_EQ(fornecedor[0][QStringLiteral("FORNEC_RAZAO")].toString(),
              QStringLiteral("FORNECEDOR NOVO LTDA"));
    const qlonglong idFornecedor = fornecedor[0][QStringLiteral("FORNEC_ID")].toLongLong();
    const auto relacao = banco->linhas(
        QStringLiteral("SELECT * FROM RELACAO_PROD_FORNEC WHERE RELPF_FK_FORNECEDOR = %1").arg(idFornecedor));
    ASSERT_EQ(relacao.size(), 1);
    EXPECT_EQ(relacao[0][QStringLiteral("RELPF_FK_PRODUTO")].toLongLong(), 801);
    EXPECT_EQ(relacao[0][QStringLiteral("RELPF_COD_PRODUTO")].toString(), QStringLiteral("NEW-1"));
    EXPECT_EQ(relacao[0][QStringLiteral("RELPF_INTEGRADO")].toString(), QStringLiteral("N"));
    EXPECT_EQ(listados(), (QList<qint64>{8011, 8032})) << "the related item left the list";

    // A second item of that supplier reuses it.
    p = abrirPopup(8032);
    pesquisar(p, 1, QStringLiteral("miniatura"));
    EXPECT_EQ(codigos(p), QStringList{QStringLiteral("abc-100")});
    // No row is chosen by hand: with a single hit the button acts on that row.
    p->btnRelacionarClick();
    ASSERT_TRUE(esperarAte([&] { return !janela->popup(); }));
    concluir(janela.get());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE FORNEC_CNPJ = '10000000080202'")),
              1);
    // Product 802 is abc-100; 801 here would mean that the two codes were mixed up because they
    // differ only in case.
    EXPECT_EQ(item(8032)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 802);

    // The same item and product again: still one row; another product: a second, the first kept.
    controleEstoque::relacionarProduto(origem(), itemNovo1(), 801);
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_COD_PRODUTO = 'NEW-1'")), 1);
    controleEstoque::relacionarProduto(origem(), itemNovo1(), 804);
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_COD_PRODUTO = 'NEW-1' AND RELPF_FK_PRODUTO = 801")), 1);
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_COD_PRODUTO = 'NEW-1' AND RELPF_FK_PRODUTO = 804")), 1);
    EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 804);
    EXPECT_TRUE(erros().isEmpty()) << erros().join(u'|').toStdString();
}

TEST_F(RelacaoProdutos, StockWindowRefusesAProductWithoutTypeAndAnEmptyChoice) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8011);
    // The pop-up opens with an empty list, so both buttons have nothing to act on, and each
    // refuses with its own message.
    p->btnRelacionarClick();
    EXPECT_EQ(erros().last(), QStringLiteral("Não há itens para serem relacionados."));
    p->btnAlterarProdutoClick();
    EXPECT_EQ(erros().last(), QStringLiteral("Selecione um produto para alteração!"));
    pesquisar(p, 0, QStringLiteral("note"));
    ASSERT_EQ(codigos(p), QStringList{QStringLiteral("NOTE-01")});
    // NOTE-01 has no product type. The refusal comes before any request to write, which the count
    // of 0 confirms.
    p->btnRelacionarClick();
    EXPECT_EQ(erros().last(),
              QStringLiteral("Antes de relacionar o item, altere o mesmo, para informar o tipo de produto!"));
    EXPECT_EQ(escritas(), 0);
    // An empty search asks first; No runs nothing.
    const int pedidos = servidor->requests().size();
    dialogos.responder(Resposta::Nao);
    // Two blanks count as an empty search, so the same question is asked as for no text at all.
    pesquisar(p, 0, QStringLiteral("  "));
    EXPECT_EQ(servidor->requests().size(), pedidos);
    dialogos.responder(Resposta::Sim);
    pesquisar(p, 0, QString());
    EXPECT_EQ(codigos(p).size(), 5) << "only company 8's products";
}

TEST_F(RelacaoProdutos, HostileSearchTextIsOneLiteral) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8011);
    const struct Caso {
        int campo;
        const char* texto;
        QStringList achados;
    } casos[] = {
        {0, "O'B/1%_#", {QStringLiteral("O'B/1%_#X")}},
        {0, "o'b/1x", {QStringLiteral("O'B/1XY#Z")}},
        {0, "#", {QStringLiteral("O'B/1%_#X"), QStringLiteral("O'B/1XY#Z")}},
        {0, "_", {QStringLiteral("O'B/1%_#X")}},
        {0, "%", {QStringLiteral("O'B/1%_#X")}},
        {1, "hostil", {QStringLiteral("O'B/1%_#X")}},
        {0, "outra", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        pesquisar(p, c.campo, QString::fromUtf8(c.texto));
        EXPECT_EQ(codigos(p), c.achados);
    }
}

TEST_F(RelacaoProdutos, NewProductChecksEachFieldInOrderAndRefusesOverLongText) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8011);
    p->btnNovoProdutoClick();
    ASSERT_EQ(p->abaAtual(), QStringLiteral("tbNovoProduto"));
    // Item 8011 carries this NCM, and the tab takes it over so the user need not type it.
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edtNCMProduto"))->text(), QStringLiteral("73181500"))
        << "the item's NCM is offered";
    EXPECT_EQ(p->tipoNovo()->itemText(0), QStringLiteral("USO E CONSUMO")) << "stock orders the types by id";
    // One character over the limit of 60, to test the boundary itself.
    const QString longo61(61, u'X');
    const struct Caso {
        const char* codigo;
        const char* descricao;
        const char* ncm;
        const char* unidade;
        const char* tipo;
        const char* foco;
        QString mensagem;
    } casos[] = {
        {"  ", "D", "1", "UN", "REVENDA", "edtCodigoProduto",
         QStringLiteral("Código do produto é obrigatório.")},
        {"C", " ", "1", "UN", "REVENDA", "edtDescricaoProduto",
         QStringLiteral("Descrição do produto é obrigatório.")},
        {"C", "D", " ", "UN", "REVENDA", "edtNCMProduto", QStringLiteral("NCM do produto é obrigatório.")},
        {"C", "D", "1", "", "REVENDA", "edtUnidade", QStringLiteral("Unidade do produto é obrigatório.")},
        {"C", "D", "1", "UN", "", "edtNewTipoProduto", QStringLiteral("O Tipo de produto é obrigatório")},
        {"C", "D", "1234567890123", "UN", "REVENDA", "edtNCMProduto",
         QStringLiteral("O campo NCM aceita no máximo 12 caracteres (informados 13).")},
        {"C", "D", "1", "UNIDADE", "REVENDA", "edtUnidade",
         QStringLiteral("O campo Unidade aceita no máximo 6 caracteres (informados 7).")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.foco);
        // All fields are filled again on each turn, so the fault of the previous row does not
        // carry over.
        preencherNovo(p, QString::fromUtf8(c.codigo), QString::fromUtf8(c.descricao),
                      QString::fromUtf8(c.ncm), QString::fromUtf8(c.unidade), QString::fromUtf8(c.tipo));
        p->btnSalvarProdutoNovoClick();
        EXPECT_EQ(erros().last(), c.mensagem);
        // Asks the pop-up which of its children last took the focus, which works even when the
        // window is not the active one, as can happen in an unattended run.
        ASSERT_TRUE(p->focusWidget());
        EXPECT_EQ(p->focusWidget()->objectName(), QString::fromLatin1(c.foco));
    }
    preencherNovo(p, longo61, QStringLiteral("D"), QStringLiteral("1"), QStringLiteral("UN"),
                  QStringLiteral("REVENDA"));
    p->btnSalvarProdutoNovoClick();
    EXPECT_EQ(erros().last(),
              QStringLiteral("O campo Código aceita no máximo 60 caracteres (informados 61)."));
    // The edit tab refuses a missing type with the stock window's own message.
    p->btnCancelarProdutoNovoClick();
    pesquisar(p, 0, QStringLiteral("NOTE"));
    p->btnAlterarProdutoClick();
    ASSERT_EQ(p->abaAtual(), QStringLiteral("tbEditProduto"));
    EXPECT_EQ(p->tipoEdicao()->objectName(), QStringLiteral("edtAlteracaoTipoProduto"));
    // Product NOTE-01 has no type, so the combo starts without a selection and saving must be
    // refused.
    EXPECT_EQ(p->tipoEdicao()->currentIndex(), -1);
    // Rectangle22Click() is the save action of the edit tab.
    p->Rectangle22Click();
    EXPECT_EQ(erros().last(), QStringLiteral("Tipo de produto é obrigatório."));
    EXPECT_EQ(escritas(), 0);
}

TEST_F(RelacaoProdutos, NewProductForAnItemWithoutProductPointsTheItemAtIt) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8031);
    p->btnNovoProdutoClick();
    EXPECT_EQ(p->findChild<QLineEdit*>(QStringLiteral("edtNCMProduto"))->text(),
              QStringLiteral("8528.52.00"));
    // The blanks around code and description must be trimmed before storing. The null NCM keeps
    // the offered 8528.52.00, which must reach the table without its dots as 85285200.
    preencherNovo(p, QStringLiteral("  MON-24 "), QStringLiteral(" MONITOR 24 POL "), QString(),
                  QStringLiteral("UN"), QStringLiteral("REVENDA"));
    p->btnSalvarProdutoNovoClick();
    concluir(p);
    ASSERT_TRUE(esperarAte([&] { return !janela->popup(); }));
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(), gravado);
    const QVariantMap produto =
        banco->linha(QStringLiteral("SELECT * FROM PRODUTOS WHERE PROD_CODIGO = 'MON-24'"));
    ASSERT_FALSE(produto.isEmpty());
    const qlonglong id = produto[QStringLiteral("PROD_ID")].toLongLong();
    EXPECT_EQ(produto[QStringLiteral("PROD_DESCRICAO")].toString(), QStringLiteral("MONITOR 24 POL"));
    EXPECT_EQ(produto[QStringLiteral("PROD_NCM")].toString(), QStringLiteral("85285200"));
    EXPECT_EQ(produto[QStringLiteral("PROD_FK_EMPRESA")].toLongLong(), 8);
    // REVENDA has id 2. In the stock window the type goes to the product and also to the item,
    // checked below.
    EXPECT_EQ(produto[QStringLiteral("PROD_FK_TIPO_ITEM")].toLongLong(), 2);
    EXPECT_EQ(produto[QStringLiteral("PROD_INTEGRADO")].toString(), QStringLiteral("N"));
    EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), id);
    EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_TIPO_ITEM")].toLongLong(), 2);
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_FK_PRODUTO = %1 AND RELPF_COD_PRODUTO = 'NEW-1'").arg(id)), 1);
    // The row shows the new product until the next refresh.
    const int linha = linhaDe(8031);
    ASSERT_GE(linha, 0);
    EXPECT_EQ(janela->modelo()->index(linha).data(ControleEstoqueModel::CampoRole + 4).toString(),
              QStringLiteral("MON-24"));
    EXPECT_EQ(janela->modelo()->index(linha).data(ControleEstoqueModel::CampoRole + 6).toString(),
              QStringLiteral("REVENDA"));
    // The refresh reads the list again; the item now has a product and drops out.
    janela->btnAtualizaDadosClick();
    concluir(janela.get());
    EXPECT_EQ(linhaDe(8031), -1);
}

TEST_F(RelacaoProdutos, NewProductCodeAlreadyUsedIsRefusedWithNothingWritten) {
    iniciar();
    // The comparison ignores outer blanks and case: " abc-100 " and "o'b/1%_#x" both clash with
    // stored codes.
    for (const char* codigo : {" abc-100 ", "ABC-100", "o'b/1%_#x", "NOTE-01"}) {
        SCOPED_TRACE(codigo);
        try {
            controleEstoque::gravarProdutoNovo(origem(), controleEstoque::Janela::Estoque, itemNovo1(),
                                               {QString::fromUtf8(codigo), QStringLiteral("X"),
                                                QStringLiteral("1"), QStringLiteral("UN"), 1});
            // Reached only if the code was accepted. An exception of another type is not caught
            // here, so it fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const controleEstoque::ECodigoDuplicado& e) {
            EXPECT_EQ(mensagemDe(e), duplicado);
        }
    }
    // Four refusals and no write request: the check for a duplicate runs before the first write.
    EXPECT_EQ(escritas(), 0);
    // Another company's code is free here.
    EXPECT_GT(
        controleEstoque::gravarProdutoNovo(origem(), controleEstoque::Janela::Gerenciar, itemNovo1(),
                                           {QStringLiteral("OUTRA-01"), QStringLiteral("X"),
                                            QStringLiteral("8471.30.12"), QStringLiteral("UN"), std::nullopt})
            .id,
        0);
    EXPECT_EQ(banco
                  ->linha(QStringLiteral(
                      "SELECT PROD_NCM FROM PRODUTOS WHERE PROD_FK_EMPRESA = 8 AND PROD_CODIGO = "
                      "'OUTRA-01'"))[QStringLiteral("PROD_NCM")]
                  .toString(),
              QStringLiteral("84713012"));
}

TEST_F(RelacaoProdutos, NewProductForARelatedItemRemovesOneOldRelationAndRepointsTheItem) {
    iniciar();
    // Two relations join product 801 and supplier 801 at the start. Without this check the later
    // count of 1 would not prove that exactly one was removed.
    ASSERT_EQ(relacoes(QStringLiteral("RELPF_FK_PRODUTO = 801 AND RELPF_FK_FORNECEDOR = 801")), 2);
    // An item that already has a product, 801, so saving a new one must move it instead of just
    // adding. Its CNPJ belongs to a supplier already stored, which is why the supplier count at
    // the end stays at 1.
    const controleEstoque::ItemRelacao porca{8013,
                                             801,
                                             QStringLiteral("SUP-C"),
                                             QStringLiteral("PORCA"),
                                             QStringLiteral("73181600"),
                                             QStringLiteral("10000000080001"),
                                             QStringLiteral("FORNECEDOR PRESENTE LTDA")};
    const qint64 id =
        controleEstoque::gravarProdutoNovo(origem(), controleEstoque::Janela::Gerenciar, porca,
                                           {QStringLiteral("PORCA-M8"), QStringLiteral("PORCA M8"),
                                            QStringLiteral("7318.16.00"), QStringLiteral("UN"), 1})
            .id;
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_FK_PRODUTO = 801 AND RELPF_FK_FORNECEDOR = 801")), 1);
    EXPECT_EQ(
        relacoes(QStringLiteral("RELPF_FK_PRODUTO = %1 AND RELPF_FK_FORNECEDOR = 801 AND RELPF_COD_PRODUTO = "
                                "'SUP-C'")
                     .arg(id)),
        1);
    EXPECT_EQ(item(8013)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), id);
    // The call passes type 1, yet the item's type stays null; with Janela::Estoque the item would
    // take the type too.
    EXPECT_TRUE(item(8013)[QStringLiteral("NFPROD_FK_TIPO_ITEM")].isNull())
        << "management leaves the type to the editor";
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE FORNEC_FK_EMPRESA = 8")), 1);
}

TEST_F(RelacaoProdutos, EditKeepsTheNcmAsTypedAndInTheStockWindowPointsTheItem) {
    iniciar();
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8011);
    pesquisar(p, 0, QStringLiteral("NOTE"));
    p->btnAlterarProdutoClick();
    // Editing stores the NCM exactly as typed, dots included, whereas a new product has them
    // removed.
    p->findChild<QLineEdit*>(QStringLiteral("edtEditProdNCM"))->setText(QStringLiteral("8471.30.12"));
    p->tipoEdicao()->setCurrentIndex(p->tipoEdicao()->findText(QStringLiteral("REVENDA")));
    p->Rectangle22Click();
    concluir(p);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(), gravado);
    // After an edit the pop-up stays open and returns to the list, so p can still be used below.
    EXPECT_EQ(p->abaAtual(), QStringLiteral("tbListaProdutos"));
    const QVariantMap produto = banco->linha(QStringLiteral("SELECT * FROM PRODUTOS WHERE PROD_ID = 803"));
    EXPECT_EQ(produto[QStringLiteral("PROD_NCM")].toString(), QStringLiteral("8471.30.12"));
    EXPECT_EQ(produto[QStringLiteral("PROD_FK_TIPO_ITEM")].toLongLong(), 2);
    EXPECT_EQ(produto[QStringLiteral("PROD_INTEGRADO")].toString(), QStringLiteral("N"));
    // Saving the edit also points item 8011 at product 803 and gives it the type, without a
    // separate click on relate.
    EXPECT_EQ(item(8011)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 803);
    EXPECT_EQ(item(8011)[QStringLiteral("NFPROD_FK_TIPO_ITEM")].toLongLong(), 2);
    EXPECT_EQ(relacoes(QStringLiteral("RELPF_FK_PRODUTO = 803")), 0) << "an edit writes no relation";

    // A code of another product is refused; the product's own code in another case is not.
    pesquisar(p, 0, QStringLiteral("ABC-100"));
    // The search ignores case and finds abc-100 as well, so the product to edit has to be picked
    // by its exact code.
    escolher(p, QStringLiteral("ABC-100"));
    p->btnAlterarProdutoClick();
    p->findChild<QLineEdit*>(QStringLiteral("edtEditProdCodigo"))->setText(QStringLiteral("NOTE-01"));
    p->Rectangle22Click();
    concluir(p);
    // A code in use is reported as a warning, not an error, and the stored code must be unchanged.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Aviso).last(),
              QStringLiteral("O Código informado já está sendo usando em outro produto."));
    EXPECT_EQ(banco
                  ->linha(QStringLiteral(
                      "SELECT PROD_CODIGO FROM PRODUTOS WHERE PROD_ID = 801"))[QStringLiteral("PROD_CODIGO")]
                  .toString(),
              QStringLiteral("ABC-100"));
}

TEST_F(RelacaoProdutos, RefusedWriteNamesWhatWasWrittenAndRelatingAgainCompletesIt) {
    const struct Caso {
        int refusar;
        QStringList gravados;
    } casos[] = {
        {1, {}},
        {2, {QStringLiteral("fornecedor 900")}},
        {3, {QStringLiteral("fornecedor 900"), QStringLiteral("relação 900")}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.refusar);
        // A new server per case restarts the count of writes and removes the rows of the case
        // before.
        iniciar({QStringLiteral("--refuse-write"), QString::number(c.refusar)});
        abrirEstoque();
        PopupProdutos* p = abrirPopup(8031);
        pesquisar(p, 0, QStringLiteral("ABC-100"));
        escolher(p, QStringLiteral("ABC-100"));
        p->btnRelacionarClick();
        concluir(p);
        ASSERT_FALSE(erros().isEmpty());
        const QString msg = erros().last();
        EXPECT_TRUE(msg.startsWith(falhaRelacao)) << msg.toStdString();
        for (const QString& g : c.gravados)
            EXPECT_TRUE(msg.contains(g)) << msg.toStdString();
        // The part about steps already written must appear when there are some and be absent when
        // the first write failed.
        EXPECT_EQ(msg.contains(QStringLiteral("Já gravado")), !c.gravados.isEmpty()) << msg.toStdString();
        ASSERT_TRUE(janela->popup()) << "the pop-up stays";
        // The second try goes through, as the server refuses just that one write. It must find the
        // supplier and relation left by the first try, otherwise the counts below would be 2.
        p->btnRelacionarClick();
        concluir(p);
        ASSERT_TRUE(esperarAte([&] { return !janela->popup(); }));
        EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(), relacionado);
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR WHERE FORNEC_CNPJ = '10000000080202'")),
            1);
        EXPECT_EQ(relacoes(QStringLiteral("RELPF_COD_PRODUTO = 'NEW-1'")), 1);
        EXPECT_EQ(item(8031)[QStringLiteral("NFPROD_FK_PRODUTO")].toLongLong(), 801);
        janela.reset();
    }
}

TEST_F(RelacaoProdutos, FailedNewProductAfterItsRowNamesTheStepsInsteadOfTheDuplicateWarning) {
    // Writes: product, supplier, item, relation; the item's update is refused.
    iniciar({QStringLiteral("--refuse-write"), QStringLiteral("3")});
    abrirEstoque();
    PopupProdutos* p = abrirPopup(8031);
    p->btnNovoProdutoClick();
    preencherNovo(p, QStringLiteral("MON-24"), QStringLiteral("MONITOR"), QString(), QStringLiteral("UN"),
                  QStringLiteral("REVENDA"));
    p->btnSalvarProdutoNovoClick();
    concluir(p);
    ASSERT_FALSE(erros().isEmpty());
    // With the product already stored, its own code is now in use. The user must still be told
    // about the failed step and the stored product, not warned about a duplicate code.
    EXPECT_TRUE(erros().last().startsWith(falhaRelacao)) << erros().last().toStdString();
    EXPECT_TRUE(erros().last().contains(QStringLiteral("produto 900"))) << erros().last().toStdString();
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Aviso).isEmpty());
    EXPECT_TRUE(janela->popup());
}

// The demo's staff user logs in and activates the demo company from the side list; the stock
// window opens and lists the demo's received items that have no product.
TEST(ControleEstoqueDemo, OpensAfterTheDemoCompanyIsActivated) {
    // The demo's data as scripts/demo.sh loads it.
    AppServerProcess servidor({QStringLiteral("--demo"), QStringLiteral("--seed"),
                               QStringLiteral(TARVELIN_SEED_DEMO_GERENCIAR), QStringLiteral("--seed"),
                               QStringLiteral(TARVELIN_SEED_DEMO_EMITIDOS)});
    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
    // Login and main window both receive this key and the same folder, as they belong to one
    // installation.
    const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave, servidor.config()});
    ASSERT_TRUE(entrarNaDemo(login, QStringLiteral("suporte@tarvelin.demo")));
    TfrmPrincipal::Ambiente a = ambientePrincipal(dialogos, lancador, pasta.path(), chave, servidor.config());
    // Pins the clock, so the outcome does not depend on the day of the run.
    a.agora = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); };
    TfrmPrincipal principal(a);
    principal.show();
    principal.aposLogin(login.tomarDadosLogados());
    // The company list arrives after login in the background; activating a company before it is
    // filled would find nothing to select.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando() && !principal.idsEmpresas().isEmpty(); }));
    EXPECT_FALSE(principal.findChild<TfrmControleEstoque*>()) << "nothing opens before an activation";
    // Activation is what leads to the stock window opening; no test code opens it directly.
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    TfrmControleEstoque* estoque = nullptr;
    ASSERT_TRUE(esperarAte([&] {
        // Looked up on each pass because the window does not exist until the activation creates
        // it. The main window owns it, so it is not deleted here.
        estoque = principal.findChild<TfrmControleEstoque*>();
        return !principal.ativando() && estoque && estoque->isVisible();
    }));
    concluir(estoque);
    EXPECT_TRUE(estoque->isModal());
    EXPECT_EQ(estoque->windowTitle(), QStringLiteral("Controle de Estoque - Código Interno"));
    // The title band carries its caption in light letters on navy, whatever the main window's own
    // look says of labels with the same name.
    QLabel* titulo = estoque->findChild<QLabel*>(QStringLiteral("lblTitulo"));
    ASSERT_TRUE(titulo);
    EXPECT_EQ(titulo->text(), QStringLiteral("INFORMAÇÃO DO CÓDIGO DO PRODUTO DE ENTRADA"));
    // Only the rendered pixels show whether a style inherited from the main window has hidden the
    // caption; the text checked above would be right even if it were painted navy on navy.
    const QImage banda = titulo->grab().toImage();
    // The two 200s below differ: the first is a lightness on a scale of 0 to 255, the second a
    // number of pixels. More than 200 light pixels are taken as proof that letters were drawn.
    int claros = 0;
    for (int y = 0; y < banda.height(); ++y)
        for (int x = 0; x < banda.width(); ++x)
            claros += QColor(banda.pixel(x, y)).lightness() > 200;
    EXPECT_GT(claros, 200) << "the caption is not drawn";
    ASSERT_GT(estoque->tableListaProdutos().RecordCount(), 0);
    // FieldByName() reads the current record, so the table is first moved to its first row.
    estoque->tableListaProdutos().First();
    EXPECT_EQ(estoque->tableListaProdutos().FieldByName(QStringLiteral("NFPROD_CODPROD_EMIT"))->AsString(),
              QStringLiteral("G-10"));
    if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
        EXPECT_TRUE(estoque->grab().save(destino + QStringLiteral("/controle-estoque-demo.png")));
    }
    // In the stock window this handler closes the window, while the pop-up's handler of the same
    // name leaves the new-product tab.
    estoque->btnCancelarProdutoNovoClick();
    EXPECT_FALSE(estoque->isVisible());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
}

} // namespace
