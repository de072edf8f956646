/*
 * Turns the choices made for the NF-e and CT-e lists into SQL text and reads the results into
 * memory tables. sqlNFe and sqlCTe start from a SELECT for one document type and one company,
 * append a condition for each active choice and close with the ORDER BY, so a new condition has to
 * go in before it. Choices arrive as positions, which small helpers map to columns or codes
 * through fixed lists. Building is kept apart from reading: the text goes to lerNotas, while
 * lerConfigEmpresa builds its own query.
 */
#include "FiltroGerenciar.h"

#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasGerenciar.h"

#include <QStringList>

namespace {

using SqlText::QuotedStr;

using FiltroGerenciar::fimDoDia;
using FiltroGerenciar::inicioDoDia;

// The notes with an event of the given type (184 confirmação, 185 ciência) inside the range.
QString subSelectEvento(int tipoEvento, const QDate& de, const QDate& ate, bool brancoInicial) {
    // The caller writes the AND in front of this condition. brancoInicial changes only the leading
    // space of the text, not what it selects.
    return QString(brancoInicial ? QStringLiteral(" ") : QString()) +
           QStringLiteral("NFE_ID IN (SELECT E.NFE_EVENTOS_FK_NFE  "
                          "           FROM dbo.NFE_EVENTOS E  "
                          "           WHERE   "
                          "           E.NFE_EVENTOS_FK_NFE = NFE_ID AND   ") +
           QStringLiteral("           E.NFE_EVENTOS_FK_TP_EVENTO = %1 AND   ").arg(tipoEvento) +
           QStringLiteral("           E.NFE_EVENTOS_DATA_HORA BETWEEN ") + inicioDoDia(de) +
           QStringLiteral(" AND ") + fimDoDia(ate) + QStringLiteral("\t\t\t\t\t\t)   ");
}

constexpr int eventoConfirmacao = 184;
constexpr int eventoCiencia = 185;

// campo is a position in the list, and one outside 0 to 2 falls back to NFE_NUMERO. A column name
// cannot be passed as a quoted value, so it comes from this fixed list, while the typed text goes
// in through LikeContains.
QString pesquisa(int campo, const QString& texto) {
    static const QStringList campos{QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CHAVE"),
                                    QStringLiteral("NFE_RAZAO_EMIT")};
    return QStringLiteral(" AND %1 LIKE ").arg(SqlText::Coluna(campos.value(campo, campos[0]), campos)) +
           SqlText::LikeContains(texto);
}

// Ascending order, as no direction is given; a position outside 0 to 3 orders by NFE_DATA_EMISSAO.
QString ordem(int item) {
    static const QStringList campos{QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CHAVE"),
                                    QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("NFE_DATA_EMISSAO")};
    return QStringLiteral(" ORDER BY ") + SqlText::Coluna(campos.value(item, campos[3]), campos);
}

// Builds only the WHEN and THEN pairs, so the caller has to write CASE before and END after them.
// There is no ELSE: a code that is not in the list gives NULL. The labels have accents, hence
// fromUtf8.
QString caso(const QString& coluna, const QList<std::pair<const char*, const char*>>& pares) {
    QString s;
    for (const auto& [codigo, texto] : pares)
        s += QStringLiteral("     WHEN N.%1 = ").arg(coluna) + QuotedStr(QString::fromUtf8(codigo)) +
             QStringLiteral("  THEN ") + QuotedStr(QString::fromUtf8(texto));
    return s;
}

// Positions count from 1, because 0 adds no filter: item 2 of S, C, D, N, F gives C. Callers check
// the range first; outside it value returns an empty text, and the condition would compare with
// that.
QString codigo(int item, const QStringList& codigos) {
    return QuotedStr(codigos.value(item - 1));
}

} // namespace

