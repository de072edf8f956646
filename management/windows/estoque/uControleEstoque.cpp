/*
 * Runs the stock window: it lists the items of the active company and opens a pop-up over the list
 * to relate an item to a product. ChamaForm stores the login data and empties the list, then
 * showing the window starts the read, whose result replaces the table and resets the model. A
 * click on a row's arrow copies that record into the pop-up's item, and the pop-up's callbacks
 * either read the list again or patch the one row. Table, model and view share one current record,
 * so each use positions it first.
 */
#include "uControleEstoque.h"
#include "ui_uControleEstoque.h"

#include "AvisoListaVazia.h"
#include "CadastroServidor.h"
#include "ContextoItens.h"
#include "ControleEstoque.h"
#include "ControleEstoqueDelegate.h"
#include "ControleEstoqueModel.h"
#include "Exception.h"
#include "Loading.h"
#include "PopupProdutos.h"
#include "SqlText.h"
#include "Tarefas.h"
#include "cPerfilUsuario.h"

#include <QCloseEvent>
#include <QPointer>

namespace {

// The company the window was last opened for.
QString empresaDaJanela;

// Reads from the current record, so the caller has to position the table first.
QString texto(TFDMemTable& t, const char* campo) {
    return t.FieldByName(QLatin1String(campo))->AsString();
}

} // namespace

TfrmControleEstoque::TfrmControleEstoque(AmbienteEstoque ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmControleEstoque>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    controleEstoque::declararListaProdutos(m_tableListaProdutos);
    // The model keeps a reference to this member, so the table is always refilled in place and
    // never swapped for another object.
    m_modelo = new ControleEstoqueModel(m_tableListaProdutos, this);
    m_ui->ListView->setModel(m_modelo);
    avisarListaVazia(m_ui->ListView);
    auto* delegate = new ControleEstoqueDelegate(m_ui->ListView);
    m_ui->ListView->setItemDelegate(delegate);
    connect(delegate, &ControleEstoqueDelegate::clicado, this, &TfrmControleEstoque::ListViewItemClickEx);
    // Buttons in a QDialog are auto-default, so Enter could otherwise press one of them.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // Dims the window while the product pop-up is open over it.
    m_recFundo = new QWidget(this);
    m_recFundo->setObjectName(QStringLiteral("recFundo"));
    m_recFundo->setAttribute(Qt::WA_StyledBackground);
    m_recFundo->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 90);"));
    m_recFundo->hide();
    connect(m_ui->btnAtualizaDados, &QPushButton::clicked, this, &TfrmControleEstoque::btnAtualizaDadosClick);
    connect(m_ui->btnCancelarProdutoNovo, &QPushButton::clicked, this,
            &TfrmControleEstoque::btnCancelarProdutoNovoClick);
}

TfrmControleEstoque::~TfrmControleEstoque() {
    // Done in the destructor's body, while m_ui and the table still exist, because the callbacks
    // of a pending read use both.
    encerrarTarefasDe(this);
}

QListView* TfrmControleEstoque::ListView() const {
    return m_ui->ListView;
}

void TfrmControleEstoque::preparar(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    m_dados = pDadosBasicos;
    if (pDadosBasicos.EmpresaAtivaID != empresaDaJanela)
        empresaDaJanela = pDadosBasicos.EmpresaAtivaID;
    // Staff may always relate products; others need the right in their profile, and a null profile
    // grants nothing.
    m_podeRelacionar = pDadosBasicos.funcionario() || (perfil && perfil->RelacionamentoProdutosEditar);
    m_tableListaProdutos.EmptyDataSet();
    m_modelo->recarregar();
    listaAguardaBusca(m_ui->ListView);
}

// Only the preparation is covered by the "Erro. " prefix; a failure of the read itself comes later
// and is reported by btnAtualizaDadosClick. open() returns without waiting for the window to
// close.
void TfrmControleEstoque::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        preparar(pDadosBasicos, perfil);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    setWindowModality(Qt::ApplicationModal);
    open();
}

void TfrmControleEstoque::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The read starts here and not in ChamaForm, so m_dados must be filled before the window is
    // shown.
    btnAtualizaDadosClick();
}

void TfrmControleEstoque::closeEvent(QCloseEvent* event) {
    m_tableListaProdutos.EmptyDataSet();
    m_modelo->recarregar();
    QDialog::closeEvent(event);
}

void TfrmControleEstoque::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The shade belongs to no layout, so it has to follow the window's size by hand.
    m_recFundo->setGeometry(rect());
}

