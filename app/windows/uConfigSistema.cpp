/*
 * Shows and edits the settings of one company. preparar must come first: it stores the login
 * record, the ids and the edit right that the other methods use, then starts the load. Each server
 * call goes through executarEmSegundoPlano as three functions: one that works on captured copies
 * and touches no widget, one that puts the result in the window, and one that reports the failure.
 * The fields are saved only by btnSalvarClick, while adicionar and remover write a folder change
 * at once.
 */
#include "uConfigSistema.h"
#include "ui_uConfigSistema.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QHeaderView>
#include <QTableWidget>

namespace cfg = ConfiguracaoSistema;

namespace {

struct Carga {
    cfg::Configuracao configuracao;
    // Matched by position: pastas[i] holds the folders of ordemLeitura[i], so reading and showing
    // must follow the same order.
    QList<QList<cfg::Pasta>> pastas;
};

// The reading order of the lists when the window opens.
const cfg::Lista ordemLeitura[] = {cfg::Lista::CopiaNFe, cfg::Lista::CopiaCTe, cfg::Lista::NFeSaida,
                                   cfg::Lista::CTeSaida, cfg::Lista::Servicos};

} // namespace

TfrmConfigSistema::TfrmConfigSistema(AmbienteCadastro ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmConfigSistema>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    // Each entry follows the member order of ListaUi. The button numbers do not follow the lists:
    // CopiaNFe uses EllipsesEditButton3 and CTeSaida uses EllipsesEditButton1.
    m_listas = {
        {cfg::Lista::CopiaNFe,
         m_ui->edtDirCopiaXMLNFe,
         m_ui->EllipsesEditButton3,
         m_ui->btnAddCopiaXMLNFe,
         m_ui->btnExcluiCopiaNFe,
         m_ui->gridCopiaNFe,
         {}},
        {cfg::Lista::CopiaCTe,
         m_ui->edtDirCopiaXMLCTe,
         m_ui->EllipsesEditButton5,
         m_ui->btnAddCopiaCTe,
         m_ui->btnExcluiCopiaCte,
         m_ui->gridCopiaCTe,
         {}},
        {cfg::Lista::NFeSaida,
         m_ui->edtDirArquivoXMLNFeSaida,
         m_ui->EllipsesEditButton4,
         m_ui->btnAddNFeSaida,
         m_ui->btnDeleteNFeSaida,
         m_ui->gridNFeSaida,
         {}},
        {cfg::Lista::CTeSaida,
         m_ui->edtDirArquivoXMLCTeSaida,
         m_ui->EllipsesEditButton1,
         m_ui->btnAddCTeSaida,
         m_ui->btnExcluirCTeSaida,
         m_ui->gridCTeSaida,
         {}},
        {cfg::Lista::Servicos,
         m_ui->edtDirArquivoXMLServico,
         m_ui->EllipsesEditButton2,
         m_ui->btnAddServico,
         m_ui->btnExcluiServico,
         m_ui->gridServicos,
         {}},
    };
    for (ListaUi& l : m_listas) {
        l.grade->setColumnCount(1);
        l.grade->setHorizontalHeaderLabels({QStringLiteral("Diretório")});
        l.grade->setColumnWidth(0, 1000);
        const cfg::Lista lista = l.lista;
        connect(l.adicionar, &QPushButton::clicked, this, [this, lista] { adicionar(lista); });
        connect(l.excluir, &QPushButton::clicked, this, [this, lista] { remover(lista); });
        connect(l.procurar, &QToolButton::clicked, this, [this, campo = l.campo] { procurarPasta(campo); });
    }
    connect(m_ui->EllipsesEditButton6, &QToolButton::clicked, this,
            [this] { procurarPasta(m_ui->edtDirXMLPorFornecedor); });
    // An empty date shows as blank: the lowest date stands for "keep the stored one".
    m_ui->edtDataInicio->setMinimumDate(QDate(1900, 1, 1));
    // One space, because Qt treats an empty special text as none and would show the minimum date
    // itself.
    m_ui->edtDataInicio->setSpecialValueText(QStringLiteral(" "));
    connect(m_ui->btnLimparDataInicio, &QToolButton::clicked, this,
            [this] { m_ui->edtDataInicio->setDate(m_ui->edtDataInicio->minimumDate()); });
    // toggled fires only when the state changes, so limparCampos and mostrarConfiguracao also set
    // the visibility themselves.
    connect(m_ui->cbkTrabalharComCentroCusto, &QCheckBox::toggled, m_ui->LayoutCentroCusto,
            &QWidget::setVisible);
    connect(m_ui->btnSalvar, &QPushButton::clicked, this, &TfrmConfigSistema::btnSalvarClick);
    connect(m_ui->btnCancelar, &QPushButton::clicked, this, &TfrmConfigSistema::btnCancelarClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmConfigSistema::btnSairClick);
    // Enter in a field does nothing: it would press the first button, "Sair", and the typed
    // settings would go unsaved with the window.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    limparCampos();
}

