/*
 * Signs an event document through TDFeSSL with a certificate issued for the run and judges the
 * result in four ways: by its text, by a digest recomputed here, by the component's own
 * verification and by xmlsec1. The certificate factory and the issued certificate are shared by
 * the whole suite, while each fixture test gets its own TDFeSSL, which SetUp configures before
 * anything is signed. The expected digests rest on the canonical form of infEvento, so the tests
 * rebuild that form by cutting strings at fixed offsets. The last test needs no certificate and
 * compares the signature template, the Id lookup and the TSignature generator as plain strings.
 */
#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "QtPrinters.h"
#include "TDFeSSL.h"
#include "TempDir.h"
#include "pcnSignature.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>

namespace {

const QString chave = QStringLiteral("35240111222333000181550010000000011000000018");
// Repeats what the body of evento() carries: event type 210210, the key in chave, and sequence
// number 1 written as two digits. It is built from chave, so it must stay below it.
const QString idEvento = QStringLiteral("ID210210") + chave + QStringLiteral("01");

// Yields one line with no line breaks and no self-closed elements, so that either of them in a
// signed document comes from the signing. Passing another idAttr leaves infEvento without an Id.
// The .arg call binds to the second literal only, so a percent sign in extraBeforeInf is left as
// it is.
QString evento(const QString& extraBeforeInf = QString(), const QString& idAttr = QStringLiteral("Id")) {
    return QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">") +
           extraBeforeInf +
           QStringLiteral(
               "<infEvento %1=\"%2\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
               "<chNFe>%3</chNFe><dhEvento>2024-01-10T10:00:00-03:00</dhEvento><tpEvento>210210</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
               "<descEvento>Ciencia da Operacao</descEvento></detEvento></infEvento></evento>")
               .arg(idAttr, idEvento, chave);
}

// The static members last for the whole suite and are shared by its tests, so no test may change
// them. ssl is an ordinary member: a new one is built for each test, and a password or library set
// by one test cannot reach the next.
class Assinatura : public ::testing::Test {
protected:
    // The factory comes first because the certificate is issued from it. The password given here
    // must be the one SetUp hands to ssl, or no test could open the PFX.
    static void SetUpTestSuite() {
        factory = std::make_unique<CertificateFactory>();
        issued = std::make_unique<CertificateFactory::Issued>(factory->company("1234"));
    }
    static void TearDownTestSuite() {
        issued.reset();
        factory.reset();
    }
    // Choosing the libraries, the PFX bytes and the password is all the preparation there is. No
    // test here calls CarregarCertificado, so a problem with the certificate shows up at the first
    // signing and not in SetUp.
    void SetUp() override {
        ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        ssl.SetDadosPFX(issued->pfx);
        ssl.SetSenha(QStringLiteral("1234"));
    }
    // The first name is the element that receives the Signature, the second the element the
    // signature covers. An EFiscalDFeException from the signing goes on to the test.
    QString assinar(const QString& xml) {
        return ssl.Assinar(xml, QStringLiteral("evento"), QStringLiteral("infEvento"));
    }
    // erro receives the message on success as well as on failure, so one string can be reused for
    // several checks without keeping an older text.
    bool verifica(const QString& xml, QString* erro = nullptr) {
        QString msg;
        const bool ok = ssl.VerificarAssinatura(xml, msg, QStringLiteral("infEvento"));
        if (erro)
            *erro = msg;
        return ok;
    }

