/*
 * Runs a modal window with two pages, the list of profiles and the data of one profile. A search
 * fills the list; New and Edit clear the fields, set iState and m_idEditado and then call
 * carregar, which reads options and rights on a worker and builds one row of ticks per option.
 * Saving collects those rows into one value, writes it on a worker and returns to a refreshed
 * list. iState has to be set before carregar, because the reply uses it to decide whether stored
 * rights are applied to the ticks.
 */
#include "uPerfil.h"
#include "ui_uPerfil.h"

#include "CadastroPerfil.h"
#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "SqlText.h"
#include "Tarefas.h"
#include "uFramePerfil.h"

#include <QCheckBox>
#include <QLabel>
#include <QSortFilterProxyModel>

TfrmPerfil::TfrmPerfil(AmbienteCadastro ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmPerfil>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    CadastroPerfil::declarar(tableListaPerfil);
    // The model works on the member table, so the columns are declared first. PERF_FK_EMPRESA has
    // no heading and is also named to configurarGrade as a column apart from the two that get
    // widths.
    m_modelo = new CadastroModel(
        tableListaPerfil,
        {{QStringLiteral("PERF_ID"), QStringLiteral("ID")},
         {QStringLiteral("PERF_DESCRICAO"), QStringLiteral("Descrição"), TFDMemTableColuna::Descritiva},
         {QStringLiteral("PERF_FK_EMPRESA"), QString()}},
        QString(), this);
    m_proxy = new QSortFilterProxyModel(this);
    Cadastro::configurarGrade(m_ui->GridLista, m_proxy, m_modelo, {100, 500},
                              {QStringLiteral("PERF_FK_EMPRESA")});
    m_ui->edtCampoPesquisa->setCurrentIndex(1);
    Cadastro::maiusculas(m_ui->edtDescricao);
    // Rows are only carriers for the tick boxes, so the list itself has nothing to select.
    m_ui->ListBoxPerfil->setSelectionMode(QAbstractItemView::NoSelection);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    Cadastro::realcarAoPassar({m_ui->btnNovo, m_ui->btnEditar, m_ui->btnGravar, m_ui->btnVoltar});
    // m_lista copies the m_modelo pointer and keeps the address of the table, so it is filled
    // after the model exists and is valid only as long as this window.
    m_lista = {this,
               m_ui->GridLista,
               &tableListaPerfil,
               m_modelo,
               CadastroPerfil::declarar,
               QStringLiteral("TfrmPerfil"),
               [this](const QString& mensagem) { erro(mensagem); }};

    connect(m_ui->btnSearch, &QPushButton::clicked, this, &TfrmPerfil::btnSearchClick);
    connect(m_ui->edtPesquisa, &QLineEdit::returnPressed, this, &TfrmPerfil::btnSearchClick);
    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmPerfil::btnNovoClick);
    connect(m_ui->btnEditar, &QPushButton::clicked, this, &TfrmPerfil::btnEditarClick);
    connect(m_ui->btnGravar, &QPushButton::clicked, this, &TfrmPerfil::btnGravarClick);
    connect(m_ui->btnVoltar, &QPushButton::clicked, this, &TfrmPerfil::btnVoltarClick);
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmPerfil::btnSairClick);
    // Enter in a field must not close the dialog.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
}

TfrmPerfil::~TfrmPerfil() {
    // Runs before the members are destroyed, while the widgets and tables that the task callbacks
    // use still exist.
    encerrarTarefasDe(this);
}

void TfrmPerfil::preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    try {
        m_dados = dados;
        // A loaded profile decides alone, even for a login where funcionario() is true; that flag
        // counts only when perfil is null.
        m_podeEditar = perfil ? perfil->PerfilEditar : dados.funcionario();
        m_ui->lblEmpresa->setText(Cadastro::rotuloEmpresa(dados));
        m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
}

bool TfrmPerfil::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    // Must come before exec: showing the window runs FormShow, which reads the m_podeEditar set
    // here.
    preparar(dados, perfil);
    exec();
    return false;
}

void TfrmPerfil::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfrmPerfil::FormShow() {
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    // Visibility carries the edit right, while the enabled state follows the page: carregar
    // disables both buttons when the data page opens, and saving or going back enables them again.
    m_ui->btnNovo->setVisible(m_podeEditar);
    m_ui->btnEditar->setVisible(m_podeEditar);
    m_ui->btnNovo->setEnabled(true);
    m_ui->btnEditar->setEnabled(true);
}

