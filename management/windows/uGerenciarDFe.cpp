/*
 * Lists a company's electronic fiscal documents, NF-e and CT-e, and sends manifestation events for
 * the selected ones. A single table, tableNotaFiscal, feeds the NF-e, CT-e and manifestation
 * grids, so a new read replaces the rows of all three and their models are reloaded together.
 * ChamaForm prepares rights, dates and company settings before the dialog opens, and searches
 * build their SQL on the UI thread and read on a worker. An operation passes from prepararOperacao
 * through descartaNotasComEvento and concluirPreparacao to btnEnviarOPNFeClick and concluirEnvio,
 * with FiOperacao holding the current one. Worker results find their rows by document id, not by
 * position.
 */
#include "uGerenciarDFe.h"
#include "ui_uGerenciarDFe.h"

#include "AbaEventos.h"
#include "CadastroServidor.h"
#include "EnvioManifestacao.h"
#include "Exception.h"
#include "GerenciarDelegate.h"
#include "ImpressaoGerenciar.h"
#include "Loading.h"
#include "RealceAoPassar.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "cPerfilUsuario.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>

namespace {

// Name of the boolean column that holds a row's tick. The table layout, the grid models and the
// loops that collect the selection all use this constant, so they cannot drift apart.
const QString selecionar = QStringLiteral("selecionar");

// The list's layout, declared before every read so that an empty answer still has its columns and
// the window-only ones exist.
void declararNotas(TFDMemTable& t) {
    using F = TFieldType;
    // Situacao_Temp and NFSITUACAOENVIO both carry the send state of a selected document and are
    // written together with the same value. The manifestation grid shows the first of them.
    Cadastro::declarar(t, {{QStringLiteral("NFE_ID"), F::ftInteger},
                           {QStringLiteral("NFE_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFE_NUMERO"), F::ftString},
                           {QStringLiteral("NFE_SERIE"), F::ftString},
                           {QStringLiteral("NFE_CHAVE"), F::ftString},
                           {QStringLiteral("NFE_DATA_EMISSAO"), F::ftDateTime},
                           {QStringLiteral("NFE_SITUACAO"), F::ftString},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("NFE_VALOR"), F::ftCurrency},
                           {QStringLiteral("NFE_CNPJ_EMIT"), F::ftString},
                           {QStringLiteral("NFE_RAZAO_EMIT"), F::ftString},
                           {QStringLiteral("NFE_SIT_MANIFESTO"), F::ftString},
                           {QStringLiteral("NFE_TIPO"), F::ftString},
                           {QStringLiteral("NFE_FK_USUARIO_ALTEROU"), F::ftInteger},
                           {QStringLiteral("NFE_REL_PROD"), F::ftString},
                           {QStringLiteral("NFE_SIT_NF_VESK"), F::ftString},
                           {QStringLiteral("NFE_SIT_NF_CLIENTE"), F::ftString},
                           {QStringLiteral("NFE_INFO_ADICIONAL"), F::ftString},
                           {QStringLiteral("NFE_TOMADOR_CTE"), F::ftString},
                           {QStringLiteral("NFE_FK_CONDPGTO"), F::ftInteger},
                           {QStringLiteral("NFSITUACAO"), F::ftString},
                           {QStringLiteral("NFATUAL"), F::ftString},
                           {QStringLiteral("CPGTO_CODIGO"), F::ftString},
                           {QStringLiteral("CPGTO_DESCRICAO"), F::ftString},
                           {QStringLiteral("CENTROCUSTO"), F::ftInteger},
                           {QStringLiteral("TIPOITEM"), F::ftInteger},
                           {selecionar, F::ftBoolean},
                           {QStringLiteral("NFE_SELECIONOU"), F::ftBoolean},
                           {QStringLiteral("Situacao_Temp"), F::ftString},
                           {QStringLiteral("NFSITUACAOENVIO"), F::ftString},
                           {QStringLiteral("Situacao_Envio"), F::ftString}});
}

// Sorts a header click by the stored values, and shows only the selected rows while asked to.
class ProxyGerenciar : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // The filter is run again even when the flag does not change. recarregarManifesto relies on
    // that: it passes true once more just to have the ticks read anew.
    void setSomenteSelecionados(bool s) {
        m_somenteSelecionados = s;
        invalidateFilter();
    }

protected:
    // linha is a row of the source model, not of the sorted grid, so it can be passed straight to
    // selecionado(). The cast holds because configurar gives this proxy a GerenciarModel as its
    // source.
    bool filterAcceptsRow(int linha, const QModelIndex&) const override {
        const auto* m = static_cast<const GerenciarModel*>(sourceModel());
        return !m_somenteSelecionados || m->selecionado(linha);
    }

private:
    bool m_somenteSelecionados = false;
};

// Joins one grid, its proxy and its model. The widths follow the model's column order, and a width
// of 0 leaves that column as it is, as the manifestation grid does for its hidden first column.
void configurar(QTableView* grade, QSortFilterProxyModel* proxy, GerenciarModel* modelo,
                const QList<int>& larguras) {
    proxy->setSourceModel(modelo);
    // Sorting uses the edit role rather than the displayed text. As text, an amount of 100,00
    // would come before 20,00.
    proxy->setSortRole(Qt::EditRole);
    grade->setModel(proxy);
    grade->setItemDelegate(new GerenciarDelegate(grade));
    grade->verticalHeader()->hide();
    grade->setWordWrap(false);
    grade->verticalHeader()->setDefaultSectionSize(30);
    // With every trigger on, a single click is enough to start an editor in a cell. The
    // manifestation grid goes through here too and has to switch this off afterwards.
    grade->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int c = 0; c < larguras.size(); ++c)
        if (larguras[c] > 0)
            grade->setColumnWidth(c, larguras[c]);
    // The header sorts the loaded rows, ascending, without a server read.
    grade->horizontalHeader()->setSectionsClickable(true);
    // Each click asks for ascending order, so a second click on the same header does not reverse
    // the list.
    QObject::connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, grade,
                     [proxy](int coluna) { proxy->sort(coluna, Qt::AscendingOrder); });
}

} // namespace

