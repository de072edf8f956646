/*
 * Lets the user search the products, pick one for an invoice item, register a new one or change
 * one, on three pages of a single dialog. The list, new and edit pages share a product table and a
 * use-type table; each list row stores its record number, and the actions go back to the table
 * through it. Reads of products and saves run on a worker with copied values, and their results
 * return to callbacks that update the widgets. A finished save reports to its opener through the
 * ao... callbacks before the dialog closes, since closing deletes it. The last function hangs this
 * dialog on a button in the item editor.
 */
#include "PopupProdutos.h"
#include "ui_PopupProdutos.h"

#include "AvisoListaVazia.h"
#include "CadastroServidor.h"
#include "ColunasInteiras.h"
#include "Exception.h"
#include "Loading.h"
#include "PopupItem.h"
#include "Tarefas.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

using controleEstoque::Janela;

namespace {

// The filter that lists nothing: the pop-up opens, and goes back to its list, empty.
const QString nenhum = QStringLiteral("1=2");

// ARGB with full alpha. QColor::name() leaves the alpha out, so the style sheet in
// ligarRelacaoProdutos receives #1b950c.
constexpr QRgb verde = 0xFF1B950C;

// Reads from the record the table stands on, so the caller has to position it first, with SetRecNo
// or through campoProduto.
QString campoTexto(TFDMemTable& t, const char* nome) {
    return t.FieldByName(QLatin1String(nome))->AsString();
}

// What a save on a worker came to: done, a duplicate code, or another failure with its message.
struct Resultado {
    // False until the save returns, so an exception caught on the worker leaves the result as a
    // failure without further work.
    bool ok = false;
    // Chooses the message type: a duplicate code is shown as a warning, other failures as an
    // error.
    bool duplicado = false;
    QString mensagem;
    // Filled by the saving of a new product alone; the other saves leave it at 0.
    qint64 id = 0;
    // Filled only when an item is related from the management window and the product has a type;
    // otherwise it stays empty.
    QString tpDescricao;
};

} // namespace

// The window decides the mode for the dialog's whole life: titles, object names, the checks before
// a save and what is read from the server all depend on it.
PopupProdutos::PopupProdutos(Janela janela, ContextoItens contexto, controleEstoque::ItemRelacao item,
                             QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PopupProdutos>())
    , m_janela(janela)
    , m_contexto(std::move(contexto))
    , m_item(std::move(item)) {
    // Creates the widgets, so it has to precede every use of m_ui below.
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // close() destroys the dialog. Anything that needs its members, such as the callbacks to the
    // opener, has to run before close().
    setAttribute(Qt::WA_DeleteOnClose);
    const bool estoque = janela == Janela::Estoque;
    setObjectName(estoque ? QStringLiteral("PopupPesquisaItens") : QStringLiteral("PopupRelacaoItens"));
    const QString titulo =
        estoque ? QStringLiteral("Pesquisa Itens") : QStringLiteral("Relacionando Produtos da NF-e");
    setWindowTitle(titulo);
    m_ui->lblTitulo->setText(titulo);
    if (estoque)
        m_ui->edtTipoProdutoEditando->setObjectName(QStringLiteral("edtAlteracaoTipoProduto"));
    // Push buttons inside a QDialog are auto-default, so Enter in the search field would also
    // press one of them besides firing returnPressed.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    controleEstoque::declararProduto(m_tableProduto);
    controleEstoque::declararTipoProduto(m_tableTipoProduto);
    m_ui->lblFornecedor->setText(m_item.razaoEmit);
    m_ui->lblCodProdEmit->setText(m_item.codProdEmit);
    m_ui->lblDescProdEmit->setText(m_item.descProdEmit);
    // The description and the type give up width first (their text whole in the tooltip).
    for (int c : {1, 3})
        m_ui->ListViewListaProduto->headerItem()->setData(c, ColunasInteiras::PapelDescritiva, true);
    mostrarColunasInteiras(m_ui->ListViewListaProduto, {150, 300, 90});
    avisarListaVazia(m_ui->ListViewListaProduto);
    m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbListaProdutos);
    connect(m_ui->btnPesquisaProdutos, &QPushButton::clicked, this, &PopupProdutos::btnPesquisaProdutosClick);
    connect(m_ui->edtPesquisaProduto, &QLineEdit::returnPressed, this,
            &PopupProdutos::btnPesquisaProdutosClick);
    connect(m_ui->btnRelacionar, &QPushButton::clicked, this, &PopupProdutos::btnRelacionarClick);
    connect(m_ui->btnNovoProduto, &QPushButton::clicked, this, &PopupProdutos::btnNovoProdutoClick);
    connect(m_ui->btnSalvarProdutoNovo, &QPushButton::clicked, this,
            &PopupProdutos::btnSalvarProdutoNovoClick);
    connect(m_ui->btnAlterarProduto, &QPushButton::clicked, this, &PopupProdutos::btnAlterarProdutoClick);
    // Rectangle22 saves the edit page; Rectangle26, connected below, leaves it without saving.
    connect(m_ui->Rectangle22, &QPushButton::clicked, this, &PopupProdutos::Rectangle22Click);
    connect(m_ui->btnCancelarProdutoNovo, &QPushButton::clicked, this,
            &PopupProdutos::btnCancelarProdutoNovoClick);
    connect(m_ui->Rectangle26, &QPushButton::clicked, this, &PopupProdutos::Rectangle26Click);
    connect(m_ui->btnVoltarRelacaoItens, &QPushButton::clicked, this,
            &PopupProdutos::btnVoltarRelacaoItensClick);
}