TfrmConfigSistema::~TfrmConfigSistema() {
    // Called in the body, while m_ui and the other members still exist, because the callbacks of
    // this window's tasks use them.
    encerrarTarefasDe(this);
}

void TfrmConfigSistema::preparar(TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    // Kept as a pointer, not a copy: a successful save writes through it, so the record must stay
    // alive as long as this window can save.
    m_dados = &pDadosBasicos;
    m_empresa = SqlText::IdDeTexto(pDadosBasicos.EmpresaAtivaID);
    m_usuario = SqlText::IdDeTexto(pDadosBasicos.UsuarioLogadoID);
    // When funcionario() is true no profile is needed; otherwise a profile with
    // ConfigSistemaEditar must be loaded, so a null one gives no right.
    m_podeEditar = pDadosBasicos.funcionario() || (perfil && perfil->ConfigSistemaEditar);
    m_ui->lblEmpresaAtiva->setText(Cadastro::rotuloEmpresa(pDadosBasicos));
    aplicarDireito();
    BuscaDadosConfiguracao();
}

void TfrmConfigSistema::ChamaForm(TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    try {
        preparar(pDadosBasicos, perfil);
    } catch (const std::exception& e) {
        // Covers what preparar throws itself. A failed load does not come this way:
        // BuscaDadosConfiguracao shows it in its own failure callback.
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    exec();
}

// Sets the controls only. btnSalvarClick, adicionar and remover test m_podeEditar again, since
// they are public and can be called without a click.
void TfrmConfigSistema::aplicarDireito() {
    m_ui->recPersonalizacao->setEnabled(m_podeEditar);
    // The supplier folder's browse button and field stay usable; the value is not saved without the right.
    for (const ListaUi& l : m_listas) {
        l.adicionar->setEnabled(m_podeEditar);
        l.excluir->setEnabled(m_podeEditar);
    }
}

TfrmConfigSistema::ListaUi& TfrmConfigSistema::listaUi(cfg::Lista lista) {
    for (ListaUi& l : m_listas)
        if (l.lista == lista)
            return l;
    // Reached only for a key the constructor did not register; first() needs a list that is not
    // empty, which the five entries guarantee.
    return m_listas.first();
}

void TfrmConfigSistema::erro(const QString& texto) {
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, texto);
}

void TfrmConfigSistema::mostrarGrades(bool mostrar) {
    for (const ListaUi& l : m_listas)
        l.grade->setVisible(mostrar);
}

void TfrmConfigSistema::limparCampos() {
    m_ui->edtNSUNFe->clear();
    m_ui->edtUltimoNSUCte->clear();
    for (QCheckBox* c : {m_ui->cbkCapicom, m_ui->cbkAmbienteWebService, m_ui->cbkTrabalharComCentroCusto,
                         m_ui->cbkRelacionarProdutoFornecedor, m_ui->cbkUsaCertificadoCadEmpresa,
                         m_ui->cbkNaoExibeMaisTelaReelacaoItens, m_ui->cbkRelacionarProdFornecedor})
        c->setChecked(false);
    // Needed even after the loop: a box that was already off emits no toggled, and the layout
    // would stay as it was.
    m_ui->LayoutCentroCusto->setVisible(false);
    m_ui->edtDataInicio->setDate(m_ambiente.agora().date());
    for (const ListaUi& l : m_listas)
        l.campo->clear();
    m_ui->edtDirXMLPorFornecedor->clear();
}

