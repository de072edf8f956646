/*
 * Window over the NF-e and CT-e a company issued and its voided number ranges, with DANFE viewing,
 * XML download and XML import. Each list lives in an in-memory table that the window fills from a
 * background read: the worker lambda gets captured values and a table of its own, and the
 * completion lambda moves the result into the member table and refreshes the view. Row actions
 * rely on the table's current record, so they position it before reading fields. The three edit
 * actions check m_podeEditar again on click, and ChamaForm must supply the login record before any
 * search.
 */
#include "uDfeEmitidos.h"
#include "ui_uDfeEmitidos.h"

#include "AbrirDocumento.h"
#include "AvisoListaVazia.h"
#include "CadastroServidor.h"
#include "ColunasInteiras.h"
#include "Dialogos.h"
#include "DownloadXml.h"
#include "EmitidosModel.h"
#include "EstiloAplicacao.h"
#include "Exception.h"
#include "GerenciarDelegate.h"
#include "GerenciarModel.h"
#include "Loading.h"
#include "OcultarPrincipal.h"
#include "RealceAoPassar.h"
#include "RelatorioServidor.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "cPerfilUsuario.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QShowEvent>
#include <QSortFilterProxyModel>

namespace {

// Every upload is tried this many times while the server refuses it.
constexpr int tentativasPorArquivo = 3;
// The server's column of the file name holds this many characters.
constexpr int tamanhoNomeArquivo = 150;

// Declares the columns an NF-e result is read into. The model's column names and the FieldByName
// calls below must match these names exactly.
void declararNFe(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("NFSAIDA_ID"), F::ftInteger},
                           {QStringLiteral("NFSAIDA_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFSAIDA_NUMERO"), F::ftInteger},
                           {QStringLiteral("NFSAIDA_CHAVE"), F::ftString},
                           {QStringLiteral("NFSAIDA_CNPJ_DEST"), F::ftString},
                           {QStringLiteral("NFSAIDA_RAZAO_DEST"), F::ftString},
                           {QStringLiteral("NFSAIDA_SITUACAO"), F::ftString},
                           {QStringLiteral("NFSAIDA_DATA_EMISSAO"), F::ftDateTime},
                           {QStringLiteral("NFSAIDA_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFSAIDA_SERIE"), F::ftString},
                           {QStringLiteral("NFSAIDA_VALOR"), F::ftCurrency},
                           {QStringLiteral("NFSAIDA_INTEGRADO"), F::ftString},
                           {QStringLiteral("NFSAIDA_XML_AUTORIZADO"), F::ftBlob},
                           {QStringLiteral("NFSAIDA_SIT_NF_VESK"), F::ftString}});
}

// The CT-e counterpart; the amount and the emission date have other names here than in the NF-e
// table, which is why EmitidosModel tests for each name.
void declararCTe(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("CTESAIDA_ID"), F::ftInteger},
                           {QStringLiteral("CTESAIDA_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("CTESAIDA_NUMERO"), F::ftInteger},
                           {QStringLiteral("CTESAIDA_CHAVE"), F::ftString},
                           {QStringLiteral("CTESAIDA_CNPJ_REMTENTE"), F::ftString},
                           {QStringLiteral("CTESAIDA_RAZAO_REMETENTE"), F::ftString},
                           {QStringLiteral("CTESAIDA_CNPJ_DESTINATARIO"), F::ftString},
                           {QStringLiteral("CTESAIDA_RAZAO_DESTINATARIO"), F::ftString},
                           {QStringLiteral("CTESAIDA_SITUACAO"), F::ftString},
                           {QStringLiteral("CTESAIDA_DATA_HORA_EMISSAO"), F::ftDateTime},
                           {QStringLiteral("CTESAIDA_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("CTESAIDA_SERIE"), F::ftString},
                           {QStringLiteral("CTESAIDA_VALOR_TOTAL"), F::ftCurrency},
                           {QStringLiteral("CTESAIDA_XML"), F::ftBlob}});
}

// Used for the member table, for the reads in the background and for the single row inserted by
// saveNumInutClick, so a column added here reaches all of them.
void declararFaixas(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("NFENI_ID"), F::ftInteger},
                           {QStringLiteral("NFENI_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFENI_DE"), F::ftString},
                           {QStringLiteral("NFENI_ATE"), F::ftString},
                           {QStringLiteral("NFENI_SERIE"), F::ftString},
                           {QStringLiteral("NFENI_FK_USUARIO"), F::ftInteger},
                           {QStringLiteral("NFENI_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFENI_INTEGRADO"), F::ftString}});
}

// One row of this table carries one imported file: its bytes, name, extension and company.
void declararRepositorio(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("REP_ID"), F::ftInteger},
                           {QStringLiteral("REP_FK_EMP"), F::ftInteger},
                           {QStringLiteral("REP_ARQUIVO"), F::ftBlob},
                           {QStringLiteral("REP_DATA_INCLUSAO"), F::ftDateTime},
                           {QStringLiteral("REP_INTEGRADO"), F::ftString},
                           {QStringLiteral("REP_NOME_ARQIVO"), F::ftString},
                           {QStringLiteral("REP_EXT"), F::ftString}});
}

// Reads a company's ranges into a fresh table. It touches no window state, so it can run inside
// the workers of listing, saving and deleting.
TFDMemTable lerFaixas(const TRestServerConfig& servidor, const QString& empresa) {
    TFDMemTable t;
    declararFaixas(t);
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_NUMERACAO_INUTILIZADA"),
                                 QStringLiteral("NFENI_ID"));
    entidade.ler(t, DfeEmitidos::sqlFaixas(empresa));
    return t;
}

