/*
 * Links the items of suppliers' notes to the company's products, and creates or edits those
 * products, through a REST server. Each operation follows the same path: declare a TFDMemTable,
 * fill it with a SELECT, change or append a row and send it back through TRestEntityTarvelin.
 * Linking may write a supplier, a relation, a product and the item in turn; nothing here undoes
 * the earlier writes when a later one fails, so Passos collects them for the error message.
 * validar is shared by creation and editing, and the sql functions only build text that the read
 * functions then run.
 */
#include "ControleEstoque.h"

#include "CadastroServidor.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

#include <QDate>

namespace controleEstoque {

namespace {

using F = TFieldType;

using Cadastro::declarar;

QString lit(const QString& texto) {
    return SqlText::QuotedStr(texto);
}

// Reads the key of the first row, or 0 when the table is closed or empty, so callers can treat 0
// as not found. It also leaves the table on the first row, which apontarItem and alterarProduto
// need before they call Edit.
qint64 primeiro(TFDMemTable& t, const char* chave) {
    if (!t.Active() || t.IsEmpty())
        return 0;
    t.First();
    return t.FieldByName(QLatin1String(chave))->AsLargeInt();
}

// What an operation has written so far, so a failure can say it.
class Passos {
public:
    void feito(const QString& passo) { m_feitos << passo; }
    // Throws a plain Exception whatever type it was given, so a caller cannot tell the original
    // type from it; the cause survives as text. The lines of the message are separated by carriage
    // returns.
    [[noreturn]] void falhou(const std::exception& e) const {
        QString texto = QStringLiteral("Ocorreu um erro ao relacionar item!");
        if (!m_feitos.isEmpty())
            texto += QStringLiteral("\rJá gravado: ") + m_feitos.join(QStringLiteral(", ")) + u'.';
        texto += QStringLiteral("\rFalha: ") + mensagemDe(e);
        throw Exception(texto);
    }

private:
    QStringList m_feitos;
};

void declararFornecedor(TFDMemTable& t) {
    declarar(t, {{"FORNEC_ID", F::ftInteger},
                 {"FORNEC_FK_EMPRESA", F::ftInteger},
                 {"FORNEC_CNPJ", F::ftString},
                 {"FORNEC_RAZAO", F::ftString}});
}

// Covers the columns that both relacao and excluirRelacaoProduto work with; a column that relacao
// fills in has to be declared here first.
void declararRelacao(TFDMemTable& t) {
    declarar(t, {{"RELPF_ID", F::ftInteger},
                 {"RELPF_FK_PRODUTO", F::ftInteger},
                 {"RELPF_FK_FORNECEDOR", F::ftInteger},
                 {"RELPF_FK_EMPRESA", F::ftInteger},
                 {"RELPF_COD_PRODUTO", F::ftString},
                 {"RELPF_DESCRICAO_PRODUTO", F::ftString},
                 {"RELPF_UNID", F::ftString},
                 {"RELPF_INTEGRADO", F::ftString}});
}

// For rows that are written back to PRODUTOS. It leaves out TP_DESCRICAO, which declararProduto
// adds for the lists, because that column comes from the joined TIPO_ITEM and is not part of the
// product.
void declararLinhaProduto(TFDMemTable& t) {
    declarar(t, {{"PROD_ID", F::ftInteger},
                 {"PROD_CODIGO", F::ftString},
                 {"PROD_DESCRICAO", F::ftString},
                 {"PROD_UNIDADE", F::ftString},
                 {"PROD_FK_EMPRESA", F::ftInteger},
                 {"PROD_NCM", F::ftString},
                 {"PROD_INTEGRADO", F::ftString},
                 {"PROD_FK_USUARIO", F::ftInteger},
                 {"PROD_FK_TIPO_ITEM", F::ftInteger}});
}

// Stops before the insert when the server gives no usable number, so no row is sent with an id of
// zero or below.
int novoId(TRestEntityTarvelin& entidade, const QString& sequencia) {
    const int id = entidade.getID(sequencia);
    if (id <= 0)
        throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em %1.").arg(sequencia));
    return id;
}

// The supplier of the note in the company, created when absent. Returns its id.
qint64 fornecedor(const Origem& o, const ItemRelacao& item, Passos& passos) {
    TRestEntityTarvelin entidade(o.servidor, QStringLiteral("FORNECEDOR"), QStringLiteral("FORNEC_ID"));
    TFDMemTable t;
    declararFornecedor(t);
    // The same stripped form is used for the search and for the insert below. Storing the
    // punctuated number would make the next search miss the supplier and create it again.
    const QString cnpj = digitosCnpj(item.cnpjEmit);
    entidade.ler(t, QStringLiteral("SELECT F.FORNEC_ID,F.FORNEC_FK_EMPRESA,F.FORNEC_CNPJ,F.FORNEC_RAZAO FROM "
                                   "dbo.FORNECEDOR F WHERE F.FORNEC_FK_EMPRESA = ") +
                        SqlText::Id(o.empresa) + QStringLiteral(" AND F.FORNEC_CNPJ = ") + lit(cnpj));
    if (const qint64 id = primeiro(t, "FORNEC_ID"); id >= 1)
        return id;
    const int id = novoId(entidade, QStringLiteral("GERA_ID_FORNECEDOR"));
    // Leaves the appended row as the only one in the table that inserir receives.
    t.EmptyDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("FORNEC_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("FORNEC_FK_EMPRESA"))->SetAsInteger(o.empresa);
    t.FieldByName(QStringLiteral("FORNEC_CNPJ"))->SetValue(cnpj);
    t.FieldByName(QStringLiteral("FORNEC_RAZAO"))->SetValue(item.razaoEmit);
    t.Post();
    entidade.inserir(t);
    // Recorded after inserir has returned, so a failed insert is not reported as written.
    passos.feito(QStringLiteral("fornecedor %1").arg(id));
    return id;
}

// One relation row per (company, product, supplier, supplier's code): an existing one is kept.
void relacao(const Origem& o, const ItemRelacao& item, qint64 idProduto, qint64 idFornecedor,
             Passos& passos) {
    TRestEntityTarvelin entidade(o.servidor, QStringLiteral("RELACAO_PROD_FORNEC"),
                                 QStringLiteral("RELPF_ID"));
    TFDMemTable t;
    declararRelacao(t);
    // Trimmed once and used both in the search and in the new row; otherwise blanks around the
    // code would lead to a second relation for the same product.
    const QString codigo = item.codProdEmit.trimmed();
    entidade.ler(
        t, QStringLiteral("SELECT REL.* FROM dbo.RELACAO_PROD_FORNEC REL WHERE REL.RELPF_FK_PRODUTO = ") +
               SqlText::Id(idProduto) + QStringLiteral(" AND RELPF_FK_EMPRESA = ") + SqlText::Id(o.empresa) +
               QStringLiteral(" AND RELPF_FK_FORNECEDOR = ") + SqlText::Id(idFornecedor) +
               QStringLiteral(" AND RELPF_COD_PRODUTO = ") + lit(codigo));
    // Returns without touching the row found, so its description stays as first stored even if the
    // note now brings another one.
    if (primeiro(t, "RELPF_ID") > 0)
        return;
    const int id = novoId(entidade, QStringLiteral("GERA_ID_REL_PF"));
    t.EmptyDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("RELPF_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("RELPF_FK_PRODUTO"))->SetAsInteger(idProduto);
    t.FieldByName(QStringLiteral("RELPF_FK_FORNECEDOR"))->SetAsInteger(idFornecedor);
    t.FieldByName(QStringLiteral("RELPF_FK_EMPRESA"))->SetAsInteger(o.empresa);
    t.FieldByName(QStringLiteral("RELPF_COD_PRODUTO"))->SetValue(codigo);
    t.FieldByName(QStringLiteral("RELPF_DESCRICAO_PRODUTO"))->SetValue(item.descProdEmit.trimmed());
    t.FieldByName(QStringLiteral("RELPF_INTEGRADO"))->SetValue(QStringLiteral("N"));
    t.Post();
    entidade.inserir(t);
    passos.feito(QStringLiteral("relação %1").arg(id));
}

// Points the item at the product (and, when given, at a use type). Only the columns it sets travel.
void apontarItem(const Origem& o, qint64 idItem, qint64 idProduto, std::optional<int> tipo) {
    TRestEntityTarvelin entidade(o.servidor, QStringLiteral("NFE_PROD"), QStringLiteral("NFPROD_ID"));
    TFDMemTable t;
    // Without a type the column is absent from both the table and the SELECT, so the update cannot
    // overwrite the type already stored in the item.
    if (tipo)
        declarar(t, {{"NFPROD_ID", F::ftInteger},
                     {"NFPROD_FK_PRODUTO", F::ftInteger},
                     {"NFPROD_FK_USUARIO", F::ftInteger},
                     {"NFPROD_FK_TIPO_ITEM", F::ftInteger}});
    else
        declarar(t, {{"NFPROD_ID", F::ftInteger},
                     {"NFPROD_FK_PRODUTO", F::ftInteger},
                     {"NFPROD_FK_USUARIO", F::ftInteger}});
    entidade.ler(
        t, QStringLiteral("SELECT NFPROD.NFPROD_ID,NFPROD.NFPROD_FK_PRODUTO,NFPROD.NFPROD_FK_USUARIO") +
               (tipo ? QStringLiteral(",NFPROD.NFPROD_FK_TIPO_ITEM") : QString()) +
               QStringLiteral(" FROM dbo.NFE_PROD NFPROD WHERE NFPROD.NFPROD_ID = ") + SqlText::Id(idItem));
    // When the item no longer exists the read returns no row and primeiro gives 0, which differs
    // from the id asked for. Failing here avoids editing an empty table.
    if (primeiro(t, "NFPROD_ID") != idItem)
        throw EErroGravacao(QStringLiteral("O item %1 não existe mais no servidor.").arg(idItem));
    t.Edit();
    t.FieldByName(QStringLiteral("NFPROD_FK_PRODUTO"))->SetAsInteger(idProduto);
    t.FieldByName(QStringLiteral("NFPROD_FK_USUARIO"))->SetAsInteger(o.usuario);
    if (tipo)
        t.FieldByName(QStringLiteral("NFPROD_FK_TIPO_ITEM"))->SetAsInteger(*tipo);
    t.Post();
    entidade.atualizar(t, SqlText::Id(idItem));
}

// The limit is inclusive: a text of exactly maximo characters passes.
void exigirTamanho(const QString& texto, int maximo, const QString& campo) {
    if (texto.size() > maximo)
        throw Exception(QStringLiteral("O campo %1 aceita no máximo %2 caracteres (informados %3).")
                            .arg(campo)
                            .arg(maximo)
                            .arg(texto.size()));
}

} // namespace

// Checks the fields in the order of the table below and returns the first refusal, or nullopt when
// all pass. The number in Recusa tells which field failed: 0 code, 1 description, 2 NCM, 3 unit
// and 4 type. Both gravarProdutoNovo and alterarProduto pass true for tipoEscolhido, so the type
// is left to callers that know what was selected.
std::optional<Recusa> validar(const ProdutoDigitado& p, bool tipoEscolhido, const QString& semTipo) {
    const struct {
        const QString& texto;
        int tamanho;
        const char* vazio;
        const char* nome;
    } campos[] = {
        {p.codigo, tamanhoCodigo, "Código do produto é obrigatório.", "Código"},
        {p.descricao, tamanhoDescricao, "Descrição do produto é obrigatório.", "Descrição"},
        {p.ncm, tamanhoNCM, "NCM do produto é obrigatório.", "NCM"},
        {p.unidade, tamanhoUnidade, "Unidade do produto é obrigatório.", "Unidade"},
    };
    for (int i = 0; i < 4; ++i) {
        // The test is on the trimmed text, so a field holding only blanks is refused as empty.
        if (campos[i].texto.trimmed().isEmpty())
            return Recusa{i, QString::fromUtf8(campos[i].vazio)};
        try {
            // The NCM of an edit is stored as typed; the others trimmed.
            exigirTamanho(i == 2 ? campos[i].texto : campos[i].texto.trimmed(), campos[i].tamanho,
                          QString::fromUtf8(campos[i].nome));
        } catch (const std::exception& e) {
            // The exception becomes a normal refusal, so an overlong text is reported with its
            // field number just like an empty one.
            return Recusa{i, mensagemDe(e)};
        }
    }
    if (!tipoEscolhido)
        return Recusa{4, semTipo};
    return std::nullopt;
}

// Removes only the point, the slash and the hyphen: "12.345.678/0001-90" becomes "12345678000190".
// Blanks and other characters stay.
QString digitosCnpj(const QString& cnpj) {
    QString s = cnpj;
    s.remove(u'.').remove(u'/').remove(u'-');
    return s;
}

// For new products only: " 1234.56.78" is stored as "12345678". alterarProduto keeps the NCM as
// typed and does not come through here.
QString ncmNovo(const QString& ncm) {
    return digitosCnpj(ncm.trimmed());
}

// The columns of PRODUTOS plus the type's description, matching what sqlProdutos selects for the
// lists.
void declararProduto(TFDMemTable& t) {
    declarar(t, {{"PROD_ID", F::ftInteger},
                 {"PROD_CODIGO", F::ftString},
                 {"PROD_DESCRICAO", F::ftString},
                 {"PROD_UNIDADE", F::ftString},
                 {"PROD_FK_EMPRESA", F::ftInteger},
                 {"PROD_NCM", F::ftString},
                 {"PROD_INTEGRADO", F::ftString},
                 {"PROD_FK_USUARIO", F::ftInteger},
                 {"PROD_FK_TIPO_ITEM", F::ftInteger},
                 {"TP_DESCRICAO", F::ftString}});
}

void declararTipoProduto(TFDMemTable& t) {
    declarar(t, {{"TP_ID", F::ftInteger}, {"TP_DESCRICAO", F::ftString}});
}

// filtro is appended as SQL, so it must be a finished condition without a leading AND, such as the
// one filtroPesquisa returns. The outer join keeps products that have no type, with an empty
// TP_DESCRICAO. Both windows get the same query apart from one blank.
QString sqlProdutos(Janela janela, qint64 empresa, const QString& filtro) {
    QString sql =
        janela == Janela::Gerenciar
            ? QStringLiteral("SELECT P.*,T.TP_DESCRICAO FROM dbo.PRODUTOS P LEFT OUTER JOIN TIPO_ITEM T "
                             "ON(T.TP_ID = P.PROD_FK_TIPO_ITEM) WHERE P.PROD_FK_EMPRESA = ")
            : QStringLiteral("SELECT P.*, T.TP_DESCRICAO FROM dbo.PRODUTOS P LEFT OUTER JOIN TIPO_ITEM T "
                             "ON(T.TP_ID = P.PROD_FK_TIPO_ITEM) WHERE P.PROD_FK_EMPRESA = ");
    sql += SqlText::Id(empresa);
    if (!filtro.isEmpty())
        sql += QStringLiteral(" AND ") + filtro;
    return sql + QStringLiteral(" ORDER BY P.PROD_CODIGO");
}

// Field 0 searches the code and field 1 the description. Another number gives an empty text, which
// sqlProdutos takes as no filter and so lists all the products of the company.
QString filtroPesquisa(int campo, const QString& texto) {
    // The column is compared upper-cased, so the text is too: lower-case input finds upper-case codes
    // whatever the server's collation.
    if (campo == 0)
        return QStringLiteral("UPPER(PROD_CODIGO) LIKE ") + SqlText::LikeContains(texto.toUpper());
    if (campo == 1)
        return QStringLiteral("UPPER(PROD_DESCRICAO) LIKE ") + SqlText::LikeContains(texto.toUpper());
    return QString();
}

// The windows differ in order: Gerenciar sorts the types by description, the others by id.
QString sqlTipoProduto(Janela janela) {
    return janela == Janela::Gerenciar ? QStringLiteral("SELECT * FROM dbo.TIPO_ITEM ORDER BY TP_DESCRICAO ")
                                       : QStringLiteral("SELECT * FROM dbo.TIPO_ITEM ORDER BY TP_ID");
}

QString sqlTipoItemProduto(int id) {
    return QStringLiteral("SELECT T.* FROM dbo.TIPO_ITEM T WHERE TP_ID = ") + SqlText::Id(id) +
           QStringLiteral(" ORDER BY TP_DESCRICAO ");
}

// Lists the note items that still have no product, from the cut-off day onwards. The outer join
// also yields notes without items, which the test on NFPROD_ID drops. Since NFPROD_FK_PRODUTO must
// be null, the joined product and type columns come back empty in each row. The date is written
// day first, so 5 March 2024 becomes "05.03.2024" and the server has to read it that way.
QString sqlListaProdutos(qint64 empresa, const QDate& corte) {
    return QStringLiteral(
               "SELECT    NFE.NFE_ID,NFE.NFE_NUMERO,NP.NFPROD_DESCPROD_EMIT,    NP.NFPROD_CODPROD_EMIT,"
               "NFE.NFE_DATA_CADASTRO,NP.NFPROD_FK_TIPO_ITEM,    P.PROD_CODIGO,P.PROD_DESCRICAO, "
               "NFE.NFE_RAZAO_EMIT,NFE.NFE_CNPJ_EMIT,    NP.NFPROD_FK_PRODUTO, NP.NFPROD_NCM, "
               "T.TP_DESCRICAO, P.PROD_ID, NP.NFPROD_ID   FROM NFE  LEFT OUTER JOIN NFE_PROD NP "
               "ON(NP.NFPROD_FK_NFE = NFE.NFE_ID)  LEFT OUTER JOIN PRODUTOS P ON(P.PROD_ID = "
               "NP.NFPROD_FK_PRODUTO)  LEFT OUTER JOIN TIPO_ITEM T ON(T.TP_ID = P.PROD_FK_TIPO_ITEM)  "
               "WHERE NFE.NFE_FK_EMPRESA = ") +
           SqlText::Id(empresa) +
           QStringLiteral(" AND NP.NFPROD_ID IS NOT NULL AND NP.NFPROD_FK_PRODUTO IS NULL ") +
           QStringLiteral(" AND NFE.NFE_SITUACAO = ") + lit(QStringLiteral("A")) + QStringLiteral(" ") +
           QStringLiteral(" AND NFE.NFE_TIPO = ") + lit(QStringLiteral("N")) +
           QStringLiteral(" AND NFE.NFE_DATA_CADASTRO >= ") +
           lit(corte.toString(QStringLiteral("dd.MM.yyyy"))) +
           QStringLiteral(" ORDER BY NFE.NFE_NUMERO, NP.NFPROD_CODPROD_EMIT ");
}

// Nothing is caught here, so an exception from the read reaches the caller, unlike in
// getTipoProduto.
TFDMemTable getListaProdutos(const TRestServerConfig& servidor, qint64 empresa, const QDate& corte) {
    TFDMemTable t;
    declararListaProdutos(t);
    Cadastro::lerLista(servidor, t, sqlListaProdutos(empresa, corte));
    return t;
}

// The names match the columns that sqlListaProdutos selects; change the two together.
void declararListaProdutos(TFDMemTable& t) {
    declarar(t, {{"NFE_ID", F::ftInteger},
                 {"NFE_NUMERO", F::ftString},
                 {"NFPROD_DESCPROD_EMIT", F::ftString},
                 {"NFPROD_CODPROD_EMIT", F::ftString},
                 {"NFE_DATA_CADASTRO", F::ftDateTime},
                 {"NFPROD_FK_TIPO_ITEM", F::ftInteger},
                 {"PROD_CODIGO", F::ftString},
                 {"PROD_DESCRICAO", F::ftString},
                 {"NFE_RAZAO_EMIT", F::ftString},
                 {"NFE_CNPJ_EMIT", F::ftString},
                 {"NFPROD_FK_PRODUTO", F::ftInteger},
                 {"NFPROD_NCM", F::ftString},
                 {"TP_DESCRICAO", F::ftString},
                 {"PROD_ID", F::ftInteger},
                 {"NFPROD_ID", F::ftInteger}});
}

// The result says whether a product was found. A failed read throws instead, so false does not
// stand for an error here.
bool getProdutos(const TRestServerConfig& servidor, Janela janela, qint64 empresa, const QString& filtro,
                 TFDMemTable& tableProduto) {
    declararProduto(tableProduto);
    TRestEntityTarvelin entidade(servidor, QStringLiteral("PRODUTOS"), QStringLiteral("PROD_ID"));
    entidade.ler(tableProduto, sqlProdutos(janela, empresa, filtro));
    return primeiro(tableProduto, "PROD_ID") > 0;
}

// Returns true after a successful read even when there are no types; false means the read failed
// and the table was emptied.
bool getTipoProduto(const TRestServerConfig& servidor, Janela janela, TFDMemTable& tableTipoProduto) {
    declararTipoProduto(tableTipoProduto);
    try {
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(tableTipoProduto, sqlTipoProduto(janela));
        return true;
    } catch (const std::exception& e) {
        // The lists show empty; the cause is kept.
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("RelacaoProdutos.getTipoProduto"),
                                 mensagemDe(e));
        tableTipoProduto.EmptyDataSet();
        return false;
    }
}

// Here false covers two cases, a type that does not exist and a failed read; only the second one
// leaves an entry in the log.
bool getTipoItemProduto(const TRestServerConfig& servidor, int id, TFDMemTable& tableTipoItemProduto) {
    declararTipoProduto(tableTipoItemProduto);
    try {
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(tableTipoItemProduto, sqlTipoItemProduto(id));
        return primeiro(tableTipoItemProduto, "TP_ID") > 0;
    } catch (const std::exception& e) {
        // The lists show empty; the cause is kept.
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("RelacaoProdutos.getTipoItemProduto"),
                                 mensagemDe(e));
        tableTipoItemProduto.EmptyDataSet();
        return false;
    }
}

// Links an item to an existing product. The supplier comes first because the relation needs its
// id, and the item comes last: if an earlier step fails the item keeps its previous link. Running
// it again is then possible without duplicates, since fornecedor and relacao reuse the rows they
// find.
void relacionarProduto(const Origem& origem, const ItemRelacao& item, qint64 idProduto) {
    if (idProduto < 1)
        throw Exception(QStringLiteral("Não há itens para serem relacionados."));
    Passos passos;
    try {
        const qint64 idFornecedor = fornecedor(origem, item, passos);
        relacao(origem, item, idProduto, idFornecedor, passos);
        // No type is passed, so the item keeps the one it has.
        apontarItem(origem, item.id, idProduto, std::nullopt);
    } catch (const std::exception& e) {
        passos.falhou(e);
    }
}

// Creates a product and moves the item to it. The steps run in this order: product, supplier,
// removal of the old relation, item, new relation. If the last one fails after product 31 and
// supplier 12 were created for item 50, with no old relation removed, the message reads "Já
// gravado: produto 31, fornecedor 12, item 50." and then gives the cause.
ProdutoNovo gravarProdutoNovo(const Origem& origem, Janela janela, const ItemRelacao& item,
                              const ProdutoDigitado& novo) {
    if (const auto recusa = validar(novo, true, QString()))
        throw Exception(recusa->mensagem);
    const QString codigo = novo.codigo.trimmed();
    TRestEntityTarvelin entidade(origem.servidor, QStringLiteral("PRODUTOS"), QStringLiteral("PROD_ID"));
    TFDMemTable t;
    declararLinhaProduto(t);
    try {
        // Both sides are compared in upper case, so "ab1" is refused when "AB1" exists in the same
        // company.
        entidade.ler(t, QStringLiteral("SELECT P.PROD_ID,P.PROD_CODIGO,P.PROD_DESCRICAO,P.PROD_UNIDADE,"
                                       "P.PROD_FK_EMPRESA,P.PROD_NCM,P.PROD_INTEGRADO,P.PROD_FK_USUARIO,"
                                       "P.PROD_FK_TIPO_ITEM FROM dbo.PRODUTOS P WHERE P.PROD_FK_EMPRESA = ") +
                            SqlText::Id(origem.empresa) + QStringLiteral(" AND UPPER(P.PROD_CODIGO) = ") +
                            lit(codigo.toUpper()));
    } catch (const std::exception& e) {
        // A fresh Passos has no steps, so the message names only the cause: nothing has been
        // written at this point.
        Passos().falhou(e);
    }
    // Thrown outside the try blocks on purpose of type: inside them falhou would turn it into a
    // plain Exception and callers could no longer catch ECodigoDuplicado.
    if (primeiro(t, "PROD_ID") > 0)
        throw ECodigoDuplicado(QStringLiteral("Já existe um produto cadastrado com o código informado.\rPor "
                                              "favor verifique ou informe outro código."));
    Passos passos;
    ProdutoNovo r;
    try {
        r.id = novoId(entidade, QStringLiteral("GERA_ID_PRODUTO"));
        t.EmptyDataSet();
        t.Append();
        t.FieldByName(QStringLiteral("PROD_ID"))->SetAsInteger(r.id);
        t.FieldByName(QStringLiteral("PROD_CODIGO"))->SetValue(codigo);
        t.FieldByName(QStringLiteral("PROD_DESCRICAO"))->SetValue(novo.descricao.trimmed());
        t.FieldByName(QStringLiteral("PROD_UNIDADE"))->SetValue(novo.unidade.trimmed());
        t.FieldByName(QStringLiteral("PROD_FK_EMPRESA"))->SetAsInteger(origem.empresa);
        t.FieldByName(QStringLiteral("PROD_NCM"))->SetValue(ncmNovo(novo.ncm));
        t.FieldByName(QStringLiteral("PROD_INTEGRADO"))->SetValue(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("PROD_FK_USUARIO"))->SetAsInteger(origem.usuario);
        // Without a chosen type the field is left unset in the new row.
        if (novo.tipo)
            t.FieldByName(QStringLiteral("PROD_FK_TIPO_ITEM"))->SetAsInteger(*novo.tipo);
        t.Post();
        entidade.inserir(t);
        passos.feito(QStringLiteral("produto %1").arg(r.id));
        const qint64 idFornecedor = fornecedor(origem, item, passos);
        // The item leaves its old product: that product's relation with this supplier goes with it.
        if (item.idProduto > 0 && idFornecedor > 0 &&
            excluirRelacaoProduto(origem, item.idProduto, idFornecedor))
            passos.feito(QStringLiteral("relação antiga removida"));
        // Only the Estoque window passes the chosen type on to the item; from other windows the
        // item keeps its own.
        apontarItem(origem, item.id, r.id, janela == Janela::Estoque ? novo.tipo : std::nullopt);
        passos.feito(QStringLiteral("item %1").arg(item.id));
        relacao(origem, item, r.id, idFornecedor, passos);
    } catch (const std::exception& e) {
        passos.falhou(e);
    }
    return r;
}

// Removes one relation between the product and the supplier, the first row the query returns,
// whatever supplier code it holds. It does not throw: a failure is logged and gives false, as does
// finding no row, so gravarProdutoNovo carries on in both cases.
bool excluirRelacaoProduto(const Origem& origem, qint64 idProduto, qint64 idFornecedor) {
    try {
        TRestEntityTarvelin entidade(origem.servidor, QStringLiteral("RELACAO_PROD_FORNEC"),
                                     QStringLiteral("RELPF_ID"));
        TFDMemTable t;
        declararRelacao(t);
        entidade.ler(t, QStringLiteral("SELECT * FROM RELACAO_PROD_FORNEC WHERE RELPF_FK_EMPRESA = ") +
                            SqlText::Id(origem.empresa) + QStringLiteral(" AND RELPF_FK_PRODUTO = ") +
                            SqlText::Id(idProduto) + QStringLiteral(" AND RELPF_FK_FORNECEDOR = ") +
                            SqlText::Id(idFornecedor));
        const qint64 id = primeiro(t, "RELPF_ID");
        if (id <= 0)
            return false;
        entidade.excluir(t, SqlText::Id(id));
        return true;
    } catch (const std::exception& e) {
        origem.servidor.log().registrar(
            NivelRegistro::Erro, QStringLiteral("RelacaoProdutos.excluirRelacaoProduto"), mensagemDe(e));
        return false;
    }
}

// Updates a product and, from the Estoque window, the item it was opened from. Nothing is wrapped
// by Passos here, so ECodigoDuplicado and EErroGravacao reach the caller with their own types.
void alterarProduto(const Origem& origem, Janela janela, qint64 idProduto, const QString& codigoGuardado,
                    const ProdutoDigitado& editado, qint64 idItem) {
    if (const auto recusa = validar(editado, true, QString()))
        throw Exception(recusa->mensagem);
    const QString codigo = editado.codigo.trimmed();
    TRestEntityTarvelin entidade(origem.servidor, QStringLiteral("PRODUTOS"), QStringLiteral("PROD_ID"));
    TFDMemTable t;
    declararLinhaProduto(t);
    const QString colunas = QStringLiteral(
        "SELECT P.PROD_ID,P.PROD_CODIGO,P.PROD_DESCRICAO,P.PROD_UNIDADE,P.PROD_FK_EMPRESA,P.PROD_NCM,"
        "P.PROD_INTEGRADO,P.PROD_FK_USUARIO,P.PROD_FK_TIPO_ITEM FROM dbo.PRODUTOS P WHERE P.PROD_FK_EMPRESA "
        "= ");
    // An unchanged code skips the duplicate query. The comparison is case-sensitive, so going from
    // "ab1" to "AB1" does run it, and the condition on PROD_ID keeps the product from clashing
    // with itself.
    if (codigo != codigoGuardado) {
        // Another product of the company with this code; the product itself may change the case of its own.
        entidade.ler(t, colunas + SqlText::Id(origem.empresa) +
                            QStringLiteral(" AND UPPER(P.PROD_CODIGO) = ") + lit(codigo.toUpper()) +
                            QStringLiteral(" AND P.PROD_ID <> ") + SqlText::Id(idProduto));
        if (primeiro(t, "PROD_ID") > 0)
            throw ECodigoDuplicado(
                QStringLiteral("O Código informado já está sendo usando em outro produto."));
    }
    // Reads into the same table again, because the duplicate query may have used it; the edit
    // below needs the product's own row.
    entidade.ler(t, colunas + SqlText::Id(origem.empresa) + QStringLiteral(" AND P.PROD_ID = ") +
                        SqlText::Id(idProduto));
    if (primeiro(t, "PROD_ID") == idProduto) {
        t.Edit();
        t.FieldByName(QStringLiteral("PROD_CODIGO"))->SetValue(codigo);
        t.FieldByName(QStringLiteral("PROD_DESCRICAO"))->SetValue(editado.descricao.trimmed());
        t.FieldByName(QStringLiteral("PROD_UNIDADE"))->SetValue(editado.unidade.trimmed());
        // Stored untrimmed and with its punctuation, which is why validar measures the NCM without
        // trimming it.
        t.FieldByName(QStringLiteral("PROD_NCM"))->SetValue(editado.ncm);
        t.FieldByName(QStringLiteral("PROD_INTEGRADO"))->SetValue(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("PROD_FK_USUARIO"))->SetAsInteger(origem.usuario);
        // Without a chosen type the field keeps the value just read, so the update does not clear
        // it.
        if (editado.tipo)
            t.FieldByName(QStringLiteral("PROD_FK_TIPO_ITEM"))->SetAsInteger(*editado.tipo);
        t.Post();
        entidade.atualizar(t, SqlText::Id(idProduto));
    }
    // Runs after the product update, so a failure here leaves the product already changed. The
    // item receives the type too, when one was chosen.
    if (janela == Janela::Estoque && idItem > 0)
        apontarItem(origem, idItem, idProduto, editado.tipo);
}

} // namespace controleEstoque