void TfrmConfigSistema::mostrarConfiguracao(const cfg::Configuracao& c) {
    // The row as read goes to cfg::gravar together with the new values, so it must be replaced at
    // each load.
    m_lida = c;
    // criada tells that this load created the row, which counts as an insert; a row that was
    // already there counts as an edit.
    iState = c.criada ? TState::tsInsert : TState::tsEdit;
    m_ui->edtNSUNFe->setText(QString::number(c.nsuNFe));
    m_ui->edtUltimoNSUCte->setText(QString::number(c.nsuCTe));
    m_ui->cbkCapicom->setChecked(c.capicom);
    m_ui->cbkAmbienteWebService->setChecked(c.producao);
    m_ui->cbkTrabalharComCentroCusto->setChecked(c.centroCusto);
    m_ui->LayoutCentroCusto->setVisible(c.centroCusto);
    // Qt refuses to uncheck the checked button of an auto-exclusive group. With the rule off for a
    // moment, a type that is neither V nor P can leave both buttons off; otherwise the button of
    // an earlier load would stay on.
    m_ui->rbCentroCustoValor->setAutoExclusive(false);
    m_ui->rbCentroCustoPercentual->setAutoExclusive(false);
    m_ui->rbCentroCustoValor->setChecked(c.tipoCentroCusto == u"V");
    m_ui->rbCentroCustoPercentual->setChecked(c.tipoCentroCusto == u"P");
    m_ui->rbCentroCustoValor->setAutoExclusive(true);
    m_ui->rbCentroCustoPercentual->setAutoExclusive(true);
    m_ui->cbkRelacionarProdutoFornecedor->setChecked(c.relacaoDescricao);
    m_ui->cbkUsaCertificadoCadEmpresa->setChecked(c.certificadoBanco);
    m_ui->cbkNaoExibeMaisTelaReelacaoItens->setChecked(c.naoExibirEstoque);
    m_ui->cbkRelacionarProdFornecedor->setChecked(c.relacaoCodigoFornecedor);
    m_ui->edtDirXMLPorFornecedor->setText(c.pastaFornecedor);
    // A row just created starts at today. A stored row without a date gets the field's minimum,
    // which shows as blank, and btnSalvarClick turns that back into no date.
    if (c.criada)
        m_ui->edtDataInicio->setDate(m_ambiente.agora().date());
    else
        m_ui->edtDataInicio->setDate(c.dataInicio.value_or(m_ui->edtDataInicio->minimumDate()));
}

// Keeps the grid and l.pastas in step: row r shows l.pastas[r], which is how remover gets from the
// current row to an id.
void TfrmConfigSistema::mostrarPastas(ListaUi& l, const QList<cfg::Pasta>& pastas) {
    l.pastas = pastas;
    l.grade->setRowCount(0);
    for (const cfg::Pasta& p : pastas) {
        const int r = l.grade->rowCount();
        l.grade->insertRow(r);
        l.grade->setItem(r, 0, new QTableWidgetItem(p.caminho));
    }
    if (!pastas.isEmpty())
        l.grade->selectRow(0);
}

// Reads the row and the five lists in one task, so a failure in one of them fills nothing and the
// fields keep their earlier content. It takes m_empresa and m_usuario as they stand, which is why
// preparar sets them first.
void TfrmConfigSistema::BuscaDadosConfiguracao() {
    TLoading::Show(this, QStringLiteral("carregando dados. aguarde..."));
    mostrarGrades(false);
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_empresa, usuario = m_usuario] {
            Carga c;
            c.configuracao = cfg::carregar(servidor, empresa, usuario);
            for (const cfg::Lista lista : ordemLeitura)
                c.pastas.append(cfg::lerPastas(servidor, lista, empresa));
            return c;
        },
        [this](Carga c) {
            mostrarConfiguracao(c.configuracao);
            for (int i = 0; i < c.pastas.size(); ++i)
                mostrarPastas(listaUi(ordemLeitura[i]), c.pastas[i]);
            TLoading::Hide(this);
            mostrarGrades(true);
        },
        [this](const QString& motivo) {
            // Both outcomes must hide the loading notice and show the grids again, or the lists
            // would stay hidden.
            TLoading::Hide(this);
            mostrarGrades(true);
            erro(QStringLiteral("Erro. ") + motivo);
        });
}