    // Whether xmlsec1, a verifier that shares none of our code, accepts the first signature in the
    // document, trusting only the test authority.
    static bool verificaComXmlsec(const QString& xml, QString* erro = nullptr) {
        const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
        // A missing tool is recorded as a failure besides returning false. The return value alone
        // would satisfy the tampered case below, which expects false.
        if (xmlsec.isEmpty()) {
            ADD_FAILURE() << "xmlsec1 is installed by scripts/install-deps.sh";
            return false;
        }
        // Declared before the process object, so it is destroyed after it and the two files are
        // there while xmlsec1 runs.
        TempDir dir;
        const QString ca = dir.write(QStringLiteral("ca.pem"), factory->caPem());
        const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
        QProcess p;
        // There is no DTD to say which attribute is an ID, so xmlsec1 has to be told that Id on
        // infEvento is one; otherwise a reference such as #ID210210... would not resolve. The
        // arguments go as a list, without a shell, so paths need no quoting.
        p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca,
                         QStringLiteral("--id-attr:Id"), QStringLiteral("infEvento"), file});
        // The limit is 30 seconds. The wait also returns false when the program could not be
        // started, so that case ends here too.
        if (!p.waitForFinished(30000)) {
            ADD_FAILURE() << "xmlsec1 did not finish";
            return false;
        }
        if (erro)
            *erro = QString::fromLocal8Bit(p.readAllStandardError());
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static std::unique_ptr<CertificateFactory> factory;
    static std::unique_ptr<CertificateFactory::Issued> issued;
    TDFeSSL ssl;
};

std::unique_ptr<CertificateFactory> Assinatura::factory;
std::unique_ptr<CertificateFactory::Issued> Assinatura::issued;

