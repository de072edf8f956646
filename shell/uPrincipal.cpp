#include "uPrincipal.h"

#include "AbrirDocumento.h"
#include "AtualizacaoSistema.h"
#include "ConfiguracaoTLS.h"
#include "CopiaXmlFornecedor.h"
#include "Exception.h"
#include "InstallationSettings.h"
#include "Loading.h"
#include "LoadingPanel.h"
#include "QDUtils.h"
#include "Tarefas.h"
#include "Versao.h"
#include "VersaoServidor.h"
#include "uAtualizacao.h"
#include "uConsultaDFe.h"
#include "uFrameNotasPendentes.h"
#include "uLogin.h"
#include "ui_uPrincipal.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>

const QString TfrmPrincipal::versao = versaoTarvelin;

namespace {

const QString copyright = QStringLiteral("© 2026 Tarvelin. Todos os direitos reservados.");

// The tile's padding and border, as its style sheet draws them.
// Four tiles to a row, each low enough that the tiles, the panel and the pending list, with its first
// rows whole, fit a laptop's screen (768 pixels high) with the company list open beside them.
constexpr int porLinha = 4;
// (the tile's own rule wins over the window's and the program's style sheets)
constexpr auto alturaBloco = "QToolButton { min-height: 46px; max-height: 46px; }";
constexpr int margemLegenda = 11;

// A pending download's row of the dashboard, and how many rows the list always shows whole: the
// documents the consultation left and a key or two queued by hand are seen without scrolling.
constexpr QSize tamanhoPendente(450, 62);
constexpr int pendentesSemRolar = 3;

struct DefinicaoBloco {
    TfrmPrincipal::Bloco bloco;
    const char* nome;
    const char* legenda;
};

constexpr DefinicaoBloco definicoes[TfrmPrincipal::blocos] = {
    {TfrmPrincipal::Bloco::ConsultaDFe, "btnConsultaDFe", "Consultar DF-e"},
    {TfrmPrincipal::Bloco::GerenciaDFe, "btnGerenciaDFe", "Gerenciar DF-e"},
    {TfrmPrincipal::Bloco::DFeEmitidos, "btnDFeEmitidos", "DF-e Emitidos"},
    {TfrmPrincipal::Bloco::RelacaoItens, "btnRelacaoItens", "Relação Itens"},
    {TfrmPrincipal::Bloco::DigitalizacaoDocumentos, "btnDigitalizacaoDocumentos", "E-Documentos Vesk"},
    {TfrmPrincipal::Bloco::GerenciarEmpresa, "btnGerenciarEmpresa", "Gerenciar Empresa"},
    {TfrmPrincipal::Bloco::GerenciarUsuario, "btnGerenciarUsuario", "Gerenciar Usuário"},
    {TfrmPrincipal::Bloco::ConfiguracaoSistema, "btnConfiguracaoSistema", "Configuração do Sistema"},
    {TfrmPrincipal::Bloco::ControleEstoque, "btnControleEstoque", "Relacionamento Produtos"},
    {TfrmPrincipal::Bloco::Perfil, "btnPerfil", "Perfil do Usuário"},
    {TfrmPrincipal::Bloco::CentroCusto, "btnCentroCusto", "Centro de Custo"},
};

// The user's photo in a circle, as the menu shows it.
QPixmap fotoCircular(const QByteArray& bytes, int lado) {
    const QImage imagem = QImage::fromData(bytes);
    if (imagem.isNull())
        return QPixmap();
    QPixmap saida(lado, lado);
    saida.fill(Qt::transparent);
    QPainter p(&saida);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circulo;
    circulo.addEllipse(0, 0, lado, lado);
    p.setClipPath(circulo);
    p.drawImage(QRect(0, 0, lado, lado),
                imagem.scaled(lado, lado, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return saida;
}

} // namespace

TfrmPrincipal::TfrmPrincipal(Ambiente ambiente, FabricaJanelas::Ambiente janelas, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfrmPrincipal>())
    , m_ambiente(std::move(ambiente))
    , m_laco(m_ambiente.servidor, std::chrono::milliseconds(m_ambiente.fatiaEsperaPainelMs))
    , m_passo(m_ambiente.servidor, m_ambiente.lancador) {
    FabricaJanelas::Principal principal;
    principal.janela = this;
    principal.dialogos = m_ambiente.dialogos;
    principal.lancador = m_ambiente.lancador;
    principal.servidor = m_ambiente.servidor;
    principal.agora = m_ambiente.agora;
    principal.pastaInstalacao = m_ambiente.pastaInstalacao;
    principal.pastaPrograma = pastaPrograma();
    principal.chaveCifra = m_ambiente.chaveCifra;
    principal.copyright = copyright;
    principal.consultaNotas = &m_consultaNotas;
    principal.aoFecharConsulta = [this] {
        if (!DadosEmpresaAtivo())
            StartDadosEmpresa();
    };
    m_janelas = std::make_unique<FabricaJanelas>(std::move(principal), std::move(janelas));
    m_ui->setupUi(this);
    // The longest word of the captions, in the tiles' own font.
    int palavra = 0;
    for (int i = 0; i < blocos; ++i) {
        auto* b = new QToolButton(m_ui->centro);
        b->setObjectName(QLatin1String(definicoes[i].nome));
        const QString legenda = QString::fromUtf8(definicoes[i].legenda);
        b->setAccessibleName(legenda);
        // A button's own text never wraps: with the company list open the longer captions would be
        // cut, so a wrapping label inside the tile shows them.
        auto* rotulo = new QLabel(legenda, b);
        rotulo->setObjectName(QStringLiteral("legenda"));
        rotulo->setWordWrap(true);
        rotulo->setAlignment(Qt::AlignCenter);
        rotulo->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(b);
        layout->setContentsMargins(margemLegenda, margemLegenda, margemLegenda, margemLegenda);
        layout->addWidget(rotulo);
        b->setProperty("bloco", true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(QLatin1String(alturaBloco));
        rotulo->ensurePolished();
        for (const QString& p : legenda.split(u' '))
            palavra = std::max(palavra, rotulo->fontMetrics().horizontalAdvance(p));
        m_ui->gradeBlocos->addWidget(b, i / porLinha, i % porLinha);
        const Bloco bloco = definicoes[i].bloco;
        connect(b, &QToolButton::clicked, this, [this, bloco] { clicarBloco(bloco); });
        m_blocos[static_cast<size_t>(i)] = b;
    }
    // No tile narrower than that word, so that a wrapping caption is never cut, and all alike, so that
    // the columns stay even when the company list narrows them.
    for (QToolButton* b : m_blocos)
        b->setMinimumWidth(palavra + 2 * margemLegenda + 1);
    connect(m_ui->Text1, &QLabel::linkActivated, this, [this] { Text1Click(); });
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmPrincipal::btnSairClick);
    connect(m_ui->imgAjuda, &QToolButton::clicked, this, &TfrmPrincipal::imgAjudaClick);
    connect(m_ui->imgTeamviewer, &QToolButton::clicked, this, &TfrmPrincipal::imgTeamviewerClick);
    connect(m_ui->btnEmpresas, &QToolButton::toggled, this, [this](bool aberto) {
        m_ui->painelEmpresas->setVisible(aberto);
        if (aberto)
            MultiView1Shown();
    });
    auto ativarSelecionada = [this] {
        if (QListWidgetItem* item = m_ui->ListViewEmpresa->currentItem())
            ativarEmpresaDaLista(item->data(Qt::UserRole).toString());
    };
    connect(m_ui->ListViewEmpresa, &QListWidget::itemActivated, this, ativarSelecionada);
    connect(m_ui->btnAtivarEmpresa, &QPushButton::clicked, this, ativarSelecionada);
    // Dims the main window while the system configuration, modal, is open over it; the shade the
    // other windows put under their pop-ups.
    m_recFundo = new QWidget(this);
    m_recFundo->setObjectName(QStringLiteral("recFundo"));
    m_recFundo->setAttribute(Qt::WA_StyledBackground);
    m_recFundo->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 60);"));
    m_recFundo->hide();
    m_ui->imgAjuda->setToolTip(QStringLiteral("Clique para abrir manual do usuário."));
    m_ui->painelEmpresas->setVisible(false);
    m_ui->ListBoxNotasPendentes->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list is as high as its rows, and scrolls only past the first few.
    m_ui->ListBoxNotasPendentes->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    limparSessao();
}

TfrmPrincipal::~TfrmPrincipal() {
    // From here nothing of this window or its dashboard runs: the windows it opened end next, and
    // their ends wait for their own workers, delivering the calls queued meanwhile, some of them for
    // this one (the consultation's end would start the dashboard again).
    encerrarTarefasDe(this);
    encerrarTarefasDe(&m_laco);
    encerrarTarefasDe(&m_passo);
    // A consultation that goes on is stopped and its worker joined before the flag it writes goes.
    m_janelas.reset();
    if (m_ativando)
        TLoading::Hide(this);
}

void TfrmPrincipal::pararTrabalhos() {
    pararTarefasDe(this);
    m_passo.parar();
    if (m_ativando)
        TLoading::Hide(this);
    m_ativando = false;
    m_copiaXml = false;
}

QToolButton* TfrmPrincipal::botao(Bloco bloco) const {
    return m_blocos[static_cast<size_t>(bloco)];
}

QString TfrmPrincipal::titulo() const {
    return m_ui->lblTitulo->text();
}
QString TfrmPrincipal::descricaoEmpresa() const {
    return m_ui->lblEmpresa->isHidden() ? QString() : m_ui->lblEmpresa->text();
}
QString TfrmPrincipal::avisoCertificado() const {
    return m_ui->lblCertAviso->text();
}
QString TfrmPrincipal::dataCertificado() const {
    return m_ui->lblCertData->text();
}

void TfrmPrincipal::limparSessao() {
    m_ui->lblCertAviso->clear();
    m_ui->lblCertData->clear();
    m_logado = false;
    m_copiaXml = false;
    m_consultaNotas = false;
    habilitarBlocos({});
    m_ui->ListViewEmpresa->clear();
    m_ids.clear();
    // The dashboard shows nothing of the session that ended.
    PainelInformacoes::Valores iniciais = PainelInformacoes::Valores::iniciais();
    iniciais.pendentesLidos = true;
    aplicarValores(std::move(iniciais));
}

void TfrmPrincipal::habilitarBlocos(const std::array<bool, blocos>& habilitados) {
    for (int i = 0; i < blocos; ++i)
        m_blocos[static_cast<size_t>(i)]->setEnabled(habilitados[static_cast<size_t>(i)]);
}

bool TfrmPrincipal::mostrarLogin() {
    TfrmLogin login({m_ambiente.dialogos, m_ambiente.pastaInstalacao, m_ambiente.lancador->nomeDoComputador(),
                     m_ambiente.chaveCifra, m_ambiente.servidor},
                    isVisible() ? this : nullptr);
    if (login.exec() != QDialog::Accepted)
        return false;
    entrar(login.tomarDadosLogados(), login.foto());
    return m_logado;
}

void TfrmPrincipal::entrar(std::unique_ptr<TDadosBasico> dados, const QByteArray& foto) {
    m_dados = std::move(dados);
    m_logado = m_dados != nullptr;
    m_ui->imgFoto->setPixmap(fotoCircular(foto, 96));
}

bool TfrmPrincipal::FormCreate() {
    if (!mostrarLogin())
        return false;
    aposEntrar();
    return true;
}

void TfrmPrincipal::aposLogin(std::unique_ptr<TDadosBasico> dados, const QByteArray& foto) {
    entrar(std::move(dados), foto);
    if (m_logado)
        aposEntrar();
}

void TfrmPrincipal::aposEntrar() {
    AtualizacaoSistema::removerBackups(pastaPrograma()); // left behind by an earlier update
    versaoDoServidor();                                  // the first showing's work follows the check
}

QString TfrmPrincipal::pastaPrograma() const {
    return m_ambiente.pastaPrograma.isEmpty() ? m_ambiente.pastaInstalacao : m_ambiente.pastaPrograma;
}

void TfrmPrincipal::versaoDoServidor() {
    // The company list waits for the check: an accepted update restarts the program.
    m_ativando = true;
    TLoading::Show(this, QStringLiteral("aguarde. carregando empresas..."));
    executarEmSegundoPlano(
        this, [servidor = m_ambiente.servidor] { return VersaoServidor::ler(servidor); },
        [this](const QString& valor) { oferecerAtualizacao(valor); },
        [this](const QString& falha) {
            // A failed read skips the check; the cause goes to the log.
            m_ambiente.servidor.log().registrar(NivelRegistro::Aviso,
                                                QStringLiteral("TfrmPrincipal.versaoDoServidor"), falha);
            oferecerAtualizacao(QString());
        });
}

void TfrmPrincipal::oferecerAtualizacao(const QString& versaoServidor) {
    TLoading::Hide(this);
    m_ativando = false;
    IDialogos& d = *m_ambiente.dialogos;
    if (VersaoServidor::diferente(versaoServidor, versao) &&
        d.mensagem(this, TipoMensagem::Confirmacao,
                   QStringLiteral("Uma nova atualização do sistema está disponível!\rDeseja atualizar o "
                                  "sistema agora?")) == Resposta::Sim &&
        d.mensagem(
            this, TipoMensagem::Confirmacao,
            QStringLiteral("Certifique-se que todos os usuários fecharam o sistema!\rDeseja continuar?")) ==
            Resposta::Sim) {
        TfrmAtualizacao atualizacao({m_ambiente.dialogos,
                                     m_ambiente.servidor,
                                     {pastaPrograma(),
                                      m_ambiente.chavePublicaAtualizacao,
                                      {m_ambiente.limiteAtualizacaoBytes, LimitesExtracao{}.maxEntradas}}},
                                    this);
        atualizacao.exec();
        m_atualizado = atualizacao.atualizado();
    }
    if (m_atualizado) {
        d.mensagem(this, TipoMensagem::Informacao,
                   QStringLiteral("Atualização realizada com sucesso.\rO Tarvelin será reiniciado."));
        m_ambiente.lancador->reiniciarPrograma();
    }
    FormShow();
}

void TfrmPrincipal::FormShow() {
    if (!m_logado || !m_dados || !m_dados->EmpresaAtivaID.isEmpty())
        return;
    m_ui->lblTitulo->setText(QStringLiteral("Nenhuma Empresa Ativa !"));
    m_ui->lblVersao->setText(QStringLiteral("Versão [") + versao + u']');
    m_ui->lblUsuario->setText(m_dados->UsuarioLogadoNome);
    m_ui->lblCopyright->setText(copyright);
    m_ui->lblEmpresa->hide();
    m_ui->lblEmpresa->clear();
    m_dados->TypeTLS =
        ConfiguracaoTLS::efetivo(ConfiguracaoTLS::escolhaDoArquivo(m_ambiente.pastaInstalacao));
    carregarEmpresas();
}

namespace {

// What the company-list worker brings back.
struct CargaEmpresas {
    TFDMemTable tabela;
    QStringList ids;
    std::optional<EmpresasUsuario::Ativacao> ativacao; // the only company, activated at once
    QString falhaAtivacao;
};

} // namespace

void TfrmPrincipal::carregarEmpresas() {
    TLoading::Show(this, QStringLiteral("aguarde. carregando empresas..."));
    m_ativando = true;
    const TDadosBasico dados = *m_dados;
    const QDateTime agora = m_ambiente.agora();
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, dados, agora] {
            CargaEmpresas c;
            try {
                EmpresasUsuario::carregar(servidor, dados, c.tabela, c.ids, agora);
            } catch (const std::exception& e) {
                throw Exception(QStringLiteral("Erro. Não foi possivel carregar lista de empresas. ") +
                                mensagemDe(e));
            }
            if (c.tabela.RecordCount() == 1) {
                try {
                    c.ativacao = EmpresasUsuario::ativar(servidor, dados,
                                                         EmpresasUsuario::empresaAtual(c.tabela), agora);
                } catch (const std::exception& e) {
                    c.falhaAtivacao = QStringLiteral("Erro. ") + mensagemDe(e);
                }
            }
            return c;
        },
        [this](CargaEmpresas c) {
            TLoading::Hide(this);
            m_ativando = false;
            tbEmpresas = std::move(c.tabela);
            m_ids = c.ids;
            m_ui->ListViewEmpresa->clear();
            for (tbEmpresas.First(); tbEmpresas.Active() && !tbEmpresas.Eof(); tbEmpresas.Next()) {
                auto* item = new QListWidgetItem(
                    tbEmpresas.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString() + u'\n' +
                        TQDUtils::MascaraCNPJ(tbEmpresas.FieldByName(QStringLiteral("EMP_CNPJ"))->AsString(),
                                              true),
                    m_ui->ListViewEmpresa);
                item->setData(Qt::UserRole, tbEmpresas.FieldByName(QStringLiteral("EMP_ID"))->AsString());
            }
            if (c.ativacao) {
                aplicarAtivacao(std::move(*c.ativacao));
                TimerDadosEmpresaTimer();
            }
            if (!c.falhaAtivacao.isEmpty())
                m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, c.falhaAtivacao);
            StartDadosEmpresa();
        },
        [this](const QString& falha) {
            TLoading::Hide(this);
            m_ativando = false;
            m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, falha);
            StartDadosEmpresa();
        });
}