TfrmGerenciarDFe::TfrmGerenciarDFe(AmbienteGerenciar ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmGerenciarDFe>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    declararNotas(tableNotaFiscal);
    const QString blank;
    // The order of these 14 columns must match the 14 widths given to configurar below; a column
    // added here needs a width at the same position. The CT-e list has 11 of each.
    m_modeloNFe =
        new GerenciarModel(tableNotaFiscal,
                           {{selecionar, blank},
                            {QStringLiteral("NFE_REL_PROD"), blank},
                            {QStringLiteral("CENTROCUSTO"), blank},
                            {QStringLiteral("TIPOITEM"), blank},
                            {QStringLiteral("NFE_NUMERO"), QStringLiteral("Número NF-e")},
                            {QStringLiteral("NFE_SERIE"), QStringLiteral("Série")},
                            {QStringLiteral("NFSITUACAO"), QStringLiteral("Situação NF-e")},
                            {QStringLiteral("NFE_DATA_EMISSAO"), QStringLiteral("Data Emissão")},
                            {QStringLiteral("NFE_DATA_CADASTRO"), QStringLiteral("Download")},
                            {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente Razão Social")},
                            {QStringLiteral("NFE_VALOR"), QStringLiteral("Valor")},
                            {QStringLiteral("NFATUAL"), QStringLiteral("Manifesto")},
                            {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave")},
                            {QStringLiteral("NFE_SIT_NF_VESK"), blank}},
                           GerenciarModel::Lista::NFe, this);
    m_modeloCTe = new GerenciarModel(tableNotaFiscal,
                                     {{selecionar, blank},
                                      {QStringLiteral("NFE_TOMADOR_CTE"), blank},
                                      {QStringLiteral("NFE_NUMERO"), QStringLiteral("Número CT-e")},
                                      {QStringLiteral("NFE_SERIE"), QStringLiteral("Série")},
                                      {QStringLiteral("NFSITUACAO"), QStringLiteral("Situação CT-e")},
                                      {QStringLiteral("NFE_DATA_EMISSAO"), QStringLiteral("Data Emssão")},
                                      {QStringLiteral("NFE_DATA_CADASTRO"), QStringLiteral("Download")},
                                      {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente")},
                                      {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave CT-e")},
                                      {QStringLiteral("NFE_VALOR"), QStringLiteral("Valor CT-e")},
                                      {QStringLiteral("NFATUAL"), QStringLiteral("Manifesto")}},
                                     GerenciarModel::Lista::CTe, this);
    m_proxyNFe = new ProxyGerenciar(this);
    m_proxyCTe = new ProxyGerenciar(this);
    configurar(m_ui->gridNFe, m_proxyNFe, m_modeloNFe,
               {25, 30, 30, 30, 110, 50, 100, 140, 140, 300, 100, 170, 300, 30});
    configurar(m_ui->GridCTe, m_proxyCTe, m_modeloCTe, {25, 30, 110, 50, 100, 140, 140, 250, 300, 110, 170});

    const QDate hoje = m_ambiente.agora().date();
    // All four dates start at today according to m_ambiente.agora(). preparar later moves the two
    // start dates to suit the company.
    for (QDateEdit* d : {m_ui->edtDe, m_ui->edtAte, m_ui->edtDeCTe, m_ui->edtAteCTe})
        d->setDate(hoje);
    m_ui->edtDataNFe->setCurrentIndex(0);
    m_ui->edtSituacaoManifestoNfe->setCurrentIndex(6);
    m_ui->edtSituacaoNFe->setCurrentIndex(1);
    m_ui->edtUtilizacao->setCurrentIndex(0);
    m_ui->edtOrdenaNFe->setCurrentIndex(3);
    m_ui->edtOrdernarCTe->setCurrentIndex(3);
    m_ui->recFiltroMaisCTe->hide();
    m_ui->lblRodape->setText(QStringLiteral("Tarvelin - Gestão de documentos fiscais eletrônicos"));

    // The legend's pictures.
    const QList<std::pair<QLabel*, int>> legenda{
        {m_ui->imgLegRelOk, 6},       {m_ui->imgLegRelNao, 7},         {m_ui->imgLegPendente, 2},
        {m_ui->imgLegEscriturada, 3}, {m_ui->imgLegInfo, 4},           {m_ui->imgCentroCustoNaoInformado, 11},
        {m_ui->imgCentroCustoOK, 12}, {m_ui->imgLegUtilConcluida, 13}, {m_ui->imgLegUtilPendente, 14},
        {m_ui->imgLegTomador, 5}};
    for (const auto& [rotulo, indice] : legenda)
        rotulo->setPixmap(ImagensGerenciar::imagem(indice));

    connect(m_ui->btnNFe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnNFeClick);
    connect(m_ui->btnCTe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnCTeClick);
    connect(m_ui->btnPesquisaNFe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnPesquisaNFeClick);
    connect(m_ui->btnPesquisaCTe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnPesquisaCTeClick);
    connect(m_ui->btnFiltroCT, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnFiltroCTClick);
    connect(m_ui->btnFiltroMaisCT, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnFiltroMaisCTClick);
    connect(m_ui->cbkTodos, &QCheckBox::clicked, this, &TfrmGerenciarDFe::cbkTodosClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnSairClick);
    // Enter searches only when there is something to search for.
    connect(m_ui->edtPesquisaNFe, &QLineEdit::returnPressed, this, [this] {
        if (!m_ui->edtPesquisaNFe->text().trimmed().isEmpty())
            btnPesquisaNFeClick();
    });
    connect(m_ui->edtPesquisaCTe, &QLineEdit::returnPressed, this, [this] {
        if (!m_ui->edtPesquisaCTe->text().trimmed().isEmpty())
            btnPesquisaCTeClick();
    });
    // The manifestation tab shows the selected rows of the same list table with their send state.
    auto* modeloManifesto =
        new GerenciarModel(tableNotaFiscal,
                           {{selecionar, blank},
                            {QStringLiteral("Situacao_Temp"), blank},
                            {QStringLiteral("NFE_NUMERO"), QStringLiteral("Número")},
                            {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave")},
                            {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente")}},
                           GerenciarModel::Lista::NFe, this);
    // NFE_CHAVE must stay at position 3 of this model, because GridManifestoCellDblClick reads the
    // document key from that column number.
    m_modeloManifesto = modeloManifesto;
    auto* proxyManifesto = new ProxyGerenciar(this);
    // This proxy's filter stays on for good. filtrarSelecionados switches only the proxies of the
    // NF-e and CT-e lists.
    proxyManifesto->setSomenteSelecionados(true);
    m_proxyManifesto = proxyManifesto;
    configurar(m_ui->GridManifesto, m_proxyManifesto, modeloManifesto, {0, 40, 120, 450, 450});
    // Must come after configurar, which has just turned all triggers on. Without editors, a double
    // click is left for showing the error message of a document.
    m_ui->GridManifesto->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ui->GridManifesto->hideColumn(0);
    m_ui->imgLegAguardando->setPixmap(ImagensGerenciar::imagem(10));
    m_ui->imgLegRejeitado->setPixmap(ImagensGerenciar::imagem(8));
    m_ui->imgLegRegistrado->setPixmap(ImagensGerenciar::imagem(9));

    // A button does not take ownership of the menu given to setMenu, so the button is made its
    // parent to have it deleted too. Each entry ends in prepararOperacao with its own operation.
    auto* menuNFe = new QMenu(m_ui->btnManifestar);
    menuNFe->addAction(QStringLiteral("Confirmar"), this, &TfrmGerenciarDFe::btnConfirmarClick);
    menuNFe->addAction(QStringLiteral("Desconhecer"), this, &TfrmGerenciarDFe::btnDesconhecerClick);
    menuNFe->addAction(QStringLiteral("OP. Não Realizada"), this,
                       &TfrmGerenciarDFe::btnOperacaoNaoRealizadaClick);
    m_ui->btnManifestar->setMenu(menuNFe);
    auto* menuCTe = new QMenu(m_ui->btnManifestarCTe);
    menuCTe->addAction(QStringLiteral("Desacordo"), this, &TfrmGerenciarDFe::btnDesacordoClick);
    menuCTe->addAction(QStringLiteral("Confirmar CT-e   [ Vesk ]"), this,
                       &TfrmGerenciarDFe::btnConfirmarCTeClick);
    m_ui->btnManifestarCTe->setMenu(menuCTe);
    connect(m_ui->btnEnviarOPNFe, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnEnviarOPNFeClick);
    connect(m_ui->btnCancelar, &QPushButton::clicked, this, &TfrmGerenciarDFe::btnCancelarClick);
    connect(m_ui->GridManifesto, &QTableView::doubleClicked, this,
            &TfrmGerenciarDFe::GridManifestoCellDblClick);
    // The justification is upper case and at most 500 characters.
    connect(m_ui->edtJustificativaNFe, &QPlainTextEdit::textChanged, this, [this] {
        QPlainTextEdit* e = m_ui->edtJustificativaNFe;
        const QString texto = e->toPlainText();
        const QString ajustado = texto.toUpper().left(500);
        // Text already in shape is not rewritten, so the cursor stays put while someone edits in
        // the middle of it. With 501 characters the last one is cut.
        if (ajustado != texto) {
            // setPlainText emits textChanged again, so signals are blocked to keep this handler
            // from calling itself. It also puts the cursor at the start, hence the move to the
            // end.
            const QSignalBlocker bloqueio(e);
            e->setPlainText(ajustado);
            e->moveCursor(QTextCursor::End);
        }
    });

    new ImpressaoGerenciar(*this);
    criarEventos();

    // Enter in a search edit must not also press the dialog's default button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // findChildren finds the buttons that exist at this moment. A button created later has to
        // get these two settings where it is made.
        b->setAutoDefault(false);
        b->installEventFilter(new RealceAoPassar(b, 0.6));
    }
    ligarAbaItens();
}

// The worker callbacks capture this window, so its tasks are ended before its members go. Hiding
// the loading notice covers a window destroyed during a read.
TfrmGerenciarDFe::~TfrmGerenciarDFe() {
    encerrarTarefasDe(this);
    TLoading::Hide(this);
}

QTableView* TfrmGerenciarDFe::gradeNFe() const {
    return m_ui->gridNFe;
}
QTableView* TfrmGerenciarDFe::gradeCTe() const {
    return m_ui->GridCTe;
}
bool TfrmGerenciarDFe::naListaNFe() const {
    return m_ui->tbcPrincipal->currentWidget() == m_ui->tbNFe;
}

// Brings the window to a known state for this login before it is shown: tab, rights, dates,
// company label, settings and an empty list. An exception from here reaches ChamaForm, which then
// never opens the dialog.
void TfrmGerenciarDFe::preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbNFe);
    m_dados = dados;
    // Either condition is enough: an employee may edit whatever the profile says, and others need
    // a loaded profile with the right. A null profile gives a non-employee no right.
    m_podeEditar = dados.funcionario() || (perfil && perfil->GerenciarDFeEditar);
    m_ui->btnManifestar->setVisible(m_podeEditar);
    m_ui->btnManifestarCTe->setVisible(m_podeEditar);
    const QDate de = FiltroGerenciar::dataInicial(m_ambiente.agora().date(), dados.EmpresaAtivaID,
                                                  m_ambiente.empresasDesde2023);
    m_ui->edtDe->setDate(de);
    m_ui->edtDeCTe->setDate(de);
    m_ui->lblEmpresaAtiva->setText(dados.EmpresaAtivaRazao + QStringLiteral("\n") + dados.EmpresaAtivaCNPJ +
                                   QStringLiteral(" - ") + dados.EmpresaAtivaMunicipio +
                                   QStringLiteral(" - ") + dados.EmpresaAtivaUF);
    // Cleared before the read, so that a read that throws does not leave the previous company's
    // answer behind.
    m_usaCentroCusto = false;
    // A refused configuration read stops the opening: the window would show the lists without
    // knowing whether the company uses cost centres.
    lerConfigEmpresa();
    // Only a row with exactly "S" turns cost centres on. A company without a configuration row
    // counts as not using them.
    m_usaCentroCusto =
        tableConfigEmpresa.Active() && !tableConfigEmpresa.IsEmpty() &&
        tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_USAR_CENTRO_CUSTO"))->AsString() ==
            QLatin1String("S");
    m_modeloNFe->setUsaCentroCusto(m_usaCentroCusto);
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui->imgTarvelin), static_cast<QWidget*>(m_ui->imgCentroCustoOK),
          static_cast<QWidget*>(m_ui->imgCentroCustoNaoInformado),
          static_cast<QWidget*>(m_ui->txtImgCentroCustoOK),
          static_cast<QWidget*>(m_ui->txtImgCentroCustoNaoInformado)})
        w->setVisible(m_usaCentroCusto);
    // Empties the rows of the last opening, which may belong to another company. The user has to
    // search to see documents.
    fecharLista();
    prepararAbaItens();
}

// The dialog is modal, so this returns only after it closes. When preparar fails, exec is not
// reached, showEvent does not run and the main window stays on screen.
void TfrmGerenciarDFe::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        preparar(pDadosBasicos, perfil);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    exec();
}

