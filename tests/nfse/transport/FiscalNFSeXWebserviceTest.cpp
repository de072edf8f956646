/*
 * Exercises the SOAP transport layer without a network: building envelopes, detecting faults,
 * cutting out the body, extracting the answer, decoding bytes and naming files. Two small
 * subclasses give the tests direct access to MontarEnvelope for SOAP 1.1 and 1.2. The steps are
 * first checked alone, then through ExtrairRetorno, which goes from raw bytes to the element asked
 * for. Most checks are tables of input and expected text, so a new edge case is usually one more
 * row.
 */
#include "FiscalNFSeXWebservice.h"

#include "FiscalDFeException.h"
#include "TFiscalXmlDocument.h"

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// Reaches the envelope step and the extraction without a component: nothing is posted or saved.
class Soap11Teste : public TFiscalNFSeXWebserviceSoap11 {
public:
    // The null component is enough because these tests stop before anything reads its
    // configuration or posts. The using declaration below makes MontarEnvelope callable from the
    // tests.
    Soap11Teste()
        : TFiscalNFSeXWebserviceSoap11(nullptr, TMetodo::tmConsultarNFSe, QStringLiteral("https://x"),
                                       QStringLiteral("POST")) {}
    using TFiscalNFSeXWebserviceSoap11::MontarEnvelope;
};

class Soap12Teste : public TFiscalNFSeXWebserviceSoap12 {
public:
    Soap12Teste()
        : TFiscalNFSeXWebserviceSoap12(nullptr, TMetodo::tmConsultarNFSe, QStringLiteral("https://x"),
                                       QStringLiteral("POST")) {}
    using TFiscalNFSeXWebserviceSoap12::MontarEnvelope;
};

// Gives the fault message, or a marker when no fault is found. Loading stays outside the try, so
// XML that fails to parse fails the test instead of passing for a fault.
QString mensagemDaFalha(const QString& xml) {
    TFiscalXmlDocument doc;
    doc.LoadFromXml(xml);
    try {
        TFiscalNFSeXWebservice::VerificarSoapFault(doc);
    } catch (const EFiscalDFeException& e) {
        return e.message();
    }
    return QStringLiteral("<nenhuma>");
}

