/*
 * Searches the received notes and keeps the result in one table that serves both the NF-e and the
 * CT-e grid. A search reads the filter controls on the UI thread, builds the statement, reads the
 * rows in a background task and ends in `concluirLeitura`, which swaps the table in and reloads
 * both models. As the table is shared, reading one list replaces the rows of the other. Grid rows
 * pass through a proxy, so they are mapped to the source before they are used as record numbers,
 * and looking a note up moves the table's cursor.
 */
#include "ListaGerenciar.h"
#include "ui_uGerenciarDFe.h"

#include "AvisoListaVazia.h"
#include "ContextoGerenciar.h"
#include "Exception.h"
#include "GerenciarFilterModel.h"
#include "GerenciarModel.h"
#include "Loading.h"
#include "QDUtils.h"
#include "RealceAoPassar.h"
#include "TabelasGerenciar.h"
#include "Tarefas.h"

#include <QDialog>

namespace {
const QString selecionar = QStringLiteral("selecionar");
} // namespace

ListaGerenciar::ListaGerenciar(ContextoGerenciar& contexto)
    : m_contexto(contexto) {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    // The models below are built over this table, so its fields are declared first.
    TabelasGerenciar::declararNotas(tableNotaFiscal);
    const QString blank;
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
                            {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente Razão Social"),
                             TFDMemTableColuna::Descritiva},
                            {QStringLiteral("NFE_VALOR"), QStringLiteral("Valor")},
                            {QStringLiteral("NFATUAL"), QStringLiteral("Manifesto")},
                            {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave")},
                            {QStringLiteral("NFE_SIT_NF_VESK"), blank}},
                           GerenciarModel::Lista::NFe, this);
    m_modeloCTe = new GerenciarModel(
        tableNotaFiscal,
        {{selecionar, blank},
         {QStringLiteral("NFE_TOMADOR_CTE"), blank},
         {QStringLiteral("NFE_NUMERO"), QStringLiteral("Número CT-e")},
         {QStringLiteral("NFE_SERIE"), QStringLiteral("Série")},
         {QStringLiteral("NFSITUACAO"), QStringLiteral("Situação CT-e")},
         {QStringLiteral("NFE_DATA_EMISSAO"), QStringLiteral("Data Emssão")},
         {QStringLiteral("NFE_DATA_CADASTRO"), QStringLiteral("Download")},
         {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Emitente"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("NFE_CHAVE"), QStringLiteral("Chave CT-e")},
         {QStringLiteral("NFE_VALOR"), QStringLiteral("Valor CT-e")},
         {QStringLiteral("NFATUAL"), QStringLiteral("Manifesto")}},
        GerenciarModel::Lista::CTe, this);
    m_proxyNFe = new GerenciarFilterModel(this);
    m_proxyCTe = new GerenciarFilterModel(this);
    // Widths go by position, one for each column of the model: the tenth, 300, is the issuer's
    // name. A column added to or taken out of a model needs the same change here, or the widths
    // after it shift.
    GerenciarFilterModel::ligar(ui.gridNFe, m_proxyNFe, m_modeloNFe,
                                {25, 30, 30, 30, 110, 50, 100, 140, 140, 300, 100, 170, 300, 30});
    GerenciarFilterModel::ligar(ui.GridCTe, m_proxyCTe, m_modeloCTe,
                                {25, 30, 110, 50, 100, 140, 140, 250, 300, 110, 170});

    // Only a starting value: `preparar` later moves the two start dates according to the company.
    const QDate hoje = m_contexto.ambiente.agora().date();
    for (QDateEdit* d : {ui.edtDe, ui.edtAte, ui.edtDeCTe, ui.edtAteCTe})
        d->setDate(hoje);
    // The defaults are positions in the form's lists, and the filter hands the same positions on.
    // Reordering the entries in the form changes both the default and what a search asks for.
    ui.edtDataNFe->setCurrentIndex(0);
    ui.edtSituacaoManifestoNfe->setCurrentIndex(6);
    ui.edtSituacaoNFe->setCurrentIndex(1);
    ui.edtUtilizacao->setCurrentIndex(0);
    ui.edtOrdenaNFe->setCurrentIndex(3);
    ui.edtOrdernarCTe->setCurrentIndex(3);
    ui.recFiltroMaisCTe->hide();
    // The prompt is the search field's only label: the field keeps room for it whole (a field's
    // size hint is room for 17 "x" besides its frame and margins).
    for (QLineEdit* campo : {ui.edtPesquisaNFe, ui.edtPesquisaCTe})
        campo->setMinimumWidth(campo->sizeHint().width() - campo->fontMetrics().horizontalAdvance(u'x') * 17 +
                               campo->fontMetrics().horizontalAdvance(campo->placeholderText()));

    // The legend's pictures.
    const QList<std::pair<QLabel*, int>> legenda{
        {ui.imgLegRelOk, 6},       {ui.imgLegRelNao, 7},         {ui.imgLegPendente, 2},
        {ui.imgLegEscriturada, 3}, {ui.imgLegInfo, 4},           {ui.imgCentroCustoNaoInformado, 11},
        {ui.imgCentroCustoOK, 12}, {ui.imgLegUtilConcluida, 13}, {ui.imgLegUtilPendente, 14},
        {ui.imgLegTomador, 5}};
    // Takes the pictures by index from the window's image set, so the numbers in the table above
    // have to follow any change in its order.
    for (const auto& [rotulo, indice] : legenda)
        rotulo->setPixmap(ImagensGerenciar::imagem(indice));

    connect(ui.btnPesquisaNFe, &QPushButton::clicked, this, &ListaGerenciar::btnPesquisaNFeClick);
    connect(ui.btnPesquisaCTe, &QPushButton::clicked, this, &ListaGerenciar::btnPesquisaCTeClick);
    connect(ui.btnFiltroCT, &QPushButton::clicked, this, &ListaGerenciar::btnFiltroCTClick);
    connect(ui.btnFiltroMaisCT, &QPushButton::clicked, this, &ListaGerenciar::btnFiltroMaisCTClick);
    connect(ui.cbkTodos, &QCheckBox::clicked, this, &ListaGerenciar::cbkTodosClick);
    // Enter searches only when there is something to search for.
    connect(ui.edtPesquisaNFe, &QLineEdit::returnPressed, this, [this] {
        if (!m_contexto.ui.edtPesquisaNFe->text().trimmed().isEmpty())
            btnPesquisaNFeClick();
    });
    connect(ui.edtPesquisaCTe, &QLineEdit::returnPressed, this, [this] {
        if (!m_contexto.ui.edtPesquisaCTe->text().trimmed().isEmpty())
            btnPesquisaCTeClick();
    });
}