// Reads on the calling thread. The table is closed and its field definitions dropped first, so it
// takes its columns from this answer and not from an earlier one.
void TfrmGerenciarDFe::lerConfigEmpresa() {
    tableConfigEmpresa.Close();
    tableConfigEmpresa.FieldDefs().Clear();
    TRestEntityTarvelin entidade(m_ambiente.servidor, QString(), QString());
    entidade.ler(tableConfigEmpresa, FiltroGerenciar::sqlConfigEmpresa(m_dados.EmpresaAtivaID));
}

// Reads the configuration again and answers true only when there is a row whose EMP_CERTIFICADO is
// not empty. The read replaces tableConfigEmpresa, but m_usaCentroCusto keeps the value preparar
// gave it.
bool TfrmGerenciarDFe::getConfigEmpresa() {
    try {
        lerConfigEmpresa();
        return tableConfigEmpresa.Active() && !tableConfigEmpresa.IsEmpty() &&
               !tableConfigEmpresa.FieldByName(QStringLiteral("EMP_CERTIFICADO"))->AsString().isEmpty();
    } catch (const std::exception& e) {
        // Read as a company without configuration, as before; the cause is kept.
        m_ambiente.servidor.log().registrar(
            NivelRegistro::Aviso, QStringLiteral("TfrmGerenciarDFe.getConfigEmpresa"), mensagemDe(e));
        return false;
    }
}

