// Writing a large table as the JSON body of a write: 10,000 rows of 20 mixed columns.
#include "DataSetConverter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>

namespace {

// Ten kinds are cycled twice over twenty columns, so COL_0 and COL_10 are both integers, and four
// columns are strings of size 60.
void fill(TFDMemTable& t, int rows) {
    const TFieldType kinds[] = {TFieldType::ftInteger, TFieldType::ftString,   TFieldType::ftString,
                                TFieldType::ftFloat,   TFieldType::ftCurrency, TFieldType::ftDateTime,
                                TFieldType::ftBoolean, TFieldType::ftFMTBcd,   TFieldType::ftDate,
                                TFieldType::ftMemo};
    for (int c = 0; c < 20; ++c)
        t.FieldDefs().Add(QStringLiteral("COL_%1").arg(c), kinds[c % 10],
                          kinds[c % 10] == TFieldType::ftString ? 60 : 2);
    t.CreateDataSet();
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 30, 0));
    for (int r = 0; r < rows; ++r) {
        t.Append();
        for (int c = 0; c < 20; ++c) {
            TField* f = t.Fields(c);
            switch (f->DataType()) {
            case TFieldType::ftInteger:
                // Gives each integer cell its own value: row 3, column 10 holds 70. With 10,000
                // rows the largest is 199,990, well inside an int.
                f->SetAsInteger(r * 20 + c);
                break;
            case TFieldType::ftString:
            case TFieldType::ftMemo:
                f->SetAsString(QStringLiteral("Fornecedor de Peças Ltda %1").arg(r));
                break;
            case TFieldType::ftFloat:
            case TFieldType::ftCurrency:
            case TFieldType::ftFMTBcd:
                f->SetAsFloat(r * 1.25);
                break;
            case TFieldType::ftDateTime:
            case TFieldType::ftDate:
                // One second per row: row 9,999 falls at 13:16:39, still on the same day, so the
                // date columns hold a single date.
                f->SetAsDateTime(when.addSecs(r));
                break;
            case TFieldType::ftBoolean:
                f->SetAsBoolean(r % 2 == 0);
                break;
            default:
                break;
            }
        }
        t.Post();
    }
}

// The table is filled before the timed loop, so only the conversion and the release of its result
// are measured.
void BM_DataSetToJSON(benchmark::State& state) {
    TFDMemTable table;
    const int rows = static_cast<int>(state.range(0));
    fill(table, rows);
    size_t bytes = 0;
    for (auto _ : state) {
        const auto json = DataSetToJSON(table);
        // The table does not change between iterations, so the size from the last one stands for
        // them all.
        bytes = static_cast<size_t>(json->size());
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    // kIsRate divides the total by the measured time: 100 iterations of 10,000 rows in 5 s give
    // 200,000 rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows, benchmark::Counter::kIsRate);
    state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DataSetToJSON)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This locale writes 1.25 as 1,25, so any formatting that follows the default locale runs with
    // a decimal comma.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
