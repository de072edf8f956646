#include "uPerfil.h"
#include "ui_uPerfil.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "Tarefas.h"
#include "uFramePerfil.h"

#include <QCheckBox>
#include <QLabel>
#include <QSortFilterProxyModel>

namespace {

void declararPerfil(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("PERF_ID"), TFieldType::ftInteger},
                           {QStringLiteral("PERF_DESCRICAO"), TFieldType::ftString},
                           {QStringLiteral("PERF_FK_EMPRESA"), TFieldType::ftInteger}});
}

void declararDireito(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("PUD_FK_PERFIL_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), TFieldType::ftInteger},
                           {QStringLiteral("PUD_PERMISSAO_ACESSAR"), TFieldType::ftString},
                           {QStringLiteral("PUD_PERMISSAO_EDITAR"), TFieldType::ftString}});
}

// The ticks of one option as the save writes them.
struct Direito {
    qint64 opcao = 0;
    QString descricao;
    bool acessar = false;
    bool editar = false;
};

struct Perfil {
    TfrmPerfil::TState estado;
    qint64 id = 0;
    qint64 empresa = 0;
    QString descricao;
    QList<Direito> direitos;
};

QString sn(bool sim) {
    return sim ? QStringLiteral("S") : QStringLiteral("N");
}

// Writes the profile, then one right row per option. A profile that was not written takes no
// rights; a right that fails leaves the others to be written. Returns what failed, for the user.
QStringList gravarDados(const TRestServerConfig& servidor, const Perfil& p) {
    qint64 id = p.id;
    try {
        TFDMemTable perfil;
        declararPerfil(perfil);
        if (p.estado == TfrmPerfil::TState::TInsert) {
            id = Cadastro::inserir(servidor, perfil, QStringLiteral("PERFIL_USUARIO"),
                                   QStringLiteral("PERF_ID"), QStringLiteral("S_PERFIL_USUARIO"),
                                   [&](TFDMemTable& t) {
                                       t.FieldByName(QStringLiteral("PERF_DESCRICAO"))->SetValue(p.descricao);
                                       t.FieldByName(QStringLiteral("PERF_FK_EMPRESA"))->SetValue(p.empresa);
                                   });
        } else if (p.estado == TfrmPerfil::TState::TAlterando) {
            Cadastro::atualizar(servidor, perfil, QStringLiteral("PERFIL_USUARIO"), QStringLiteral("PERF_ID"),
                                p.id, [&](TFDMemTable& t) {
                                    t.FieldByName(QStringLiteral("PERF_DESCRICAO"))->SetValue(p.descricao);
                                });
        } else {
            throw Exception(QStringLiteral("Nenhum perfil em edição."));
        }
    } catch (const std::exception& e) {
        return {QStringLiteral("Erro ao gravar o perfil: %1 Os direitos do perfil não foram gravados.")
                    .arg(mensagemDe(e))};
    }
    QStringList falhas;
    for (const Direito& d : p.direitos) {
        try {
            TFDMemTable direito;
            declararDireito(direito);
            TRestEntityTarvelin entidade(servidor, QStringLiteral("PERFIL_USUARIO_DIREITO"),
                                         QStringLiteral("PUD_FK_PERFIL_USUARIO"),
                                         QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), false);
            // The row of this one pair only: a write sends every row of its table.
            entidade.ler(direito, QStringLiteral("SELECT * FROM PERFIL_USUARIO_DIREITO WHERE "
                                                 "PUD_FK_PERFIL_USUARIO = %1 AND PUD_FK_OPCAO_PROGRAMA = %2")
                                      .arg(SqlText::Id(id), SqlText::Id(d.opcao)));
            direito.First();
            const bool existe = !direito.IsEmpty();
            if (existe) {
                direito.Edit();
            } else {
                direito.Append();
                direito.FieldByName(QStringLiteral("PUD_FK_PERFIL_USUARIO"))->SetValue(id);
                direito.FieldByName(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"))->SetValue(d.opcao);
            }
            direito.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->SetValue(sn(d.acessar));
            direito.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->SetValue(sn(d.editar));
            direito.Post();
            if (existe)
                entidade.atualizar(direito, SqlText::Id(id), SqlText::Id(d.opcao));
            else
                entidade.inserir(direito);
        } catch (const std::exception& e) {
            falhas << QStringLiteral("%1 - %2: %3").arg(d.opcao).arg(d.descricao, mensagemDe(e));
        }
    }
    if (falhas.isEmpty())
        return {};
    return {QStringLiteral("O perfil foi gravado, mas os direitos destas opções não foram gravados:\r") +
            falhas.join(u'\r')};
}

