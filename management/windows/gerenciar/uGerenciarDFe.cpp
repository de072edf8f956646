/*
 * Runs the life of the DF-e window and forwards its operations to the part objects that do the
 * work. The constructor sets up the form and then creates the parts around one shared context.
 * preparar fills that context with the login record and the edit right, reads the company's
 * configuration and readies the lists, so it has to run before the window is shown; ChamaForm does
 * both in that order. Showing this window hides the main one, and hiding it brings the main one
 * back. The methods that only forward keep nothing here, so their behaviour is changed in the part
 * they call.
 */
#include "uGerenciarDFe.h"
#include "ui_uGerenciarDFe.h"

#include "EventosGerenciar.h"
#include "Exception.h"
#include "ImpressaoGerenciar.h"
#include "ItensGerenciar.h"
#include "ListaGerenciar.h"
#include "Loading.h"
#include "ManifestacaoGerenciar.h"
#include "RealceAoPassar.h"
#include "Tarefas.h"
#include "cPerfilUsuario.h"

#include <QScreen>

#include <algorithm>

namespace {
// The widest the window opens: past it a list with every column whole has only empty room to gain.
constexpr int larguraMaxima = 1440;
// What a window manager's border takes on each side.
constexpr int bordaDaJanela = 4;
} // namespace

// The context is built from *m_ui, so m_ui has to exist first. Members are initialised in the
// order the class declares them, not in the order written here, so m_ui must stay declared above
// m_contexto.
TfrmGerenciarDFe::TfrmGerenciarDFe(AmbienteGerenciar ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmGerenciarDFe>())
    , m_contexto(*this, *m_ui, std::move(ambiente)) {
    // Creates the widgets that the rest of the constructor and the parts reach through m_ui, so
    // nothing that touches a widget can go before it.
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The lists are wide, and the CT-e list's value and manifestation come after its long key: the
    // window opens as wide as its screen allows.
    if (const QScreen* tela = screen()) {
        const int cabe = tela->availableGeometry().width() - 2 * bordaDaJanela;
        // The width is the room on the screen, capped at larguraMaxima, but never less than the
        // form already has. On a 1920 pixel wide area 1912 fits and the window takes 1440; on 1366
        // it takes 1358. The height stays as designed.
        resize(std::max(width(), std::min(cabe, larguraMaxima)), height());
    }
    m_ui->lblRodape->setText(QStringLiteral("Tarvelin - Gestão de documentos fiscais eletrônicos"));
    connect(m_ui->btnNFe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnNFeClick);
    connect(m_ui->btnCTe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnCTeClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnSairClick);

    // The list comes first because the other four parts are constructed with a reference to it.
    m_lista = std::make_unique<ListaGerenciar>(m_contexto);
    m_manifestacao = std::make_unique<ManifestacaoGerenciar>(m_contexto, *m_lista);
    m_impressao = std::make_unique<ImpressaoGerenciar>(m_contexto, *m_lista);
    m_eventos = std::make_unique<EventosGerenciar>(m_contexto, *m_lista);

    // Enter in a search edit must not also press the dialog's default button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->installEventFilter(new RealceAoPassar(b, 0.6));
    }
    // Created after the loop above, which takes the buttons that exist when it starts: a button
    // added to the window from here on gets neither the default switched off nor the highlight
    // filter.
    m_itens = std::make_unique<ItensGerenciar>(m_contexto, *m_lista);
}

// The body of a destructor runs before the members go, so the window's background tasks are dealt
// with while the parts and the form they may use are still there. After it the members go in
// reverse order of declaration, the list last among the parts.
TfrmGerenciarDFe::~TfrmGerenciarDFe() {
    encerrarTarefasDe(this);
    TLoading::Hide(this);
}