void TfrmPrincipal::aplicarAtivacao(EmpresasUsuario::Ativacao&& a) {
    // The record object stays the same, so whoever holds it sees the new company.
    *m_dados = std::move(a.dados);
    m_perfil = std::move(a.perfil);
    // Nothing of the company active before stays on the dashboard: its six figures show "-" until
    // the new company's are read, and no spinner waits for a pass read for it (such a pass ends
    // without touching the tiles).
    esconderSpinners();
    PainelInformacoes::Valores semValores;
    semValores.valores.fill(QStringLiteral("-"));
    semValores.pendentesLidos = true;
    aplicarValores(std::move(semValores));
    m_ui->lblTitulo->setText(!m_dados->EmpresaAtivaID.isEmpty() ? a.titulo
                                                                : QStringLiteral("Nenhuma Empresa Ativa !"));
    m_ui->lblEmpresa->setText(QString(a.descricao).replace(u'\r', u'\n'));
    m_ui->lblEmpresa->show();
    m_ui->lblCertAviso->setText(a.avisoCertificado);
    m_ui->lblCertData->setText(a.dataCertificado);
    habilitarBlocos(a.blocosHabilitados);
    if (TfrmConsultaDFe* consulta = m_janelas->consultaDFe())
        consulta->empresaAtivada(*m_dados);
    if (!a.avisoVersao.isEmpty())
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, a.avisoVersao);
}

