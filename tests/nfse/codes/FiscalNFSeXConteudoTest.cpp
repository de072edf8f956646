/*
 * Checks how the text of an XML element becomes a typed value, and how the raw text of an answer
 * is cleaned or wrapped. Most tests walk a table: the text is placed inside a small document,
 * parsed, converted by field type and compared with the expected value or error. The line they
 * draw is between text that quietly gives an empty value and text that must raise an error. The
 * remaining tests cover the lookup of children, external entities and the text functions, which
 * work on strings without a parsed document.
 */
#include "FiscalNFSeXConteudo.h"

#include <gtest/gtest.h>

namespace {
using namespace nfse;

using T = TFiscalTipoCampo;

// The text goes in as markup, without escaping, so it must be valid inside an element. The caller
// supplies the document so that it is still there while the returned node is read.
TFiscalXmlNode noDe(TFiscalXmlDocument& doc, const QString& conteudo) {
    doc.LoadFromXml(QStringLiteral("<r><v>%1</v></r>").arg(conteudo));
    return TFiscalXmlDocument::Filho(doc.Root(), QStringLiteral("v"));
}

TEST(NodeContent, NumerosETextos) {
    struct Caso {
        const char* conteudo;
        T tipo;
        QVariant esperado;
    };
    // For decimals the last separator is the decimal point, so "1.234,56" and "1,234.56" both give
    // 1234.56. For integers the dot is dropped, so "1.234" is 1234, and 99999999999 does not fit
    // 32 bits: it gives 0 as tcInt but its full value as tcInt64. A boolean is true for the word
    // alone, not for "1", and tcStrOrig and tcNumStr give an empty string whatever the text.
    const Caso casos[] = {
        {"  abc \t", T::tcStr, QStringLiteral("abc")},
        {"x", T::tcEsp, QStringLiteral("x")},
        {"-15", T::tcInt, 15},
        {"1.234", T::tcInt, 1234},
        {"sem", T::tcInt, 0},
        {"99999999999", T::tcInt, 0},
        {"99999999999", T::tcInt64, qint64(99999999999)},
        {"1.234,56", T::tcDe2, 1234.56},
        {"1,234.56", T::tcDe2, 1234.56},
        {"1234.56", T::tcDe4, 1234.56},
        {"10,5", T::tcDe10, 10.5},
        {"-3,25", T::tcDe2, -3.25},
        {"nada", T::tcDe2, 0.0},
        {"TRUE", T::tcBool, true},
        {"1", T::tcBool, false},
        {"sim", T::tcBool, false},
        {"qualquer", T::tcStrOrig, QString()},
        {"123", T::tcNumStr, QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo);
        TFiscalXmlDocument doc;
        EXPECT_EQ(NodeContent(noDe(doc, QString::fromUtf8(c.conteudo)), c.tipo), c.esperado);
    }
}

TEST(NodeContent, NumeroGrandeDemaisERecusado) {
    // A double ends near 1.8e308, so 401 digits overflow it, with or without decimals or a sign.
    const QString texto = QString(401, u'9');
    for (const QString& conteudo : {texto, texto + QStringLiteral(",50"), u'-' + texto}) {
        // The length identifies the case, 401, 404 or 402, without printing hundreds of digits.
        SCOPED_TRACE(conteudo.size());
        TFiscalXmlDocument doc;
        try {
            NodeContent(noDe(doc, conteudo), T::tcDe2);
            // Reached only when nothing was thrown; without it a silent conversion would pass the
            // test.
            ADD_FAILURE() << "read as a number";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Valor fora do limite em <")))
                << e.message().toStdString();
        }
    }
    // Text that is no number still reads as 0.
    TFiscalXmlDocument doc;
    EXPECT_EQ(NodeContent(noDe(doc, QStringLiteral("nada")), T::tcDe2).toDouble(), 0.0);
}

// Floating-point parsers commonly accept exponents, infinities and NaN, but an XML Schema decimal
// has none of them. They raise an error instead of becoming a wrong amount or a 0 that looks like
// a real value.
TEST(NodeContent, NumeroEmOutraFormaQueDecimalERecusado) {
    // What the text becomes once its last separator is the decimal point, as the message shows it.
    const std::pair<const char*, const char*> casos[] = {
        {"1e999", "1e999"},       {"1e5", "1e5"},     {"1,5E3", "1.5E3"},
        {".5e-2", ".5e-2"},       {"7.E+1", "7.E+1"}, {"-inf", "-inf"},
        {"Infinity", "Infinity"}, {"nan", "nan"},     {"+NaN", "+NaN"},
    };
    for (const auto& [conteudo, lido] : casos) {
        SCOPED_TRACE(conteudo);
        TFiscalXmlDocument doc;
        try {
            NodeContent(noDe(doc, QString::fromUtf8(conteudo)), T::tcDe2);
            ADD_FAILURE() << "read as a number";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Valor fora do padrão decimal em <v>: %1.").arg(QLatin1String(lido)));
        }
    }
    // Text that is no number in any form still reads as 0.
    for (const char* conteudo : {"e5", "12abc", "1e", "infinito", "1e5x"}) {
        // "1e" lacks the digits of its exponent, "e5" lacks a number before it, and "12abc" and
        // "1e5x" have letters left over, so none of them counts as a number in another form.
        SCOPED_TRACE(conteudo);
        TFiscalXmlDocument doc;
        EXPECT_EQ(NodeContent(noDe(doc, QString::fromUtf8(conteudo)), T::tcDe2).toDouble(), 0.0);
    }
}

TEST(NodeContent, SemElementoDaValorVazio) {
    // A default node stands for an element that is not in the document. Reading it gives the empty
    // value of the requested type and no error, so optional fields need no check beforehand.
    const TFiscalXmlNode nenhum;
    EXPECT_EQ(NodeContent(nenhum, T::tcStr).toString(), QString());
    EXPECT_EQ(NodeContent(nenhum, T::tcInt).toInt(), 0);
    EXPECT_EQ(NodeContent(nenhum, T::tcDe2).toDouble(), 0.0);
    EXPECT_TRUE(NodeContent(nenhum, T::tcDat).toDateTime().isNull());
    EXPECT_FALSE(NodeContent(nenhum, T::tcBool).toBool());
    EXPECT_EQ(AttributeContent(nenhum, QStringLiteral("a")), QString());
}

TEST(NodeContent, DatasEHoras) {
    struct Caso {
        const char* conteudo;
        T tipo;
        QDateTime esperado;
    };
    const QDate d(2023, 8, 4);
    // The fraction and the zone are cut off, not converted: 10:20:30.123-03:00 stays 10:20:30. A
    // missing day becomes the first of the month, and the all-zero date gives a null value.
    // tcDatVcto reads the day first and tcDatUSA the month first, so "04/08/2023" and "08/04/2023"
    // are both 4 August. A time alone is placed on 30 December 1899, day zero of OLE Automation
    // dates, and unreadable seconds become 0.
    const Caso casos[] = {
        {"2023-08-04T10:20:30.123-03:00", T::tcDatHor, QDateTime(d, QTime(10, 20, 30))},
        {"2023-08-04T10:20:30Z", T::tcDatHor, QDateTime(d, QTime(10, 20, 30))},
        {"2023-08-04 10:20", T::tcDatHor, QDateTime(d, QTime(10, 20))},
        {"2023-08-04", T::tcDat, QDateTime(d, QTime(0, 0))},
        {"2023/8/4", T::tcDat, QDateTime(d, QTime(0, 0))},
        {"2023-08", T::tcDat, QDateTime(QDate(2023, 8, 1), QTime(0, 0))},
        {"20230804", T::tcDat, QDateTime(d, QTime(0, 0))},
        {"202308", T::tcDat, QDateTime(QDate(2023, 8, 1), QTime(0, 0))},
        {"04/08/2023", T::tcDatVcto, QDateTime(d, QTime(0, 0))},
        {"08/04/2023", T::tcDatUSA, QDateTime(d, QTime(0, 0))},
        {"0000-00-00", T::tcDat, QDateTime()},
        {"10:20:30", T::tcHor, QDateTime(QDate(1899, 12, 30), QTime(10, 20, 30))},
        {"102030", T::tcHorCFe, QDateTime(QDate(1899, 12, 30), QTime(10, 20, 30))},
        {"10:20:xx", T::tcHor, QDateTime(QDate(1899, 12, 30), QTime(10, 20, 0))},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo);
        TFiscalXmlDocument doc;
        EXPECT_EQ(NodeContent(noDe(doc, QString::fromUtf8(c.conteudo)), c.tipo).toDateTime(), c.esperado);
    }
}

