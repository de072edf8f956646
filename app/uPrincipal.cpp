/*
 * Drives the main window from login to close: it owns the logged-in user's record, fills the
 * company list, activates a company and decides which tiles may open. Loading and activation run
 * on a worker that works directly on the window's record, profile and company table, and the
 * closure handed to sincronizar then updates the widgets. While that goes on, m_ativando turns
 * away a second activation. Whatever destroys the record must therefore call aguardarTarefas
 * first, as logging out and closing do. Tile clicks pass through the checks in clicarBloco before
 * abrirJanela.
 */
#include "uPrincipal.h"

#include "ConfiguracaoTLS.h"
#include "CopiaXmlFornecedor.h"
#include "Exception.h"
#include "Loading.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "Versao.h"
#include "uLogin.h"
#include "ui_uPrincipal.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

const QString TfrmPrincipal::versao = versaoTarvelin;

namespace {

const QString copyright = QStringLiteral("© 2026 Tarvelin. Todos os direitos reservados.");
const QString telefoneSuporte = QStringLiteral("(11) 3000-0000");

const QString semPerfil = QStringLiteral("Usuario ativo não tem perfil definido.");
const QString ativeEmpresa = QStringLiteral("Ative uma empresa antes de continuar!");

// Ties a tile to its object name and its caption; the caption is decoded as UTF-8 because it
// carries accents.
struct DefinicaoBloco {
    TfrmPrincipal::Bloco bloco;
    const char* nome;
    const char* legenda;
};

// The order must follow the values of Bloco. The constructor stores each button at its position in
// this table, while botao() looks it up by the enum value, so a swapped entry would return the
// wrong button.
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
    // Bytes that are empty or not a readable image give a null image, and the caller then receives
    // a null pixmap, which leaves the photo label blank.
    const QImage imagem = QImage::fromData(bytes);
    if (imagem.isNull())
        return QPixmap();
    QPixmap saida(lado, lado);
    saida.fill(Qt::transparent);
    QPainter p(&saida);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circulo;
    circulo.addEllipse(0, 0, lado, lado);
    // The clip has to be set before the image is drawn; the corners outside the circle keep the
    // transparent fill.
    p.setClipPath(circulo);
    p.drawImage(QRect(0, 0, lado, lado),
                imagem.scaled(lado, lado, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    return saida;
}

} // namespace

TfrmPrincipal::TfrmPrincipal(Ambiente ambiente, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfrmPrincipal>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    // Three tiles go to a row: index 7 lands in row 2, column 1, and with eleven tiles the last
    // row holds two.
    for (int i = 0; i < blocos; ++i) {
        auto* b = new QToolButton(m_ui->centro);
        b->setObjectName(QLatin1String(definicoes[i].nome));
        b->setText(QString::fromUtf8(definicoes[i].legenda));
        b->setProperty("bloco", true);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_ui->gradeBlocos->addWidget(b, i / 3, i % 3);
        // The tile is copied into the lambda, since the loop variable is gone by the time a click
        // arrives.
        const Bloco bloco = definicoes[i].bloco;
        connect(b, &QToolButton::clicked, this, [this, bloco] { clicarBloco(bloco); });
        m_blocos[static_cast<size_t>(i)] = b;
    }
    connect(m_ui->Text1, &QLabel::linkActivated, this, [this] { Text1Click(); });
    connect(m_ui->btnSair, &QPushButton::clicked, this, &TfrmPrincipal::btnSairClick);
    connect(m_ui->imgAjuda, &QToolButton::clicked, this, &TfrmPrincipal::imgAjudaClick);
    connect(m_ui->imgTeamviewer, &QToolButton::clicked, this, &TfrmPrincipal::imgTeamviewerClick);
    // Opening the panel runs MultiView1Shown, which may uncheck the button again; that second
    // signal arrives with aberto false and just hides the panel.
    connect(m_ui->btnEmpresas, &QToolButton::toggled, this, [this](bool aberto) {
        m_ui->painelEmpresas->setVisible(aberto);
        if (aberto)
            MultiView1Shown();
    });
    // Double-clicking or pressing Enter on an item and using the button share this path. It reads
    // the EMP_ID that carregarEmpresas stored in the item, and does nothing without a current
    // item.
    auto ativarSelecionada = [this] {
        if (QListWidgetItem* item = m_ui->ListViewEmpresa->currentItem())
            ativarEmpresaDaLista(item->data(Qt::UserRole).toString());
    };
    connect(m_ui->ListViewEmpresa, &QListWidget::itemActivated, this, ativarSelecionada);
    connect(m_ui->btnAtivarEmpresa, &QPushButton::clicked, this, ativarSelecionada);
    m_ui->imgAjuda->setToolTip(QStringLiteral("Clique para abrir manual do usuário."));
    m_ui->painelEmpresas->setVisible(false);
    // Must come after the loop above, because it disables the tiles through the pointers in
    // m_blocos.
    limparSessao();
}

TfrmPrincipal::~TfrmPrincipal() {
    StopDadosEmpresa();
    // A worker still activating uses the record, the profile and the company table of this window.
    aguardarTarefas();
}

QToolButton* TfrmPrincipal::botao(Bloco bloco) const {
    return m_blocos[static_cast<size_t>(bloco)];
}

QString TfrmPrincipal::titulo() const {
    return m_ui->lblTitulo->text();
}
// isHidden() reports an explicit hide() of the label, not whether it is on screen, so the
// description can be read even while the window itself is not shown.
QString TfrmPrincipal::descricaoEmpresa() const {
    return m_ui->lblEmpresa->isHidden() ? QString() : m_ui->lblEmpresa->text();
}
QString TfrmPrincipal::avisoCertificado() const {
    return m_ui->lblCertAviso->text();
}
QString TfrmPrincipal::dataCertificado() const {
    return m_ui->lblCertData->text();
}

// Returns the widgets and flags to the logged-out state. The record, the profile and the company
// table are left to the caller, which has to release them once no worker uses them.
void TfrmPrincipal::limparSessao() {
    m_ui->lblCertAviso->clear();
    m_ui->lblCertData->clear();
    m_logado = false;
    m_copiaXml = false;
    m_consultaNotas = false;
    habilitarBlocos({});
    m_ui->ListViewEmpresa->clear();
    m_ids.clear();
}

void TfrmPrincipal::habilitarBlocos(const std::array<bool, blocos>& habilitados) {
    for (int i = 0; i < blocos; ++i)
        m_blocos[static_cast<size_t>(i)]->setEnabled(habilitados[static_cast<size_t>(i)]);
}

// Runs the login modally and takes ownership of the record it produced. The window becomes the
// parent only while visible, so at startup and after a logout the login stands alone. An accepted
// login without a record still counts as not logged in.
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
    // The previous record is destroyed here without waiting for tasks, so no worker may still hold
    // a pointer to it when this runs.
    m_dados = std::move(dados);
    m_logado = m_dados != nullptr;
    m_ui->imgFoto->setPixmap(fotoCircular(foto, 96));
}