TEST(TFiscalNFSeXWebservice, Envelopes) {
    Soap11Teste s11;
    // The text goes in as QString and comes out as UTF-8 bytes: ç becomes C3 A7. With no extra
    // namespaces, nothing follows the soapenv declaration.
    EXPECT_EQ(s11.MontarEnvelope(QStringLiteral("<m>ç</m>"), QString(), {}),
              QByteArray("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                         "<soapenv:Header/><soapenv:Body><m>\xc3\xa7</m></soapenv:Body></soapenv:Envelope>"));
    // Extra namespaces are added to the Envelope tag in the order given, each after a space.
    const QByteArray dois =
        s11.MontarEnvelope(QStringLiteral("<m/>"), QString(),
                           {QStringLiteral("xmlns:a=\"urn:a\""), QStringLiteral("xmlns:b=\"urn:b\"")});
    EXPECT_TRUE(
        dois.startsWith("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                        "xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">"));
    EXPECT_EQ(s11.MimeType(), QStringLiteral("text/xml"));

    Soap12Teste s12;
    EXPECT_TRUE(
        s12.MontarEnvelope(QStringLiteral("<m/>"), QStringLiteral("urn:um"), {})
            .startsWith("<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\">"));
    EXPECT_EQ(s12.MimeType(), QStringLiteral("application/soap+xml;action=\"urn:um\""));
    // Called only for its effect: the SOAP 1.2 MIME type carries the action of the latest
    // envelope, so MimeType() has to be read after MontarEnvelope.
    s12.MontarEnvelope(QStringLiteral("<m/>"), QStringLiteral("urn:dois"), {});
    EXPECT_EQ(s12.MimeType(), QStringLiteral("application/soap+xml;action=\"urn:dois\""));
}

TEST(TFiscalNFSeXWebservice, FalhasSoap) {
    // A missing faultcode becomes 999 and a missing faultstring becomes "Erro Desconhecido.". With
    // neither present, the three-part SOAP 1.2 form is used, and its absent parts stay empty:
    // <Fault/> gives " -  - ". The fault is found as the root or directly below it, but not under
    // Envelope and Body, so the body has to be taken out first.
    const struct {
        const char* xml;
        const char* mensagem;
    } casos[] = {
        {"<Fault><faultcode>c</faultcode><faultstring>s</faultstring></Fault>", "c - s"},
        {"<Fault><faultstring>s</faultstring></Fault>", "999 - s"},
        {"<Fault><faultcode>c</faultcode></Fault>", "c - Erro Desconhecido."},
        {"<e:Fault "
         "xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Code>k</e:Code><e:Reason>r</e:Reason>"
         "</e:Fault>",
         "k - r - "},
        {"<Fault/>", " -  - "},
        {"<r><Fault><faultcode>x</faultcode></Fault></r>", "x - Erro Desconhecido."},
        {"<Envelope><Body><Fault><faultcode>x</faultcode></Fault></Body></Envelope>", "<nenhuma>"},
        {"<r><ok/></r>", "<nenhuma>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(mensagemDaFalha(QString::fromUtf8(c.xml)), QString::fromUtf8(c.mensagem)) << c.xml;
}

TEST(TFiscalNFSeXWebservice, CorpoSoap) {
    // The body is cut out as text, not through an XML parser: the s prefix is undeclared and BODY
    // closes as body, yet both rows work. Attributes are allowed, Bodyx must not match, and input
    // with no body or an empty one comes back whole.
    const struct {
        const char* entrada;
        const char* corpo;
    } casos[] = {
        {"<s:Envelope><s:Body><r/></s:Body></s:Envelope>", "<r/>"},
        {"<Envelope><BODY a=\"1\"><r/></body></Envelope>", "<r/>"},
        {"<Envelope><Bodyx/><Body><r/></Body></Envelope>", "<r/>"},
        {"texto simples", "texto simples"},
        {"<Envelope><Body></Body></Envelope>", "<Envelope><Body></Body></Envelope>"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFiscalNFSeXWebservice::ExtrairSoapBody(QString::fromUtf8(c.entrada)),
                  QString::fromUtf8(c.corpo))
            << c.entrada;
}

TEST(TFiscalNFSeXWebservice, ExtracaoDaResposta) {
    Soap11Teste ws;
    const QByteArray env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                           "<Resp><Lista><Nota>1</Nota></Lista></Resp></s:Body></s:Envelope>";
    // Once the envelope is gone the root is Resp; the first name is looked up below it and the
    // second below that.
    EXPECT_EQ(ws.ExtrairRetorno(env, {QStringLiteral("Lista"), QStringLiteral("Nota")}),
              QByteArray("<Nota>1</Nota>"));
    // A missing second name gives the first-level element; a missing first one, the root.
    EXPECT_EQ(ws.ExtrairRetorno(env, {QStringLiteral("Lista"), QStringLiteral("Outra")}),
              QByteArray("<Lista><Nota>1</Nota></Lista>"));
    // The order of the names matters: Lista exists, but as the second name it is not searched for
    // once the first is missing.
    EXPECT_EQ(ws.ExtrairRetorno(env, {QStringLiteral("Outra"), QStringLiteral("Lista")}),
              QByteArray("<Resp><Lista><Nota>1</Nota></Lista></Resp>"));
    // With a single name the whole root comes back, even though b exists below it.
    EXPECT_EQ(ws.ExtrairRetorno("<x:a xmlns:x=\"urn:x\"><b>1</b></x:a>", {QStringLiteral("b")}),
              QByteArray("<x:a xmlns:x=\"urn:x\"><b>1</b></x:a>"));
    // No path: the treated answer unparsed, even a fault.
    EXPECT_EQ(ws.ExtrairRetorno("<Fault><faultcode>1</faultcode></Fault>", {}),
              QByteArray("<Fault><faultcode>1</faultcode></Fault>"));
    // Plain text is returned as it is, even with a path, while broken markup on the next line
    // throws.
    EXPECT_EQ(ws.ExtrairRetorno("palavra", {QStringLiteral("x")}), QByteArray("palavra"));
    EXPECT_THROW(ws.ExtrairRetorno("<r><x></r>", {QStringLiteral("x")}), EFiscalXmlException);
    // VerificarSoapFault alone finds nothing at this depth; here the fault is raised because the
    // body has been extracted before the check.
    EXPECT_THROW(
        ws.ExtrairRetorno("<Envelope><Body><Fault><faultcode>F</faultcode></Fault></Body></Envelope>",
                          {QStringLiteral("x")}),
        EFiscalDFeException);
}

TEST(TFiscalNFSeXWebservice, ConteudoEscapadoLidoUmaVez) {
    Soap11Teste ws;
    // The description's own escaped markup stays text after the one extra reading.
    const QByteArray env =
        "<Envelope><Body><Response><outputXML>&lt;Resp&gt;&lt;Nota&gt;Servi&amp;ccedil;o "
        "&amp;lt;/Discriminacao&amp;gt;&lt;/Nota&gt;&lt;/Resp&gt;</outputXML></Response></Body></Envelope>";
    // One reading turns &amp;lt; into &lt;, which the parser later shows as "<" inside the text. A
    // second one would leave a stray </Discriminacao> tag and break the XML. The &ccedil; left by
    // that reading is not an XML entity, so it has to become ç before parsing.
    const QByteArray r = ws.ExtrairRetorno(env, {QStringLiteral("outputXML"), QStringLiteral("Resp")});
    TFiscalXmlDocument doc;
    doc.LoadFromXml(r);
    ASSERT_EQ(doc.Root().localName(), QByteArray("Resp"));
    EXPECT_EQ(TFiscalXmlDocument::Filho(doc.Root(), QStringLiteral("Nota")).text(),
              QStringLiteral("Serviço </Discriminacao>"));
}

TEST(TFiscalNFSeXWebservice, DecodificacaoDaResposta) {
    // E7 and E3 are ç and ã in ISO-8859-1, and only the XML declaration says so.
    const QByteArray latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>a\xe7\xe3o</r>";
    EXPECT_TRUE(DecodificarResposta(latin).endsWith(QStringLiteral("<r>ação</r>")));
    // A charset passed in is obeyed even when the bytes are valid UTF-8: C3 and A7 are read as two
    // characters, Ã and §.
    EXPECT_EQ(DecodificarResposta("<r>a\xc3\xa7</r>", QStringLiteral("windows-1252")),
              QStringLiteral("<r>aÃ§</r>"));
    EXPECT_EQ(DecodificarResposta("<r>a\xc3\xa7</r>"), QStringLiteral("<r>aç</r>"));
    // With no charset named, bytes that are not valid UTF-8 are read as Windows-1252, where 80 is
    // the euro sign.
    EXPECT_EQ(DecodificarResposta("<r>\x80\xe7</r>"), QStringLiteral("<r>€ç</r>"));
    // Letter entities are translated, but &amp; stays escaped so that the text remains valid XML,
    // and unknown names are left alone.
    EXPECT_EQ(TraduzirEntidadesHtml(QStringLiteral("S&atilde;o &amp; &Aacute;gua &xyz;")),
              QStringLiteral("São &amp; Água &xyz;"));
    EXPECT_EQ(DesescaparUmaVez(QStringLiteral("&lt;a&gt;&amp;lt;&lt;/a&gt;")), QStringLiteral("<a>&lt;</a>"));
    // Text that already contains real markup is not unescaped, or its &lt; would turn into a
    // broken tag.
    EXPECT_EQ(DesescaparUmaVez(QStringLiteral("<a>&lt;</a>")), QStringLiteral("<a>&lt;</a>"));
}

TEST(TFiscalNFSeXWebservice, UmByteRuimNaoEstragaARespostaUTF8) {
    struct Caso {
        const char* nome;
        QByteArray bytes;
        const char* charsetHttp;
        QString esperado;
        bool substituido;
    };
    const QString fffd(QChar(0xFFFD));
    // When UTF-8 is declared, by the XML or by HTTP, one bad byte becomes U+FFFD and the accents
    // around it survive; falling back to Windows-1252 would turn each ç into Ã§. That fallback is
    // for undeclared bytes and counts as no substitution. In the fourth row the XML declaration
    // wins over the HTTP charset.
    const Caso casos[] = {
        {"UTF-8 declarado com 0xFF",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>Manuten\xc3\xa7\xc3\xa3o\xff</r>", "",
         QStringLiteral("<r>Manutenção") + fffd + QStringLiteral("</r>"), true},
        {"utf-8 no cabeçalho HTTP, sem declaração", "<r>Manuten\xc3\xa7\xc3\xa3o\xff</r>", "utf-8",
         QStringLiteral("<r>Manutenção") + fffd + QStringLiteral("</r>"), true},
        {"UTF-8 declarado e válido",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>Manuten\xc3\xa7\xc3\xa3o</r>", "",
         QStringLiteral("<r>Manutenção</r>"), false},
        {"Windows-1252 declarado",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>Manuten\xe7\xe3o \x80</r>", "utf-8",
         QStringLiteral("<r>Manutenção €</r>"), false},
        {"Windows-1252 sem declaração", "<r>Manuten\xe7\xe3o</r>", "", QStringLiteral("<r>Manutenção</r>"),
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag untouched.
        bool substituido = !caso.substituido;
        const QString texto = DecodificarResposta(caso.bytes, QLatin1String(caso.charsetHttp), &substituido);
        EXPECT_TRUE(texto.endsWith(caso.esperado)) << texto.toStdString();
        EXPECT_EQ(substituido, caso.substituido);
    }
}

TEST(TFiscalNFSeXWebservice, PrefixoDosArquivos) {
    Soap11Teste ws;
    // Only the digits survive, in order: dots, slash, dash, space, brackets and comma are dropped,
    // which leaves 1234567890.
    ws.SetPrefixo(QStringLiteral("12.345/67-8 (9),0"));
    EXPECT_EQ(ws.PrefixoArquivo(), QStringLiteral("1234567890"));
    ws.SetPrefixo(QString());
    // Without a prefix a generated one is used; its value is not fixed, so only its form is
    // checked, 14 digits.
    const QString agora = ws.PrefixoArquivo();
    EXPECT_EQ(agora.size(), 14);
    EXPECT_TRUE(std::all_of(agora.begin(), agora.end(), [](QChar c) { return c.isDigit(); }));
}

TEST(TFiscalNFSeXWebservice, OperacaoAusente) {
    Soap11Teste ws;
    try {
        // Soap11Teste does not override this operation, so the call reaches the inherited version,
        // which throws instead of sending.
        ws.ConsultarNFSe(QString(), QStringLiteral("<m/>"));
        ADD_FAILURE();
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Serviço não implementado para este provedor."));
    }
}

} // namespace
