/*
 * Edits one item of a note: its use type, its purchase order numbers and its cost-centre shares.
 * The owner constructs it and calls carregar, which reads the types and shares in the background
 * and opens the pop-up only once both are there. Shares are added through PopupCentroCusto or
 * removed here, each time followed by a fresh read of the list, while the other fields reach the
 * server only through btnGravarItemClick. The share list and tableViewNFProdCentroCusto are kept
 * in the same order, and the code that finds the current share depends on that.
 */
#include "PopupItem.h"
#include "ui_PopupItem.h"

#include "CadastroServidor.h"
#include "ColunasInteiras.h"
#include "Exception.h"
#include "ItensNF.h"
#include "Loading.h"
#include "PopupCentroCusto.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"

#include <QLocale>

namespace {

constexpr QRgb verde = 0xFF1B950C;
constexpr QRgb vermelho = 0xFFFF0000;

// A failed read throws: an unreachable server must not show as an item without cost centres.
TFDMemTable lerCotas(const TRestServerConfig& servidor, qint64 idItem) {
    // The fields are declared before the read. The function takes its values as arguments and
    // touches no widget, so the background tasks can call it.
    TFDMemTable t;
    itens::declararCotas(t);
    Cadastro::lerLista(servidor, t, itens::sqlCentroCustoItem(idItem));
    return t;
}

// For display only: 1234.5 becomes "1.234,5000". Sums are made on the Decimal values, before this
// conversion to double.
QString comQuatroCasas(const Decimal& d) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d.paraDouble(), 'f', 4);
}

void colorir(QLabel* rotulo, QRgb cor) {
    // QColor::name gives only red, green and blue, so the alpha byte is dropped: 0xFF1B950C
    // becomes "color: #1b950c;".
    rotulo->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(cor).name()));
}

} // namespace

// Leaves the pop-up empty and hidden; nothing is read until carregar is called.
PopupItem::PopupItem(ContextoItens contexto, Item item, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PopupItem>())
    , m_contexto(std::move(contexto))
    , m_item(std::move(item)) {
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // Both tables get their fields here, so they have a structure even before the first load.
    itens::declararTipoItem(tableTipoItem);
    itens::declararCotas(tableViewNFProdCentroCusto);
    m_ui->lblFornecedor->setText(m_item.fornecedor);
    m_ui->lblCodProdEmit->setText(m_item.codProdEmit);
    m_ui->lblDescProdEmit->setText(m_item.descProdEmit);
    m_ui->lblDetalheCodInterno->clear();
    m_ui->lblDetalheDescricaoProdInterno->clear();
    m_ui->edtNumPedCompra->clear();
    m_ui->edtNumItemPedCompra->clear();
    // The cost centre's name gives up width first (whole in the tooltip); the share stays whole.
    m_ui->ListViewDetProdCentroCusto->headerItem()->setData(0, ColunasInteiras::PapelDescritiva, true);
    mostrarColunasInteiras(m_ui->ListViewDetProdCentroCusto, {420});
    connect(m_ui->btnGravarItem, &QPushButton::clicked, this, &PopupItem::btnGravarItemClick);
    connect(m_ui->btnCancelarItem, &QPushButton::clicked, this, &PopupItem::btnCancelarItemClick);
    connect(m_ui->btnAddProdCentroCusto, &QPushButton::clicked, this, &PopupItem::btnAddProdCentroCustoClick);
    connect(m_ui->btnDetProdRemoveCentroCusto, &QPushButton::clicked, this,
            &PopupItem::btnDetProdRemoveCentroCustoClick);
}

// The callbacks of the tasks capture this, so the tasks are dealt with before the members they use
// are destroyed.
PopupItem::~PopupItem() {
    encerrarTarefasDe(this);
}

QHBoxLayout* PopupItem::areaRelacaoProduto() const {
    return m_ui->hRelacaoProduto;
}
QTreeWidget* PopupItem::listaCotas() const {
    return m_ui->ListViewDetProdCentroCusto;
}
QComboBox* PopupItem::tipoItem() const {
    return m_ui->edtDetProdTipoItem;
}
QLineEdit* PopupItem::numPed() const {
    return m_ui->edtNumPedCompra;
}
QLineEdit* PopupItem::numItemPed() const {
    return m_ui->edtNumItemPedCompra;
}

