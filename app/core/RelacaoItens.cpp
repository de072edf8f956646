/*
 * Builds the statements and in-memory table layouts for a company's items and runs the reads and
 * writes on them. Each server operation declares the columns of a TFDMemTable first, then hands it
 * on with a statement or with a lambda that fills the row. One relation query serves both the data
 * page and the read after a deletion, so the two bring the same columns. Nothing is kept between
 * calls: the server settings and ids come in as arguments, and results go back by value.
 */
#include "RelacaoItens.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace RelacaoItens {

namespace {

// The inner join leaves out a relation whose supplier row is missing. The five selected columns
// are the ones declararRelacionamento lays out, so the two lists have to change together.
QString sqlRelacionamentos(qint64 produto, qint64 empresa) {
    return QStringLiteral(
               "SELECT R.RELPF_COD_PRODUTO,R.RELPF_DESCRICAO_PRODUTO,F.FORNEC_CNPJ,F.FORNEC_RAZAO,"
               "F.FORNEC_ID FROM dbo.RELACAO_PROD_FORNEC R INNER JOIN dbo.FORNECEDOR F ON(F.FORNEC_ID "
               "= R.RELPF_FK_FORNECEDOR) WHERE R.RELPF_FK_PRODUTO = ") +
           SqlText::Id(produto) + QStringLiteral(" AND R.RELPF_FK_EMPRESA = ") + SqlText::Id(empresa);
}

} // namespace

// Without `lista` this is the plain PRODUTOS row that gravar writes; the joined columns must stay
// out of that layout, because they do not belong to the table.
void declararProduto(TFDMemTable& t, bool lista) {
    std::initializer_list<Cadastro::Coluna> produto{
        {QStringLiteral("PROD_ID"), TFieldType::ftInteger},
        {QStringLiteral("PROD_CODIGO"), TFieldType::ftString},
        {QStringLiteral("PROD_DESCRICAO"), TFieldType::ftString},
        {QStringLiteral("PROD_UNIDADE"), TFieldType::ftString},
        {QStringLiteral("PROD_FK_EMPRESA"), TFieldType::ftInteger},
        {QStringLiteral("PROD_NCM"), TFieldType::ftString},
        {QStringLiteral("PROD_INTEGRADO"), TFieldType::ftString},
        {QStringLiteral("PROD_FK_TIPO_ITEM"), TFieldType::ftInteger}};
    if (!lista)
        return Cadastro::declarar(t, produto);
    std::vector<Cadastro::Coluna> colunas(produto);
    Cadastro::declarar(t, {});
    for (const Cadastro::Coluna& c : colunas)
        t.FieldDefs().Add(c.nome, c.tipo);
    // These two come from the TIPO_ITEM join in sqlLista, under the same names.
    t.FieldDefs().Add(QStringLiteral("TP_DESCRICAO"), TFieldType::ftString);
    t.FieldDefs().Add(QStringLiteral("TipoItem"), TFieldType::ftInteger);
    // The dataset is created after the last Add, because its structure is built from FieldDefs; a
    // field added later would not be in it.
    t.Close();
    t.CreateDataSet();
}

void declararLista(TFDMemTable& t) {
    declararProduto(t, true);
}

void declararRelacionamento(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("RELPF_COD_PRODUTO"), TFieldType::ftString},
                           {QStringLiteral("RELPF_DESCRICAO_PRODUTO"), TFieldType::ftString},
                           {QStringLiteral("FORNEC_CNPJ"), TFieldType::ftString},
                           {QStringLiteral("FORNEC_RAZAO"), TFieldType::ftString},
                           {QStringLiteral("FORNEC_ID"), TFieldType::ftInteger}});
}

void declararTipoItem(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("TP_ID"), TFieldType::ftInteger},
                           {QStringLiteral("TP_DESCRICAO"), TFieldType::ftString}});
}

// The left join keeps items without a type, and COALESCE gives them TipoItem -1. As an example,
// `campo` 1, `texto` " abc " and `ordem` 0 keep the items whose PROD_DESCRICAO contains "abc" and
// sort them by PROD_CODIGO.
QString sqlLista(qint64 empresa, int campo, const QString& texto, int ordem) {
    QString sql =
        QStringLiteral("SELECT P.*,TP_DESCRICAO,COALESCE(TP_ID,-1)AS TipoItem FROM dbo.PRODUTOS P LEFT OUTER "
                       "JOIN dbo.TIPO_ITEM T ON(T.TP_ID = P.PROD_FK_TIPO_ITEM) WHERE P.PROD_FK_EMPRESA = ") +
        SqlText::Id(empresa);
    const QStringList campos{QStringLiteral("PROD_CODIGO"), QStringLiteral("PROD_DESCRICAO"),
                             QStringLiteral("PROD_NCM")};
    const QString busca = texto.trimmed();
    // `campo` matters only when there is a search text, while `ordem` is resolved on each call. A
    // negative index counts as 0, the code; an index of 3 or more finds no name in `campos`, and
    // SqlText::Coluna gets an empty one to check against the list.
    if (!busca.isEmpty())
        sql +=
            QStringLiteral(" AND P.%1 LIKE ").arg(SqlText::Coluna(campos.value(std::max(0, campo)), campos)) +
            SqlText::LikeContains(busca);
    sql += QStringLiteral(" ORDER BY P.%1 ").arg(SqlText::Coluna(campos.value(std::max(0, ordem)), campos));
    return sql;
}