void TfrmControleEstoque::btnAtualizaDadosClick() {
    qint64 empresa = 0;
    try {
        empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
    } catch (const std::exception&) {
        // Leaves before the loading notice goes up, as no callback would come to take it down.
        return; // no company: nothing to list
    }
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados.."));
    m_ui->ListView->hide();
    // Both outcomes must run this, or the list stays hidden under the loading notice.
    const auto fim = [this] {
        TLoading::Hide(this);
        m_ui->ListView->show();
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa, corte = m_ambiente.dataCorte] {
            return controleEstoque::getListaProdutos(servidor, empresa, corte);
        },
        [this, fim](TFDMemTable t) {
            // Table first, reset second, list shown last, so the view comes back with the new rows
            // already counted.
            m_tableListaProdutos = std::move(t);
            m_modelo->recarregar();
            fim();
        },
        [this, fim](const QString& motivo) {
            // The list keeps what it showed: an unread list is not an empty one.
            fim();
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmControleEstoque.lista"), motivo);
            if (m_ambiente.dialogos)
                m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, Cadastro::erroDeLeitura(motivo));
        });
}

void TfrmControleEstoque::ListViewItemClickEx(int linha, bool noAcessorio) {
    // A click outside the arrow, a user without the right or a pop-up still open ends it here, so
    // there is one pop-up at a time.
    if (!noAcessorio || !m_podeRelacionar || m_popup)
        return;
    TFDMemTable& t = m_tableListaProdutos;
    if (linha < 0 || linha >= t.RecordCount())
        return;
    m_ui->ListView->setCurrentIndex(m_modelo->index(linha));
    // Positioned after setCurrentIndex, since a view reading values through the model moves this
    // same cursor. Row 3 is record 4, and the fields are copied out straight away.
    t.SetRecNo(linha + 1);
    controleEstoque::ItemRelacao item;
    item.id = t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt();
    if (item.id <= 0)
        return;
    item.idProduto = t.FieldByName(QStringLiteral("NFPROD_FK_PRODUTO"))->AsLargeInt();
    item.codProdEmit = texto(t, "NFPROD_CODPROD_EMIT");
    item.descProdEmit = texto(t, "NFPROD_DESCPROD_EMIT");
    item.ncm = texto(t, "NFPROD_NCM");
    item.cnpjEmit = texto(t, "NFE_CNPJ_EMIT");
    item.razaoEmit = texto(t, "NFE_RAZAO_EMIT");
    ContextoItens contexto;
    contexto.dialogos = m_ambiente.dialogos;
    contexto.servidor = m_ambiente.servidor;
    contexto.agora = m_ambiente.agora;
    contexto.dados = m_dados;
    contexto.podeEditar = m_podeRelacionar;
    contexto.toast = [this](QWidget* sobre, const QString& msg, QRgb cor) {
        TLoading::ToastMessage(sobre ? sobre : this, msg, Qt::AlignBottom, cor, 0xFFFFFFFF, 5);
    };
    auto* popup = new PopupProdutos(controleEstoque::Janela::Estoque, contexto, item, this);
    m_popup = popup;
    // A new relation can change which items belong in the list, so the whole list is read again.
    popup->aoRelacionar = [this](const PopupProdutos::Relacionado&) { btnAtualizaDadosClick(); };
    // The new product shows in the item's row until the next refresh.
    popup->aoGravarNovo = [this, id = item.id](const PopupProdutos::Relacionado& r) {
        TFDMemTable& lista = m_tableListaProdutos;
        // The row is found by the item's id because painting moves the cursor and a refresh may
        // have replaced the records; if the item is gone there is nothing to patch.
        if (!lista.Locate(QStringLiteral("NFPROD_ID"), id))
            return;
        lista.Edit();
        lista.FieldByName(QStringLiteral("PROD_CODIGO"))->SetValue(r.codigo);
        lista.FieldByName(QStringLiteral("PROD_DESCRICAO"))->SetValue(r.descricao);
        lista.FieldByName(QStringLiteral("NFPROD_FK_PRODUTO"))->SetAsInteger(r.idProduto);
        lista.FieldByName(QStringLiteral("PROD_ID"))->SetAsInteger(r.idProduto);
        // Without a type the row keeps the type it had.
        if (r.tipo) {
            lista.FieldByName(QStringLiteral("TP_DESCRICAO"))->SetValue(r.tpDescricao);
            lista.FieldByName(QStringLiteral("NFPROD_FK_TIPO_ITEM"))->SetAsInteger(*r.tipo);
        }
        lista.Post();
        // Told after Post, so the view reads the stored values; record 4 is row 3 again.
        m_modelo->linhaAlterada(lista.RecNo() - 1);
    };
    // Once closed the pop-up is done with, even before its deletion comes round.
    connect(popup, &QDialog::finished, this, [this] {
        m_recFundo->hide();
        m_popup = nullptr;
    });
    // The pop-up is a child: when the window itself is being destroyed it goes with the window's
    // children, after the window's own part is gone, so this touches the shade alone.
    connect(popup, &QObject::destroyed, this, [fundo = QPointer<QWidget>(m_recFundo)] {
        if (fundo)
            fundo->hide();
    });
    // Shade and callbacks are all in place before the pop-up opens.
    m_recFundo->setGeometry(rect());
    m_recFundo->show();
    m_recFundo->raise();
    popup->abrir();
}

void TfrmControleEstoque::btnCancelarProdutoNovoClick() {
    close();
}
