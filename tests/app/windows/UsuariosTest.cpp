/*
 * Drives the user registration window through its own widgets and then checks what it left behind
 * in three places: the database file, the mail received by a local SMTP process and the log kept
 * in memory. Each test calls iniciar() first, since ambiente() and the database checks need the
 * running server. The helpers novo(), preencher() and gravar() then follow the path of a user,
 * from the address prompt to the data page to the save, and the outcome is read from the last
 * scripted dialog and from the rows. Waiting for the window's tasks after each click is what makes
 * those reads meaningful.
 */
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "CadastroModel.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "QDUtils.h"
#include "RegistroMemoria.h"
#include "SmtpProcess.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uCadUsuario.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

const QString seed = QStringLiteral(TARVELIN_SEED_USUARIOS);
// The window gets this key and the checks decipher with it too, so a stored password can be
// compared with the one typed.
const QString chave = QStringLiteral("Chave-De-Teste");
const QString site = QStringLiteral("https://www.tarvelin.test/");

// Returns once the window has no running task and its pending events are handled. An event may
// start another task (a save followed by a new read of the list, for instance), hence the second
// look at the count. A timeout ends this helper only, not the test that called it.
void concluir(const QObject* janela) {
    do {
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }, 30000));
        QCoreApplication::processEvents();
    } while (tarefasEmAndamentoDe(janela) > 0);
}

// Finds a child by type and object name together, so T has to be a class the widget really has.
// The failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    T* w = janela.findChild<T*>(QLatin1String(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// Undoes quoted-printable encoding. "=C3=A3" becomes the two bytes C3 A3, which are "ã" in UTF-8,
// and a line ending in "=" is joined to the next. An "=" with fewer than two characters after it,
// and no line break, is kept as it is.
QByteArray decodificarQP(const QByteArray& texto) {
    QByteArray out;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        if (texto[i] == '=' && i + 1 < texto.size() && texto[i + 1] == '\r') {
            // Together with the loop's own step this passes over "=", CR and LF. Line breaks are
            // tested before the hexadecimal case, which would otherwise take the CR and LF for
            // digits.
            i += 2; // soft line break
        } else if (texto[i] == '=' && i + 1 < texto.size() && texto[i + 1] == '\n') {
            i += 1;
        } else if (texto[i] == '=' && i + 2 < texto.size()) {
            out += static_cast<char>(texto.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += texto[i];
        }
    }
    return out;
}

// The body of the part whose Content-Type starts with `tipo`, decoded; it ends at the boundary of
// the multipart that holds it.
QString parte(const QByteArray& mensagem, const QByteArray& tipo) {
    const qsizetype inicio = mensagem.indexOf("Content-Type: " + tipo);
    if (inicio < 0)
        return {};
    // Searching backwards finds the innermost multipart: for a text part inside
    // multipart/alternative inside multipart/mixed, the alternative's boundary is declared last
    // before the part and is the one that ends it.
    const qsizetype b = mensagem.lastIndexOf("boundary=", inicio);
    if (b < 0)
        return {};
    // Starts after the 9 characters of "boundary=" and runs to the end of the line or the next
    // parameter; the quotes around the value are dropped below.
    qsizetype fimB = b + 9;
    while (fimB < mensagem.size() && mensagem[fimB] != '\r' && mensagem[fimB] != ';')
        ++fimB;
    const QByteArray fronteira = mensagem.mid(b + 9, fimB - b - 9).replace('"', "");
    // The blank line that ends the part's headers is 4 bytes long, so corpo is the first byte of
    // the body.
    const qsizetype corpo = mensagem.indexOf("\r\n\r\n", inicio) + 4;
    // The line break before the boundary belongs to the boundary, not to the body, so it is part
    // of what is searched for and stays out of the result.
    const qsizetype fim = mensagem.indexOf("\r\n--" + fronteira, corpo);
    const QByteArray cabecalho = mensagem.mid(inicio, corpo - inicio);
    const QByteArray bruto = mensagem.mid(corpo, fim - corpo);
    return QString::fromUtf8(cabecalho.contains("quoted-printable") ? decodificarQP(bruto) : bruto);
}

