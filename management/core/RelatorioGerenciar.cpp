/*
 * Builds the SQL text of the confirmed-notes report and decides when that report applies. The
 * statement grows in a fixed order: the columns with their readable labels, the join to the
 * confirmation event, the company and period conditions, the optional search and situation, and
 * the order last. Filter positions are turned into columns or codes through short lists, so the
 * order of those lists must match the positions the filter holds. Nothing is run here and no state
 * is kept.
 */
#include "RelatorioGerenciar.h"

#include "SqlText.h"

#include <QStringList>

namespace RelatorioGerenciar {

using SqlText::QuotedStr;

// Either condition is enough. getSelectConfirmadas reads neither field, since it sets the period
// and the confirmed state itself.
bool confirmadas(const FiltroNFe& f) {
    return f.tipoData == 1 || f.manifesto == 5;
}

// The month needs the capital MM, as mm means minutes in Qt formats. An invalid date gives an
// empty text.
QString data(const QDate& d) {
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString getSelectConfirmadas(const FiltroNFe& f) {
    const QString empresa = SqlText::Id(SqlText::IdDeTexto(f.empresaId));
    QString sql = QStringLiteral("SELECT N.*,      CASE       WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("A")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Autorizada")) + QStringLiteral("     WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("C")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Cancelada")) + QStringLiteral("     WHEN N.NFE_SITUACAO = ") +
                  QuotedStr(QStringLiteral("D")) + QStringLiteral(" THEN ") +
                  QuotedStr(QStringLiteral("Denegada")) + QStringLiteral("     END AS NFSITUACAO, ") +
                  QStringLiteral("     CASE    ");
    // The texts have accents and are plain char literals, hence the fromUtf8 below.
    const QList<std::pair<const char*, const char*>> manifestos{{"S", "Não Manifestada"},
                                                                {"C", "Ciência Operação"},
                                                                {"D", "Desconhecimento"},
                                                                {"N", "Operação não Realizada"},
                                                                {"F", "Confirmada"}};
    for (const auto& [codigo, texto] : manifestos)
        sql += QStringLiteral("     WHEN N.NFE_SIT_MANIFESTO = ") + QuotedStr(QString::fromUtf8(codigo)) +
               QStringLiteral("  THEN ") + QuotedStr(QString::fromUtf8(texto));
    // The CASE has no ELSE, so a code outside the list would give a null label.
    sql += QStringLiteral("     END AS NFATUAL,   ") + QStringLiteral("     NFE_EVENTOS_DATA_HORA ");
    sql += QStringLiteral("FROM dbo.NFE N ") +
           QStringLiteral("LEFT OUTER JOIN dbo.NFE_EVENTOS EV ON(EV.NFE_EVENTOS_FK_NFE = N.NFE_ID  AND "
                          "EV.NFE_EVENTOS_FK_TP_EVENTO = 184) ") +
           QStringLiteral("WHERE N.NFE_TIPO = ") + QuotedStr(QStringLiteral("N")) +
           QStringLiteral(" AND N.NFE_FK_EMPRESA = ") + empresa;
    // These conditions on EV drop the notes without a matching event, so the outer join acts as an
    // inner one. A note with two events of type 184 in the period appears twice.
    sql += QStringLiteral(" AND\tEV.NFE_EVENTOS_DATA_HORA BETWEEN ") +
           QuotedStr(data(f.de) + QStringLiteral(" 00:00:00")) + QStringLiteral(" AND ") +
           QuotedStr(data(f.ate) + QStringLiteral(" 23:59:59")) +
           QStringLiteral(" AND EV.NFE_EVENTOS_FK_TP_EVENTO = 184  AND  N.NFE_SIT_MANIFESTO = ") +
           QuotedStr(QStringLiteral("F")) + QStringLiteral(" ");
    static const QStringList campos{QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CHAVE"),
                                    QStringLiteral("NFE_RAZAO_EMIT")};
    const QString texto = f.pesquisa.trimmed();
    // A search of blanks alone adds no condition. A position outside the list falls back to
    // NFE_NUMERO.
    if (!texto.isEmpty())
        sql += QStringLiteral(" AND %1 LIKE ")
                   .arg(SqlText::Coluna(campos.value(f.campoPesquisa, campos[0]), campos)) +
               SqlText::LikeContains(texto);
    const QStringList situacoes{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")};
    // Positions 1, 2 and 3 give A, C and D, hence the minus one; any other position leaves the
    // situation unfiltered.
    if (f.situacao >= 1 && f.situacao <= 3)
        sql += QStringLiteral(" AND  N.NFE_SITUACAO = ") + QuotedStr(situacoes[f.situacao - 1]);
    static const QStringList ordens{QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_CHAVE"),
                                    QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("NFE_DATA_EMISSAO")};
    // A position outside the list sorts by NFE_DATA_EMISSAO, the last entry.
    sql += QStringLiteral(" ORDER BY ") + SqlText::Coluna(ordens.value(f.ordem, ordens[3]), ordens);
    return sql;
}

} // namespace RelatorioGerenciar
