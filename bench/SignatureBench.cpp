// Signing an NF-e event with a company certificate, and verifying it, as the consultation does for
// each manifestation it sends.
#include "CertificateFactory.h"
#include "TDFeSSL.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

// Times the signing and checking of one fixed event inside this process, with no web service
// called. main only sets up Qt and runs the benchmark, which loads a certificate once and then
// signs and verifies the same text over and over.
const QString evento = QStringLiteral(
    "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
    "<infEvento "
    "Id=\"ID2102103524011122233300018155001000000001100000001801\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb>"
    "<CNPJ>11222333000181</CNPJ><chNFe>35240111222333000181550010000000011000000018</chNFe>"
    "<dhEvento>2024-01-10T10:00:00-03:00</dhEvento><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento>"
    "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Ciencia da "
    "Operacao</descEvento></detEvento>"
    "</infEvento></evento>");

void BM_SignAndVerifyEvent(benchmark::State& state) {
    // The libraries are chosen and the certificate loaded ahead of the loop, so opening the PFX is
    // not part of the time.
    const CertificateFactory factory;
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    ssl.SetDadosPFX(factory.company("1234").pfx);
    ssl.SetSenha(QStringLiteral("1234"));
    ssl.CarregarCertificado();
    for (auto _ : state) {
        const QString assinado = ssl.Assinar(evento, QStringLiteral("evento"), QStringLiteral("infEvento"));
        QString erro;
        if (!ssl.VerificarAssinatura(assinado, erro, QStringLiteral("infEvento"))) {
            state.SkipWithError(erro.toStdString().c_str());
            break;
        }
    }
    // One iteration is a signature plus its check, so the rate counts pairs. Without UseRealTime
    // it divides by CPU time: 200 pairs in 2 s of CPU give 100.
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignAndVerifyEvent)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
