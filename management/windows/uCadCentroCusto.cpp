/*
 * Lets a user search, create and change the cost centres of the active company. ChamaForm stores
 * the login record and the right to edit, and a search fills tableListaCentroCusto, which the grid
 * shows through m_modelo and m_proxy. Novo and Editar set iState and open the data page. Gravar
 * then checks the fields on the UI thread, writes on a worker and, on success, returns to the list
 * and searches again. iState chooses between insert and update, so it has to be set before a save.
 */
#include "uCadCentroCusto.h"
#include "ui_uCadCentroCusto.h"

#include "AvisoListaVazia.h"
#include "CadastroCentroCusto.h"
#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QSortFilterProxyModel>

TfrmCadCentroCusto::TfrmCadCentroCusto(AmbienteCadastro ambiente, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::TfrmCadCentroCusto>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    // The table gets its columns before the model is built on it, so the grid has a layout even
    // before the first search.
    CadastroCentroCusto::declarar(tableListaCentroCusto);
    // The three columns with an empty title are the ones named again in the last list given to
    // configurarGrade, and the four widths there belong to the titled ones. They stay in the table
    // because the code needs them: btnEditarClick, for instance, reads CC_ID.
    m_modelo = new CadastroModel(tableListaCentroCusto,
                                 {{QStringLiteral("CC_SITUACAO"), QStringLiteral("Situação")},
                                  {QStringLiteral("CC_CODIGO"), QStringLiteral("Código")},
                                  {QStringLiteral("CC_DESCRICAO"), QStringLiteral("Descrição Centro Custo"),
                                   TFDMemTableColuna::Descritiva},
                                  {QStringLiteral("CC_DATA_CADASTRO"), QStringLiteral("Data de Cadastro")},
                                  {QStringLiteral("CC_ID"), QString()},
                                  {QStringLiteral("CC_FK_EMPRESA"), QString()},
                                  {QStringLiteral("CC_FK_USUARIO"), QString()}},
                                 QStringLiteral("CC_SITUACAO"), this);
    m_proxy = new QSortFilterProxyModel(this);
    Cadastro::configurarGrade(
        m_ui->GridListaCentroCusto, m_proxy, m_modelo, {100, 150, 400, 150},
        {QStringLiteral("CC_ID"), QStringLiteral("CC_FK_EMPRESA"), QStringLiteral("CC_FK_USUARIO")});
    m_ui->edtPesqSituacao->setCurrentIndex(1);
    Cadastro::maiusculas(m_ui->edtCodigo);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    Cadastro::realcarAoPassar({m_ui->btnNovo, m_ui->btnEditar, m_ui->btnGravar, m_ui->btnVoltar});
    // Gathers what a search needs to refill this window's list. It copies the m_modelo pointer, so
    // it must be filled after the model is created; earlier it would hold null.
    m_lista = {this,
               m_ui->GridListaCentroCusto,
               &tableListaCentroCusto,
               m_modelo,
               CadastroCentroCusto::declarar,
               QStringLiteral("TfrmCadCentroCusto"),
               [this](const QString& mensagem) { toast(mensagem, corErro); }};

    connect(m_ui->btnSearch, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnSearchClick);
    connect(m_ui->edtPesquisa, &QLineEdit::returnPressed, this, &TfrmCadCentroCusto::btnSearchClick);
    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnNovoClick);
    connect(m_ui->btnEditar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnEditarClick);
    connect(m_ui->btnGravar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnGravarClick);
    connect(m_ui->btnVoltar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnVoltarClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnSairClick);
}

// Background saves are started with this window as their owner and their callbacks use its
// members, so the tasks are ended here, while those members still exist.
TfrmCadCentroCusto::~TfrmCadCentroCusto() {
    encerrarTarefasDe(this);
}

