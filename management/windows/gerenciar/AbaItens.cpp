/*
 * Lists the items of one received note, shows the cost centre detail of the current item, and
 * starts the operations that write to items. A load runs on a worker and ends in mostrarItens,
 * which fills the grid and moves its cursor; the cursor change in turn starts the detail read. The
 * operations take their data from the items table by record number, so each places the table's
 * cursor before reading fields. Server calls receive copies of what they need, and their callbacks
 * bring the result back to the widgets. preparar has to come before any operation, since rights,
 * server and messages come from the context it stores.
 */
#include "AbaItens.h"
#include "ui_AbaItens.h"

#include "CadastroServidor.h"
#include "ColunasInteiras.h"
#include "EstiloAplicacao.h"
#include "Exception.h"
#include "GerenciarDelegate.h"
#include "ItensModel.h"
#include "ItensNF.h"
#include "Loading.h"
#include "PopupCfop.h"
#include "PopupItem.h"
#include "PopupProdutos.h"
#include "PopupTipoItem.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>

namespace {

// The first record decides: an inactive or empty table has no items, and neither has one whose
// first NFPROD_ID is 0 or less. Moves the table's cursor to the first record.
bool temItens(TFDMemTable& t) {
    if (!t.Active() || t.IsEmpty())
        return false;
    t.First();
    return t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt() > 0;
}

} // namespace