namespace FiltroGerenciar {

// Day first, with two digits each: 5 March 2024 gives 05.03.2024 00:00:00 in quotes.
QString inicioDoDia(const QDate& d) {
    return QuotedStr(d.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 00:00:00"));
}

// The counterpart of inicioDoDia: the same date on both sides of a BETWEEN covers that day up to
// 23:59:59.
QString fimDoDia(const QDate& d) {
    return QuotedStr(d.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 23:59:59"));
}

ConsultaNFe sqlNFe(const FiltroNFe& f) {
    ConsultaNFe r;
    const QString empresa = SqlText::Id(SqlText::IdDeTexto(f.empresaId));
    QString& sql = r.sql;
    // Two counts come with each note. CENTROCUSTO counts cost centre rows of its products: a
    // product without one yields a NULL from the outer join, which COUNT skips. TIPOITEM counts
    // the products that have no item type yet.
    sql = QStringLiteral("SELECT N.*,      CASE       WHEN N.NFE_SITUACAO = ") +
          QuotedStr(QStringLiteral("A")) + QStringLiteral(" THEN ") +
          QuotedStr(QStringLiteral("Autorizada")) + QStringLiteral("     WHEN N.NFE_SITUACAO = ") +
          QuotedStr(QStringLiteral("C")) + QStringLiteral(" THEN ") + QuotedStr(QStringLiteral("Cancelada")) +
          QStringLiteral("     WHEN N.NFE_SITUACAO = ") + QuotedStr(QStringLiteral("D")) +
          QStringLiteral(" THEN ") + QuotedStr(QStringLiteral("Denegada")) +
          QStringLiteral("     END AS NFSITUACAO, ") + QStringLiteral("     CASE    ") +
          caso(QStringLiteral("NFE_SIT_MANIFESTO"), {{"S", "Não Manifestada"},
                                                     {"C", "Ciência Operação"},
                                                     {"D", "Desconhecimento"},
                                                     {"N", "Operação não Realizada"},
                                                     {"F", "Confirmada"}}) +
          QStringLiteral(
              "     END AS NFATUAL,   "
              "     P.CPGTO_CODIGO,P.CPGTO_DESCRICAO, "
              "     (SELECT COUNT(C.NFPRODCC_ID) "
              "      FROM NFE_PROD PR  "
              "      LEFT OUTER JOIN NFE_PROD_CENTRO_CUSTO C ON(C.NFPRODCC_FK_NFPROD = PR.NFPROD_ID)  "
              "      WHERE PR.NFPROD_FK_NFE = N.NFE_ID) AS CENTROCUSTO, "
              "     (select count(PU.NFPROD_ID) "
              "      from NFE_PROD PU "
              "      where PU.NFPROD_FK_NFE = N.NFE_ID and PU.NFPROD_FK_TIPO_ITEM IS NULL) as TIPOITEM "
              "FROM dbo.NFE N "
              "LEFT OUTER JOIN dbo.CON_PAGTO P ON(P.CPGTO_ID = NFE_FK_CONDPGTO) "
              "WHERE N.NFE_TIPO = ") +
          QuotedStr(QStringLiteral("N")) + QStringLiteral(" AND N.NFE_FK_EMPRESA = ") + empresa;

    const QString texto = f.pesquisa.trimmed();
    // A search by number or key skips the date switch below, so the chosen period does not hide
    // the note. Blank text, or a search by NFE_RAZAO_EMIT, keeps the period.
    const bool porNumeroOuChave = !texto.isEmpty() && (f.campoPesquisa == 0 || f.campoPesquisa == 1);
    // Working copies: the code below may change them, and at the end they are compared with the
    // values in f.
    int tipoData = f.tipoData;
    int manifesto = f.manifesto;
    if (!porNumeroOuChave) {
        switch (f.tipoData) {
        case 1:
            sql += QStringLiteral(" AND ") + subSelectEvento(eventoConfirmacao, f.de, f.ate, true);
            // The two event dates bring their own manifestation state, whatever f.manifesto says:
            // date type 1 sets 5 (code F) and date type 2 sets 2 (code C). The condition for it is
            // added further down, with the ordinary choice.
            manifesto = 5;
            break;
        case 2:
            sql += QStringLiteral(" AND ") + subSelectEvento(eventoCiencia, f.de, f.ate, true);
            manifesto = 2;
            break;
        case 3:
            sql += QStringLiteral(" AND NFE_DATA_CADASTRO BETWEEN ") + inicioDoDia(f.de) +
                   QStringLiteral(" AND ") + fimDoDia(f.ate);
            break;
        default:
            sql += QStringLiteral(" AND NFE_DATA_EMISSAO BETWEEN ") + inicioDoDia(f.de) +
                   QStringLiteral(" AND ") + fimDoDia(f.ate);
        }
    }
    if (!texto.isEmpty())
        sql += pesquisa(f.campoPesquisa, texto) + QStringLiteral(" ");

    const QStringList manifestos{QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("D"),
                                 QStringLiteral("N"), QStringLiteral("F")};
    if (manifesto >= 1 && manifesto <= 5)
        sql += QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = ") + codigo(manifesto, manifestos);
    // Confirmed notes are also limited by the date of their confirmation event. With date type 0
    // and state 5, the query gets the emission range and the event range, and tipoData becomes 1.
    // When tipoData is already 1 nothing is added, which keeps the subquery of case 1 from
    // appearing twice.
    if (manifesto == 5 && tipoData != 1) {
        tipoData = 1;
        sql += QStringLiteral(" AND ") + subSelectEvento(eventoConfirmacao, f.de, f.ate, false);
    } else if (manifesto == 6) {
        // State 6 has no code of its own and takes S and C together. The parentheses are needed:
        // without them the OR would let in notes that fail the conditions before it.
        sql += QStringLiteral(" AND  (N.NFE_SIT_MANIFESTO = ") + QuotedStr(QStringLiteral("S")) +
               QStringLiteral(" OR N.NFE_SIT_MANIFESTO = ") + QuotedStr(QStringLiteral("C")) +
               QStringLiteral(")");
    }

    const QStringList situacoes{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")};
    if (f.situacao >= 1 && f.situacao <= 3)
        sql += QStringLiteral(" AND  N.NFE_SITUACAO = ") + codigo(f.situacao, situacoes);

    // Choice 1 keeps notes with at least one product without an item type; choice 2 keeps those
    // with none, a note without products included. The count is repeated because a WHERE cannot
    // use the alias TIPOITEM of the same SELECT.
    if (f.utilizacao == 1 || f.utilizacao == 2)
        sql +=
            QStringLiteral(" AND (select count(PU.NFPROD_ID) "
                           "      from NFE_PROD PU "
                           "      where PU.NFPROD_FK_NFE = N.NFE_ID and PU.NFPROD_FK_TIPO_ITEM IS NULL) ") +
            (f.utilizacao == 1 ? QStringLiteral("> 0 ") : QStringLiteral("= 0 "));

    sql += ordem(f.ordem);

    // Reports only the choices that were changed, so the caller can tell which selections no
    // longer match the query.
    if (tipoData != f.tipoData)
        r.novoTipoData = tipoData;
    if (manifesto != f.manifesto)
        r.novoManifesto = manifesto;
    return r;
}

// Follows sqlNFe with type C and its own labels, but without the product counts. The period always
// applies to the emission date and no choice is changed on the way, so the text alone is returned.
QString sqlCTe(const FiltroCTe& f) {
    const QString empresa = SqlText::Id(SqlText::IdDeTexto(f.empresaId));
    QString sql = QStringLiteral("SELECT N.*,      CASE       WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("A")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Autorizado")) + QStringLiteral("     WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("C")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Cancelado")) + QStringLiteral("     WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("D")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Denegado")) + QStringLiteral("     END AS NFSITUACAO, ") +
                  QStringLiteral("     CASE    ") +
                  caso(QStringLiteral("NFE_SIT_MANIFESTO"),
                       {{"S", "Não Manifestada"}, {"A", "Desacordo CT-e"}, {"M", "Confirmado CT-e Vesk"}}) +
                  QStringLiteral("     END AS NFATUAL ,  "
                                 "     P.CPGTO_CODIGO,P.CPGTO_DESCRICAO "
                                 "FROM dbo.NFE N "
                                 "LEFT OUTER JOIN dbo.CON_PAGTO P ON(P.CPGTO_ID = NFE_FK_CONDPGTO) "
                                 "WHERE N.NFE_TIPO = ") +
                  QuotedStr(QStringLiteral("C")) + QStringLiteral(" AND N.NFE_FK_EMPRESA = ") + empresa;
    // The date range holds for every CT-e search, a search by number or key included.
    sql += QStringLiteral(" AND NFE_DATA_EMISSAO BETWEEN ") + inicioDoDia(f.de) + QStringLiteral(" AND ") +
           fimDoDia(f.ate);
    if (f.somenteTomados)
        sql += QStringLiteral(" AND NFE_TOMADOR_CTE = ") + QuotedStr(QStringLiteral("S"));
    const QString texto = f.pesquisa.trimmed();
    if (!texto.isEmpty())
        sql += pesquisa(f.campoPesquisa, texto);
    // Without filtroMaisAberto the situation and manifestation choices are ignored, whatever they
    // hold.
    if (f.filtroMaisAberto) {
        const QStringList situacoes{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")};
        if (f.situacao >= 1 && f.situacao <= 3)
            sql += QStringLiteral(" AND  N.NFE_SITUACAO = ") + codigo(f.situacao, situacoes);
        // The positions differ from those of the NF-e list: 2 means A here and C there.
        const QStringList manifestos{QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("M")};
        if (f.manifesto >= 1 && f.manifesto <= 3)
            sql += QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = ") + codigo(f.manifesto, manifestos);
    }
    return sql + ordem(f.ordem);
}

// The inner join needs both rows: a company without a row in CONFIGURACAO gives an empty result.
QString sqlConfigEmpresa(const QString& empresaId) {
    return QStringLiteral(
               "SELECT    "
               "C.CONFIG_AMBIENTE_WEBSERVICE,C.CONFIG_ULT_NSU,C.CONFIG_USAR_CAPICOM,C.CONFIG_UTL_NSU_CTE,    "
               " "
               "S.EMP_ARQ_CERTIFICADO, S.EMP_CERTIFICADO,S.EMP_INSC_MUNICIPAL,S.EMP_SENHA_CERTIFICADO,"
               "C.CONFIG_USA_CERTIF_BD,     "
               "S.EMP_VERSAO_SCHEMA,S.EMP_VERSAO_SHEMA_CTE,CONFIG_USAR_CENTRO_CUSTO  "
               "FROM dbo.CONFIGURACAO C  INNER JOIN dbo.EMPRESA S ON(S.EMP_ID  = C.CONFIG_FK_EMP)  "
               "WHERE C.CONFIG_FK_EMP =  ") +
           SqlText::Id(SqlText::IdDeTexto(empresaId));
}

QDate dataInicial(const QDate& hoje, const QString& empresaId, const QStringList& empresasDesde2023) {
    if (empresasDesde2023.contains(empresaId.trimmed()))
        return QDate(2023, 1, 1);
    // Goes to the first of the month before stepping back, so the length of a month plays no part:
    // 31 May 2024 gives 1 February 2024, and 15 January 2024 gives 1 October 2023.
    return QDate(hoje.year(), hoje.month(), 1).addMonths(-3);
}

// A failed read is not caught here, so the caller has to tell it from an empty list by the
// exception.
TFDMemTable lerNotas(const TRestServerConfig& servidor, const QString& sql) {
    TFDMemTable lista;
    TabelasGerenciar::declararNotas(lista);
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    entidade.ler(lista, sql);
    return lista;
}

// The caller's table may hold the columns of an earlier read, so it is closed and its field
// definitions are cleared before the new one.
void lerConfigEmpresa(const TRestServerConfig& servidor, const QString& empresaId, TFDMemTable& tabela) {
    tabela.Close();
    tabela.FieldDefs().Clear();
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    entidade.ler(tabela, sqlConfigEmpresa(empresaId));
}

} // namespace FiltroGerenciar