// Common look of both grids. The widths go by column position, one for each model column (nine for
// NF-e, seven for CT-e), so adding or moving a column means changing its list too. The model must
// already be set on the grid.
void configurar(QTableView* grade, const QList<int>& larguras) {
    grade->setItemDelegate(new GerenciarDelegate(grade));
    grade->verticalHeader()->hide();
    EstiloAplicacao::linhas(grade);
    grade->setWordWrap(true);
    mostrarColunasInteiras(grade, larguras);
    avisarListaVazia(grade);
}

} // namespace

// Builds the window once: tables first, then the models over them, then the grids and signals. The
// models hold on to the member tables, so later reads replace the contents of these tables and
// never the table objects themselves.
TfrmDFeEmitidos::TfrmDFeEmitidos(AmbienteEmitidos ambiente, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::TfrmDFeEmitidos>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    new OcultarPrincipal(this, m_ambiente.principal);
    // The caller may supply its own file chooser; the system dialog is used only when it gave
    // none, so btnImportarXMLClick can call the function without testing it.
    if (!m_ambiente.escolherArquivos)
        m_ambiente.escolherArquivos = [](QWidget* pai, const QString& titulo, const QString& filtro) {
            return QFileDialog::getOpenFileNames(pai, titulo, QString(), filtro);
        };
    declararNFe(tableNFe);
    declararCTe(tableCTe);
    declararFaixas(tblNumInut);
    // The image column has a header of one space, since its cells show a picture and no text.
    const QString blank = QStringLiteral(" ");
    m_modeloNFe =
        new EmitidosModel(tableNFe,
                          {{QStringLiteral("NFSAIDA_SITUACAO"), QStringLiteral("Situação NF-e")},
                           {QStringLiteral("NFSAIDA_NUMERO"), QStringLiteral("Número NF-e")},
                           {QStringLiteral("NFSAIDA_SERIE"), QStringLiteral("Série")},
                           {QStringLiteral("NFSAIDA_VALOR"), QStringLiteral("Valor NF-e")},
                           {QStringLiteral("NFSAIDA_CHAVE"), QStringLiteral("Chave NF-e")},
                           {QStringLiteral("NFSAIDA_RAZAO_DEST"), QStringLiteral("Razão - Destinatário"),
                            TFDMemTableColuna::Descritiva},
                           {QStringLiteral("NFSAIDA_DATA_EMISSAO"), QStringLiteral("Data de Emissão")},
                           {QStringLiteral("NFSAIDA_DATA_HORA"), QStringLiteral("Data Inclusão")},
                           {QStringLiteral("NFSAIDA_SIT_NF_VESK"), blank}},
                          EmitidosModel::Lista::NFe, this);
    m_modeloCTe =
        new EmitidosModel(tableCTe,
                          {{QStringLiteral("CTESAIDA_SITUACAO"), QStringLiteral("Situação CT-e")},
                           {QStringLiteral("CTESAIDA_NUMERO"), QStringLiteral("Número CT-e")},
                           {QStringLiteral("CTESAIDA_SERIE"), QStringLiteral("Série")},
                           {QStringLiteral("CTESAIDA_CHAVE"), QStringLiteral("Chave CT-e")},
                           {QStringLiteral("CTESAIDA_RAZAO_DESTINATARIO"),
                            QStringLiteral("Razão Destinatário"), TFDMemTableColuna::Descritiva},
                           {QStringLiteral("CTESAIDA_DATA_HORA_EMISSAO"), QStringLiteral("Emissão")},
                           {QStringLiteral("CTESAIDA_VALOR_TOTAL"), QStringLiteral("Valor Total")}},
                          EmitidosModel::Lista::CTe, this);
    // The NF-e header sorts the loaded rows by the clicked column, ascending; the CT-e one does not.
    m_proxyNFe = new QSortFilterProxyModel(this);
    m_proxyNFe->setSourceModel(m_modeloNFe);
    // Sorting compares the raw values: as displayed text "900,00" would come after "1.000,00", and
    // "02/01/2024" before "15/12/2023".
    m_proxyNFe->setSortRole(Qt::EditRole);
    m_ui->GridNFe->setModel(m_proxyNFe);
    m_ui->GridCTe->setModel(m_modeloCTe);
    // The key column fits a whole access key.
    configurar(m_ui->GridNFe, {100, 110, 50, 120, 340, 250, 110, 115, 25});
    configurar(m_ui->GridCTe, {110, 115, 50, 340, 250, 115, 115});
    m_ui->GridNFe->horizontalHeader()->setSectionsClickable(true);
    connect(m_ui->GridNFe->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int coluna) { m_proxyNFe->sort(coluna, Qt::AscendingOrder); });
    // The CT-e grid sits directly on its model, with no proxy, so a click on its header has
    // nothing to sort.
    m_ui->GridCTe->horizontalHeader()->setSectionsClickable(false);

    // The legend uses images 2 and 3, the same numbers EmitidosModel returns for the states "P"
    // and "C"; change them together.
    m_ui->imgLegPendente->setPixmap(ImagensGerenciar::imagem(2));
    m_ui->imgLegEscriturada->setPixmap(ImagensGerenciar::imagem(3));
    // These starting choices are combo positions, and filtroNFe and filtroCTe pass the positions
    // on as numbers.
    m_ui->edtCampoPesquisaNFe->setCurrentIndex(0);
    m_ui->edtSituacaoNFe->setCurrentIndex(1);
    m_ui->edtOrdenaNFe->setCurrentIndex(3);
    m_ui->edtCampoPesquisaCTe->setCurrentIndex(0);
    m_ui->edtSituacaoCTe->setCurrentIndex(0);
    m_ui->edtOrdernarCTe->setCurrentIndex(3);
    // Hidden from the user, yet filtroCTe still passes the position of edtSituacaoCTe, which was
    // set to 0 above.
    m_ui->recSituacaoCTe->hide();
    m_ui->popNumInut->hide();
    m_ui->PopupProgress->hide();
    m_ui->recFundo->hide();
    m_ui->recFundo->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 60);"));
    // Searches are typed in upper case.
    for (QLineEdit* e : {m_ui->edtPesquisaNFe, m_ui->edtPesquisaCTe})
        connect(e, &QLineEdit::textEdited, e, [e](const QString& texto) {
            if (texto != texto.toUpper()) {
                // setText moves the cursor to the end, so its place is kept and put back;
                // otherwise typing in the middle of a word would jump. textEdited is not emitted
                // by setText, so this handler does not call itself.
                const int cursor = e->cursorPosition();
                e->setText(texto.toUpper());
                e->setCursorPosition(cursor);
            }
        });

    connect(m_ui->btnNFe, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnNFeClick);
    connect(m_ui->btnCTe, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnCTeClick);
    connect(m_ui->btnInutilizacao, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnInutilizacaoClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnSairClick);
    connect(m_ui->btnPesquisaNFe, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnPesquisaNFeClick);
    connect(m_ui->btnPesquisaCTe, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnPesquisaCTeClick);
    connect(m_ui->btnAddInutilizacao, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnAddInutilizacaoClick);
    connect(m_ui->cancelNumInut, &QPushButton::clicked, this, &TfrmDFeEmitidos::cancelNumInutClick);
    connect(m_ui->saveNumInut, &QPushButton::clicked, this, &TfrmDFeEmitidos::saveNumInutClick);
    connect(m_ui->btnExcluirInutilizacao, &QPushButton::clicked, this,
            &TfrmDFeEmitidos::btnExcluirInutilizacaoClick);
    connect(m_ui->btnImportarXML, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnImportarXMLClick);
    connect(m_ui->recImprimeDanfe, &QPushButton::clicked, this, &TfrmDFeEmitidos::recImprimeDanfeClick);
    connect(m_ui->btnDownloadsXML, &QPushButton::clicked, this, &TfrmDFeEmitidos::btnDownloadsXMLClick);
    connect(m_ui->edtPesquisaNFe, &QLineEdit::returnPressed, this, &TfrmDFeEmitidos::btnPesquisaNFeClick);
    connect(m_ui->edtPesquisaCTe, &QLineEdit::returnPressed, this, &TfrmDFeEmitidos::btnPesquisaCTeClick);
    // Selecting a range makes it the current row of its table.
    connect(m_ui->lstViewInut, &QListWidget::currentRowChanged, this, [this](int linha) {
        // List rows count from 0 and records from 1, so row 0 selects record 1. Row -1, sent when
        // the list has no current row, leaves the record alone.
        if (linha >= 0 && tblNumInut.Active() && linha < tblNumInut.RecordCount())
            tblNumInut.SetRecNo(linha + 1);
    });
    // Runs after setupUi because findChildren sees just the buttons that exist by then; each
    // filter is given its button to work on.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->installEventFilter(new RealceAoPassar(b, 0.3));
    m_ui->lstViewInut->setSpacing(4);
    avisarListaVazia(m_ui->lstViewInut);
}

