/*
 * Checks TGerador, which appends fields and groups to ArquivoFormatoXML and collects its warnings
 * in ListaDeAlertas. A value of the wrong size or content is still written and only adds an alert,
 * so the caller has to look at the list. Groups are opened and closed by wGrupo, a leading slash
 * meaning close, and the path of open groups goes into the alerts. Output accumulates in the
 * object, which is why the table tests create a new writer for each row.
 */
#include "pcnGerador.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

namespace {

using T = TpcnTipoCampo;

// One field written by a fresh writer: its XML and its alerts.
struct Written {
    QString xml;
    QStringList alertas;
};

// The id and the tag are fixed, so a row varies only in type, limits, occurrence and value. The
// decimals option must be set before wCampo, which formats the value as it writes.
Written campo(T tipo, int min, int max, int ocorrencias, const QVariant& valor, bool suprimir = false) {
    TGerador g;
    g.Opcoes.SuprimirDecimais = suprimir;
    g.wCampo(tipo, QStringLiteral("A08"), QStringLiteral("x"), min, max, ocorrencias, valor,
             QStringLiteral("Desc"));
    return {g.ArquivoFormatoXML, g.ListaDeAlertas};
}

TEST(TGerador, WritesFieldsByType) {
    // An occurrence of 0 makes the field optional, and an empty or zero value then writes nothing;
    // with 1 it writes an empty tag or a zero. The minimum also sets the padding of numbers: 1234
    // with minimum 15 gets eleven zeros. The date 30 December 1899 is day zero of Delphi's
    // TDateTime and counts as no date.
    struct Case {
        const char* name;
        T tipo;
        int min, max, ocorrencias;
        // The value travels as a variant, so text can reach a numeric field; abc is then written
        // as 0 and x as 0.00.
        QVariant valor;
        const char* xml;
        // When set, a whole amount loses its decimals: 7.0 gives 7 and not 7.00.
        bool suprimir = false;
    } cases[] = {
        {"optional empty text", T::tcStr, 0, 10, 0, QString(), ""},
        {"optional zero", T::tcInt, 0, 10, 0, 0, ""},
        {"optional zero decimal", T::tcDe2, 0, 13, 0, 0.0, ""},
        {"required empty text", T::tcStr, 0, 10, 1, QString(), "<x/>"},
        {"required zero", T::tcInt, 1, 10, 1, 0, "<x>0</x>"},
        {"required zero decimal", T::tcDe2, 1, 13, 1, 0.0, "<x>0.00</x>"},
        {"text trimmed and escaped", T::tcStr, 0, 60, 1, QStringLiteral("  Ação & <Cia>  "),
         "<x>Acao &amp; &lt;Cia&gt;</x>"},
        {"original text keeps blanks", T::tcStrOrig, 0, 60, 1, QStringLiteral(" a "), "<x>a</x>"},
        {"numeric text padded", T::tcNumStr, 3, 3, 1, QStringLiteral("7"), "<x>007</x>"},
        {"integer padded", T::tcInt, 15, 15, 1, 1234, "<x>000000000001234</x>"},
        {"integer not a number", T::tcInt, 1, 5, 1, QStringLiteral("abc"), "<x>0</x>"},
        {"two decimals", T::tcDe2, 1, 13, 1, 1234.5, "<x>1234.50</x>"},
        {"suppressed decimals", T::tcDe2, 1, 13, 1, 7.0, "<x>7</x>", true},
        {"decimal not a number", T::tcDe2, 1, 13, 1, QStringLiteral("x"), "<x>0.00</x>"},
        {"version", T::tcDe2, 1, 4, 1, 1.01, "<x>1.01</x>"},
        {"date", T::tcDat, 10, 10, 1, QDate(2024, 2, 5), "<x>2024-02-05</x>"},
        {"zero date", T::tcDat, 10, 10, 0, QDate(1899, 12, 30), ""},
        {"date-time", T::tcDatHor, 19, 19, 1, QDateTime(QDate(2024, 2, 5), QTime(7, 8, 9)),
         "<x>2024-02-05T07:08:09</x>"},
        {"due date", T::tcDatVcto, 10, 10, 1, QDate(2024, 2, 5), "<x>05/02/2024</x>"},
        {"time", T::tcHor, 8, 8, 1, QTime(7, 8, 9), "<x>07:08:09</x>"},
        {"boolean", T::tcBoolStr, 4, 5, 1, true, "<x>true</x>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(campo(c.tipo, c.min, c.max, c.ocorrencias, c.valor, c.suprimir).xml,
                  QString::fromUtf8(c.xml));
    }
}

TEST(TGerador, AlertsWithoutFailing) {
    TGerador g;
    // Attributes are passed along with the tag name in one string.
    g.wGrupo(QStringLiteral("distDFeInt versao=\"1.01\""));
    g.wGrupo(QStringLiteral("distNSU"));
    // The minimum is 1 and the text is empty: the tag is still written, closed in itself, and the
    // alert says that no value was given.
    g.wCampo(T::tcStr, QStringLiteral("A08"), QStringLiteral("ultNSU"), 1, 15, 1, QString(),
             QStringLiteral("Último NSU"));
    // Sixteen characters against a maximum of 15 are written in full and not cut.
    g.wCampo(T::tcStr, QStringLiteral("A09"), QStringLiteral("NSU"), 1, 15, 1,
             QStringLiteral("1234567890123456"));
    // Plain text below its minimum is not padded, unlike the numeric types.
    g.wCampo(T::tcStr, QStringLiteral("A10"), QStringLiteral("cod"), 3, 5, 1, QStringLiteral("12"));
    g.wGrupo(QStringLiteral("/distNSU"));
    g.wGrupo(QStringLiteral("/distDFeInt"));

    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<distDFeInt "
                                                  "versao=\"1.01\"><distNSU><ultNSU/><NSU>1234567890123456</"
                                                  "NSU><cod>12</cod></distNSU></distDFeInt>"));
    // Alerts keep the order of writing. Each one gives the open groups, then the id and tag, then
    // the description in parentheses, which stay empty when none was passed.
    EXPECT_EQ(g.ListaDeAlertas,
              QStringList(
                  {QStringLiteral("TAG:<distDFeInt versao=\"1.01\"><distNSU> ID:A08/ultNSU(Último NSU) - "
                                  "Nenhum valor informado."),
                   QStringLiteral(
                       "TAG:<distDFeInt versao=\"1.01\"><distNSU> ID:A09/NSU() - Tamanho maior que o máximo "
                       "permitido [1234567890123456]."),
                   QStringLiteral(
                       "TAG:<distDFeInt versao=\"1.01\"><distNSU> ID:A10/cod() - Tamanho menor que o mínimo "
                       "permitido [12].")}));
    EXPECT_EQ(g.TagNivel, QStringLiteral("<distDFeInt versao=\"1.01\">")); // its opening carried attributes

    // Digits-only fields alert on anything else; validation alone writes nothing.
    TGerador v;
    // Must be set before the field call, or the tag would be written as well as checked.
    v.Opcoes.SomenteValidar = true;
    v.wCampo(T::tcEsp, QStringLiteral("B1"), QStringLiteral("cProd"), 1, 5, 1, QStringLiteral("12a"));
    EXPECT_TRUE(v.ArquivoFormatoXML.isEmpty());
    // Ends the test if the list is empty, because the next line indexes its first entry.
    ASSERT_EQ(v.ListaDeAlertas.size(), 1);
    EXPECT_TRUE(v.ListaDeAlertas[0].contains(QStringLiteral("Conteúdo inválido")));
}