void TfrmConfigSistema::btnSalvarClick() {
    if (!m_podeEditar)
        return erro(QStringLiteral("Usuário logado não tem permissão para alterar a configuração."));
    cfg::Valores v;
    v.capicom = m_ui->cbkCapicom->isChecked();
    v.producao = m_ui->cbkAmbienteWebService->isChecked();
    v.nsuNFe = m_ui->edtNSUNFe->text();
    v.nsuCTe = m_ui->edtUltimoNSUCte->text();
    v.centroCusto = m_ui->cbkTrabalharComCentroCusto->isChecked();
    v.centroCustoValor = m_ui->rbCentroCustoValor->isChecked();
    v.relacaoDescricao = m_ui->cbkRelacionarProdutoFornecedor->isChecked();
    v.certificadoBanco = m_ui->cbkUsaCertificadoCadEmpresa->isChecked();
    // A field at its minimum leaves dataInicio without a value instead of sending the year 1900.
    if (m_ui->edtDataInicio->date() != m_ui->edtDataInicio->minimumDate())
        v.dataInicio = m_ui->edtDataInicio->date();
    v.naoExibirEstoque = m_ui->cbkNaoExibeMaisTelaReelacaoItens->isChecked();
    v.pastaFornecedor = m_ui->edtDirXMLPorFornecedor->text();
    v.relacaoCodigoFornecedor = m_ui->cbkRelacionarProdFornecedor->isChecked();
    TLoading::Show(this, QStringLiteral("gravando dados. aguarde..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa = m_empresa, usuario = m_usuario, v, lida = m_lida] {
            return cfg::gravar(servidor, empresa, usuario, v, lida);
        },
        [this](cfg::Ativa a) {
            m_dados->EmpresaAtivaAmbiente = a.ambiente;
            m_dados->EmpresaAtivaUsaCapicom = a.usaCapicom;
            m_dados->EmpresaAtivaUsaCC = a.usaCC;
            m_dados->EmpresaAtivaTipoCC = a.tipoCC;
            limparCampos();
            TLoading::Hide(this);
            m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao,
                                          QStringLiteral("Dados gravado com sucesso!"));
            m_ambiente.dialogos->mensagem(
                this, TipoMensagem::Informacao,
                QStringLiteral("Para que as alterações tenha efeito, ative a empresa novamente!"));
            close();
        },
        [this](const QString& motivo) {
            // The fields keep what was typed, so nothing the user entered is lost to a refusal.
            TLoading::Hide(this);
            erro(QStringLiteral("Ocorreu um erro ao tentar atualizar os dados. \r") + motivo);
        });
}

// Drops the typed settings, but not folder changes: adicionar and remover have already sent those
// to the server.
void TfrmConfigSistema::btnCancelarClick() {
    limparCampos();
    close();
}

void TfrmConfigSistema::btnSairClick() {
    close();
}

void TfrmConfigSistema::procurarPasta(QLineEdit* campo) {
    const QString pasta = m_ambiente.dialogos->escolherPasta(this, QStringLiteral("Selecione um diretório"));
    // An empty result leaves the field as it was. A chosen folder only fills the field; saving it
    // takes adicionar or btnSalvarClick.
    if (!pasta.isEmpty())
        campo->setText(pasta);
}

void TfrmConfigSistema::adicionar(cfg::Lista lista) {
    if (!m_podeEditar)
        return erro(QStringLiteral("Usuário logado não tem permissão para alterar a configuração."));
    ListaUi& l = listaUi(lista);
    const QString caminho = l.campo->text();
    TLoading::Show(this, cfg::textoAdicao(lista));
    l.grade->hide();
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, lista, empresa = m_empresa, usuario = m_usuario, caminho] {
            // Reading the list back after the insert gives the new folder's id, which remover
            // needs.
            cfg::adicionarPasta(servidor, lista, empresa, usuario, caminho);
            return cfg::lerPastas(servidor, lista, empresa);
        },
        [this, lista](QList<cfg::Pasta> pastas) {
            ListaUi& lu = listaUi(lista);
            mostrarPastas(lu, pastas);
            // Cleared only on success; after a failure the typed path stays for another try.
            lu.campo->clear();
            TLoading::Hide(this);
            lu.grade->show();
        },
        [this, lista](const QString& motivo) {
            TLoading::Hide(this);
            listaUi(lista).grade->show();
            erro(QStringLiteral("Erro. ") + motivo);
        });
}

void TfrmConfigSistema::remover(cfg::Lista lista) {
    if (!m_podeEditar)
        return erro(QStringLiteral("Usuário logado não tem permissão para alterar a configuração."));
    if (m_ambiente.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                      QStringLiteral("Deseja realmente remover o diretório selecionado?")) !=
        Resposta::Sim)
        return;
    ListaUi& l = listaUi(lista);
    const int r = l.grade->currentRow();
    // currentRow is -1 when the grid has no current cell, and the range test then gives id 0,
    // which still goes to removerPasta. With three folders and the second row current, r = 1 and
    // the id is that of l.pastas[1].
    const qint64 id = r >= 0 && r < l.pastas.size() ? l.pastas[r].id : 0;
    TLoading::Show(this, QStringLiteral("excluíndo dados. aguarde..."));
    l.grade->hide();
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, lista, empresa = m_empresa, id] {
            cfg::removerPasta(servidor, lista, empresa, id);
            return cfg::lerPastas(servidor, lista, empresa);
        },
        [this, lista](QList<cfg::Pasta> pastas) {
            ListaUi& lu = listaUi(lista);
            mostrarPastas(lu, pastas);
            TLoading::Hide(this);
            lu.grade->show();
        },
        [this, lista](const QString& motivo) {
            TLoading::Hide(this);
            listaUi(lista).grade->show();
            erro(QStringLiteral("Erro. ") + motivo);
        });
}
