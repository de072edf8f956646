// Round trips to the application-server stand-in on loopback: a one-row read, and the insert of a
// 100-row table.
#include "AppServerProcess.h"
#include "Rest.Entity.Tarvelin.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>

#include <memory>

namespace {

// Measures whole round trips through TRestEntityTarvelin against one server process that lives as
// long as the program. main starts the server and copies its settings into config before the
// benchmarks run, because both benchmark functions read that global to build an entity for each
// request. A reply that reports failure ends the run with an error, so a failing server does not
// show up as a fast one.
std::unique_ptr<AppServerProcess> server;
TRestServerConfig config;

void BM_GetOneRow(benchmark::State& state) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 60);
    t.CreateDataSet();
    for (auto _ : state) {
        const QString reply = TRestEntityTarvelin(config, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
                                  .get(t, QStringLiteral("SELECT 1 AS ID, 'Comércio Alfa' AS NOME"));
        if (reply.startsWith(QStringLiteral("ERRO"))) {
            state.SkipWithError(reply.toStdString().c_str());
            break;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is the measure: the thread mostly waits for the reply, and CPU time would leave that
// wait out. The rate counter divides by the same time.
BENCHMARK(BM_GetOneRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Put100Rows(benchmark::State& state) {
    static int nextId = 1; // the benchmark runs this function more than once on one server
    for (auto _ : state) {
        // Building the 100 rows is kept out of the measure; only the insert and the check of its
        // answer are meant to count.
        state.PauseTiming();
        TFDMemTable t;
        t.FieldDefs().Add(QStringLiteral("NFPROC_ID"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("NFPROC_FK_EMPRESA"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("NFPROC_CHAVE"), TFieldType::ftString, 44);
        t.FieldDefs().Add(QStringLiteral("NFPROC_TIPO"), TFieldType::ftString, 3);
        t.FieldDefs().Add(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"), TFieldType::ftDateTime);
        t.FieldDefs().Add(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"), TFieldType::ftString, 3);
        t.CreateDataSet();
        for (int r = 0; r < 100; ++r) {
            t.Append();
            t.Fields(0)->SetAsInteger(nextId++);
            t.Fields(1)->SetAsInteger(1);
            // r is padded to 13 digits, so row 7 ends in 0000000000007. The same 100 keys come
            // back in each table; only NFPROC_ID moves on, 1 to 100 and then 101 to 200.
            t.Fields(2)->SetAsString(
                QStringLiteral("3526120000000000019155001000000%1").arg(r, 13, 10, QLatin1Char('0')));
            t.Fields(3)->SetAsString(QStringLiteral("N"));
            t.Fields(4)->SetAsDateTime(QDateTime::currentDateTime());
            t.Fields(5)->SetAsString(QStringLiteral("N"));
            t.Post();
        }
        state.ResumeTiming();
        const QString answer =
            TRestEntityTarvelin(config, QStringLiteral("NFE_PROCESSAMENTO"), QStringLiteral("NFPROC_ID"))
                .put(t);
        if (!TRestEntityTarvelin::Sucesso(answer)) {
            state.SkipWithError(answer.toStdString().c_str());
            break;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Put100Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QCoreApplication app(argc, argv);
    server = std::make_unique<AppServerProcess>();
    config = server->config();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped by hand while app still exists; left to the global's own destructor, it would go
    // only at program exit, after QCoreApplication.
    server.reset();
    return 0;
}