TEST(TGerador, WritesCnpjOrCpfByLength) {
    // Punctuation is removed first, then the count of digits picks the tag: 10 or 11 give a CPF
    // padded to 11, 12 or 14 a CNPJ padded to 14. A wrong check digit, such as 82 where 81 is due,
    // adds one alert and is written all the same. An empty number writes fourteen zeros if
    // required and nothing if not.
    struct Case {
        const char* numero;
        bool obrigatorio;
        const char* xml;
        int alertas;
    } cases[] = {
        {"11.222.333/0001-81", true, "<CNPJ>11222333000181</CNPJ>", 0},
        {"111.444.777-35", true, "<CPF>11144477735</CPF>", 0},
        {"1144477735", true, "<CPF>01144477735</CPF>", 1},        // padded to 11; the digits no longer check
        {"112223330001", true, "<CNPJ>00112223330001</CNPJ>", 1}, // 12 digits: a 14-digit CNPJ
        {"", true, "<CNPJ>00000000000000</CNPJ>", 0},
        {"", false, "", 0},
        {"11.222.333/0001-82", true, "<CNPJ>11222333000182</CNPJ>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numero);
        TGerador g;
        g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02a"), QString::fromUtf8(c.numero),
                        c.obrigatorio);
        EXPECT_EQ(g.ArquivoFormatoXML, QString::fromUtf8(c.xml));
        EXPECT_EQ(g.ListaDeAlertas.size(), c.alertas) << g.ListaDeAlertas.join(u'\n').toStdString();
    }
}

TEST(TGerador, IndentsAndPrefixes) {
    TGerador g;
    g.Opcoes.IdentarXML = true;
    // The prefix goes on opening, field and closing tags alike, and after the slash when a group
    // is closed.
    g.Prefixo = QStringLiteral("nfe:");
    g.wGrupo(QStringLiteral("a"));
    g.wCampo(T::tcStr, QStringLiteral("1"), QStringLiteral("b"), 0, 5, 1, QStringLiteral("v"));
    g.wGrupo(QStringLiteral("/a"));
    // One level of depth is three blanks, and a line ends in CR LF.
    EXPECT_EQ(g.ArquivoFormatoXML, QStringLiteral("<nfe:a>\r\n   <nfe:b>v</nfe:b>\r\n</nfe:a>\r\n"));
    // The level rises and falls with the groups, so a balanced document ends where it began.
    EXPECT_EQ(g.Opcoes.NivelIdentacao, 0);
}

TEST(TGerador, NumbersIgnoreTheLocale) {
    // A default-constructed QLocale copies the current default, which is put back at the end
    // because setDefault acts on the whole program.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Brazilian format would give 1.234.567,125, while the XML needs a point and no grouping. The
    // fraction .125 is exact in binary, so rounding plays no part.
    EXPECT_EQ(campo(T::tcDe3, 1, 15, 1, 1234567.125).xml, QStringLiteral("<x>1234567.125</x>"));
    QLocale::setDefault(saved);
}

} // namespace
