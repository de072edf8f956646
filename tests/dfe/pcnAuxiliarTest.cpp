/*
 * Exercises helper functions for fiscal documents: state codes, 44-digit access keys, zero padding
 * and list lookup, XML text, and dates with their UTC offset. The keys declared first are shared
 * by the checks on validity and by those that take a key apart. The last test changes process-wide
 * state, namely the TZ variable and the time zone configuration, so the order of its steps
 * matters.
 */
#include "pcnAuxiliar.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <ctime>

namespace {

// Reads as state 35, year and month 2401, CNPJ 11222333000181, model 55, series 001, number
// 000000001, emission form 1, code 00000001 and check digit 8.
const QString nfeCnpj = QStringLiteral("35240111222333000181550010000000011000000018");
// Emission form 3 and digit 30 = 2: the issuer is the CPF at positions 10-20.
const QString nfeCpf = QStringLiteral("35240100011144477735550010000200003000000010");
// Same state, month and CNPJ as the first key, but model 57, series 001 and number 000000123.
const QString cte = QStringLiteral("35240111222333000181570010000001231123456788");

TEST(pcnAuxiliar, StateCodes) {
    EXPECT_EQ(SiglaUFDoCodigoIBGE(35), QStringLiteral("SP"));
    EXPECT_EQ(SiglaUFDoCodigoIBGE(91), QStringLiteral("DF"));
    // An unknown code gives an empty string and no error, so a caller has to test for it.
    EXPECT_EQ(SiglaUFDoCodigoIBGE(99), QString());
    EXPECT_TRUE(CodigoUFValido(90));
    EXPECT_FALSE(CodigoUFValido(0));
    EXPECT_TRUE(SiglaUFValida(QStringLiteral("EX")));
    // Letter case counts here: SP in small letters is refused.
    EXPECT_FALSE(SiglaUFValida(QStringLiteral("sp")));
}

TEST(pcnAuxiliar, AccessKeys) {
    // Each rejected key breaks one rule: length, check digit, state or month. The last two carry a
    // right check digit because a wrong one would get them rejected for that reason, leaving the
    // state and month rules untested.
    struct Case {
        QString key;
        bool valid;
    } cases[] = {
        {nfeCnpj, true},
        {nfeCpf, true},
        {cte, true},
        {QStringLiteral("NFe") + nfeCnpj, true}, // judged on its digits alone
        {QStringLiteral("3524 0111 2223 3300 0181 5500 1000 0000 0110 0000 0018"), true},
        {nfeCnpj.left(43), false},                                               // 43 digits
        {nfeCnpj.left(43) + u'9', false},                                        // wrong check digit
        {QStringLiteral("00240100011144477735550010000200003000000014"), false}, // state 00, right digit
        {QStringLiteral("35241311222333000181550010000000011000000018"), false}, // month 13, right digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(ChaveAcessoValida(c.key), c.valid);
    }

    // Starts at -1 so that the 0 expected below can come only from the call.
    int digito = -1;
    ASSERT_TRUE(DigitoDaChave(QStringLiteral("3524011122233300018155001000000001100000000"), digito));
    // With weights 2 to 9 repeated from the right, the sum is 287, which is 26 times 11 plus 1.
    // Taking 1 from 11 gives 10, which is not a single digit, so 0 stands in. The first key sums
    // to 289, remainder 3, digit 8.
    EXPECT_EQ(digito, 0);                         // remainder 1
    EXPECT_FALSE(DigitoDaChave(nfeCnpj, digito)); // 44 digits

    EXPECT_EQ(CNPJCPFDaChave(nfeCnpj), QStringLiteral("11222333000181"));
    // Positions 7 to 20 hold 00011144477735; the three zeros in front of the CPF are dropped.
    EXPECT_EQ(CNPJCPFDaChave(nfeCpf), QStringLiteral("11144477735"));
    EXPECT_EQ(ModeloDaChave(cte), QStringLiteral("57"));
    EXPECT_EQ(CUFDaChave(cte), 35);
    EXPECT_EQ(SerieDaChave(cte), 1);
    EXPECT_EQ(TipoEmissaoDaChave(nfeCpf), 3);
    EXPECT_TRUE(AnoMesValido(QStringLiteral("2412")));
    // The last two digits are the month, and 00 is none.
    EXPECT_FALSE(AnoMesValido(QStringLiteral("2400")));
}

TEST(pcnAuxiliar, NumbersAndLists) {
    EXPECT_EQ(InteiroParaTextoComZeros(1234, 15), QStringLiteral("000000000001234"));
    // A number longer than the width loses its leftmost digits without notice: 123456 in 4 places
    // becomes 3456.
    EXPECT_EQ(InteiroParaTextoComZeros(123456, 4), QStringLiteral("3456"));
    // The attribute after the tag name does not hinder the match with the entry between the bars.
    EXPECT_TRUE(TagNaLista(QStringLiteral("evento versao=\"1.00\""), QStringLiteral("|evento|")));
    EXPECT_FALSE(TagNaLista(QStringLiteral("evento"), QString()));
    EXPECT_FALSE(TagNaLista(QStringLiteral("evento"), QStringLiteral("||")));
    // Positions count from 1: the letter stands at 2, 4 and 6, and the first one from 3 onwards is
    // 4. Zero means not found.
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("a"), QStringLiteral("banana"), 3), 4);
    EXPECT_EQ(PosicaoAPartirDe(QStringLiteral("x"), QStringLiteral("banana"), 1), 0);
    EXPECT_EQ(EscolherVariant(false, 1, QStringLiteral("b")), QVariant(QStringLiteral("b")));
}