// False means the login was cancelled or gave no record, and main then leaves without showing the
// window.
bool TfrmPrincipal::FormCreate() {
    if (!mostrarLogin())
        return false;
    aposEntrar();
    return true;
}

// Enters with a record obtained elsewhere, following the same steps as FormCreate but without
// showing the login.
void TfrmPrincipal::aposLogin(std::unique_ptr<TDadosBasico> dados, const QByteArray& foto) {
    entrar(std::move(dados), foto);
    if (m_logado)
        aposEntrar();
}

void TfrmPrincipal::aposEntrar() {
    // Left behind by an earlier update.
    for (const char* nome : {"TarvelinBackup.exe", "TarvelinRepositorioBackup.exe"})
        QFile::remove(QDir(m_ambiente.pastaInstalacao).filePath(QLatin1String(nome)));
    versaoDoServidor();
    FormShow();
}

// Compares the newest version registered on the server with this program's and, when they differ,
// asks the user twice before going on. A read that fails or brings no value ends the check
// silently, so it never blocks the login.
void TfrmPrincipal::versaoDoServidor() {
    TFDMemTable t;
    const QString r =
        TRestEntityTarvelin(m_ambiente.servidor, QStringLiteral("ATUALIZACAO"), QStringLiteral("AT_VERSAO"))
            .get(t, QStringLiteral("SELECT MAX(A.AT_VERSAO)AS AT_VERSAO FROM dbo.ATUALIZACAO A WHERE "
                                   "AT_VERSAO > 4.99 "));
    TField* campo = t.FindField(QStringLiteral("AT_VERSAO"));
    t.First();
    // MAX over no matching rows still yields one row holding NULL, so the field is tested as well
    // as the row count.
    if (r.startsWith(QLatin1String("ERRO")) || !campo || t.IsEmpty() || campo->IsNull())
        return; // an empty or failed read skips the check
    const QString valor = campo->AsString().trimmed();
    bool numerico = false;
    const double numero = valor.toDouble(&numerico);
    // The server's decimal may come as "6.5": the number is compared, not its spelling.
    const bool diferente =
        numerico ? qRound(numero * 100) != qRound(versao.toDouble() * 100) : valor != versao;
    if (valor.isEmpty() || !diferente)
        return;
    IDialogos& d = *m_ambiente.dialogos;
    if (d.mensagem(
            this, TipoMensagem::Confirmacao,
            QStringLiteral(
                "Uma nova atualização do sistema está disponível!\rDeseja atualizar o sistema agora?")) !=
        Resposta::Sim)
        return;
    if (d.mensagem(
            this, TipoMensagem::Confirmacao,
            QStringLiteral("Certifique-se que todos os usuários fecharam o sistema!\rDeseja continuar?")) !=
        Resposta::Sim)
        return;
    // The update window installs the package and sets m_atualizado.
    if (m_atualizado) {
        d.mensagem(this, TipoMensagem::Informacao,
                   QStringLiteral("Atualização realizada com sucesso.\rO Tarvelin será reiniciado."));
        m_ambiente.lancador->reiniciarPrograma();
    }
}