// Holds the server, the direct view of its database, the scripted dialogs and the log that the
// tests of the window share. The helpers keep the order the window needs: answer queued, button
// clicked, tasks finished.
class Usuarios : public ::testing::Test {
protected:
    // A call of its own instead of SetUp, because a test may want extra arguments for the server,
    // as the one that passes "--fault 500" does.
    void iniciar(const QStringList& extras = {}) {
        arquivoBanco = pasta.file(QStringLiteral("principal.db"));
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--db"), arquivoBanco, QStringLiteral("--seed"), seed} + extras);
        banco = std::make_unique<Banco>(arquivoBanco);
    }
    void TearDown() override { aguardarTarefas(); }

    // The log goes in with the server's configuration, so registro shows a test what was logged
    // through it.
    AmbienteCadastro ambiente() { return {&dialogos, servidor->config(registro), {}}; }
    // Mail settings that point at the local SMTP process, with its port, its login and its own CA
    // file. The read timeout can be shortened for a server that never answers, which would
    // otherwise hold the test for 10 seconds.
    static ContaEmail conta(const SmtpProcess& sink, int tempoLeituraMs = 10000) {
        ContaEmail c;
        c.servidor = QStringLiteral("127.0.0.1");
        c.porta = sink.port();
        c.usuario = QString::fromLatin1(SmtpProcess::user());
        c.senha = QString::fromLatin1(SmtpProcess::password());
        c.remetente = QStringLiteral("envio@tarvelin.test");
        c.site = site;
        c.arquivoCA = sink.caFile();
        c.tempoLeituraMs = tempoLeituraMs;
        return c;
    }
    // A staff member of company 1. User 30 is later expected as the creator in KVUSU_FK_USUARIO.
    static TDadosBasico funcionario() {
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = QStringLiteral("1");
        d.EmpresaAtivaRazao = QStringLiteral("ALFA COMERCIO LTDA");
        return d;
    }
    // "Novo" with `endereco` typed into the prompt.
    void novo(TfrmCadUsuario& janela, const QString& endereco) {
        // The answer is queued before the click, since the prompt opens during the click and takes
        // it from there.
        dialogos.responderEntrada(endereco);
        filho<QPushButton>(janela, "btnNovo")->click();
        concluir(&janela);
    }
    // Writes the same password in both fields, so the confirmation matches. The profile is chosen
    // by its text, which requires the list of profiles to be loaded already.
    void preencher(TfrmCadUsuario& janela, const QString& nome, const QString& senha, const QString& perfil) {
        filho<QLineEdit>(janela, "edtNome")->setText(nome);
        filho<QLineEdit>(janela, "edtSenha")->setText(senha);
        filho<QLineEdit>(janela, "edtConfirmaSenha")->setText(senha);
        filho<QComboBox>(janela, "edtPerfil")->setCurrentText(perfil);
    }
    void gravar(TfrmCadUsuario& janela) {
        filho<QPushButton>(janela, "btnGravar")->click();
        concluir(&janela);
    }
    // The text of the latest dialog of whatever kind, or an empty string when there has been none.
    QString ultimaMensagem() const {
        const auto c = dialogos.chamadas();
        return c.isEmpty() ? QString() : c.last().texto;
    }

    TempDir pasta;
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
};

// The two endings of a new registration: with the e-mail sent, and with the account stored but the
// e-mail not sent. The lines are separated by a carriage return alone, and the comparison is
// exact.
const QString enviado = QStringLiteral(
    "Conta registrada com sucesso.\rPor favor, verifique o e-mail para ativação da conta cadastrada.");
const QString naoEnviado =
    QStringLiteral("Conta registrada com sucesso.\rNão foi possivel enviar e-mail para "
                   "ativação da conta.\rPor favor, entre em contato com suporte da Vesk!");

} // namespace