void TfrmGerenciarDFe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Works as a pair with hideEvent, which shows the main window again. Both accept a null
    // pointer, for a dialog opened without a main window.
    if (m_ambiente.principal)
        m_ambiente.principal->hide();
}

void TfrmGerenciarDFe::hideEvent(QHideEvent* event) {
    // However the window ends (Sair, Esc, the title bar), the main window comes back.
    QDialog::hideEvent(event);
    if (m_ambiente.principal)
        m_ambiente.principal->show();
}

void TfrmGerenciarDFe::btnSairClick() {
    close();
}

// Empties the shared table and brings everything that depends on it into line. The models read the
// table directly, so they are reloaded after it is emptied.
void TfrmGerenciarDFe::fecharLista() {
    filtrarSelecionados(false);
    tableNotaFiscal.EmptyDataSet();
    m_modeloNFe->recarregar();
    m_modeloCTe->recarregar();
    recarregarManifesto();
    // setChecked does not emit clicked, so this takes the tick off without running cbkTodosClick.
    m_ui->cbkTodos->setChecked(false);
}

// The NF-e and CT-e grids show the same table. Without emptying it first, the rows of one kind
// would appear in the grid of the other.
void TfrmGerenciarDFe::btnNFeClick() {
    fecharLista();
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbNFe);
}

