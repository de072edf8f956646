/*
 * Builds the SQL, table layouts and rules for the items of a fiscal note and the cost-centre
 * shares of each item, and writes the changes back through the REST entity layer. A read declares
 * the layout of a memory table first and then fills it with the matching statement. A write reads
 * the current row again, edits and posts it locally, and then sends it by id, so decisions rest on
 * what the server holds at that moment. The batch functions repeat the single-item writes, log
 * each failure and carry on. For shares, abrirAlocacao works out the free amount and validarCota
 * checks an entry against it before gravarCentroCustoItem stores it.
 */
#include "ItensNF.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

namespace itens {

namespace {

using F = TFieldType;

using Cadastro::declarar;

QString lit(const QString& texto) {
    return SqlText::QuotedStr(texto);
}

// The item's columns an update needs: its key and CFOP, and those it sets. The others the read
// fetches are left undeclared, so they stay out of the update and keep what the server holds (an
// empty one would travel back as 0 or empty text).
void declararEdicao(TFDMemTable& t) {
    declarar(t, {{"NFPROD_ID", F::ftInteger},
                 {"NFPROD_CFOP", F::ftString},
                 {"NFPROD_FK_TIPO_ITEM", F::ftInteger},
                 {"NFPROD_FK_USUARIO", F::ftInteger},
                 {"NFPROD_NUM_PED", F::ftString},
                 {"NFPROD_NUM_ITEM_PED", F::ftString},
                 {"NFPROD_CONTROLE_ESTOQUE", F::ftString}});
}

// One share as the table holds it, for its insert and its removal.
void declararCota(TFDMemTable& t) {
    declarar(t, {{"NFPRODCC_ID", F::ftInteger},
                 {"NFPRODCC_FK_NFPROD", F::ftInteger},
                 {"NFPRODCC_FK_CENTRO_CUSTO", F::ftInteger},
                 {"NFPRODCC_TIPO", F::ftString},
                 {"NFPRODCC_VALOR", F::ftFloat},
                 {"NFPRODCC_FK_USUARIO", F::ftInteger}});
}

// The column list stops without a trailing blank or FROM, because lerItem appends either the use
// type column or a single blank before the rest of the statement.
const QString colunasItem = QStringLiteral(
    "SELECT NFPROD.NFPROD_ID,NFPROD.NFPROD_CFOP,NFPROD.NFPROD_CODPROD_EMIT,NFPROD.NFPROD_DESCPROD_EMIT, "
    "NFPROD.NFPROD_FK_NFE,NFPROD.NFPROD_FK_PRODUTO,NFPROD.NFPROD_NCM,NFPROD.NFPROD_QTDE,NFPROD.NFPROD_QTDE, "
    "NFPROD.NFPROD_VALOR_TOTAL,NFPROD.NFPROD_VALOR_UNITARIO");

// Reads one item for an update; `comTipo` also reads its use type. Throws when it is gone.
void lerItem(TRestEntityTarvelin& entidade, TFDMemTable& t, qint64 id, bool comTipo) {
    // The columns must be declared before the read, since the declared set decides what a later
    // update carries.
    declararEdicao(t);
    entidade.ler(t, colunasItem + (comTipo ? QStringLiteral(",NFPROD_FK_TIPO_ITEM ") : QStringLiteral(" ")) +
                        QStringLiteral(" FROM dbo.NFE_PROD NFPROD WHERE NFPROD.NFPROD_ID = ") +
                        SqlText::Id(id));
    t.First();
    // The id is compared as well as the emptiness, so a row that is not the requested one is never
    // edited by mistake.
    if (t.IsEmpty() || t.FieldByName(QStringLiteral("NFPROD_ID"))->AsLargeInt() != id)
        throw EErroGravacao(QStringLiteral("O item %1 não existe mais no servidor.").arg(id));
    // The table is handed back in edit mode: the caller sets its fields and must call Post before
    // atualizar.
    t.Edit();
}

void definirTipo(TFDMemTable& t, int tipo) {
    TField* f = t.FieldByName(QStringLiteral("NFPROD_FK_TIPO_ITEM"));
    // Zero or a negative type means no type, and the field is cleared instead of holding 0, which
    // would read as a reference to a type with that id.
    if (tipo > 0)
        f->SetAsInteger(tipo);
    else
        f->Clear();
}

bool cfopDoTipoRestrito(const QString& cfop) {
    return cfop == QLatin1String("5949") || cfop == QLatin1String("6949");
}

} // namespace

// CFOPs whose items keep the use type they already have. The entries stand in pairs that differ
// only in the first digit, such as 5902 and 6902, and two pairs make one line in textoListaCfop,
// so a new code should come with its partner and keep the total a multiple of four. The list is
// built once, on first use, and handed out by reference.
const QStringList& cfopsSemAlteracaoTipoItem() {
    static const QStringList lista{
        QStringLiteral("5902"), QStringLiteral("6902"), QStringLiteral("5925"), QStringLiteral("6925"),
        QStringLiteral("5909"), QStringLiteral("6909"), QStringLiteral("5916"), QStringLiteral("6916"),
        QStringLiteral("5124"), QStringLiteral("6124"), QStringLiteral("5125"), QStringLiteral("6125"),
        QStringLiteral("5901"), QStringLiteral("6901"), QStringLiteral("5903"), QStringLiteral("6903"),
        QStringLiteral("5915"), QStringLiteral("6915"), QStringLiteral("5924"), QStringLiteral("6924"),
        QStringLiteral("5554"), QStringLiteral("6554"), QStringLiteral("5920"), QStringLiteral("6920"),
        QStringLiteral("5921"), QStringLiteral("6921"), QStringLiteral("5919"), QStringLiteral("6919"),
        QStringLiteral("5949"), QStringLiteral("6949"), QStringLiteral("5923"), QStringLiteral("6923"),
        QStringLiteral("5910"), QStringLiteral("6910"), QStringLiteral("5908"), QStringLiteral("6908"),
        QStringLiteral("5911"), QStringLiteral("6911"), QStringLiteral("5914"), QStringLiteral("6914")};
    return lista;
}

bool cfopSemAlteracao(const QString& cfop) {
    // This compares whole entries without trimming: "5902" matches, while "5902 " or "5.902" does
    // not and would be treated as a CFOP whose type may change.
    return cfopsSemAlteracaoTipoItem().contains(cfop, Qt::CaseInsensitive);
}

QString textoListaCfop() {
    const QStringList& l = cfopsSemAlteracaoTipoItem();
    // The first, empty entry makes the joined text begin with a line break, so the list starts on
    // its own line when it follows other message text.
    QStringList linhas{QString()};
    // Each pass takes four codes, giving lines such as "5902 - 6902   |   5925 - 6925"; the
    // present 40 codes make ten lines. The bound i + 3 keeps the index inside the list, and one to
    // three codes left at the end would not be shown.
    for (qsizetype i = 0; i + 3 < l.size(); i += 4)
        linhas << l[i] + QStringLiteral(" - ") + l[i + 1] + QStringLiteral("   |   ") + l[i + 2] +
                      QStringLiteral(" - ") + l[i + 3];
    return linhas.join(u'\n');
}

TFDMemTable getCentroCustoDetalhe(const TRestServerConfig& servidor, qint64 empresa, qint64 idItem) {
    TFDMemTable t;
    declararDetalhe(t);
    Cadastro::lerLista(servidor, t, sqlCentroCustoDetalhe(empresa, idItem));
    return t;
}

TFDMemTable getTipoItem(const TRestServerConfig& servidor) {
    TFDMemTable t;
    declararTipoItem(t);
    Cadastro::lerLista(servidor, t, sqlTipoItem());
    return t;
}

TFDMemTable getItensNF(const TRestServerConfig& servidor, qint64 idNFe) {
    TFDMemTable t;
    declararItens(t);
    Cadastro::lerLista(servidor, t, sqlItensNF(idNFe));
    return t;
}

QString sqlItensNF(qint64 idNFe) {
    // Both joins are outer, so an item with no linked product or use type still appears. For such
    // an item P.PROD_CODIGO is null, the CASE comparison is not true, and the ELSE text stands in
    // as PRODUTOINTERNO. Ordering by the item id keeps the rows in the same order from one read to
    // the next.
    return QStringLiteral(
               "SELECT NP.*, P.PROD_CODIGO,P.PROD_DESCRICAO,T.TP_DESCRICAO, CASE WHEN P.PROD_CODIGO <> ") +
           lit(QString()) + QStringLiteral(" THEN ") + QStringLiteral("P.PROD_CODIGO + ") +
           lit(QStringLiteral("  |  ")) + QStringLiteral("+ P.PROD_DESCRICAO ") + QStringLiteral("ELSE ") +
           lit(QStringLiteral("PRODUTO NÃO RELACIONADO")) + QStringLiteral(" END AS PRODUTOINTERNO, ") +
           QStringLiteral("(NFPROD_NUM_PED + ") + lit(QStringLiteral(" - ")) +
           QStringLiteral("+NFPROD_NUM_ITEM_PED)AS INFOPEDIDO ") + QStringLiteral("FROM dbo.NFE_PROD NP ") +
           QStringLiteral("LEFT OUTER JOIN dbo.PRODUTOS P ON(P.PROD_ID = NP.NFPROD_FK_PRODUTO) ") +
           QStringLiteral("LEFT OUTER JOIN dbo.TIPO_ITEM T ON(T.TP_ID = NP.NFPROD_FK_TIPO_ITEM) ") +
           QStringLiteral("WHERE NP.NFPROD_FK_NFE =  ") + SqlText::Id(idNFe) +
           QStringLiteral(" ORDER BY NP.NFPROD_ID");
}

QString sqlCentroCustoDetalhe(qint64 empresa, qint64 idItem) {
    // The company is part of an inner join, so a share whose cost centre belongs to another
    // company drops out of the result. Rows come by ascending share value.
    return QStringLiteral("SELECT C.CC_CODIGO, C.CC_DESCRICAO,CP.* FROM NFE_PROD_CENTRO_CUSTO CP  INNER JOIN "
                          "CENTRO_CUSTO C ON (CC_ID = NFPRODCC_FK_CENTRO_CUSTO AND C.CC_FK_EMPRESA = ") +
           SqlText::Id(empresa) + QStringLiteral(") ") + QStringLiteral("WHERE NFPRODCC_FK_NFPROD = ") +
           SqlText::Id(idItem) + QStringLiteral(" ") + QStringLiteral("ORDER BY CP.NFPRODCC_VALOR ");
}

QString sqlTipoItem() {
    return QStringLiteral("SELECT T.* FROM dbo.TIPO_ITEM T ORDER BY TP_DESCRICAO");
}

QString sqlCentroCustoItem(qint64 idItem) {
    // Unlike sqlCentroCustoDetalhe, this one does not filter by company: it returns each share of
    // the item whose cost centre exists.
    return QStringLiteral(
               "SELECT NFCC.*, C.CC_CODIGO,C.CC_DESCRICAO FROM dbo.NFE_PROD_CENTRO_CUSTO NFCC INNER "
               "JOIN dbo.CENTRO_CUSTO C ON(C.CC_ID = NFCC.NFPRODCC_FK_CENTRO_CUSTO) WHERE "
               "NFCC.NFPRODCC_FK_NFPROD = ") +
           SqlText::Id(idItem);
}

QString sqlCentroCusto(qint64 empresa) {
    // Only cost centres in situation A are listed, while sqlExisteCentroCusto ignores the
    // situation. A code can therefore be reported as existing without appearing in this list.
    return QStringLiteral("SELECT C.* FROM dbo.CENTRO_CUSTO C WHERE CC_SITUACAO = ") +
           lit(QStringLiteral("A")) + QStringLiteral(" AND C.CC_FK_EMPRESA = ") + SqlText::Id(empresa) +
           QStringLiteral(" ORDER BY C.CC_DESCRICAO ");
}

QString sqlExisteCentroCusto(qint64 empresa, const QString& codigo) {
    return QStringLiteral("SELECT C.* FROM dbo.CENTRO_CUSTO C WHERE C.CC_FK_EMPRESA = ") +
           SqlText::Id(empresa) + QStringLiteral(" AND CC_CODIGO = ") + lit(codigo);
}

void declararItens(TFDMemTable& t) {
    // PRODUTOINTERNO and INFOPEDIDO are the aliases computed by sqlItensNF, so those names must
    // stay the same in both places. The statement does not name selecionar, the only boolean here.
    declarar(t, {{"NFPROD_ID", F::ftInteger},
                 {"NFPROD_FK_NFE", F::ftInteger},
                 {"NFPROD_CODPROD_EMIT", F::ftString},
                 {"NFPROD_DESCPROD_EMIT", F::ftString},
                 {"NFPROD_QTDE", F::ftFloat},
                 {"NFPROD_VALOR_UNITARIO", F::ftFloat},
                 {"NFPROD_CFOP", F::ftString},
                 {"NFPROD_VALOR_TOTAL", F::ftFloat},
                 {"NFPROD_FK_PRODUTO", F::ftInteger},
                 {"NFPROD_NCM", F::ftString},
                 {"PROD_CODIGO", F::ftString},
                 {"PROD_DESCRICAO", F::ftString},
                 {"NFPROD_NUM_PED", F::ftString},
                 {"NFPROD_NUM_ITEM_PED", F::ftString},
                 {"NFPROD_CONTROLE_ESTOQUE", F::ftString},
                 {"NFPROD_FK_TIPO_ITEM", F::ftInteger},
                 {"TP_DESCRICAO", F::ftString},
                 {"PRODUTOINTERNO", F::ftString},
                 {"INFOPEDIDO", F::ftString},
                 {"selecionar", F::ftBoolean}});
}

void declararDetalhe(TFDMemTable& t) {
    declarar(t, {{"CC_CODIGO", F::ftString},        {"CC_DESCRICAO", F::ftString},
                 {"NFPRODCC_VALOR", F::ftFloat},    {"NFPRODCC_QTD", F::ftFloat},
                 {"NFPRODCC_VLR_UNIT", F::ftFloat}, {"NFPRODCC_VLR_TOTAL", F::ftFloat},
                 {"QTD_ITEM", F::ftFloat},          {"VLR_UNIT_ITEM", F::ftFloat},
                 {"VLR_TOTAL_ITEM", F::ftFloat},    {"ALIQ_ICMS_ITEM", F::ftFloat},
                 {"ALIQ_IPI_ITEM", F::ftFloat},     {"ALIQ_PIS_ITEM", F::ftFloat},
                 {"ALIQ_COFINS_ITEM", F::ftFloat},  {"ICMS_PERC_REDUCAO", F::ftFloat},
                 {"ICMS_ST_IVA", F::ftFloat},       {"ICMS_ST_BC", F::ftFloat},
                 {"ICMS_ST_VLR", F::ftFloat},       {"ICMS_ST_ALIQ_OP_INTERNA", F::ftFloat},
                 {"BASE_ICMS", F::ftFloat},         {"BASE_IPI", F::ftFloat},
                 {"BASE_PIS", F::ftFloat},          {"BASE_COFINS", F::ftFloat},
                 {"ICMS_VLR", F::ftFloat},          {"IPI_VLR", F::ftFloat},
                 {"PIS_VLR", F::ftFloat},           {"COFINS_VLR", F::ftFloat}});
}

void declararTipoItem(TFDMemTable& t) {
    declarar(t, {{"TP_ID", F::ftInteger}, {"TP_DESCRICAO", F::ftString}});
}

void declararCotas(TFDMemTable& t) {
    // These are the columns of declararCota plus the cost centre's description and code, which
    // sqlCentroCustoItem joins in. They are kept apart because the two extra ones belong to
    // another table and have no place in a share's insert or update.
    declarar(t, {{"NFPRODCC_ID", F::ftInteger},
                 {"NFPRODCC_FK_NFPROD", F::ftInteger},
                 {"NFPRODCC_FK_CENTRO_CUSTO", F::ftInteger},
                 {"NFPRODCC_TIPO", F::ftString},
                 {"NFPRODCC_VALOR", F::ftFloat},
                 {"NFPRODCC_FK_USUARIO", F::ftInteger},
                 {"CC_DESCRICAO", F::ftString},
                 {"CC_CODIGO", F::ftString}});
}

void declararCentroCusto(TFDMemTable& t) {
    declarar(t, {{"CC_ID", F::ftInteger},
                 {"CC_FK_EMPRESA", F::ftInteger},
                 {"CC_DESCRICAO", F::ftString},
                 {"CC_CODIGO", F::ftString},
                 {"CC_DATA_CADASTRO", F::ftDateTime},
                 {"CC_FK_USUARIO", F::ftInteger},
                 {"CC_SITUACAO", F::ftString}});
}

// Turns a float field into a Decimal for exact arithmetic. A field without a value counts as zero,
// whereas a number Decimal cannot take raises an error naming the field, so it never passes
// silently as zero.
Decimal decimalDe(const TFDMemTable& t, const QString& campo) {
    const QVariant v = t.FieldByName(campo)->Value();
    if (!v.isValid())
        return Decimal();
    const std::optional<Decimal> d = Decimal::deDouble(v.toDouble());
    if (!d)
        throw Exception(QStringLiteral("Valor fora do esperado em %1.").arg(campo));
    return *d;
}

// Decides the type an edited item ends up with; 0 means none, and definirTipo then clears the
// field. The CFOP rule comes first: with 5902 and old type 7 the result is 7 whatever was picked.
// With 5102, position 0 gives 0, and a later position gives the chosen type unless that is
// tipoRestrito.
int tipoDoEditor(const QString& cfop, int tipoAntigo, int posicao, std::optional<int> tipoEscolhido) {
    if (cfopSemAlteracao(cfop))
        return tipoAntigo;
    // The list's first entry counts as no choice in the editor.
    if (posicao > 0 && tipoEscolhido) {
        // On a CFOP that does not admit it, the restricted type is dropped to 0 without an error,
        // so the rest of the edit is still saved.
        if (*tipoEscolhido == tipoRestrito)
            return cfopDoTipoRestrito(cfop) ? tipoRestrito : 0;
        return *tipoEscolhido;
    }
    return 0;
}

// An empty result means "do not set this type", which differs from the 0 of tipoDoEditor: there
// the item's type is cleared, here the caller skips setting it.
std::optional<int> tipoDoLote(const QString& cfop, int tipoEscolhido) {
    if (tipoEscolhido == tipoRestrito && !cfopDoTipoRestrito(cfop))
        return std::nullopt;
    return tipoEscolhido;
}

void validarPedido(const QString& numPed, const QString& numItemPed) {
    // Lengths are counted in QString units, and a text exactly at the limit passes. Refusing here
    // gives the user both numbers, the limit and the length typed, before any request is made.
    if (numPed.size() > tamanhoNumPed)
        throw Exception(QStringLiteral("O número do pedido aceita no máximo %1 caracteres (informados %2).")
                            .arg(tamanhoNumPed)
                            .arg(numPed.size()));
    if (numItemPed.size() > tamanhoNumItemPed)
        throw Exception(QStringLiteral("O item do pedido aceita no máximo %1 caracteres (informados %2).")
                            .arg(tamanhoNumItemPed)
                            .arg(numItemPed.size()));
}

void gravarItem(const TRestServerConfig& servidor, const ItemEditado& item) {
    // This runs before the entity is used, so an order text that is too long fails without a read
    // or a write.
    validarPedido(item.numPed, item.numItemPed);
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROD"), QStringLiteral("NFPROD_ID"));
    TFDMemTable t;
    lerItem(entidade, t, item.id, true);
    // The type rule uses the CFOP just read from the server, not one supplied by the editor.
    const QString cfop = t.FieldByName(QStringLiteral("NFPROD_CFOP"))->AsString();
    t.FieldByName(QStringLiteral("NFPROD_CONTROLE_ESTOQUE"))->SetAsString(QStringLiteral("N"));
    t.FieldByName(QStringLiteral("NFPROD_NUM_PED"))->SetAsString(item.numPed);
    t.FieldByName(QStringLiteral("NFPROD_NUM_ITEM_PED"))->SetAsString(item.numItemPed);
    definirTipo(t, tipoDoEditor(cfop, item.tipoAntigo, item.posicao, item.tipoEscolhido));
    t.FieldByName(QStringLiteral("NFPROD_FK_USUARIO"))->SetAsInteger(item.usuario);
    t.Post();
    entidade.atualizar(t, SqlText::Id(item.id));
}

void gravarPedidoItem(const TRestServerConfig& servidor, qint64 id, const QString& numPedido, int numeroItem,
                      qint64 usuario) {
    // The length of numPedido is not checked here; gravarPedidoCompraTodos does it once for the
    // whole batch, and any other caller has to run validarPedido itself.
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROD"), QStringLiteral("NFPROD_ID"));
    TFDMemTable t;
    lerItem(entidade, t, id, false);
    t.FieldByName(QStringLiteral("NFPROD_NUM_PED"))->SetAsString(numPedido);
    t.FieldByName(QStringLiteral("NFPROD_NUM_ITEM_PED"))->SetAsString(QString::number(numeroItem));
    t.FieldByName(QStringLiteral("NFPROD_FK_USUARIO"))->SetAsInteger(usuario);
    t.Post();
    entidade.atualizar(t, SqlText::Id(id));
}

void gravarTipoItem(const TRestServerConfig& servidor, qint64 id, int tipo, qint64 usuario) {
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROD"), QStringLiteral("NFPROD_ID"));
    TFDMemTable t;
    lerItem(entidade, t, id, false);
    // The CFOP is judged again on the row just read, because the one the batch filtered by came
    // from the caller's list and may be out of date.
    const std::optional<int> novo =
        tipoDoLote(t.FieldByName(QStringLiteral("NFPROD_CFOP"))->AsString(), tipo);
    if (novo)
        definirTipo(t, *novo);
    t.FieldByName(QStringLiteral("NFPROD_FK_USUARIO"))->SetAsInteger(usuario);
    t.Post();
    entidade.atualizar(t, SqlText::Id(id));
}

bool gravarPedidoCompraTodos(const TRestServerConfig& servidor, const QList<ItemLote>& itens,
                             const QString& numPedido, qint64 usuario) {
    // This stands outside the loop's try, so an order number that is too long throws to the caller
    // before the first item is written instead of failing once per item.
    validarPedido(numPedido, QString());
    // Order item numbers start at 13, as the firm's purchase system expects them.
    int contador = 12;
    bool todos = true;
    for (const ItemLote& item : itens) {
        // The counter moves before the attempt, so a failed item still uses up its number: if the
        // second of three items fails, the others hold 13 and 15. The numbers thus follow the
        // position in the list, not the count of successes.
        ++contador;
        try {
            gravarPedidoItem(servidor, item.id, numPedido, contador, usuario);
        } catch (const std::exception& e) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("itens.gravarPedidoCompraTodos"),
                                     mensagemDe(e));
            // A failure only marks the result. Items already written stay written and the
            // following ones are still tried, so false means that at least one item failed, not
            // that nothing was saved.
            todos = false;
        }
    }
    return todos;
}