// The destructor body runs while m_ui and the tables still exist. The task callbacks use them, so
// the tasks have to be dealt with here, before the members are destroyed.
PopupProdutos::~PopupProdutos() {
    encerrarTarefasDe(this);
}

QTreeWidget* PopupProdutos::ListViewListaProduto() const {
    return m_ui->ListViewListaProduto;
}
QString PopupProdutos::abaAtual() const {
    return m_ui->tbcRelacaoItens->currentWidget()->objectName();
}
QComboBox* PopupProdutos::tipoNovo() const {
    return m_ui->edtNewTipoProduto;
}
QComboBox* PopupProdutos::tipoEdicao() const {
    return m_ui->edtTipoProdutoEditando;
}

// Reading the company or the user may throw. The error is shown here and nullopt tells the caller
// just to return. It is called before the worker starts, so the worker gets plain values instead
// of asking the context.
std::optional<controleEstoque::Origem> PopupProdutos::origemDaGravacao() const {
    try {
        return controleEstoque::Origem{m_contexto.servidor, m_contexto.empresa(), m_contexto.usuario()};
    } catch (const std::exception& e) {
        erro(mensagemDe(e));
        return std::nullopt;
    }
}

// The const_cast is there because the context wants a non-const widget as the message's parent,
// while const methods such as origemDaGravacao report errors too.
void PopupProdutos::erro(const QString& texto) const {
    m_contexto.erro(const_cast<PopupProdutos*>(this), texto);
}

// Without a dialogs object in the context the message is dropped and the flow goes on, for example
// to the close after a save.
void PopupProdutos::dizer(TipoMensagem tipo, const QString& texto) {
    if (m_contexto.dialogos)
        m_contexto.dialogos->mensagem(this, tipo, texto);
}

// Reads first and shows the dialog only when the read succeeds. On either failure the dialog was
// never opened, so no closing by the user would delete it and deleteLater does it instead.
void PopupProdutos::abrir() {
    qint64 empresa = 0;
    try {
        empresa = m_contexto.empresa();
    } catch (const std::exception& e) {
        erro(mensagemDe(e));
        deleteLater();
        return;
    }
    // The dialog is not visible yet, so the loading notice goes over the parent's window; the
    // dialog itself is used only when there is no parent.
    QWidget* sobre = parentWidget() ? parentWidget()->window() : this;
    TLoading::Show(sobre, m_janela == Janela::Estoque ? QStringLiteral("aguarde...")
                                                      : QStringLiteral("aguarde. carregando itens..."));
    // The worker lambda captures copies and not this, so it touches neither widgets nor members;
    // the two lambdas after it receive the outcome.
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, janela = m_janela, empresa] {
            TFDMemTable t;
            controleEstoque::getProdutos(servidor, janela, empresa, nenhum, t);
            return t;
        },
        [this, sobre](TFDMemTable t) {
            TLoading::Hide(sobre);
            mostrarProdutos(std::move(t));
            // Opened with no product listed: the user searches first.
            listaAguardaBusca(m_ui->ListViewListaProduto);
            m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbListaProdutos);
            // open() shows the dialog window-modal and returns at once, so results reach the
            // opener through callbacks and not a return value.
            open();
        },
        [this, sobre](const QString& motivo) {
            TLoading::Hide(sobre);
            m_contexto.registrarFalha(QStringLiteral("PopupProdutos.abrir"), motivo);
            erro(Cadastro::erroDeLeitura(motivo));
            deleteLater();
        });
}