void TfrmGerenciarDFe::btnCTeClick() {
    fecharLista();
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbCTe);
}

void TfrmGerenciarDFe::btnFiltroCTClick() {
    // Opening this panel is itself part of the filter: filtroCTe passes on whether it is open.
    m_ui->recFiltroMaisCTe->show();
    m_ui->btnFiltroCT->setEnabled(false);
}

void TfrmGerenciarDFe::btnFiltroMaisCTClick() {
    m_ui->recFiltroMaisCTe->hide();
    m_ui->btnFiltroCT->setEnabled(true);
    btnPesquisaCTeClick();
}

// Turns the "selected rows only" view of the two lists on or off. It is on while an operation is
// being prepared for sending and must be off before a list is browsed or read again.
void TfrmGerenciarDFe::filtrarSelecionados(bool filtrar) {
    static_cast<ProxyGerenciar*>(m_proxyNFe)->setSomenteSelecionados(filtrar);
    static_cast<ProxyGerenciar*>(m_proxyCTe)->setSomenteSelecionados(filtrar);
}

// Ticks or unticks the NF-e list through its model. The grid is hidden meanwhile, so it does not
// repaint while the rows change.
void TfrmGerenciarDFe::cbkTodosClick(bool marcar) {
    m_ui->gridNFe->hide();
    m_modeloNFe->selecionarTodos(marcar);
    m_ui->gridNFe->show();
}

// Copies the controls into a plain value that no longer depends on the window. Combos are passed
// as positions, so changing the order of their entries in the form changes the query that
// FiltroGerenciar builds.
FiltroNFe TfrmGerenciarDFe::filtroNFe() const {
    FiltroNFe f;
    f.empresaId = m_dados.EmpresaAtivaID;
    f.campoPesquisa = m_ui->edtCampoPesquisaNFe->currentIndex();
    f.pesquisa = m_ui->edtPesquisaNFe->text();
    f.tipoData = m_ui->edtDataNFe->currentIndex();
    f.de = m_ui->edtDe->date();
    f.ate = m_ui->edtAte->date();
    f.manifesto = m_ui->edtSituacaoManifestoNfe->currentIndex();
    f.situacao = m_ui->edtSituacaoNFe->currentIndex();
    f.utilizacao = m_ui->edtUtilizacao->currentIndex();
    f.ordem = m_ui->edtOrdenaNFe->currentIndex();
    return f;
}

FiltroCTe TfrmGerenciarDFe::filtroCTe() const {
    FiltroCTe f;
    f.empresaId = m_dados.EmpresaAtivaID;
    f.campoPesquisa = m_ui->edtCampoPesquisaCTe->currentIndex();
    f.pesquisa = m_ui->edtPesquisaCTe->text();
    f.de = m_ui->edtDeCTe->date();
    f.ate = m_ui->edtAteCTe->date();
    f.somenteTomados = m_ui->cbkSomenteTomados->isChecked();
    // isHidden tells whether the panel itself was hidden. isVisible would also be false whenever
    // the tab or the dialog around it is not on screen.
    f.filtroMaisAberto = !m_ui->recFiltroMaisCTe->isHidden();
    f.situacao = m_ui->edtSituacaoCTe->currentIndex();
    f.manifesto = m_ui->edtSituacaoManifestoCTE->currentIndex();
    f.ordem = m_ui->edtOrdernarCTe->currentIndex();
    return f;
}

void TfrmGerenciarDFe::btnPesquisaNFeClick() {
    carregar(true);
}

void TfrmGerenciarDFe::btnPesquisaCTeClick() {
    carregar(false);
}

void TfrmGerenciarDFe::toast(const QString& texto, QRgb cor) {
    m_toast = {texto, cor};
    TLoading::ToastMessage(this, texto, Qt::AlignBottom, cor, corTextoToast, 5);
}

// Reads one of the two lists, NF-e for true and CT-e for false. The worker's rows, a failed read
// and a filter that cannot be turned into SQL all end in concluirLeitura, which puts the grid and
// the loading notice back.
void TfrmGerenciarDFe::carregar(bool nfe) {
    // The filter is read here, on the UI thread; the controls the search turns change only when it
    // is done.
    QString sql;
    ConsultaNFe consulta;
    try {
        if (nfe) {
            consulta = FiltroGerenciar::sqlNFe(filtroNFe());
            sql = consulta.sql;
        } else {
            sql = FiltroGerenciar::sqlCTe(filtroCTe());
        }
    } catch (const std::exception& e) {
        concluirLeitura(nfe, TFDMemTable(), mensagemDe(e));
        return;
    }
    // A list shown through the selection filter of an operation would hide the rows read now.
    filtrarSelecionados(false);
    QTableView* grade = nfe ? m_ui->gridNFe : m_ui->GridCTe;
    grade->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, sql] {
            // The worker fills a table of its own, and tableNotaFiscal changes only on the UI
            // thread. The grids therefore never meet a half-filled table.
            TFDMemTable lista;
            declararNotas(lista);
            TRestEntityTarvelin entidade(servidor, QString(), QString());
            entidade.ler(lista, sql);
            return lista;
        },
        [this, nfe, consulta](TFDMemTable lista) {
            // Building the query may call for other positions in the date and manifestation
            // combos. They are set only after a successful read, so a failed one leaves the filter
            // as the user had it.
            if (consulta.novoTipoData)
                m_ui->edtDataNFe->setCurrentIndex(*consulta.novoTipoData);
            if (consulta.novoManifesto)
                m_ui->edtSituacaoManifestoNfe->setCurrentIndex(*consulta.novoManifesto);
            concluirLeitura(nfe, std::move(lista), QString());
        },
        [this, nfe](const QString& mensagem) { concluirLeitura(nfe, TFDMemTable(), mensagem); });
}