// Declares the tables before the models are built over them, then sets up both grids and connects
// the buttons. The detail grid starts hidden, and gridItensNFeSelChanged shows it once there is
// something to show.
AbaItens::AbaItens(QWidget* janela, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::AbaItens>())
    , m_janela(janela) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("tbItensNFe"));
    itens::declararItens(tableViewNFProduto);
    itens::declararDetalhe(tableExibeCentroCusto);
    itens::declararTipoItem(tableTipoItem);
    const QString blank;
    m_modelo = new ItensModel(
        tableViewNFProduto,
        {{QStringLiteral("selecionar"), QStringLiteral(" ")},
         {QStringLiteral("NFPROD_ID"), blank},
         {QStringLiteral("NFPROD_FK_NFE"), blank},
         {QStringLiteral("NFPROD_CODPROD_EMIT"), QStringLiteral("Cod. Produto NF-e ")},
         {QStringLiteral("NFPROD_DESCPROD_EMIT"), QStringLiteral("Descrição - Produto NF-e"),
          TFDMemTableColuna::Descritiva},
         {QStringLiteral("NFPROD_QTDE"), QStringLiteral("Qtde")},
         {QStringLiteral("NFPROD_VALOR_TOTAL"), QStringLiteral("Valor Total")},
         {QStringLiteral("NFPROD_VALOR_UNITARIO"), blank},
         {QStringLiteral("NFPROD_CFOP"), QStringLiteral("CFOP")},
         {QStringLiteral("NFPROD_FK_PRODUTO"), blank},
         {QStringLiteral("PRODUTOINTERNO"),
          QStringLiteral("Produto Interno a ser escriturado no livro fiscal"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("PROD_CODIGO"), blank},
         {QStringLiteral("PROD_DESCRICAO"), blank},
         {QStringLiteral("NFPROD_NUM_PED"), blank},
         {QStringLiteral("NFPROD_NUM_ITEM_PED"), blank},
         {QStringLiteral("NFPROD_CONTROLE_ESTOQUE"), blank},
         {QStringLiteral("NFPROD_FK_TIPO_ITEM"), blank},
         {QStringLiteral("TP_DESCRICAO"), QStringLiteral("Tipo Item"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("INFOPEDIDO"), QStringLiteral("Pedido de Compra")},
         {QStringLiteral("NFPROD_NCM"), QStringLiteral("NCM")}},
        this);
    QTableView* grade = m_ui->gridItensNFe;
    grade->setModel(m_modelo);
    grade->setItemDelegate(new GerenciarDelegate(grade));
    grade->verticalHeader()->hide();
    EstiloAplicacao::linhas(grade);
    grade->setWordWrap(true);
    grade->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // One width for each of the 20 model columns, in the same order; 0 marks a column that is
    // hidden but whose field is still read from the table. Position 7, for example, is
    // NFPROD_VALOR_UNITARIO with 0, so it is hidden, while position 8 is NFPROD_CFOP with 50. A
    // column added, removed or moved in the model needs the same change here, and in the index
    // used by mostrarItens.
    const QList<int> larguras{30, 0, 0, 150, 250, 80, 110, 0, 50, 0, 300, 0, 0, 0, 0, 0, 0, 350, 150, 100};
    for (int c = 0; c < larguras.size(); ++c)
        if (larguras[c] == 0)
            grade->hideColumn(c);
    m_modeloDetalhe = new DetalheCentroCustoModel(
        tableExibeCentroCusto,
        {{QStringLiteral("CC_CODIGO"), QStringLiteral("Cód. Centro Custo")},
         {QStringLiteral("CC_DESCRICAO"), QStringLiteral("Centro de Custo"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("QTD_ITEM"), QStringLiteral("Qtde")},
         {QStringLiteral("VLR_UNIT_ITEM"), QStringLiteral("Valor. Unitário")},
         {QStringLiteral("VLR_TOTAL_ITEM"), QStringLiteral("Valor Total")},
         {QStringLiteral("NFPRODCC_VALOR"), QStringLiteral("Percentual")}},
        this);
    QTableView* detalhe = m_ui->gridDetalheCentroCusto;
    detalhe->setModel(m_modeloDetalhe);
    detalhe->verticalHeader()->hide();
    EstiloAplicacao::linhas(detalhe);
    mostrarColunasInteiras(grade, larguras);
    mostrarColunasInteiras(detalhe, {200, 250, 100, 150, 150, 100});
    detalhe->hide();

    // Inside a dialog, Qt makes push buttons auto-default, and Enter pressed in the grid could
    // then trigger one of them.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &AbaItens::gridItensNFeSelChanged);
    connect(m_ui->btnEditarDadosItens, &QPushButton::clicked, this, &AbaItens::btnEditarDadosItensClick);
    connect(m_ui->btnInfoPedCompra, &QPushButton::clicked, this, &AbaItens::btnInfoPedCompraClick);
    connect(m_ui->btnInformaTipoItem, &QPushButton::clicked, this, &AbaItens::btnInformaTipoItemClick);
    connect(m_ui->btnCFOPNaoPermiteAlteracao, &QPushButton::clicked, this,
            &AbaItens::btnCFOPNaoPermiteAlteracaoClick);
    connect(m_ui->Rectangle7, &QPushButton::clicked, this, &AbaItens::Rectangle7Click);
}

AbaItens::~AbaItens() {
    // Done in the destructor's body, while the members that the task callbacks use still exist.
    encerrarTarefasDe(this);
}

QTableView* AbaItens::grade() const {
    return m_ui->gridItensNFe;
}
QTableView* AbaItens::detalhe() const {
    return m_ui->gridDetalheCentroCusto;
}
bool AbaItens::detalheVisivel() const {
    return !m_ui->gridDetalheCentroCusto->isHidden();
}

void AbaItens::preparar(ContextoItens contexto) {
    // The buttons below mirror the right to edit, and the handlers test podeEditar again, as they
    // can also be called directly. The CFOP list is left out because opening it asks for no right.
    m_contexto = std::move(contexto);
    // The operations that write items are offered only to those allowed to edit.
    for (QPushButton* b : {m_ui->btnEditarDadosItens, m_ui->btnInfoPedCompra, m_ui->btnInformaTipoItem})
        b->setEnabled(m_contexto.podeEditar);
}

int AbaItens::linhaAtual() const {
    const QModelIndex atual = m_ui->gridItensNFe->currentIndex();
    // The grid counts rows from 0 and the table counts records from 1. With 3 records, row 2 gives
    // 3, while a row 3 left over from a longer list gives 0, as does a grid without a cursor.
    if (!atual.isValid() || atual.row() >= tableViewNFProduto.RecordCount())
        return 0;
    return atual.row() + 1;
}

void AbaItens::btnItensNFClick(const NotaItens& nota) {
    if (nota.id <= 0) {
        m_contexto.avisar(m_janela, QStringLiteral("Nenhuma NF-e selecionada. "), corErro);
        return;
    }
    // Kept for the later steps: the labels, the item editor and the re-reading of the list after a
    // type is written all use m_nota.
    m_nota = nota;
    TLoading::Show(m_janela, QStringLiteral("aguarde. carregando itens..."));
    // The menu stays disabled after a successful load, until Rectangle7Click leaves the tab. The
    // empty and failed outcomes enable it again themselves, because the tab is not shown in those
    // cases.
    if (habilitarMenu)
        habilitarMenu(false);
    executarEmSegundoPlano(
        this, [servidor = m_contexto.servidor, id = nota.id] { return itens::getItensNF(servidor, id); },
        [this](TFDMemTable lista) {
            TLoading::Hide(m_janela);
            // Tested before the list is moved into the tab, so a note without items leaves the
            // grid's present rows alone.
            if (!temItens(lista)) {
                m_contexto.avisar(m_janela, QStringLiteral("Não há itens disponível para NF-e selecionada. "),
                                  corErro);
                if (habilitarMenu)
                    habilitarMenu(true);
                return;
            }
            m_ui->lblNumero->setText(m_nota.numero);
            m_ui->lblSerie->setText(m_nota.serie);
            m_ui->lblChave->setText(m_nota.chave);
            mostrarItens(std::move(lista));
            if (mostrar)
                mostrar();
        },
        [this](const QString& motivo) {
            TLoading::Hide(m_janela);
            m_contexto.registrarFalha(QStringLiteral("AbaItens.itens"), motivo);
            m_contexto.avisar(m_janela, Cadastro::erroDeLeitura(motivo), corErro);
            if (habilitarMenu)
                habilitarMenu(true);
        });
}

// Shared by the first load, the editor's save and the writing of the item type. The table is
// replaced before the model reloads, and the old detail is hidden because it belongs to an item of
// the previous list.
void AbaItens::mostrarItens(TFDMemTable lista) {
    tableViewNFProduto = std::move(lista);
    m_modelo->recarregar();
    m_ui->gridDetalheCentroCusto->hide();
    // Column 3, the supplier's product code, is the first visible one after the tick column; 1 and
    // 2 are hidden. Moving the cursor there emits currentRowChanged, which reads the detail. With
    // no rows there is no cursor to move, so the handler is called directly.
    if (m_modelo->rowCount() > 0)
        m_ui->gridItensNFe->setCurrentIndex(m_modelo->index(0, 3));
    else
        gridItensNFeSelChanged();
}

// Hides the detail at once and reads the new one in the background, so rows of the former item are
// not displayed under the current one while the server answers.
void AbaItens::gridItensNFeSelChanged() {
    const int linha = linhaAtual();
    m_ui->gridDetalheCentroCusto->hide();
    if (linha <= 0)
        return;
    tableViewNFProduto.SetRecNo(linha);
    const qint64 id = tableViewNFProduto.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt();
    if (id <= 0)
        return;
    qint64 empresa = 0;
    try {
        empresa = m_contexto.empresa();
    } catch (const std::exception& e) {
        // Without a company there is no detail to read; the grid of items stays usable.
        m_contexto.registrarFalha(QStringLiteral("AbaItens.centrosCusto"), mensagemDe(e));
        return;
    }
    // Each read carries its own number. If the cursor goes from one item to the next, reads 1 and
    // 2 are started; should answer 1 arrive last, it is dropped because m_leituraDetalhe is
    // already 2.
    const int leitura = ++m_leituraDetalhe;
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, empresa, id] {
            return itens::getCentroCustoDetalhe(servidor, empresa, id);
        },
        [this, leitura](TFDMemTable t) {
            if (leitura != m_leituraDetalhe)
                return;
            tableExibeCentroCusto = std::move(t);
            m_modeloDetalhe->recarregar();
            // A first record with an empty CC_CODIGO counts as no allocation, so the grid stays
            // hidden just as it does for an empty table.
            bool tem = false;
            if (tableExibeCentroCusto.Active() && !tableExibeCentroCusto.IsEmpty()) {
                tableExibeCentroCusto.First();
                tem = !tableExibeCentroCusto.FieldByName(QStringLiteral("CC_CODIGO"))->AsString().isEmpty();
            }
            m_ui->gridDetalheCentroCusto->setVisible(tem);
        },
        [this, leitura](const QString& motivo) {
            // A failure is logged even when its read has been superseded, but the user is told
            // only about the read still awaited.
            m_contexto.registrarFalha(QStringLiteral("AbaItens.centrosCusto"), motivo);
            if (leitura == m_leituraDetalhe)
                m_contexto.avisar(m_janela, Cadastro::erroDeLeitura(motivo), corErro);
        });
}