// The result is false whenever the method returns; a failure is told by the exception alone.
bool TfrmCadCentroCusto::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    try {
        m_dados = dados;
        // A loaded profile decides by itself, and funcionario() counts only when there is none. An
        // employee whose profile has CentroCustoEditar off therefore cannot edit.
        m_podeEditar = perfil ? perfil->CentroCustoEditar : dados.funcionario();
        // Rows of one company must not remain on screen under the name of another. Opening again
        // for the same company keeps the rows found before.
        if (dados.EmpresaAtivaID != m_empresaMostrada) {
            m_empresaMostrada = dados.EmpresaAtivaID;
            tableListaCentroCusto.EmptyDataSet();
            m_modelo->recarregar();
            listaAguardaBusca(m_ui->GridListaCentroCusto);
            m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
        }
        m_ui->lblEmpresa->setText(Cadastro::rotuloEmpresa(dados));
        // Already on screen, the window gets no show event: the rights of this login apply now.
        if (isVisible() && naLista())
            habilitarMenu(true);
        // On a hidden window this leads to showEvent and FormShow, which go back to the list page.
        // On a window already shown there is no such event, so for the same company an open data
        // page stays as it is.
        show();
        raise();
        activateWindow();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    return false;
}

void TfrmCadCentroCusto::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmCadCentroCusto::FormShow() {
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    habilitarMenu(true);
}

// The argument says whether the current page allows the two buttons, and m_podeEditar can still
// hold them off. Calling this with true never gives a right the login lacks.
void TfrmCadCentroCusto::habilitarMenu(bool habilitar) {
    m_ui->btnNovo->setEnabled(habilitar && m_podeEditar);
    m_ui->btnEditar->setEnabled(habilitar && m_podeEditar);
}

bool TfrmCadCentroCusto::naLista() const {
    return m_ui->tabControl->currentWidget() == m_ui->pageLista;
}

void TfrmCadCentroCusto::toast(const QString& texto, QRgb cor) {
    m_toast = {texto, cor};
    TLoading::ToastMessage(this, texto, Qt::AlignTop, cor, corTextoToast, 5);
}

// The search text, order and situation are read when carregarLista calls the function. "Ativo"
// becomes "A", "Inativo" becomes "I", and any other entry passes a null string as the situation.
void TfrmCadCentroCusto::btnSearchClick() {
    Cadastro::carregarLista(m_ambiente.servidor, m_lista, [this] {
        const QString situacao = m_ui->edtPesqSituacao->currentText();
        return CadastroCentroCusto::sqlLista(SqlText::IdDeTexto(m_dados.EmpresaAtivaID),
                                             situacao == QLatin1String("Ativo")     ? QStringLiteral("A")
                                             : situacao == QLatin1String("Inativo") ? QStringLiteral("I")
                                                                                    : QString(),
                                             m_ui->edtCampoPesquisa->currentIndex(),
                                             m_ui->edtPesquisa->text(), m_ui->edtOrdenar->currentIndex());
    });
}

// Besides emptying the texts, this sets the length limits again and puts the situation at index 0,
// which btnGravarClick stores as "A". A new cost centre thus starts as active.
void TfrmCadCentroCusto::limparCampos() {
    for (QLineEdit* campo : {m_ui->edtID, m_ui->edtCodigo, m_ui->edtDescricao})
        campo->clear();
    m_ui->edtCodigo->setMaxLength(tamanhoCodigo);
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->edtSituacao->setCurrentIndex(0);
}

// linha counts from 0 as rows of the table, while SetRecNo counts from 1: row 0 is record 1. The
// caller must have checked the range.
void TfrmCadCentroCusto::carregarCampos(int linha) {
    tableListaCentroCusto.SetRecNo(linha + 1);
    m_ui->edtID->setText(tableListaCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsString());
    Cadastro::definirTexto(m_ui->edtCodigo,
                           tableListaCentroCusto.FieldByName(QStringLiteral("CC_CODIGO"))->AsString(),
                           tamanhoCodigo);
    Cadastro::definirTexto(m_ui->edtDescricao,
                           tableListaCentroCusto.FieldByName(QStringLiteral("CC_DESCRICAO"))->AsString(),
                           tamanhoDescricao);
    // Any stored value other than "A" selects index 1, which a save writes back as "I".
    m_ui->edtSituacao->setCurrentIndex(
        tableListaCentroCusto.FieldByName(QStringLiteral("CC_SITUACAO"))->AsString() == QLatin1String("A")
            ? 0
            : 1);
}