// The tasks are ended before anything else: their callbacks capture this window and use m_ui,
// which is destroyed right after this body.
TfrmDFeEmitidos::~TfrmDFeEmitidos() {
    encerrarTarefasDe(this);
    TLoading::Hide(this);
}

QTableView* TfrmDFeEmitidos::gradeNFe() const {
    return m_ui->GridNFe;
}
QTableView* TfrmDFeEmitidos::gradeCTe() const {
    return m_ui->GridCTe;
}
QListWidget* TfrmDFeEmitidos::listaInutilizadas() const {
    return m_ui->lstViewInut;
}

// Takes over the login record, applies the edit right and brings the window forward. For the same
// company the lists keep their rows; for another one they are emptied before the window shows, so
// no documents of the former company remain visible.
void TfrmDFeEmitidos::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        m_dados = pDadosBasicos;
        // Staff may edit whatever the profile says; without a profile, other users may not.
        m_podeEditar = pDadosBasicos.funcionario() || (perfil && perfil->DFeEmitidosEditar);
        for (QWidget* w : {static_cast<QWidget*>(m_ui->btnAddInutilizacao),
                           static_cast<QWidget*>(m_ui->btnExcluirInutilizacao),
                           static_cast<QWidget*>(m_ui->btnImportarXML)})
            w->setEnabled(m_podeEditar);
        if (pDadosBasicos.EmpresaAtivaID != m_ultimaEmpresa) {
            m_ultimaEmpresa = pDadosBasicos.EmpresaAtivaID;
            // The models read these tables, so they are reloaded straight after the emptying.
            tableNFe.EmptyDataSet();
            tableCTe.EmptyDataSet();
            tblNumInut.EmptyDataSet();
            m_modeloNFe->recarregar();
            m_modeloCTe->recarregar();
            mostrarFaixas();
            // Puts the lists back in the state of waiting for a search, so that an empty grid is
            // not taken for a search that found nothing.
            for (QAbstractItemView* lista : {static_cast<QAbstractItemView*>(m_ui->GridNFe),
                                             static_cast<QAbstractItemView*>(m_ui->GridCTe),
                                             static_cast<QAbstractItemView*>(m_ui->lstViewInut)})
                listaAguardaBusca(lista);
            m_ui->popNumInut->hide();
            // Needed although FormShow also picks this tab: show() on a window that is already
            // visible sends no show event.
            selecionarAba(m_ui->tbNFe, QStringLiteral("DF-e Emitidos [ NF-E ]"));
        }
        m_ui->lblEmpresaAtiva->setText(pDadosBasicos.EmpresaAtivaRazao + QStringLiteral("\n") +
                                       pDadosBasicos.EmpresaAtivaCNPJ + QStringLiteral(" - ") +
                                       pDadosBasicos.EmpresaAtivaMunicipio + QStringLiteral(" - ") +
                                       pDadosBasicos.EmpresaAtivaUF);
        show();
        raise();
        activateWindow();
    } catch (const std::exception& e) {
        // Callers get one exception type whose text is ready to be shown.
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
}