// Lets the exception of a refused read pass to the caller, and by then the context already holds
// the new company. A caller that shows the window itself must not do so after such a failure.
void TfrmGerenciarDFe::preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbNFe);
    m_contexto.dados = dados;
    // With a null perfil only funcionario() can grant the right. The two manifestation buttons
    // below follow the result, for the NF-e and the CT-e list alike.
    m_contexto.podeEditar = dados.funcionario() || (perfil && perfil->GerenciarDFeEditar);
    m_ui->btnManifestar->setVisible(m_contexto.podeEditar);
    m_ui->btnManifestarCTe->setVisible(m_contexto.podeEditar);
    m_ui->lblEmpresaAtiva->setText(dados.EmpresaAtivaRazao + QStringLiteral("\n") + dados.EmpresaAtivaCNPJ +
                                   QStringLiteral(" - ") + dados.EmpresaAtivaMunicipio +
                                   QStringLiteral(" - ") + dados.EmpresaAtivaUF);
    // Cleared before the read, so that if the read throws, the answer for a company prepared
    // earlier does not remain.
    m_usaCentroCusto = false;
    // A refused configuration read stops the opening: the window would show the lists without
    // knowing whether the company uses cost centres.
    FiltroGerenciar::lerConfigEmpresa(m_contexto.ambiente.servidor, dados.EmpresaAtivaID, tableConfigEmpresa);
    // The tests go from left to right, so the field is read only when the table is open and has a
    // row. Only an exact "S" turns cost centres on; no row, an empty field or another letter
    // leaves them off.
    m_usaCentroCusto =
        tableConfigEmpresa.Active() && !tableConfigEmpresa.IsEmpty() &&
        tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_USAR_CENTRO_CUSTO"))->AsString() ==
            QLatin1String("S");
    // Needs the setting just read, so it cannot move above the configuration read.
    m_lista->preparar(m_usaCentroCusto);
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui->imgTarvelin), static_cast<QWidget*>(m_ui->imgCentroCustoOK),
          static_cast<QWidget*>(m_ui->imgCentroCustoNaoInformado),
          static_cast<QWidget*>(m_ui->txtImgCentroCustoOK),
          static_cast<QWidget*>(m_ui->txtImgCentroCustoNaoInformado)})
        w->setVisible(m_usaCentroCusto);
    m_lista->fecharLista();
    m_itens->preparar();
}

// Only the preparation is inside the try: its failures get the "Erro. " prefix, and the window is
// then never shown.
void TfrmGerenciarDFe::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        preparar(pDadosBasicos, perfil);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    // Blocks in its own event loop until the window closes, so both arguments are used up before
    // the user can act.
    exec();
}

// Reads the configuration again into the table that preparar filled, replacing what was there, and
// answers true only when a row exists and its EMP_CERTIFICADO is not empty.
bool TfrmGerenciarDFe::getConfigEmpresa() {
    try {
        FiltroGerenciar::lerConfigEmpresa(m_contexto.ambiente.servidor, m_contexto.dados.EmpresaAtivaID,
                                          tableConfigEmpresa);
        return tableConfigEmpresa.Active() && !tableConfigEmpresa.IsEmpty() &&
               !tableConfigEmpresa.FieldByName(QStringLiteral("EMP_CERTIFICADO"))->AsString().isEmpty();
    } catch (const std::exception& e) {
        // Read as a company without configuration, as before; the cause is kept.
        m_contexto.ambiente.servidor.log().registrar(
            NivelRegistro::Aviso, QStringLiteral("TfrmGerenciarDFe.getConfigEmpresa"), mensagemDe(e));
        return false;
    }
}

// The main window is optional; without one, showing and hiding touch only this window. Hiding it
// here rather than in ChamaForm also covers callers that use preparar and show the window
// themselves.
void TfrmGerenciarDFe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_contexto.ambiente.principal)
        m_contexto.ambiente.principal->hide();
}

void TfrmGerenciarDFe::hideEvent(QHideEvent* event) {
    // However the window ends (Sair, Esc, the title bar), the main window comes back.
    QDialog::hideEvent(event);
    if (m_contexto.ambiente.principal)
        m_contexto.ambiente.principal->show();
}

// Closing a dialog hides it, which ends the loop of exec and triggers hideEvent, so the main
// window needs no handling here.
void TfrmGerenciarDFe::btnSairClick() {
    close();
}

// The list is closed while the old tab is still current. naListaNFe answers from the current tab,
// so swapping the two lines would change its answer during fecharLista.
void TfrmGerenciarDFe::btnNFeClick() {
    m_lista->fecharLista();
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbNFe);
}

void TfrmGerenciarDFe::btnCTeClick() {
    m_lista->fecharLista();
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbCTe);
}

// The tab control itself is the state, so there is no flag to keep in step when the page changes.
// A page other than tbNFe answers false.
bool TfrmGerenciarDFe::naListaNFe() const {
    return m_ui->tbcPrincipal->currentWidget() == m_ui->tbNFe;
}

const ToastMostrado& TfrmGerenciarDFe::ultimoToast() const {
    return m_contexto.ultimoToast();
}

// The parts' operations, as the window offers them.

