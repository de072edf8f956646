/*
 * Lists the items of the active company and opens one for editing or viewing, together with its
 * supplier relations. abrirItem copies the chosen row into the fields, reads relations and item
 * types on a worker, and sets iState only when that read succeeds; saving and removing a relation
 * then depend on iState being TEditando. m_produtoID ties the page to its item and is set after
 * limparCampos, which empties it. The spreadsheet upload is separate and works from a chosen file,
 * without an open item.
 */
#include "uRelacaoItens.h"
#include "ui_uRelacaoItens.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "RelacaoItens.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QAction>
#include <QSortFilterProxyModel>

namespace {

// Shared by saving an item and sending a spreadsheet, so a change of wording shows in both.
const QString erroGravarProduto = QStringLiteral("Ocorreu um erro ao gravar os dados do produto. ");

} // namespace

TfrmRelacaoItens::TfrmRelacaoItens(AmbienteCadastro ambiente, QWidget* parent)
    : JanelaCadastro(std::move(ambiente), parent)
    , m_ui(std::make_unique<Ui::TfrmRelacaoItens>()) {
    m_ui->setupUi(this);
    // The tables get their columns before the models below are built on them.
    RelacaoItens::declararLista(tableProduto);
    RelacaoItens::declararRelacionamento(tableRelacionamento);
    RelacaoItens::declararTipoItem(tableTipoItem);
    // Items are not created here: the menu is the edit and the import, both under the edit right.
    Partes partes = partesDe(*m_ui, m_ui->GridListaItens);
    partes.menu = {m_ui->btnEditar, m_ui->btnImportarPlanilha};
    partes.realcados = {m_ui->btnEditar, m_ui->btnVisualizar, m_ui->btnImportarPlanilha, m_ui->btnGravar,
                        m_ui->btnVoltar};
    partes.rotuloEmpresa = m_ui->lblEmpresa;
    // The five widths belong to the five titled columns, which come first; the five untitled ones
    // are repeated in the last list. They carry values the code needs, such as PROD_ID for opening
    // an item and TipoItem for choosing its type.
    montar(
        partes,
        {&tableProduto,
         new CadastroModel(
             tableProduto,
             {{QStringLiteral("PROD_CODIGO"), QStringLiteral("Código")},
              {QStringLiteral("PROD_DESCRICAO"), QStringLiteral("Descrição"), TFDMemTableColuna::Descritiva},
              {QStringLiteral("PROD_UNIDADE"), QStringLiteral("Und")},
              {QStringLiteral("PROD_NCM"), QStringLiteral("Ncm")},
              {QStringLiteral("TP_DESCRICAO"), QStringLiteral("Tipo Item"), TFDMemTableColuna::Descritiva},
              {QStringLiteral("PROD_ID"), QString()},
              {QStringLiteral("PROD_FK_EMPRESA"), QString()},
              {QStringLiteral("PROD_INTEGRADO"), QString()},
              {QStringLiteral("PROD_FK_TIPO_ITEM"), QString()},
              {QStringLiteral("TipoItem"), QString()}},
             QString(), this),
         RelacaoItens::declararLista,
         {300, 450, 50, 100, 200},
         {QStringLiteral("PROD_ID"), QStringLiteral("PROD_FK_EMPRESA"), QStringLiteral("PROD_INTEGRADO"),
          QStringLiteral("PROD_FK_TIPO_ITEM"), QStringLiteral("TipoItem")}});
    m_modeloFornecedores = new CadastroModel(
        tableRelacionamento,
        {{QStringLiteral("RELPF_COD_PRODUTO"), QStringLiteral("Cod. Produto Fornecedor")},
         {QStringLiteral("RELPF_DESCRICAO_PRODUTO"), QStringLiteral("Descrição Produto Fornecedor"),
          TFDMemTableColuna::Descritiva},
         {QStringLiteral("FORNEC_CNPJ"), QStringLiteral("CNPJ Forencedor")},
         {QStringLiteral("FORNEC_RAZAO"), QStringLiteral("Razão Fornecedor"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("FORNEC_ID"), QString()}},
        QString(), this);
    m_proxyFornecedores = new QSortFilterProxyModel(this);
    // Four widths for the four titled columns. FORNEC_ID stays in the model without a title
    // because removing a relation needs it.
    Cadastro::configurarGrade(m_ui->gridFornecedores, m_proxyFornecedores, m_modeloFornecedores,
                              {200, 350, 150, 250}, {QStringLiteral("FORNEC_ID")});
    m_acExcluir = new QAction(QStringLiteral("Excluir relação com fornecedor"), this);
    // With this policy a right click on the grid offers the actions added to it, so adding the
    // action is all the menu needs.
    m_ui->gridFornecedores->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ui->gridFornecedores->addAction(m_acExcluir);

    connect(m_ui->btnVisualizar, &QPushButton::clicked, this, &TfrmRelacaoItens::btnVisualizarClick);
    connect(m_ui->btnImportarPlanilha, &QPushButton::clicked, this,
            &TfrmRelacaoItens::btnImportarPlanilhaClick);
    connect(m_acExcluir, &QAction::triggered, this, &TfrmRelacaoItens::acDeleteRelacaoFornecedorExecute);
}

TfrmRelacaoItens::~TfrmRelacaoItens() {
    // Has to happen in this destructor: the widgets and tables used by the callbacks are gone by
    // the time the base class is destroyed.
    encerrarTarefasDe(this);
}

bool TfrmRelacaoItens::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    // Either condition is enough here: a login where funcionario() is true may edit even when its
    // profile lacks the right. Without a profile, other logins can view but not edit.
    abrir(dados, dados.funcionario() || (perfil && perfil->RelacaoItensEditar));
    return false;
}