// Sets the starting state of each showing: the NF-e tab and the last 30 days. On 31 March the
// range starts on 1 March. The rows already loaded stay as they are.
void TfrmDFeEmitidos::FormShow() {
    selecionarAba(m_ui->tbNFe, QStringLiteral("DF-e Emitidos [ NF-E ]"));
    const QDate hoje = m_ambiente.agora().date();
    m_ui->edtDe->setDate(hoje.addDays(-30));
    m_ui->edtDeCTe->setDate(hoje.addDays(-30));
    m_ui->edtAte->setDate(hoje);
    m_ui->edtAteCTe->setDate(hoje);
}

// Spontaneous show events come from the window system, such as restoring a minimised window;
// skipping them keeps the tab and dates the user had chosen.
void TfrmDFeEmitidos::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// The shade is not in a layout that would stretch it here, so its size follows the window by hand.
void TfrmDFeEmitidos::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_ui->recFundo->setGeometry(rect());
}

// Page, window title and heading change together here, so the three cannot disagree.
void TfrmDFeEmitidos::selecionarAba(QWidget* aba, const QString& titulo) {
    m_ui->tbcPrincipal->setCurrentWidget(aba);
    setWindowTitle(titulo);
    m_ui->lblTitulo->setText(titulo);
}

void TfrmDFeEmitidos::btnNFeClick() {
    selecionarAba(m_ui->tbNFe, QStringLiteral("DF-e Emitidos [ NF-E ]"));
}
void TfrmDFeEmitidos::btnCTeClick() {
    selecionarAba(m_ui->tbCTe, QStringLiteral("DF-e Emitidos [ CT-E ]"));
}
void TfrmDFeEmitidos::btnInutilizacaoClick() {
    selecionarAba(m_ui->tbInutilizacao, QStringLiteral("Inutilização NF-e"));
    // The page lists the ranges already voided as it opens: a page that showed them only after a
    // save or a delete would hide what was voided before.
    getNumeracaoInutilizada();
}
void TfrmDFeEmitidos::btnSairClick() {
    close();
}

// Without a dialog provider the message is dropped, so callers need no test of their own.
void TfrmDFeEmitidos::erro(const QString& texto) {
    if (m_ambiente.dialogos)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, texto);
}
void TfrmDFeEmitidos::informar(const QString& texto) {
    if (m_ambiente.dialogos)
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao, texto);
}

// ---------------------------------------------------------------------------------------------
// Lists

FiltroDfeEmitidos TfrmDFeEmitidos::filtroNFe() const {
    // Gathers the search as the user sees it now. The combo entries travel as positions, so their
    // order in the form is tied to how DfeEmitidos::sqlNFe reads the numbers.
    FiltroDfeEmitidos f;
    f.empresaId = m_dados.EmpresaAtivaID;
    f.campoPesquisa = m_ui->edtCampoPesquisaNFe->currentIndex();
    f.pesquisa = m_ui->edtPesquisaNFe->text();
    f.de = m_ui->edtDe->date();
    f.ate = m_ui->edtAte->date();
    f.situacao = m_ui->edtSituacaoNFe->currentIndex();
    f.ordem = m_ui->edtOrdenaNFe->currentIndex();
    return f;
}

// Same shape as the NF-e filter, filled from the CT-e page, so each page keeps its own search and
// dates.
FiltroDfeEmitidos TfrmDFeEmitidos::filtroCTe() const {
    FiltroDfeEmitidos f;
    f.empresaId = m_dados.EmpresaAtivaID;
    f.campoPesquisa = m_ui->edtCampoPesquisaCTe->currentIndex();
    f.pesquisa = m_ui->edtPesquisaCTe->text();
    f.de = m_ui->edtDeCTe->date();
    f.ate = m_ui->edtAteCTe->date();
    f.situacao = m_ui->edtSituacaoCTe->currentIndex();
    f.ordem = m_ui->edtOrdernarCTe->currentIndex();
    return f;
}

void TfrmDFeEmitidos::btnPesquisaNFeClick() {
    getDadosNFe();
}
void TfrmDFeEmitidos::btnPesquisaCTeClick() {
    getDadosCTe();
}

void TfrmDFeEmitidos::getDadosNFe() {
    carregar(true);
}
void TfrmDFeEmitidos::getDadosCTe() {
    carregar(false);
}

// Shared search of both lists. The SQL is built here, where the widgets can be read, and the
// worker gets just the text. Either way it ends in concluirLeitura, which brings back the grid
// hidden below.
void TfrmDFeEmitidos::carregar(bool nfe) {
    std::optional<QString> sql;
    try {
        sql = nfe ? DfeEmitidos::sqlNFe(filtroNFe()) : DfeEmitidos::sqlCTe(filtroCTe());
    } catch (const std::exception&) {
        // A search the server could never hold finds nothing.
    }
    // No SQL, whether returned empty or after an exception, skips the server and finishes with an
    // empty table.
    if (!sql) {
        concluirLeitura(nfe, TFDMemTable());
        return;
    }
    QTableView* grade = nfe ? m_ui->GridNFe : m_ui->GridCTe;
    // Hidden before the read starts and shown again by concluirLeitura, on success as on failure.
    grade->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, sql = *sql, nfe] {
            // The worker fills a table of its own; the member table is bound to the model on
            // screen and must not change from another thread.
            TFDMemTable lista;
            nfe ? declararNFe(lista) : declararCTe(lista);
            TRestEntityTarvelin entidade(servidor, QString(), QString());
            entidade.ler(lista, sql);
            return lista;
        },
        [this, nfe](TFDMemTable lista) { concluirLeitura(nfe, std::move(lista)); },
        // A failed read shows an empty list, never the last one, and says why.
        [this, nfe](const QString& motivo) {
            // The list is finished before the message, so the loading panel is gone and the grid
            // is back when the error dialog appears.
            concluirLeitura(nfe, TFDMemTable());
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmDFeEmitidos.lista"),
                                                motivo);
            erro(Cadastro::erroDeLeitura(motivo));
        });
}