void TfrmPrincipal::MultiView1Shown() {
    if (!m_consultaNotas)
        return;
    m_ambiente.dialogos->mensagem(
        this, TipoMensagem::Aviso,
        QStringLiteral(
            "Não é possível trocar a empresa, enquanto há um processo de consulta sendo realizado.\rAguarde "
            "a finalização do processo para trocar de empresa."));
    m_ui->btnEmpresas->setChecked(false);
}

bool TfrmPrincipal::ativarEmpresaDaLista(const QString& id) {
    if (m_copiaXml) {
        m_ambiente.dialogos->mensagem(
            this, TipoMensagem::Aviso,
            QStringLiteral("Processamento de cópia do xml, está em processamento. Tente "
                           "novamente, dentro de alguns minutos!"));
        return false;
    }
    if (m_consultaNotas || m_ativando || !m_dados || !tbEmpresas.Active() ||
        !tbEmpresas.Locate(QStringLiteral("EMP_ID"), id))
        return false;
    m_ui->btnEmpresas->setChecked(false);
    StopDadosEmpresa();
    m_ativando = true;
    TLoading::Show(this, QStringLiteral("aguarde. ativando empresa..."));
    const TDadosBasico dados = *m_dados;
    const EmpresasUsuario::Empresa empresa = EmpresasUsuario::empresaAtual(tbEmpresas);
    const QDateTime agora = m_ambiente.agora();
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, dados, empresa, agora] {
            return EmpresasUsuario::ativar(servidor, dados, empresa, agora);
        },
        [this](EmpresasUsuario::Ativacao a) {
            aplicarAtivacao(std::move(a));
            painelDaAtivacao();
        },
        // The session, the header and the tiles stay those of the company active before.
        [this](const QString& falha) { falharAtivacao(falha); });
    return true;
}