TEST(NodeContent, DataOuHoraIlegivelLevantaErroDeConversao) {
    // Unlike bad seconds, an unreadable or impossible date or hour is an error: month 13 and hour
    // 25 are refused just like words.
    const std::pair<const char*, T> casos[] = {
        {"amanhã", T::tcDat}, {"2023-13-40", T::tcDat}, {"25:00:00", T::tcHor}, {"aa:10:00", T::tcHor}};
    for (const auto& [conteudo, tipo] : casos) {
        SCOPED_TRACE(conteudo);
        TFiscalXmlDocument doc;
        // Built outside the expectation, so only a throw from the conversion itself can satisfy
        // it.
        const TFiscalXmlNode no = noDe(doc, QString::fromUtf8(conteudo));
        EXPECT_THROW(NodeContent(no, tipo), EConvertError);
    }
}

TEST(NodeContent, TipoForaDaListaLevantaErro) {
    TFiscalXmlDocument doc;
    const TFiscalXmlNode no = noDe(doc, QStringLiteral("x"));
    try {
        // The cast makes a type the conversion has no case for; the error must name both the
        // element and its text.
        NodeContent(no, static_cast<T>(99));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Node <v> com conteúdo inválido. x"));
    }
}

TEST(TFiscalXmlDocument, FilhosPorNomeLocalEmQualquerNamespace) {
    TFiscalXmlDocument doc;
    // The root, the first x and the second x differ in namespace, yet both x elements are found
    // because the local name alone counts. The x inside y is left out, since only direct children
    // are searched.
    doc.LoadFromXml(QByteArray(
        "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" at=\" v \"><b:x>1</b:x><x>2</x><y><x>3</x></y></a:r>"));
    const auto xs = TFiscalXmlDocument::Filhos(doc.Root(), QStringLiteral("x"));
    // Stops the test here if the count is wrong, because the next lines index the list.
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0].text(), QStringLiteral("1"));
    EXPECT_EQ(xs[1].text(), QStringLiteral("2"));
    EXPECT_FALSE(TFiscalXmlDocument::Filho(doc.Root(), QStringLiteral("z")));
    EXPECT_EQ(AttributeContent(doc.Root(), QStringLiteral("at")), QStringLiteral("v"));
    EXPECT_TRUE(TFiscalXmlDocument::OuterXml(xs[0]).startsWith(QStringLiteral("<b:x")));
    EXPECT_THROW(doc.LoadFromXml(QByteArray("<a><b></a>")), EFiscalXmlException);
}