bool gravarTipoItemTodos(const TRestServerConfig& servidor, const QList<ItemLote>& itens, int tipo,
                         qint64 usuario) {
    // Without a chosen type nothing is written. The batch cannot be used to clear types, although
    // definirTipo would do so for 0.
    if (tipo <= 0)
        return false;
    bool todos = true;
    for (const ItemLote& item : itens) {
        // Items with a locked CFOP are passed over without a request and do not count as failures,
        // so a list made up only of them returns true, as does an empty list.
        if (cfopSemAlteracao(item.cfop))
            continue;
        try {
            gravarTipoItem(servidor, item.id, tipo, usuario);
        } catch (const std::exception& e) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("itens.gravarTipoItemTodos"),
                                     mensagemDe(e));
            todos = false;
        }
    }
    return todos;
}

// Works out how an allocation opens: by value or by percentage, with what ceiling and how much is
// still free. An absent somaCotas means the item has no shares yet, and the check on their type is
// then skipped.
Abertura abrirAlocacao(const QString& tipoCC, const Decimal& totalItem, std::optional<Decimal> somaCotas,
                       const QString& tipoCotaAtual) {
    Abertura a;
    a.valor = tipoValor(tipoCC);
    // Despite its name, this holds the letter of the mode being opened, V for value and P for
    // percentage. Existing shares must carry the same letter, since amounts and percentages cannot
    // be added together; the message names the opposite mode, the one the old shares use.
    const QString outro = a.valor ? QStringLiteral("V") : QStringLiteral("P");
    if (somaCotas && tipoCotaAtual != outro)
        throw Exception(
            QStringLiteral("Já existem registros informados anteriormente, para trabalhar com outro tipo "
                           "de centro de custo [ %1 ].\rAcerte na configuração do sistema, ou exclua os "
                           "centros de custos informados anteriormente.")
                .arg(a.valor ? QStringLiteral("PERCENTUAL") : QStringLiteral("VALOR")));
    if (a.valor) {
        a.rotulo = QStringLiteral("Valor do centro de custo");
        a.maximo = Decimal::deInteiro(10000000000000);
        // Both sides are rounded to cents before subtracting, so stray fractions cannot leave a
        // tiny remainder that the zero test below would miss. An item of 250.00 with shares of
        // 100.00 leaves 150.00 free.
        a.livre = somaCotas ? totalItem.RoundTo2() - somaCotas->SimpleRound2() : totalItem.RoundTo2();
    } else {
        a.rotulo = QStringLiteral("Percentual do centro de custo");
        a.maximo = Decimal::deInteiro(100);
        // The same in percentages: shares adding up to 60 leave 40, and a sum of 99.999 rounds to
        // 100.00 and leaves nothing.
        a.livre = somaCotas ? Decimal::deInteiro(100) - somaCotas->RoundTo2() : Decimal::deInteiro(100);
    }
    // A negative free amount (shares above the item) still opens, so the excess can be seen.
    if (a.livre.zero())
        throw Exception(QStringLiteral("O valor do centro de custo já foi completado."));
    return a;
}