QTableView* ListaGerenciar::grade(bool nfe) const {
    return nfe ? m_contexto.ui.gridNFe : m_contexto.ui.GridCTe;
}

// Runs once the company is known, since the first date searched from depends on the company as
// well as on today's date.
void ListaGerenciar::preparar(bool usaCentroCusto) {
    Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    const QDate de =
        FiltroGerenciar::dataInicial(m_contexto.ambiente.agora().date(), m_contexto.dados.EmpresaAtivaID,
                                     m_contexto.ambiente.empresasDesde2023);
    ui.edtDe->setDate(de);
    ui.edtDeCTe->setDate(de);
    m_modeloNFe->setUsaCentroCusto(usaCentroCusto);
}

// A plain copy of the controls, so that nothing after it needs the widgets. It has to be called on
// the UI thread.
FiltroNFe ListaGerenciar::filtroNFe() const {
    const Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    FiltroNFe f;
    f.empresaId = m_contexto.dados.EmpresaAtivaID;
    f.campoPesquisa = ui.edtCampoPesquisaNFe->currentIndex();
    f.pesquisa = ui.edtPesquisaNFe->text();
    f.tipoData = ui.edtDataNFe->currentIndex();
    f.de = ui.edtDe->date();
    f.ate = ui.edtAte->date();
    f.manifesto = ui.edtSituacaoManifestoNfe->currentIndex();
    f.situacao = ui.edtSituacaoNFe->currentIndex();
    f.utilizacao = ui.edtUtilizacao->currentIndex();
    f.ordem = ui.edtOrdenaNFe->currentIndex();
    return f;
}

FiltroCTe ListaGerenciar::filtroCTe() const {
    const Ui::TfrmGerenciarDFe& ui = m_contexto.ui;
    FiltroCTe f;
    f.empresaId = m_contexto.dados.EmpresaAtivaID;
    f.campoPesquisa = ui.edtCampoPesquisaCTe->currentIndex();
    f.pesquisa = ui.edtPesquisaCTe->text();
    f.de = ui.edtDeCTe->date();
    f.ate = ui.edtAteCTe->date();
    f.somenteTomados = ui.cbkSomenteTomados->isChecked();
    // Asks whether the panel itself was hidden. `isVisible` would also be false while the window
    // or the tab around it is not showing.
    f.filtroMaisAberto = !ui.recFiltroMaisCTe->isHidden();
    f.situacao = ui.edtSituacaoCTe->currentIndex();
    f.manifesto = ui.edtSituacaoManifestoCTE->currentIndex();
    f.ordem = ui.edtOrdernarCTe->currentIndex();
    return f;
}