// Puts a read result into the member table and restores the page. An empty TFDMemTable() is
// accepted as "no rows" and is how failed and refused searches arrive.
void TfrmDFeEmitidos::concluirLeitura(bool nfe, TFDMemTable lista) {
    TFDMemTable& tabela = nfe ? tableNFe : tableCTe;
    tabela = std::move(lista);
    // A default-made table has no columns, and the FieldByName calls and the model need them, so
    // they are declared again.
    if (!tabela.Active() || tabela.FieldDefs().Count() == 0)
        nfe ? declararNFe(tabela) : declararCTe(tabela);
    tabela.First();
    (nfe ? m_modeloNFe : m_modeloCTe)->recarregar();
    // Column -1 takes away the header sort of the former search, so new rows appear in the order
    // the query returned them.
    if (nfe)
        m_proxyNFe->sort(-1);
    QTableView* grade = nfe ? m_ui->GridNFe : m_ui->GridCTe;
    // Grid lines and striped rows are drawn only when there are rows, leaving an empty list plain.
    const bool temLinhas = !tabela.IsEmpty();
    grade->setShowGrid(temLinhas);
    grade->setAlternatingRowColors(temLinhas);
    grade->show();
    TLoading::Hide(this);
    RealceAoPassar::restaurar(nfe ? m_ui->btnPesquisaNFe : m_ui->btnPesquisaCTe);
}

// Makes the selected note the current record of tableNFe and gives its id. Later reads of other
// fields, such as the key and the XML, depend on this positioning. False means there is no row, or
// its id is 0.
bool TfrmDFeEmitidos::linhaAtualNFe(qint64& id) {
    if (!tableNFe.Active() || tableNFe.IsEmpty())
        return false;
    const QModelIndex atual = m_ui->GridNFe->currentIndex();
    // The proxy may have reordered the rows, so the view's row must be mapped back: the top line
    // after a sort may be source row 7, which is record 8. With nothing selected, the first record
    // loaded is used.
    const int linha = atual.isValid() ? m_proxyNFe->mapToSource(atual).row() : 0;
    tableNFe.SetRecNo(linha + 1);
    id = tableNFe.FieldByName(QStringLiteral("NFSAIDA_ID"))->AsLargeInt();
    return id != 0;
}

// ---------------------------------------------------------------------------------------------
// DANFE and XML of the current note

void TfrmDFeEmitidos::recImprimeDanfeClick() {
    // The server is first asked to produce the DANFE, and its address is opened only when the
    // answer counts as success.
    qint64 id = 0;
    if (!linhaAtualNFe(id))
        return;
    const RelatorioServidor relatorio(m_ambiente.servidor, m_ambiente.baseDocumentos);
    // One name serves both the request and the address, so what is opened is the document that was
    // just asked for.
    const QString nome = RelatorioServidor::nomeDanfeSaida(id);
    const QString endereco =
        relatorio.endereco(m_dados.EmpresaAtivaID, nome, RelatorioServidor::Metodo::DanfeSaida);
    TLoading::Show(this, QStringLiteral("aguarde... carregando danfe."));
    executarEmSegundoPlano(
        this, [relatorio, id, nome] { return relatorio.BuscaDanfeSaida(nome, id); },
        [this, endereco](const QString& resposta) {
            if (RelatorioServidor::sucesso(resposta))
                abrirDocumento(this, m_ambiente.lancador, m_ambiente.dialogos, m_ambiente.servidor.log(),
                               endereco);
            TLoading::Hide(this);
        },
        [this](const QString& motivo) {
            // The loading panel goes first, so it does not stay over the error dialog.
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmDFeEmitidos.danfe"),
                                                motivo);
            erro(QStringLiteral("Erro. ") + motivo);
        });
}

// Looks at the current record, so linhaAtualNFe must have run before. A field that is not null but
// holds zero bytes counts as having no XML.
bool TfrmDFeEmitidos::TemXMLAutorizado() const {
    const TField* campo = tableNFe.FieldByName(QStringLiteral("NFSAIDA_XML_AUTORIZADO"));
    return !campo->IsNull() && !campo->AsBytes().isEmpty();
}

// Saves the XML of the selected note in a folder the user picks. Key and content are taken from
// the table before the work begins, since a new search could replace the rows while it runs.
void TfrmDFeEmitidos::btnDownloadsXMLClick() {
    qint64 id = 0;
    if (!linhaAtualNFe(id) || !m_ambiente.dialogos)
        return;
    const QString pasta = m_ambiente.dialogos->escolherPasta(
        this, QStringLiteral("Selecione a pasta onde será feito download do xml."));
    // An empty path and a path that is not a folder get the same message, and nothing is started.
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return erro(QStringLiteral("Erro. Pasta informada não encontrada."));
    const QString chave = tableNFe.FieldByName(QStringLiteral("NFSAIDA_CHAVE"))->AsString().trimmed();
    // Stays without a value when the record has no XML; DownloadXMLNota is told so by the empty
    // optional and not by empty bytes.
    std::optional<QByteArray> campo;
    if (TemXMLAutorizado())
        campo = tableNFe.FieldByName(QStringLiteral("NFSAIDA_XML_AUTORIZADO"))->AsBytes();
    TLoading::Show(this, QStringLiteral("aguarde... fazendo download do arquivo."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, pasta, chave, campo] {
            return DownloadXml::DownloadXMLNota(servidor, pasta, chave, campo);
        },
        [this](DownloadXml::Resultado r) {
            TLoading::Hide(this);
            if (r.ok) {
                // The warning is added on a line of its own, and only when there is one.
                const QString aviso = DownloadXml::avisoSemChave(r.semChave);
                informar(QStringLiteral("Download concluído.") +
                         (aviso.isEmpty() ? QString() : u'\r' + aviso));
            } else {
                erro(QStringLiteral("Ocorreu um erro ao fazer download do arquivo xml. \r"
                                    "Tente novamente mais tarde, ou entre em contato com o surpote."));
            }
        },
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmDFeEmitidos.xml"),
                                                motivo);
            erro(QStringLiteral("Ocorreu um erro ao fazer download do arquivo xml. \r"
                                "Tente novamente mais tarde, ou entre em contato com o surpote."));
        });
}

