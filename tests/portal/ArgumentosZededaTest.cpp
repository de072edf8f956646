/*
 * Checks how ArgumentosZededa::ler turns a list of exactly four strings, an access key and three
 * ids, into typed fields, and how it refuses other lists. A refusal is an Exception whose message
 * opens with the position of the first bad argument, so the tests run ler through falhaDe and
 * compare how the text starts. The cases are tables of argument lists, each paired with the
 * expected opening.
 */
#include "ArgumentosZededa.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// 44 digits, the accepted length. The cases below cut it to 43, lengthen it to 45 or end it in a
// letter.
const QString chave = QStringLiteral("35230311222333000181550010000012341000012345");

// Returns an empty text when ler accepts the list. No expected opening matches that, so a bad
// argument let through fails its case.
QString falhaDe(const QStringList& argumentos) {
    try {
        ArgumentosZededa::ler(argumentos);
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(ArgumentosZededa, ReadsTheFourArguments) {
    const ArgumentosZededa a = ArgumentosZededa::ler(
        {chave, QStringLiteral("1"), QStringLiteral("100"), QStringLiteral("9223372036854775807")});
    EXPECT_EQ(a.chave, chave);
    EXPECT_EQ(a.idEmpresa, 1);
    EXPECT_EQ(a.idNFe, 100);
    // The largest signed 64-bit value is still a valid id; one more, ending in 808, is refused in
    // the next test.
    EXPECT_EQ(a.idUsuario, 9223372036854775807LL);
}

TEST(ArgumentosZededa, RefusesEachBadArgumentByName) {
    struct Case {
        QStringList argumentos;
        QString nomeado; // the start of the message: which argument is bad
    };
    const QString um = QStringLiteral("1");
    // Ids must be plain digits from 1 upwards: a sign, a leading space, an exponent or zero is
    // refused. A missing argument counts as an invalid one, so a list of three names argument 4
    // and an empty list names argument 1.
    const Case cases[] = {
        {{chave.left(43), um, um, um}, QStringLiteral("Argumento 1 (chave de acesso)")},
        {{chave + u'1', um, um, um}, QStringLiteral("Argumento 1 (chave de acesso)")},
        {{chave.left(43) + u'A', um, um, um}, QStringLiteral("Argumento 1 (chave de acesso)")},
        {{QString(), um, um, um}, QStringLiteral("Argumento 1 (chave de acesso)")},
        {{}, QStringLiteral("Argumento 1 (chave de acesso)")},
        {{chave, QStringLiteral("1;DROP TABLE NFE_EVENTOS"), um, um},
         QStringLiteral("Argumento 2 (id da empresa)")},
        {{chave, QStringLiteral("abc"), um, um}, QStringLiteral("Argumento 2 (id da empresa)")},
        {{chave, um, QString(), um}, QStringLiteral("Argumento 3 (id da NF-e)")},
        {{chave, um, um}, QStringLiteral("Argumento 4 (id do usuário)")},
        {{chave, um, QStringLiteral("-5"), um}, QStringLiteral("Argumento 3 (id da NF-e)")},
        {{chave, um, QStringLiteral("+5"), um}, QStringLiteral("Argumento 3 (id da NF-e)")},
        {{chave, um, QStringLiteral(" 5"), um}, QStringLiteral("Argumento 3 (id da NF-e)")},
        {{chave, um, um, QStringLiteral("0")}, QStringLiteral("Argumento 4 (id do usuário)")},
        {{chave, um, um, QStringLiteral("9223372036854775808")},
         QStringLiteral("Argumento 4 (id do usuário)")},
        {{chave, um, um, QStringLiteral("99999999999999999999999")},
         QStringLiteral("Argumento 4 (id do usuário)")},
        {{chave, um, um, QStringLiteral("1e3")}, QStringLiteral("Argumento 4 (id do usuário)")},
        // Digits of other scripts are not the decimal digits SQL reads.
        {{chave, um, um, QStringLiteral("١٢")}, QStringLiteral("Argumento 4 (id do usuário)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argumentos.join(u'|').toStdString());
        const QString falha = falhaDe(c.argumentos);
        EXPECT_TRUE(falha.startsWith(c.nomeado + QStringLiteral(" inválido"))) << falha.toStdString();
    }
    // A huge argument is quoted only in part.
    EXPECT_LT(falhaDe({chave, QString(100000, u'x'), um, um}).size(), 300);
}

TEST(ArgumentosZededa, RefusesAnythingBeyondTheFourArguments) {
    const QString um = QStringLiteral("1");
    // The first four are checked before the surplus: with a short key and a fifth value, argument
    // 1 is named. Even an empty fifth string counts as surplus, and with six values the fifth is
    // the one reported.
    const struct Case {
        QStringList argumentos;
        QString nomeado;
    } cases[] = {
        {{chave, um, um, um, um}, QStringLiteral("Argumento 5 não esperado")},
        {{chave, um, um, um, QString()}, QStringLiteral("Argumento 5 não esperado")},
        {{chave, um, um, um, QStringLiteral("--no-sandbox")}, QStringLiteral("Argumento 5 não esperado")},
        {{chave, um, um, um, QStringLiteral("2"), QStringLiteral("3")},
         QStringLiteral("Argumento 5 não esperado")},
        // The first bad argument is the one named.
        {{chave.left(43), um, um, um, um}, QStringLiteral("Argumento 1 (chave de acesso) inválido")},
        {{chave, um, QStringLiteral("x"), um, um}, QStringLiteral("Argumento 3 (id da NF-e) inválido")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argumentos.join(u'|').toStdString());
        const QString falha = falhaDe(c.argumentos);
        EXPECT_TRUE(falha.startsWith(c.nomeado)) << falha.toStdString();
    }
    EXPECT_LT(falhaDe({chave, um, um, um, QString(100000, u'x')}).size(), 300);
}