TEST_F(Assinatura, SignsTheEventAsTheServicesExpect) {
    const QString assinado = assinar(evento());
    // The opening tag of evento must come out as it went in, with infEvento directly behind it.
    EXPECT_TRUE(assinado.startsWith(
        QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento")));
    EXPECT_TRUE(assinado.endsWith(QStringLiteral("</Signature></evento>"))); // last child of evento
    EXPECT_TRUE(assinado.contains(QStringLiteral("<Reference URI=\"#") + idEvento + QStringLiteral("\">")));
    EXPECT_FALSE(assinado.contains(u'\n'));
    EXPECT_FALSE(assinado.contains(u'\r'));
    EXPECT_FALSE(assinado.contains(QStringLiteral("/>"))); // empty elements as two tags
    EXPECT_FALSE(assinado.startsWith(QStringLiteral("<?xml")));

    // The digest is SHA-1 over the canonical infEvento with the inherited namespace declared on it.
    const QString inf = evento().mid(evento().indexOf(QStringLiteral("<infEvento")));
    // "<infEvento" has 10 characters, so the copy resumes at the space before Id. The length is
    // the position of "</evento>" less those 10, which keeps the closing infEvento tag and drops
    // the closing evento tag.
    const QString canonico = QStringLiteral("<infEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"") +
                             inf.mid(10, inf.indexOf(QStringLiteral("</evento>")) - 10);
    const QByteArray digest =
        QCryptographicHash::hash(canonico.toUtf8(), QCryptographicHash::Sha1).toBase64();
    EXPECT_TRUE(assinado.contains(QStringLiteral("<DigestValue>") + QString::fromLatin1(digest) +
                                  QStringLiteral("</DigestValue>")));
    EXPECT_TRUE(assinado.contains(QStringLiteral("<X509Certificate>") + ssl.DadosCertificado().DERBase64));
    EXPECT_TRUE(verifica(assinado));
}

TEST_F(Assinatura, TamperingIsSeen) {
    const QString assinado = assinar(evento());
    QString erro;
    QString alterado = assinado;
    // tpAmb lies inside infEvento, so its new value no longer matches the stored digest. The
    // message must name DigestValue, which tells this failure from the next one.
    alterado.replace(QStringLiteral("<tpAmb>2</tpAmb>"), QStringLiteral("<tpAmb>1</tpAmb>"));
    EXPECT_FALSE(verifica(alterado, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("DigestValue"))) << erro.toStdString();

    QString outraAssinatura = assinado;
    // "<SignatureValue>" has 16 characters, so this is the index of the first base64 character.
    // Swapping it for A or B keeps the length and the alphabet valid but changes the decoded
    // bytes. The digest still matches, and only the check of the signature value can fail.
    const qsizetype at = outraAssinatura.indexOf(QStringLiteral("<SignatureValue>")) + 16;
    outraAssinatura[at] = outraAssinatura[at] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(verifica(outraAssinatura, &erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("SignatureValue"))) << erro.toStdString();
}

TEST_F(Assinatura, SigningAgainReplacesTheOldSignature) {
    const QString uma = assinar(evento());
    const QString duas = assinar(uma);
    // The trailing space keeps SignatureMethod and SignatureValue out of the count. An old
    // signature left beside the new one would make it 2.
    EXPECT_EQ(duas.count(QStringLiteral("<Signature ")), 1);
    EXPECT_TRUE(verifica(duas));
}

TEST_F(Assinatura, WithoutIdTheWholeDocumentIsSigned) {
    // With the attribute named Outro there is no Id to refer to. The reference then has an empty
    // URI, which in XML signatures stands for the whole document that holds it.
    const QString assinado = assinar(evento(QString(), QStringLiteral("Outro")));
    EXPECT_TRUE(assinado.contains(QStringLiteral("<Reference URI=\"\">")));
    EXPECT_TRUE(verifica(assinado));
}

TEST_F(Assinatura, KeepsAUtf8DeclarationAndTurnsLineBreaksIntoSpaces) {
    QString comQuebras = evento();
    // The escapes run into the words: \navariadas is a line feed followed by avariadas, and
    // \rentrega a carriage return followed by entrega. The text has a CRLF, a lone LF, a lone CR
    // and then two CRLFs in a row, which is why two spaces are expected before fim.
    comQuebras.replace(QStringLiteral("<descEvento>Ciencia da Operacao</descEvento>"),
                       QStringLiteral("<descEvento>Ciencia da Operacao</descEvento>"
                                      "<xCorrecao>peças\r\navariadas\nna\rentrega\r\n\r\nfim</xCorrecao>"));
    // The line feed after the declaration stands outside the root element. It is dropped and not
    // turned into a space, as the next check shows.
    const QString assinado =
        assinar(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + comQuebras);
    EXPECT_TRUE(assinado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento")));
    // Each break, whichever its form, is one space: the words stay apart and nothing else moves.
    EXPECT_TRUE(assinado.contains(QStringLiteral("<xCorrecao>peças avariadas na entrega  fim</xCorrecao>")))
        << assinado.toStdString();
    EXPECT_FALSE(assinado.contains(u'\n'));
    EXPECT_FALSE(assinado.contains(u'\r'));
    // A carriage return that reached the parsed tree would be written out as this character
    // reference, so the breaks must be replaced before that.
    EXPECT_FALSE(assinado.contains(QStringLiteral("&#13;")));
    EXPECT_TRUE(verifica(assinado)); // the signature covers the text as it is written
    QString erro;
    EXPECT_TRUE(verificaComXmlsec(assinado, &erro)) << erro.toStdString();
}

TEST_F(Assinatura, ExternalEntitiesAndDtdsAreNeverFollowed) {
    // Listens on a port picked by the system and must do so before the signing. A connection made
    // meanwhile waits in the queue, so it can still be noticed afterwards.
    QTcpServer trap;
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    TempDir dir;
    const QString secret = dir.write(QStringLiteral("segredo.txt"), "CONTEUDO-SECRETO");
    // Two lures in one document: the external DTD points at the listening port, and the entity s
    // points at a local file whose text would land in descEvento if it were expanded.
    const QString xml =
        QStringLiteral(
            "<!DOCTYPE evento SYSTEM \"http://127.0.0.1:%1/evento.dtd\" [<!ENTITY s SYSTEM \"file://%2\">]>")
            .arg(trap.serverPort())
            .arg(secret) +
        evento().replace(QStringLiteral("<descEvento>Ciencia da Operacao</descEvento>"),
                         QStringLiteral("<descEvento>&s;</descEvento>"));
    // Stays empty if the signing throws. The check for the secret text then holds by itself, and
    // the check on the port still tells whether anything was fetched.
    QString assinado;
    try {
        assinado = assinar(xml);
    } catch (const EFiscalDFeException&) {
        // Refusing the document is fine too; what matters is what was not read.
    }
    EXPECT_FALSE(assinado.contains(QStringLiteral("CONTEUDO-SECRETO")));
    EXPECT_FALSE(trap.waitForNewConnection(200)); // nothing came for the DTD
}

TEST_F(Assinatura, AnIndependentVerifierAgrees) {
    // In the batch case the event is signed alone and wrapped afterwards. envEvento declares the
    // same default namespace and no other, so infEvento has the same canonical form in both places
    // and the digest still holds. The tampered case changes nSeqEvento from 1 to 2 after signing.
    struct Case {
        const char* name;
        QString xml;
        bool valid;
    } cases[] = {
        {"event", assinar(evento()), true},
        {"event inside its batch",
         QStringLiteral(
             "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>") +
             assinar(evento()) + QStringLiteral("</envEvento>"),
         true},
        {"tampered",
         assinar(evento()).replace(QStringLiteral("<nSeqEvento>1<"), QStringLiteral("<nSeqEvento>2<")),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString erro;
        EXPECT_EQ(verificaComXmlsec(c.xml, &erro), c.valid) << erro.toStdString();
    }
}

// Signed where it stands, the event inherits every namespace declared above it, used or not; the
// canonical form carries them all, so any verifier reaches the same digest.
TEST_F(Assinatura, SignedInPlaceUnderOtherNamespaces) {
    // Neither fragment has a space around it, so each use adds its own. The same strings build the
    // documents and the expected canonical form.
    const QString xsi = QStringLiteral("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
    const QString xsd = QStringLiteral("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"");
    QString eventoComXsi = evento();
    // Puts xsi ahead of the default namespace, so the order in the source differs from the
    // canonical order, where the default namespace comes first.
    eventoComXsi.replace(QStringLiteral("<evento "), QStringLiteral("<evento ") + xsi + u' ');
    const QString envEvento =
        QStringLiteral("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                       "<idLote>1</idLote>%1</envEvento>");
    // The SOAP case declares xsi on the Envelope, on nfeDadosMsg and on the event, yet it must
    // appear once in the canonical form. The default namespace of nfeDadosMsg is another one, but
    // envEvento and evento declare theirs closer to infEvento, and the closest wins.
    struct Case {
        const char* name;
        QString xml;
    } cases[] = {
        {"batch whose event declares xsi", envEvento.arg(eventoComXsi)},
        {"batch declaring xsi and xsd",
         QString(envEvento)
             .replace(QStringLiteral("versao=\"1.00\">"),
                      QStringLiteral("versao=\"1.00\" ") + xsi + u' ' + xsd + u'>')
             .arg(evento())},
        {"SOAP envelope",
         QStringLiteral("<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\" %1>"
                        "<soap12:Body %2><nfeDadosMsg "
                        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\" %1>%3"
                        "</nfeDadosMsg></soap12:Body></soap12:Envelope>")
             .arg(xsi, xsd, envEvento.arg(eventoComXsi))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString assinado = ssl.Assinar(c.xml, QStringLiteral("evento"), QStringLiteral("infEvento"));
        // The signature goes inside the event, right behind infEvento, and not at the end of the
        // outer document.
        EXPECT_TRUE(assinado.contains(QStringLiteral("</infEvento><Signature ")));
        EXPECT_TRUE(verifica(assinado));
        QString erro;
        EXPECT_TRUE(verificaComXmlsec(assinado, &erro)) << erro.toStdString();

        // The digest is over infEvento with every namespace in scope declared on it.
        const QString inf = assinado.mid(assinado.indexOf(QStringLiteral("<infEvento ")));
        const bool soap = c.xml.startsWith(QStringLiteral("<soap12:"));
        QString declaracoes = QStringLiteral("xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
        if (soap)
            declaracoes += QStringLiteral(" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"");
        // The case name decides here: only the second batch has xsd in its name, so renaming a
        // case can change the expected digest. The first batch gets the default namespace and xsi,
        // the second adds xsd between them, and SOAP has soap12, xsd and xsi after the default.
        if (soap || QString(c.name).contains(QStringLiteral("xsd")))
            declaracoes += u' ' + xsd; // declarations in the order of their prefixes
        declaracoes += u' ' + xsi;
        // "<infEvento " has 11 characters and "</infEvento>" has 12. The copy starts at the Id
        // attribute and ends with the closing tag, leaving out the Signature behind it.
        const QString canonico = QStringLiteral("<infEvento ") + declaracoes + u' ' +
                                 inf.mid(11, inf.indexOf(QStringLiteral("</infEvento>")) + 12 - 11);
        const QByteArray digest =
            QCryptographicHash::hash(canonico.toUtf8(), QCryptographicHash::Sha1).toBase64();
        EXPECT_TRUE(assinado.contains(QStringLiteral("<DigestValue>") + QString::fromLatin1(digest)))
            << canonico.toStdString();
    }
}

TEST(AssinaturaModelo, TemplateUriAndStoredSignature) {
    // The digest choice has to change two algorithms together, the one of the signature and the
    // one of the reference. The template keeps its short tags, while the signed event above must
    // have none.
    const QString modelo = ModeloAssinaturaXML(QStringLiteral("ID1"), true, QString(), TSSLDgst::dgstSHA256);
    EXPECT_TRUE(modelo.startsWith(
        QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>")));
    EXPECT_TRUE(modelo.contains(QStringLiteral(
        "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\" />")));
    EXPECT_TRUE(modelo.contains(
        QStringLiteral("<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\" />")));
    EXPECT_TRUE(modelo.contains(QStringLiteral("<Reference URI=\"#ID1\">")));
    EXPECT_TRUE(modelo.endsWith(QStringLiteral(
        "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>")));
    // The third argument is placed as it is behind the namespace, so it has to bring its own
    // leading space.
    EXPECT_TRUE(ModeloAssinaturaXML(QString(), false, QStringLiteral(" Id=\"S\""), TSSLDgst::dgstSHA1)
                    .startsWith(QStringLiteral(
                        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S\"><SignedInfo>")));

    // The search is given evento, yet the Id sits on infEvento inside it. The value comes back
    // without a leading #, and a missing attribute gives an empty string. An opening quote that is
    // never closed is an error.
    EXPECT_EQ(ExtrairURIDoElemento(evento(), QStringLiteral("evento"), QStringLiteral("Id")), idEvento);
    EXPECT_EQ(ExtrairURIDoElemento(evento(), QStringLiteral("evento"), QStringLiteral("Nada")), QString());
    EXPECT_THROW(ExtrairURIDoElemento(QStringLiteral("<evento><infEvento Id=\"abc></infEvento></evento>"),
                                      QStringLiteral("evento"), QStringLiteral("Id")),
                 EFiscalDFeException);

    TSignature s;
    // Here the caller writes the #, while the template above adds it to a bare ID1.
    s.URI = QStringLiteral("#ID1");
    s.DigestValue = QStringLiteral("ZGln");
    s.SignatureValue = QStringLiteral("c2ln");
    s.X509Certificate = QStringLiteral("Y2VydA==");
    EXPECT_TRUE(s.GerarXML());
    EXPECT_EQ(
        s.Gerador.ArquivoFormatoXML,
        QStringLiteral(
            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
            "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
            "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
            "<Reference URI=\"#ID1\"><Transforms>"
            "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
            "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
            "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
            "<DigestValue>ZGln</DigestValue></Reference></SignedInfo><SignatureValue>c2ln</SignatureValue>"
            "<KeyInfo><X509Data><X509Certificate>Y2VydA==</X509Certificate></X509Data></KeyInfo></"
            "Signature>"));
    // An emptied signature still generates and reports success.
    s.Clear();
    EXPECT_TRUE(s.GerarXML());
    EXPECT_TRUE(
        s.Gerador.ArquivoFormatoXML.contains(QStringLiteral("<DigestValue></DigestValue>"))); // never "<x/>"
}

} // namespace
