// Reading the service items written as tabulated fields in an NFS-e's service description, for
// descriptions built to make each field search run long: items that carry only "Descricao", and
// items whose other fields are absent while brackets, braces and "=" repeat between them. A note
// read by the NFS-e pass is read again by every run that covers its month, so the cost must stay
// in proportion to the text.
#include "FiscalNFSeXLerXml.h"

#include <benchmark/benchmark.h>

namespace {

// "[{" + "Descricao=x]" repeated up to the size asked + "}".
QString soDescricoes(qsizetype tamanho) {
    QString texto = QStringLiteral("[{");
    texto.reserve(tamanho + 16);
    while (texto.size() < tamanho)
        texto += QStringLiteral("Descricao=x]");
    return texto + u'}';
}

// Each item "[Descricao=x]" followed by markers and no other field name.
QString marcadoresRepetidos(qsizetype tamanho) {
    QString texto = QStringLiteral("{");
    texto.reserve(tamanho + 64);
    while (texto.size() < tamanho)
        texto += QStringLiteral("[Descricao=x][]{}==[[]]{{}}");
    return texto + u'}';
}

void lerEContar(benchmark::State& state, const QString& texto) {
    qsizetype itens = 0;
    for (auto _ : state) {
        nfse::TItemServicoCollection lidos;
        nfse::lerItensTabulados(texto, lidos);
        itens = lidos.Count();
        benchmark::DoNotOptimize(itens);
    }
    state.counters["itens"] = static_cast<double>(itens);
    state.counters["caracteres"] = static_cast<double>(texto.size());
}

void BM_SoDescricoes(benchmark::State& state) {
    lerEContar(state, soDescricoes(state.range(0)));
}

void BM_MarcadoresRepetidos(benchmark::State& state) {
    lerEContar(state, marcadoresRepetidos(state.range(0)));
}

} // namespace

BENCHMARK(BM_SoDescricoes)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarcadoresRepetidos)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
