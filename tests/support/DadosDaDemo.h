#pragma once

// The demonstration's data made as its set-up makes it (scripts/demo.sh): the SEFAZ stand-in's ledger
// of Comércio Alfa Ltda and, read from that ledger, the dashboard's pending downloads. A test target
// that includes this defines TARVELIN_GERAR_LEDGER and TARVELIN_DEMO_PENDENTES, the two programs'
// paths.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace demo {

inline const QString cnpjAlfa = QStringLiteral("11222333000181");

// The demo's ledger, but for the day its documents start, which the demo takes three weeks before
// the ledger is made.
inline QStringList opcoesLedger() {
    return {QStringLiteral("--cnpj"),
            cnpjAlfa,
            QStringLiteral("--count"),
            QStringLiteral("300"),
            QStringLiteral("--cte-count"),
            QStringLiteral("60"),
            QStringLiteral("--seed"),
            QStringLiteral("2026"),
            QStringLiteral("--summaries"),
            QStringLiteral("12"),
            QStringLiteral("--notes-behind-summaries")};
}

// Runs a set-up program to its end: empty when it did its work, else why not.
inline QString executar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return programa + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()) +
               p.errorString();
    return QString();
}

// Writes the ledger into `pasta`/ledger and the pending downloads' seed, `pasta`/pendentes.sql, as
// the demo's set-up does; empty when both were made, else why not.
inline QString prepararDemo(const QString& pasta, const QStringList& ledger = opcoesLedger()) {
    const QDir dir(pasta);
    if (QString e =
            executar(QStringLiteral(TARVELIN_GERAR_LEDGER),
                     ledger + QStringList{QStringLiteral("--out"), dir.filePath(QStringLiteral("ledger"))});
        !e.isEmpty())
        return e;
    return executar(QStringLiteral(TARVELIN_DEMO_PENDENTES),
                    {QStringLiteral("--ledger"), dir.filePath(QStringLiteral("ledger")),
                     QStringLiteral("--cnpj"), cnpjAlfa, QStringLiteral("--empresa"), QStringLiteral("1"),
                     QStringLiteral("--usuario"), QStringLiteral("2"), QStringLiteral("--out"),
                     dir.filePath(QStringLiteral("pendentes.sql"))});
}

} // namespace demo
