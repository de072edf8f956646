/*
 * Lets the user give part of an item to a cost centre, or register a new centre on a second page.
 * Input is checked in the window first, then a background task does the server work with copies of
 * the values, and its callback updates the widgets. Saving a share ends with aoGravar and the
 * closing of the pop-up, whether it was written or not; registering a centre reloads the combo and
 * returns to the first page. The pop-up deletes itself on closing, so it must be created with new.
 */
#include "PopupCentroCusto.h"
#include "ui_PopupCentroCusto.h"

#include "Exception.h"
#include "Loading.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"

namespace {

// How a registration ended. The task returns one of these instead of showing a message, because
// dialogs and widgets belong to the window's thread; the callback turns it into the text to show.
enum class ResultadoCadastro { Gravado, Existe, SemNome };

const QString mensagemExiste = QStringLiteral(
    "O código informado, já está cadastrado na base de dados. \rPor favor digite um código novo!");
const QString mensagemSemNome =
    QStringLiteral("Nome não informado.Por favor, informe um nome para o Centro de Custo.");

} // namespace

PopupCentroCusto::PopupCentroCusto(ContextoItens contexto, Item item, itens::Abertura abertura,
                                   TFDMemTable centros, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::PopupCentroCusto>())
    , m_contexto(std::move(contexto))
    , m_item(std::move(item))
    , m_abertura(abertura) {
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // Once closed, the object is deleted by Qt, so nobody may use a pointer to it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    m_ui->lblFornecedor->setText(m_item.fornecedor);
    m_ui->lblCodProd->setText(m_item.codigo);
    m_ui->lblDescProd->setText(m_item.descricao);
    m_ui->lblValorCentroCusto->setText(m_abertura.rotulo);
    // The maximum goes before the value because setValue cuts to the maximum in force: with a
    // maximum still at 99.99, a free amount of 250.00 would show as 99.99.
    m_ui->edtVrCentroCusto->setMaximum(m_abertura.maximo.paraDouble());
    m_ui->edtVrCentroCusto->setValue(m_abertura.livre.paraDouble());
    // Longer text is refused on save with a message, never cut while typed.
    m_ui->edtCodCC->setMaxLength(32767);
    m_ui->edtNomeCC->setMaxLength(32767);
    m_ui->tbcCentroCusto->setCurrentWidget(m_ui->tbCentroCusto);
    preencherCentros(std::move(centros));

    connect(m_ui->btnSalvaCentroCusto, &QPushButton::clicked, this,
            &PopupCentroCusto::btnSalvaCentroCustoClick);
    connect(m_ui->btnCancelaEditCentroCusto, &QPushButton::clicked, this,
            &PopupCentroCusto::btnCancelaEditCentroCustoClick);
    connect(m_ui->btnFechaPopupCentroCustoItem, &QPushButton::clicked, this,
            &PopupCentroCusto::btnFechaPopupCentroCustoItemClick);
    connect(m_ui->btnAddCentroCusto, &QPushButton::clicked, this, &PopupCentroCusto::btnAddCentroCustoClick);
    // Rectangle28 saves the new cost centre; Rectangle29 leaves the registration page without
    // saving.
    connect(m_ui->Rectangle28, &QPushButton::clicked, this, &PopupCentroCusto::Rectangle28Click);
    connect(m_ui->Rectangle29, &QPushButton::clicked, this, &PopupCentroCusto::Rectangle29Click);
}

// Runs before m_ui and the other members are destroyed, since the callbacks of the tasks use them
// through this.
PopupCentroCusto::~PopupCentroCusto() {
    encerrarTarefasDe(this);
}

bool PopupCentroCusto::noCadastro() const {
    return m_ui->tbcCentroCusto->currentWidget() == m_ui->tbCadCentroCusto;
}
QComboBox* PopupCentroCusto::centros() const {
    return m_ui->edtListaCentroCusto;
}
QDoubleSpinBox* PopupCentroCusto::valor() const {
    return m_ui->edtVrCentroCusto;
}
QLineEdit* PopupCentroCusto::codigo() const {
    return m_ui->edtCodCC;
}
QLineEdit* PopupCentroCusto::nome() const {
    return m_ui->edtNomeCC;
}

