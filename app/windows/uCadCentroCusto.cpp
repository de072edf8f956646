/*
 * Lists, creates and edits the cost centres of the active company on top of JanelaCadastro.
 * btnNovoClick and btnEditarClick set iState and fill or clear the fields before the data page
 * shows. btnGravarClick checks the fields, then gives a worker copies of the values and of that
 * state, which decides between inserting and updating. A successful save returns to the list and
 * repeats the search, while a failed one leaves the data page as typed. Messages appear as toasts,
 * since erro is overridden here.
 */
#include "uCadCentroCusto.h"
#include "ui_uCadCentroCusto.h"

#include "CadastroCentroCusto.h"
#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "SqlText.h"
#include "Tarefas.h"

TfrmCadCentroCusto::TfrmCadCentroCusto(AmbienteCadastro ambiente, QWidget* parent)
    : JanelaCadastro(std::move(ambiente), parent)
    , m_ui(std::make_unique<Ui::TfrmCadCentroCusto>()) {
    m_ui->setupUi(this);
    // The table gets its columns before the model and the grid are built over it.
    CadastroCentroCusto::declarar(tableListaCentroCusto);
    Partes partes = partesDe(*m_ui, m_ui->GridListaCentroCusto);
    partes.menu = {m_ui->btnNovo, m_ui->btnEditar};
    partes.realcados = {m_ui->btnNovo, m_ui->btnEditar, m_ui->btnGravar, m_ui->btnVoltar};
    // Giving the label also makes abrir empty this list when the active company changes.
    partes.rotuloEmpresa = m_ui->lblEmpresa;
    // The four widths belong to the first four columns. The three key columns have no title
    // because they are hidden by name, yet they stay in the table, where editing reads CC_ID.
    montar(partes,
           {&tableListaCentroCusto,
            new CadastroModel(tableListaCentroCusto,
                              {{QStringLiteral("CC_SITUACAO"), QStringLiteral("Situação")},
                               {QStringLiteral("CC_CODIGO"), QStringLiteral("Código")},
                               {QStringLiteral("CC_DESCRICAO"), QStringLiteral("Descrição Centro Custo"),
                                TFDMemTableColuna::Descritiva},
                               {QStringLiteral("CC_DATA_CADASTRO"), QStringLiteral("Data de Cadastro")},
                               {QStringLiteral("CC_ID"), QString()},
                               {QStringLiteral("CC_FK_EMPRESA"), QString()},
                               {QStringLiteral("CC_FK_USUARIO"), QString()}},
                              QStringLiteral("CC_SITUACAO"), this),
            CadastroCentroCusto::declarar,
            {100, 150, 400, 150},
            {QStringLiteral("CC_ID"), QStringLiteral("CC_FK_EMPRESA"), QStringLiteral("CC_FK_USUARIO")}});
    m_ui->edtPesqSituacao->setCurrentIndex(1);
    Cadastro::maiusculas(m_ui->edtCodigo);
    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnNovoClick);
}

TfrmCadCentroCusto::~TfrmCadCentroCusto() {
    // Called here because the base destructor would run after the form and the table, which
    // pending callbacks use, are already gone.
    encerrarTarefasDe(this);
}

// With a profile, its CentroCustoEditar decides the edit right; with null, dados.funcionario()
// does. The result is false on every normal return and says nothing about the opening, whose
// failures arrive as exceptions from abrir.
bool TfrmCadCentroCusto::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    abrir(dados, perfil ? perfil->CentroCustoEditar : dados.funcionario());
    return false;
}

// Turning to the list first is what allows the menu to be enabled without the naLista test of the
// base version.
void TfrmCadCentroCusto::FormShow() {
    mostrarPaginaLista();
    habilitarMenu(true);
}

void TfrmCadCentroCusto::toast(const QString& texto, QRgb cor) {
    m_toast = {texto, cor};
    TLoading::ToastMessage(this, texto, Qt::AlignTop, cor, corTextoToast, 5);
}

// Every type other than Informacao, warnings included, gets the error colour.
void TfrmCadCentroCusto::erro(const QString& texto, TipoMensagem tipo) {
    toast(texto, tipo == TipoMensagem::Informacao ? corSucesso : corErro);
}

// Reads widgets, so it must run on the window's thread. A situation text other than "Ativo" or
// "Inativo" passes an empty string. An exception thrown here is caught by carregarLista, which
// empties the list.
QString TfrmCadCentroCusto::sqlLista() const {
    const QString situacao = m_ui->edtPesqSituacao->currentText();
    return CadastroCentroCusto::sqlLista(SqlText::IdDeTexto(m_dados.EmpresaAtivaID),
                                         situacao == QLatin1String("Ativo")     ? QStringLiteral("A")
                                         : situacao == QLatin1String("Inativo") ? QStringLiteral("I")
                                                                                : QString(),
                                         m_ui->edtCampoPesquisa->currentIndex(), m_ui->edtPesquisa->text(),
                                         m_ui->edtOrdenar->currentIndex());
}