// Follows one new account from the prompt to the stored rows and the e-mail. The address is typed
// with spaces and capitals: the field shows it trimmed with its capitals kept, while the row and
// the message carry it in lower case.
TEST_F(Usuarios, NewAccountIsWrittenLinkedAndSentItsVerificationEmail) {
    iniciar();
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    janela.ChamaForm(funcionario(), nullptr);
    novo(janela, QStringLiteral("  Nova.Pessoa@Alfa.Test "));
    ASSERT_FALSE(janela.naLista());
    EXPECT_EQ(janela.estado(), TfrmCadUsuario::TState::TInsert);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtEmail")->text(), QStringLiteral("Nova.Pessoa@Alfa.Test"));
    EXPECT_TRUE(filho<QLineEdit>(janela, "edtEmail")->isReadOnly());
    // An empty ID marks an account that does not exist yet; for an existing one the window shows
    // its number.
    EXPECT_TRUE(filho<QLineEdit>(janela, "edtID")->text().isEmpty());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnEditar")->isEnabled());
    auto* perfis = filho<QComboBox>(janela, "edtPerfil");
    ASSERT_EQ(perfis->count(), 2);
    EXPECT_EQ(perfis->itemText(0), QStringLiteral("ADMINISTRATIVO"));
    EXPECT_EQ(perfis->itemText(1), QStringLiteral("CONSULTA"));

    // Markup, an ampersand and both kinds of quote: the row must hold the name unchanged, and the
    // e-mail must show it escaped.
    const QString nome = QStringLiteral("<b>&\"O'Brien");
    const QString senha = QStringLiteral("Senh@ forte 1");
    preencher(janela, nome, senha, QStringLiteral("CONSULTA"));
    filho<QDateEdit>(janela, "edtDataAcesso")->setDate(QDate(2027, 1, 31));
    filho<QCheckBox>(janela, "cbkArquivosDigitais")->setChecked(true);
    // The picture is given as a JPEG, yet the row is expected to start with the PNG signature: the
    // window stores it converted, at the same 8 by 6 size.
    QImage imagem(8, 6, QImage::Format_RGB32);
    imagem.fill(Qt::blue);
    const QString arquivo = pasta.file(QStringLiteral("foto.jpg"));
    ASSERT_TRUE(imagem.save(arquivo, "JPG"));
    dialogos.responderArquivo(arquivo);
    filho<QPushButton>(janela, "btnFoto")->click();
    EXPECT_FALSE(janela.foto().isNull());
    gravar(janela);

    EXPECT_EQ(ultimaMensagem(), enviado);
    EXPECT_TRUE(janela.naLista());
    EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isEnabled());

    // The number the new account gets in this seeded database; the link below is looked up by the
    // same one.
    const QVariantMap usuario = banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 100"));
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_EMAIL")).toString(),
              QStringLiteral("nova.pessoa@alfa.test"));
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_NOME")).toString(), nome);
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_ADMIN")).toString(), QStringLiteral("S"));
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_SITUACAO")).toString(), QStringLiteral("A"));
    // Not released yet: the account waits for the link in the e-mail to be followed.
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_LIBERADO")).toString(), QStringLiteral("N"));
    EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_FK_USUARIO")).toLongLong(), 30);
    // The stored text must differ from the password typed and give it back when deciphered with
    // the same key.
    const QString senhaGravada = usuario.value(QStringLiteral("KVUSU_SENHA")).toString();
    EXPECT_NE(senhaGravada, senha);
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"), senhaGravada, chave), senha);
    // The hash has 32 upper-case hexadecimal digits, and the link in the e-mail must carry this
    // same value.
    const QString hash = usuario.value(QStringLiteral("KVUSU_HASH")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(hash).hasMatch())
        << hash.toStdString();
    const QByteArray foto = usuario.value(QStringLiteral("KVUSU_FOTO")).toByteArray();
    EXPECT_TRUE(foto.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(foto).size(), QSize(8, 6));

    const auto vinculos =
        banco->linhas(QStringLiteral("SELECT * FROM USUARIO_EMPRESA WHERE USUEMP_FK_USUARIO = 100"));
    ASSERT_EQ(vinculos.size(), 1);
    EXPECT_EQ(vinculos[0].value(QStringLiteral("USUEMP_FK_EMPRESA")).toLongLong(), 1);
    // Profile 41 is CONSULTA, the one chosen on the page; ADMINISTRATIVO is 40.
    EXPECT_EQ(vinculos[0].value(QStringLiteral("USUEMP_FK_PERFIL_USUARIO")).toLongLong(), 41);
    // "R" is written when the digital files box is ticked and "T" when it is not, as the next test
    // shows.
    EXPECT_EQ(vinculos[0].value(QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO")).toString(),
              QStringLiteral("R"));
    // Only the start is compared, so a time of day after the date does not matter.
    EXPECT_TRUE(vinculos[0]
                    .value(QStringLiteral("USUEMP_DATA_LIMITE"))
                    .toString()
                    .startsWith(QLatin1String("2027-01-31")));

    const auto mensagens = sink.messages();
    ASSERT_EQ(mensagens.size(), 1);
    const QByteArray& m = mensagens[0];
    EXPECT_TRUE(m.contains("X-Envelope-To: <nova.pessoa@alfa.test>"));
    EXPECT_TRUE(m.contains("Subject: Tarvelin - Dorvane. [ VESK ]"));
    EXPECT_TRUE(m.contains("Content-Type: multipart/mixed"));
    // The plain text has to come inside the alternative part, which parte() relies on to find the
    // right boundary.
    EXPECT_LT(m.indexOf("Content-Type: multipart/alternative"), m.indexOf("Content-Type: text/plain"));
    EXPECT_EQ(parte(m, "text/plain"), QStringLiteral("E-mail formatado em html"));
    const QString html = parte(m, "text/html");
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;&amp;&quot;O&#39;Brien, obrigado por se cadastrar!")))
        << html.toStdString();
    // The raw name must not appear anywhere, so an escaped copy beside an unescaped one would
    // still fail.
    EXPECT_FALSE(html.contains(nome));
    const auto link = QRegularExpression(QStringLiteral("href=\"([^\"]*verify\\.php[^\"]*)\"")).match(html);
    ASSERT_TRUE(link.hasMatch()) << html.toStdString();
    // Inside the HTML attribute the separators are written "&amp;". They are turned back first, or
    // the second parameter would be read as "amp;hash" and not be found.
    const QUrl url(link.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/inc/verify.php"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded),
              QStringLiteral("nova.pessoa@alfa.test"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("hash"), QUrl::FullyDecoded), hash);

    // The list read again shows the new user beside the seed's two.
    EXPECT_EQ(filho<QTableView>(janela, "GridListaUsuarios")->model()->rowCount(), 3);
}