// ---------------------------------------------------------------------------------------------
// Voided ranges

void TfrmDFeEmitidos::mostrarFaixas() {
    QListWidget* lista = m_ui->lstViewInut;
    // Clearing and refilling would emit currentRowChanged, whose handler moves the table's current
    // record while the loop below is walking it.
    const QSignalBlocker bloqueio(lista);
    lista->clear();
    if (tblNumInut.Active())
        for (int r = 1; r <= tblNumInut.RecordCount(); ++r) {
            tblNumInut.SetRecNo(r);
            // The multi-argument arg() fills all places in one pass, so a "%" inside a value is
            // not taken for a place. Range 10 to 20 of series 1 reads "De: 10    Até: 20    Série:
            // 1", followed by the note when it is integrated.
            lista->addItem(QStringLiteral("De: %1    Até: %2    Série: %3%4")
                               .arg(tblNumInut.FieldByName(QStringLiteral("NFENI_DE"))->AsString(),
                                    tblNumInut.FieldByName(QStringLiteral("NFENI_ATE"))->AsString(),
                                    tblNumInut.FieldByName(QStringLiteral("NFENI_SERIE"))->AsString(),
                                    tblNumInut.FieldByName(QStringLiteral("NFENI_INTEGRADO"))->AsString() ==
                                            QLatin1String("S")
                                        ? QStringLiteral("    (integrada na Vesk)")
                                        : QString()));
        }
    if (tblNumInut.Active() && !tblNumInut.IsEmpty()) {
        // The signals are still blocked, so choosing row 0 would not move the record; First()
        // keeps the two in step.
        tblNumInut.First();
        lista->setCurrentRow(0);
    }
}

// Reads the ranges for the page. Several reads can overlap with a save or a delete, so each one
// takes a number and its result is used only if that number is still the latest.
void TfrmDFeEmitidos::getNumeracaoInutilizada() {
    // If this read gets number 4 and a save then raises the counter to 5, the late result finds 4
    // different from 5 and is thrown away, keeping the list the save brings.
    const int leitura = ++m_leiturasFaixas;
    m_ui->lstViewInut->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_dados.EmpresaAtivaID] {
            return lerFaixas(servidor, empresa);
        },
        [this, leitura](TFDMemTable faixas) {
            // A save or a delete begun meanwhile reads the list again after its own change.
            if (leitura == m_leiturasFaixas) {
                tblNumInut = std::move(faixas);
                mostrarFaixas();
            }
            // Done even for a discarded result, because this call also showed the panel and hid
            // the list.
            TLoading::Hide(this);
            m_ui->lstViewInut->show();
        },
        // A failed read leaves the list as it was, without a message; the log says why.
        [this](const QString& motivo) {
            TLoading::Hide(this);
            m_ui->lstViewInut->show();
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmDFeEmitidos.faixas"),
                                                motivo);
        });
}

// The right is tested here as well as on the button, so a direct call of the slot follows the same
// rule.
void TfrmDFeEmitidos::btnAddInutilizacaoClick() {
    if (!m_podeEditar)
        return;
    m_ui->popNumInut->show();
    m_ui->Edit1->setFocus();
}

void TfrmDFeEmitidos::cancelNumInutClick() {
    m_ui->popNumInut->hide();
}

// Registers a voided range. The worker first looks for the same range and series, inserts only if
// none is found, and then reads the whole list again. The entry panel stays open, ready for
// another range.
void TfrmDFeEmitidos::saveNumInutClick() {
    if (!m_podeEditar)
        return;
    const QString de = m_ui->Edit1->text().trimmed();
    const QString ate = m_ui->Edit2->text().trimmed();
    const QString serie = m_ui->edtSerie->text().trimmed();
    // recusaFaixa answers with the reason for a refusal, and an empty text means the range is
    // acceptable. Checking here avoids a trip to the server.
    if (const QString recusa = DfeEmitidos::recusaFaixa(de, ate, serie); !recusa.isEmpty())
        return erro(recusa);
    // Carries both outcomes out of the worker: whether the range existed already, and the rows to
    // show.
    struct Resultado {
        bool jaCadastrada = false;
        TFDMemTable faixas;
    };
    // Makes any listing still running outdated, so its older rows cannot overwrite the ones this
    // save brings.
    ++m_leiturasFaixas;
    m_ui->lstViewInut->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carrregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_dados.EmpresaAtivaID, usuario = m_dados.UsuarioLogadoID,
         agora = m_ambiente.agora(), de, ate, serie] {
            // The clock, the user and the company were captured as values when the work was
            // started, so a change of login during the save does not affect the row.
            auto r = std::make_shared<Resultado>();
            declararFaixas(r->faixas);
            TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_NUMERACAO_INUTILIZADA"),
                                         QStringLiteral("NFENI_ID"));
            entidade.ler(r->faixas, DfeEmitidos::sqlFaixa(empresa, de, ate, serie));
            r->faixas.First();
            // A found row counts only with an id other than 0; then nothing is inserted.
            if (!r->faixas.IsEmpty() &&
                r->faixas.FieldByName(QStringLiteral("NFENI_ID"))->AsLargeInt() != 0) {
                r->jaCadastrada = true;
                return r;
            }
            TFDMemTable nova;
            declararFaixas(nova);
            Cadastro::inserir(
                servidor, nova, QStringLiteral("NFE_NUMERACAO_INUTILIZADA"), QStringLiteral("NFENI_ID"),
                QStringLiteral("GERA_ID_NFE_INUTILIZADA"), [&](TFDMemTable& t) {
                    t.FieldByName(QStringLiteral("NFENI_FK_EMPRESA"))->SetAsString(empresa);
                    t.FieldByName(QStringLiteral("NFENI_DE"))->SetAsString(de);
                    t.FieldByName(QStringLiteral("NFENI_ATE"))->SetAsString(ate);
                    t.FieldByName(QStringLiteral("NFENI_SERIE"))->SetAsString(serie);
                    t.FieldByName(QStringLiteral("NFENI_DATA_HORA"))->SetAsDateTime(agora);
                    t.FieldByName(QStringLiteral("NFENI_FK_USUARIO"))->SetAsString(usuario);
                    // New ranges start as "N". Those marked "S" are shown as integrated and are
                    // refused by btnExcluirInutilizacaoClick.
                    t.FieldByName(QStringLiteral("NFENI_INTEGRADO"))->SetAsString(QStringLiteral("N"));
                });
            // Reading again after the insert brings the new row as the server stored it, along
            // with ranges added elsewhere.
            r->faixas = lerFaixas(servidor, empresa);
            return r;
        },
        [this](std::shared_ptr<Resultado> r) {
            tblNumInut = std::move(r->faixas);
            mostrarFaixas();
            TLoading::Hide(this);
            m_ui->lstViewInut->show();
            informar(r->jaCadastrada
                         ? QStringLiteral("Faixa de Numeração Inutilizada já cadastrada.")
                         : QStringLiteral("Faixa de Numeração Inutilizada cadastrada com Sucesso!"));
            // The fields are cleared once the server has answered; after a failure they keep the
            // text, so the user can try again without retyping.
            m_ui->Edit1->clear();
            m_ui->Edit2->clear();
            m_ui->edtSerie->clear();
        },
        [this](const QString& mensagem) {
            TLoading::Hide(this);
            m_ui->lstViewInut->show();
            erro(mensagem);
        });
}

