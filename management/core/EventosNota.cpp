/*
 * Reads the events of one note from the server into a memory table, newest first, and tells
 * whether there are any. getEventos gives the same column layout after a failed read as after a
 * good one, so temEventos and the caller can use its result without knowing which it was.
 */
#include "EventosNota.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasGerenciar.h"

namespace EventosNota {

// The inner join leaves out an event whose type has no row in TIPO_EVENTOS.
QString sqlEventos(qint64 nfeId) {
    return QStringLiteral("SELECT   E.NFE_DATA_CADASTRO , E.NFE_FK_USUARIO , E.NFE_EVENTOS_JUSTIFICATIVA ,   "
                          "E.NFE_EVENTOS_INTEGRADO , E.NFE_EVENTOS_ID , E.NFE_EVENTOS_FK_TP_EVENTO , "
                          "E.NFE_EVENTOS_FK_NFE ,   E.NFE_EVENTOS_DATA_HORA AS DATAEVENTO,   T.TPE_CODIGO, "
                          "T.TPE_DESCRICAO FROM dbo.NFE_EVENTOS E INNER JOIN dbo.TIPO_EVENTOS T ON(T.TPE_ID "
                          "= E.NFE_EVENTOS_FK_TP_EVENTO) WHERE E.NFE_EVENTOS_FK_NFE = ") +
           SqlText::Id(nfeId) + QStringLiteral(" ORDER BY E.NFE_EVENTOS_DATA_HORA DESC ");
}

TFDMemTable getEventos(const TRestServerConfig& servidor, const QString& iIdNFe) {
    TFDMemTable eventos;
    TabelasGerenciar::declararViewEvento(eventos);
    try {
        const qint64 id = iIdNFe.isEmpty() ? 0 : SqlText::IdDeTexto(iIdNFe);
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(eventos, sqlEventos(id));
    } catch (const std::exception& e) {
        // A failed read looks like a note without events; the cause is kept.
        servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("TAbaEventos.getEventos"),
                                 mensagemDe(e));
        // Drops whatever the failed read left, then declares the columns again.
        eventos = TFDMemTable();
        TabelasGerenciar::declararViewEvento(eventos);
    }
    return eventos;
}

bool temEventos(const TFDMemTable& eventos) {
    if (!eventos.Active() || eventos.IsEmpty())
        return false;
    // First needs a non-const table: the call moves the caller's cursor to the first row.
    TFDMemTable& t = const_cast<TFDMemTable&>(eventos);
    t.First();
    return t.FieldByName(QStringLiteral("NFE_EVENTOS_ID"))->AsInteger() > 0;
}

} // namespace EventosNota