// An address that has an account but no link to the active company gets only the link. Once
// linked, the same address is refused, so the second half depends on the first.
TEST_F(Usuarios, AnAccountOfAnotherCompanyIsLinkedAndAnAddressLinkedAlreadyIsRefused) {
    iniciar();
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    janela.ChamaForm(funcionario(), nullptr);
    // The whole row is kept, so the later comparison notices a change in any column, the password
    // and the situation included.
    const QVariantMap antes = banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 51"));
    const qlonglong contas = banco->contarTabela(QStringLiteral("KV_USUARIO"));

    // Capitals typed match the address stored in lower case.
    novo(janela, QStringLiteral("JOAO@Beta.TEST"));
    ASSERT_FALSE(janela.naLista());
    // The existing account has been found and loaded: its number and name are shown, and its
    // address appears as stored, not as typed.
    EXPECT_EQ(filho<QLineEdit>(janela, "edtID")->text(), QStringLiteral("51"));
    EXPECT_EQ(filho<QLineEdit>(janela, "edtNome")->text(), QStringLiteral("JOAO BETA"));
    EXPECT_EQ(filho<QLineEdit>(janela, "edtEmail")->text(), QStringLiteral("joao@beta.test"));
    EXPECT_EQ(filho<QComboBox>(janela, "edtSituacao")->currentText(), QStringLiteral("Inativo"));
    EXPECT_TRUE(filho<QLineEdit>(janela, "edtSenha")->text().isEmpty());
    // A password typed here is checked but never stored: the account is its owner's.
    preencher(janela, QStringLiteral("JOAO BETA"), QStringLiteral("nao sera gravada"),
              QStringLiteral("ADMINISTRATIVO"));
    gravar(janela);

    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Dados atualizados com sucesso!"));
    EXPECT_TRUE(sink.messages().isEmpty());
    EXPECT_EQ(banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 51")), antes);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("KV_USUARIO")), contas);
    const auto vinculos = banco->linhas(QStringLiteral(
        "SELECT * FROM USUARIO_EMPRESA WHERE USUEMP_FK_USUARIO = 51 AND USUEMP_FK_EMPRESA = 1"));
    ASSERT_EQ(vinculos.size(), 1);
    // No date was set on the page, so the limit is null.
    EXPECT_FALSE(vinculos[0].value(QStringLiteral("USUEMP_DATA_LIMITE")).isValid());
    // The digital files box was left unticked.
    EXPECT_EQ(vinculos[0].value(QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO")).toString(),
              QStringLiteral("T"));
    EXPECT_EQ(vinculos[0].value(QStringLiteral("USUEMP_FK_PERFIL_USUARIO")).toLongLong(), 40);

    // Linked now, as the seed's user of A always was: refused, no data page, nothing written.
    const qlonglong links = banco->contarTabela(QStringLiteral("USUARIO_EMPRESA"));
    for (const QString& endereco : {QStringLiteral("joao@beta.test"), QStringLiteral(" Maria@ALFA.test")}) {
        SCOPED_TRACE(endereco.toStdString());
        novo(janela, endereco);
        EXPECT_EQ(ultimaMensagem(),
                  QStringLiteral("O E-mail informado já foi disponibilizado para uso com a empresa ativa!"));
        EXPECT_TRUE(janela.naLista());
        EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    }
    EXPECT_EQ(banco->contarTabela(QStringLiteral("USUARIO_EMPRESA")), links);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("KV_USUARIO")), contas);
    EXPECT_TRUE(sink.messages().isEmpty());
}

