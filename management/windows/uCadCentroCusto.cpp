#include "uCadCentroCusto.h"
#include "ui_uCadCentroCusto.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "ItensNF.h"
#include "Loading.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "Tarefas.h"

#include <QSortFilterProxyModel>

namespace {

void declararCentroCusto(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("CC_ID"), TFieldType::ftInteger},
                           {QStringLiteral("CC_FK_EMPRESA"), TFieldType::ftInteger},
                           {QStringLiteral("CC_DESCRICAO"), TFieldType::ftString},
                           {QStringLiteral("CC_CODIGO"), TFieldType::ftString},
                           {QStringLiteral("CC_DATA_CADASTRO"), TFieldType::ftDateTime},
                           {QStringLiteral("CC_FK_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("CC_SITUACAO"), TFieldType::ftString}});
}

// What the save sends, read from the data page before the worker starts.
struct CentroCusto {
    TfrmCadCentroCusto::TState estado;
    qint64 id = 0;
    qint64 empresa = 0;
    qint64 usuario = 0;
    QString descricao;
    QString codigo;
    QString situacao;
    QDateTime agora;
};

void gravarDados(const TRestServerConfig& servidor, const CentroCusto& cc) {
    TFDMemTable tabela;
    declararCentroCusto(tabela);
    const auto preencher = [&](TFDMemTable& t) {
        t.FieldByName(QStringLiteral("CC_DESCRICAO"))->SetValue(cc.descricao);
        t.FieldByName(QStringLiteral("CC_CODIGO"))->SetValue(cc.codigo);
        t.FieldByName(QStringLiteral("CC_DATA_CADASTRO"))->SetValue(cc.agora);
        t.FieldByName(QStringLiteral("CC_FK_USUARIO"))->SetValue(cc.usuario);
        t.FieldByName(QStringLiteral("CC_SITUACAO"))->SetValue(cc.situacao);
    };
    switch (cc.estado) {
    case TfrmCadCentroCusto::TState::TInsert:
        // One writer of new cost centres, shared with the item allocation's own registration.
        itens::gravarCentroCusto(servidor,
                                 {cc.empresa, cc.codigo, cc.descricao, cc.situacao, cc.usuario, cc.agora});
        return;
    case TfrmCadCentroCusto::TState::TAlterando:
        Cadastro::atualizar(servidor, tabela, QStringLiteral("CENTRO_CUSTO"), QStringLiteral("CC_ID"), cc.id,
                            preencher);
        return;
    case TfrmCadCentroCusto::TState::TNenhum:
        break;
    }
    throw Exception(QStringLiteral("Nenhum centro de custo em edição."));
}

} // namespace

TfrmCadCentroCusto::TfrmCadCentroCusto(AmbienteCadastro ambiente, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_ui(std::make_unique<Ui::TfrmCadCentroCusto>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    declararCentroCusto(tableListaCentroCusto);
    m_modelo = new CadastroModel(tableListaCentroCusto,
                                 {{QStringLiteral("CC_SITUACAO"), QStringLiteral("Situação")},
                                  {QStringLiteral("CC_CODIGO"), QStringLiteral("Código")},
                                  {QStringLiteral("CC_DESCRICAO"), QStringLiteral("Descrição Centro Custo")},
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

    connect(m_ui->btnSearch, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnSearchClick);
    connect(m_ui->edtPesquisa, &QLineEdit::returnPressed, this, &TfrmCadCentroCusto::btnSearchClick);
    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnNovoClick);
    connect(m_ui->btnEditar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnEditarClick);
    connect(m_ui->btnGravar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnGravarClick);
    connect(m_ui->btnVoltar, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnVoltarClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmCadCentroCusto::btnSairClick);
}

TfrmCadCentroCusto::~TfrmCadCentroCusto() {
    encerrarTarefasDe(this);
}

bool TfrmCadCentroCusto::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    try {
        m_dados = dados;
        m_podeEditar = perfil ? perfil->CentroCustoEditar : dados.funcionario();
        if (dados.EmpresaAtivaID != m_empresaMostrada) {
            m_empresaMostrada = dados.EmpresaAtivaID;
            tableListaCentroCusto.EmptyDataSet();
            m_modelo->recarregar();
            m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
        }
        m_ui->lblEmpresa->setText(Cadastro::rotuloEmpresa(dados));
        // Already on screen, the window gets no show event: the rights of this login apply now.
        if (isVisible() && naLista())
            habilitarMenu(true);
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

void TfrmCadCentroCusto::btnSearchClick() {
    QString sql;
    try {
        sql = QStringLiteral("SELECT *  FROM CENTRO_CUSTO   WHERE CC_FK_EMPRESA = ") +
              SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        const QString situacao = m_ui->edtPesqSituacao->currentText();
        if (situacao == QLatin1String("Ativo"))
            sql += QStringLiteral(" AND CC_SITUACAO = ") + SqlText::QuotedStr(QStringLiteral("A"));
        else if (situacao == QLatin1String("Inativo"))
            sql += QStringLiteral(" AND CC_SITUACAO = ") + SqlText::QuotedStr(QStringLiteral("I"));
        const QString texto = m_ui->edtPesquisa->text().trimmed();
        const QStringList campos{QStringLiteral("CC_CODIGO"), QStringLiteral("CC_DESCRICAO")};
        const int escolha = std::max(0, m_ui->edtCampoPesquisa->currentIndex());
        if (!texto.isEmpty())
            sql += QStringLiteral(" AND %1 LIKE ").arg(SqlText::Coluna(campos.value(escolha), campos)) +
                   SqlText::LikeContains(texto);
        sql += QStringLiteral(" ORDER BY ") +
               SqlText::Coluna(campos.value(std::max(0, m_ui->edtOrdenar->currentIndex())), campos);
    } catch (const std::exception& e) {
        // A search text the server could never hold (control characters) finds nothing.
        m_ambiente.servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("TfrmCadCentroCusto"),
                                            mensagemDe(e));
        tableListaCentroCusto.EmptyDataSet();
        m_modelo->recarregar();
        return;
    }
    m_ui->GridListaCentroCusto->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, sql] {
            TFDMemTable lista;
            declararCentroCusto(lista);
            Cadastro::lerLista(servidor, lista, sql);
            return lista;
        },
        [this](TFDMemTable lista) {
            tableListaCentroCusto = std::move(lista);
            m_modelo->recarregar();
            m_ui->GridListaCentroCusto->show();
            TLoading::Hide(this);
        },
        [this](const QString& motivo) {
            m_ui->GridListaCentroCusto->show();
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmCadCentroCusto.lista"), motivo);
            toast(Cadastro::erroDeLeitura(motivo), corErro);
        });
}

void TfrmCadCentroCusto::limparCampos() {
    for (QLineEdit* campo : {m_ui->edtID, m_ui->edtCodigo, m_ui->edtDescricao})
        campo->clear();
    m_ui->edtCodigo->setMaxLength(tamanhoCodigo);
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->edtSituacao->setCurrentIndex(0);
}

void TfrmCadCentroCusto::carregarCampos(int linha) {
    tableListaCentroCusto.SetRecNo(linha + 1);
    m_ui->edtID->setText(tableListaCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsString());
    Cadastro::definirTexto(m_ui->edtCodigo,
                           tableListaCentroCusto.FieldByName(QStringLiteral("CC_CODIGO"))->AsString(),
                           tamanhoCodigo);
    Cadastro::definirTexto(m_ui->edtDescricao,
                           tableListaCentroCusto.FieldByName(QStringLiteral("CC_DESCRICAO"))->AsString(),
                           tamanhoDescricao);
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
    const int linha = Cadastro::linhaAtual(m_ui->GridListaCentroCusto, m_proxy);
    if (linha < 0 || linha >= tableListaCentroCusto.RecordCount()) {
        toast(QStringLiteral("Selecione um centro de custo para editar. "), corErro);
        return;
    }
    tableListaCentroCusto.SetRecNo(linha + 1);
    if (tableListaCentroCusto.FieldByName(QStringLiteral("CC_ID"))->AsLargeInt() == 0) {
        toast(QStringLiteral("Selecione um centro de custo para editar. "), corErro);
        return;
    }
    limparCampos();
    iState = TState::TAlterando;
    carregarCampos(linha);
    habilitarMenu(false);
    m_ui->tabControl->setCurrentWidget(m_ui->pageDados);
}

void TfrmCadCentroCusto::btnGravarClick() {
    CentroCusto cc;
    try {
        cc.descricao = m_ui->edtDescricao->text().trimmed();
        cc.codigo = m_ui->edtCodigo->text().trimmed().toUpper();
        if (cc.descricao.isEmpty())
            return toast(QStringLiteral("Informe uma descrição para o centro de custo! "), corErro);
        if (cc.codigo.isEmpty())
            return toast(QStringLiteral("Informe um código para o centro de custo! "), corErro);
        Cadastro::exigirTamanho(cc.descricao, tamanhoDescricao,
                                QStringLiteral("Descrição do Centro de Custo"));
        Cadastro::exigirTamanho(cc.codigo, tamanhoCodigo, QStringLiteral("Código"));
        cc.estado = iState;
        if (iState == TState::TAlterando)
            cc.id = SqlText::IdDeTexto(m_ui->edtID->text());
        else
            cc.empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        cc.usuario = SqlText::IdDeTexto(m_dados.UsuarioLogadoID);
        cc.situacao = m_ui->edtSituacao->currentIndex() == 0 ? QStringLiteral("A") : QStringLiteral("I");
        cc.agora = m_ambiente.agora();
    } catch (const std::exception& e) {
        return toast(mensagemDe(e), corErro);
    }
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    const auto falhou = [this](const QString& motivo) {
        TLoading::Hide(this);
        m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                            QStringLiteral("TfrmCadCentroCusto.gravarDados"), motivo);
        toast(QStringLiteral("OCORREU EU ERRO AO GRAVAR OS DADOS. "), corErro);
    };
    executarEmSegundoPlano(
        this, [servidor = m_ambiente.servidor, cc] { gravarDados(servidor, cc); },
        [this] {
            TLoading::Hide(this);
            toast(QStringLiteral("DADOS GRAVADO COM SUCESSO!"), corSucesso);
            limparCampos();
            habilitarMenu(true);
            m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
            btnSearchClick();
        },
        falhou);
}

void TfrmCadCentroCusto::btnVoltarClick() {
    limparCampos();
    habilitarMenu(true);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
}

void TfrmCadCentroCusto::btnSairClick() {
    close();
}