void TfrmCadCentroCusto::limparCampos() {
    for (QLineEdit* campo : {m_ui->edtID, m_ui->edtCodigo, m_ui->edtDescricao})
        campo->clear();
    // definirTexto may have widened these fields for an overlong stored value; the normal limits
    // are restored for the next record.
    m_ui->edtCodigo->setMaxLength(tamanhoCodigo);
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->edtSituacao->setCurrentIndex(0);
}

void TfrmCadCentroCusto::carregarCampos(int linha) {
    // Grid rows count from 0 and records from 1, so row 0 is record 1. FieldByName then reads from
    // this current record.
    tableListaCentroCusto.SetRecNo(linha + 1);
    const auto campo = [this](const char* nome) {
        return tableListaCentroCusto.FieldByName(QLatin1String(nome))->AsString();
    };
    m_ui->edtID->setText(campo("CC_ID"));
    Cadastro::definirTexto(m_ui->edtCodigo, campo("CC_CODIGO"), tamanhoCodigo);
    Cadastro::definirTexto(m_ui->edtDescricao, campo("CC_DESCRICAO"), tamanhoDescricao);
    // Any stored value but "A", even an empty one, shows as index 1 and would be saved as "I".
    m_ui->edtSituacao->setCurrentIndex(campo("CC_SITUACAO") == QLatin1String("A") ? 0 : 1);
}

void TfrmCadCentroCusto::btnNovoClick() {
    limparCampos();
    iState = TState::TInsert;
    mostrarDados();
}

void TfrmCadCentroCusto::btnEditarClick() {
    const int linha = linhaEscolhida();
    // linhaEscolhida gives -1 without a current row; the upper bound also rejects a row beyond the
    // table's records.
    const bool escolhida = linha >= 0 && linha < tableListaCentroCusto.RecordCount();
    if (escolhida)
        tableListaCentroCusto.SetRecNo(linha + 1);
    // The record was positioned above, and the || keeps CC_ID from being read when no row is
    // chosen. An id of 0 counts as no selection too.
    if (!escolhida || tableListaCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsLargeInt() == 0)
        return toast(QStringLiteral("Selecione um centro de custo para editar. "), corErro);
    // Clearing comes before loading, because it would otherwise wipe the loaded values and undo a
    // widened limit.
    limparCampos();
    iState = TState::TAlterando;
    carregarCampos(linha);
    mostrarDados();
}

void TfrmCadCentroCusto::btnGravarClick() {
    // The worker gets this copy and so does not read the member from another thread.
    const TState estado = iState;
    CadastroCentroCusto::Alteracao cc;
    qint64 empresa = 0;
    try {
        // Trimming comes before the tests, so a description of blanks alone is refused as empty; a
        // code " ab1 " becomes "AB1".
        cc.descricao = m_ui->edtDescricao->text().trimmed();
        cc.codigo = m_ui->edtCodigo->text().trimmed().toUpper();
        if (cc.descricao.isEmpty())
            return toast(QStringLiteral("Informe uma descrição para o centro de custo! "), corErro);
        if (cc.codigo.isEmpty())
            return toast(QStringLiteral("Informe um código para o centro de custo! "), corErro);
        // The field's own limit is not enough here, since a long stored value may have widened it.
        Cadastro::exigirTamanho(cc.descricao, tamanhoDescricao,
                                QStringLiteral("Descrição do Centro de Custo"));
        Cadastro::exigirTamanho(cc.codigo, tamanhoCodigo, QStringLiteral("Código"));
        // An update needs the record's id and an insert the company; `empresa` stays 0 and unused
        // when updating.
        if (iState == TState::TAlterando)
            cc.id = SqlText::IdDeTexto(m_ui->edtID->text());
        else
            empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        cc.usuario = SqlText::IdDeTexto(m_dados.UsuarioLogadoID);
        cc.situacao = m_ui->edtSituacao->currentIndex() == 0 ? QStringLiteral("A") : QStringLiteral("I");
        cc.agora = m_ambiente.agora();
    } catch (const std::exception& e) {
        return toast(mensagemDe(e), corErro);
    }
    emSegundoPlano(
        QStringLiteral("aguarde. gravando dados..."),
        [servidor = m_ambiente.servidor, cc, estado, empresa] {
            switch (estado) {
            case TState::TInsert:
                CadastroCentroCusto::inserir(
                    servidor, {empresa, cc.codigo, cc.descricao, cc.situacao, cc.usuario, cc.agora});
                return;
            case TState::TAlterando:
                CadastroCentroCusto::atualizar(servidor, cc);
                return;
            case TState::TNenhum:
                break;
            }
            // Reached in state TNenhum: the exception takes the save down the failure path, so it
            // is not reported as done.
            throw Exception(QStringLiteral("Nenhum centro de custo em edição."));
        },
        [this] {
            toast(QStringLiteral("DADOS GRAVADO COM SUCESSO!"), corSucesso);
            voltarParaLista();
            // The search bar was not touched by limparCampos, so the same search runs again and
            // shows the saved record if it matches. The save's overlay is already hidden by then
            // and cannot remove the one this read puts up.
            btnSearchClick();
        },
        falhaRegistrada(QStringLiteral("gravarDados"),
                        QStringLiteral("OCORREU EU ERRO AO GRAVAR OS DADOS. ")));
}
