/*
 * Pins the decimal arithmetic and the rules for splitting an item's amount among cost centres.
 * Decimal holds four places exactly and has two roundings to two places, which differ on ties. The
 * item rules build on it: abrirAlocacao yields the amount still free, and validarCota judges a
 * typed share against such an amount. Refusals are thrown, and the tests turn them into text
 * through recusa so that one table can hold both accepted and refused rows.
 */
#include "Decimal.h"
#include "Exception.h"
#include "ItensNF.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// EXPECT is used because the ASSERT macros need a function returning void. Unreadable text
// therefore marks the test as failed and goes on with a default Decimal.
Decimal d(const char* texto) {
    const std::optional<Decimal> v = Decimal::deTexto(QString::fromLatin1(texto));
    EXPECT_TRUE(v.has_value()) << texto;
    return v.value_or(Decimal());
}

// The message an operation refuses with; empty when it goes through.
template <typename F>
QString recusa(F f) {
    // Only exceptions derived from std::exception become a message; anything else leaves the
    // helper and fails the test by itself.
    try {
        f();
    } catch (const std::exception& e) {
        return mensagemDe(e);
    }
    return QString();
}

const QString completado = QStringLiteral("O valor do centro de custo já foi completado.");
const QString zerado = QStringLiteral("O valor informado do centro de custo está zerado!");

} // namespace