void TfrmPrincipal::painelDaAtivacao() {
    // The new company's figures come before its XML copy; a pass that cannot read ends the
    // activation here. Without the Internet there is no pass and the copy follows at once.
    passoDoPainel([this] { copiarXmlFornecedor(); }, [this](const QString& falha) { falharAtivacao(falha); });
}

void TfrmPrincipal::falharAtivacao(const QString& falha) {
    // The dashboard stays stopped until the next activation, or a window that starts it again.
    TLoading::Hide(this);
    m_ativando = false;
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, QStringLiteral("Erro. ") + falha);
}

void TfrmPrincipal::copiarXmlFornecedor() {
    const QString pasta = m_dados->COnfigPathXMLFornecedor;
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return concluirAtivacao();
    m_copiaXml = true;
    const QString empresa = m_dados->EmpresaAtivaID;
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, empresa, pasta] {
            return CopiaXmlFornecedor::copiar(servidor, empresa, pasta);
        },
        [this](const CopiaXmlFornecedor::Resultado& r) {
            m_copiaXml = false;
            concluirAtivacao();
            // A note left unmarked is offered again by the next copy: the activation stands.
            if (const QString aviso = r.aviso(); !aviso.isEmpty())
                m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, aviso);
        },
        [this](const QString& falha) {
            m_copiaXml = false;
            falharAtivacao(falha);
        });
}