void AbaItens::btnEditarDadosItensClick() {
    // m_editor is a QPointer and turns null when the editor is destroyed, so a second editor
    // cannot open while the first one exists.
    if (!m_contexto.podeEditar || m_editor)
        return;
    const int linha = linhaAtual();
    if (linha <= 0)
        return;
    TFDMemTable& t = tableViewNFProduto;
    t.SetRecNo(linha);
    PopupItem::Item item;
    item.id = t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt();
    if (item.id <= 0)
        return;
    // The fields are copied into the item before the editor is created. If a conversion throws,
    // the error is shown and no window is left half filled.
    try {
        item.idNFe = m_nota.id;
        item.fornecedor = m_nota.razaoEmit;
        item.codProdEmit = t.FieldByName(QStringLiteral("NFPROD_CODPROD_EMIT"))->AsString();
        item.descProdEmit = t.FieldByName(QStringLiteral("NFPROD_DESCPROD_EMIT"))->AsString();
        item.prodCodigo = t.FieldByName(QStringLiteral("PROD_CODIGO"))->AsString();
        item.prodDescricao = t.FieldByName(QStringLiteral("PROD_DESCRICAO"))->AsString();
        item.numPed = t.FieldByName(QStringLiteral("NFPROD_NUM_PED"))->AsString();
        item.numItemPed = t.FieldByName(QStringLiteral("NFPROD_NUM_ITEM_PED"))->AsString();
        item.tpDescricao = t.FieldByName(QStringLiteral("TP_DESCRICAO"))->AsString();
        item.tipo = t.FieldByName(QStringLiteral("NFPROD_FK_TIPO_ITEM"))->AsInteger();
        item.total = itens::decimalDe(t, QStringLiteral("NFPROD_VALOR_TOTAL"));
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    auto* editor = new PopupItem(m_contexto, item, m_janela);
    // After a save the editor hands over a new list, which goes through mostrarItens like a first
    // load; the cursor therefore returns to the first item.
    editor->aoGravar = [this](TFDMemTable lista) { mostrarItens(std::move(lista)); };
    editor->mostrarGrade = [this](bool mostrarGrade) { m_ui->gridItensNFe->setVisible(mostrarGrade); };
    m_editor = editor;
    // These fields are still read from the record chosen by SetRecNo above, so nothing in between
    // may move the table's cursor.
    ligarRelacaoProdutos(editor, m_contexto,
                         {item.id, t.FieldByName(QStringLiteral("NFPROD_FK_PRODUTO"))->AsLargeInt(),
                          item.codProdEmit, item.descProdEmit,
                          t.FieldByName(QStringLiteral("NFPROD_NCM"))->AsString(), m_nota.cnpjEmit,
                          m_nota.razaoEmit});
    // Comes last, once the callbacks and the product relation are in place.
    editor->carregar();
}

void AbaItens::btnInfoPedCompraClick() {
    if (!m_contexto.podeEditar || !m_contexto.dialogos)
        return;
    const std::optional<QString> valor =
        m_contexto.dialogos->entrada(m_janela, QStringLiteral("Informe o número do pedido!"),
                                     QStringLiteral("Número do Pedido:"), QString());
    // No value means the input was cancelled, which ends the operation silently. An empty text is
    // a different case and is reported as an error below.
    if (!valor)
        return;
    const QString numero = valor->trimmed();
    QList<itens::ItemLote> lote;
    qint64 usuario = 0;
    try {
        // Thrown so that a blank number takes the same path as a refused number or a missing user:
        // one message, and nothing written. Validation uses the trimmed text, so " 123 " is
        // checked and written as "123".
        if (numero.isEmpty())
            throw Exception(QStringLiteral("Número do Pedido não informado."));
        itens::validarPedido(numero, QString());
        usuario = m_contexto.usuario();
    } catch (const std::exception& e) {
        m_contexto.erro(m_janela, mensagemDe(e));
        return;
    }
    if (m_contexto.dialogos->mensagem(m_janela, TipoMensagem::Confirmacao,
                                      QStringLiteral("O número do pedido de compra está correto?\rN.º ") +
                                          *valor + QStringLiteral("\r") +
                                          QStringLiteral("Deseja continuar?")) != Resposta::Sim)
        return;
    // Every listed item, ticked or not, in list order.
    TFDMemTable& t = tableViewNFProduto;
    // Records are numbered from 1. The batch is built here, before the worker starts, so that the
    // worker does not touch the table shown in the grid.
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        lote.append({t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt(),
                     t.FieldByName(QStringLiteral("NFPROD_CFOP"))->AsString()});
    }
    TLoading::Show(m_janela, QString());
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, lote, numero, usuario] {
            return itens::gravarPedidoCompraTodos(servidor, lote, numero, usuario);
        },
        [this](bool todos) {
            TLoading::Hide(m_janela);
            // A false result means that not every item was written; it gets the same message as a
            // failed call, but without a log entry.
            if (!todos)
                m_contexto.avisar(m_janela, QStringLiteral("Ocorreu um erro ao gravar dados do produto. "),
                                  corErro);
        },
        [this](const QString& motivo) {
            TLoading::Hide(m_janela);
            m_contexto.registrarFalha(QStringLiteral("AbaItens.pedidoCompra"), motivo);
            m_contexto.avisar(m_janela, QStringLiteral("Ocorreu um erro ao gravar dados do produto. "),
                              corErro);
        });
}

