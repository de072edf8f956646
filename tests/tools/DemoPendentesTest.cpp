// The dashboard's pending downloads read from the SEFAZ stand-in's ledger. A ledger kept from an
// older demo may not have the two summaries with their notes behind them: the tool says so with a
// code of its own, which the demo's script answers with a warning, starting without them, where any
// other failure stops it.

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

namespace {

struct Execucao {
    int codigo = -1;
    QString erro;
};

Execucao executar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, p.errorString()};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

const QString kCnpj = QStringLiteral("11222333000181");

TEST(DemoPendentes, ALedgerWithoutTwoFetchableSummariesIsToldApart) {
    struct Caso {
        const char* nome;
        QStringList ledger; // gerar-ledger's options besides --cnpj and --out
        int codigo;
    };
    const QStringList base{QStringLiteral("--count"), QStringLiteral("60"),     QStringLiteral("--cte-count"),
                           QStringLiteral("0"),       QStringLiteral("--seed"), QStringLiteral("2026")};
    const Caso casos[] = {
        {"the demo's kind of ledger",
         base + QStringList{QStringLiteral("--summaries"), QStringLiteral("12"),
                            QStringLiteral("--notes-behind-summaries")},
         0},
        {"summaries without the notes behind them (an older demo's)",
         base + QStringList{QStringLiteral("--summaries"), QStringLiteral("12")}, 3},
        {"one summary only",
         base + QStringList{QStringLiteral("--summaries"), QStringLiteral("1"),
                            QStringLiteral("--notes-behind-summaries")},
         3},
        {"no summary", base + QStringList{QStringLiteral("--summaries"), QStringLiteral("0")}, 3},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TempDir dir;
        const Execucao ledger =
            executar(QStringLiteral(TARVELIN_GERAR_LEDGER),
                     c.ledger + QStringList{QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--out"),
                                            dir.file(QStringLiteral("ledger"))});
        ASSERT_EQ(ledger.codigo, 0) << ledger.erro.toStdString();
        const QString saida = dir.file(QStringLiteral("pendentes.sql"));
        const Execucao e =
            executar(QStringLiteral(TARVELIN_DEMO_PENDENTES),
                     {QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger")),
                      QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--empresa"), QStringLiteral("1"),
                      QStringLiteral("--usuario"), QStringLiteral("2"), QStringLiteral("--out"), saida});
        EXPECT_EQ(e.codigo, c.codigo) << e.erro.toStdString();
        if (c.codigo == 0) {
            EXPECT_EQ(TempDir::read(saida).count("INSERT INTO NFE_PROCESSAMENTO"), 2);
        } else {
            EXPECT_FALSE(QFile::exists(saida)) << "nothing is written for the server to seed";
            EXPECT_TRUE(e.erro.contains(QStringLiteral("2 are needed"))) << e.erro.toStdString();
        }
    }
}

// A file that cannot be written is a failure like any other, not a ledger that lacks the summaries.
TEST(DemoPendentes, AnUnwritableOutputIsAFailure) {
    TempDir dir;
    ASSERT_EQ(executar(QStringLiteral(TARVELIN_GERAR_LEDGER),
                       {QStringLiteral("--count"), QStringLiteral("60"), QStringLiteral("--cte-count"),
                        QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("2026"),
                        QStringLiteral("--summaries"), QStringLiteral("12"),
                        QStringLiteral("--notes-behind-summaries"), QStringLiteral("--cnpj"), kCnpj,
                        QStringLiteral("--out"), dir.file(QStringLiteral("ledger"))})
                  .codigo,
              0);
    const Execucao e = executar(QStringLiteral(TARVELIN_DEMO_PENDENTES),
                                {QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger")),
                                 QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--empresa"),
                                 QStringLiteral("1"), QStringLiteral("--usuario"), QStringLiteral("2"),
                                 QStringLiteral("--out"), dir.file(QStringLiteral("nao-ha/pendentes.sql"))});
    EXPECT_EQ(e.codigo, 1) << e.erro.toStdString();
}

} // namespace