// Takes over the table and rebuilds the list from it. An inactive table, as the saves pass with
// TFDMemTable(), skips the loop and leaves both empty.
void PopupProdutos::mostrarProdutos(TFDMemTable lista) {
    m_tableProduto = std::move(lista);
    QTreeWidget* v = m_ui->ListViewListaProduto;
    v->clear();
    TFDMemTable& t = m_tableProduto;
    for (int r = 1; t.Active() && r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        // Records without a positive id get no row, so list positions and record numbers can
        // differ: with records 1, 2 and 3 and no id in 2, the two rows hold 1 and 3.
        if (t.FieldByName(QStringLiteral("PROD_ID"))->AsLargeInt() <= 0)
            continue;
        auto* linha = new QTreeWidgetItem({campoTexto(t, "PROD_CODIGO"), campoTexto(t, "PROD_DESCRICAO"),
                                           campoTexto(t, "PROD_NCM"), campoTexto(t, "TP_DESCRICAO")});
        // The 1-based record number is the link from the row back to m_tableProduto; it holds
        // until the table is replaced, and then the rows are rebuilt too.
        linha->setData(0, Qt::UserRole, r);
        for (int c : {1, 3})
            linha->setToolTip(c, linha->text(c));
        v->addTopLevelItem(linha);
    }
    // Selecting the first row lets the relate and edit buttons work right after a search, without
    // a click on the list.
    if (v->topLevelItemCount() > 0)
        v->setCurrentItem(v->topLevelItem(0));
}

// Gives the record number stored in the current row, or 0 when nothing is selected; 0 is free for
// this because records count from 1.
int PopupProdutos::produtoAtual() const {
    const QTreeWidgetItem* atual = m_ui->ListViewListaProduto->currentItem();
    return atual ? atual->data(0, Qt::UserRole).toInt() : 0;
}

// Returns 0 when no valid row is selected. Otherwise it leaves the table on the selected record,
// and callers rely on this: after a positive PROD_ID they read the other fields with campoTexto
// directly.
qint64 PopupProdutos::campoProduto(const char* nome) {
    const int linha = produtoAtual();
    if (linha < 1 || linha > m_tableProduto.RecordCount())
        return 0;
    m_tableProduto.SetRecNo(linha);
    return m_tableProduto.FieldByName(QLatin1String(nome))->AsLargeInt();
}

// Maps the chosen description back to its TP_ID through the type table, which has to be the one
// the combo was filled from. No selection or no match gives nullopt.
std::optional<int> PopupProdutos::tipoDe(const QComboBox* combo) {
    if (combo->currentIndex() < 0 ||
        !m_tableTipoProduto.Locate(QStringLiteral("TP_DESCRICAO"), combo->currentText()))
        return std::nullopt;
    return m_tableTipoProduto.FieldByName(QStringLiteral("TP_ID"))->AsInteger();
}

// Replaces the list with the products that match the filter. The company is read before anything
// is hidden or covered, so a failure there leaves the dialog as it was.
void PopupProdutos::carregar(const QString& filtro, bool esconderLista) {
    qint64 empresa = 0;
    try {
        empresa = m_contexto.empresa();
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    if (esconderLista)
        m_ui->ListViewListaProduto->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando produtos..."));
    // Shared by success and failure, so the notice goes and the list returns either way. Showing a
    // list that was not hidden changes nothing.
    const auto fim = [this] {
        TLoading::Hide(this);
        m_ui->ListViewListaProduto->show();
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, janela = m_janela, empresa, filtro] {
            TFDMemTable t;
            controleEstoque::getProdutos(servidor, janela, empresa, filtro, t);
            return t;
        },
        [this, fim](TFDMemTable t) {
            // Rows are filled in before fim shows the list again, so a hidden list reappears with
            // its new content.
            mostrarProdutos(std::move(t));
            fim();
        },
        [this, fim](const QString& motivo) {
            fim();
            m_contexto.registrarFalha(QStringLiteral("PopupProdutos.carregar"), motivo);
            erro(Cadastro::erroDeLeitura(motivo));
        });
}