// Both reads share one task, so a failure of either keeps the pop-up from opening and it never
// appears half filled.
void PopupItem::carregar() {
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, id = m_item.id] {
            std::pair<TFDMemTable, TFDMemTable> r;
            r.first = itens::getTipoItem(servidor);
            r.second = lerCotas(servidor, id);
            return r;
        },
        [this](std::pair<TFDMemTable, TFDMemTable> r) {
            preencher(std::move(r.first), std::move(r.second));
            open();
        },
        [this](const QString& motivo) {
            // The pop-up never opened: it goes, so the items tab can open another.
            m_contexto.registrarFalha(QStringLiteral("PopupItem.carregar"), motivo);
            // The message hangs on the parent because this pop-up is not on the screen. Deletion
            // on close would not come either, as it was never shown, hence the explicit
            // deleteLater.
            m_contexto.erro(parentWidget(), Cadastro::erroDeLeitura(motivo));
            deleteLater();
        });
}

void PopupItem::preencher(TFDMemTable tipos, TFDMemTable cotas) {
    tableTipoItem = std::move(tipos);
    // An item counts as related when it has an internal product code. That one test picks both the
    // texts and the colour, so the labels cannot disagree.
    const bool relacionado = !m_item.prodCodigo.isEmpty();
    m_ui->lblDetalheCodInterno->setText(relacionado ? m_item.prodCodigo
                                                    : QStringLiteral("PRODUTO NÃO RELACIONADO"));
    m_ui->lblDetalheDescricaoProdInterno->setText(relacionado ? m_item.prodDescricao
                                                              : QStringLiteral("PRODUTO NÃO RELACIONADO"));
    for (QLabel* l : {m_ui->lblDetalheCodInterno, m_ui->lblDetalheDescricaoProdInterno})
        colorir(l, relacionado ? verde : vermelho);
    m_ui->edtNumPedCompra->setText(m_item.numPed);
    m_ui->edtNumItemPedCompra->setText(m_item.numItemPed);
    QComboBox* combo = m_ui->edtDetProdTipoItem;
    combo->clear();
    for (int r = 1; r <= tableTipoItem.RecordCount(); ++r) {
        tableTipoItem.SetRecNo(r);
        combo->addItem(tableTipoItem.FieldByName(QStringLiteral("TP_DESCRICAO"))->AsString());
    }
    // An item without a type (0) shows no choice, and so does one whose description is not in the
    // list, since findText then gives -1.
    combo->setCurrentIndex(m_item.tipo > 0 ? combo->findText(m_item.tpDescricao, Qt::MatchExactly) : -1);
    mostrarCotas(std::move(cotas));
}

// Adds the rows in record order, so row 0 of the list is record 1 of the table. Sorting the list
// or leaving out a record would make cotaAtual point at another share.
void PopupItem::mostrarCotas(TFDMemTable cotas) {
    tableViewNFProdCentroCusto = std::move(cotas);
    QTreeWidget* lista = m_ui->ListViewDetProdCentroCusto;
    lista->clear();
    Decimal total;
    TFDMemTable& t = tableViewNFProdCentroCusto;
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        const Decimal v = itens::decimalDe(t, QStringLiteral("NFPRODCC_VALOR"));
        total = total + v;
        auto* cota = new QTreeWidgetItem(
            {t.FieldByName(QStringLiteral("CC_DESCRICAO"))->AsString(), comQuatroCasas(v)});
        cota->setToolTip(0, cota->text(0));
        lista->addTopLevelItem(cota);
    }
    // Without shares the label is blank instead of showing a zero total. Shares of 10.5 and 4.25
    // give "Total: 14,7500".
    m_ui->lblTotalCentroCusto->setText(t.RecordCount() > 0 ? QStringLiteral("Total: ") + comQuatroCasas(total)
                                                           : QString());
    // Makes the first share current, so that adding and removing have one to work on without a
    // click.
    if (lista->topLevelItemCount() > 0)
        lista->setCurrentItem(lista->topLevelItem(0));
}