// The program options and the chosen profile's rights, read on the worker.
struct Leitura {
    TFDMemTable opcoes;
    TFDMemTable direitos;
};

} // namespace

TfrmPerfil::TfrmPerfil(AmbienteCadastro ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmPerfil>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    declararPerfil(tableListaPerfil);
    m_modelo = new CadastroModel(tableListaPerfil,
                                 {{QStringLiteral("PERF_ID"), QStringLiteral("ID")},
                                  {QStringLiteral("PERF_DESCRICAO"), QStringLiteral("Descrição")},
                                  {QStringLiteral("PERF_FK_EMPRESA"), QString()}},
                                 QString(), this);
    m_proxy = new QSortFilterProxyModel(this);
    Cadastro::configurarGrade(m_ui->GridLista, m_proxy, m_modelo, {100, 500},
                              {QStringLiteral("PERF_FK_EMPRESA")});
    m_ui->edtCampoPesquisa->setCurrentIndex(1);
    Cadastro::maiusculas(m_ui->edtDescricao);
    m_ui->ListBoxPerfil->setSelectionMode(QAbstractItemView::NoSelection);
    m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    Cadastro::realcarAoPassar({m_ui->btnNovo, m_ui->btnEditar, m_ui->btnGravar, m_ui->btnVoltar});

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
    encerrarTarefasDe(this);
}

void TfrmPerfil::preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    try {
        m_dados = dados;
        m_podeEditar = perfil ? perfil->PerfilEditar : dados.funcionario();
        m_ui->lblEmpresa->setText(Cadastro::rotuloEmpresa(dados));
        m_ui->tabControl->setCurrentWidget(m_ui->pageLista);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
}

bool TfrmPerfil::ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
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
    QString sql;
    try {
        sql = QStringLiteral("SELECT * FROM PERFIL_USUARIO P WHERE P.PERF_FK_EMPRESA = ") +
              SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        const QString texto = m_ui->edtPesquisa->text();
        if (!texto.trimmed().isEmpty()) {
            if (m_ui->edtCampoPesquisa->currentIndex() == 0) {
                bool inteiro = false;
                const qint64 id = texto.trimmed().toLongLong(&inteiro);
                // Text that is no whole number names no profile.
                sql += inteiro ? QStringLiteral(" AND P.PERF_ID = ") + SqlText::Id(id)
                               : QStringLiteral(" AND 1=2");
            } else {
                sql += QStringLiteral(" AND PERF_DESCRICAO LIKE ") + SqlText::LikeContains(texto);
            }
        }
    } catch (const std::exception& e) {
        m_ambiente.servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("TfrmPerfil"),
                                            mensagemDe(e));
        tableListaPerfil.EmptyDataSet();
        m_modelo->recarregar();
        return;
    }
    m_ui->GridLista->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, sql] {
            TFDMemTable lista;
            declararPerfil(lista);
            Cadastro::lerLista(servidor, lista, sql);
            return lista;
        },
        [this](TFDMemTable lista) {
            tableListaPerfil = std::move(lista);
            m_modelo->recarregar();
            m_ui->GridLista->show();
            TLoading::Hide(this);
        },
        [this](const QString& motivo) {
            m_ui->GridLista->show();
            TLoading::Hide(this);
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmPerfil.lista"),
                                                motivo);
            erro(Cadastro::erroDeLeitura(motivo));
        });
}

void TfrmPerfil::limparCampos() {
    m_ui->edtDescricao->clear();
    m_ui->edtDescricao->setMaxLength(tamanhoDescricao);
    m_ui->ListBoxPerfil->clear();
}

void TfrmPerfil::montarOpcoes(TFDMemTable& tabOpcoes, TFDMemTable& tabDireitos) {
    m_ui->ListBoxPerfil->setUpdatesEnabled(false);
    m_ui->ListBoxPerfil->clear();
    for (tabOpcoes.First(); !tabOpcoes.Eof(); tabOpcoes.Next()) {
        const qint64 idOpcao = tabOpcoes.FieldByName(QStringLiteral("OPP_ID"))->AsLargeInt();
        auto* item = new QListWidgetItem(m_ui->ListBoxPerfil);
        item->setFlags(Qt::ItemIsEnabled);
        item->setSizeHint(QSize(500, 60));
        auto* frame = new TFramePerfil;
        frame->recFundo()->setProperty("tag", idOpcao);
        frame->lblDescricaoPerfil()->setText(
            tabOpcoes.FieldByName(QStringLiteral("OPP_DESCRICAO"))->AsString());
        if (iState == TState::TAlterando && tabDireitos.Active() &&
            tabDireitos.Locate(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), idOpcao)) {
            frame->cbkAcessa()->setChecked(
                tabDireitos.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString() ==
                QLatin1String("S"));
            frame->cbkEditar()->setChecked(
                tabDireitos.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->AsString() ==
                QLatin1String("S"));
        }
        m_ui->ListBoxPerfil->setItemWidget(item, frame);
    }
    m_ui->ListBoxPerfil->setUpdatesEnabled(true);
}