// 0.125 lies halfway between 0.12 and 0.13: RoundTo2 takes the even 0.12, SimpleRound2 goes away
// from zero to 0.13. 2.675 must give 2.68 in both, which fails if the value passes through a
// double, since the nearest double lies just below the tie.
TEST(Decimal, RoundsToTwoPlacesTiesToEvenOrAwayFromZero) {
    struct Caso {
        const char* valor;
        const char* roundTo2;
        const char* simpleRound2;
    } casos[] = {
        {"0.125", "0.12", "0.13"},    {"0.135", "0.14", "0.14"},      {"2.675", "2.68", "2.68"},
        {"0.005", "0.00", "0.01"},    {"0.015", "0.02", "0.02"},      {"-0.125", "-0.12", "-0.13"},
        {"-2.675", "-2.68", "-2.68"}, {"1.0049", "1.00", "1.00"},     {"1.0051", "1.01", "1.01"},
        {"0.001", "0.00", "0.00"},    {"99.995", "100.00", "100.00"}, {"40.01", "40.01", "40.01"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(d(c.valor).RoundTo2().texto(2), QString::fromLatin1(c.roundTo2));
        EXPECT_EQ(d(c.valor).SimpleRound2().texto(2), QString::fromLatin1(c.simpleRound2));
    }
}

TEST(Decimal, ReadsTheServersAndTheUsersTextExactly) {
    struct Caso {
        const char* texto;
        // The value in ten-thousandths, so "0,135" is 1350; empty when the text must be refused. A
        // fifth decimal place is refused, not rounded, and 100000000000000 is refused although its
        // units would still fit in 64 bits.
        std::optional<std::int64_t> unidades;
    } casos[] = {
        {"100", 1000000},        {"0,135", 1350}, {"40.01", 400100},
        {"-0.5", -5000},         {" 7 ", 70000},  {"0.0001", 1},
        {"1.23456", {}},         {"1e3", {}},     {"", {}},
        {"1.2.3", {}},           {"12a", {}},     {"10000000000000", 100000000000000000},
        {"100000000000000", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const std::optional<Decimal> v = Decimal::deTexto(QString::fromLatin1(c.texto));
        // Must be an ASSERT: if only v had a value, the check below would dereference an empty
        // expected value.
        ASSERT_EQ(v.has_value(), c.unidades.has_value());
        if (v) {
            EXPECT_EQ(v->unidades(), *c.unidades);
        }
    }
    // The numbers the tables carry as doubles come back as the server wrote them.
    for (double x : {0.135, 2.675, 1520.4, 0.1, 99.995, 1e13})
        EXPECT_EQ(Decimal::deDouble(x)->texto(), QString::number(x, 'f', 4)) << x;
}

TEST(ItensRegras, CfopListIsComparedAsStoredAndShownFourAtATime) {
    struct Caso {
        const char* cfop;
        bool semAlteracao;
    } casos[] = {{"5949", true},  {"6949", true},   {"5902", true},   {"6914", true},
                 {"5102", false}, {"5949 ", false}, {" 5949", false}, {"", false}};
    for (const Caso& c : casos)
        EXPECT_EQ(itens::cfopSemAlteracao(QString::fromLatin1(c.cfop)), c.semAlteracao) << c.cfop;

    const QStringList linhas = itens::textoListaCfop().split(u'\n');
    ASSERT_EQ(linhas.size(), 11);
    EXPECT_TRUE(linhas[0].isEmpty());
    EXPECT_EQ(linhas[1], QStringLiteral("5902 - 6902   |   5925 - 6925"));
    EXPECT_EQ(linhas[8], QStringLiteral("5949 - 6949   |   5923 - 6923"));
    EXPECT_EQ(linhas[10], QStringLiteral("5911 - 6911   |   5914 - 6914"));
}

TEST(ItensRegras, UseTypeOfTheEditorAndOfTheBulkOperation) {
    struct Caso {
        const char* cfop;
        int antigo;
        // The entry's index in the list, -1 for none. The editor treats index 0 as no choice, so
        // 5102 with entry 0 gives 0 there, while the bulk operation, which is given no index,
        // takes the type 3.
        int posicao;
        std::optional<int> escolhido;
        int editor;
        // Empty when the bulk operation must not apply the type, as with 99 on 5102. The editor
        // answers 0 in that same row.
        std::optional<int> lote;
    } casos[] = {
        {"5949", 1, 2, 2, 1, 2},              // exempt: the editor keeps the old type
        {"6949", 0, 1, 99, 0, 99},            // exempt, no old type
        {"5102", 2, 0, 3, 0, 3},              // the first entry is no choice in the editor only
        {"5102", 2, 2, 1, 1, 1},              //
        {"5102", 2, 1, 99, 0, std::nullopt},  // 99 only for 5949 and 6949
        {"5949 ", 1, 2, 99, 0, std::nullopt}, // a blank makes it another CFOP
        {"5102", 2, -1, std::nullopt, 0, std::nullopt},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                         .arg(QString::fromLatin1(c.cfop))
                         .arg(c.posicao)
                         .arg(c.escolhido.value_or(-1))
                         .toStdString());
        EXPECT_EQ(itens::tipoDoEditor(QString::fromLatin1(c.cfop), c.antigo, c.posicao, c.escolhido),
                  c.editor);
        // tipoDoLote takes a plain number, so a row without a choice has nothing to ask it.
        if (c.escolhido) {
            EXPECT_EQ(itens::tipoDoLote(QString::fromLatin1(c.cfop), *c.escolhido), c.lote);
        }
    }
}

// Total and sum are rounded differently before subtracting. For 0.125 and 0.005 the result 0.11 is
// 0.12 (tie to even) less 0.01 (tie away from zero); using one rule for both would give 0.12. A
// rounded difference of zero means completed, so 100.004 against 100 is refused too.
TEST(ItensRegras, FreeAmountOfAnItemAndItsRefusals) {
    const QString valor = QStringLiteral("V");
    const QString percentual = QStringLiteral("P");
    struct Caso {
        QString tipoCC;
        const char* total;
        std::optional<const char*> soma;
        // The type of the shares already made. It must agree with the item's type, and a refusal
        // names this one. An item type other than "V", such as "X", counts as a percentage.
        QString tipoCota;
        const char* livre; // when it opens
        QString mensagem;  // when it is refused
    } casos[] = {
        {valor, "100", {}, {}, "100.0000", {}},
        {valor, "100", "60", valor, "40.0000", {}},
        {valor, "0.135", {}, {}, "0.1400", {}},
        {valor, "0.125", "0.005", valor, "0.1100", {}},
        {valor, "100", "100", valor, {}, completado},
        {valor, "100", "100.004", valor, {}, completado},
        {valor, "100", "120", valor, "-20.0000", {}},
        {percentual, "100", {}, {}, "100.0000", {}},
        {QStringLiteral("X"), "100", "30", percentual, "70.0000", {}},
        {percentual, "100", "100", percentual, {}, completado},
        {percentual, "100", "20", valor, {}, QStringLiteral("[ VALOR ]")},
        {valor, "100", "30", percentual, {}, QStringLiteral("[ PERCENTUAL ]")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.tipoCC + u' ' + QString::fromLatin1(c.total) + u' ' +
                      QString::fromLatin1(c.soma.value_or("-")))
                         .toStdString());
        // Declared outside the lambda so that the result outlives the call and can be checked
        // after recusa returns.
        itens::Abertura a;
        const QString m = recusa([&] {
            a = itens::abrirAlocacao(c.tipoCC, d(c.total),
                                     c.soma ? std::optional<Decimal>(d(*c.soma)) : std::nullopt, c.tipoCota);
        });
        if (!c.mensagem.isEmpty()) {
            // The table holds just the telling part of some messages, hence a search and not an
            // equality.
            EXPECT_TRUE(m.contains(c.mensagem)) << m.toStdString();
            continue;
        }
        EXPECT_TRUE(m.isEmpty()) << m.toStdString();
        EXPECT_EQ(a.livre.texto(), QString::fromLatin1(c.livre));
        EXPECT_EQ(a.valor, c.tipoCC == valor);
        EXPECT_EQ(a.rotulo, c.tipoCC == valor ? QStringLiteral("Valor do centro de custo")
                                              : QStringLiteral("Percentual do centro de custo"));
    }
}