QString mensagemAcimaDoLivre(bool valor) {
    return valor ? QStringLiteral(
                       "O valor informado, é superior ao permitido. \rO valor permitido, é a diferença "
                       "entre:\rValor total do item menos a soma dos centro de custos informado.")
                 : QStringLiteral("O percentual informado, é superior ao permitido. \rO percentual permitid "
                                  "é:\r100 - soma dos percentuais informados anteriormente.");
}

// Returns the rounded amount, which is the one to store. The checks run in a fixed order, so the
// user sees the first problem only: amount missing or not positive, amount above the free part,
// then no cost centre chosen.
Decimal validarCota(const std::optional<Decimal>& digitado, const Decimal& livre, bool valor,
                    qint64 centroCusto) {
    // Zero is judged after rounding: a share that would be stored as 0.00 is no share.
    const Decimal quantia = digitado ? digitado->RoundTo2() : Decimal();
    if (quantia <= Decimal())
        throw Exception(QStringLiteral("O valor informado do centro de custo está zerado!"));
    // Rounding comes before this comparison, and using up the whole remainder is allowed: with 40
    // free, 40.00 passes and 40.01 is refused, while 0.004 has already failed above as 0.00.
    if (quantia > livre)
        throw Exception(mensagemAcimaDoLivre(valor));
    if (centroCusto <= 0)
        throw Exception(QStringLiteral("Selecione um centro de custo."));
    return quantia;
}