void TfrmPrincipal::concluirAtivacao() {
    TLoading::Hide(this);
    m_ativando = false;
    StartDadosEmpresa();
    if (!m_dados->ConfigNaoExibirTelaEstoque)
        abrirJanela(Bloco::ControleEstoque);
}

void TfrmPrincipal::recusar(const QString& mensagem) {
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, mensagem);
}

void TfrmPrincipal::clicarBloco(Bloco bloco) {
    const DecisaoBloco decisao =
        AcessoBlocos::decidir(bloco, m_dados.get(), m_perfil != nullptr, m_ambiente.agora().date());
    if (!decisao.aviso.isEmpty())
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, decisao.aviso);
    if (!decisao.recusa.isEmpty())
        return recusar(decisao.recusa);
    if (decisao.abrir)
        abrirJanela(bloco);
    apagarRealceDosBlocos();
}

void TfrmPrincipal::apagarRealceDosBlocos() {
    // The window a tile opens covers it, or hides this one, and the pointer leaves the tile without
    // the tile being told: its highlight would stay on after that window closed. The next move of
    // the pointer over a tile highlights it again.
    for (QToolButton* b : m_blocos) {
        if (!b->testAttribute(Qt::WA_UnderMouse))
            continue;
        b->setAttribute(Qt::WA_UnderMouse, false);
        QEvent saida(QEvent::Leave);
        QCoreApplication::sendEvent(b, &saida);
        b->update();
    }
}

void TfrmPrincipal::abrirJanela(Bloco bloco) {
    // The windows behind the tiles join the program one by one; until a tile's window is part of
    // it, passing the tile's checks opens nothing.
    if (!m_dados)
        return;
    // The consultation and the management work on the company alone: the dashboard rests meanwhile.
    // Opening the stock window brings back a loop that was stopped; one that runs is left as it is
    // (a start would end it and begin another).
    if (bloco == Bloco::ConsultaDFe || bloco == Bloco::GerenciaDFe)
        StopDadosEmpresa();
    else if (bloco == Bloco::ControleEstoque && !DadosEmpresaAtivo())
        StartDadosEmpresa();
    // The rectangle goes when the window has closed, and also when it failed to open.
    const bool escurecer = bloco == Bloco::ConfiguracaoSistema;
    if (escurecer) {
        m_recFundo->setGeometry(rect());
        m_recFundo->raise();
        m_recFundo->show();
    }
    const auto clarear = qScopeGuard([this, escurecer] {
        if (escurecer)
            m_recFundo->hide();
    });
    try {
        m_janelas->abrir(bloco, *m_dados, m_perfil.get());
    } catch (const std::exception& e) {
        // The window that failed to open is gone and the main window goes on. Some say why
        // themselves: for them the cause is only kept.
        if (FabricaJanelas::falhaMostrada(bloco))
            recusar(mensagemDe(e));
        else
            m_ambiente.servidor.log().registrar(NivelRegistro::Erro,
                                                QStringLiteral("TfrmPrincipal.abrirBloco"), mensagemDe(e));
    }
    if (bloco == Bloco::GerenciaDFe) {
        // The management window, modal, has closed (or failed): the program comes back with its
        // dashboard. The consultation restarts it itself when it closes.
        show();
        StartDadosEmpresa();
    }
}

