/*
 * Runs the window for the users of a company: a list and a data page that registers a new account,
 * links an existing one or changes a listed one. Adding starts with an e-mail look-up whose answer
 * fills or leaves empty the ID field, and btnGravarClick tells the three cases apart by that field
 * and iState. The company and the login come from m_dados, so one of the ChamaForm overloads has
 * to run first. Server work goes through emSegundoPlano with copied values, and its callbacks fill
 * the widgets.
 */
#include "uCadUsuario.h"
#include "ui_uCadUsuario.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "QDUtils.h"
#include "SqlText.h"
#include "Tarefas.h"
#include "cSendEmail.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

// The picture of a list row (the read decoded the server's Base64); what is not a picture leaves
// none.
QImage carregarFoto(const QByteArray& png) {
    // A QImage and not a QPixmap, because btnEditarClick decodes in the background and pixmaps
    // belong to the interface thread. A null image comes back for empty or unreadable data, and
    // mostrarFoto then clears the picture.
    QImage imagem;
    if (!png.isEmpty())
        imagem.loadFromData(png);
    return imagem;
}

// Sends the verification e-mail of a new account; true when the server took it.
bool enviarEmailVerificacao(const ContaEmail& conta, const QString& nome, const QString& email,
                            const QString& token) {
    TSendEmail envio(conta);
    envio.NomeDestinatario = nome.trimmed();
    envio.EmailDestinatario = CadastroUsuario::normalizarEmail(email);
    envio.TituloEmail = QStringLiteral("Tarvelin - Dorvane. [ VESK ]");
    envio.EmailVerificacao = true;
    envio.Mime = TMime::mmhtml;
    // The same token that btnGravarClick passed to CadastroUsuario::gravar with the account, so
    // the message and the saved record agree.
    envio.Hash = token;
    return envio.EnviarEmail();
}

} // namespace