void gravarCentroCustoItem(const TRestServerConfig& servidor, qint64 idItem, qint64 centroCusto,
                           const QString& tipoCC, const Decimal& valor, qint64 usuario) {
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROD_CENTRO_CUSTO"),
                                 QStringLiteral("NFPRODCC_ID"));
    TFDMemTable t;
    declararCota(t);
    // The condition 1=2 matches no row, so the read brings no data and the row appended below is
    // the only one the insert sends.
    entidade.ler(t, QStringLiteral("SELECT NFC.* FROM dbo.NFE_PROD_CENTRO_CUSTO NFC WHERE 1=2"));
    const int id = entidade.getID(QStringLiteral("GERA_ID_NFPROD_CENTRO_CUSTO"));
    // The id comes from the server before a row is appended, so a failed request ends here and
    // nothing is inserted under a key of zero.
    if (id <= 0)
        throw EErroGravacao(
            QStringLiteral("Não foi possível obter um novo código em GERA_ID_NFPROD_CENTRO_CUSTO."));
    t.Append();
    t.FieldByName(QStringLiteral("NFPRODCC_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("NFPRODCC_FK_NFPROD"))->SetAsInteger(idItem);
    t.FieldByName(QStringLiteral("NFPRODCC_FK_CENTRO_CUSTO"))->SetAsInteger(centroCusto);
    t.FieldByName(QStringLiteral("NFPRODCC_TIPO"))->SetAsString(tipoCC);
    // The value is rounded here as well, so the stored share has two decimals even if the caller
    // did not pass the result of validarCota.
    t.FieldByName(QStringLiteral("NFPRODCC_VALOR"))->SetAsFloat(valor.RoundTo2().paraDouble());
    t.FieldByName(QStringLiteral("NFPRODCC_FK_USUARIO"))->SetAsInteger(usuario);
    t.Post();
    entidade.inserir(t);
}

void excluirCentroCustoItem(const TRestServerConfig& servidor, qint64 idCota, qint64 usuario) {
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROD_CENTRO_CUSTO"),
                                 QStringLiteral("NFPRODCC_ID"));
    TFDMemTable t;
    declararCota(t);
    entidade.ler(t, QStringLiteral("SELECT NFC.* FROM dbo.NFE_PROD_CENTRO_CUSTO NFC WHERE NFPRODCC_ID = ") +
                        SqlText::Id(idCota));
    t.First();
    // A share that someone else has already removed is reported as an error, so the caller learns
    // that its list is out of date.
    if (t.IsEmpty() || t.FieldByName(QStringLiteral("NFPRODCC_ID"))->AsLargeInt() != idCota)
        throw EErroGravacao(
            QStringLiteral("O centro de custo %1 do item não existe mais no servidor.").arg(idCota));
    // The row names the user who removes it before it goes, for the server's own record.
    t.Edit();
    t.FieldByName(QStringLiteral("NFPRODCC_FK_USUARIO"))->SetAsInteger(usuario);
    t.Post();
    // The update has to come before the delete, as it needs the row to exist. They are two
    // separate calls: if the update throws, nothing is deleted, and if the delete throws, the
    // share remains, already carrying this user's id.
    entidade.atualizar(t, SqlText::Id(idCota));
    entidade.excluir(t, SqlText::Id(idCota));
}

qint64 gravarCentroCusto(const TRestServerConfig& servidor, const CentroCustoNovo& cc) {
    // No check for a repeated code is made at this point; existeCentroCusto is the separate call
    // that answers that question.
    return CadastroCentroCusto::inserir(servidor, cc);
}

bool existeCentroCusto(const TRestServerConfig& servidor, qint64 empresa, const QString& codigo) {
    // The table and key names are left empty because this entity only runs a complete SELECT and
    // writes nothing.
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    TFDMemTable t;
    declararCentroCusto(t);
    entidade.ler(t, sqlExisteCentroCusto(empresa, codigo));
    t.First();
    // Emptiness is tested first, so the field is read only when there is a row, and a row without
    // a positive id does not count as an existing cost centre.
    return !t.IsEmpty() && t.FieldByName(QStringLiteral("CC_ID"))->AsLargeInt() > 0;
}

} // namespace itens
