#include "XmlDoc.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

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

const QByteArray schemaLote = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="tipos.xsd"/>
  <xs:simpleType name="TChave"><xs:restriction base="xs:string"><xs:pattern value="[0-9]{44}"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="TValor"><xs:restriction base="xs:decimal"><xs:totalDigits value="15"/><xs:fractionDigits value="2"/></xs:restriction></xs:simpleType>
  <xs:element name="lote">
    <xs:complexType><xs:sequence>
      <xs:element name="tpAmb" type="TAmb"/>
      <xs:element name="nota" maxOccurs="50"><xs:complexType><xs:sequence>
        <xs:element name="chave" type="TChave"/><xs:element name="valor" type="TValor"/><xs:element name="dhEmi" type="xs:dateTime"/>
      </xs:sequence><xs:attribute name="n" type="xs:positiveInteger" use="required"/></xs:complexType></xs:element>
    </xs:sequence></xs:complexType>
    <xs:unique name="chaveUnica"><xs:selector xpath="nota"/><xs:field xpath="chave"/></xs:unique>
  </xs:element>
</xs:schema>)";

QByteArray lote(const QByteArray& tpAmb, const QList<QByteArray>& notas) {
    QByteArray out = "<lote><tpAmb>" + tpAmb + "</tpAmb>";
    for (const QByteArray& n : notas)
        out += n;
    return out + "</lote>";
}

QByteArray nota(int n, const QByteArray& chave, const QByteArray& valor = "10.50") {
    return "<nota n=\"" + QByteArray::number(n) + "\"><chave>" + chave + "</chave><valor>" + valor +
           "</valor><dhEmi>2026-05-13T10:00:00-03:00</dhEmi></nota>";
}

// One schema compiled once serves validations on many threads at once, each with a context of its
// own: every thread gets, for every document, exactly what a validation alone gets. Run under
// ThreadSanitizer by scripts/tsan.sh.
TEST(XmlDoc, OneCompiledSchemaValidatesOnEightThreadsAtOnce) {
    const QByteArray chave1 = QByteArray(43, '1') + '2';
    const QByteArray chave2 = QByteArray(43, '3') + '4';
    const struct {
        const char* caso;
        QByteArray xml;
        const char* erroCita; // empty when valid
    } casos[] = {
        {"valid", lote("1", {nota(1, chave1), nota(2, chave2)}), ""},
        {"valid, one note", lote("2", {nota(7, chave2, "0.01")}), ""},
        {"short key", lote("1", {nota(1, chave1.left(43))}), "chave"},
        {"key twice", lote("1", {nota(1, chave1), nota(2, chave1)}), "chaveUnica"},
        {"three decimals", lote("2", {nota(1, chave1, "1.005")}), "valor"},
        {"environment", lote("3", {nota(1, chave1)}), "tpAmb"},
        {"no number", lote("1", {QByteArray(nota(1, chave1)).replace(" n=\"1\"", "")}), "'n'"},
    };
    TempDir dir;
    dir.write(QStringLiteral("tipos.xsd"), schemaTipos);
    // What each document gets validated alone, on one thread.
    const QString sozinho = dir.write(QStringLiteral("sozinho.xsd"), schemaLote);
    QStringList esperado;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        esperado << xml::validate(c.xml, sozinho);
        if (*c.erroCita == 0)
            EXPECT_EQ(esperado.back(), QString());
        else
            EXPECT_TRUE(esperado.back().startsWith(QStringLiteral(" --> ")) &&
                        esperado.back().contains(QLatin1String(c.erroCita)))
                << esperado.back().toStdString();
    }

    // A schema no thread has compiled yet, so the threads also race to compile and keep it.
    const QString compartilhado = dir.write(QStringLiteral("compartilhado.xsd"), schemaLote);
    constexpr int threads = 8;
    constexpr int rodadas = 40;
    std::latch largada(threads);
    std::atomic<int> validacoes{0};
    std::mutex diferencasMutex;
    QStringList diferencas;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            largada.arrive_and_wait();
            for (int r = 0; r < rodadas; ++r) {
                // Each thread walks the cases from its own starting point, so valid and invalid
                // documents are checked side by side.
                for (std::size_t k = 0; k < std::size(casos); ++k) {
                    const std::size_t i = (k + static_cast<std::size_t>(t)) % std::size(casos);
                    const QString obtido =
                        (r % 2 == 0) ? xml::validate(casos[i].xml, compartilhado)
                                     : xml::validate(xml::Document::parse(casos[i].xml), compartilhado);
                    ++validacoes;
                    if (obtido != esperado[static_cast<qsizetype>(i)]) {
                        const std::lock_guard lock(diferencasMutex);
                        diferencas << QStringLiteral("%1: %2").arg(QLatin1String(casos[i].caso), obtido);
                    }
                }
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(validacoes.load(), threads * rodadas * static_cast<int>(std::size(casos)));
    EXPECT_EQ(diferencas, QStringList());
}

// A schema file that changes is compiled again; one that stays is not read again.
TEST(XmlDoc, AChangedSchemaFileIsCompiledAgain) {
    TempDir dir;
    dir.write(QStringLiteral("tipos.xsd"), schemaTipos);
    const QString schema = dir.write(QStringLiteral("consulta.xsd"), schemaConsulta);
    const QByteArray dois("<consulta><tpAmb>2</tpAmb></consulta>");
    EXPECT_EQ(xml::validate(dois, schema), QString());

    QByteArray soTres = schemaConsulta;
    soTres.replace(R"(<xs:include schemaLocation="tipos.xsd"/>)", "");
    soTres.replace(
        R"(type="TAmb"/>)",
        R"(><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="3"/></xs:restriction></xs:simpleType></xs:element>)");
    dir.write(QStringLiteral("consulta.xsd"), soTres);
    EXPECT_NE(xml::validate(dois, schema), QString());
    EXPECT_EQ(xml::validate(QByteArray("<consulta><tpAmb>3</tpAmb></consulta>"), schema), QString());

    // A schema that no longer compiles says so, every time, rather than lending its former self.
    dir.write(QStringLiteral("consulta.xsd"), "<xs:schema");
    EXPECT_TRUE(xml::validate(dois, schema).startsWith(QStringLiteral("Erro: Schema inválido")));
    EXPECT_TRUE(xml::validate(dois, schema).startsWith(QStringLiteral("Erro: Schema inválido")));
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