void ListaGerenciar::btnPesquisaNFeClick() {
    // The statement is of no use here; the call is made for the read it starts.
    QString sql;
    getDados(sql, false);
}

void ListaGerenciar::btnPesquisaCTeClick() {
    getDados(true);
}

void ListaGerenciar::btnFiltroCTClick() {
    m_contexto.ui.recFiltroMaisCTe->show();
    m_contexto.ui.btnFiltroCT->setEnabled(false);
}

void ListaGerenciar::btnFiltroMaisCTClick() {
    // Hidden before the search, so the filter is read with `filtroMaisAberto` already false.
    m_contexto.ui.recFiltroMaisCTe->hide();
    m_contexto.ui.btnFiltroCT->setEnabled(true);
    btnPesquisaCTeClick();
}

// Both proxies are switched together, since both stand over the same rows.
void ListaGerenciar::filtrarSelecionados(bool filtrar) {
    m_proxyNFe->setSomenteSelecionados(filtrar);
    m_proxyCTe->setSomenteSelecionados(filtrar);
}

// Tells whether any ticked row is left to show. The filter stays on afterwards, until a search or
// `fecharLista` takes it off.
bool ListaGerenciar::filtraSelecionadas() {
    filtrarSelecionados(true);
    return m_proxyNFe->rowCount() + m_proxyCTe->rowCount() > 0;
}

// Goes to the source model, not the proxy, and keeps the grid hidden meanwhile so it need not
// repaint as the ticks change.
void ListaGerenciar::cbkTodosClick(bool marcar) {
    m_contexto.ui.gridNFe->hide();
    m_modeloNFe->selecionarTodos(marcar);
    m_contexto.ui.gridNFe->show();
}

// Has to follow every replacement or emptying of the table. The signal comes last, so whoever
// listens finds both models up to date.
void ListaGerenciar::recarregarModelos() {
    m_modeloNFe->recarregar();
    m_modeloCTe->recarregar();
    Q_EMIT recarregada();
}

// Empties the shared table and with it both lists, then puts the grids in their waiting state, so
// an empty grid here is not taken for a search that found nothing.
void ListaGerenciar::fecharLista() {
    filtrarSelecionados(false);
    tableNotaFiscal.EmptyDataSet();
    recarregarModelos();
    listaAguardaBusca(m_contexto.ui.gridNFe);
    listaAguardaBusca(m_contexto.ui.GridCTe);
    m_contexto.ui.cbkTodos->setChecked(false);
}

// Serves the search and the report. With `iRelatorio` true it only hands the statement back in
// `istr`; with false it also starts the read, and the true it returns then means started, not
// finished.
bool ListaGerenciar::getDados(QString& istr, bool iRelatorio) {
    // The filter is read here, on the UI thread, never by a worker.
    ConsultaNFe consulta;
    try {
        consulta = FiltroGerenciar::sqlNFe(filtroNFe());
    } catch (const std::exception& e) {
        // The report's caller shows the error itself and keeps the list as it is. A search ends as
        // a failed read does, with the list emptied and a toast.
        if (iRelatorio)
            throw;
        concluirLeitura(true, TFDMemTable(), mensagemDe(e));
        return false;
    }
    // The filter may settle on another date type or manifest option than the one chosen; the
    // controls are moved to match, so the screen tells what was really searched.
    if (consulta.novoTipoData)
        m_contexto.ui.edtDataNFe->setCurrentIndex(*consulta.novoTipoData);
    if (consulta.novoManifesto)
        m_contexto.ui.edtSituacaoManifestoNfe->setCurrentIndex(*consulta.novoManifesto);
    // Only the caller's copy is adjusted; the read below uses the statement as it was built.
    istr = TQDUtils::adjustParameter(consulta.sql);
    if (!iRelatorio)
        lerLista(true, consulta.sql);
    return true;
}

// The argument's value is ignored: its type alone selects this overload, which reads the CT-e
// list.
bool ListaGerenciar::getDados(bool /*iCTe*/) {
    QString sql;
    try {
        sql = FiltroGerenciar::sqlCTe(filtroCTe());
    } catch (const std::exception& e) {
        concluirLeitura(false, TFDMemTable(), mensagemDe(e));
        return false;
    }
    lerLista(false, sql);
    return true;
}