// A search of blanks asks for confirmation before reading with an empty filter. With no dialogs
// object nobody can confirm, so nothing is read. Typed text becomes a filter by the chosen field,
// and text that filtroPesquisa refuses ends in a message without a read.
void PopupProdutos::btnPesquisaProdutosClick() {
    const QString texto = m_ui->edtPesquisaProduto->text();
    QString filtro;
    if (texto.trimmed().isEmpty()) {
        if (!m_contexto.dialogos ||
            m_contexto.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                          QStringLiteral("Deseja carregar todos os itens?")) != Resposta::Sim)
            return;
    } else {
        try {
            filtro = controleEstoque::filtroPesquisa(m_ui->edtPesquisaCampoProdutos->currentIndex(), texto);
        } catch (const std::exception& e) {
            return erro(mensagemDe(e));
        }
    }
    carregar(filtro, m_janela == Janela::Estoque);
}

// Relates the invoice item to the selected product. Every refusal comes before aoIniciar, so the
// opener hears of a start only when the save is really launched.
void PopupProdutos::btnRelacionarClick() {
    const qint64 idProduto = campoProduto("PROD_ID");
    if (idProduto <= 0)
        return erro(QStringLiteral("Não há itens para serem relacionados."));
    // campoProduto left the table on the selected record, so these reads belong to the same
    // product. They are copied now because the worker must not use the table.
    Relacionado r;
    r.idProduto = idProduto;
    r.codigo = campoTexto(m_tableProduto, "PROD_CODIGO");
    r.descricao = campoTexto(m_tableProduto, "PROD_DESCRICAO");
    r.tpDescricao = campoTexto(m_tableProduto, "TP_DESCRICAO");
    const int tipo = m_tableProduto.FieldByName(QStringLiteral("PROD_FK_TIPO_ITEM"))->AsInteger();
    // A type of 0 or less counts as no type and leaves the optional empty; the stock window
    // refuses such a product just below.
    if (tipo > 0)
        r.tipo = tipo;
    if (m_janela == Janela::Estoque && tipo <= 0)
        return erro(
            QStringLiteral("Antes de relacionar o item, altere o mesmo, para informar o tipo de produto!"));
    const std::optional<controleEstoque::Origem> lida = origemDaGravacao();
    if (!lida)
        return;
    const controleEstoque::Origem& origem = *lida;
    if (aoIniciar)
        aoIniciar();
    TLoading::Show(this, QStringLiteral("aguarde. carregando produtos..."));
    executarEmSegundoPlano(
        this,
        [origem, item = m_item, r, janela = m_janela] {
            Resultado res;
            try {
                // ok is set as soon as the relation is written. If the type lookup after it
                // throws, the item still counts as related, with an empty type description.
                controleEstoque::relacionarProduto(origem, item, r.idProduto);
                res.ok = true;
                // The editor's use type follows the product's, read as the management window reads it.
                if (janela == Janela::Gerenciar && r.tipo) {
                    TFDMemTable tableTipoItemProduto;
                    if (controleEstoque::getTipoItemProduto(origem.servidor, *r.tipo, tableTipoItemProduto))
                        res.tpDescricao =
                            tableTipoItemProduto.FieldByName(QStringLiteral("TP_DESCRICAO"))->AsString();
                }
            } catch (const std::exception& e) {
                res.mensagem = mensagemDe(e);
            }
            return res;
        },
        [this, r](Resultado res) {
            TLoading::Hide(this);
            if (!res.ok) {
                dizer(TipoMensagem::Erro, res.mensagem);
                return;
            }
            Relacionado feito = r;
            // The management window takes the description read by the worker, even when empty; the
            // stock window keeps the one from the list.
            if (m_janela == Janela::Gerenciar)
                feito.tpDescricao = res.tpDescricao;
            dizer(TipoMensagem::Informacao, QStringLiteral("Item relacionado com sucesso!"));
            if (aoRelacionar)
                aoRelacionar(feito);
            // Last step, after aoRelacionar has run, because closing deletes the dialog and its
            // callbacks.
            close();
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            erro(QStringLiteral("Ocorreu um erro ao relacionar item!\r") + motivo);
        });
}

