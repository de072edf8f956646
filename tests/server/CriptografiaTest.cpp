#include "Exception.h"
#include "QDUtils.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

const QString key = QStringLiteral("Tarvelin");

QString encipher(const QString& text, const QString& k = key) {
    return TQDUtils::Criptografia(QStringLiteral("E"), text, k);
}

QString decipher(const QString& text, const QString& k = key) {
    return TQDUtils::Criptografia(QStringLiteral("D"), text, k);
}

TEST(Criptografia, EveryCharacterFromOneTo254ComesBack) {
    QString all;
    for (char16_t c = 1; c <= 254; ++c)
        all += QChar(c);
    for (const QString& k : {key, QStringLiteral("k"), QStringLiteral("\xff\x01longer key than the text?")}) {
        const QString cipher = encipher(all, k);
        EXPECT_EQ(cipher.size(), 2 + 2 * all.size());
        EXPECT_EQ(cipher, cipher.toUpper());
        EXPECT_EQ(decipher(cipher, k), all);
    }
}

// Worked by hand: seed 0x10, key "AB", text "Hi".
//   'H' (72): (16 + 72) mod 255 = 88, xor 'A' (65) = 25  -> "19"
//   'i' (105): (25 + 105) mod 255 = 130, xor 'B' (66) = 192 -> "C0"
// and with a wrap past 255: seed 0xFA, key "A", text "z" (122): (250 + 122) mod 255 = 117, xor 65 = 52 ->
// "34".
TEST(Criptografia, MatchesValuesAlreadyStored) {
    EXPECT_EQ(decipher(QStringLiteral("1019C0"), QStringLiteral("AB")), QStringLiteral("Hi"));
    EXPECT_EQ(decipher(QStringLiteral("1019c0"), QStringLiteral("AB")), QStringLiteral("Hi"));
    EXPECT_EQ(decipher(QStringLiteral("FA34"), QStringLiteral("A")), QStringLiteral("z"));

    // The seed is random; draw until it is 0x10 and the rest must be the worked value.
    QString withSeed10;
    for (int i = 0; i < 20000 && !withSeed10.startsWith(QStringLiteral("10")); ++i)
        withSeed10 = encipher(QStringLiteral("Hi"), QStringLiteral("AB"));
    EXPECT_EQ(withSeed10, QStringLiteral("1019C0"));
}

TEST(Criptografia, TheSeedMakesEachCipherDifferent) {
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString c = encipher(QStringLiteral("senha123"));
        EXPECT_EQ(decipher(c), QStringLiteral("senha123"));
        seen.insert(c);
    }
    EXPECT_GT(seen.size(), 1);
    EXPECT_EQ(encipher(QString()).size(), 2); // the seed alone
}

TEST(Criptografia, RefusesWhatTheFormatCannotCarry) {
    // Cipher text that is not a seed and whole hex pairs.
    for (const char* bad : {"", "1F", "1F2", "1FZZ", "1F20 ", "-1-2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decipher(QString::fromLatin1(bad)), EConvertError);
    }
    // Characters that would come back changed, and keys that would widen a pair.
    EXPECT_THROW(encipher(QStringLiteral("a\u00ffb")), Exception);
    EXPECT_THROW(encipher(QStringLiteral("€uro")), Exception);
    EXPECT_THROW(encipher(QString(QChar(u'\0'))), Exception);
    EXPECT_THROW(encipher(QStringLiteral("x"), QString()), Exception);
    EXPECT_THROW(encipher(QStringLiteral("x"), QStringLiteral("k€y")), Exception);
}

TEST(Criptografia, OnlyExactModesAct) {
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("e"), QStringLiteral("abc"), key), QString());
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("X"), QStringLiteral("abc"), key), QString());
}

TEST(Criptografia, AWrongKeyGivesAnotherText) {
    const QString c = encipher(QStringLiteral("segredo"));
    EXPECT_NE(decipher(c, QStringLiteral("Xarvelin")), QStringLiteral("segredo"));
}

} // namespace