// Edits one user three times in the same window (refused, saved without a password, saved with a
// new one) and then opens the window under two profiles to see the buttons follow the right to
// edit.
TEST_F(Usuarios, EditKeepsOrChangesThePasswordAndFollowsTheEditRight) {
    iniciar();
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    janela.ChamaForm(funcionario(), nullptr);
    // Reads the list through the window's own search, with no text typed, so both users of the
    // company are there to select.
    janela.btnSearchClick();
    concluir(&janela);
    auto* grade = filho<QTableView>(janela, "GridListaUsuarios");
    ASSERT_EQ(grade->model()->rowCount(), 2);
    // Sorted by name: ANA, then MARIA.
    grade->setCurrentIndex(grade->model()->index(1, 0));
    filho<QPushButton>(janela, "btnEditar")->click();
    concluir(&janela);
    ASSERT_EQ(janela.estado(), TfrmCadUsuario::TState::TAlterando);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtID")->text(), QStringLiteral("50"));
    EXPECT_EQ(filho<QLineEdit>(janela, "edtNome")->text(), QStringLiteral("MARIA SILVA"));
    EXPECT_TRUE(filho<QLineEdit>(janela, "edtEmail")->isReadOnly());
    EXPECT_EQ(filho<QDateEdit>(janela, "edtDataAcesso")->date(), QDate(2027, 6, 30));
    EXPECT_TRUE(filho<QCheckBox>(janela, "cbkArquivosDigitais")->isChecked());
    EXPECT_EQ(filho<QComboBox>(janela, "edtPerfil")->currentText(), QStringLiteral("ADMINISTRATIVO"));
    EXPECT_EQ(janela.foto().size(), QSize(4, 4));
    // The stored password is not shown, so leaving the fields empty can mean "keep it".
    EXPECT_TRUE(filho<QLineEdit>(janela, "edtSenha")->text().isEmpty());

    // Taken before the first save, as the reference both for the refusal and for the columns that
    // must survive the second save.
    const QVariantMap antes = banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 50"));
    const qlonglong contas = banco->contarTabela(QStringLiteral("KV_USUARIO"));
    const qlonglong links = banco->contarTabela(QStringLiteral("USUARIO_EMPRESA"));

    // One password field alone is refused; nothing is written.
    filho<QLineEdit>(janela, "edtSenha")->setText(QStringLiteral("sozinha"));
    gravar(janela);
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Confirme a senha do usuário."));
    EXPECT_FALSE(janela.naLista());
    EXPECT_EQ(banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 50")), antes);

    // Both empty keep the stored password; name, situation and the link change.
    filho<QLineEdit>(janela, "edtSenha")->clear();
    filho<QLineEdit>(janela, "edtNome")->setText(QStringLiteral("MARIA SOUZA"));
    filho<QComboBox>(janela, "edtSituacao")->setCurrentText(QStringLiteral("Inativo"));
    filho<QComboBox>(janela, "edtPerfil")->setCurrentText(QStringLiteral("CONSULTA"));
    // The date is cleared by its button: no limit is written as null.
    filho<QToolButton>(janela, "btnLimparData")->click();
    gravar(janela);
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Dados atualizados com sucesso!"));
    EXPECT_TRUE(janela.naLista());
    QVariantMap depois = banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 50"));
    EXPECT_EQ(depois.value(QStringLiteral("KVUSU_NOME")).toString(), QStringLiteral("MARIA SOUZA"));
    EXPECT_EQ(depois.value(QStringLiteral("KVUSU_SITUACAO")).toString(), QStringLiteral("I"));
    // The enciphered text itself is compared, so even storing the same password enciphered anew to
    // another text would be noticed.
    EXPECT_EQ(depois.value(QStringLiteral("KVUSU_SENHA")), antes.value(QStringLiteral("KVUSU_SENHA")));
    EXPECT_EQ(depois.value(QStringLiteral("KVUSU_LIBERADO")), antes.value(QStringLiteral("KVUSU_LIBERADO")));
    EXPECT_EQ(depois.value(QStringLiteral("KVUSU_HASH")), antes.value(QStringLiteral("KVUSU_HASH")));
    // The picture shown is written back as it was.
    EXPECT_EQ(QImage::fromData(depois.value(QStringLiteral("KVUSU_FOTO")).toByteArray())
                  .convertToFormat(QImage::Format_RGB32),
              QImage::fromData(antes.value(QStringLiteral("KVUSU_FOTO")).toByteArray())
                  .convertToFormat(QImage::Format_RGB32));
    // The profile and the date limit belong to the link with the company, not to the account, so
    // they are checked in this table.
    const QVariantMap vinculo =
        banco->linha(QStringLiteral("SELECT * FROM USUARIO_EMPRESA WHERE USUEMP_ID = 60"));
    EXPECT_EQ(vinculo.value(QStringLiteral("USUEMP_FK_PERFIL_USUARIO")).toLongLong(), 41);
    EXPECT_EQ(vinculo.value(QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO")).toString(), QStringLiteral("R"));
    EXPECT_FALSE(vinculo.value(QStringLiteral("USUEMP_DATA_LIMITE")).isValid());

    // Both typed: the new password is stored enciphered.
    grade->setCurrentIndex(grade->model()->index(1, 0));
    filho<QPushButton>(janela, "btnEditar")->click();
    concluir(&janela);
    ASSERT_EQ(filho<QLineEdit>(janela, "edtID")->text(), QStringLiteral("50"));
    filho<QLineEdit>(janela, "edtSenha")->setText(QStringLiteral("Nova-Senha"));
    filho<QLineEdit>(janela, "edtConfirmaSenha")->setText(QStringLiteral("Nova-Senha"));
    gravar(janela);
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Dados atualizados com sucesso!"));
    depois = banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_ID = 50"));
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"),
                                     depois.value(QStringLiteral("KVUSU_SENHA")).toString(), chave),
              QStringLiteral("Nova-Senha"));
    // All the saves changed existing rows: no account and no link was added or lost.
    EXPECT_EQ(banco->contarTabela(QStringLiteral("KV_USUARIO")), contas);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("USUARIO_EMPRESA")), links);
    EXPECT_TRUE(sink.messages().isEmpty());

    // A profile without the right to change users: "Novo" and "Editar" are off.
    const TPerfilUsuario consulta(servidor->config(), QStringLiteral("1"), QStringLiteral("41"));
    TDadosBasico cliente = funcionario();
    cliente.UsuarioFuncionarioVesk = QStringLiteral("N");
    janela.ChamaForm(cliente, &consulta);
    EXPECT_FALSE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnEditar")->isEnabled());
    const TPerfilUsuario administrativo(servidor->config(), QStringLiteral("1"), QStringLiteral("40"));
    // The same window is opened again with the other profile; the button must come back on, so the
    // state left by the earlier call may not stick.
    janela.ChamaForm(cliente, &administrativo);
    EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
}

