/*
 * Asks for e-mail and password and closes with accept only after LoginUsuario::verificar reports
 * success. A click on the button or Enter in the password calls btnLoginClick, which checks the
 * fields and hands copies to a task; the outcome comes back through resultado or falha. The
 * disabled login button marks an attempt in progress, so each way out of an attempt has to enable
 * it again.
 */
#include "uLogin.h"

#include "Loading.h"
#include "Tarefas.h"
#include "ui_uLogin.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>

TfrmLogin::TfrmLogin(Ambiente ambiente, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmLogin>())
    , m_ambiente(std::move(ambiente)) {
    m_ui->setupUi(this);
    connect(m_ui->btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(m_ui->lblCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnMostrarSenha, &QToolButton::toggled, this, [this](bool mostrar) {
        m_ui->edtSenha->setEchoMode(mostrar ? QLineEdit::Normal : QLineEdit::Password);
    });
    // Enter in the e-mail goes to the password; Enter in the password logs in.
    m_ui->edtEmail->installEventFilter(this);
    m_ui->edtSenha->installEventFilter(this);
    m_ui->btnLogin->installEventFilter(this);
    // The event filter decides what Enter does, so QDialog's default-button handling is switched
    // off for this button.
    m_ui->btnLogin->setAutoDefault(false);
    m_ui->btnLogin->setDefault(false);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The remembered address is read at the first show only; showing the dialog again keeps what
    // was typed.
    if (m_lido)
        return;
    m_lido = true;
    const QString lembrado =
        UsuarioLembrado(m_ambiente.pastaInstalacao, m_ambiente.computador, m_ambiente.chaveCifra).ler();
    if (!lembrado.isEmpty()) {
        m_ui->edtEmail->setText(lembrado);
        m_ui->cbkLembrarusuario->setChecked(true);
    }
    (m_ui->edtEmail->text().isEmpty() ? m_ui->edtEmail : m_ui->edtSenha)->setFocus();
}

bool TfrmLogin::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            if (objeto == m_ui->edtEmail)
                m_ui->edtSenha->setFocus();
            else if (objeto == m_ui->edtSenha)
                btnLoginClick();
            // True consumes the key, so QDialog does not handle the same Enter again; Enter on the
            // button goes on as usual.
            return objeto == m_ui->edtEmail || objeto == m_ui->edtSenha;
        }
    } else if (objeto == m_ui->btnLogin &&
               (evento->type() == QEvent::Enter || evento->type() == QEvent::Leave)) {
        // setGraphicsEffect deletes the effect it replaces, so a new one for each enter or leave
        // does not pile up.
        auto* efeito = new QGraphicsOpacityEffect(m_ui->btnLogin);
        efeito->setOpacity(evento->type() == QEvent::Enter ? 0.3 : 1.0);
        m_ui->btnLogin->setGraphicsEffect(efeito);
    }
    return QDialog::eventFilter(objeto, evento);
}

void TfrmLogin::btnLoginClick() {
    // Enter in the password calls this directly, so a disabled button alone would not stop it.
    if (!m_ui->btnLogin->isEnabled())
        return; // one attempt at a time
    m_ui->btnLogin->setGraphicsEffect(nullptr);
    TLoading::Show(this, QStringLiteral("aguarde. validando usuário..."));
    m_ui->btnLogin->setEnabled(false);
    const QString email = m_ui->edtEmail->text().trimmed();
    const QString senha = m_ui->edtSenha->text();
    // The password is trimmed only for this test: three spaces count as empty, while " a " is sent
    // with its spaces.
    if (email.isEmpty() || senha.trimmed().isEmpty()) {
        TLoading::Hide(this);
        m_ui->btnLogin->setEnabled(true);
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro,
                                      email.isEmpty()
                                          ? QStringLiteral("Informe um e-mail antes de continuar.")
                                          : QStringLiteral("Informe a sua senha!"));
        return;
    }
    const QString chave = m_ambiente.chaveCifra;
    executarEmSegundoPlano(
        this,
        [servidor = m_ambiente.servidor, email, senha, chave] {
            return LoginUsuario::verificar(servidor, email, senha, chave);
        },
        [this](LoginUsuario::Resultado r) { resultado(std::move(r)); },
        [this](const QString& mensagem) { falha(QStringLiteral("Erro. ") + mensagem); });
}

void TfrmLogin::falha(const QString& mensagem) {
    TLoading::Hide(this);
    m_ui->btnLogin->setEnabled(true);
    m_ambiente.dialogos->mensagem(this, TipoMensagem::Erro, mensagem);
}

void TfrmLogin::resultado(LoginUsuario::Resultado r) {
    TLoading::Hide(this);
    m_ui->btnLogin->setEnabled(true);
    if (r.codigo != LoginUsuario::Sucesso) {
        m_ambiente.dialogos->mensagem(this, TipoMensagem::Aviso, LoginUsuario::mensagem(r.codigo));
        return;
    }
    // An empty photo is accepted. One with bytes that QImage cannot decode ends the login here,
    // before m_dados and m_foto are set.
    if (!r.foto.isEmpty() && QImage::fromData(r.foto).isNull()) {
        m_ambiente.dialogos->mensagem(
            this, TipoMensagem::Erro,
            QStringLiteral("Erro. Não foi possível carregar a imagem. \rFormato desconhecido."));
        return;
    }
    m_dados = std::move(r.dados);
    m_foto = r.foto;
    // Reached only after a successful login, so a refused address does not get here; the tick is
    // passed even when off.
    UsuarioLembrado(m_ambiente.pastaInstalacao, m_ambiente.computador, m_ambiente.chaveCifra)
        .gravar(m_ui->cbkLembrarusuario->isChecked(), m_ui->edtEmail->text());
    accept();
}