// Deletes the selected range after three checks: the edit right, a row to delete, and the range
// not being integrated. The user confirms last, so no question is asked about a row that would be
// refused.
void TfrmDFeEmitidos::btnExcluirInutilizacaoClick() {
    if (!m_podeEditar)
        return;
    if (!tblNumInut.Active() || tblNumInut.IsEmpty())
        return erro(QStringLiteral("Não há registro para ser excluído!"));
    const int linha = m_ui->lstViewInut->currentRow();
    // Row 2 of the list is record 3; without a selected row the first record is taken.
    tblNumInut.SetRecNo(linha >= 0 ? linha + 1 : 1);
    if (tblNumInut.FieldByName(QStringLiteral("NFENI_INTEGRADO"))->AsString() == QLatin1String("S"))
        return informar(QStringLiteral("Não é possível excluir este registro, pois a \r"
                                       "Faixa de Numeração Inutilizada já está Integrada na VESK!"));
    // Without a dialog provider there is nobody to confirm, so nothing is deleted. Any answer
    // other than yes also stops here.
    if (!m_ambiente.dialogos ||
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                      QStringLiteral("Deseja realmente excluir o registro selecionado?")) !=
            Resposta::Sim)
        return;
    // Only the id goes to the worker, which leaves the member table to the window.
    const qint64 id = tblNumInut.FieldByName(QStringLiteral("NFENI_ID"))->AsLargeInt();
    // As in the save, an older listing still running must not bring the deleted range back into
    // view.
    ++m_leiturasFaixas;
    m_ui->lstViewInut->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_dados.EmpresaAtivaID, id] {
            // excluir takes a table besides the key, so an empty one with the right columns is
            // declared for it; the row to delete is named by the id alone.
            TFDMemTable vazia;
            declararFaixas(vazia);
            TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_NUMERACAO_INUTILIZADA"),
                                         QStringLiteral("NFENI_ID"));
            entidade.excluir(vazia, QString::number(id));
            // The list shown afterwards comes from the server and not from removing the row
            // locally.
            return lerFaixas(servidor, empresa);
        },
        [this](TFDMemTable faixas) {
            tblNumInut = std::move(faixas);
            mostrarFaixas();
            TLoading::Hide(this);
            m_ui->lstViewInut->show();
        },
        [this](const QString& mensagem) {
            TLoading::Hide(this);
            // On failure the former list returns unchanged, since tblNumInut is replaced only in
            // the success callback.
            m_ui->lstViewInut->show();
            erro(QStringLiteral("Ocorreu um erro ao excluir o registro. ") + mensagem);
        });
}

// ---------------------------------------------------------------------------------------------
// XML import

void TfrmDFeEmitidos::btnImportarXMLClick() {
    // Lets the user pick the files and prepares the progress panel; ImportaXML does the sending.
    // The shade covers the window from before the file dialog until the import ends.
    if (!m_podeEditar)
        return;
    m_ui->recFundo->setGeometry(rect());
    m_ui->recFundo->show();
    m_ui->recFundo->raise();
    const QStringList arquivos =
        m_ambiente.escolherArquivos(this, QStringLiteral("Selecione os arquivos xml a serem importados"),
                                    QStringLiteral("Arquivo xml (*.xml)"));
    // A cancelled dialog gives an empty list, and the shade has to be removed here because
    // ImportaXML will not run.
    if (arquivos.isEmpty()) {
        m_ui->recFundo->hide();
        return;
    }
    m_ui->lblTituloProgress->clear();
    m_ui->lstAvisosProgresso->clear();
    // One step for each chosen file. Only a stored file advances the bar, so skipped or failed
    // ones leave it short of the end.
    m_ui->ProgressBar->setMaximum(int(arquivos.size()));
    m_ui->ProgressBar->setValue(0);
    m_ui->PopupProgress->show();
    // Raised after the shade, so the panel lies above it and stays readable.
    m_ui->PopupProgress->raise();
    ImportaXML(arquivos);
}