// Makes the mail server fail in four ways. Each time the account must remain stored and
// unreleased, the failure must be logged, and the log must not contain the passwords or the hash.
TEST_F(Usuarios, AFailedSendLeavesTheAccountRegisteredNotActivatedAndLogsNoSecret) {
    iniciar();
    struct Caso {
        const char* falha;
        int tempoLeituraMs;
    };
    // The silent server gets a 300 ms read timeout, as the wait for it always runs to its end. The
    // others keep the usual limit.
    const Caso casos[] = {
        {"refuse-auth", 10000}, {"refuse-rcpt", 10000}, {"silent", 300}, {"no-starttls", 10000}};
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.falha);
        SmtpProcess sink(QString::fromLatin1(c.falha));
        TfrmCadUsuario janela(ambiente(), conta(sink, c.tempoLeituraMs), chave);
        janela.ChamaForm(funcionario(), nullptr);
        // Each case has an address of its own, falha1 to falha4, so each is a new account and the
        // query below finds just that one.
        const QString endereco = QStringLiteral("falha%1@alfa.test").arg(++n);
        novo(janela, endereco);
        ASSERT_FALSE(janela.naLista());
        const QString senha = QStringLiteral("Segredo-%1").arg(n);
        preencher(janela, QStringLiteral("FALHA"), senha, QStringLiteral("CONSULTA"));
        gravar(janela);
        EXPECT_EQ(ultimaMensagem(), naoEnviado);
        const QVariantMap usuario =
            banco->linha(QStringLiteral("SELECT * FROM KV_USUARIO WHERE KVUSU_EMAIL = '%1'").arg(endereco));
        EXPECT_EQ(usuario.value(QStringLiteral("KVUSU_LIBERADO")).toString(), QStringLiteral("N"));
        EXPECT_TRUE(sink.messages().isEmpty());
        const QString log = registro->tudo();
        // The failed step has to be in the log, which also shows that the search for secrets below
        // is not made in an empty text.
        EXPECT_TRUE(log.contains(QStringLiteral("enviarEmailVerificacao"))) << log.toStdString();
        // Four values must stay out of the log: the mail password, the password typed, the
        // activation hash and the enciphered password.
        for (const QString& segredo : {QString::fromLatin1(SmtpProcess::password()), senha,
                                       usuario.value(QStringLiteral("KVUSU_HASH")).toString(),
                                       usuario.value(QStringLiteral("KVUSU_SENHA")).toString()})
            EXPECT_FALSE(log.contains(segredo)) << segredo.toStdString();
    }
}