// Both layouts are declared before the reads fill them. The relations are read first, and an
// exception from either read leaves the caller with no half-filled result.
DadosItem lerItem(const TRestServerConfig& servidor, qint64 produto, qint64 empresa) {
    DadosItem d;
    declararRelacionamento(d.relacoes);
    declararTipoItem(d.tipos);
    TRestEntityTarvelin leitura(servidor, QString(), QString());
    leitura.ler(d.relacoes, sqlRelacionamentos(produto, empresa));
    leitura.ler(d.tipos, QStringLiteral("SELECT * FROM TIPO_ITEM ORDER BY TP_DESCRICAO "));
    return d;
}

void gravar(const TRestServerConfig& servidor, const Item& item) {
    TFDMemTable produto;
    declararProduto(produto, false);
    Cadastro::atualizar(servidor, produto, QStringLiteral("PRODUTOS"), QStringLiteral("PROD_ID"), item.id,
                        [&](TFDMemTable& t) {
                            // The list gives an item without a type the same -1, so handing that
                            // value back does not store -1 as a foreign key.
                            if (item.tipo >= 0)
                                t.FieldByName(QStringLiteral("PROD_FK_TIPO_ITEM"))->SetValue(item.tipo);
                            t.FieldByName(QStringLiteral("PROD_CODIGO"))->SetValue(item.codigo);
                            t.FieldByName(QStringLiteral("PROD_DESCRICAO"))->SetValue(item.descricao);
                            t.FieldByName(QStringLiteral("PROD_UNIDADE"))->SetValue(item.unidade);
                            t.FieldByName(QStringLiteral("PROD_NCM"))->SetValue(item.ncm);
                            // The mark returns to "N" on each correction, even when the other
                            // fields keep their values.
                            t.FieldByName(QStringLiteral("PROD_INTEGRADO"))->SetValue(QStringLiteral("N"));
                        });
}

// The relation is looked up by company, item and supplier, since the caller does not hold its
// RELPF_ID. The relations are read again even when `ok` comes back false; only an exception from
// the deletion skips that read.
Exclusao excluirRelacao(const TRestServerConfig& servidor, qint64 empresa, qint64 produto,
                        qint64 fornecedor) {
    Exclusao ex;
    TFDMemTable relacao;
    Cadastro::declarar(relacao, {{QStringLiteral("RELPF_ID"), TFieldType::ftInteger},
                                 {QStringLiteral("RELPF_FK_PRODUTO"), TFieldType::ftInteger},
                                 {QStringLiteral("RELPF_FK_FORNECEDOR"), TFieldType::ftInteger},
                                 {QStringLiteral("RELPF_FK_EMPRESA"), TFieldType::ftInteger}});
    ex.ok = Cadastro::excluir(
        servidor, relacao, QStringLiteral("RELACAO_PROD_FORNEC"), QStringLiteral("RELPF_ID"),
        QStringLiteral("SELECT * FROM dbo.RELACAO_PROD_FORNEC WHERE RELPF_FK_EMPRESA = ") +
            SqlText::Id(empresa) + QStringLiteral(" AND RELPF_FK_PRODUTO = ") + SqlText::Id(produto) +
            QStringLiteral(" AND RELPF_FK_FORNECEDOR = ") + SqlText::Id(fornecedor));
    // Declared outside the try, so the table has its columns even when the read fails.
    declararRelacionamento(ex.relacoes);
    // The deletion's outcome stands on its own: a list that cannot be read again after it is its
    // own failure.
    try {
        Cadastro::lerLista(servidor, ex.relacoes, sqlRelacionamentos(produto, empresa));
    } catch (const std::exception& e) {
        // The exception ends here as text and leaves `ok` as it was. A caller has to look at both:
        // `ok` true with a text here means the relation is gone but `relacoes` is not a current
        // list.
        ex.falhaLeitura = mensagemDe(e);
    }
    return ex;
}

// The whole file is held in memory and stored as one blob. It is read before the first server
// call, so a path that cannot be opened leaves no row behind.
void enviarPlanilha(const TRestServerConfig& servidor, const QString& caminho, qint64 empresa,
                    const QDateTime& agora) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo %1.").arg(caminho));
    const QByteArray bytes = arquivo.readAll();
    TFDMemTable importacao;
    // The situation field starts with IPMI_ and the others with IMPI_. The lambda below finds the
    // fields by name, so both places must keep the same spelling.
    Cadastro::declarar(importacao, {{QStringLiteral("IMPI_ID"), TFieldType::ftInteger},
                                    {QStringLiteral("IMPI_FK_EMPRESA"), TFieldType::ftInteger},
                                    {QStringLiteral("IMPI_ARQ_BINARIO"), TFieldType::ftBlob},
                                    {QStringLiteral("IPMI_SIT_PROCESSAMENTO"), TFieldType::ftString},
                                    {QStringLiteral("IMPI_DTHR_CAD_ARQ_BINARIO"), TFieldType::ftDateTime}});
    Cadastro::inserir(
        servidor, importacao, QStringLiteral("IMPORTACAO_PLANILHA_ITEM"), QStringLiteral("IMPI_ID"),
        QStringLiteral("S_IMPORTACAO_PLANILHA_ITEM"), [&](TFDMemTable& t) {
            t.FieldByName(QStringLiteral("IMPI_FK_EMPRESA"))->SetValue(empresa);
            t.FieldByName(QStringLiteral("IPMI_SIT_PROCESSAMENTO"))->SetValue(QStringLiteral("N"));
            t.FieldByName(QStringLiteral("IMPI_DTHR_CAD_ARQ_BINARIO"))->SetValue(agora);
            t.FieldByName(QStringLiteral("IMPI_ARQ_BINARIO"))->SetValue(bytes);
        });
}

} // namespace RelacaoItens
