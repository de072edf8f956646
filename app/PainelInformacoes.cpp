/*
 * Reads the figures of the main panel's tiles and the list of pending downloads from the server. A
 * static table gives each tile its request, its placeholder and its error message, and the tile
 * functions look everything up there. Failures leave as Exception: ler puts the tile's own message
 * in place of the cause, while lerPendentes passes on the server's error text.
 */
#include "PainelInformacoes.h"

#include "Exception.h"

#include <QDateTime>

namespace PainelInformacoes {

namespace {

struct Definicao {
    TURLPainelPrincipal seletor;
    const char* antes;
    const char* aposFalha;
    // Text of the exception that ler throws for this tile.
    const char* mensagem;
};

const Definicao& definicao(Tile tile) {
    // The tile's numeric value is the index and is not range-checked, so the rows must stay in the
    // order of Tile; a swapped row would send another tile's request.
    static const Definicao definicoes[tiles] = {
        {TURLPainelPrincipal::tUrlPNotasSemManifestar, "0", "0",
         "Não foi possivel obter quantidade de notas sem manifestação."},
        {TURLPainelPrincipal::tUrlPDatUltimaConsulta, " - ", " - ",
         "Não foi possivel obter informação da ultima consulta."},
        {TURLPainelPrincipal::tUrlPUltNFSaidaIntegrada, " - ", "-",
         "Não foi possivel obter a última nota saida  da empresa."},
        {TURLPainelPrincipal::tUrlPQtdeEntradaMes, "0", "0",
         "Não foi possivel obter quantidade de notas no mes."},
        {TURLPainelPrincipal::tUrlPQtdeSaidaMes, "0", "0",
         "Não foi possivel obter quantidade de notas saida no mes."},
        {TURLPainelPrincipal::tUrlPCTeEntradaMes, "0", "0", "Não foi possivel obter quantidade ct-e no mes."},
    };
    return definicoes[static_cast<int>(tile)];
}

} // namespace

QString valorAntes(Tile tile) {
    return QString::fromUtf8(definicao(tile).antes);
}

QString textoUltimaConsulta(const QString& resposta) {
    // "[{}]" is an answer without data and is treated like "null" or an empty text: all three give
    // the placeholder " - ". Otherwise dashes become slashes, so "07-11-2022" turns into
    // "07/11/2022".
    const QString r = resposta == QLatin1String("[{}]") ? QStringLiteral("null") : resposta;
    if (r == QLatin1String("null") || r.isEmpty())
        return valorAntes(Tile::DataUltimaConsulta);
    return QString(r).replace(u'-', u'/');
}

QString ler(const TRestServerConfig& servidor, Tile tile, const QString& empresaId) {
    const Definicao& d = definicao(tile);
    try {
        TFDMemTable tabela;
        TRestEntityTarvelin entidade(servidor, d.seletor);
        const QString r = entidade.getInfoPainelPrincipal(tabela, empresaId);
        // Only the last-query tile is reformatted; the others show the server's text as it came.
        return tile == Tile::DataUltimaConsulta ? textoUltimaConsulta(r) : r;
    } catch (const std::exception&) {
        throw Exception(QString::fromUtf8(d.mensagem));
    }
}

QList<Pendente> lerPendentes(const TRestServerConfig& servidor, const QString& empresaId) {
    TFDMemTable tabela;
    TRestEntityTarvelin entidade(servidor, TURLPainelPrincipal::tURLDownloadPendente);
    const QString r = entidade.getDownloadPendente(tabela, empresaId);
    // The server's failure arrives as text starting with "ERRO", so it must be tested before the
    // table is read.
    if (r.startsWith(QLatin1String("ERRO")))
        throw Exception(r);
    QList<Pendente> lista;
    if (!tabela.Active() || tabela.RecordCount() == 0)
        return lista;
    tabela.First();
    // A first row without a positive company id means there is nothing pending, not a download to
    // list.
    if (tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsInteger() <= 0)
        return lista;
    for (; !tabela.Eof(); tabela.Next()) {
        Pendente p;
        p.empresaId = tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsString();
        p.chave = tabela.FieldByName(QStringLiteral("NFPROC_CHAVE"))->AsString();
        p.fornecedor = tabela.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->AsString();
        const QDateTime quando =
            tabela.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->AsDateTime();
        // A row without a valid date stays in the list with an empty date text.
        p.dataDownload = quando.isValid() ? quando.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        lista << p;
    }
    return lista;
}

// Fills each position with the placeholder of the tile of the same number, so the array is indexed
// like the definitions table.
Valores Valores::iniciais() {
    Valores v;
    for (int i = 0; i < tiles; ++i)
        v.valores[static_cast<size_t>(i)] = valorAntes(static_cast<Tile>(i));
    return v;
}

} // namespace PainelInformacoes