void AbaItens::btnInformaTipoItemClick() {
    if (!m_contexto.podeEditar || m_popupTipoItem)
        return;
    executarEmSegundoPlano(
        this, [servidor = m_contexto.servidor] { return itens::getTipoItem(servidor); },
        [this](TFDMemTable tipos) {
            // Kept in a member because the pop-up receives descriptions only;
            // btnGravaTipoItemTodosProdutosClick looks the chosen description up here to find its
            // TP_ID.
            tableTipoItem = std::move(tipos);
            QStringList descricoes;
            for (int r = 1; r <= tableTipoItem.RecordCount(); ++r) {
                tableTipoItem.SetRecNo(r);
                descricoes << tableTipoItem.FieldByName(QStringLiteral("TP_DESCRICAO"))->AsString();
            }
            auto* popup = new PopupTipoItem(descricoes, m_janela);
            connect(popup->gravar(), &QPushButton::clicked, this,
                    &AbaItens::btnGravaTipoItemTodosProdutosClick);
            m_popupTipoItem = popup;
            // open() returns immediately, so the rest continues in the slot connected to the
            // pop-up's save button.
            popup->open();
        },
        [this](const QString& motivo) {
            m_contexto.registrarFalha(QStringLiteral("AbaItens.tiposItem"), motivo);
            m_contexto.avisar(m_janela, Cadastro::erroDeLeitura(motivo), corErro);
        });
}