void TfrmRelacaoItens::aplicarDireitos() {
    habilitarMenu(true);
    // This button is not among the menu parts, so it is enabled separately; abrirItem asks for the
    // edit right only when editing.
    m_ui->btnVisualizar->setEnabled(true);
}

void TfrmRelacaoItens::aoTrocarEmpresa() {
    // The fields, the item id and the supplier rows belong to the previous company and must not
    // stay open under the new one.
    limparCampos();
}

QString TfrmRelacaoItens::sqlLista() const {
    return RelacaoItens::sqlLista(SqlText::IdDeTexto(m_dados.EmpresaAtivaID),
                                  m_ui->edtCampoPesquisa->currentIndex(), m_ui->edtPesquisa->text(),
                                  m_ui->edtOrdenar->currentIndex());
}

void TfrmRelacaoItens::btnSearchClick() {
    // Without an active company there is no id to build the query from, so the search quietly does
    // nothing.
    if (!m_dados.EmpresaAtivaID.isEmpty())
        pesquisar();
}

void TfrmRelacaoItens::limparCampos() {
    for (QLineEdit* campo : {m_ui->edtCodItem, m_ui->edtDescricao, m_ui->edtNCM, m_ui->edtUnidade})
        campo->clear();
    m_ui->edtCodItem->setMaxLength(tamanhoCodigo);
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->edtNCM->setMaxLength(tamanhoNCM);
    m_ui->edtUnidade->setMaxLength(tamanhoUnidade);
    m_ui->edtTipoItem->clear();
    m_produtoID.clear();
    // The model is reloaded right after the table is emptied, or the grid would go on presenting
    // rows that no longer exist.
    tableRelacionamento.EmptyDataSet();
    m_modeloFornecedores->recarregar();
}

void TfrmRelacaoItens::btnEditarClick() {
    abrirItem(TState::TEditando);
}

void TfrmRelacaoItens::btnVisualizarClick() {
    abrirItem(TState::TVisualizando);
}

void TfrmRelacaoItens::abrirItem(TState estado) {
    // An item opens only from the list page, so a second call cannot replace an item already on
    // screen.
    if (!naLista())
        return;
    if (estado == TState::TEditando && !m_podeEditar)
        return;
    const int linha = linhaEscolhida();
    // Starting at 0 lets one test below cover both a missing row and a record without a valid id.
    // Row 4 of five becomes record 5; row -1 leaves the id at 0 and gives the message.
    qint64 id = 0;
    if (linha >= 0 && linha < tableProduto.RecordCount()) {
        tableProduto.SetRecNo(linha + 1);
        id = tableProduto.FieldByName(QStringLiteral("PROD_ID"))->AsLargeInt();
    }
    if (id < 1)
        return erro(estado == TState::TEditando ? QStringLiteral("Não há dados para editar.")
                                                : QStringLiteral("Não há dados para ser exibidos."));
    // Called once a valid row is known and before the new values are set, since it also clears
    // m_produtoID. It does not touch tableProduto, so the record chosen above stays current.
    limparCampos();
    m_produtoID = QString::number(id);
    const auto campo = [&](const char* nome) {
        return tableProduto.FieldByName(QLatin1String(nome))->AsString();
    };
    Cadastro::definirTexto(m_ui->edtCodItem, campo("PROD_CODIGO"), tamanhoCodigo);
    Cadastro::definirTexto(m_ui->edtDescricao, campo("PROD_DESCRICAO"), tamanhoDescricao);
    Cadastro::definirTexto(m_ui->edtNCM, campo("PROD_NCM"), tamanhoNCM);
    Cadastro::definirTexto(m_ui->edtUnidade, campo("PROD_UNIDADE"), tamanhoUnidade);
    // Read now and captured by value, so the reply does not depend on where the list table stands
    // by then.
    const qint64 tipoItem = tableProduto.FieldByName(QStringLiteral("TipoItem"))->AsLargeInt();
    // Shared by the id conversion and the worker. It clears the fields already filled, so a failed
    // read leaves no half-loaded item behind; the detail goes to the log and the user gets a
    // general message.
    const auto falhou = [this](const QString& motivo) {
        registrar(QStringLiteral("carregarItem"), motivo);
        limparCampos();
        erro(QStringLiteral("Erro ao carregar os dados para edição."));
    };
    qint64 empresa = 0;
    try {
        empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
    } catch (const std::exception& e) {
        return falhou(mensagemDe(e));
    }
    emSegundoPlano(
        QStringLiteral("aguarde. carregando dados..."),
        [servidor = m_ambiente.servidor, id, empresa] {
            return RelacaoItens::lerItem(servidor, id, empresa);
        },
        [this, estado, tipoItem](RelacaoItens::DadosItem d) {
            // The table is replaced first and the model reloaded next, so that the grid shows the
            // new relations.
            tableRelacionamento = std::move(d.relacoes);
            m_modeloFornecedores->recarregar();
            preencherTipos(std::move(d.tipos), tipoItem);
            iState = estado;
            // Viewing saves nothing and removes no supplier relation.
            const bool editando = estado == TState::TEditando;
            m_ui->grpDadosItem->setEnabled(true);
            // Disabling the group is one of the conditions acDeleteRelacaoFornecedorExecute
            // checks, so the context action has no effect while viewing.
            m_ui->grpFornecedores->setEnabled(editando);
            m_ui->btnGravar->setVisible(editando);
            mostrarPaginaDados();
        },
        falhou);
}

