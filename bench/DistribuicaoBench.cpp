// Reading one full page of the NF-e distribution (50 complete notes of 20 items each): Base64
// decoding, inflating, summarising and saving every document, as each page of a company's download
// does.
#include "FiscalNFe.h"
#include "Inflate.h"
#include "pcnAuxiliar.h"
#include "pcnDistDFeInt.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The access key of the note of that number: every note of the page has its own.
QString chaveDaNota(int numero) {
    // 20 + 5 + 9 + 9 characters make the 43 digits the check digit is computed from, and that
    // digit completes the 44 of a key. Note 7 contributes 000000007; padding never shortens, so a
    // number must fit in nine digits.
    const QString corpo = QStringLiteral("35261145997418000153") + QStringLiteral("55001") +
                          QString::number(numero).rightJustified(9, u'0') + QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// The amounts agree with each other: 20 items of 20.00 make the 400.00 total, and 18% of 20.00 is
// the 3.60 of tax on each item.
QByteArray nota(int numero) {
    const QString chave = chaveDaNota(numero);
    QString itens;
    for (int i = 1; i <= 20; ++i)
        itens +=
            QStringLiteral("<det nItem=\"%1\"><prod><cProd>P%1</cProd><cEAN>SEM GTIN</cEAN><xProd>Produto de "
                           "teste número %1 com descrição longa</xProd><NCM>84713012</NCM><CFOP>5102</CFOP>"
                           "<uCom>UN</uCom><qCom>2.0000</qCom><vUnCom>10.00</vUnCom><vProd>20.00</vProd>"
                           "</prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><vBC>20.00</vBC>"
                           "<pICMS>18.00</pICMS><vICMS>3.60</vICMS></ICMS00></ICMS></imposto></det>")
                .arg(i);
    // The key goes into both the Id and chNFe. Passing both values in one arg call substitutes
    // them in a single pass, so nothing inside the items is taken for a placeholder.
    return QStringLiteral(
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
               "Id=\"NFe%1\" versao=\"4.00\"><ide><dhEmi>2026-11-20T09:30:00-03:00</dhEmi><tpNF>1</tpNF>"
               "</ide><emit><CNPJ>45997418000153</CNPJ><xNome>Fornecedor</xNome><IE>110042490114</IE>"
               "</emit><dest><CNPJ>11222333000181</CNPJ></dest>%2<total><ICMSTot><vNF>400.00</vNF>"
               "</ICMSTot></total></infNFe></NFe><protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe>"
               "<dhRecbto>2026-11-20T09:31:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
               "<digVal>abc=</digVal><cStat>100</cStat></infProt></protNFe></nfeProc>")
        .arg(chave, itens)
        .toUtf8();
}

// Packs each note as gzip and then Base64, the reverse of what reading has to undo. NSUs are
// padded to 15 digits, so note 7 is 000000000000007, and the last one, 50, matches both ultNSU and
// maxNSU.
QString pagina() {
    QString docs;
    for (int i = 1; i <= 50; ++i)
        docs += QStringLiteral("<docZip NSU=\"%1\" schema=\"procNFe_v4.00.xsd\">%2</docZip>")
                    .arg(i, 15, 10, QChar(u'0'))
                    .arg(QString::fromLatin1(compactarGzip(nota(i)).toBase64()));
    return QStringLiteral(
               "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
               "<verAplic>1</verAplic><cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo>"
               "<dhResp>2026-12-10T10:00:00-03:00</dhResp><ultNSU>000000000000050</ultNSU>"
               "<maxNSU>000000000000050</maxNSU><loteDistDFeInt>%1</loteDistDFeInt></retDistDFeInt>")
        .arg(docs);
}

// The page must read as fifty distinct, well-formed notes, or the figures would measure an error.
bool paginaLegivel(const QString& resposta, benchmark::State& state) {
    TRetDistDFeInt ret(QStringLiteral("NFe"));
    ret.Leitor.Arquivo = resposta;
    try {
        ret.LerXml();
    } catch (const std::exception& e) {
        // Marks the benchmark as failed with this text; the caller must then return without
        // entering its timed loop.
        state.SkipWithError(e.what());
        return false;
    }
    // A set, so a repeated key counts once, and an item with no XML or an invalid key is not
    // counted; either case brings the total below fifty.
    QSet<QString> chaves;
    for (const TdocZipCollectionItem& item : ret.docZip)
        if (!item.XML.isEmpty() && ChaveAcessoValida(item.resDFe.chDFe))
            chaves.insert(item.resDFe.chDFe);
    if (chaves.size() != 50) {
        state.SkipWithError("the page does not hold fifty distinct notes");
        return false;
    }
    return true;
}

// Building and checking the page happen before the loop and are not timed. The temporary folder is
// removed when the function returns.
void BM_ReadAndSaveDistributionPage(benchmark::State& state) {
    const QString resposta = pagina();
    if (!paginaLegivel(resposta, state))
        return;
    QTemporaryDir dir;
    TFiscalNFe componente;
    for (auto _ : state) {
        // A new reader for each iteration, so no documents carry over from the previous page;
        // creating and destroying it is part of the measured time.
        TRetDistDFeInt ret(QStringLiteral("NFe"));
        ret.Leitor.Arquivo = resposta;
        ret.LerXml();
        for (const TdocZipCollectionItem& item : ret.docZip)
            componente.Gravar(item.resDFe.chDFe + QStringLiteral("-nfe.xml"), item.XML, dir.path(), true);
    }
    // Fifty documents per iteration over the elapsed time: 200 iterations in 4 s give 2,500
    // docs/s.
    state.counters["docs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 50), benchmark::Counter::kIsRate);
}
// Real time: the disk and the allocator are part of what a page costs.
BENCHMARK(BM_ReadAndSaveDistributionPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the disk, which is most of the time above.
void BM_ReadDistributionPage(benchmark::State& state) {
    const QString resposta = pagina();
    if (!paginaLegivel(resposta, state))
        return;
    for (auto _ : state) {
        TRetDistDFeInt ret(QStringLiteral("NFe"));
        ret.Leitor.Arquivo = resposta;
        ret.LerXml();
        // Marks the parsed documents as used, since nothing else in the loop reads them and the
        // work could otherwise be optimised away.
        benchmark::DoNotOptimize(ret.docZip.data());
    }
    state.counters["docs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 50), benchmark::Counter::kIsRate);
}
// Timed by the same clock and in the same unit as the benchmark that saves, so the difference
// between the two is the cost of saving.
BENCHMARK(BM_ReadDistributionPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv, so --benchmark_filter can pick one of the two
    // benchmarks; it has to run before them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