// Both entities must vanish, so "a&e;b&w;" reads as "ab"; a fetched file or page would show up
// between or after the two letters.
TEST(TFiscalXmlDocument, DoctypeComEntidadeExternaNaoEExpandidaNemBuscada) {
    TFiscalXmlDocument doc;
    doc.LoadFromXml(QByteArray("<?xml version=\"1.0\"?>\n"
                               "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">"
                               "<!ENTITY w SYSTEM \"http://127.0.0.1:1/x\">]>"
                               "<r><v>a&e;b&w;</v></r>"));
    const QString v = LerConteudoElemento(TFiscalXmlDocument::Filho(doc.Root(), QStringLiteral("v")));
    EXPECT_EQ(v, QStringLiteral("ab"));
}

TEST(LimpezasDeResposta, TabelaDeCasos) {
    struct Caso {
        // All the functions share this signature, so one table and one loop can serve them.
        QString (*funcao)(const QString&);
        const char* entrada;
        const char* esperado;
    };
    // Prefix removal goes by exact case and touches tag names only: "NS2:" and the xmlns:ns2
    // declaration stay. Compacting removes spaces next to tags but keeps those within plain text,
    // and of "\r\n" it keeps the "\n". Line-break removal turns br tags into ";" and drops tabs,
    // breaks, their character references and doubly escaped angle brackets. A "]]>" would end a
    // CDATA section early, so it is split over two sections.
    const Caso casos[] = {
        {RetirarPrefixosConhecidos, "<ns2:a xmlns:ns2=\"u\"><ns2:b>1</ns2:b></ns2:a>",
         "<a xmlns:ns2=\"u\"><b>1</b></a>"},
        {RetirarPrefixosConhecidos, "<NS2:a/><tc:b/><nfse:c></nfse:c>", "<NS2:a/><b/><c></c>"},
        {RetirarPrefixosConhecidos, "", ""},
        {CompactarEspacosEntreTags, "<a>    <b> x </b>\r\n</a>", "<a><b>x</b>\n</a>"},
        {CompactarEspacosEntreTags, "\r\r\r", ""},
        {CompactarEspacosEntreTags, "a  b", "a  b"},
        {EliminarQuebrasDeLinha, "a<br>b<br >c\td\r\ne&#xD;&#13;f&amp;lt;g&amp;gt;", "a;b;cdefg"},
        {EscaparMarcacao, "<a>&amp;</a>", "&lt;a&gt;&amp;amp;&lt;/a&gt;"},
        {EnvolverEmCData, "<a>x</a>", "<![CDATA[<a>x</a>]]>"},
        {EnvolverEmCData, "a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(c.funcao(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado));
    }
}

TEST(LimpezasDeResposta, EnvolverEmCDataDevolveOTextoAoSerLido) {
    const QString msg = QStringLiteral("<m>x]]>y &amp; z</m>");
    TFiscalXmlDocument doc;
    // The parser joins the two CDATA sections back into one text and leaves "&amp;" as written; in
    // the escaped form below it decodes just one level, so both ways return the same message.
    doc.LoadFromXml(QStringLiteral("<r>") + EnvolverEmCData(msg) + QStringLiteral("</r>"));
    EXPECT_EQ(doc.Root().text(), msg);
    doc.LoadFromXml(QStringLiteral("<r>") + EscaparMarcacao(msg) + QStringLiteral("</r>"));
    EXPECT_EQ(doc.Root().text(), msg);
}

} // namespace