void AbaItens::btnGravaTipoItemTodosProdutosClick() {
    PopupTipoItem* popup = m_popupTipoItem;
    if (!popup || !m_contexto.podeEditar)
        return;
    QComboBox* combo = popup->combo();
    // A combo box without a choice has index -1.
    if (combo->currentIndex() < 0) {
        m_contexto.avisar(popup, QStringLiteral("Informe o tipo de item antes de gravar! "), corErro);
        return;
    }
    int tipo = 0;
    if (tableTipoItem.Locate(QStringLiteral("TP_DESCRICAO"), combo->currentText()))
        tipo = tableTipoItem.FieldByName(QStringLiteral("TP_ID"))->AsInteger();
    qint64 usuario = 0;
    try {
        usuario = m_contexto.usuario();
    } catch (const std::exception& e) {
        m_contexto.erro(popup, mensagemDe(e));
        return;
    }
    // The ticked items, or all of them when none is ticked.
    QList<int> linhas = m_modelo->linhasSelecionadas();
    if (linhas.isEmpty())
        for (int r = 0; r < m_modelo->rowCount(); ++r)
            linhas << r;
    QList<itens::ItemLote> lote;
    for (int r : linhas) {
        // Model rows start at 0 and records at 1: ticked rows 0 and 2 read records 1 and 3.
        tableViewNFProduto.SetRecNo(r + 1);
        lote.append({tableViewNFProduto.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt(),
                     tableViewNFProduto.FieldByName(QStringLiteral("NFPROD_CFOP"))->AsString()});
    }
    TLoading::Show(m_janela, QStringLiteral("aguarde. gravando dados..."));
    // Grid and combo stay out of use while the worker runs; both callbacks have to restore them.
    m_ui->gridItensNFe->hide();
    combo->setEnabled(false);
    // The list is read again whatever the outcome: a refused item must not hide those written.
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, lote, tipo, usuario, idNFe = m_nota.id] {
            // Writing and reading share one worker so that the list is fetched after the writes
            // and shows their effect. The pair keeps the outcome of the writes apart from the
            // list.
            const bool todos = itens::gravarTipoItemTodos(servidor, lote, tipo, usuario);
            return std::make_pair(todos, itens::getItensNF(servidor, idNFe));
        },
        [this](std::pair<bool, TFDMemTable> r) {
            // The pop-up may have been closed during the work, so the QPointer is tested before
            // each use.
            if (m_popupTipoItem)
                m_popupTipoItem->combo()->setEnabled(true);
            m_ui->gridItensNFe->show();
            mostrarItens(std::move(r.second));
            TLoading::Hide(m_janela);
            if (r.first) {
                m_contexto.avisar(m_janela, QStringLiteral("DADOS GRAVADO COM SUCESSO!"), corSucesso);
                // The pop-up closes only when every item was written. Otherwise it stays open with
                // its combo enabled, ready for another attempt.
                if (m_popupTipoItem)
                    m_popupTipoItem->close();
            } else {
                m_contexto.avisar(m_janela,
                                  QStringLiteral("OCORREU UM ERRO AO GRAVAR OS DADOS. TENTE NOVAMENTE! "),
                                  corErro);
            }
        },
        [this](const QString& motivo) {
            // The items written before the failure stay written; the list is what could not be read.
            if (m_popupTipoItem)
                m_popupTipoItem->combo()->setEnabled(true);
            m_ui->gridItensNFe->show();
            TLoading::Hide(m_janela);
            m_contexto.registrarFalha(QStringLiteral("AbaItens.tipoItem"), motivo);
            m_contexto.avisar(m_janela, Cadastro::erroDeLeitura(motivo), corErro);
        });
}

void AbaItens::btnCFOPNaoPermiteAlteracaoClick() {
    // One CFOP pop-up at a time; the QPointer is null again once the former one has been
    // destroyed.
    if (m_popupCfop)
        return;
    auto* popup = new PopupCfop(m_janela);
    m_popupCfop = popup;
    popup->open();
}

void AbaItens::Rectangle7Click() {
    // Gives back the menu that btnItensNFClick disabled. Both callbacks are optional, and calling
    // an empty std::function would throw.
    if (habilitarMenu)
        habilitarMenu(true);
    if (voltar)
        voltar();
}