void TfrmGerenciarDFe::concluirLeitura(bool nfe, TFDMemTable lista, const QString& erro) {
    if (erro.isEmpty()) {
        // The models are bound to the member table, so the new rows are moved into it and the
        // models are then told to reload.
        tableNotaFiscal = std::move(lista);
    } else {
        // A failed read must not pass for a list with nothing in it, nor leave the last one shown.
        declararNotas(tableNotaFiscal);
    }
    m_modeloNFe->recarregar();
    m_modeloCTe->recarregar();
    recarregarManifesto();
    // The rows just read replace the old ones and their ticks, so a tick left on "all" would no
    // longer describe the list.
    m_ui->cbkTodos->setChecked(false);
    QTableView* grade = nfe ? m_ui->gridNFe : m_ui->GridCTe;
    if (!nfe) {
        grade->setAlternatingRowColors(true);
        grade->setShowGrid(true);
    }
    grade->show();
    TLoading::Hide(this);
    if (!erro.isEmpty())
        toast(QStringLiteral("Erro ao carregar os dados. ") + erro, corErro);
}

// ---------------------------------------------------------------------------------------------
// Manifestation of the selection

void TfrmGerenciarDFe::recarregarManifesto() {
    static_cast<GerenciarModel*>(m_modeloManifesto)->recarregar();
    // The selection is read after the model's reset, so the proxy must look at it again.
    static_cast<ProxyGerenciar*>(m_proxyManifesto)->setSomenteSelecionados(true);
}

bool TfrmGerenciarDFe::naManifestacao() const {
    return m_ui->tbcPrincipal->currentWidget() == m_ui->tbManifesto;
}
QTableView* TfrmGerenciarDFe::gradeManifesto() const {
    return m_ui->GridManifesto;
}
QPlainTextEdit* TfrmGerenciarDFe::justificativa() const {
    return m_ui->edtJustificativaNFe;
}

void TfrmGerenciarDFe::btnConfirmarClick() {
    prepararOperacao(gerenciar::TOperacao::opConfirmacao);
}
void TfrmGerenciarDFe::btnDesconhecerClick() {
    prepararOperacao(gerenciar::TOperacao::opDesconhecimento);
}
void TfrmGerenciarDFe::btnOperacaoNaoRealizadaClick() {
    prepararOperacao(gerenciar::TOperacao::opOperacaoNaoRealizada);
}
void TfrmGerenciarDFe::btnConfirmarCTeClick() {
    prepararOperacao(gerenciar::TOperacao::opConfirmacaoCTe);
}
void TfrmGerenciarDFe::btnDesacordoClick() {
    prepararOperacao(gerenciar::TOperacao::opDesacordo);
}

// A message box is used only when the operation asks for one and a dialog service is present.
// Otherwise the text goes out as a toast, so the notice is not lost.
void TfrmGerenciarDFe::avisar(const QString& texto, bool emCaixa) {
    if (emCaixa && m_ambiente.dialogos)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao, texto);
    else
        toast(texto, corErro);
}

// Collects the ids in table order; a table that is not active gives an empty list. Reading a row
// means moving the table's current record, hence the const_cast. Afterwards the current record is
// the last row, so a caller has to use Locate before reading fields.
QList<int> TfrmGerenciarDFe::idsSelecionados() const {
    QList<int> ids;
    TFDMemTable& t = const_cast<TFDMemTable&>(tableNotaFiscal);
    if (!t.Active())
        return ids;
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        if (t.FieldByName(selecionar)->AsBoolean())
            ids.append(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger());
    }
    return ids;
}

void TfrmGerenciarDFe::definirEstado(int nfeId, const QString& estado) {
    TFDMemTable& t = tableNotaFiscal;
    // An id that is no longer in the list is skipped, since there is no row left to mark.
    if (!t.Locate(QStringLiteral("NFE_ID"), nfeId))
        return;
    t.Edit();
    t.FieldByName(QStringLiteral("Situacao_Temp"))->SetAsString(estado);
    t.FieldByName(QStringLiteral("NFSITUACAOENVIO"))->SetAsString(estado);
    t.Post();
}