// Declares the list columns, lets montar build the part shared with the other registration
// windows, then sets up the date, the picture and the buttons specific to users.
TfrmCadUsuario::TfrmCadUsuario(AmbienteCadastro ambiente, ContaEmail email, QString chaveCifra,
                               QWidget* parent)
    : JanelaCadastro(std::move(ambiente), parent)
    , m_ui(std::make_unique<Ui::TfrmCadUsuario>())
    , m_email(std::move(email))
    , m_chaveCifra(std::move(chaveCifra)) {
    m_ui->setupUi(this);
    CadastroUsuario::declararLista(tbListaUsuario);
    // Starts from the common set of widgets; the lines below add what differs here, including the
    // label that shows the company.
    Partes partes = partesDe(*m_ui, m_ui->GridListaUsuarios);
    partes.menu = {m_ui->btnNovo, m_ui->btnEditar};
    partes.realcados = {m_ui->btnNovo, m_ui->btnEditar, m_ui->btnGravar, m_ui->btnVoltar};
    partes.rotuloEmpresa = m_ui->lblEmpresa;
    // Four columns have a title and a number of their own. The nine untitled fields are named
    // again in the last list; the photo, the access limit, the document access and the profile
    // among them are read when a row is edited.
    montar(partes,
           {&tbListaUsuario,
            new CadastroModel(
                tbListaUsuario,
                {{QStringLiteral("KVUSU_SITUACAO"), QStringLiteral("Situação")},
                 {QStringLiteral("KVUSU_ID"), QStringLiteral("ID")},
                 {QStringLiteral("KVUSU_EMAIL"), QStringLiteral("E-Mail"), TFDMemTableColuna::Descritiva},
                 {QStringLiteral("KVUSU_NOME"), QStringLiteral("Nome"), TFDMemTableColuna::Descritiva},
                 {QStringLiteral("KVUSU_ADMIN"), QString()},
                 {QStringLiteral("KVUSU_CPF"), QString()},
                 {QStringLiteral("KVUSU_TELEFONE"), QString()},
                 {QStringLiteral("KVUSU_FOTO"), QString()},
                 {QStringLiteral("USUEMP_PERMISSAO_ACESSO"), QString()},
                 {QStringLiteral("USUEMP_DATA_LIMITE"), QString()},
                 {QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO"), QString()},
                 {QStringLiteral("USUEMP_FK_PERFIL_USUARIO"), QString()},
                 {QStringLiteral("PERF_DESCRICAO"), QString()}},
                QStringLiteral("KVUSU_SITUACAO"), this),
            CadastroUsuario::declararLista,
            {80, 100, 350, 450},
            {QStringLiteral("KVUSU_ADMIN"), QStringLiteral("KVUSU_CPF"), QStringLiteral("KVUSU_TELEFONE"),
             QStringLiteral("KVUSU_FOTO"), QStringLiteral("USUEMP_PERMISSAO_ACESSO"),
             QStringLiteral("USUEMP_DATA_LIMITE"), QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO"),
             QStringLiteral("USUEMP_FK_PERFIL_USUARIO"), QStringLiteral("PERF_DESCRICAO")}});
    Cadastro::maiusculas(m_ui->edtNome);
    // An empty date shows as blank: the lowest date stands for "no limit".
    m_ui->edtDataAcesso->setMinimumDate(QDate(1900, 1, 1));
    // A space, because Qt treats an empty text as "no special text" and would show the lowest date
    // itself.
    m_ui->edtDataAcesso->setSpecialValueText(QStringLiteral(" "));
    m_ui->edtDataAcesso->setDate(m_ui->edtDataAcesso->minimumDate());
    // mostrarFoto takes the diameter of the circle from this width.
    m_ui->cFoto->setFixedSize(120, 120);

    connect(m_ui->btnNovo, &QPushButton::clicked, this, &TfrmCadUsuario::btnNovoClick);
    connect(m_ui->btnFoto, &QPushButton::clicked, this, &TfrmCadUsuario::btnFotoClick);
    // Going back to the lowest date removes the access limit, since btnGravarClick then leaves it
    // unset.
    connect(m_ui->btnLimparData, &QToolButton::clicked, this,
            [this] { m_ui->edtDataAcesso->setDate(m_ui->edtDataAcesso->minimumDate()); });
    connect(m_ui->btnVerSenha, &QToolButton::toggled, this,
            [this](bool ver) { m_ui->edtSenha->setEchoMode(ver ? QLineEdit::Normal : QLineEdit::Password); });
    connect(m_ui->btnVerConfirmaSenha, &QToolButton::toggled, this, [this](bool ver) {
        m_ui->edtConfirmaSenha->setEchoMode(ver ? QLineEdit::Normal : QLineEdit::Password);
    });
}

// Ends the tasks while the widgets their callbacks use still exist; the members are destroyed
// right after this body.
TfrmCadUsuario::~TfrmCadUsuario() {
    encerrarTarefasDe(this);
}

// A loaded profile decides alone, even when it denies the right to an employee. funcionario() is
// asked only when there is no profile.
bool TfrmCadUsuario::podeEditar(const TDadosBasico& dados, const TPerfilUsuario* perfil) {
    return perfil ? perfil->UsuarioEditar : dados.funcionario();
}

bool TfrmCadUsuario::ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil) {
    abrir(pDadosBasicos, podeEditar(pDadosBasicos, perfil));
    return false;
}

// The modal form, used by the company window with a temporary login record. The unnamed flag only
// selects this overload. It sets the shown company and the list page itself, then exec() holds the
// caller until the window closes.
bool TfrmCadUsuario::ChamaForm(const TDadosBasico& pDadosBasicos, bool, const TPerfilUsuario* perfil) {
    preparar(pDadosBasicos, podeEditar(pDadosBasicos, perfil));
    m_empresaMostrada = pDadosBasicos.EmpresaAtivaID;
    mostrarPaginaLista();
    exec();
    return false;
}

// A half-filled page belongs to the company that was left. Clearing it and dropping the state
// makes btnGravarClick refuse to save it under the new company.
void TfrmCadUsuario::aoTrocarEmpresa() {
    limparCampos();
    iState = TState::TNenhum;
}

// Ends the edit as well as changing the page, so no insert or change state survives on the list.
void TfrmCadUsuario::mostrarLista() {
    iState = TState::TNenhum;
    voltarParaLista();
}

// Lists the users of the active company. The two combos are passed by position, so their items
// must keep the order the query builder expects.
QString TfrmCadUsuario::sqlLista() const {
    return CadastroUsuario::sqlLista(SqlText::IdDeTexto(m_dados.EmpresaAtivaID),
                                     m_ui->edtCampoPesquisa->currentIndex(), m_ui->edtPesquisa->text(),
                                     m_ui->edtOrdenar->currentIndex());
}

// Turns an unusable company id into a message and an empty result. The callers ask before they set
// iState, so a failure here leaves no edit open.
std::optional<qint64> TfrmCadUsuario::empresaAtiva() {
    try {
        return SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
    } catch (const std::exception& e) {
        erro(QStringLiteral("Erro. ") + mensagemDe(e));
        return std::nullopt;
    }
}