void TfrmRelacaoItens::preencherTipos(TFDMemTable tipos, qint64 tipoItem) {
    tableTipoItem = std::move(tipos);
    m_ui->edtTipoItem->clear();
    tableTipoItem.First();
    // An empty result, or a first record whose id is not positive, leaves the box without choices.
    if (tableTipoItem.IsEmpty() || tableTipoItem.FieldByName(QStringLiteral("TP_ID"))->AsLargeInt() <= 0)
        return;
    int escolhido = -1;
    for (; !tableTipoItem.Eof(); tableTipoItem.Next()) {
        // The count before adding is the index the entry is about to get. With ids 1, 4 and 9 and
        // an item of type 4, the count is 1 at the second record, so index 1 is chosen.
        if (tableTipoItem.FieldByName(QStringLiteral("TP_ID"))->AsLargeInt() == tipoItem)
            escolhido = m_ui->edtTipoItem->count();
        m_ui->edtTipoItem->addItem(tableTipoItem.FieldByName(QStringLiteral("TP_DESCRICAO"))->AsString(),
                                   tableTipoItem.FieldByName(QStringLiteral("TP_ID"))->AsLargeInt());
    }
    // Qt selects the first entry added to an empty box; setting -1 when no type matched undoes
    // that, so a save does not assign a type nobody picked.
    m_ui->edtTipoItem->setCurrentIndex(escolhido);
}

void TfrmRelacaoItens::btnVoltarClick() {
    // Leaving the editing state makes later calls to save or remove a relation return at once.
    iState = TState::TNenhum;
    voltarParaLista();
}