void TfrmPerfil::carregar(const QString& idPerfil) {
    m_ui->ListBoxPerfil->hide();
    TLoading::Show(this, QStringLiteral("aguarde. carregando dados..."));
    QString sqlDireitos;
    try {
        sqlDireitos =
            QStringLiteral(
                "SELECT P.*,D.*,O.OPP_DESCRICAO,O.OPP_ID FROM PERFIL_USUARIO P LEFT OUTER JOIN "
                "PERFIL_USUARIO_DIREITO D ON(D.PUD_FK_PERFIL_USUARIO = P.PERF_ID) LEFT OUTER JOIN "
                "OPCAO_PROGRAMA O ON(O.OPP_ID = D.PUD_FK_OPCAO_PROGRAMA) WHERE P.PERF_FK_EMPRESA = ") +
            SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)) + QStringLiteral(" AND P.PERF_ID = ") +
            SqlText::Id(SqlText::IdDeTexto(idPerfil)) + QStringLiteral(" ORDER BY O.OPP_ID ");
    } catch (const std::exception& e) {
        TLoading::Hide(this);
        return erro(mensagemDe(e));
    }
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, sqlDireitos] {
            Leitura l;
            Cadastro::declarar(l.opcoes, {{QStringLiteral("OPP_ID"), TFieldType::ftInteger},
                                          {QStringLiteral("OPP_DESCRICAO"), TFieldType::ftString}});
            Cadastro::declarar(l.direitos, {{QStringLiteral("PUD_FK_PERFIL_USUARIO"), TFieldType::ftInteger},
                                            {QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), TFieldType::ftInteger},
                                            {QStringLiteral("PUD_PERMISSAO_ACESSAR"), TFieldType::ftString},
                                            {QStringLiteral("PUD_PERMISSAO_EDITAR"), TFieldType::ftString}});
            Cadastro::lerLista(servidor, l.direitos, sqlDireitos);
            Cadastro::lerLista(servidor, l.opcoes,
                               QStringLiteral("SELECT * FROM OPCAO_PROGRAMA ORDER BY OPP_ID "));
            return l;
        },
        [this](Leitura l) {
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
    carregar(QStringLiteral("-1"));
}

void TfrmPerfil::btnEditarClick() {
    limparCampos();
    const int linha = Cadastro::linhaAtual(m_ui->GridLista, m_proxy);
    if (linha < 0 || linha >= tableListaPerfil.RecordCount())
        return erro(QStringLiteral("Não há dados para serem editados!"));
    iState = TState::TAlterando;
    tableListaPerfil.SetRecNo(linha + 1);
    m_idEditado = tableListaPerfil.FieldByName(QStringLiteral("PERF_ID"))->AsLargeInt();
    Cadastro::definirTexto(m_ui->edtDescricao,
                           tableListaPerfil.FieldByName(QStringLiteral("PERF_DESCRICAO"))->AsString(),
                           tamanhoDescricao);
    carregar(QString::number(m_idEditado));
}

void TfrmPerfil::btnGravarClick() {
    Perfil p;
    try {
        p.descricao = m_ui->edtDescricao->text().trimmed();
        if (p.descricao.isEmpty())
            return erro(QStringLiteral("Informe uma descrição para o Perfil."));
        Cadastro::exigirTamanho(p.descricao, tamanhoDescricao, QStringLiteral("Descrição"));
        p.estado = iState;
        p.id = m_idEditado;
        p.empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        for (TFramePerfil* f : frames()) {
            const qint64 opcao = f->recFundo()->property("tag").toLongLong();
            if (opcao > 0)
                p.direitos << Direito{opcao, f->lblDescricaoPerfil()->text(), f->cbkAcessa()->isChecked(),
                                      f->cbkEditar()->isChecked()};
        }
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    TLoading::Show(this, QStringLiteral("aguarde. gravando dados..."));
    executarEmSegundoPlano(
        this, [servidor = m_ambiente.servidor, p] { return gravarDados(servidor, p); },
        [this](const QStringList& falhas) {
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