void TfrmPrincipal::Text1Click() {
    StopDadosEmpresa();
    pararTrabalhos();
    // The kept windows show the company of the user who leaves: they go with him.
    m_janelas->fecharDaSessao();
    m_dados.reset();
    m_perfil.reset();
    limparSessao();
    tbEmpresas.Close();
    m_ui->lblTitulo->setText(QStringLiteral("Nenhuma Empresa Ativa !"));
    m_ui->lblEmpresa->hide();
    m_ui->lblUsuario->clear();
    m_ui->imgFoto->clear();
    hide();
    const bool logou = mostrarLogin();
    apagarRealceDosBlocos();
    show();
    if (logou)
        FormShow();
}

void TfrmPrincipal::btnSairClick() {
    StopDadosEmpresa();
    if (m_dados)
        m_dados->EmpresaAtivaID.clear();
    close();
}

void TfrmPrincipal::imgAjudaClick() {
    const QString manual = QDir(m_ambiente.pastaInstalacao).filePath(QStringLiteral("Manual/Ajuda.pdf"));
    // Named with where it was looked for, as the support program is: the user (or whoever installs
    // the manual) learns where to put it.
    if (!QFileInfo::exists(manual))
        return recusar(
            QStringLiteral("Manual do usuário não encontrado: %1").arg(QDir::toNativeSeparators(manual)));
    abrirDocumento(this, m_ambiente.lancador, m_ambiente.dialogos, m_ambiente.servidor.log(), manual);
}

void TfrmPrincipal::imgTeamviewerClick() {
    QString nome = m_ambiente.programaSuporteRemoto.trimmed();
    if (nome.isEmpty())
        nome = InstallationSettings::defaultValue(InstallationSettings::Key::RemoteSupportProgram);
    const QString pasta = pastaPrograma();
    const QString programa = QDir::cleanPath(QDir(pasta).absoluteFilePath(nome));
    // The user who asks for support is told why none comes, and where the program was looked for:
    // a button that does nothing would leave him waiting for a session that never opens.
    QString falha;
    if (!QFileInfo::exists(programa))
        falha = QStringLiteral("Programa de suporte remoto não encontrado: %1");
    else if (!m_ambiente.lancador || !m_ambiente.lancador->iniciarDesanexado(programa, {}, pasta))
        falha = QStringLiteral("Não foi possível iniciar o programa de suporte remoto: %1");
    if (falha.isEmpty())
        return;
    const QString causa = falha.arg(QDir::toNativeSeparators(programa));
    m_ambiente.servidor.log().registrar(NivelRegistro::Aviso,
                                        QStringLiteral("TfrmPrincipal.imgTeamviewerClick"), causa);
    const QString mensagem =
        causa + QStringLiteral("\rO programa é indicado na chave \"Programa\" da seção \"SuporteRemoto\" do "
                               "arquivo de instalação (%1).")
                    .arg(QLatin1String(InstallationSettings::fileName));
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, mensagem);
}

void TfrmPrincipal::StartDadosEmpresa() {
    if (!m_dados || m_dados->EmpresaAtivaID.isEmpty())
        return;
    mostrarValores();
    m_laco.iniciar(
        m_dados->EmpresaAtivaID, [this](PainelInformacoes::Valores v) { aplicarValores(std::move(v)); },
        [this](const QString& falha) {
            // A failed read ended the loop; the next start begins a new one.
            m_ambiente.servidor.log().registrar(NivelRegistro::Aviso,
                                                QStringLiteral("TfrmPrincipal.DadosEmpresa"), falha);
        });
}

void TfrmPrincipal::StopDadosEmpresa() {
    // The loop reads the company of the login record: it has ended before the record changes.
    m_laco.parar();
}

void TfrmPrincipal::TimerDadosEmpresaTimer() {
    if (m_passo.ocupado())
        return;
    AtualizaPainelInformacoes();
}

void TfrmPrincipal::AtualizaPainelInformacoes() {
    passoDoPainel({}, [this](const QString& falha) {
        m_ambiente.servidor.log().registrar(NivelRegistro::Aviso,
                                            QStringLiteral("TfrmPrincipal.AtualizaPainelInformacoes"), falha);
    });
}