FiltroNFe TfrmGerenciarDFe::filtroNFe() const {
    return m_lista->filtroNFe();
}
FiltroCTe TfrmGerenciarDFe::filtroCTe() const {
    return m_lista->filtroCTe();
}
bool TfrmGerenciarDFe::getDados(QString& istr, bool iRelatorio) {
    return m_lista->getDados(istr, iRelatorio);
}
bool TfrmGerenciarDFe::getDados(bool iCTe) {
    return m_lista->getDados(iCTe);
}
void TfrmGerenciarDFe::btnPesquisaNFeClick() {
    m_lista->btnPesquisaNFeClick();
}
void TfrmGerenciarDFe::btnPesquisaCTeClick() {
    m_lista->btnPesquisaCTeClick();
}
void TfrmGerenciarDFe::btnFiltroCTClick() {
    m_lista->btnFiltroCTClick();
}
void TfrmGerenciarDFe::btnFiltroMaisCTClick() {
    m_lista->btnFiltroMaisCTClick();
}
void TfrmGerenciarDFe::cbkTodosClick(bool marcar) {
    m_lista->cbkTodosClick(marcar);
}
void TfrmGerenciarDFe::filtrarSelecionados(bool filtrar) {
    m_lista->filtrarSelecionados(filtrar);
}
bool TfrmGerenciarDFe::filtraSelecionadas() {
    return m_lista->filtraSelecionadas();
}
GerenciarModel* TfrmGerenciarDFe::modeloNFe() const {
    return m_lista->modeloNFe();
}
GerenciarModel* TfrmGerenciarDFe::modeloCTe() const {
    return m_lista->modeloCTe();
}
// The view belongs to the form and is deleted with it, so callers must neither delete it nor keep
// it beyond the window's life.
QTableView* TfrmGerenciarDFe::gradeNFe() const {
    return m_ui->gridNFe;
}
QTableView* TfrmGerenciarDFe::gradeCTe() const {
    return m_ui->GridCTe;
}
// A live reference, not a copy: moving its current record or changing a field is seen by everyone
// else who uses the table.
TFDMemTable& TfrmGerenciarDFe::notas() {
    return m_lista->notas();
}

void TfrmGerenciarDFe::btnConfirmarClick() {
    m_manifestacao->btnConfirmarClick();
}
void TfrmGerenciarDFe::btnDesconhecerClick() {
    m_manifestacao->btnDesconhecerClick();
}
void TfrmGerenciarDFe::btnOperacaoNaoRealizadaClick() {
    m_manifestacao->btnOperacaoNaoRealizadaClick();
}
void TfrmGerenciarDFe::btnConfirmarCTeClick() {
    m_manifestacao->btnConfirmarCTeClick();
}
void TfrmGerenciarDFe::btnDesacordoClick() {
    m_manifestacao->btnDesacordoClick();
}
void TfrmGerenciarDFe::btnEnviarOPNFeClick() {
    m_manifestacao->btnEnviarOPNFeClick();
}
void TfrmGerenciarDFe::btnCancelarClick() {
    m_manifestacao->btnCancelarClick();
}
gerenciar::TOperacao TfrmGerenciarDFe::iOperacao() const {
    return m_manifestacao->iOperacao();
}
void TfrmGerenciarDFe::setIOperacao(gerenciar::TOperacao op) {
    m_manifestacao->setIOperacao(op);
}
bool TfrmGerenciarDFe::naManifestacao() const {
    return m_manifestacao->naManifestacao();
}
QString TfrmGerenciarDFe::mensagemErro(int nfeId) const {
    return m_manifestacao->mensagemErro(nfeId);
}
void TfrmGerenciarDFe::GridManifestoCellDblClick(const QModelIndex& indice) {
    m_manifestacao->GridManifestoCellDblClick(indice);
}
QTableView* TfrmGerenciarDFe::gradeManifesto() const {
    return m_ui->GridManifesto;
}
QPlainTextEdit* TfrmGerenciarDFe::justificativa() const {
    return m_ui->edtJustificativaNFe;
}

void TfrmGerenciarDFe::btnEventosClick() {
    m_eventos->btnEventosClick();
}
void TfrmGerenciarDFe::btnEventoCTeClick() {
    m_eventos->btnEventoCTeClick();
}
void TfrmGerenciarDFe::btnVoltarEventosNFeClick() {
    m_eventos->btnVoltarEventosNFeClick();
}
void TfrmGerenciarDFe::acConsultaEventosExecute() {
    m_eventos->acConsultaEventosExecute();
}
bool TfrmGerenciarDFe::naAbaEventos() const {
    return m_eventos->naAbaEventos();
}
TAbaEventos* TfrmGerenciarDFe::abaEventos() const {
    return m_eventos->abaEventos();
}
bool TfrmGerenciarDFe::viewEventosCTe() const {
    return m_eventos->viewEventosCTe();
}

void TfrmGerenciarDFe::btnItensNFClick() {
    m_itens->btnItensNFClick();
}
AbaItens* TfrmGerenciarDFe::abaItens() const {
    return m_itens->abaItens();
}
bool TfrmGerenciarDFe::naAbaItens() const {
    return m_itens->naAbaItens();
}
