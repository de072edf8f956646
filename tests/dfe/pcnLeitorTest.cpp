/*
 * Checks TLeitor, which reads XML as text in two steps. The document goes into Arquivo, rExtrai
 * cuts one group out of it into Grupo, and the field and attribute reads then look only at that
 * group. Some tests fill Grupo directly and skip the first step. A missing field reads as zero,
 * empty or an invalid date, whereas a malformed date throws.
 */
#include "pcnLeitor.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

namespace {

using T = TpcnTipoCampo;

// The cStat tag occurs three times, as 128, 135 and 573, so the value read shows which group was
// searched. The first event has a CNPJDest and an Id between apostrophes; the second has a CPF and
// accents written as numeric references.
const QString resposta =
    QStringLiteral("<retEnvEvento versao=\"1.00\"><idLote>1</idLote><cStat>128</cStat>"
                   "<xMotivo>Lote de evento processado</xMotivo>"
                   "<retEvento versao=\"1.00\"><infEvento Id='ID891230000000001'><cStat>135</cStat>"
                   "<xMotivo>Evento registrado e vinculado a "
                   "NF-e</xMotivo><dhRegEvento>2023-08-04T10:20:30-03:00</dhRegEvento>"
                   "<CNPJDest>11222333000181</CNPJDest></infEvento></retEvento>"
                   "<retEvento versao=\"1.00\"><infEvento><cStat>573</cStat>"
                   "<xMotivo>Rejei&#xE7;&#xE3;o: Duplicidade de "
                   "evento</xMotivo><CPF>11144477735</CPF></infEvento></retEvento>"
                   "</retEnvEvento>");

TEST(TLeitor, ExtractsGroupsByItem) {
    TLeitor l;
    l.Arquivo = resposta;
    EXPECT_EQ(l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt(), 0); // nothing extracted yet
    ASSERT_FALSE(l.rExtrai(1, QStringLiteral("retEnvEvento")).isEmpty());
    // The extracted group still contains both events with their own cStat; the first one in the
    // text is returned.
    EXPECT_EQ(l.rCampo(T::tcInt, QStringLiteral("cStat")).toInt(), 128);

    // The last argument picks the second group of that name, counting from 1.
    ASSERT_FALSE(l.rExtrai(1, QStringLiteral("retEvento"), QString(), 2).isEmpty());
    EXPECT_EQ(l.rCampo(T::tcInt, QStringLiteral("CSTAT")).toInt(), 573); // names ignore case
    EXPECT_EQ(l.rCampo(T::tcStr, QStringLiteral("xMotivo")).toString(),
              QStringLiteral("Rejeição: Duplicidade de evento"));
    // Looks for either document tag, and this event has a CPF.
    EXPECT_EQ(l.rCampoCNPJCPF(), QStringLiteral("11144477735"));

    EXPECT_TRUE(l.rExtrai(1, QStringLiteral("retEvento"), QString(), 3).isEmpty());
    // A failed extraction also empties the group, so later reads cannot pick up values of the item
    // extracted before.
    EXPECT_TRUE(l.Grupo.isEmpty());
    EXPECT_TRUE(l.rExtrai(1, QStringLiteral("semTag")).isEmpty());

    // Level 2 searches inside the level-1 group.
    l.rExtrai(1, QStringLiteral("retEvento"));
    // Depends on the level 1 call just before it, which brought back the first event after the
    // failed extractions had emptied the group.
    ASSERT_FALSE(l.rExtrai(2, QStringLiteral("infEvento")).isEmpty());
    EXPECT_EQ(l.rAtributo(QStringLiteral("Id")).toString(),
              QStringLiteral("ID891230000000001")); // apostrophes
    EXPECT_EQ(l.rCampo(T::tcDatHor, QStringLiteral("dhRegEvento")).toDateTime(),
              QDateTime(QDate(2023, 8, 4), QTime(10, 20, 30))); // the offset ignored
    EXPECT_EQ(l.rCampoCNPJCPF(), QString());                    // CNPJDest is not CNPJ
}

TEST(TLeitor, ReadsFieldsByType) {
    // Decimals accept both the Brazilian and the English form, so 1.234,56 and 1,234.56 give the
    // same number. Integers drop stray letters: 12a3 reads as 123. Date-times take a blank, a T or
    // nothing between the two parts, and missing seconds count as zero. The tcEsp type trims but
    // leaves entities as they are.
    struct Case {
        const char* xml;
        T tipo;
        QVariant expected;
    } cases[] = {
        {"<v>1.234,56</v>", T::tcDe2, 1234.56},
        {"<v>1,234.56</v>", T::tcDe2, 1234.56},
        {"<v>abc</v>", T::tcDe2, 0.0},
        {"<v>12a3</v>", T::tcInt, QVariant::fromValue<qint64>(123)},
        {"<v></v>", T::tcInt, QVariant::fromValue<qint64>(0)},
        {"<v>2024-02-05</v>", T::tcDat, QDate(2024, 2, 5)},
        {"<v>05/02/2024 07:08</v>", T::tcDatHor, QDateTime(QDate(2024, 2, 5), QTime(7, 8, 0))},
        {"<v>05/02/2024T07:08:09</v>", T::tcDatHor, QDateTime(QDate(2024, 2, 5), QTime(7, 8, 9))},
        {"<v>05/02/202407:08:09</v>", T::tcDatHor, QDateTime(QDate(2024, 2, 5), QTime(7, 8, 9))},
        {"<v>07:08:09</v>", T::tcHor, QTime(7, 8, 9)},
        {"<v>20240205</v>", T::tcDatCFe, QDate(2024, 2, 5)},
        {"<v>05/02/2024</v>", T::tcDatVcto, QDate(2024, 2, 5)},
        {"<v>05022024</v>", T::tcDatBol, QDate(2024, 2, 5)},
        {"<v><![CDATA[<a> &amp;]]></v>", T::tcStr, QStringLiteral("<a> &amp;")},
        {"<v a=\"1\">com atributo</v>", T::tcStr, QStringLiteral("com atributo")},
        {"<v>  texto &amp; mais </v>", T::tcEsp, QStringLiteral("texto &amp; mais")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TLeitor l;
        l.Grupo = QString::fromUtf8(c.xml);
        EXPECT_EQ(l.rCampo(c.tipo, QStringLiteral("v")), c.expected);
    }

    TLeitor l;
    l.Grupo = QStringLiteral("<v>12345</v><w>2024-13-01</w><z>true</z>");
    l.FloatIsIntString = true;
    // With the flag set, a number without a separator carries its decimals in its last digits:
    // 12345 read with two places is 123.45.
    EXPECT_DOUBLE_EQ(l.rCampo(T::tcDe2, QStringLiteral("v")).toDouble(), 123.45);
    // Month 13 throws, while a bad number in the table above quietly became zero.
    EXPECT_THROW(l.rCampo(T::tcDat, QStringLiteral("w")), EConvertError);
    try {
        l.rCampo(T::tcBoolStr, QStringLiteral("z"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        // The message shows the tag in capitals although it was asked for as z.
        EXPECT_EQ(e.message(), QStringLiteral("Tag <Z> com conteúdo inválido. true"));
    }
}

TEST(TLeitor, AttributesAndPositions) {
    TLeitor l;
    l.Grupo = QStringLiteral("<a versao=\"1.00\"><b versao='2.00' Id=\"X&amp;1\"/></a>");
    // With no starting tag given, the first versao in the group is the one returned.
    EXPECT_EQ(l.rAtributo(QStringLiteral("versao")).toString(), QStringLiteral("1.00"));
    // The second argument moves the search to that tag, which gives 2.00 and not 1.00. The name
    // may also come with its equals sign.
    EXPECT_EQ(l.rAtributo(QStringLiteral("versao="), QStringLiteral("<b")).toString(),
              QStringLiteral("2.00"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("Id")).toString(), QStringLiteral("X&1"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("nada")).toString(), QString());
    EXPECT_EQ(l.rAtributo(QString()).toString(), QString());
    // Counts from 1 and finds the last occurrence, at 6; zero means absent.
    EXPECT_EQ(TLeitor::PosLast(QStringLiteral("a"), QStringLiteral("banana")), 6);
    EXPECT_EQ(TLeitor::PosLast(QStringLiteral("x"), QStringLiteral("banana")), 0);
}

} // namespace

// The typed reads give what rCampo gives for their type, and a missing field reads as nothing.
TEST(TLeitor, TypedReads) {
    TLeitor l;
    // The NSU is 3000000000 once its zeros are gone, more than the 2147483647 a 32-bit integer can
    // hold, hence the 64-bit read.
    l.Arquivo = QStringLiteral(
        "<inf versao=\"4.00\"><xNome>A &amp; B</xNome><nNF>123</nNF><NSU>000003000000000</NSU>"
        "<vNF>1.234,56</vNF><dEmi>2026-02-03</dEmi><dhEmi>2026-02-03T04:05:06-03:00</dhEmi></inf>");
    ASSERT_FALSE(l.rExtrai(1, QStringLiteral("inf")).isEmpty());
    EXPECT_EQ(l.rTexto(QStringLiteral("xNome")), QStringLiteral("A & B"));
    EXPECT_EQ(l.rInteiro(QStringLiteral("nNF")), 123);
    EXPECT_EQ(l.rInteiro64(QStringLiteral("NSU")), Q_INT64_C(3000000000));
    EXPECT_DOUBLE_EQ(l.rDecimal(QStringLiteral("vNF")), 1234.56);
    EXPECT_EQ(l.rData(QStringLiteral("dEmi")), QDate(2026, 2, 3));
    // The time is taken as written, and the -03:00 after it is dropped.
    EXPECT_EQ(l.rDataHora(QStringLiteral("dhEmi")), QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(l.rAtributoTexto(QStringLiteral("versao")), QStringLiteral("4.00"));

    EXPECT_EQ(l.rTexto(QStringLiteral("ausente")), QString());
    EXPECT_EQ(l.rInteiro(QStringLiteral("ausente")), 0);
    EXPECT_EQ(l.rDecimal(QStringLiteral("ausente")), 0.0);
    // A missing date is recognised by isValid and not by comparing it with some zero day.
    EXPECT_FALSE(l.rData(QStringLiteral("ausente")).isValid());
    EXPECT_FALSE(l.rDataHora(QStringLiteral("ausente")).isValid());
    EXPECT_EQ(l.rAtributoTexto(QStringLiteral("ausente")), QString());
}