TEST(pcnAuxiliar, PreparesAndDecodesXmlText) {
    EXPECT_EQ(PrepararTextoXML(true, QStringLiteral("A & B <C>"), true, true, QString()),
              QStringLiteral("A &amp; B &lt;C&gt;"));
    EXPECT_EQ(PrepararTextoXML(true, QStringLiteral(" Ação   \"x\" 'y' "), true, true, QString()),
              QStringLiteral("Acao &quot;x&quot; &#39;y&#39;"));
    EXPECT_EQ(PrepararTextoXML(false, QStringLiteral("a   b"), false, false, QString()),
              QStringLiteral("a   b"));
    // A CR LF pair counts as one break, so the text gets two semicolons and not three.
    EXPECT_EQ(
        PrepararTextoXML(true, QStringLiteral("linha1\r\nlinha2\rlinha3"), false, true, QStringLiteral(";")),
        QStringLiteral("linha1;linha2;linha3"));
    // The third argument governs accents: true turned Ação into Acao above, false leaves them in
    // place.
    EXPECT_EQ(PrepararTextoXML(true, QStringLiteral("ação"), false, true, QString()), QStringLiteral("ação"));

    EXPECT_EQ(DecodificarTextoXML(QStringLiteral(" Rejei&#xE7;&#xE3;o: A &amp; B &lt;C&gt; &quot;&#39; ")),
              QStringLiteral("Rejeição: A & B <C> \"'"));
    // ZZ is not hexadecimal, so the reference loses its marks, keeps its inner text and raises
    // nothing.
    EXPECT_EQ(DecodificarTextoXML(QStringLiteral("&#xZZ;")), QStringLiteral("ZZ"));
    // Text inside CDATA is literal, hence the entity stays undecoded.
    EXPECT_EQ(DecodificarTextoXML(QStringLiteral("<![CDATA[a &amp; <b>]]>")), QStringLiteral("a &amp; <b>"));
}

TEST(pcnAuxiliar, DateTimesWithTheUtcOffset) {
    const QDateTime when(QDate(2023, 8, 4), QTime(10, 20, 30));
    EXPECT_EQ(DataHoraParaXML(when), QStringLiteral("2023-08-04T10:20:30"));

    // On 15 January 2019 São Paulo was on daylight saving time at -02:00, so expecting -03:00
    // proves that the date argument does not decide the offset.
    struct Zone {
        const char* tz;
        const char* offset;
    } zones[] = {{"UTC", "+00:00"}, {"America/Sao_Paulo", "-03:00"}, {"Asia/Kolkata", "+05:30"}};
    const QByteArray saved = qgetenv("TZ");
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.tz);
        qputenv("TZ", z.tz);
        // The C library keeps its own copy of the zone; tzset makes it read TZ again after the
        // change.
        tzset();
        // Whatever the date passed, the computer's offset now.
        EXPECT_EQ(FusoHorarioParaXML(QStringLiteral("SP"), QDateTime(QDate(2019, 1, 15), QTime(12, 0))),
                  QString::fromLatin1(z.offset));
    }
    qputenv("TZ", saved);
    tzset();

    TTimeZoneConf manual;
    manual.ModoDeteccao = TTimeZoneModoDeteccao::tzManual;
    manual.TimeZoneStr = QStringLiteral("-04:00");
    DefinirConfiguracaoFusoHorario(manual);
    EXPECT_EQ(ConfiguracaoFusoHorario(), manual);
    EXPECT_EQ(FusoHorarioParaXML(QStringLiteral("AM"), when), QStringLiteral("-04:00"));
    // The configuration is global, so the default goes back in to keep -04:00 from reaching later
    // tests.
    DefinirConfiguracaoFusoHorario(TTimeZoneConf());
}

} // namespace