// Used at opening and again after a registration, so it replaces both the table and the combo.
// Records count from 1. Each entry carries its CC_ID as data, so saving depends neither on the row
// nor on the description being unique. A table that is not open leaves the combo empty.
void PopupCentroCusto::preencherCentros(TFDMemTable centros) {
    tableCentroCusto = std::move(centros);
    QComboBox* combo = m_ui->edtListaCentroCusto;
    combo->clear();
    if (tableCentroCusto.Active())
        for (int r = 1; r <= tableCentroCusto.RecordCount(); ++r) {
            tableCentroCusto.SetRecNo(r);
            combo->addItem(
                tableCentroCusto.FieldByName(QStringLiteral("CC_DESCRICAO"))->AsString(),
                QVariant::fromValue(tableCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsLargeInt()));
        }
    // With no centres the index is -1, currentData is then invalid, and the save passes 0 as the
    // centre.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void PopupCentroCusto::btnSalvaCentroCustoClick() {
    // Taking the focus from the amount box makes Qt interpret its pending text before it is read
    // below.
    m_ui->edtListaCentroCusto->setFocus();
    QDoubleSpinBox* caixa = m_ui->edtVrCentroCusto;
    Decimal quantia;
    qint64 centroCusto = 0;
    qint64 usuario = 0;
    try {
        // The box's own text, not its double: the amount stays exact from the keyboard on.
        const std::optional<Decimal> digitado = Decimal::deTexto(caixa->cleanText());
        const QVariant id = m_ui->edtListaCentroCusto->currentData();
        centroCusto = id.isValid() ? id.toLongLong() : 0;
        usuario = m_contexto.usuario();
        try {
            // The outer try shows the message; this inner one only repairs the input first and
            // then lets the same exception go on.
            quantia = itens::validarCota(digitado, m_abertura.livre, m_abertura.valor, centroCusto);
        } catch (const std::exception&) {
            // Text that gives no number counts as zero here. With 40.00 free, a typed 55.00 goes
            // back to 40.00 and the box gets the focus; a zero gets the focus only. For another
            // refusal, such as one about the centre, the focus stays on the combo.
            const Decimal d = digitado.value_or(Decimal()).RoundTo2();
            if (d > m_abertura.livre) {
                caixa->setValue(m_abertura.livre.paraDouble());
                caixa->setFocus();
            } else if (d.zero()) {
                caixa->setFocus();
            }
            throw;
        }
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    // Shared by both outcomes. aoGravar has to come before the closing, while the pop-up still
    // exists, and it runs after a failure too, so the editor shows what the server really holds.
    const auto concluir = [this](bool gravou) {
        TLoading::Hide(this);
        if (!gravou)
            m_contexto.erro(this, QStringLiteral("Ocorreu um erro ao gravar o centro de custo!"));
        if (aoGravar)
            aoGravar();
        btnCancelaEditCentroCustoClick();
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, idItem = m_item.id, centroCusto,
         tipo = m_contexto.dados.EmpresaAtivaTipoCC, quantia, usuario] {
            // Works on captured copies and not on this, because the task runs beside the window.
            // The true it returns is the argument concluir receives on success.
            itens::gravarCentroCustoItem(servidor, idItem, centroCusto, tipo, quantia, usuario);
            return true;
        },
        concluir,
        [this, concluir](const QString& motivo) {
            // The cause goes to the log only; the user gets the general message from concluir.
            m_contexto.registrarFalha(QStringLiteral("PopupCentroCusto.gravar"), motivo);
            concluir(false);
        });
}

void PopupCentroCusto::btnCancelaEditCentroCustoClick() {
    btnFechaPopupCentroCustoItemClick();
}