bool TfrmPerfil::naLista() const {
    return m_ui->tabControl->currentWidget() == m_ui->pageLista;
}

QList<TFramePerfil*> TfrmPerfil::frames() const {
    QList<TFramePerfil*> lista;
    // Rows come back in list order; an item without a TFramePerfil widget yields null from the
    // cast and is left out.
    for (int i = 0; i < m_ui->ListBoxPerfil->count(); ++i)
        if (auto* f =
                qobject_cast<TFramePerfil*>(m_ui->ListBoxPerfil->itemWidget(m_ui->ListBoxPerfil->item(i))))
            lista << f;
    return lista;
}

void TfrmPerfil::erro(const QString& texto) {
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, texto);
}

void TfrmPerfil::btnSearchClick() {
    // The query is passed as a function, so the company, search field and text are read when
    // carregarLista calls it.
    Cadastro::carregarLista(m_ambiente.servidor, m_lista, [this] {
        return CadastroPerfil::sqlLista(SqlText::IdDeTexto(m_dados.EmpresaAtivaID),
                                        m_ui->edtCampoPesquisa->currentIndex(), m_ui->edtPesquisa->text());
    });
}

void TfrmPerfil::limparCampos() {
    m_ui->edtDescricao->clear();
    // The constructor sets no length on this field; the limit of 50 comes from here, and both New
    // and Edit pass through this method before the data page opens.
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->ListBoxPerfil->clear();
}

void TfrmPerfil::montarOpcoes(TFDMemTable& tabOpcoes, TFDMemTable& tabDireitos) {
    // Painting is held back while the rows are rebuilt and has to be switched on again at the end,
    // or the list would stay frozen.
    m_ui->ListBoxPerfil->setUpdatesEnabled(false);
    m_ui->ListBoxPerfil->clear();
    for (tabOpcoes.First(); !tabOpcoes.Eof(); tabOpcoes.Next()) {
        const qint64 idOpcao = tabOpcoes.FieldByName(QStringLiteral("OPP_ID"))->AsLargeInt();
        auto* item = new QListWidgetItem(m_ui->ListBoxPerfil);
        // Enabled but not selectable: the row cannot be picked, yet its tick boxes still respond.
        item->setFlags(Qt::ItemIsEnabled);
        item->setSizeHint(QSize(500, 60));
        auto* frame = new TFramePerfil;
        // The option id travels in this property; btnGravarClick reads it back to know which
        // option the ticks belong to.
        frame->recFundo()->setProperty("tag", idOpcao);
        frame->lblDescricaoPerfil()->setText(
            tabOpcoes.FieldByName(QStringLiteral("OPP_DESCRICAO"))->AsString());
        // Locate also moves tabDireitos to the matching record, which the two reads below rely on.
        // For option 7 with access "S" and edit "N", the first box is ticked and the second is
        // not. A new profile, or an option without a stored right, keeps the frame's initial
        // ticks.
        if (iState == TState::TAlterando && tabDireitos.Active() &&
            tabDireitos.Locate(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), idOpcao)) {
            frame->cbkAcessa()->setChecked(
                tabDireitos.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString() ==
                QLatin1String("S"));
            frame->cbkEditar()->setChecked(
                tabDireitos.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->AsString() ==
                QLatin1String("S"));
        }
        // The list takes ownership of the frame here, so clearing the list disposes of it too.
        m_ui->ListBoxPerfil->setItemWidget(item, frame);
    }
    m_ui->ListBoxPerfil->setUpdatesEnabled(true);
}