// First stage of an operation: checks the right, the state of the selected documents and their
// number, then has the server asked about earlier events. It returns before that answer comes, and
// concluirPreparacao carries on from there.
void TfrmGerenciarDFe::prepararOperacao(gerenciar::TOperacao op) {
    const gerenciar::DadosOperacao& dados = gerenciar::dadosOperacao(op);
    // The pop-up is shown only to those allowed to edit, but a handler may be reached otherwise.
    if (!m_podeEditar)
        return;
    // Every selected document is looked at, not only the one under the cursor.
    QList<gerenciar::DocumentoSelecionado> selecionados;
    if (tableNotaFiscal.Active())
        for (int r = 1; r <= tableNotaFiscal.RecordCount(); ++r) {
            tableNotaFiscal.SetRecNo(r);
            if (tableNotaFiscal.FieldByName(selecionar)->AsBoolean())
                selecionados.append(
                    {tableNotaFiscal.FieldByName(QStringLiteral("NFE_SITUACAO"))->AsString(),
                     tableNotaFiscal.FieldByName(QStringLiteral("NFE_SIT_NF_VESK"))->AsString()});
        }
    // An empty text means the selection is accepted. The check gets the list even when nothing is
    // ticked, so that case is also decided there.
    const QString recusa = gerenciar::recusaDaSelecao(op, selecionados);
    if (!recusa.isEmpty()) {
        toast(recusa, corErro);
        return;
    }
    // The limit itself is still accepted: with a limit of 10, ten documents go on and eleven are
    // turned away. The list is then read again, which also removes the ticks.
    if (selecionados.size() > dados.limite) {
        avisar(dados.avisoLimite, dados.avisosEmCaixa);
        filtrarSelecionados(false);
        carregar(dados.nfe);
        return;
    }
    // The notice stays up across the background check. concluirPreparacao hides it on success, and
    // the failure handler in descartaNotasComEvento does so otherwise.
    TLoading::Show(this, QStringLiteral("aguarde. verificando informação..."));
    descartaNotasComEvento(dados.codigoEvento,
                           [this, op](bool descartou) { concluirPreparacao(op, descartou); });
}

// Takes out of the selection the documents that already have this event on the server. concluir
// gets true when at least one was taken out; when the worker fails it is not called and the
// operation stops with a toast.
void TfrmGerenciarDFe::descartaNotasComEvento(const QString& iCodigoEvento,
                                              std::function<void(bool)> concluir) {
    // The server is asked on a worker; the rows are dropped afterwards, on this thread.
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, ids = idsSelecionados(), codigo = iCodigoEvento] {
            // ids was filled in the capture, on the UI thread, so the worker never walks the
            // shared table. What it returns is just the set of ids that have the event.
            QSet<int> comEvento;
            for (int id : ids) {
                // A new table for each document keeps the answer for one from being taken for the
                // next. There is one read per selected document, so the time grows with the
                // selection.
                TFDMemTable evento;
                TRestEntityTarvelin entidade(servidor, QString(), QString());
                // A failed read is taken as "no event": the document goes on to be sent.
                const QString resposta = entidade.get(evento, gerenciar::sqlEventoDoDocumento(codigo, id));
                if (resposta.startsWith(QLatin1String("ERRO")) || !evento.Active() || evento.IsEmpty())
                    continue;
                if (evento.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->AsInteger() > 0)
                    comEvento.insert(id);
            }
            return comEvento;
        },
        [this, concluir = std::move(concluir)](QSet<int> comEvento) {
            // A selected document that carries the event leaves the selection; the others wait to
            // be sent.
            bool descartou = false;
            TFDMemTable& t = tableNotaFiscal;
            if (t.Active())
                for (int r = 1; r <= t.RecordCount(); ++r) {
                    t.SetRecNo(r);
                    // Rows without a tick keep their state. For selected ids 7, 8 and 9 with an
                    // event found for 8, row 8 loses its tick and its state is emptied, rows 7 and
                    // 9 get "0", and descartou ends up true.
                    if (!t.FieldByName(selecionar)->AsBoolean())
                        continue;
                    const bool descartar =
                        comEvento.contains(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger());
                    t.Edit();
                    if (descartar)
                        t.FieldByName(selecionar)->SetAsBoolean(false);
                    const QString estado = descartar ? QString() : QStringLiteral("0");
                    t.FieldByName(QStringLiteral("Situacao_Temp"))->SetAsString(estado);
                    t.FieldByName(QStringLiteral("NFSITUACAOENVIO"))->SetAsString(estado);
                    t.Post();
                    descartou = descartou || descartar;
                }
            concluir(descartou);
        },
        [this](const QString& mensagem) {
            TLoading::Hide(this);
            toast(mensagem, corErro);
        });
}

void TfrmGerenciarDFe::concluirPreparacao(gerenciar::TOperacao op, bool descartou) {
    const gerenciar::DadosOperacao& dados = gerenciar::dadosOperacao(op);
    TLoading::Hide(this);
    // Counted after the drop, so it is the number of documents still to be sent.
    const qsizetype restantes = idsSelecionados().size();
    m_modeloNFe->recarregar();
    m_modeloCTe->recarregar();
    recarregarManifesto();
    // When every selected document was dropped, both notices are given: first that some were left
    // out, then that the operation is cancelled.
    if (descartou)
        avisar(dados.avisoDescartadas, dados.avisosEmCaixa);
    if (restantes == 0) {
        avisar(dados.avisoCancelada, dados.avisosEmCaixa);
        filtrarSelecionados(false);
        // A confirmation does not read the list again; it keeps the rows on screen, now without
        // ticks. The other operations reload the list they came from.
        if (op != gerenciar::TOperacao::opConfirmacao)
            carregar(dados.nfe);
        return;
    }
    // Set only once there is something to send. Sending and cancelling both take the operation
    // from here, so it must match the selection shown on the manifestation tab.
    FiOperacao = op;
    filtrarSelecionados(true);
    // The panel's visibility also serves as a rule later: btnEnviarOPNFeClick demands a
    // justification only when it is not hidden.
    m_ui->recJustificativa->setVisible(dados.pedeJustificativa);
    m_ui->edtJustificativaNFe->clear();
    m_ui->tbcPrincipal->setCurrentWidget(m_ui->tbManifesto);
    if (dados.nfe)
        m_ui->btnEnviarOPNFe->setEnabled(true);
    m_ui->lblOperacao->setText(dados.rotulo);
}

