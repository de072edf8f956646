// The SMTP stand-in keeps what it receives for its owner alone: a verification message carries the
// account's activation link. A message it cannot keep is refused as a passing failure, and it goes on
// serving.
#include "SmtpClient.h"
#include "StandinProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUsuario = QStringLiteral("envio@tarvelin.test");
const QString kSenha = QStringLiteral("s3nh@-SMTP");

// The permission bits of a file or folder, as the system keeps them.
mode_t modo(const QString& caminho) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(caminho).constData(), &st), 0) << caminho.toStdString();
    return st.st_mode & 07777;
}

TEST(SmtpStandin, MessagesAreKeptForTheirOwnerAlone) {
    const struct {
        const char* caso;
        bool pastaExiste; // the folder was made before, open to everyone
    } casos[] = {{"a pasta é feita pelo servidor", false}, {"a pasta já existia, aberta a todos", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        const QString pasta = dir.file(QStringLiteral("emails/caixa"));
        if (c.pastaExiste) {
            ASSERT_TRUE(QDir().mkpath(pasta));
            ASSERT_EQ(::chmod(QFile::encodeName(pasta).constData(), 0755), 0);
        }
        StandinProcess servidor(QStringLiteral(TARVELIN_SMTP_BIN),
                                {QStringLiteral("--out"), pasta, QStringLiteral("--cert-out"),
                                 dir.file(QStringLiteral("smtp.pem")), QStringLiteral("--user"), kUsuario,
                                 QStringLiteral("--password"), kSenha});
        SmtpAccount conta;
        conta.host = QStringLiteral("127.0.0.1");
        conta.port = servidor.port();
        conta.user = kUsuario;
        conta.password = kSenha;
        conta.caFile = dir.file(QStringLiteral("smtp.pem"));
        SmtpMessage m;
        m.fromAddress = kUsuario;
        m.to = {QStringLiteral("ana@empresa.test")};
        m.subject = QStringLiteral("Ativação de conta");
        m.html = QStringLiteral("<a href=\"https://www.tarvelin.demo/ativar?hash=0123abcd\">Ativar</a>");
        sendSmtp(conta, m);
        sendSmtp(conta, m);

        EXPECT_EQ(modo(pasta), 0700u);
        const QStringList emails = QDir(pasta).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        ASSERT_EQ(emails.size(), 2);
        for (const QString& nome : emails) {
            EXPECT_EQ(modo(QDir(pasta).filePath(nome)), 0600u) << nome.toStdString();
            QFile f(QDir(pasta).filePath(nome));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("X-Envelope-To: <ana@empresa.test>"));
        }
    }
}

// A plain SMTP client that says each line itself, for a test to read every answer as the server
// wrote it.
class Dialogo {
public:
    explicit Dialogo(int porta)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(porta));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_conectado = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Dialogo() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Dialogo(const Dialogo&) = delete;
    Dialogo& operator=(const Dialogo&) = delete;

    bool conectado() const { return m_conectado; }

    // Sends `linha` (nothing when empty) and answers the server's whole reply, its lines joined; empty
    // when the server closed the connection or stayed silent past the bound.
    QByteArray dizer(const QByteArray& linha) {
        if (!linha.isEmpty()) {
            const QByteArray dados = linha + "\r\n";
            if (::send(m_fd, dados.constData(), static_cast<size_t>(dados.size()), MSG_NOSIGNAL) !=
                dados.size())
                return {};
        }
        QByteArray resposta;
        for (;;) {
            // A reply ends with the line whose code is followed by a blank.
            const QList<QByteArray> linhas = m_recebido.split('\n');
            for (qsizetype i = 0; i + 1 < linhas.size(); ++i) {
                if (linhas[i].size() >= 4 && linhas[i][3] == ' ') {
                    qsizetype fim = 0;
                    for (qsizetype j = 0; j <= i; ++j)
                        fim += linhas[j].size() + 1;
                    resposta = m_recebido.left(fim).trimmed();
                    m_recebido.remove(0, fim);
                    return resposta;
                }
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                return {};
            char bloco[4096];
            const ssize_t n = ::recv(m_fd, bloco, sizeof bloco, 0);
            if (n <= 0)
                return {};
            m_recebido.append(bloco, n);
        }
    }

    // One message from the greeting to the answer to its end of data.
    QByteArray enviar() {
        if (!dizer({}).startsWith("220") || !dizer("EHLO teste.local").startsWith("250") ||
            !dizer("MAIL FROM:<envio@tarvelin.test>").startsWith("250") ||
            !dizer("RCPT TO:<ana@empresa.test>").startsWith("250") || !dizer("DATA").startsWith("354"))
            return "a troca parou antes do fim dos dados";
        return dizer("Subject: Ativacao\r\n\r\nAtive sua conta.\r\n.");
    }

private:
    int m_fd;
    bool m_conectado = false;
    QByteArray m_recebido;
};

// The folder of the messages taken by a file: the message is refused with a local error the client
// may try again after (451), the stand-in goes on, and once the folder is back the next message is
// kept, numbered as the first one kept.
TEST(SmtpStandin, AMessageItCannotKeepIsRefusedAndTheServerGoesOn) {
    TempDir dir;
    const QString pasta = dir.file(QStringLiteral("caixa"));
    StandinProcess servidor(QStringLiteral(TARVELIN_SMTP_BIN), {QStringLiteral("--out"), pasta});
    const QString guardada = dir.file(QStringLiteral("caixa-guardada"));
    ASSERT_TRUE(QDir().rename(pasta, guardada));
    dir.write(QStringLiteral("caixa"), "um arquivo no lugar da pasta");

    {
        Dialogo cliente(servidor.port());
        ASSERT_TRUE(cliente.conectado());
        EXPECT_TRUE(cliente.enviar().startsWith("451 4.3.0 ")) << "a mensagem não foi guardada";
        // The session itself goes on after the refusal.
        EXPECT_TRUE(cliente.dizer("NOOP").startsWith("250"));
        EXPECT_TRUE(cliente.dizer("QUIT").startsWith("221"));
    }

    ASSERT_TRUE(QFile::remove(pasta));
    ASSERT_TRUE(QDir().rename(guardada, pasta));
    Dialogo cliente(servidor.port());
    ASSERT_TRUE(cliente.conectado());
    EXPECT_TRUE(cliente.enviar().startsWith("250 "));
    EXPECT_EQ(QDir(pasta).entryList({QStringLiteral("*.eml")}, QDir::Files),
              QStringList{QStringLiteral("0001.eml")});
    EXPECT_TRUE(TempDir::read(QDir(pasta).filePath(QStringLiteral("0001.eml"))).contains("Ative sua conta."));
}

} // namespace