// An error while looking up the address must not be taken for "no such account", which would open
// the data page for a new one. The address used already belongs to a linked user, so a wrong
// answer would be plain to see.
TEST_F(Usuarios, ALookUpTheServerCannotAnswerStopsWithAnErrorAndWritesNothing) {
    iniciar({QStringLiteral("--fault"), QStringLiteral("500")});
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    janela.ChamaForm(funcionario(), nullptr);
    // These counts come straight from the database file, so they work although the server answers
    // with errors.
    const qlonglong contas = banco->contarTabela(QStringLiteral("KV_USUARIO"));
    const qlonglong links = banco->contarTabela(QStringLiteral("USUARIO_EMPRESA"));
    novo(janela, QStringLiteral("maria@alfa.test"));
    EXPECT_TRUE(
        ultimaMensagem().startsWith(QStringLiteral("Erro. Não foi possível verificar o e-mail informado.")))
        << ultimaMensagem().toStdString();
    // Back on the list with no insertion or change begun.
    EXPECT_TRUE(janela.naLista());
    EXPECT_EQ(janela.estado(), TfrmCadUsuario::TState::TNenhum);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("KV_USUARIO")), contas);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("USUARIO_EMPRESA")), links);
}

// Sends unusual text through the search box, the address prompt and the data page in turn.
// Searches must treat it as plain characters, while bad addresses and values must be refused with
// the message that fits and nothing written.
TEST_F(Usuarios, HostileInputsAreTakenLiterallyOrRefused) {
    iniciar();
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    janela.ChamaForm(funcionario(), nullptr);
    auto* grade = filho<QTableView>(janela, "GridListaUsuarios");
    struct Busca {
        const char* texto;
        int linhas;
    };
    // Only ANA's name holds a quote, a % and a _; a wildcard read as such would find MARIA too.
    for (const Busca& b : {Busca{"'", 1}, Busca{"%", 1}, Busca{"_", 1}, Busca{"SILVA", 1}, Busca{"A", 2}}) {
        SCOPED_TRACE(b.texto);
        filho<QLineEdit>(janela, "edtPesquisa")->setText(QString::fromUtf8(b.texto));
        janela.btnSearchClick();
        concluir(&janela);
        EXPECT_EQ(grade->model()->rowCount(), b.linhas);
    }

    const qlonglong contas = banco->contarTabela(QStringLiteral("KV_USUARIO"));
    const qlonglong links = banco->contarTabela(QStringLiteral("USUARIO_EMPRESA"));
    struct Endereco {
        QString texto;
        QString recusa;
    };
    // An empty address has a message of its own. The others have no at sign, name two addresses,
    // hold a line break that would add a mail header, or contain a space.
    const Endereco enderecos[] = {
        {QString(), QStringLiteral("Erro. E-Mail inválido.")},
        {QStringLiteral("sem-arroba"), QStringLiteral("Erro. E-Mail inválido. Verifique!")},
        {QStringLiteral("a@b.c, x@y.z"), QStringLiteral("Erro. E-Mail inválido. Verifique!")},
        {QStringLiteral("a@b.c;x@y.z"), QStringLiteral("Erro. E-Mail inválido. Verifique!")},
        {QStringLiteral("a@b.c\r\nBcc: x@y.z"), QStringLiteral("Erro. E-Mail inválido. Verifique!")},
        {QStringLiteral("a b@c.d"), QStringLiteral("Erro. E-Mail inválido. Verifique!")},
    };
    for (const Endereco& e : enderecos) {
        SCOPED_TRACE(e.texto.toStdString());
        novo(janela, e.texto);
        EXPECT_EQ(ultimaMensagem(), e.recusa);
        EXPECT_TRUE(janela.naLista());
    }
    // A cancelled prompt leaves the address empty.
    dialogos.responderEntrada(std::nullopt);
    // Clicked directly because novo() takes a text and could not pass on the missing answer of a
    // cancelled prompt.
    filho<QPushButton>(janela, "btnNovo")->click();
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Erro. E-Mail inválido."));

    // Over-long name and password are refused, never cut.
    novo(janela, QStringLiteral("longo@alfa.test"));
    ASSERT_FALSE(janela.naLista());
    // 41 characters, one more than the message allows. The password is short and valid, so the
    // name alone is the cause.
    preencher(janela, QString(41, QLatin1Char('N')), QStringLiteral("curta"), QStringLiteral("CONSULTA"));
    gravar(janela);
    EXPECT_TRUE(ultimaMensagem().contains(QStringLiteral("Nome aceita no máximo 40")))
        << ultimaMensagem().toStdString();
    // The page is still open after the refusal and its fields are filled again; now the name is
    // valid and the password is 41 characters long.
    preencher(janela, QStringLiteral("NOME"), QString(41, QLatin1Char('s')), QStringLiteral("CONSULTA"));
    gravar(janela);
    EXPECT_TRUE(ultimaMensagem().contains(QStringLiteral("Senha aceita no máximo 40")))
        << ultimaMensagem().toStdString();
    // A character the cipher cannot keep would make the password unusable.
    preencher(janela, QStringLiteral("NOME"), QStringLiteral("senha€"), QStringLiteral("CONSULTA"));
    gravar(janela);
    EXPECT_TRUE(ultimaMensagem().contains(QStringLiteral("caractere não suportado")))
        << ultimaMensagem().toStdString();
    // After the three refusals the data page is still open, so what the user typed is not lost.
    EXPECT_FALSE(janela.naLista());
    EXPECT_EQ(banco->contarTabela(QStringLiteral("KV_USUARIO")), contas);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("USUARIO_EMPRESA")), links);
    EXPECT_TRUE(sink.messages().isEmpty());
}