void PopupCentroCusto::btnFechaPopupCentroCustoItemClick() {
    close();
}

void PopupCentroCusto::btnAddCentroCustoClick() {
    m_ui->tbcCentroCusto->setCurrentWidget(m_ui->tbCadCentroCusto);
}

// Empties both fields so the next visit to the page starts blank. It also serves as the last step
// of a successful registration.
void PopupCentroCusto::Rectangle29Click() {
    m_ui->edtCodCC->clear();
    m_ui->edtNomeCC->clear();
    m_ui->tbcCentroCusto->setCurrentWidget(m_ui->tbCentroCusto);
}

// Checks here what needs no server: a code must be present, and both texts must fit. An empty name
// passes this stage and is refused in the task. The limits are inclusive, so a code of exactly
// tamanhoCodigoCC characters is accepted, and spaces at the ends are not counted.
void PopupCentroCusto::Rectangle28Click() {
    itens::CentroCustoNovo cc;
    try {
        cc.codigo = m_ui->edtCodCC->text().trimmed();
        cc.descricao = m_ui->edtNomeCC->text().trimmed();
        if (cc.codigo.isEmpty())
            throw Exception(QStringLiteral("Código não informado.\rPara adicionar um novo centro de custo, é "
                                           "preciso informar um código."));
        if (cc.codigo.size() > itens::tamanhoCodigoCC)
            throw Exception(
                QStringLiteral("O código do centro de custo aceita no máximo %1 caracteres (informados %2).")
                    .arg(itens::tamanhoCodigoCC)
                    .arg(cc.codigo.size()));
        if (cc.descricao.size() > itens::tamanhoNomeCC)
            throw Exception(
                QStringLiteral("O nome do centro de custo aceita no máximo %1 caracteres (informados %2).")
                    .arg(itens::tamanhoNomeCC)
                    .arg(cc.descricao.size()));
        // The ids throw when the login record does not hold numbers, so they are read inside the
        // try and before the loading notice goes up.
        cc.empresa = m_contexto.empresa();
        cc.usuario = m_contexto.usuario();
        cc.agora = m_contexto.agora();
    } catch (const std::exception& e) {
        m_contexto.erro(this, mensagemDe(e));
        return;
    }
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    // The code is looked up before the name is judged, and both before anything is written.
    executarEmSegundoPlano(
        this,
        [servidor = m_contexto.servidor, cc] {
            // The table in the pair stays empty unless the centre was written, so the callback
            // looks at the result first.
            std::pair<ResultadoCadastro, TFDMemTable> r{ResultadoCadastro::Gravado, TFDMemTable()};
            if (itens::existeCentroCusto(servidor, cc.empresa, cc.codigo)) {
                r.first = ResultadoCadastro::Existe;
                return r;
            }
            if (cc.descricao.isEmpty()) {
                r.first = ResultadoCadastro::SemNome;
                return r;
            }
            itens::gravarCentroCusto(servidor, cc);
            // The list is read again after the write, so the combo gets the new centre with the id
            // it has on the server.
            itens::declararCentroCusto(r.second);
            TRestEntityTarvelin entidade(servidor, QString(), QString());
            entidade.ler(r.second, itens::sqlCentroCusto(cc.empresa));
            return r;
        },
        [this](std::pair<ResultadoCadastro, TFDMemTable> r) {
            TLoading::Hide(this);
            // Both refusals leave the registration page open with the typed text, ready to be
            // corrected.
            if (r.first == ResultadoCadastro::Existe)
                return m_contexto.erro(this, mensagemExiste);
            if (r.first == ResultadoCadastro::SemNome)
                return m_contexto.erro(this, mensagemSemNome);
            preencherCentros(std::move(r.second));
            Rectangle29Click();
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_contexto.erro(this, QStringLiteral("Ocorreu um erro ao gravar o centro de custo! ") + motivo);
        });
}