void TfrmPrincipal::passoDoPainel(std::function<void()> depois,
                                  std::function<void(const QString&)> aoFalhar) {
    if (!m_dados || m_dados->EmpresaAtivaID.isEmpty()) {
        if (depois)
            depois();
        return;
    }
    const QString empresa = m_dados->EmpresaAtivaID;
    // The company may change while the pass runs (an activation does not wait for a pass begun
    // before it): what the pass read is then another company's, and the pass ends as one that had
    // nothing to read, leaving the tiles and their spinners to the company now active.
    auto daEmpresaAtiva = [this, empresa] { return m_dados && m_dados->EmpresaAtivaID == empresa; };
    m_passo.executar(
        empresa,
        [this, daEmpresaAtiva] {
            if (!daEmpresaAtiva())
                return false;
            mostrarSpinners();
            return true;
        },
        [this, depois, daEmpresaAtiva](PainelInformacoes::Valores v) {
            if (!daEmpresaAtiva()) {
                if (depois)
                    depois();
                return;
            }
            esconderSpinners();
            aplicarValores(std::move(v));
            if (depois)
                depois();
        },
        [this, depois, aoFalhar, daEmpresaAtiva](const QString& falha) {
            if (!daEmpresaAtiva()) {
                if (depois)
                    depois();
                return;
            }
            // No spinner may stay over a tile: the tiles go back to their texts before a read.
            esconderSpinners();
            PainelInformacoes::Valores v = PainelInformacoes::Valores::iniciais();
            v.pendentes = m_valores.pendentes;
            v.pendentesLidos = true;
            aplicarValores(std::move(v));
            aoFalhar(falha);
        },
        [depois] {
            if (depois)
                depois();
        });
}

namespace {

QLabel* rotuloDo(Ui::TfrmPrincipal& ui, PainelInformacoes::Tile tile) {
    using PainelInformacoes::Tile;
    switch (tile) {
    case Tile::SemManifestar:
        return ui.lblNumSemManifestacao;
    case Tile::DataUltimaConsulta:
        return ui.lblDataUltimaConsulta;
    case Tile::UltNFSaidaIntegrada:
        return ui.lblUltimaNFSaidaIntegrada;
    case Tile::QtdeNFeEntradaMes:
        return ui.lblQtdeNFeEntradaMes;
    case Tile::QtdeNFeSaidaMes:
        return ui.lblQtdeNFeSaidaMes;
    case Tile::QtdeCTeEntradaMes:
        return ui.lblQtdeCTeEntradaMes;
    }
    return nullptr;
}

QWidget* retanguloDo(Ui::TfrmPrincipal& ui, int i) {
    QWidget* const r[PainelInformacoes::tiles] = {ui.recSemManifestacao, ui.recUltimaConsulta,
                                                  ui.recUltimaNFSaida,   ui.recNFeEntradaMes,
                                                  ui.recNFeSaidaMes,     ui.recCTeEntradaMes};
    return r[i];
}

} // namespace

QString TfrmPrincipal::valorPainel(PainelInformacoes::Tile tile) const {
    return rotuloDo(*m_ui, tile)->text();
}

QList<TFrameNotasPendentes*> TfrmPrincipal::framesPendentes() const {
    QList<TFrameNotasPendentes*> frames;
    for (int i = 0; i < m_ui->ListBoxNotasPendentes->count(); ++i)
        if (auto* f = qobject_cast<TFrameNotasPendentes*>(
                m_ui->ListBoxNotasPendentes->itemWidget(m_ui->ListBoxNotasPendentes->item(i))))
            frames << f;
    return frames;
}

bool TfrmPrincipal::listaPendentesVisivel() const {
    return !m_ui->ListBoxNotasPendentes->isHidden();
}

bool TfrmPrincipal::avisoSemPendentesVisivel() const {
    return !m_ui->lblSemPendentes->isHidden();
}

int TfrmPrincipal::spinnersNoPainel() const {
    int n = 0;
    for (int i = 0; i < PainelInformacoes::tiles; ++i)
        for (QWidget* w : retanguloDo(*m_ui, i)->findChildren<QWidget*>())
            if (w->inherits("TLoadingOverlay") && !w->isHidden())
                ++n;
    return n;
}

void TfrmPrincipal::mostrarSpinners() {
    for (int i = 0; i < PainelInformacoes::tiles; ++i) {
        auto& s = m_spinners[static_cast<size_t>(i)];
        s = std::make_unique<TLoadingPanel>(retanguloDo(*m_ui, i));
        s->Show(QString());
    }
}

void TfrmPrincipal::esconderSpinners() {
    for (auto& s : m_spinners) {
        if (s)
            s->Hide();
        s.reset();
    }
}

void TfrmPrincipal::mostrarValores() {
    for (int i = 0; i < PainelInformacoes::tiles; ++i)
        rotuloDo(*m_ui, static_cast<PainelInformacoes::Tile>(i))
            ->setText(m_valores.valores[static_cast<size_t>(i)]);
    const bool algum = !m_valores.pendentes.isEmpty();
    m_ui->ListBoxNotasPendentes->setVisible(algum);
    m_ui->lblSemPendentes->setVisible(!algum);
}