// Clears the fields of both the new and the edit page, so neither shows leftovers from an earlier
// product.
void PopupProdutos::limparCamposProduto() {
    for (QLineEdit* e :
         {m_ui->edtCodigoProduto, m_ui->edtDescricaoProduto, m_ui->edtNCMProduto, m_ui->edtEditProdCodigo,
          m_ui->edtEditProdDescricao, m_ui->edtEditProdNCM, m_ui->edtEditProdUnidade})
        e->clear();
    // The unit of purchase is usually the same from one new product to the next: edtUnidade keeps it.
    if (m_janela == Janela::Estoque) {
        m_ui->edtNewTipoProduto->clear();
        m_ui->edtTipoProdutoEditando->clear();
    }
}

// Refills the type table on the calling thread, so carregaTipoProduto can use it on the next line.
void PopupProdutos::getTipoProduto() {
    controleEstoque::getTipoProduto(m_contexto.servidor, m_janela, m_tableTipoProduto);
}

// Fills both combos from the type table in the same order. Ending at index -1 matters: addItem on
// an empty combo selects the first entry, and validation would then accept a type nobody chose.
void PopupProdutos::carregaTipoProduto() {
    QComboBox* combos[] = {m_ui->edtNewTipoProduto, m_ui->edtTipoProdutoEditando};
    for (QComboBox* c : combos)
        c->clear();
    TFDMemTable& t = m_tableTipoProduto;
    for (int r = 1; t.Active() && r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        for (QComboBox* c : combos)
            c->addItem(campoTexto(t, "TP_DESCRICAO"));
    }
    for (QComboBox* c : combos)
        c->setCurrentIndex(-1);
}

// The NCM of the invoice item is suggested after the clearing, which would otherwise wipe it.
void PopupProdutos::btnNovoProdutoClick() {
    limparCamposProduto();
    getTipoProduto();
    carregaTipoProduto();
    m_ui->edtNCMProduto->setText(m_item.ncm);
    m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbNovoProduto);
}

void PopupProdutos::btnSalvarProdutoNovoClick() {
    controleEstoque::ProdutoDigitado novo{m_ui->edtCodigoProduto->text(), m_ui->edtDescricaoProduto->text(),
                                          m_ui->edtNCMProduto->text(), m_ui->edtUnidade->text(),
                                          std::nullopt};
    // Indexed by recusa->campo to focus the refused field, so the order has to follow the field
    // numbers of validar: 0 is the code and 4 the type, for instance.
    QWidget* campos[] = {m_ui->edtCodigoProduto, m_ui->edtDescricaoProduto, m_ui->edtNCMProduto,
                         m_ui->edtUnidade, m_ui->edtNewTipoProduto};
    if (const auto recusa = controleEstoque::validar(novo, m_ui->edtNewTipoProduto->currentIndex() >= 0,
                                                     QStringLiteral("O Tipo de produto é obrigatório"))) {
        campos[recusa->campo]->setFocus();
        return erro(recusa->mensagem);
    }
    // The type is looked up only after validation. It and its description are taken from the combo
    // here, as the worker may not read widgets.
    novo.tipo = tipoDe(m_ui->edtNewTipoProduto);
    const QString tpDescricao = novo.tipo ? m_ui->edtNewTipoProduto->currentText() : QString();
    const std::optional<controleEstoque::Origem> lida = origemDaGravacao();
    if (!lida)
        return;
    const controleEstoque::Origem& origem = *lida;
    if (aoIniciar)
        aoIniciar();
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    executarEmSegundoPlano(
        this,
        [origem, item = m_item, novo, janela = m_janela] {
            Resultado res;
            try {
                res.id = controleEstoque::gravarProdutoNovo(origem, janela, item, novo).id;
                res.ok = true;
            } catch (const controleEstoque::ECodigoDuplicado& e) {
                // Caught ahead of std::exception so that a code already in use gets its own flag
                // and is shown as a warning. The page stays open with the typed data for another
                // try.
                res.duplicado = true;
                res.mensagem = mensagemDe(e);
            } catch (const std::exception& e) {
                res.mensagem = mensagemDe(e);
            }
            return res;
        },
        [this, novo, tpDescricao](Resultado res) {
            TLoading::Hide(this);
            if (!res.ok) {
                dizer(res.duplicado ? TipoMensagem::Aviso : TipoMensagem::Erro, res.mensagem);
                return;
            }
            dizer(TipoMensagem::Informacao, QStringLiteral("Dados gravado com sucesso!"));
            // The new product is not in the table held here, so the list is emptied rather than
            // left out of date.
            mostrarProdutos(TFDMemTable());
            // Hands over code and description trimmed, together with the id returned by the save;
            // novo itself still holds them as typed.
            if (aoGravarNovo)
                aoGravarNovo(
                    {res.id, novo.codigo.trimmed(), novo.descricao.trimmed(), novo.tipo, tpDescricao});
            close();
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            erro(QStringLiteral("Ocorreu um erro ao relacionar item!\r") + motivo);
        });
}

