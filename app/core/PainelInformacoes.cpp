#include "PainelInformacoes.h"

#include "Exception.h"

#include <QDateTime>

namespace PainelInformacoes {

namespace {

struct Definicao {
    TURLPainelPrincipal seletor;
    const char* antes;
    const char* aposFalha;
    const char* mensagem;
};

const Definicao& definicao(Tile tile) {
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

const QString respostaSemLinhas = QStringLiteral("[{}]");

} // namespace

QString valorAntes(Tile tile) {
    return QString::fromUtf8(definicao(tile).antes);
}

QString textoUltimaConsulta(const QString& resposta) {
    const QString r = resposta == respostaSemLinhas ? QStringLiteral("null") : resposta;
    if (r == QLatin1String("null") || r.isEmpty())
        return valorAntes(Tile::DataUltimaConsulta);
    return QString(r).replace(u'-', u'/');
}

QString ler(const TRestServerConfig& servidor, Tile tile, const QString& empresaId) {
    const Definicao& d = definicao(tile);
    try {
        // The value column is declared before the read: for a company with nothing to count yet
        // the server answers one empty row, which then reads as an empty value, not as a reply
        // without the column.
        TFDMemTable tabela;
        tabela.FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftString, 60);
        tabela.CreateDataSet();
        TRestEntityTarvelin entidade(servidor, d.seletor);
        const QString r = entidade.getInfoPainelPrincipal(tabela, empresaId);
        if (tile == Tile::DataUltimaConsulta)
            return textoUltimaConsulta(r);
        // That empty row leaves the tile at its value before the read.
        return r == respostaSemLinhas ? valorAntes(tile) : r;
    } catch (const std::exception&) {
        throw Exception(QString::fromUtf8(d.mensagem));
    }
}

QList<Pendente> lerPendentes(const TRestServerConfig& servidor, const QString& empresaId) {
    TFDMemTable tabela;
    TRestEntityTarvelin entidade(servidor, TURLPainelPrincipal::tURLDownloadPendente);
    const QString r = entidade.getDownloadPendente(tabela, empresaId);
    if (r.startsWith(QLatin1String("ERRO")))
        throw Exception(r);
    QList<Pendente> lista;
    if (!tabela.Active() || tabela.RecordCount() == 0)
        return lista;
    tabela.First();
    if (tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsInteger() <= 0)
        return lista;
    for (; !tabela.Eof(); tabela.Next()) {
        Pendente p;
        p.empresaId = tabela.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->AsString();
        p.chave = tabela.FieldByName(QStringLiteral("NFPROC_CHAVE"))->AsString();
        p.fornecedor = tabela.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->AsString();
        const QDateTime quando =
            tabela.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->AsDateTime();
        p.dataDownload = quando.isValid() ? quando.toString(QStringLiteral("dd/MM/yyyy")) : QString();
        lista << p;
    }
    return lista;
}

Valores Valores::iniciais() {
    Valores v;
    for (int i = 0; i < tiles; ++i)
        v.valores[static_cast<size_t>(i)] = valorAntes(static_cast<Tile>(i));
    return v;
}

} // namespace PainelInformacoes
