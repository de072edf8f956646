#include "XmlDoc.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

namespace {

xml::Document parsed(const char* text) {
    QString erro;
    xml::Document doc = xml::Document::parse(QByteArray(text), &erro);
    EXPECT_TRUE(doc) << erro.toStdString();
    return doc;
}

// The canonical form of an element is the one a verifier computes for it where it stands: what it
// inherits from every ancestor is declared on it, what it does not is left out.
TEST(XmlDoc, CanonicalFormOfAnElementCarriesWhatItInherits) {
    struct Case {
        const char* name;
        const char* doc;
        const char* element;
        const char* expected;
    } cases[] = {
        {"namespaces from every ancestor, used or not",
         "<a xmlns=\"urn:a\" xmlns:x=\"urn:x\"><b xmlns:y=\"urn:y\"><c Id=\"1\">t</c></b></a>", "c",
         "<c xmlns=\"urn:a\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\" Id=\"1\">t</c>"},
        {"the nearest declaration of a prefix wins",
         "<a xmlns:x=\"urn:velho\"><b xmlns:x=\"urn:novo\"><c/></b></a>", "c",
         "<c xmlns:x=\"urn:novo\"></c>"},
        {"an undone default namespace is not declared", "<a xmlns=\"urn:a\"><b xmlns=\"\"><c/></b></a>", "c",
         "<c></c>"},
        {"xml attributes are inherited", "<a xml:lang=\"pt\"><b><c>x</c></b></a>", "c",
         "<c xml:lang=\"pt\">x</c>"},
        {"inner declarations are written once, where they start",
         "<a xmlns=\"urn:a\"><c><d xmlns=\"urn:a\" xmlns:z=\"urn:z\">&lt;&amp;</d></c></a>", "c",
         "<c xmlns=\"urn:a\"><d xmlns:z=\"urn:z\">&lt;&amp;</d></c>"},
        {"nothing from siblings", "<a><s xmlns:s=\"urn:s\"/><c b=\"2\" a=\"1\"/></a>", "c",
         "<c a=\"1\" b=\"2\"></c>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xml::Document doc = parsed(c.doc);
        const xml::Node node = doc.root().find(c.element);
        ASSERT_TRUE(node);
        EXPECT_EQ(node.canonical(), QByteArray(c.expected));
    }
    EXPECT_EQ(parsed("<?xml version=\"1.0\"?><!-- nota --><a b='1'><c/><!-- x --></a>").canonical(),
              QByteArray("<a b=\"1\"><c></c></a>"));
}

TEST(XmlDoc, LineBreaksInValuesBecomeOneSpaceEach) {
    xml::Document doc = parsed("<a><b>um\r\ndois\nrês\rquatro</b><c><![CDATA[x\ny]]></c><d>\r\n\r\n</d><e "
                               "f=\"sem&#10;mudar\"/></a>");
    doc.lineBreaksToSpaces();
    // The parser already folds CR LF and a lone CR into LF; each of them is one space here.
    EXPECT_EQ(doc.root().find("b").text(), QStringLiteral("um dois rês quatro"));
    EXPECT_EQ(doc.root().find("c").text(), QStringLiteral("x y"));
    EXPECT_EQ(doc.root().find("d").text(), QStringLiteral("  "));
    EXPECT_EQ(doc.root().find("e").attribute("f"), QStringLiteral("sem\nmudar")); // only text values
}

TEST(XmlDoc, EditsInPlace) {
    xml::Document doc = parsed("<a><b>velho<i>x</i></b><c/></a>");
    doc.root().find("b").setText("a&b<c>");
    EXPECT_EQ(doc.root().find("b").text(), QStringLiteral("a&b<c>"));
    const xml::Document modelo = parsed("<m>t<x k=\"1\"/><y/></m>");
    const xml::Node primeiro = doc.appendCopiesOfChildren(doc.root().find("c"), modelo.root());
    EXPECT_EQ(primeiro.localName(), QByteArray("x"));
    doc.remove(doc.root().find("y"));
    EXPECT_EQ(doc.serialize(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<a><b>a&amp;b&lt;c&gt;</b><c>t<x k=\"1\"></x></c></a>\n"));
    EXPECT_EQ(modelo.root().find("y").localName(), QByteArray("y")); // the source keeps its nodes
}

TEST(XmlDoc, ParsingRefusesWhatIsNotADocument) {
    for (const char* text : {"", "<a>", "<a></b>", "texto", "<a/><b/>"}) {
        SCOPED_TRACE(text);
        QString erro;
        EXPECT_FALSE(xml::Document::parse(QByteArray(text), &erro));
        EXPECT_TRUE(erro.startsWith(QStringLiteral(" --> "))) << erro.toStdString();
    }
    // Entities stay what they are: no file is read into the document.
    TempDir dir;
    const QString secret = dir.write(QStringLiteral("segredo.txt"), "CONTEUDO-SECRETO");
    const xml::Document doc = xml::Document::parse(
        QStringLiteral("<!DOCTYPE a [<!ENTITY s SYSTEM \"file://%1\">]><a>&s;</a>").arg(secret).toUtf8());
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc.serialize().contains("CONTEUDO-SECRETO"));
    EXPECT_FALSE(doc.root().text().contains(QStringLiteral("CONTEUDO-SECRETO")));

    // Nor are entities the document declares itself expanded when its text is read: nested ones
    // would grow without bound. Predefined and character references are plain text.
    const xml::Document interno = xml::Document::parse(
        "<!DOCTYPE a [<!ENTITY i \"INTERNO\"><!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]>"
        "<a>a<b>&amp;&#231;</b>&j;<![CDATA[<c>]]></a>");
    ASSERT_TRUE(interno);
    EXPECT_EQ(interno.root().text(), QStringLiteral("a&ç<c>"));
}

const QByteArray schemaConsulta = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="tipos.xsd"/>
  <xs:element name="consulta">
    <xs:complexType><xs:sequence><xs:element name="tpAmb" type="TAmb"/></xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";

const QByteArray schemaTipos = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="TAmb"><xs:restriction base="xs:string"><xs:enumeration value="1"/><xs:enumeration value="2"/></xs:restriction></xs:simpleType>
</xs:schema>)";