// Opens the edit page with the selected product. Its values come from the list's table, so no new
// read of the product is made.
void PopupProdutos::btnAlterarProdutoClick() {
    if (campoProduto("PROD_ID") <= 0) {
        if (m_janela == Janela::Gerenciar)
            m_contexto.avisar(this, QStringLiteral("Selecione um produto para alteração! "), 0xFFFF0000);
        else
            erro(QStringLiteral("Selecione um produto para alteração!"));
        return;
    }
    const QString codigo = campoTexto(m_tableProduto, "PROD_CODIGO").trimmed();
    const QString descricao = campoTexto(m_tableProduto, "PROD_DESCRICAO");
    const QString ncm = campoTexto(m_tableProduto, "PROD_NCM");
    const QString unidade = campoTexto(m_tableProduto, "PROD_UNIDADE");
    const QString tipo = campoTexto(m_tableProduto, "TP_DESCRICAO");
    // The order counts: clear the fields, reload the types, then set the values. Filling in
    // earlier would lose the texts, and findText needs the combo's entries.
    limparCamposProduto();
    getTipoProduto();
    carregaTipoProduto();
    m_ui->edtEditProdCodigo->setText(codigo);
    m_ui->edtEditProdDescricao->setText(descricao);
    m_ui->edtEditProdNCM->setText(ncm);
    m_ui->edtEditProdUnidade->setText(unidade);
    // With no type, or one missing from the combo, the index is -1 and validation will ask for a
    // type before the change can be saved.
    m_ui->edtTipoProdutoEditando->setCurrentIndex(
        tipo.isEmpty() ? -1 : m_ui->edtTipoProdutoEditando->findText(tipo, Qt::MatchExactly));
    m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbEditProduto);
}

// Saves the edit page. The product is taken from the list's selection, which the edit page leaves
// untouched, and the code from the table goes along with the typed one so that alterarProduto
// receives both.
void PopupProdutos::Rectangle22Click() {
    const qint64 idProduto = campoProduto("PROD_ID");
    const QString guardado = idProduto > 0 ? campoTexto(m_tableProduto, "PROD_CODIGO") : QString();
    controleEstoque::ProdutoDigitado editado{m_ui->edtEditProdCodigo->text(),
                                             m_ui->edtEditProdDescricao->text(), m_ui->edtEditProdNCM->text(),
                                             m_ui->edtEditProdUnidade->text(), std::nullopt};
    // Same field order as on the new page, since recusa->campo indexes this array too.
    QWidget* campos[] = {m_ui->edtEditProdCodigo, m_ui->edtEditProdDescricao, m_ui->edtEditProdNCM,
                         m_ui->edtEditProdUnidade, m_ui->edtTipoProdutoEditando};
    if (const auto recusa = controleEstoque::validar(
            editado, m_ui->edtTipoProdutoEditando->currentIndex() >= 0,
            m_janela == Janela::Estoque ? QStringLiteral("Tipo de produto é obrigatório.")
                                        : QStringLiteral("O Tipo de produto é obrigatório"))) {
        campos[recusa->campo]->setFocus();
        return erro(recusa->mensagem);
    }
    if (idProduto <= 0)
        return erro(QStringLiteral("Selecione um produto para alteração!"));
    editado.tipo = tipoDe(m_ui->edtTipoProdutoEditando);
    const std::optional<controleEstoque::Origem> lida = origemDaGravacao();
    if (!lida)
        return;
    const controleEstoque::Origem& origem = *lida;
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    executarEmSegundoPlano(
        this,
        [origem, janela = m_janela, idProduto, guardado, editado, idItem = m_item.id] {
            Resultado res;
            try {
                controleEstoque::alterarProduto(origem, janela, idProduto, guardado, editado, idItem);
                res.ok = true;
            } catch (const controleEstoque::ECodigoDuplicado& e) {
                res.duplicado = true;
                res.mensagem = mensagemDe(e);
            } catch (const std::exception& e) {
                res.mensagem =
                    QStringLiteral("Ocorreu um erro ao gravar os dados do produto. ") + mensagemDe(e);
            }
            return res;
        },
        [this](Resultado res) {
            TLoading::Hide(this);
            if (!res.ok) {
                dizer(res.duplicado ? TipoMensagem::Aviso : TipoMensagem::Erro, res.mensagem);
                return;
            }
            dizer(TipoMensagem::Informacao, QStringLiteral("Dados gravado com sucesso!"));
            // Unlike a new product, a change keeps the dialog open: it returns to an emptied list,
            // so the user searches again and gets the values as saved.
            mostrarProdutos(TFDMemTable());
            m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbListaProdutos);
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            erro(QStringLiteral("Ocorreu um erro ao gravar os dados do produto. ") + motivo);
        });
}