// Sends the files one after another in the background, each as a row of REPOSITORIO_ARQUIVOS. A
// problem with one file is listed and the next is tried. Only an error that escapes the loop
// reaches the failure callback.
void TfrmDFeEmitidos::ImportaXML(const QStringList& arquivos) {
    // Becomes null when the window is destroyed. The helpers below hand it to sincronizar together
    // with the update, because the worker must not touch the widgets directly.
    QPointer<QWidget> janela(this);
    auto rotulo = [janela, this](const QString& texto) {
        sincronizar(janela, [this, texto] { m_ui->lblTituloProgress->setText(texto); });
    };
    auto aviso = [janela, this](const QString& texto) {
        sincronizar(janela, [this, texto] { m_ui->lstAvisosProgresso->addItem(texto); });
    };
    // The bar's own value is the counter, read and raised inside the synchronised call, so the
    // worker keeps no count.
    auto avancar = [janela, this] {
        sincronizar(janela, [this] { m_ui->ProgressBar->setValue(m_ui->ProgressBar->value() + 1); });
    };
    // Shared by success and failure, so the shade and the panel are removed in both cases and the
    // window is usable again.
    auto fim = [this] {
        m_ui->PopupProgress->hide();
        m_ui->recFundo->hide();
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_dados.EmpresaAtivaID, agora = m_ambiente.agora, arquivos,
         rotulo, aviso, avancar](const PedidoDeParada& parada) {
            for (const QString& caminho : arquivos) {
                // Stopped between files: the files not reached are not imported.
                if (parada.pedido())
                    return;
                // A file and its row go whole even when the window closes meanwhile.
                const tarefas::UnidadeIndivisivel unidade;
                // The suffix is what follows the last dot: "nota.v1.XML" gives "XML". The test
                // ignores case, and a file of another kind is passed over without a notice.
                const QFileInfo info(caminho);
                if (info.suffix().toUpper() != QLatin1String("XML"))
                    continue;
                // Only the name travels; the folder is the user's business.
                const QString nome = info.fileName();
                // A name of 150 characters is accepted and one of 151 is refused before any
                // upload. The notice shows the full path, so the user can find the file.
                if (nome.size() > tamanhoNomeArquivo) {
                    aviso(QStringLiteral("Nome do arquivo com mais de %1 caracteres, não importado: ")
                              .arg(tamanhoNomeArquivo) +
                          caminho);
                    continue;
                }
                bool enviado = false;
                // A refused write is tried again, up to three times: refusals on tries 1 and 2 and
                // success on 3 store the file, while a third refusal ends the loop with enviado
                // still false.
                for (int tentativa = 1; tentativa <= tentativasPorArquivo && !enviado; ++tentativa) {
                    rotulo(QStringLiteral("Fazendo upload do arquivo: ") + caminho);
                    try {
                        // The file is opened and read anew on each try, and the table is new as
                        // well, so nothing of a refused row is carried into the next one.
                        QFile arquivo(caminho);
                        if (!arquivo.open(QIODevice::ReadOnly))
                            throw Exception(QStringLiteral("Não foi possível ler o arquivo: ") + caminho);
                        const QByteArray bytes = arquivo.readAll();
                        TFDMemTable repositorio;
                        declararRepositorio(repositorio);
                        Cadastro::inserir(
                            servidor, repositorio, QStringLiteral("REPOSITORIO_ARQUIVOS"),
                            QStringLiteral("REP_ID"), QStringLiteral("GERA_ID_REPOSITORIO"),
                            [&](TFDMemTable& t) {
                                t.FieldByName(QStringLiteral("REP_FK_EMP"))->SetAsString(empresa);
                                // The clock function itself was captured and is called for each
                                // row, so files of a long import get their own times.
                                t.FieldByName(QStringLiteral("REP_DATA_INCLUSAO"))->SetAsDateTime(agora());
                                t.FieldByName(QStringLiteral("REP_INTEGRADO"))
                                    ->SetAsString(QStringLiteral("N"));
                                t.FieldByName(QStringLiteral("REP_NOME_ARQIVO"))->SetAsString(nome);
                                // suffix() leaves out the dot, so it is put back; the letters keep
                                // the case they have in the file name, ".XML" or ".xml".
                                t.FieldByName(QStringLiteral("REP_EXT"))->SetAsString(u'.' + info.suffix());
                                t.FieldByName(QStringLiteral("REP_ARQUIVO"))->SetAsBytes(bytes);
                            });
                        // Set only after inserir has returned without an exception; it ends the
                        // retry loop and prevents the notice below.
                        enviado = true;
                        avancar();
                    } catch (const EErroGravacao& e) {
                        // Only EErroGravacao leads to another try. This handler must come before
                        // the std::exception one, which would otherwise catch it and give up.
                        servidor.log().registrar(NivelRegistro::Aviso,
                                                 QStringLiteral("TfrmDFeEmitidos.ImportaXML"), mensagemDe(e));
                        rotulo(QStringLiteral("Erro ao fazer upload: ") + caminho +
                               QStringLiteral(" - Nova tentativa."));
                    } catch (const std::exception& e) {
                        // Other errors, such as a file that cannot be read, are not retried. The
                        // cause is listed here and the line after the loop adds which file was
                        // left out.
                        aviso(mensagemDe(e));
                        break;
                    }
                }
                // Reached both after the last refusal and after the break above, so a file that
                // was tried and not stored is named in the list.
                if (!enviado)
                    aviso(QStringLiteral("Arquivo não importado: ") + caminho);
            }
        },
        fim,
        [this, fim](const QString& motivo) {
            // The panel and the shade are cleared before the error dialog opens.
            fim();
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmDFeEmitidos.ImportaXML"), motivo);
            erro(QStringLiteral("Erro. ") + motivo);
        });
}