// Gives the record number of the selected share, counted from 1, or 0 for none: the third row has
// index 2 and gives 3. The range test also turns an item that is not a top-level row (index -1)
// into 0.
int PopupItem::cotaAtual() const {
    QTreeWidget* lista = m_ui->ListViewDetProdCentroCusto;
    QTreeWidgetItem* atual = lista->currentItem();
    if (!atual)
        return 0;
    const int linha = lista->indexOfTopLevelItem(atual) + 1;
    return linha >= 1 && linha <= tableViewNFProdCentroCusto.RecordCount() ? linha : 0;
}

// Runs after a share was tried in PopupCentroCusto. If the read fails, the list on view stays as
// it was and a toast tells why.
void PopupItem::getCentroCustoItem() {
    executarEmSegundoPlano(
        this, [servidor = m_contexto.servidor, id = m_item.id] { return lerCotas(servidor, id); },
        [this](TFDMemTable cotas) { mostrarCotas(std::move(cotas)); },
        [this](const QString& motivo) {
            m_contexto.registrarFalha(QStringLiteral("PopupItem.centrosCusto"), motivo);
            m_contexto.avisar(this, Cadastro::erroDeLeitura(motivo), corErro);
        });
}

void PopupItem::btnCancelarItemClick() {
    close();
}

void PopupItem::btnGravarItemClick() {
    itens::ItemEditado item;
    try {
        item.id = m_item.id;
        item.tipoAntigo = m_item.tipo;
        item.numPed = m_ui->edtNumPedCompra->text().trimmed();
        item.numItemPed = m_ui->edtNumItemPedCompra->text().trimmed();
        // Throws when the order numbers are refused, so nothing is hidden or sent before the input
        // has passed.
        itens::validarPedido(item.numPed, item.numItemPed);
        item.posicao = m_ui->edtDetProdTipoItem->currentIndex();
        // The type is found by the description shown, and its TP_ID is taken from the record
        // Locate stops at. Without a choice or a match, tipoEscolhido keeps its initial value.
        if (item.posicao >= 0 &&
            tableTipoItem.Locate(QStringLiteral("TP_DESCRICAO"), m_ui->edtDetProdTipoItem->currentText()))
            item.tipoEscolhido = tableTipoItem.FieldByName(QStringLiteral("TP_ID"))->AsInteger();
        item.usuario = m_contexto.usuario();
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    // The owner's grid is switched off for the duration of the save. Both outcomes have to switch
    // it on again, so a new way out of this method must do so too.
    if (mostrarGrade)
        mostrarGrade(false);
    TLoading::Show(this, QStringLiteral("aguarde... gravando dados."));
    // The pop-up stays open after a failure, with the typed values still in place for another try.
    const auto falhou = [this](const QString& motivo) {
        TLoading::Hide(this);
        m_contexto.registrarFalha(QStringLiteral("PopupItem.gravar"), motivo);
        m_contexto.avisar(this, QStringLiteral("Ocorreu um erro ao gravar dados do produto. "), corErro);
        if (mostrarGrade)
            mostrarGrade(true);
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, item, idNFe = m_item.idNFe] {
            // Writing and reading the note's items again in one task means the list handed to
            // aoGravar already contains the change.
            itens::gravarItem(servidor, item);
            return itens::getItensNF(servidor, idNFe);
        },
        [this](TFDMemTable lista) {
            TLoading::Hide(this);
            // The owner gets the new list before its grid is switched on again, and the closing
            // comes last because it leads to the deletion of this object.
            if (aoGravar)
                aoGravar(std::move(lista));
            if (mostrarGrade)
                mostrarGrade(true);
            close();
        },
        falhou);
}

