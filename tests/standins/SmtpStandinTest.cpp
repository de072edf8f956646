// The SMTP stand-in keeps what it receives for its owner alone: a verification message carries the
// account's activation link.
#include "SmtpClient.h"
#include "StandinProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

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

} // namespace
