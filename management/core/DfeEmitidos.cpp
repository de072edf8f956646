/*
 * Builds the SELECT statements behind the lists of issued notes, issued transport documents and
 * voided number ranges, and checks a typed range before it is saved. sqlNFe and sqlCTe each pass
 * filtros a SELECT that already ends in a company condition, together with their own column names;
 * filtros appends period, search, situation and order. An empty optional from filtros goes
 * straight back to the caller, meaning there is nothing to ask the server. Nothing here runs a
 * statement or keeps state between calls.
 */
#include "DfeEmitidos.h"

#include "FiltroGerenciar.h"
#include "SqlText.h"

#include <QStringList>

namespace {

using SqlText::QuotedStr;

using FiltroGerenciar::fimDoDia;
using FiltroGerenciar::inicioDoDia;

// The range '0' to '9' is tested by hand because QChar::isDigit also accepts the digits of other
// scripts. An empty text fails too, so callers need no check of their own.
bool digitos(const QString& s, int maximo) {
    if (s.isEmpty() || s.size() > maximo)
        return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The columns of one list: number, key, name, date, situation.
struct Colunas {
    QString numero, chave, nome, data, situacao;
};

// `sql` must already hold a WHERE condition, since each filter added here starts with AND. `asc`
// goes directly behind the order column, so it has to bring its own leading space or be empty.
std::optional<QString> filtros(QString sql, const FiltroDfeEmitidos& f, const Colunas& c,
                               const QString& asc) {
    sql += QStringLiteral(" AND ") + c.data + QStringLiteral(" BETWEEN ") + inicioDoDia(f.de) +
           QStringLiteral(" AND ") + fimDoDia(f.ate);
    const QString texto = f.pesquisa.trimmed();
    if (!texto.isEmpty()) {
        switch (f.campoPesquisa) {
        case 1:
            sql +=
                QStringLiteral(" AND ") + c.chave + QStringLiteral(" LIKE ") + SqlText::LikeContains(texto);
            break;
        case 2:
            sql += QStringLiteral(" AND ") + c.nome + QStringLiteral(" LIKE ") + SqlText::LikeContains(texto);
            break;
        default:
            // A note number has at most nine digits: anything else finds no note.
            if (!digitos(texto, 9))
                return std::nullopt;
            sql += QStringLiteral(" AND ") + c.numero + QStringLiteral(" = ") + QuotedStr(texto);
        }
    }
    // Situation 0, or a value outside 1 to 3, adds no condition and so lists every situation.
    if (f.situacao >= 1 && f.situacao <= 3)
        sql += QStringLiteral(" AND ") + c.situacao + QStringLiteral(" = ") +
               QuotedStr(QString::number(f.situacao));
    const QStringList ordens{c.numero, c.chave, c.nome, c.data};
    // An index outside the list, negative ones included, falls back to the issue date, so the
    // statement cannot end in an ORDER BY without a column.
    sql += QStringLiteral(" ORDER BY ") + ordens.value(f.ordem, ordens[3]) + asc;
    return sql;
}

QString camposFaixa() {
    return QStringLiteral("SELECT     NFENI_ID, NFENI_FK_EMPRESA,     NFENI_DE, NFENI_ATE, NFENI_SERIE,     "
                          "NFENI_FK_USUARIO, NFENI_DATA_HORA,     NFENI_INTEGRADO FROM     "
                          "dbo.NFE_NUMERACAO_INUTILIZADA N WHERE     N.NFENI_FK_EMPRESA = ");
}

} // namespace

namespace DfeEmitidos {

std::optional<QString> sqlNFe(const FiltroDfeEmitidos& f) {
    const QString empresa = SqlText::Id(SqlText::IdDeTexto(f.empresaId));
    return filtros(
        QStringLiteral("SELECT SD.* FROM dbo.NF_SAIDA SD WHERE SD.NFSAIDA_FK_EMPRESA = ") + empresa, f,
        {QStringLiteral("NFSAIDA_NUMERO"), QStringLiteral("NFSAIDA_CHAVE"),
         QStringLiteral("NFSAIDA_RAZAO_DEST"), QStringLiteral("NFSAIDA_DATA_EMISSAO"),
         QStringLiteral("NFSAIDA_SITUACAO")},
        QStringLiteral(" ASC"));
}

std::optional<QString> sqlCTe(const FiltroDfeEmitidos& f) {
    const QString empresa = SqlText::Id(SqlText::IdDeTexto(f.empresaId));
    // The empty last argument leaves the direction out of ORDER BY; SQL then sorts ascending, the
    // same order sqlNFe asks for by name.
    return filtros(QStringLiteral("SELECT C.* FROM dbo.CT_SAIDA C WHERE C.CTESAIDA_FK_EMPRESA = ") + empresa,
                   f,
                   {QStringLiteral("CTESAIDA_NUMERO"), QStringLiteral("CTESAIDA_CHAVE"),
                    QStringLiteral("CTESAIDA_RAZAO_REMETENTE"), QStringLiteral("CTESAIDA_DATA_HORA_EMISSAO"),
                    QStringLiteral("CTESAIDA_SITUACAO")},
                   QString());
}

QString sqlFaixas(const QString& empresaId) {
    return camposFaixa() + SqlText::Id(SqlText::IdDeTexto(empresaId));
}

QString sqlFaixa(const QString& empresaId, const QString& de, const QString& ate, const QString& serie) {
    // Extends the statement of sqlFaixas, which ends in the company condition. The three values
    // are compared as quoted texts, without conversion to numbers.
    return sqlFaixas(empresaId) + QStringLiteral(" ") + QStringLiteral("AND ") +
           QStringLiteral("    N.NFENI_DE = ") + QuotedStr(de) + QStringLiteral(" ") +
           QStringLiteral("AND ") + QStringLiteral("    N.NFENI_ATE = ") + QuotedStr(ate) +
           QStringLiteral(" ") + QStringLiteral("AND ") + QStringLiteral("    N.NFENI_SERIE = ") +
           QuotedStr(serie);
}

QString recusaFaixa(const QString& de, const QString& ate, const QString& serie) {
    if (!digitos(de, 9))
        return QStringLiteral("Informe o início do Intervalo [De].");
    if (!digitos(ate, 9))
        return QStringLiteral("Informe o término do Intervalo [Até].");
    if (!digitos(serie, 3))
        return QStringLiteral("Informe a Série.");
    // The digit checks above must come first: with one to nine digits these conversions cannot
    // fail or overflow.
    const qint64 inicio = de.toLongLong();
    const qint64 termino = ate.toLongLong();
    if (inicio > termino)
        return QStringLiteral("O número De deve ser menor ou igual ao de Até.");
    if (termino - inicio > 50)
        return QStringLiteral("A Faixa máxima de Inutilização deve ser de 50 registros.");
    return QString();
}

} // namespace DfeEmitidos