void ListaGerenciar::lerLista(bool nfe, const QString& sql) {
    // A list shown through the selection filter of an operation would hide the rows read now.
    filtrarSelecionados(false);
    // Stays hidden until `concluirLeitura`, which both the success and the failure callback call
    // and which also takes the loading notice down.
    grade(nfe)->hide();
    TLoading::Show(&m_contexto.janela, QStringLiteral("aguarde. carregando dados..."));
    // The worker fills a table of its own. The shared one is replaced only in the callback, so the
    // models never read it half filled.
    executarEmSegundoPlano(
        &m_contexto.janela,
        [servidor = m_contexto.ambiente.servidor, sql] { return FiltroGerenciar::lerNotas(servidor, sql); },
        [this, nfe](TFDMemTable lista) { concluirLeitura(nfe, std::move(lista), QString()); },
        [this, nfe](const QString& mensagem) { concluirLeitura(nfe, TFDMemTable(), mensagem); });
}

// The single end of every search, also of one whose statement could not be built. In that case no
// grid was hidden and no notice shown, so the steps that undo them must do no harm when there is
// nothing to undo.
void ListaGerenciar::concluirLeitura(bool nfe, TFDMemTable lista, const QString& erro) {
    if (erro.isEmpty()) {
        // The contents are moved into the same member, so the models built over it keep their
        // table and only need the reload below.
        tableNotaFiscal = std::move(lista);
    } else {
        // A failed read must not pass for a list with nothing in it, nor leave the last one shown.
        TabelasGerenciar::declararNotas(tableNotaFiscal);
    }
    recarregarModelos();
    // The new rows have their own ticks, so the "all" box must not go on showing the state of the
    // old ones.
    m_contexto.ui.cbkTodos->setChecked(false);
    QTableView* g = grade(nfe);
    if (!nfe) {
        g->setAlternatingRowColors(true);
        g->setShowGrid(true);
    }
    g->show();
    TLoading::Hide(&m_contexto.janela);
    RealceAoPassar::restaurar(nfe ? m_contexto.ui.btnPesquisaNFe : m_contexto.ui.btnPesquisaCTe);
    if (!erro.isEmpty())
        m_contexto.toast(QStringLiteral("Erro ao carregar os dados. ") + erro, corErro);
}

// Gives the row in the table, not on the screen: after a header sort the grid's row 0 may be row 7
// of the source. Returns -1 when the grid has no current row.
int ListaGerenciar::linhaAtual(bool nfe) const {
    const QModelIndex indice = grade(nfe)->currentIndex();
    if (!indice.isValid())
        return -1;
    return (nfe ? m_proxyNFe : m_proxyCTe)->mapToSource(indice).row();
}

NotaLista ListaGerenciar::notaAtual(bool nfe) const {
    NotaLista nota;
    const int linha = linhaAtual(nfe);
    // Reading a record means moving the table's cursor, which a const method could not do
    // otherwise. The cursor is left on the note read.
    TFDMemTable& t = const_cast<TFDMemTable&>(tableNotaFiscal);
    // Without a usable row the note goes back unfilled, so callers must be ready for that.
    if (linha < 0 || !t.Active() || linha >= t.RecordCount())
        return nota;
    t.SetRecNo(linha + 1);
    nota.id = t.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt();
    nota.numero = t.FieldByName(QStringLiteral("NFE_NUMERO"))->AsString();
    nota.serie = t.FieldByName(QStringLiteral("NFE_SERIE"))->AsString();
    nota.chave = t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString();
    nota.razaoEmit = t.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->AsString();
    nota.cnpjEmit = t.FieldByName(QStringLiteral("NFE_CNPJ_EMIT"))->AsString();
    return nota;
}

// Differs from `notaAtual` when no row is current: it then takes the first record in the order
// read, whatever order the header sort shows. An empty or closed table gives 0.
qint64 ListaGerenciar::idAtualOuPrimeiro(bool nfe) const {
    TFDMemTable& t = const_cast<TFDMemTable&>(tableNotaFiscal);
    if (!t.Active() || t.IsEmpty())
        return 0;
    const QModelIndex atual = grade(nfe)->currentIndex();
    const int linha = atual.isValid() ? linhaAtual(nfe) : 0;
    // `linhaAtual` can still return -1, and a row beyond the records would move the cursor out of
    // range.
    if (linha < 0 || linha >= t.RecordCount())
        return 0;
    t.SetRecNo(linha + 1);
    return t.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt();
}

// Returns the ids in record order, read from the table, so rows hidden by the selection filter or
// moved by a sort make no difference. A closed table gives an empty list.
QList<int> ListaGerenciar::idsSelecionados() const {
    QList<int> ids;
    TFDMemTable& t = const_cast<TFDMemTable&>(tableNotaFiscal);
    if (!t.Active())
        return ids;
    for (int r = 1; r <= t.RecordCount(); ++r) {
        // Each step moves the shared cursor, which ends on the last record; callers that need a
        // given record have to position it again.
        t.SetRecNo(r);
        if (t.FieldByName(selecionar)->AsBoolean())
            ids.append(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger());
    }
    return ids;
}