// Fills the header and starts loading the companies, but only for a logged-in user with no active
// company; with one already active it returns at once, so the screen of that company is kept.
void TfrmPrincipal::FormShow() {
    if (!m_logado || !m_dados || !m_dados->EmpresaAtivaID.isEmpty())
        return;
    m_ui->lblTitulo->setText(QStringLiteral("Nenhuma Empresa Ativa !"));
    m_ui->lblVersao->setText(QStringLiteral("Versão [") + versao + u']');
    m_ui->lblUsuario->setText(m_dados->UsuarioLogadoNome);
    m_ui->lblCopyright->setText(copyright);
    m_ui->lblEmpresa->hide();
    m_ui->lblEmpresa->clear();
    // Set before carregarEmpresas, because from then on the worker uses the same record.
    m_dados->TypeTLS =
        ConfiguracaoTLS::efetivo(ConfiguracaoTLS::escolhaDoArquivo(m_ambiente.pastaInstalacao));
    carregarEmpresas();
}

// Loads the user's companies in the background and, when there is exactly one, activates it
// without asking. With none or several, the user is left with the list and the tiles stay
// disabled.
void TfrmPrincipal::carregarEmpresas() {
    TLoading::Show(this, QStringLiteral("aguarde. carregando empresas..."));
    // Makes ativarEmpresaDaLista refuse requests until the closure below has run, since both would
    // work on the same table and record.
    m_ativando = true;
    QPointer<TfrmPrincipal> janela(this);
    // The worker writes these two results and the closure reads them later; shared ownership keeps
    // them alive after the worker's own function has returned.
    auto ativacao = std::make_shared<std::optional<EmpresasUsuario::Ativacao>>();
    auto falha = std::make_shared<QString>();
    // A plain pointer, valid because logging out and closing wait for the tasks before they reset
    // m_dados.
    TDadosBasico* dados = m_dados.get();
    // The clock is read here, before the worker starts, so loading and activation use the same
    // moment.
    const QDateTime agora = m_ambiente.agora();
    executarEmSegundoPlano(this, [this, janela, dados, agora, ativacao, falha] {
        try {
            EmpresasUsuario::carregar(m_ambiente.servidor, *dados, tbEmpresas, m_ids, agora);
            if (tbEmpresas.RecordCount() == 1) {
                // A separate try keeps an activation error apart from a loading error: the list is
                // already loaded, so it is still shown together with the message.
                try {
                    *ativacao =
                        EmpresasUsuario::ativar(m_ambiente.servidor, *dados, tbEmpresas, m_perfil, agora);
                } catch (const std::exception& e) {
                    *falha = QStringLiteral("Erro. ") + mensagemDe(e);
                }
            }
        } catch (const std::exception& e) {
            *falha = QStringLiteral("Erro. Não foi possivel carregar lista de empresas. ") + mensagemDe(e);
        }
        // The window may be gone when this runs, so it is reached through the QPointer and not
        // through this.
        sincronizar(janela, [janela, ativacao, falha] {
            TfrmPrincipal* ponteiro = janela.data();
            if (ponteiro == nullptr)
                return;
            TfrmPrincipal& j = *ponteiro;
            TLoading::Hide();
            j.m_ativando = false;
            j.m_ui->ListViewEmpresa->clear();
            // Active() is tested on every turn because a failed load can leave the table closed,
            // and the list then stays empty.
            for (j.tbEmpresas.First(); j.tbEmpresas.Active() && !j.tbEmpresas.Eof(); j.tbEmpresas.Next()) {
                auto* item = new QListWidgetItem(
                    j.tbEmpresas.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString() + u'\n' +
                        TQDUtils::MascaraCNPJ(
                            j.tbEmpresas.FieldByName(QStringLiteral("EMP_CNPJ"))->AsString(), true),
                    j.m_ui->ListViewEmpresa);
                // The id travels with the item, so activation does not depend on the item's
                // position or text.
                item->setData(Qt::UserRole, j.tbEmpresas.FieldByName(QStringLiteral("EMP_ID"))->AsString());
            }
            if (ativacao->has_value())
                j.aplicarAtivacao(**ativacao);
            if (!falha->isEmpty())
                j.m_ambiente.dialogos->mensagem(&j, TipoMensagem::Erro, *falha);
            j.StartDadosEmpresa();
        });
    });
}