TEST(XmlDoc, ValidationOfDocumentsAndBytes) {
    TempDir dir;
    dir.write(QStringLiteral("tipos.xsd"), schemaTipos);
    const QString schema = dir.write(QStringLiteral("consulta.xsd"), schemaConsulta);

    EXPECT_EQ(xml::validate(parsed("<consulta><tpAmb>2</tpAmb></consulta>"), schema), QString());
    EXPECT_EQ(xml::validate(QByteArray("<consulta><tpAmb>1</tpAmb></consulta>"), schema), QString());

    const QString invalido = xml::validate(parsed("<consulta><tpAmb>3</tpAmb></consulta>"), schema);
    EXPECT_TRUE(invalido.startsWith(QStringLiteral(" --> ")) && invalido.contains(QStringLiteral("tpAmb")))
        << invalido.toStdString();
    const QString malFormado = xml::validate(QByteArray("<consulta><tpAmb>"), schema);
    EXPECT_TRUE(
        malFormado.startsWith(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ")))
        << malFormado.toStdString();
    const QString semSchema = xml::validate(parsed("<consulta/>"), dir.file(QStringLiteral("nenhum.xsd")));
    EXPECT_FALSE(semSchema.isEmpty());
    // The same document validates again: nothing of one run stays behind for the next.
    EXPECT_EQ(xml::validate(QByteArray("<consulta><tpAmb>2</tpAmb></consulta>"), schema), QString());
}

TEST(XmlDoc, SchemaIncludesNeverReachTheNetwork) {
    QTcpServer trap;
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    TempDir dir;
    QByteArray remoto = schemaConsulta;
    remoto.replace("tipos.xsd",
                   QStringLiteral("http://127.0.0.1:%1/tipos.xsd").arg(trap.serverPort()).toUtf8());
    const QString schema = dir.write(QStringLiteral("consulta.xsd"), remoto);
    const QString erro = xml::validate(QByteArray("<consulta><tpAmb>2</tpAmb></consulta>"), schema);
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro: Schema inválido"))) << erro.toStdString();
    EXPECT_FALSE(trap.waitForNewConnection(200)); // nothing came for the included schema
}

} // namespace

TEST(XmlDoc, HtmlPagesParseAsABrowserMendsThem) {
    struct Case {
        const char* html;
        const char* firstBodyElement; // lower case, as the parser reads tag names
        const char* bodyText;
    };
    const Case cases[] = {
        {"<html><body><p>um</p></body></html>", "p", "um"},
        // No html, head or body written: the parser supplies them.
        {"<SPAN>Ciência</SPAN>", "span", "Ciência"},
        // Unclosed and misnested tags are closed where a browser closes them.
        {"<table><tr><td><span>a<td>b</table>", "table", "ab"},
        // Markup inside a script is text, never elements.
        {"<body><script>var s='<span>x</span>';</script></body>", "script", "var s='<span>x</span>';"},
        // Entities a browser knows are decoded; an external one is never fetched.
        {"<body><p>&aacute;s &amp; &lt;b&gt;</p></body>", "p", "ás & <b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const xml::Document doc = xml::Document::parseHtml(QByteArray(c.html));
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc.isHtml());
        EXPECT_EQ(doc.root().localName(), "html");
        const xml::Node body = doc.root().find("body");
        ASSERT_TRUE(body);
        xml::Node first = body.firstChild();
        while (first && !first.isElement())
            first = first.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first.localName(), c.firstBodyElement);
        EXPECT_EQ(body.text(), QString::fromUtf8(c.bodyText));
    }
    EXPECT_FALSE(xml::Document::parseHtml(QByteArray()));
    EXPECT_FALSE(xml::Document::parse("<a/>").isHtml());
}

TEST(XmlDoc, HtmlParsingSurvivesHostileText) {
    const QByteArray pages[] = {
        QByteArray("<body>") + QByteArray(100000, '<') + "</body>",
        QByteArray("<body>") + QByteArray("<div>").repeated(20000) + "x</body>",
        QByteArray("<body><p>\x01\x02\x1f\xff\xfe</p></body>"),
        QByteArray("<!DOCTYPE html SYSTEM \"http://127.0.0.1:1/x.dtd\"><body><p>&ext;</p></body>"),
    };
    for (const QByteArray& page : pages) {
        SCOPED_TRACE(page.left(60).toStdString());
        const xml::Document doc = xml::Document::parseHtml(page);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc.root().find("body"));
    }
}