void TfrmPerfil::carregar(const QString& idPerfil) {
    m_ui->ListBoxPerfil->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    qint64 empresa = 0, perfil = 0;
    // Both ids are converted before the worker starts, so a bad one is reported at once and the
    // loading notice is taken down.
    try {
        empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        perfil = SqlText::IdDeTexto(idPerfil);
    } catch (const std::exception& e) {
        TLoading::Hide(this);
        return erro(mensagemDe(e));
    }
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa, perfil] {
            return CadastroPerfil::lerOpcoes(servidor, empresa, perfil);
        },
        [this](CadastroPerfil::Opcoes l) {
            // The rows are built before the page is switched, and the list hidden at the start is
            // shown last, so the user sees it complete.
            montarOpcoes(l.opcoes, l.direitos);
            TLoading::Hide(this);
            m_ui->tabControl->setCurrentWidget(m_ui->pageDados);
            m_ui->btnNovo->setEnabled(false);
            m_ui->btnEditar->setEnabled(false);
            m_ui->ListBoxPerfil->show();
        },
        [this](const QString& motivo) {
            // Rights that could not be read are never shown as unticked ones a save would store.
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmPerfil.carregar"),
                                                motivo);
            erro(Cadastro::erroDeLeitura(motivo));
        });
}

void TfrmPerfil::btnNovoClick() {
    limparCampos();
    iState = TState::TInsert;
    m_idEditado = 0;
    // A new profile has no id yet, so -1 goes through the same read; any rights returned are
    // ignored because iState is TInsert.
    carregar(QStringLiteral("-1"));
}

void TfrmPerfil::btnEditarClick() {
    limparCampos();
    const int linha = Cadastro::linhaAtual(m_ui->GridLista, m_proxy);
    if (linha < 0 || linha >= tableListaPerfil.RecordCount())
        return erro(QStringLiteral("Não há dados para serem editados!"));
    iState = TState::TAlterando;
    // Rows count from 0 and records from 1: row 2 of a three-row list is record 3.
    tableListaPerfil.SetRecNo(linha + 1);
    m_idEditado = tableListaPerfil.FieldByName(QStringLiteral("PERF_ID"))->AsLargeInt();
    Cadastro::definirTexto(m_ui->edtDescricao,
                           tableListaPerfil.FieldByName(QStringLiteral("PERF_DESCRICAO"))->AsString(),
                           tamanhoDescricao);
    carregar(QString::number(m_idEditado));
}

void TfrmPerfil::btnGravarClick() {
    CadastroPerfil::Dados p;
    try {
        // Trimmed before the test, so a description of spaces alone is refused as empty, and the
        // length check measures the text that is stored.
        p.descricao = m_ui->edtDescricao->text().trimmed();
        if (p.descricao.isEmpty())
            return erro(QStringLiteral("Informe uma descrição para o Perfil."));
        Cadastro::exigirTamanho(p.descricao, tamanhoDescricao, QStringLiteral("Descrição"));
        p.operacao = iState == TState::TInsert      ? CadastroPerfil::Operacao::Inclusao
                     : iState == TState::TAlterando ? CadastroPerfil::Operacao::Alteracao
                                                    : CadastroPerfil::Operacao::Nenhuma;
        p.id = m_idEditado;
        p.empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        for (TFramePerfil* f : frames()) {
            const qint64 opcao = f->recFundo()->property("tag").toLongLong();
            // A frame without the property gives 0 and is skipped. Options with both boxes
            // unticked are still included, so a removed right reaches the save.
            if (opcao > 0)
                p.direitos << CadastroPerfil::Direito{opcao, f->lblDescricaoPerfil()->text(),
                                                      f->cbkAcessa()->isChecked(),
                                                      f->cbkEditar()->isChecked()};
        }
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, p] {
            // The profile and each of its rights are written whole even when the window closes
            // meanwhile: a profile saved without some of its rights would grant less than shown.
            const tarefas::UnidadeIndivisivel unidade;
            return CadastroPerfil::gravar(servidor, p);
        },
        [this](const QStringList& falhas) {
            // A reply with entries in falhas still returns to the list and refreshes it; each
            // entry is then logged and shown.
            TLoading::Hide(this);
            limparCampos();
            m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
            m_ui->btnNovo->setEnabled(true);
            m_ui->btnEditar->setEnabled(true);
            btnSearchClick();
            for (const QString& f : falhas) {
                m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                    QStringLiteral("TfrmPerfil.gravarDados"), f);
                erro(f);
            }
        },
        [this](const QString& motivo) {
            // The page and its fields are left as they are, so the user can correct the input or
            // try again.
            TLoading::Hide(this);
            erro(motivo);
        });
}

void TfrmPerfil::btnVoltarClick() {
    limparCampos();
    m_ui->btnNovo->setEnabled(true);
    m_ui->btnEditar->setEnabled(true);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
}

void TfrmPerfil::btnSairClick() {
    close();
}
