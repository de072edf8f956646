#include "SmtpClient.h"
#include "HttpClient.h"
#include "SmtpProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

SmtpAccount accountFor(const SmtpProcess& sink) {
    SmtpAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = sink.port();
    a.user = QString::fromLatin1(SmtpProcess::user());
    a.password = QString::fromLatin1(SmtpProcess::password());
    a.caFile = sink.caFile();
    return a;
}

SmtpMessage simpleMessage() {
    SmtpMessage m;
    m.fromAddress = QStringLiteral("envio@tarvelin.test");
    m.fromName = QStringLiteral("Tarvelin - Registro de verificação.");
    m.to = {QStringLiteral("ana@empresa.test")};
    m.subject = QStringLiteral("Ativação de conta");
    m.textPlain = QStringLiteral("E-mail formatado em html");
    m.html = QStringLiteral("<p>Olá, João</p>");
    return m;
}

} // namespace

TEST(SmtpClient, DeliversOverStartTlsWithAlternativeBodiesAndAttachment) {
    SmtpProcess sink;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("nota fiscal.pdf"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 conteudo");
    f.close();

    SmtpMessage m = simpleMessage();
    m.cc = {QStringLiteral("copia@empresa.test")};
    m.bcc = {QStringLiteral("oculta@empresa.test")};
    m.attachments = {{pdf, "application/pdf", QStringLiteral("Arquivo Anexo: nota fiscal.pdf")}};
    sendSmtp(accountFor(sink), m);

    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1);
    const QByteArray& msg = messages.first();
    EXPECT_TRUE(msg.contains("X-Envelope-From: <envio@tarvelin.test>"));
    for (const char* rcpt : {"<ana@empresa.test>", "<copia@empresa.test>", "<oculta@empresa.test>"})
        EXPECT_TRUE(msg.contains(QByteArray("X-Envelope-To: ") + rcpt)) << rcpt;
    // The blind copy travels in the envelope only.
    EXPECT_FALSE(msg.mid(msg.indexOf("\r\nFrom:")).contains("oculta@"));
    EXPECT_TRUE(msg.contains("Cc: copia@empresa.test"));
    EXPECT_TRUE(
        msg.contains("Subject: =?UTF-8?B?" + QStringLiteral("Ativação de conta").toUtf8().toBase64() + "?="));
    EXPECT_TRUE(msg.contains("Content-Type: multipart/mixed"));
    EXPECT_TRUE(msg.contains("Content-Type: multipart/alternative"));
    EXPECT_TRUE(msg.contains("Content-Type: text/plain; charset=utf-8"));
    EXPECT_TRUE(msg.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(msg.contains("Content-Type: application/pdf; name=\"nota fiscal.pdf\""));
    EXPECT_TRUE(msg.contains("Content-Description: Arquivo Anexo: nota fiscal.pdf"));
    EXPECT_TRUE(msg.contains(QByteArray("%PDF-1.4 conteudo").toBase64()));
    EXPECT_LT(msg.indexOf("multipart/alternative"), msg.indexOf("text/plain"));
    EXPECT_LT(msg.indexOf("text/plain"), msg.indexOf("text/html"));
    EXPECT_LT(msg.indexOf("text/html"), msg.indexOf("application/pdf"));
}

TEST(SmtpClient, FailuresOfTheServerAreReportedAndNothingIsStored) {
    struct Case {
        const char* fault;
        int readTimeoutMs;
        const char* expected;
    };
    const Case cases[] = {
        {"refuse-auth", 10000, "recusou o usuário e a senha"},
        {"refuse-rcpt", 10000, "recusou a mensagem"},
        {"drop-after-data", 10000, "Falha no envio do e-mail"},
        {"silent", 300, "não respondeu no tempo limite"},
        {"no-starttls", 10000, "não oferece conexão segura (STARTTLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        SmtpProcess sink(QString::fromLatin1(c.fault));
        SmtpAccount account = accountFor(sink);
        account.readTimeoutMs = c.readTimeoutMs;
        try {
            sendSmtp(account, simpleMessage());
            ADD_FAILURE() << "sent";
        } catch (const std::exception& e) {
            const QString text = mensagemDe(e);
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.expected))) << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(SmtpProcess::password())));
        }
        EXPECT_TRUE(sink.messages().isEmpty());
    }
}

TEST(SmtpClient, AnUntrustedServerCertificateIsRefused) {
    SmtpProcess sink;
    SmtpAccount account = accountFor(sink);
    account.caFile.clear();
    try {
        sendSmtp(account, simpleMessage());
        ADD_FAILURE() << "sent";
    } catch (const ENetError& e) {
        EXPECT_EQ(e.kind(), ENetError::Kind::ServerCertificate) << e.message().toStdString();
    }
    EXPECT_TRUE(sink.messages().isEmpty());
}

TEST(SmtpClient, ListsLineBreaksAndControlCharactersAreRefusedBeforeConnecting) {
    struct Case {
        const char* what;
        void (*change)(SmtpMessage&);
    };
    const Case cases[] = {
        {"two addresses with a comma", [](SmtpMessage& m) { m.to = {QStringLiteral("a@b.c, x@y.z")}; }},
        {"two addresses with a semicolon", [](SmtpMessage& m) { m.to = {QStringLiteral("a@b.c;x@y.z")}; }},
        {"a header in the address", [](SmtpMessage& m) { m.to = {QStringLiteral("a@b.c\r\nBcc: x@y.z")}; }},
        {"a blank", [](SmtpMessage& m) { m.to = {QStringLiteral("a b@c.d")}; }},
        {"no @", [](SmtpMessage& m) { m.to = {QStringLiteral("abc.d")}; }},
        {"two @", [](SmtpMessage& m) { m.to = {QStringLiteral("a@b@c.d")}; }},
        {"a tab in a copy", [](SmtpMessage& m) { m.cc = {QStringLiteral("a@b.c\t")}; }},
        {"a header in the subject", [](SmtpMessage& m) { m.subject = QStringLiteral("Oi\r\nBcc: x@y.z"); }},
        {"a line feed in the sender name", [](SmtpMessage& m) { m.fromName = QStringLiteral("Nome\nX: y"); }},
        {"no recipient", [](SmtpMessage& m) { m.to.clear(); }},
    };
    SmtpProcess sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpMessage m = simpleMessage();
        c.change(m);
        EXPECT_THROW(sendSmtp(accountFor(sink), m), Exception);
    }
    EXPECT_TRUE(sink.messages().isEmpty());
}

TEST(SmtpClient, HeaderWordsAreEncodedOnlyWhenNeeded) {
    EXPECT_EQ(encodeHeaderWord(QStringLiteral("Plain text")), QByteArray("Plain text"));
    const QString name = QStringLiteral("José da Conceição Ávila Gonçalves de Albuquerque Müller");
    const QByteArray encoded = encodeHeaderWord(name);
    QByteArray decoded;
    for (const QByteArray& word : encoded.split(' ')) {
        ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        EXPECT_LE(word.size(), 75);
        decoded += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    EXPECT_EQ(QString::fromUtf8(decoded), name);
}