bool TfrmCadUsuario::getDados() {
    return pesquisar();
}

void TfrmCadUsuario::limparCampos() {
    for (QLineEdit* campo :
         {m_ui->edtID, m_ui->edtNome, m_ui->edtEmail, m_ui->edtSenha, m_ui->edtConfirmaSenha})
        campo->clear();
    // Both the new and the edit path lock the address, so it is unlocked here together with the
    // clearing.
    m_ui->edtEmail->setReadOnly(false);
    m_ui->edtSituacao->setCurrentIndex(0);
    m_ui->edtDataAcesso->setDate(m_ui->edtDataAcesso->minimumDate());
    m_ui->cbkArquivosDigitais->setChecked(false);
    // No profile selected: the save refuses an index below zero, so the choice cannot be skipped.
    m_ui->edtPerfil->setCurrentIndex(-1);
    // Also empties m_foto; otherwise the previous user's picture would be saved with the next one.
    mostrarFoto(QImage());
}

// Keeps the whole picture in m_foto, which btnGravarClick saves. The circle is made only for the
// label.
void TfrmCadUsuario::mostrarFoto(const QImage& imagem) {
    m_foto = imagem;
    if (imagem.isNull()) {
        m_ui->cFoto->clear();
        return;
    }
    // The picture in a circle, as the user's badge shows it.
    const int lado = m_ui->cFoto->width();
    QPixmap circulo(lado, lado);
    // A new pixmap has undefined contents, so the area outside the circle must be made transparent
    // first.
    circulo.fill(Qt::transparent);
    QPainter p(&circulo);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath caminho;
    caminho.addEllipse(0, 0, lado, lado);
    p.setClipPath(caminho);
    p.drawImage(QRect(0, 0, lado, lado),
                imagem.scaled(lado, lado, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    // The painter has to finish before the pixmap it draws on is handed to the label.
    p.end();
    m_ui->cFoto->setPixmap(circulo);
}

// The combo holds only the descriptions, so the list is kept in m_perfis for the save to find the
// id of the chosen one.
void TfrmCadUsuario::preencherPerfis(const QList<CadastroUsuario::Perfil>& perfis) {
    m_perfis = perfis;
    m_ui->edtPerfil->clear();
    for (const auto& p : perfis)
        m_ui->edtPerfil->addItem(p.descricao);
    // Undoes the selection of the first item that Qt makes when an empty combo is filled.
    m_ui->edtPerfil->setCurrentIndex(-1);
}

// Fills the page for an account that exists but is not linked to this company. The id written here
// is what later tells a link from a new account.
void TfrmCadUsuario::carregarUsuarioExistente(const CadastroUsuario::Conta& conta) {
    m_ui->edtID->setText(QString::number(conta.id));
    Cadastro::definirTexto(m_ui->edtNome, conta.nome, CadastroUsuario::tamanhoNome);
    Cadastro::definirTexto(m_ui->edtEmail, conta.email, CadastroUsuario::tamanhoEmail);
    // The address was the key of the look-up, so it must not change between the answer and the
    // save.
    m_ui->edtEmail->setReadOnly(true);
    m_ui->edtSituacao->setCurrentIndex(conta.situacao == QLatin1String("A") ? 0 : 1);
}

// Copies the chosen row to the page. The profile combo must already be filled, because the profile
// is selected by its text.
void TfrmCadUsuario::carregarCampos(int linha, const QImage& foto) {
    // The grid row counts from zero and the record number from one, so row 4 is record 5.
    tbListaUsuario.SetRecNo(linha + 1);
    const auto campo = [&](const char* nome) { return tbListaUsuario.FieldByName(QLatin1String(nome)); };
    m_ui->edtID->setText(campo("KVUSU_ID")->AsString());
    Cadastro::definirTexto(m_ui->edtNome, campo("KVUSU_NOME")->AsString(), CadastroUsuario::tamanhoNome);
    Cadastro::definirTexto(m_ui->edtEmail, campo("KVUSU_EMAIL")->AsString(), CadastroUsuario::tamanhoEmail);
    m_ui->edtEmail->setReadOnly(true);
    m_ui->edtSituacao->setCurrentIndex(campo("KVUSU_SITUACAO")->AsString() == QLatin1String("A") ? 0 : 1);
    // "R" is the restricted access that the save carries as somenteProprios; any other value
    // leaves the box unchecked.
    m_ui->cbkArquivosDigitais->setChecked(campo("USUEMP_DOC_DIGITAIS_ACESSO")->AsString() ==
                                          QLatin1String("R"));
    if (campo("USUEMP_DATA_LIMITE")->IsNull())
        m_ui->edtDataAcesso->setDate(m_ui->edtDataAcesso->minimumDate());
    else
        m_ui->edtDataAcesso->setDate(campo("USUEMP_DATA_LIMITE")->AsDateTime().date());
    mostrarFoto(foto);
    const QString perfil = campo("PERF_DESCRICAO")->AsString();
    // Without a description, or with one that is no longer in the combo, the index is -1 and the
    // save asks for a profile.
    if (!perfil.isEmpty())
        m_ui->edtPerfil->setCurrentIndex(m_ui->edtPerfil->findText(perfil, Qt::MatchExactly));
}

// Asks for the address and looks it up before showing the data page. The answer gives three ways
// on: already linked to this company, an existing account to link, or a new account.
void TfrmCadUsuario::btnNovoClick() {
    limparCampos();
    // A cancelled prompt becomes an empty text and goes through the same address check as a typed
    // one.
    const QString digitado = m_ambiente.dialogos
                                 ->entrada(this, QStringLiteral("Informe o E-mail do usuário."),
                                           QStringLiteral("E-Mail do usuário."), QString())
                                 .value_or(QString());
    if (const QString recusa = CadastroUsuario::recusaEmail(digitado); !recusa.isEmpty())
        return erro(recusa);
    const std::optional<qint64> empresa = empresaAtiva();
    if (!empresa)
        return;
    iState = TState::TInsert;
    emSegundoPlano(
        QStringLiteral("aguarde. verificando e-mail..."),
        [servidor = m_ambiente.servidor, empresa = *empresa, digitado] {
            return CadastroUsuario::verificarEmail(servidor, empresa, digitado);
        },
        [this, digitado](CadastroUsuario::Verificacao v) {
            preencherPerfis(v.perfis);
            // Tested before the account itself: a user already linked to this company has nothing
            // to add, so the state is dropped and the data page is not opened.
            if (v.vinculado) {
                iState = TState::TNenhum;
                return erro(QStringLiteral(
                    "O E-mail informado já foi disponibilizado para uso com a empresa ativa!"));
            }
            if (v.conta) {
                carregarUsuarioExistente(*v.conta);
            } else {
                // edtID stays empty on this path, and that marks the account as new for
                // btnGravarClick.
                m_ui->edtEmail->setText(digitado.trimmed());
                m_ui->edtEmail->setReadOnly(true);
            }
            mostrarDados();
        },
        [this](const QString& motivo) {
            // The data page was not opened, so the insert state set before the look-up is taken
            // back.
            iState = TState::TNenhum;
            registrar(QStringLiteral("verificaEmail"), motivo);
            // Without the look-up's answer the address may already have an account: nothing goes on.
            erro(QStringLiteral("Erro. Não foi possível verificar o e-mail informado. ") + motivo);
        });
}

// Reads the profiles and decodes the row's picture in the background, then fills and shows the
// page.
void TfrmCadUsuario::btnEditarClick() {
    limparCampos();
    const int linha = linhaEscolhida();
    if (tbListaUsuario.RecordCount() == 0)
        return erro(QStringLiteral("Não há dados para serem editados!"));
    // Without a valid selection the first row is edited. With 3 records, row 2 stays 2, while -1
    // and 3 both become 0.
    const int escolhida = linha >= 0 && linha < tbListaUsuario.RecordCount() ? linha : 0;
    tbListaUsuario.SetRecNo(escolhida + 1);
    // The bytes are taken here so that the task works on a copy and does not touch the table,
    // which only this side moves.
    const QByteArray fotoLista = tbListaUsuario.FieldByName(QStringLiteral("KVUSU_FOTO"))->AsBytes();
    const std::optional<qint64> empresa = empresaAtiva();
    if (!empresa)
        return;
    iState = TState::TAlterando;
    emSegundoPlano(
        QStringLiteral("aguarde. carregando informação do usuario..."),
        [servidor = m_ambiente.servidor, empresa = *empresa, fotoLista] {
            return std::make_pair(carregarFoto(fotoLista), CadastroUsuario::lerPerfis(servidor, empresa));
        },
        [this, escolhida](std::pair<QImage, QList<CadastroUsuario::Perfil>> lido) {
            // The order matters: preencherPerfis empties the combo and leaves it unselected, so it
            // has to run before carregarCampos chooses the profile.
            preencherPerfis(lido.second);
            carregarCampos(escolhida, lido.first);
            mostrarDados();
        },
        [this](const QString& motivo) {
            iState = TState::TNenhum;
            erro(QStringLiteral("Erro. ") + motivo);
        });
}

void TfrmCadUsuario::btnFotoClick() {
    const QString arquivo = m_ambiente.dialogos->abrirArquivo(
        this, QStringLiteral("Selecione a foto do usuário"),
        QStringLiteral("Todos (*.*);;JPG (*.jpg);;JPEG (*.jpeg);;PNG (*.png);;BMP (*.bmp)"));
    // Cancelling, or naming something that is not a file, keeps the current picture.
    if (arquivo.isEmpty() || !QFileInfo(arquivo).isFile())
        return;
    QImage imagem;
    // The filter also offers all files, so loading is the real test of the format. The result goes
    // to a local image, and a failure leaves the shown picture as it was.
    if (!imagem.load(arquivo))
        return erro(
            QStringLiteral("Não foi possível carregar a imagem. \rO arquivo não é uma imagem válida."));
    mostrarFoto(imagem);
}

// Checks the page and gathers it in d, then writes in the background and, for a new account, sends
// the verification e-mail. An exception in the first part becomes a message and nothing is
// written.
void TfrmCadUsuario::btnGravarClick() {
    CadastroUsuario::Dados d;
    const QString senha = m_ui->edtSenha->text();
    const QString confirmacao = m_ui->edtConfirmaSenha->text();
    try {
        d.nome = m_ui->edtNome->text().trimmed();
        d.email = m_ui->edtEmail->text().trimmed();
        if (d.nome.isEmpty())
            throw Exception(QStringLiteral("Informe nome do usuário."));
        if (d.email.isEmpty())
            throw Exception(QStringLiteral("Informe e-mail do usuário."));
        // An insert without an id is a new account; an insert with one, say 57, links account 57
        // to the company; a change is neither.
        const bool contaNova = iState == TState::TInsert && m_ui->edtID->text().trimmed().isEmpty();
        // A new account must have a password. Otherwise the password is checked only if something
        // was typed in either field, so leaving both empty keeps the stored one.
        const bool novaSenha = contaNova || !senha.isEmpty() || !confirmacao.isEmpty();
        if (novaSenha) {
            if (senha.trimmed().isEmpty())
                throw Exception(QStringLiteral("Informe uma senha para usuário."));
            if (confirmacao.trimmed().isEmpty())
                throw Exception(QStringLiteral("Confirme a senha do usuário."));
            // Compared without outer blanks, and the trimmed text is also what gets encrypted, so
            // "abc " and "abc" are the same password.
            if (senha.trimmed() != confirmacao.trimmed())
                throw Exception(QStringLiteral("As senhas informadas não são iguais."));
        }
        if (m_ui->edtPerfil->currentIndex() < 0)
            throw Exception(QStringLiteral("Selecione um perfil de usuário."));
        Cadastro::exigirTamanho(d.nome, CadastroUsuario::tamanhoNome, QStringLiteral("Nome"));
        // Only a new account needs its address checked; in the other cases it came from a stored
        // account and the field is locked.
        if (contaNova)
            if (const QString recusa = CadastroUsuario::recusaEmail(d.email); !recusa.isEmpty())
                throw Exception(recusa);
        // A password typed while linking an existing account belongs to that account's owner: it is
        // checked like any other and never stored.
        const bool gravaSenha = novaSenha && !(iState == TState::TInsert && !contaNova);
        if (novaSenha) {
            Cadastro::exigirTamanho(senha.trimmed(), CadastroUsuario::tamanhoSenha, QStringLiteral("Senha"));
            QString cifrada;
            // Replaces the cipher's own error with a text the user can act on; the outer handler
            // shows it.
            try {
                cifrada = TQDUtils::Criptografia(QStringLiteral("E"), senha.trimmed(), m_chaveCifra);
            } catch (const std::exception&) {
                throw Exception(
                    QStringLiteral("A senha contém caractere não suportado. Use letras, números e "
                                   "símbolos comuns."));
            }
            if (gravaSenha)
                d.senhaCifrada = cifrada;
        }
        d.inclusao = iState == TState::TInsert;
        // Reached without an open edit, for instance after aoTrocarEmpresa dropped the state.
        if (iState == TState::TNenhum)
            throw Exception(QStringLiteral("Nenhum usuário em edição."));
        // Id 0 stands for an account that does not exist yet; contaNova is worked out from it
        // again below.
        d.id = m_ui->edtID->text().trimmed().isEmpty() ? 0 : SqlText::IdDeTexto(m_ui->edtID->text());
        d.empresa = SqlText::IdDeTexto(m_dados.EmpresaAtivaID);
        d.usuarioLogado = SqlText::IdDeTexto(m_dados.UsuarioLogadoID);
        d.situacao = m_ui->edtSituacao->currentIndex() == 0 ? QStringLiteral("A") : QStringLiteral("I");
        // The lowest date is the blank field, so no limit is set.
        if (m_ui->edtDataAcesso->date() != m_ui->edtDataAcesso->minimumDate())
            d.dataLimite = m_ui->edtDataAcesso->date();
        d.somenteProprios = m_ui->cbkArquivosDigitais->isChecked();
        const QString escolhido = m_ui->edtPerfil->currentText();
        // Finds the id by the description, the only thing the combo holds. The first match is
        // used, which makes the descriptions the key of the list.
        for (const auto& p : m_perfis)
            if (p.descricao == escolhido) {
                d.perfil = p.id;
                break;
            }
        if (d.perfil <= 0)
            throw Exception(QStringLiteral("Selecione um perfil de usuário."));
        if (!m_foto.isNull() && m_foto.height() > 0) {
            // The buffer writes straight into d.fotoPng. The picture is stored as PNG whatever
            // format was loaded, and stays empty when there is none.
            QBuffer buffer(&d.fotoPng);
            buffer.open(QIODevice::WriteOnly);
            m_foto.save(&buffer, "PNG");
        }
    } catch (const std::exception& e) {
        return erro(mensagemDe(e));
    }
    const bool contaNova = d.inclusao && d.id == 0;
    // The task changes its own copy of d to add the token, hence mutable. The page may change
    // meanwhile without affecting what is written.
    emSegundoPlano(
        QStringLiteral("aguarde. gravando dados..."),
        [servidor = m_ambiente.servidor, conta = m_email, d, contaNova]() mutable {
            // Any inclusion gets a token, a linked account too, but only a new account is sent the
            // e-mail that carries it.
            if (d.inclusao)
                d.hash = CadastroUsuario::novoToken();
            Resultado r;
            r.contaNova = contaNova;
            // If this throws, the e-mail part is skipped and the failure callback reports the
            // error.
            CadastroUsuario::gravar(servidor, d);
            // The account is written before the e-mail goes: a failed send leaves it registered and
            // not activated, and the user is told so.
            if (contaNova) {
                // Caught inside the task, because an exception from here would reach the failure
                // callback and tell the user that the saved account was not saved.
                try {
                    r.enviado = enviarEmailVerificacao(conta, d.nome, d.email, d.hash);
                } catch (const std::exception& e) {
                    servidor.log().registrar(NivelRegistro::Erro,
                                             QStringLiteral("TfrmCadUsuario.enviarEmailVerificacao"),
                                             mensagemDe(e));
                    r.enviado = false;
                }
            }
            return r;
        },
        [this](Resultado r) {
            // Linking an existing account ends here too, since only a new account sets contaNova.
            if (!r.contaNova)
                erro(QStringLiteral("Dados atualizados com sucesso!"), TipoMensagem::Informacao);
            else if (r.enviado)
                erro(QStringLiteral(
                         "Conta registrada com sucesso.\rPor favor, verifique o e-mail para ativação da "
                         "conta cadastrada."),
                     TipoMensagem::Informacao);
            else
                erro(QStringLiteral(
                         "Conta registrada com sucesso.\rNão foi possivel enviar e-mail para ativação da "
                         "conta.\rPor favor, entre em contato com suporte da Vesk!"),
                     TipoMensagem::Informacao);
            // Ends the edit and shows the list before the search fills it again with the saved
            // user.
            mostrarLista();
            getDados();
        },
        falhaRegistrada(QStringLiteral("gravarDados"),
                        QStringLiteral("Houve um erro ao gravar os dados do usuário!")));
}

// Goes through mostrarLista rather than only changing the page, so that the edit state is dropped
// as well.
void TfrmCadUsuario::btnVoltarClick() {
    mostrarLista();
}