// Shows the result of an activation: title, description, certificate notice and the tiles it
// allows. The title is taken from the result only if the record really has an active company.
void TfrmPrincipal::aplicarAtivacao(const EmpresasUsuario::Ativacao& a) {
    m_ui->lblTitulo->setText(
        m_dados && !m_dados->EmpresaAtivaID.isEmpty() ? a.titulo : QStringLiteral("Nenhuma Empresa Ativa !"));
    // The label breaks lines at a line feed, so the carriage returns are converted, on a copy
    // because the result is const.
    m_ui->lblEmpresa->setText(QString(a.descricao).replace(u'\r', u'\n'));
    m_ui->lblEmpresa->show();
    m_ui->lblCertAviso->setText(a.avisoCertificado);
    m_ui->lblCertData->setText(a.dataCertificado);
    habilitarBlocos(a.blocosHabilitados);
}

// Called when the company panel opens. While a query is running it warns the user and closes the
// panel again, because the company must not change under that query.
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

// Starts activating the company with this id in the background. True means the work has started,
// not that it succeeded; a later failure is reported in a message.
bool TfrmPrincipal::ativarEmpresaDaLista(const QString& id) {
    // Tested before m_ativando, which is also true while the copy runs: in the other order the
    // user would be refused without any explanation.
    if (m_copiaXml) {
        m_ambiente.dialogos->mensagem(
            this, TipoMensagem::Aviso,
            QStringLiteral("Processamento de cópia do xml, está em processamento. Tente "
                           "novamente, dentro de alguns minutos!"));
        return false;
    }
    // Locate moves the table to the chosen row, and that row is what tells ativar which company to
    // use, as the id is not passed on. It is evaluated last, so a refused request does not move
    // the cursor under a running worker.
    if (m_consultaNotas || m_ativando || !m_dados || !tbEmpresas.Active() ||
        !tbEmpresas.Locate(QStringLiteral("EMP_ID"), id))
        return false;
    m_ui->btnEmpresas->setChecked(false);
    StopDadosEmpresa();
    m_ativando = true;
    TLoading::Show(this, QStringLiteral("aguarde. ativando empresa..."));
    QPointer<TfrmPrincipal> janela(this);
    TDadosBasico* dados = m_dados.get();
    const QDateTime agora = m_ambiente.agora();
    executarEmSegundoPlano(this, [this, janela, dados, agora] {
        std::optional<EmpresasUsuario::Ativacao> ativacao;
        QString falha;
        try {
            ativacao = EmpresasUsuario::ativar(m_ambiente.servidor, *dados, tbEmpresas, m_perfil, agora);
            // The copy of supplier XML files is optional: with no folder configured, or one that
            // does not exist, activation simply goes on.
            if (!dados->COnfigPathXMLFornecedor.isEmpty() &&
                QFileInfo(dados->COnfigPathXMLFornecedor).isDir()) {
                m_copiaXml = true;
                CopiaXmlFornecedor::copiar(m_ambiente.servidor, dados->EmpresaAtivaID,
                                           dados->COnfigPathXMLFornecedor);
                m_copiaXml = false;
            }
        } catch (const std::exception& e) {
            // Needed for a copy that throws; with the flag left on, every later request would be
            // refused by the first check.
            m_copiaXml = false;
            // The prefix guarantees a non-empty text even when the exception has none, which is
            // how the closure recognises a failure.
            falha = QStringLiteral("Erro. ") + mensagemDe(e);
        }
        // The results are captured by value because the worker's locals end before the closure may
        // run.
        sincronizar(janela, [janela, ativacao, falha] {
            TfrmPrincipal* ponteiro = janela.data();
            if (ponteiro == nullptr)
                return;
            TfrmPrincipal& j = *ponteiro;
            TLoading::Hide();
            j.m_ativando = false;
            if (!falha.isEmpty()) {
                j.m_ambiente.dialogos->mensagem(&j, TipoMensagem::Erro, falha);
                return; // the dashboard stays stopped until the next activation
            }
            // There is a value here: ativar either returned one or threw, and a throw has already
            // left through the branch above.
            j.aplicarAtivacao(*ativacao);
            j.StartDadosEmpresa();
            if (!j.m_dados->ConfigNaoExibirTelaEstoque)
                j.abrirJanela(Bloco::ControleEstoque);
        });
    });
    return true;
}