// Rounding comes first, then the zero check and the limit. 40.004 becomes 40.00 and fits in 40,
// 40.01 does not; 0.005 becomes 0.00 and is refused as zero, while 0.006 is stored as 0.01.
TEST(ItensRegras, ShareIsJudgedAfterRoundingAgainstTheFreeAmount) {
    struct Caso {
        const char* digitado;
        const char* livre;
        // Zero stands for no cost centre selected and is refused even when the share itself would
        // fit.
        qint64 centro;
        const char* gravado;
        QString mensagem;
    } casos[] = {
        {"0.001", "40", 1, {}, zerado},
        {"0.005", "40", 1, {}, zerado}, // a tie to the even 0.00
        {"0.006", "40", 1, "0.0100", {}},
        {"0", "40", 1, {}, zerado},
        {"40.01", "40", 1, {}, itens::mensagemAcimaDoLivre(true)},
        {"40.004", "40", 1, "40.0000", {}},
        {"40", "40", 1, "40.0000", {}},
        {"10", "40", 0, {}, QStringLiteral("Selecione um centro de custo.")},
        {"2.675", "40", 1, "2.6800", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitado);
        Decimal gravado;
        const QString m =
            recusa([&] { gravado = itens::validarCota(d(c.digitado), d(c.livre), true, c.centro); });
        EXPECT_EQ(m, c.mensagem);
        // Refused rows carry a null pointer here, as nothing is stored for them.
        if (c.gravado) {
            EXPECT_EQ(gravado.texto(), QString::fromLatin1(c.gravado));
        }
    }
    // A missing share is refused with the same message as a zero one. The flag false selects the
    // percentage wording of the limit message, checked next with 101 against 100.
    EXPECT_EQ(recusa([] { itens::validarCota(std::nullopt, Decimal::deInteiro(1), false, 1); }), zerado);
    EXPECT_EQ(recusa([] { itens::validarCota(Decimal::deInteiro(101), Decimal::deInteiro(100), false, 1); }),
              itens::mensagemAcimaDoLivre(false));
}
