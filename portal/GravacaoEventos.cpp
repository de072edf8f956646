/*
 * Writes a list of scanned events to the server, then removes the note's duplicate-request row.
 * `executar` drives it: `gravaEventos` walks the scan's rows, and for each one `getEvento` decides
 * between updating through `postEvento` and inserting through `putEvento`, which in turn gets the
 * event's type from `getTipoEvento`. The methods hand rows to each other through the member
 * tables, not through return values: a true result means that the matching table now stands on the
 * row found or made, and the caller must read it before the next call empties that table. A failed
 * step throws with its own message in front of the cause, and the first failure ends the loop.
 */
#include "GravacaoEventos.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

namespace {

const QString nfeEventos = QStringLiteral("NFE_EVENTOS");
const QString nfeEventosId = QStringLiteral("NFE_EVENTOS_ID");
const QString tipoEventos = QStringLiteral("TIPO_EVENTOS");
const QString tpeId = QStringLiteral("TPE_ID");

// Adds the cause to a step's own message, so the user reads what failed and why.
[[noreturn]] void relancar(const QString& mensagem, const std::exception& e) {
    // Nested steps add up: when the type lookup fails inside `putEvento`, the text reads "... ao
    // adicionar evento na NF-e. Erro. Ocorreu um erro ao localizar tipo de evento. " and then the
    // cause, outermost step first.
    throw Exception(mensagem + mensagemDe(e));
}

} // namespace