void TfrmPrincipal::recusar(const QString& mensagem) {
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, mensagem);
}

// Checks whether the user may open the tile and refuses with the first reason that applies. The
// order of the tests decides which message appears: the missing profile comes before the missing
// record, and the missing company after both.
void TfrmPrincipal::clicarBloco(Bloco bloco) {
    const TDadosBasico* d = m_dados.get();
    const bool semRegistro = d == nullptr;
    // A missing record also counts as no active company, so once this has been refused d is not
    // null.
    const bool semEmpresa = semRegistro || d->EmpresaAtivaID.isEmpty();
    // Empty without a record, so a comparison with "N" fails and the tests of the record below
    // give the refusal.
    const QString funcionario = d ? d->UsuarioFuncionarioVesk : QString();
    const bool semPerfilDefinido = m_perfil == nullptr;
    switch (bloco) {
    case Bloco::ConsultaDFe:
        if (d && funcionario == QLatin1String("N") && semPerfilDefinido)
            return recusar(semPerfil);
        if (semRegistro)
            return recusar(QStringLiteral("Erro. "));
        if (semEmpresa)
            return recusar(QStringLiteral("Atenção! Ative uma empresa antes de continuar!"));
        if (d->EmpresaAtivaAmbiente.isEmpty())
            return recusar(
                QStringLiteral("Atenção! Configure os dados básicos da empresa, antes de consulta DF-e."));
        break;
    // Differs from the group below just in needing a profile when the value is "N"; the remaining
    // checks are shared by falling through.
    case Bloco::GerenciaDFe:
        if (d && funcionario == QLatin1String("N") && semPerfilDefinido)
            return recusar(semPerfil);
        [[fallthrough]];
    case Bloco::GerenciarUsuario:
    case Bloco::Perfil:
    case Bloco::RelacaoItens:
    case Bloco::ControleEstoque:
    case Bloco::CentroCusto:
        if (semRegistro)
            return recusar(QStringLiteral("Erro."));
        if (semEmpresa)
            return recusar(ativeEmpresa);
        break;
    case Bloco::DFeEmitidos:
        // Stricter than the "N" test of the other tiles: an empty value also needs a profile here,
        // while GerenciaDFe lets it pass to the next check.
        if (d && funcionario != QLatin1String("S") && semPerfilDefinido)
            return recusar(semPerfil);
        if (semRegistro)
            return recusar(QStringLiteral("Erro."));
        if (semEmpresa)
            return recusar(ativeEmpresa);
        break;
    case Bloco::DigitalizacaoDocumentos:
        // The notice appears on every click, before any check. From 7 November 2022 on, a user
        // marked "N" gets nothing beyond it.
        m_ambiente.dialogos->mensagem(
            this, TipoMensagem::Aviso,
            QStringLiteral(
                "A partir do 07/11/2022 o “e-Documentos” passará a ser acessado pelo portal da VESK.\r\rCaso "
                "não tenha acesso a nova plataforma, entrar em contato pelo telefone ") +
                telefoneSuporte + QStringLiteral(". "));
        if (m_ambiente.agora().date() >= QDate(2022, 11, 7) && funcionario == QLatin1String("N"))
            return;
        if (semRegistro)
            return recusar(QStringLiteral("Erro."));
        if (semEmpresa)
            return recusar(ativeEmpresa);
        break;
    case Bloco::GerenciarEmpresa:
        if (semEmpresa)
            return recusar(ativeEmpresa);
        break;
    case Bloco::ConfiguracaoSistema:
        if (semRegistro)
            return recusar(QStringLiteral("Erro."));
        if (semEmpresa)
            return recusar(ativeEmpresa);
        // Looks at the profile recorded for the user, not at the loaded m_perfil; a user marked
        // "S" passes without one.
        if (funcionario != QLatin1String("S") && d->UsuarioPerfil.isEmpty())
            return recusar(QStringLiteral("Usuário logado não tem permissão para acessar essa tela."));
        break;
    }
    abrirJanela(bloco);
}