// Serves both pages, as limparCamposProduto covers the fields of each; the list and its selection
// stay as they were.
void PopupProdutos::btnCancelarProdutoNovoClick() {
    limparCamposProduto();
    m_ui->tbcRelacaoItens->setCurrentWidget(m_ui->tbListaProdutos);
}

void PopupProdutos::Rectangle26Click() {
    btnCancelarProdutoNovoClick();
}

void PopupProdutos::btnVoltarRelacaoItensClick() {
    close();
}

// Adds the button that opens this dialog from the item editor. Context and item are copied into
// the click handler, so each click works with the item as given here.
void ligarRelacaoProdutos(PopupItem* editor, const ContextoItens& contexto,
                          const controleEstoque::ItemRelacao& item) {
    auto* botao = new QPushButton(QStringLiteral("..."), editor);
    botao->setObjectName(QStringLiteral("btnSelecioneProduto"));
    botao->setAutoDefault(false);
    botao->setFixedWidth(32);
    editor->areaRelacaoProduto()->addWidget(botao);
    QPointer<PopupItem> dono(editor);
    QObject::connect(botao, &QPushButton::clicked, editor, [dono, contexto, item] {
        if (!dono)
            return;
        // A new dialog for each click. It has the editor as parent and deletes itself on closing,
        // so no pointer to it is kept.
        auto* popup = new PopupProdutos(Janela::Gerenciar, contexto, item, dono);
        // Found by object name in the editor; a label that is absent gives null, which mostrar
        // skips.
        QLabel* codigo = dono->findChild<QLabel*>(QStringLiteral("lblDetalheCodInterno"));
        QLabel* descricao = dono->findChild<QLabel*>(QStringLiteral("lblDetalheDescricaoProdInterno"));
        const auto mostrar = [codigo, descricao](const QString& c, const QString& d) {
            for (QLabel* l : {codigo, descricao})
                if (l)
                    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(verde).name()));
            if (codigo)
                codigo->setText(c);
            if (descricao)
                descricao->setText(d);
        };
        // Blanks both labels while the save runs, so the former product is not shown as the
        // current one.
        popup->aoIniciar = [mostrar] { mostrar(QString(), QString()); };
        popup->aoRelacionar = [dono, mostrar](const PopupProdutos::Relacionado& r) {
            mostrar(r.codigo, r.descricao);
            if (!dono)
                return;
            QComboBox* tipo = dono->tipoItem();
            // findText gives -1 for an unknown description, so the combo ends without a selection,
            // just as for an empty one.
            tipo->setCurrentIndex(r.tpDescricao.isEmpty() ? -1
                                                          : tipo->findText(r.tpDescricao, Qt::MatchExactly));
        };
        // A newly saved product updates the labels only; the editor's use type stays as it was,
        // unlike after relating an existing one.
        popup->aoGravarNovo = [mostrar](const PopupProdutos::Relacionado& r) {
            mostrar(r.codigo, r.descricao);
        };
        // Called after the callbacks are set, so they are in place before the user can start a
        // save.
        popup->abrir();
    });
}