void TfrmPrincipal::aplicarValores(PainelInformacoes::Valores valores) {
    const bool novaLista = valores.pendentesLidos;
    m_valores = std::move(valores);
    if (novaLista) {
        // Rebuilt from scratch at every read.
        QListWidget* lista = m_ui->ListBoxNotasPendentes;
        lista->clear();
        const int inteiras = std::min(static_cast<int>(m_valores.pendentes.size()), pendentesSemRolar);
        lista->setMinimumHeight(inteiras * tamanhoPendente.height() + 2 * lista->frameWidth());
        for (int i = 0; i < m_valores.pendentes.size(); ++i) {
            auto* item = new QListWidgetItem(lista);
            item->setSizeHint(tamanhoPendente);
            item->setFlags(Qt::ItemIsEnabled);
            item->setData(Qt::UserRole, i);
            auto* frame = new TFrameNotasPendentes(m_valores.pendentes[i], i);
            connect(frame, &TFrameNotasPendentes::fundoClicado, this, &TfrmPrincipal::destacarPendente);
            connect(frame, &TFrameNotasPendentes::chaveClicada, this, &TfrmPrincipal::copiarChave);
            connect(frame, &TFrameNotasPendentes::excluirPedido, this, &TfrmPrincipal::excluirPendente);
            lista->setItemWidget(item, frame);
        }
    }
    mostrarValores();
}

void TfrmPrincipal::destacarPendente(const TFrameNotasPendentes* frame) {
    for (TFrameNotasPendentes* f : framesPendentes())
        f->destacar(f == frame);
}

void TfrmPrincipal::copiarChave(const QString& chave) {
    const TFrameNotasPendentes* alvo = nullptr;
    for (TFrameNotasPendentes* f : framesPendentes())
        if (f->chave() == chave)
            alvo = f;
    destacarPendente(alvo);
    if (QClipboard* area = QApplication::clipboard()) {
        area->setText(chave);
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao,
                                      QStringLiteral("Chave copiada para àrea de transferência!"));
    }
}

void TfrmPrincipal::excluirPendente(int posicao) {
    StopDadosEmpresa();
    const QList<TFrameNotasPendentes*> frames = framesPendentes();
    if (posicao < 0 || posicao >= frames.size())
        return StartDadosEmpresa();
    const QString chave = frames[posicao]->chave();
    const QString empresa = frames[posicao]->empresaId();
    destacarPendente(nullptr);
    if (m_ambiente.dialogos->mensagem(this, TipoMensagem::Confirmacao,
                                      QStringLiteral("Deseja realmente excluir o registro da nota? \r") +
                                          chave) != Resposta::Sim)
        return StartDadosEmpresa();
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, chave, empresa] {
            PainelInformacoes::excluirPendente(servidor, chave, empresa);
        },
        [this] {
            m_ambiente.dialogos->mensagem(this, TipoMensagem::Informacao,
                                          QStringLiteral("REGISTRO EXCLUÍDO COM SUCESSO!"));
            StartDadosEmpresa();
        },
        [this](const QString& falha) {
            // The loop stays stopped, as after any failed deletion.
            m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro,
                                          QStringLiteral("Erro ao excluir registro. ") + falha);
        });
}

void TfrmPrincipal::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_recFundo)
        m_recFundo->setGeometry(rect());
}

void TfrmPrincipal::setVisible(bool visible) {
    // A hidden window is withdrawn from the window manager, which forgets where the user put it and,
    // when the window is mapped again, places it by its own rule, beside whatever else is on the
    // screen at that moment: the window the user closed, still there (the left edge), or nothing (the
    // middle). Qt asks for a place only for a window the program placed itself, and a user's move
    // does not count: the window's place is kept here and asked for again with the showing. A move()
    // to where Qt believes the window is would change nothing, hence the native window's own call;
    // and a withdrawn window has no frame, so the place kept is that of its inside. A maximised or
    // full-screen window gets its state back from Qt.
    constexpr Qt::WindowStates semLugar = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
    if (!visible && isVisible() && !(windowState() & semLugar))
        m_lugar = geometry().topLeft();
    if (visible && !isVisible() && m_lugar && QGuiApplication::screenAt(*m_lugar)) {
        if (QWindow* nativa = windowHandle())
            nativa->setPosition(*m_lugar);
    }
    if (visible)
        m_lugar.reset();
    QMainWindow::setVisible(visible);
}

bool TfrmPrincipal::fundoEscurecido() const {
    return m_recFundo->isVisible();
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    StopDadosEmpresa();
    // Leaving the program stops the consultation and waits for its worker.
    m_janelas->fecharConsulta();
    pararTrabalhos();
    m_perfil.reset();
    m_dados.reset();
    QMainWindow::closeEvent(event);
}