// Uses the form of ChamaForm that takes a bool instead of a profile. It shows the window modally
// and returns only when the window is closed.
TEST_F(Usuarios, TheCompanyWindowsFormShowsModallyForTheChosenCompany) {
    iniciar();
    SmtpProcess sink;
    TfrmCadUsuario janela(ambiente(), conta(sink), chave);
    TDadosBasico beta = funcionario();
    beta.EmpresaAtivaID = QStringLiteral("2");
    beta.EmpresaAtivaRazao = QStringLiteral("BETA SERVICOS LTDA");
    bool modal = false;
    // Queued before ChamaForm, because that call blocks: the timer fires inside the window's own
    // event loop, the only time the open window can be looked at.
    QTimer::singleShot(0, &janela, [&] {
        modal = janela.isModal() && janela.isVisible();
        // The company's own users, read while the window waits on screen.
        janela.btnSearchClick();
        concluir(&janela);
        // Company 2 has one user in the seed, against the two of company 1, so the count shows
        // that the company passed in is the one searched.
        EXPECT_EQ(filho<QTableView>(janela, "GridListaUsuarios")->model()->rowCount(), 1);
        EXPECT_TRUE(filho<QPushButton>(janela, "btnNovo")->isEnabled());
        // Ends the modal loop; without it ChamaForm would not return.
        janela.close();
    });
    janela.ChamaForm(beta, true);
    // Stays false if the timer's code never ran or found the window not modal or not visible.
    EXPECT_TRUE(modal);
    EXPECT_TRUE(filho<QLabel>(janela, "lblEmpresa")->text().startsWith(QStringLiteral("BETA SERVICOS LTDA")));
}