void PopupItem::btnAddProdCentroCustoClick() {
    // The pointer is emptied until the new pop-up exists, so it does not keep naming the previous
    // one while the centres load or when the opening is refused.
    m_popupCentroCusto = nullptr;
    itens::Abertura abertura;
    try {
        // Stays without a value when the item has no shares, which keeps "nothing allocated yet"
        // apart from a sum of zero. Shares of 30 and 20 give 50.
        std::optional<Decimal> soma;
        QString tipoAtual;
        TFDMemTable& t = tableViewNFProdCentroCusto;
        if (t.RecordCount() > 0) {
            Decimal s;
            for (int r = 1; r <= t.RecordCount(); ++r) {
                t.SetRecNo(r);
                s = s + itens::decimalDe(t, QStringLiteral("NFPRODCC_VALOR"));
            }
            soma = s;
            // The kind is judged on the share the list points at (the first one after a load).
            t.SetRecNo(cotaAtual() > 0 ? cotaAtual() : 1);
            tipoAtual = t.FieldByName(QStringLiteral("NFPRODCC_TIPO"))->AsString();
        }
        // Works out what is still free from the company's kind of share, the item's total, the sum
        // and the kind already in use. A refusal arrives as an exception and ends the opening
        // before any loading notice.
        abertura = itens::abrirAlocacao(m_contexto.dados.EmpresaAtivaTipoCC, m_item.total, soma, tipoAtual);
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    TLoading::Show(this, QStringLiteral("aguarde. carregando centro de custo."));
    qint64 empresa = 0;
    try {
        // Has its own try because the loading notice is already up and must be taken down on this
        // way out.
        empresa = m_contexto.empresa();
    } catch (const std::exception& e) {
        TLoading::Hide(this);
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, empresa] {
            TFDMemTable centros;
            itens::declararCentroCusto(centros);
            Cadastro::lerLista(servidor, centros, itens::sqlCentroCusto(empresa));
            return centros;
        },
        [this, abertura](TFDMemTable centros) {
            TLoading::Hide(this);
            auto* popup = new PopupCentroCusto(
                m_contexto, {m_item.id, m_item.fornecedor, m_item.codProdEmit, m_item.descProdEmit}, abertura,
                std::move(centros), this);
            // The editor is the parent of the pop-up and so outlives it, which lets the callback
            // keep this.
            popup->aoGravar = [this] { getCentroCustoItem(); };
            m_popupCentroCusto = popup;
            popup->open();
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_contexto.registrarFalha(QStringLiteral("PopupItem.centrosCustoEmpresa"), motivo);
            m_contexto.erro(this, Cadastro::erroDeLeitura(motivo));
        });
}

void PopupItem::btnDetProdRemoveCentroCustoClick() {
    const int linha = cotaAtual();
    // Zero covers both no selected share and a record without a valid id, so one test below
    // refuses both.
    qint64 id = 0;
    if (linha > 0) {
        tableViewNFProdCentroCusto.SetRecNo(linha);
        id = tableViewNFProdCentroCusto.FieldByName(QStringLiteral("NFPRODCC_ID"))->AsLargeInt();
    }
    if (id <= 0) {
        m_contexto.erro(this, QStringLiteral("Não há dados para serem excluídos!"));
        return;
    }
    // Without a dialog object the question cannot be asked, and nothing is deleted. Any answer but
    // Sim ends here too.
    if (!m_contexto.dialogos ||
        m_contexto.dialogos->mensagem(
            this, TipoMensagem::Confirmacao,
            QStringLiteral("Deseja realmente excluir o centro de custo relacionado ao "
                           "item da NF-e?")) != Resposta::Sim)
        return;
    qint64 usuario = 0;
    try {
        usuario = m_contexto.usuario();
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    TLoading::Show(this, QString());
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, id, usuario, idItem = m_item.id] {
            // The remaining shares are read after the deletion in the same task, so the list and
            // its total come from the server and not from removing a row locally.
            itens::excluirCentroCustoItem(servidor, id, usuario);
            return lerCotas(servidor, idItem);
        },
        [this](TFDMemTable cotas) {
            TLoading::Hide(this);
            m_contexto.avisar(this, QStringLiteral("Registro excluido com sucesso!"), corSucesso);
            mostrarCotas(std::move(cotas));
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            // The list on view is left untouched here; only the success callback replaces it.
            m_contexto.registrarFalha(QStringLiteral("PopupItem.excluirCentroCusto"), motivo);
            m_contexto.avisar(
                this, QStringLiteral("Erro. Ocorreu um erro ao excuir centro de custo no produto da NF-e! "),
                corErro);
        });
}