void TfrmRelacaoItens::btnGravarClick() {
    // Saving needs both the editing state and the data page; a call while viewing or from the list
    // is ignored.
    if (iState != TState::TEditando || naLista())
        return;
    RelacaoItens::Item item;
    try {
        item.codigo = m_ui->edtCodItem->text();
        item.descricao = m_ui->edtDescricao->text();
        item.unidade = m_ui->edtUnidade->text();
        item.ncm = m_ui->edtNCM->text();
        // Trimming is only for the emptiness test; the code and description are passed on as
        // typed, and their length is checked with any outer spaces included.
        if (item.codigo.trimmed().isEmpty())
            return erro(QStringLiteral("Erro. Informe o código do item."));
        if (item.descricao.trimmed().isEmpty())
            return erro(QStringLiteral("Erro. Informe a descrição do item."));
        Cadastro::exigirTamanho(item.codigo, tamanhoCodigo, QStringLiteral("Código Item"));
        Cadastro::exigirTamanho(item.descricao, tamanhoDescricao, QStringLiteral("Descrição Item"));
        Cadastro::exigirTamanho(item.unidade, tamanhoUnidade, QStringLiteral("Unidade"));
        Cadastro::exigirTamanho(item.ncm, tamanhoNCM, QStringLiteral("NCM"));
        item.id = SqlText::IdDeTexto(m_produtoID);
        // With no type selected, item.tipo keeps the initial value of the Item structure.
        if (m_ui->edtTipoItem->currentIndex() >= 0)
            item.tipo = m_ui->edtTipoItem->currentData().toLongLong();
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    emSegundoPlano(
        QStringLiteral("gravando dados..."),
        [servidor = m_ambiente.servidor, item] { RelacaoItens::gravar(servidor, item); },
        [this] {
            // Going back comes first and ends the edit; the search then brings the corrected item
            // into the list.
            btnVoltarClick();
            btnSearchClick();
        },
        falhaRegistrada(QStringLiteral("gravarDados"), erroGravarProduto));
}

void TfrmRelacaoItens::acDeleteRelacaoFornecedorExecute() {
    // Only while the item is being edited: viewing changes nothing.
    if (iState != TState::TEditando || naLista() || !m_ui->grpFornecedores->isEnabled())
        return;
    const int linha = Cadastro::linhaAtual(m_ui->gridFornecedores, m_proxyFornecedores);
    if (linha < 0 || linha >= tableRelacionamento.RecordCount())
        return;
    tableRelacionamento.SetRecNo(linha + 1);
    const qint64 fornecedor = tableRelacionamento.FieldByName(QStringLiteral("FORNEC_ID"))->AsLargeInt();
    if (fornecedor == 0)
        return;
    // Created before the ids are converted, so a bad id and a failure on the worker are reported
    // in the same way.
    const auto falhou =
        falhaRegistrada(QStringLiteral("excluir"),
                        QStringLiteral("Erro. Não foi possivel excluir a relação do item com o fornecedor."),
                        TipoMensagem::Aviso);
    qint64 empresa = 0, produto = 0;
    try {
        empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        produto = SqlText::IdDeTexto(m_produtoID);
    } catch (const std::exception& e) {
        return falhou(mensagemDe(e));
    }
    emSegundoPlano(
        QStringLiteral("aguarde. excluindo registro."),
        [servidor = m_ambiente.servidor, empresa, produto, fornecedor] {
            return RelacaoItens::excluirRelacao(servidor, empresa, produto, fornecedor);
        },
        [this](RelacaoItens::Exclusao ex) {
            // Removal and rereading are reported separately. If the removal worked but the reread
            // failed, the grid keeps its old rows and the read error is shown; if the removal
            // failed but the reread worked, the rows are refreshed and the warning appears.
            if (ex.falhaLeitura.isEmpty()) {
                tableRelacionamento = std::move(ex.relacoes);
                m_modeloFornecedores->recarregar();
            }
            if (!ex.ok)
                erro(QStringLiteral("Erro. Não foi possivel excluir a relação do item com o fornecedor."),
                     TipoMensagem::Aviso);
            if (!ex.falhaLeitura.isEmpty()) {
                registrar(QStringLiteral("relacoes"), ex.falhaLeitura);
                erro(Cadastro::erroDeLeitura(ex.falhaLeitura));
            }
        },
        falhou);
}

void TfrmRelacaoItens::btnImportarPlanilhaClick() {
    if (!m_podeEditar)
        return erro(QStringLiteral("Erro. Seu perfil não permite importar planilhas de itens."));
    // The company id is converted before the file dialog, so the user is not asked for a file that
    // could not be sent.
    qint64 empresa = 0;
    try {
        empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    // Despite its name, erro shows the kind of message it is given; here it is a notice before the
    // file is chosen.
    erro(QStringLiteral(
             "Para importação dos itens por planilha, é necessário que as colunas esteja de acordo com "
             "sequencia definida!\rCaso tenha dúvida sobre a sequencia correta, favor entrar em contato "
             "com o suporte."),
         TipoMensagem::Aviso);
    const QString caminho = m_ambiente.dialogos->abrirArquivo(this, QStringLiteral("Importar Planilha"),
                                                              QStringLiteral("Arquivo Excel (*.xls *.xlsx)"));
    // An empty path means no file was chosen, so nothing is sent.
    if (caminho.isEmpty())
        return;
    // The time is taken once from the environment's clock on this side and handed to the worker as
    // a value.
    const QDateTime agora = m_ambiente.agora();
    emSegundoPlano(
        QStringLiteral("aguarde. gravando arquivo..."),
        [servidor = m_ambiente.servidor, caminho, empresa, agora] {
            RelacaoItens::enviarPlanilha(servidor, caminho, empresa, agora);
        },
        [this] {
            // The list is not searched again: the file has only been delivered, and the items
            // appear after the server has processed it.
            erro(QStringLiteral(
                     "Seu arquivo foi gravado com sucesso! \rNossos servidores logo irá processar os dados "
                     "de entrada. Dentro de alguns minutos consulte os itens."),
                 TipoMensagem::Informacao);
        },
        falhaRegistrada(QStringLiteral("enviarPlanilha"), erroGravarProduto));
}