void TfrmCadCentroCusto::btnNovoClick() {
    limparCampos();
    iState = TState::TInsert;
    habilitarMenu(false);
    m_ui->tabControl->setCurrentWidget(m_ui->pageDados);
}

void TfrmCadCentroCusto::btnEditarClick() {
    // The grid may be sorted, so its current row is turned through m_proxy into a row of the
    // table. A negative result means no row is chosen.
    const int linha = Cadastro::linhaAtual(m_ui->GridListaCentroCusto, m_proxy);
    if (linha < 0 || linha >= tableListaCentroCusto.RecordCount()) {
        toast(QStringLiteral("Selecione um centro de custo para editar. "), corErro);
        return;
    }
    tableListaCentroCusto.SetRecNo(linha + 1);
    // A row with id 0 is treated like no selection, because the update finds its record by this
    // id.
    if (tableListaCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsLargeInt() == 0) {
        toast(QStringLiteral("Selecione um centro de custo para editar. "), corErro);
        return;
    }
    // Clearing comes first; after carregarCampos it would wipe the values just loaded.
    limparCampos();
    iState = TState::TAlterando;
    carregarCampos(linha);
    habilitarMenu(false);
    m_ui->tabControl->setCurrentWidget(m_ui->pageDados);
}

void TfrmCadCentroCusto::btnGravarClick() {
    // State, company and field values are copied before the worker starts, so it never reads the
    // window's controls or members from another thread.
    const TState estado = iState;
    CadastroCentroCusto::Alteracao cc;
    qint64 empresa = 0;
    try {
        cc.descricao = m_ui->edtDescricao->text().trimmed();
        cc.codigo = m_ui->edtCodigo->text().trimmed().toUpper();
        // Emptiness is judged after trimming, so three spaces count as empty. A code typed as "
        // ab1 " is checked and stored as "AB1".
        if (cc.descricao.isEmpty())
            return toast(QStringLiteral("Informe uma descrição para o centro de custo! "), corErro);
        if (cc.codigo.isEmpty())
            return toast(QStringLiteral("Informe um código para o centro de custo! "), corErro);
        Cadastro::exigirTamanho(cc.descricao, tamanhoDescricao,
                                QStringLiteral("Descrição do Centro de Custo"));
        Cadastro::exigirTamanho(cc.codigo, tamanhoCodigo, QStringLiteral("Código"));
        // An update needs the record's id and an insert needs the company. The one not used keeps
        // its initial value.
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
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    // The log keeps the real reason while the user sees a general message. The fields and iState
    // are left alone, so the user can correct and save again from the same page.
    const auto falhou = [this](const QString& motivo) {
        TLoading::Hide(this);
        m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                            QStringLiteral("TfrmCadCentroCusto.gravarDados"), motivo);
        toast(QStringLiteral("OCORREU EU ERRO AO GRAVAR OS DADOS. "), corErro);
    };
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, cc, estado, empresa] {
            switch (estado) {
            case TState::TInsert:
                CadastroCentroCusto::inserir(
                    servidor, {empresa, cc.codigo, cc.descricao, cc.situacao, cc.usuario, cc.agora});
                return;
            case TState::TAlterando:
                CadastroCentroCusto::atualizar(servidor, cc);
                return;
            // A save before Novo or Editar has set the state falls through to the exception and
            // writes nothing.
            case TState::TNenhum:
                break;
            }
            throw Exception(QStringLiteral("Nenhum centro de custo em edição."));
        },
        [this] {
            TLoading::Hide(this);
            toast(QStringLiteral("DADOS GRAVADO COM SUCESSO!"), corSucesso);
            limparCampos();
            habilitarMenu(true);
            m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
            // The new search uses the filters now on screen, so a record saved as "I" does not
            // come back while the list is limited to active ones.
            btnSearchClick();
        },
        falhou);
}

// Typed changes are dropped without a question. iState keeps its last value, which does no harm to
// the next edit because Novo and Editar both set it.
void TfrmCadCentroCusto::btnVoltarClick() {
    limparCampos();
    habilitarMenu(true);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
}

void TfrmCadCentroCusto::btnSairClick() {
    close();
}
