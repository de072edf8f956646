/*
 * Pins what DfeEmitidos answers for a number range and for a search filter. The range check
 * returns a message, empty when the range is accepted. The query builders return no text when the
 * search is unusable and throw when the company id is not a number. Built SQL is compared through
 * sentidoSql by source, conditions and order, so its spelling may change.
 */
#include "DfeEmitidos.h"
#include "Exception.h"
#include "SentidoSql.h"

#include <gtest/gtest.h>

namespace {

// The limit applies to the difference of the two ends: 60 - 10 = 50 passes, 61 - 10 = 51 is
// refused. Leading zeros do not count, so 000000010 is read as 10.
TEST(ConsultaEmitidos, RangesAreCheckedAsNumbersOfAtMostNineDigits) {
    struct Caso {
        QString de, ate, serie, recusa;
    } casos[] = {
        {"10", "60", "1", ""},
        {"10", "61", "1", "A Faixa máxima de Inutilização deve ser de 50 registros."},
        {"60", "10", "1", "O número De deve ser menor ou igual ao de Até."},
        {"10", "20", "A1", "Informe a Série."},
        {"10", "20", "", "Informe a Série."},
        {"10", "20", "1234", "Informe a Série."},
        {"", "20", "1", "Informe o início do Intervalo [De]."},
        {"-1", "20", "1", "Informe o início do Intervalo [De]."},
        {"1234567890", "1234567890", "1", "Informe o início do Intervalo [De]."},
        {"10", "1234567890", "1", "Informe o término do Intervalo [Até]."},
        {"10", "2O", "1", "Informe o término do Intervalo [Até]."},
        // Past 32 bits, compared as the numbers they are.
        {"999999949", "999999999", "999", ""},
        {"999999948", "999999999", "1", "A Faixa máxima de Inutilização deve ser de 50 registros."},
        {"000000010", "60", "1", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.de + u'-' + c.ate + u'/' + c.serie).toStdString());
        EXPECT_EQ(DfeEmitidos::recusaFaixa(c.de, c.ate, c.serie).toStdString(), c.recusa.toStdString());
    }
}

TEST(ConsultaEmitidos, ANumberSearchThatIsNoNumberAsksNothing) {
    FiltroDfeEmitidos f;
    f.empresaId = QStringLiteral("1");
    f.de = QDate(2024, 2, 14);
    f.ate = QDate(2024, 3, 15);
    for (const QString& texto : {QStringLiteral("12'3"), QStringLiteral("abc"), QStringLiteral("1234567890"),
                                 QStringLiteral("1 2")}) {
        SCOPED_TRACE(texto.toStdString());
        f.pesquisa = texto;
        EXPECT_FALSE(DfeEmitidos::sqlNFe(f).has_value());
        EXPECT_FALSE(DfeEmitidos::sqlCTe(f).has_value());
    }
    // The outer blanks are dropped before the check, so this gives '123', while the inner blank of
    // "1 2" above is refused.
    f.pesquisa = QStringLiteral(" 123 ");
    // The company's issued notes of the range with that number, as a literal, oldest first.
    QStringList condicoes{QStringLiteral("SD.NFSAIDA_FK_EMPRESA = 1"),
                          QStringLiteral("NFSAIDA_DATA_EMISSAO BETWEEN '14.02.2024 00:00:00' AND "
                                         "'15.03.2024 23:59:59'"),
                          QStringLiteral("NFSAIDA_NUMERO = '123'")};
    // List equality depends on order, so the expected conditions are sorted to match the order
    // sentidoSql gives.
    condicoes.sort();
    EXPECT_EQ(sentidoSql(DfeEmitidos::sqlNFe(f).value()),
              (SentidoSql{QStringLiteral("dbo.NF_SAIDA SD"), condicoes,
                          QStringLiteral("NFSAIDA_DATA_EMISSAO ASC")}));
    // The search text is still valid here, so the throw can come only from the company id.
    f.empresaId = QStringLiteral("1 OR 1=1");
    EXPECT_THROW(DfeEmitidos::sqlNFe(f), Exception);
}

} // namespace