// `cdsConsulta` is held by reference, so the caller's table must outlive this object. The three
// work tables get their columns here once; later reads empty and refill them.
GravacaoEventos::GravacaoEventos(TRestServerConfig config, qint64 idEmpresa, qint64 idNFe, qint64 idUsuario,
                                 TFDMemTable& cdsConsulta)
    : m_config(std::move(config))
    , m_idEmpresa(idEmpresa)
    , m_idNFe(idNFe)
    , m_idUsuario(idUsuario)
    , m_cdsConsulta(cdsConsulta) {
    TFieldDefs& e = m_tableEventos.FieldDefs();
    e.Add(nfeEventosId, TFieldType::ftInteger);
    e.Add(QStringLiteral("NFE_EVENTOS_FK_NFE"), TFieldType::ftInteger);
    e.Add(QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"), TFieldType::ftInteger);
    e.Add(QStringLiteral("NFE_EVENTOS_JUSTIFICATIVA"), TFieldType::ftString, 500);
    e.Add(QStringLiteral("NFE_FK_USUARIO"), TFieldType::ftInteger);
    e.Add(QStringLiteral("NFE_EVENTOS_INTEGRADO"), TFieldType::ftString, 2);
    // Both date columns are text, not date fields: they carry what `formatarData` gives, whose 19
    // characters fit the 20 declared.
    e.Add(QStringLiteral("NFE_EVENTOS_DATA_HORA"), TFieldType::ftString, 20);
    e.Add(QStringLiteral("NFE_DATA_CADASTRO"), TFieldType::ftString, 20);
    m_tableEventos.CreateDataSet();

    TFieldDefs& t = m_tableTipoEvento.FieldDefs();
    t.Add(tpeId, TFieldType::ftInteger);
    t.Add(QStringLiteral("TPE_CODIGO"), TFieldType::ftString, 20);
    t.Add(QStringLiteral("TPE_DESCRICAO"), TFieldType::ftString, 30);
    m_tableTipoEvento.CreateDataSet();

    TFieldDefs& d = m_tableDuplicidade.FieldDefs();
    d.Add(QStringLiteral("NFEDUP_ID"), TFieldType::ftInteger);
    d.Add(QStringLiteral("NFEDUP_FK_NFE"), TFieldType::ftInteger);
    d.Add(QStringLiteral("NFEDUP_CHAVE"), TFieldType::ftString, 44);
    d.Add(QStringLiteral("NFEDUP_DATA_CONSULTA"), TFieldType::ftDateTime);
    d.Add(QStringLiteral("NFEDUP_FK_EMPRESA"), TFieldType::ftInteger);
    m_tableDuplicidade.CreateDataSet();
}

// 2 March 2023 at 14:35:12 becomes "2023/03/02 14:35:12". The year comes first and the hour runs
// from 00 to 23.
QString GravacaoEventos::formatarData(const QDateTime& quando) {
    return quando.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Used for both sequences, events and event types. It throws instead of returning zero or less, so
// callers use the result without checking it.
int GravacaoEventos::novoId(const QString& sequencia) {
    TRestEntityTarvelin rest(m_config, QString(), QString());
    const int id = rest.getID(sequencia);
    // No row is ever written without a real id.
    if (id <= 0)
        throw Exception(QStringLiteral("Não foi possível obter um novo id da sequência %1.").arg(sequencia));
    return id;
}

void GravacaoEventos::executar() {
    // The deletion below is reached only when every row was recorded; a false result leaves
    // through this throw, with the message that `gravaEventos` kept.
    if (!gravaEventos())
        throw Exception(QStringLiteral("Erro. ") + m_erro);
    try {
        deleteDuplicidade();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
}

bool GravacaoEventos::gravaEventos() {
    // Cleared first, so that a message from an earlier run is not taken for one of this run.
    m_erro.clear();
    try {
        // Moves the cursor of the caller's own table. The try stands around the whole loop, so an
        // error in one row also skips the rows after it.
        for (m_cdsConsulta.First(); !m_cdsConsulta.Eof(); m_cdsConsulta.Next()) {
            const QString codigo =
                m_cdsConsulta.FieldByName(QStringLiteral("codevento"))->AsString().trimmed();
            const QDateTime data = m_cdsConsulta.FieldByName(QStringLiteral("dataevento"))->AsDateTime();
            // Must come before the read of `m_tableEventos` in the next statement: a true result
            // leaves that table on the row whose id is passed on. On false, `putEvento` does not
            // need the table's content and starts it afresh.
            if (getEvento(codigo))
                postEvento(m_tableEventos.FieldByName(nfeEventosId)->AsString(), data);
            else
                putEvento(codigo, data);
        }
    } catch (const std::exception& e) {
        m_erro = mensagemDe(e);
        return false;
    }
    return true;
}

// The condition on T.TPE_CODIGO also drops events without a type row, despite the outer join, so
// such an event counts as not found. The dates are read in style 103, day/month/year without the
// time, which is enough to find the row; `postEvento` reads the row again before it changes
// anything.
bool GravacaoEventos::getEvento(const QString& iCodigoEvento) {
    // Each read starts from an empty table, so nothing left from an earlier read counts as found.
    m_tableEventos.EmptyDataSet();
    try {
        TRestEntityTarvelin rest(m_config, nfeEventos, nfeEventosId);
        rest.ler(m_tableEventos,
                 QStringLiteral("SELECT  CONVERT(VARCHAR, N.NFE_DATA_CADASTRO, 103)AS NFE_DATA_CADASTRO, "
                                "CONVERT(VARCHAR, N.NFE_EVENTOS_DATA_HORA, 103)AS NFE_EVENTOS_DATA_HORA, "
                                "N.NFE_EVENTOS_FK_NFE,N.NFE_EVENTOS_FK_TP_EVENTO,N.NFE_EVENTOS_ID,"
                                "N.NFE_EVENTOS_INTEGRADO,N.NFE_EVENTOS_JUSTIFICATIVA,N.NFE_FK_USUARIO FROM "
                                "dbo.NFE_EVENTOS N LEFT OUTER JOIN dbo.TIPO_EVENTOS T ON(T.TPE_ID = "
                                "N.NFE_EVENTOS_FK_TP_EVENTO) WHERE N.NFE_EVENTOS_FK_NFE = ") +
                     SqlText::Id(m_idNFe) + QStringLiteral(" AND T.TPE_CODIGO = ") +
                     SqlText::QuotedStr(iCodigoEvento));
    } catch (const std::exception& e) {
        // Not knowing whether the note has the event, neither an update nor an insert is safe.
        m_tableEventos.EmptyDataSet();
        relancar(QStringLiteral("Erro. Ocorreu um erro ao localizar evento na NF-e. "), e);
    }
    if (m_tableEventos.IsEmpty())
        return false;
    m_tableEventos.First();
    // An id of zero or less cannot name a row to update, so it counts as not found and the caller
    // inserts.
    return m_tableEventos.FieldByName(nfeEventosId)->AsLargeInt() > 0;
}

void GravacaoEventos::postEvento(const QString& idNFeEvento, const QDateTime& iDataEvento) {
    try {
        // Worked out before the table is emptied, since the caller took this id from that same
        // table.
        const QString id = SqlText::Id(SqlText::IdDeTexto(idNFeEvento));
        TRestEntityTarvelin rest(m_config, nfeEventos, nfeEventosId);
        m_tableEventos.EmptyDataSet();
        rest.ler(m_tableEventos,
                 QStringLiteral("SELECT N.* FROM dbo.NFE_EVENTOS N WHERE NFE_EVENTOS_ID = ") + id);
        // The row was there when `getEvento` looked; if it has gone since, there is nothing to
        // edit and the step fails instead of sending an update.
        if (m_tableEventos.IsEmpty())
            throw Exception(QStringLiteral("O evento %1 não foi encontrado no servidor.").arg(id));
        m_tableEventos.First();
        // Four columns change: the user, the integrated mark (back to "N"), the event's date and
        // the registration date, which becomes the present time. The note, the event type and the
        // justification stay as just read.
        m_tableEventos.Edit();
        m_tableEventos.FieldByName(QStringLiteral("NFE_FK_USUARIO"))->SetAsInteger(m_idUsuario);
        m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_INTEGRADO"))->SetAsString(QStringLiteral("N"));
        m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_DATA_HORA"))
            ->SetAsString(formatarData(iDataEvento));
        m_tableEventos.FieldByName(QStringLiteral("NFE_DATA_CADASTRO"))
            ->SetAsString(formatarData(QDateTime::currentDateTime()));
        // Closes the edit in memory; the server learns of the change only from `atualizar`, which
        // therefore comes after it.
        m_tableEventos.Post();
        rest.atualizar(m_tableEventos, id);
    } catch (const std::exception& e) {
        relancar(QStringLiteral("Erro. Ocorreu um erro ao editar evento na NF-e. "), e);
    }
}

void GravacaoEventos::putEvento(const QString& iCodigoEvento, const QDateTime& iDataEvento) {
    try {
        TRestEntityTarvelin rest(m_config, nfeEventos, nfeEventosId);
        m_tableEventos.EmptyDataSet();
        // 1=2 never holds, so this read brings no rows. A server that cannot be read fails here,
        // before an id is taken from the sequence.
        rest.ler(m_tableEventos, QStringLiteral("SELECT N.* FROM dbo.NFE_EVENTOS N WHERE 1=2"));
        m_tableEventos.EmptyDataSet();
        const int id = novoId(QStringLiteral("GERA_ID_NFE_EVENTO"));
        // May insert a row into TIPO_EVENTOS. Nothing here takes that row back if the event's own
        // insert fails later; a new attempt then finds the type by its code.
        const bool temTipo = getTipoEvento(iCodigoEvento);
        // Read at once, while `m_tableTipoEvento` still stands on the row that `getTipoEvento`
        // found or inserted.
        const qint64 idTipo = temTipo ? m_tableTipoEvento.FieldByName(tpeId)->AsLargeInt() : 0;
        m_tableEventos.Append();
        m_tableEventos.FieldByName(nfeEventosId)->SetAsInteger(id);
        m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_FK_NFE"))->SetAsInteger(m_idNFe);
        m_tableEventos.FieldByName(QStringLiteral("NFE_FK_USUARIO"))->SetAsInteger(m_idUsuario);
        m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_INTEGRADO"))->SetAsString(QStringLiteral("N"));
        // Without a type the column stays unset, so that no reference to a type 0 is written.
        if (temTipo)
            m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"))->SetAsInteger(idTipo);
        m_tableEventos.FieldByName(QStringLiteral("NFE_EVENTOS_DATA_HORA"))
            ->SetAsString(formatarData(iDataEvento));
        m_tableEventos.FieldByName(QStringLiteral("NFE_DATA_CADASTRO"))
            ->SetAsString(formatarData(QDateTime::currentDateTime()));
        m_tableEventos.Post();
        rest.inserir(m_tableEventos);
    } catch (const std::exception& e) {
        // The state is dsInsert only when the failure came between Append and Post; the
        // half-filled row is then dropped. After Post, or before Append, there is nothing to
        // cancel.
        if (m_tableEventos.State() == TDataSetState::dsInsert)
            m_tableEventos.Cancel();
        relancar(QStringLiteral("Erro. Ocorreu um erro ao adicionar evento na NF-e. "), e);
    }
}

// Looks the code up first and inserts it when missing. On true, `m_tableTipoEvento` stands on the
// type's row, from which the caller reads the id.
bool GravacaoEventos::getTipoEvento(const QString& iCodigoEvento) {
    qint64 id = 0;
    try {
        TRestEntityTarvelin rest(m_config, tipoEventos, tpeId);
        m_tableTipoEvento.EmptyDataSet();
        rest.ler(m_tableTipoEvento,
                 QStringLiteral("SELECT T.* FROM dbo.TIPO_EVENTOS T WHERE T.TPE_CODIGO = ") +
                     SqlText::QuotedStr(iCodigoEvento));
        if (!m_tableTipoEvento.IsEmpty()) {
            m_tableTipoEvento.First();
            id = m_tableTipoEvento.FieldByName(tpeId)->AsLargeInt();
        }
    } catch (const std::exception& e) {
        relancar(QStringLiteral("Erro. Ocorreu um erro ao localizar tipo de evento. "), e);
    }
    // Zero means that no usable row was found, and the code goes on to insert one. A positive id
    // is the type found; a negative one gives false without an insert.
    if (id != 0)
        return id > 0;
    try {
        TRestEntityTarvelin rest(m_config, tipoEventos, tpeId);
        m_tableTipoEvento.EmptyDataSet();
        rest.ler(m_tableTipoEvento, QStringLiteral("SELECT T.* FROM dbo.TIPO_EVENTOS T WHERE 1=2"));
        m_tableTipoEvento.EmptyDataSet();
        // `novoId` throws on zero or less, so once this part completes the final test is true.
        id = novoId(QStringLiteral("GERA_ID_TP_EVENTO"));
        m_tableTipoEvento.Append();
        m_tableTipoEvento.FieldByName(tpeId)->SetAsInteger(id);
        m_tableTipoEvento.FieldByName(QStringLiteral("TPE_CODIGO"))->SetAsString(iCodigoEvento);
        // The scan supplies a code but no description, so a new type is stored with an empty one.
        m_tableTipoEvento.FieldByName(QStringLiteral("TPE_DESCRICAO"))->SetAsString(QString());
        m_tableTipoEvento.Post();
        rest.inserir(m_tableTipoEvento);
    } catch (const std::exception& e) {
        if (m_tableTipoEvento.State() == TDataSetState::dsInsert)
            m_tableTipoEvento.Cancel();
        relancar(QStringLiteral("Erro. Ocorreu um erro ao gravar tipo de evento. "), e);
    }
    return id > 0;
}

// Finding no row is a normal end, not an error: the note had no duplicate request for this
// company. Both the note and the company must match.
void GravacaoEventos::deleteDuplicidade() {
    try {
        TRestEntityTarvelin rest(m_config, QStringLiteral("NFE_DUPLICIDADE_EVENTO"),
                                 QStringLiteral("NFEDUP_ID"));
        m_tableDuplicidade.EmptyDataSet();
        rest.ler(m_tableDuplicidade,
                 QStringLiteral("SELECT D.* FROM dbo.NFE_DUPLICIDADE_EVENTO D WHERE D.NFEDUP_FK_NFE = ") +
                     SqlText::Id(m_idNFe) + QStringLiteral(" AND D.NFEDUP_FK_EMPRESA = ") +
                     SqlText::Id(m_idEmpresa));
        if (m_tableDuplicidade.IsEmpty())
            return;
        m_tableDuplicidade.First();
        rest.excluir(m_tableDuplicidade,
                     SqlText::Id(m_tableDuplicidade.FieldByName(QStringLiteral("NFEDUP_ID"))->AsLargeInt()));
    } catch (const std::exception& e) {
        relancar(QStringLiteral("Erro ao excluir duplicidade de evento. \r"), e);
    }
}