void TfrmPrincipal::abrirJanela(Bloco bloco) {
    // The windows behind the tiles join the program one by one; until a tile's window is part of
    // it, passing the tile's checks opens nothing.
    Q_UNUSED(bloco);
}

// Logs out and offers a new login in the same window. A successful one goes straight to FormShow,
// so the version check made at startup is not repeated.
void TfrmPrincipal::Text1Click() {
    StopDadosEmpresa();
    // The worker holds a plain pointer to the record, so it has to finish before the resets below.
    aguardarTarefas();
    m_dados.reset();
    m_perfil.reset();
    limparSessao();
    tbEmpresas.Close();
    m_ui->lblTitulo->setText(QStringLiteral("Nenhuma Empresa Ativa !"));
    m_ui->lblEmpresa->hide();
    m_ui->lblUsuario->clear();
    m_ui->imgFoto->clear();
    // Hidden first, so mostrarLogin gives the login no parent.
    hide();
    const bool logou = mostrarLogin();
    // The window returns even if the login was cancelled, then with no record and its tiles
    // disabled.
    show();
    if (logou)
        FormShow();
}

void TfrmPrincipal::btnSairClick() {
    StopDadosEmpresa();
    // There is no record after a logout whose new login was cancelled.
    if (m_dados)
        m_dados->EmpresaAtivaID.clear();
    close();
}

void TfrmPrincipal::imgAjudaClick() {
    const QString manual = QDir(m_ambiente.pastaInstalacao).filePath(QStringLiteral("Manual/Ajuda.pdf"));
    if (!QFileInfo::exists(manual))
        return recusar(QStringLiteral("Manual do usuário não encontrado."));
    m_ambiente.lancador->abrirDocumento(manual);
}

// If the program is not in the installation folder the click is ignored silently, unlike the
// manual, whose absence is reported.
void TfrmPrincipal::imgTeamviewerClick() {
    const QString programa = QDir(m_ambiente.pastaInstalacao).filePath(QStringLiteral("TeamViewerQS.exe"));
    if (QFileInfo::exists(programa))
        m_ambiente.lancador->iniciarDesanexado(programa, {}, m_ambiente.pastaInstalacao);
}

void TfrmPrincipal::StartDadosEmpresa() {
    // The dashboard's refresh joins with the dashboard itself.
}

void TfrmPrincipal::StopDadosEmpresa() {}

// The order matters: the tasks finish first, and only then are the profile and the record they use
// released. The window object outlives this event, so its methods must cope with a null m_dados.
void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    StopDadosEmpresa();
    aguardarTarefas();
    m_perfil.reset();
    m_dados.reset();
    QMainWindow::closeEvent(event);
}