// An id without an error gives an empty string.
QString TfrmGerenciarDFe::mensagemErro(int nfeId) const {
    return cdsMensagemErro.value(nfeId);
}

void TfrmGerenciarDFe::GridManifestoCellDblClick(const QModelIndex& indice) {
    if (!indice.isValid())
        return;
    // The grid is filtered and may be sorted, so its row number is not a record number of the
    // table. The document key read from column 3 leads to the right record.
    const QString chave = m_proxyManifesto->index(indice.row(), 3).data(Qt::EditRole).toString();
    if (!tableNotaFiscal.Locate(QStringLiteral("NFE_CHAVE"), chave))
        return;
    const int id = tableNotaFiscal.FieldByName(QStringLiteral("NFE_ID"))->AsInteger();
    // Only documents for which the last sending returned an error text have an entry here. A
    // double click on any other row does nothing.
    if (id <= 0 || !cdsMensagemErro.contains(id))
        return;
    QMessageBox caixa(QMessageBox::NoIcon, QStringLiteral("MENSAGEM DE RETORNO"), cdsMensagemErro.value(id),
                      QMessageBox::NoButton, this);
    caixa.setObjectName(QStringLiteral("PopupMensagemErro"));
    caixa.addButton(QStringLiteral("Voltar"), QMessageBox::RejectRole);
    caixa.exec();
}

void TfrmGerenciarDFe::btnCancelarClick() {
    // A sending leaves this button disabled, so it is enabled again for the next operation.
    m_ui->btnEnviarOPNFe->setEnabled(true);
    filtrarSelecionados(false);
    const bool nfe = gerenciar::dadosOperacao(FiOperacao).nfe;
    m_ui->tbcPrincipal->setCurrentWidget(nfe ? m_ui->tbNFe : m_ui->tbCTe);
    // Reading the list again replaces the rows, and with them go the ticks and send states of the
    // operation left behind.
    carregar(nfe);
}

void TfrmGerenciarDFe::btnEnviarOPNFeClick() {
    // The buttons are shown only to those allowed to edit, but a handler may be reached otherwise.
    if (!m_podeEditar || !naManifestacao())
        return;
    // Trimmed before the check, so spaces at the ends do not help to reach the required length.
    const QString justificativa = m_ui->edtJustificativaNFe->toPlainText().trimmed();
    if (!m_ui->recJustificativa->isHidden() && !gerenciar::justificativaAceita(justificativa)) {
        toast(gerenciar::avisoJustificativaCurta(), corErro);
        return;
    }
    // Everything the worker needs is copied into this request on the UI thread: operation, text,
    // login, components, time and document keys. The worker then has no need to touch the window.
    gerenciar::PedidoEnvio pedido;
    pedido.operacao = FiOperacao;
    pedido.justificativa = justificativa;
    pedido.dados = m_dados;
    pedido.origem = m_ambiente.componentes;
    // Must follow the line above, because assigning the components replaces the whole of origem,
    // including the server.
    pedido.origem.servidor = m_ambiente.servidor;
    pedido.agora = m_ambiente.agora();
    QList<int> ids;
    for (int id : idsSelecionados()) {
        // idsSelecionados leaves the table on its last row, so each document is located before its
        // key is read.
        tableNotaFiscal.Locate(QStringLiteral("NFE_ID"), id);
        pedido.documentos.append({id, tableNotaFiscal.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString()});
        ids << id;
    }
    // Stays off after the answer arrives, so the same selection is not transmitted twice by
    // another click. btnCancelarClick turns it on again, and so does preparing a new NF-e
    // operation.
    m_ui->btnEnviarOPNFe->setEnabled(false);
    // Messages of an earlier sending must not be shown for the documents of this one.
    cdsMensagemErro.clear();
    // Hidden while the events are sent; both the success and the failure path show it again.
    m_ui->GridManifesto->hide();
    TLoading::Show(this, QStringLiteral("aguarde... transmitindo evento a sefaz."));
    executarEmSegundoPlano(
        this, [pedido] { return gerenciar::TEnvioManifestacao(pedido).executar(); },
        [this, ids](gerenciar::ResultadoEnvio r) { concluirEnvio(ids, r.estados, r.erros, r.configuracao); },
        [this](const QString& mensagem) {
            // A component that refused its set-up: nothing was sent and no document changed.
            TLoading::Hide(this);
            m_ui->edtJustificativaNFe->clear();
            m_ui->GridManifesto->show();
            toast(mensagem, corErro);
        });
}

void TfrmGerenciarDFe::concluirEnvio(const QList<int>& ids, const QMap<int, QString>& estados,
                                     const QMap<int, QString>& erros, int configuracao) {
    // A document missing from estados keeps the state it had, which is "0" since the preparation.
    // If ids are 7 and 9 and only 7 has a result, row 9 still shows as waiting.
    for (int id : ids)
        if (estados.contains(id))
            definirEstado(id, estados.value(id));
    // Replaces the whole map, and from now on a double click finds these messages by document id.
    cdsMensagemErro = erros;
    recarregarManifesto();
    TLoading::Hide(this);
    m_ui->edtJustificativaNFe->clear();
    m_ui->GridManifesto->show();
    // Text and colour depend on the component configuration alone. A green toast therefore does
    // not mean that each document was accepted; that is told by the state in its row and the
    // message behind it.
    toast(gerenciar::avisoConfiguracao(configuracao),
          configuracao == ConfiguracaoComponentes::Pronto ? 0xFF06BE58 : corErro);
}
