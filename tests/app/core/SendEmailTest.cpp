/*
 * Checks how TSendEmail turns its fields into an SmtpMessage and what reaches a server when that
 * message is sent. The tests start from the account built by contaDeTeste; the first reads the
 * fields as constructed, while the others change them and call mensagem(), which shows the result
 * without a delivery. Only the last test sends, through EnviarEmail() to an SmtpProcess whose
 * port, login and CA file go into the account before the TSendEmail is constructed.
 */
#include "Exception.h"
#include "SmtpProcess.h"
#include "TempDir.h"
#include "cSendEmail.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// The https site matters to the verification mail, since mensagem() throws without one.
ContaEmail contaDeTeste() {
    ContaEmail c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.usuario = QStringLiteral("envio@tarvelin.test");
    c.senha = QStringLiteral("x");
    c.remetente = QStringLiteral("envio@tarvelin.test");
    c.site = QStringLiteral("https://www.tarvelin.test");
    return c;
}

} // namespace

TEST(TSendEmail, StartsWithTheInstallationAccountAndTheDefaults) {
    const TSendEmail e(contaDeTeste());
    EXPECT_EQ(e.NomeRemetente, QStringLiteral("Tarvelin - Registro de verificação."));
    EXPECT_EQ(e.EmailRemetente, QStringLiteral("envio@tarvelin.test"));
    EXPECT_EQ(e.Servidor, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(e.Usuario, QStringLiteral("envio@tarvelin.test"));
    EXPECT_EQ(e.TextPlain, QStringLiteral("E-mail formatado em html"));
    EXPECT_EQ(e.Mime, TMime::mmTxt);
    EXPECT_FALSE(e.EmailVerificacao);
    EXPECT_EQ(TSendEmail::MimeType(TMime::mmTxt), QStringLiteral("text/plain"));
    EXPECT_EQ(TSendEmail::MimeType(TMime::mmPdf), QStringLiteral("application/pdf"));
    EXPECT_EQ(TSendEmail::MimeType(TMime::mmhtml), QStringLiteral("text/html"));
}

TEST(TSendEmail, VerificationBodyIgnoresHeaderBodyAndFooterAndEscapesWhatItInserts) {
    TSendEmail e(contaDeTeste());
    const QStringList cabecalho{QStringLiteral("<p>CABECALHO</p>")};
    const QStringList rodape{QStringLiteral("<p>RODAPE</p>")};
    // The lists are passed by address, so they must outlive the last mensagem() call on this
    // object.
    e.Cabecalho = &cabecalho;
    e.Rodape = &rodape;
    e.CorpoEmail = QStringLiteral("<p>CORPO</p>");
    e.NomeDestinatario = QStringLiteral("Zoë <script>");
    e.EmailDestinatario = QStringLiteral("o'neil+x@alfa.test");
    e.Hash = QStringLiteral("00FF");

    // With the flag still off, the three parts are joined in order with nothing between them. This
    // shows that their absence below comes from the flag alone.
    const SmtpMessage normal = e.mensagem();
    EXPECT_EQ(normal.html, QStringLiteral("<p>CABECALHO</p><p>CORPO</p><p>RODAPE</p>"));

    e.EmailVerificacao = true;
    const SmtpMessage m = e.mensagem();
    EXPECT_EQ(m.textPlain, QStringLiteral("E-mail formatado em html"));
    for (const char* fora : {"CABECALHO", "CORPO", "RODAPE", "<script>"})
        EXPECT_FALSE(m.html.contains(QLatin1String(fora))) << fora;
    EXPECT_TRUE(m.html.contains(QStringLiteral("Zoë &lt;script&gt;, obrigado por se cadastrar!")));
    EXPECT_TRUE(m.html.contains(QStringLiteral("Usuário:o&#39;neil+x@alfa.test.")));
    // The address is percent-encoded for the query, so ' becomes %27, + becomes %2B (a bare +
    // could be read as a space) and @ becomes %40. The & between parameters is then written as
    // &amp; because the link sits in an HTML attribute.
    EXPECT_TRUE(m.html.contains(QStringLiteral(
        "href=\"https://www.tarvelin.test/inc/verify.php?email=o%27neil%2Bx%40alfa.test&amp;hash=00FF\"")))
        << m.html.toStdString();
    EXPECT_TRUE(m.html.contains(
        QStringLiteral("href=\"https://www.tarvelin.test/bootstrap3/css/bootstrap.min.css\"")));
    EXPECT_EQ(m.to, QStringList{QStringLiteral("o'neil+x@alfa.test")});
    EXPECT_TRUE(m.cc.isEmpty());
    EXPECT_TRUE(m.bcc.isEmpty());

    // The link goes only to an https site, and names one account.
    for (const QString& site :
         {QString(), QStringLiteral("http://www.tarvelin.test"), QStringLiteral("www.tarvelin.test")}) {
        ContaEmail c = contaDeTeste();
        c.site = site;
        TSendEmail sem(c);
        sem.EmailVerificacao = true;
        sem.EmailDestinatario = QStringLiteral("a@b.c");
        EXPECT_THROW(sem.mensagem(), Exception) << site.toStdString();
    }
    // The flag and the https site are still set on this object, so the two addresses are what
    // makes it throw. An ordinary message accepts such a list, as the next test shows.
    e.EmailDestinatario = QStringLiteral("a@b.c, x@y.z");
    EXPECT_THROW(e.mensagem(), Exception);
}

TEST(TSendEmail, AttachmentsCopiesAndTheirTypeReachTheServer) {
    SmtpProcess sink;
    TempDir pasta;
    const QString existente = pasta.file(QStringLiteral("relatorio.pdf"));
    QFile f(existente);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 anexo");
    f.close();
    // The second path is never created: a missing file is left out of the message and does not
    // stop the sending.
    const QStringList anexos{existente, pasta.file(QStringLiteral("nao-existe.pdf"))};

    ContaEmail c = contaDeTeste();
    c.porta = sink.port();
    c.usuario = QString::fromLatin1(SmtpProcess::user());
    c.senha = QString::fromLatin1(SmtpProcess::password());
    c.arquivoCA = sink.caFile();
    TSendEmail e(c);
    e.EmailDestinatario = QStringLiteral("a@alfa.test, b@alfa.test");
    e.TituloEmail = QStringLiteral("Relatório");
    e.CorpoEmail = QStringLiteral("<p>Segue</p>");
    e.Anexos = &anexos;
    e.Mime = TMime::mmPdf;

    const SmtpMessage m = e.mensagem();
    ASSERT_EQ(m.attachments.size(), 1);
    EXPECT_EQ(m.attachments[0].description, QStringLiteral("Arquivo Anexo: relatorio.pdf"));
    EXPECT_TRUE(m.cc.isEmpty());
    EXPECT_TRUE(m.bcc.isEmpty());

    EXPECT_TRUE(e.EnviarEmail());
    const auto recebidas = sink.messages();
    ASSERT_EQ(recebidas.size(), 1);
    const QByteArray& r = recebidas[0];
    // One envelope line per recipient: the comma-separated string was split into two.
    EXPECT_EQ(r.count("X-Envelope-To:"), 2);
    EXPECT_FALSE(r.contains("\r\nCc:"));
    EXPECT_EQ(r.count("Content-Description: Arquivo Anexo:"), 1);
    EXPECT_TRUE(r.contains("Content-Type: application/pdf; name=\"relatorio.pdf\""));
    // The default sender name has accented letters, so the header carries it as a Base64 encoded
    // word.
    EXPECT_TRUE(r.contains("From: =?UTF-8?B?"));
}
