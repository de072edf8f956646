// The server rows the passes look up, and the moment of the company's last consultation.

#include "LinhasConsulta.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"

namespace {

const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

// Not trimmed: the text goes back as the server holds it.
QString campo(const TFDMemTable& t, const char* nome) {
    return t.FieldByName(QString::fromLatin1(nome))->AsString();
}

} // namespace

LinhasConsulta::LinhasConsulta(ContextoConsulta& contexto)
    : m_ctx(contexto) {
    // The tables are refilled by each call, so a result holds only until the same lookup runs
    // again. existeNFeComXML and NFeJaArmazenada share m_tableExcluiRegistro.
    TabelasConsulta::declararChecaNFProcessamento(m_tableChecaNFProcessamento);
    TabelasConsulta::declararExcluiRegistro(m_tableExcluiRegistro);
    TabelasConsulta::declararTipoEvento(m_tableTipoEvento);
    TabelasConsulta::declararUltimaConsulta(m_tableUltimaConsulta);
}

// Looks for the active company's row of type "N" for the key that is still open: "N", "P" or "F",
// so a row closed with "S" is not found. After true, the table is on the row found and
// tableChecaNFProcessamento gives the caller its id and manifestation code. After false, its
// content says nothing about this key.
bool LinhasConsulta::localizaProcessamentoNFe(const QString& chave) {
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), kTabelaProcessamento, kChaveProcessamento);
        const QString n = SqlText::QuotedStr(QStringLiteral("N"));
        entidade.ler(
            m_tableChecaNFProcessamento,
            QStringLiteral("SELECT N.NFPROC_CHAVE,N.NFPROC_ID,N.NFPROC_TIPO,NFPROC_REGISTRO_PROCESSADO,"
                           "NFPROC_SITUACAO_MANIFESTO FROM dbo.NFE_PROCESSAMENTO N WHERE "
                           "((N.NFPROC_REGISTRO_PROCESSADO = ") +
                n + QStringLiteral(") OR (N.NFPROC_REGISTRO_PROCESSADO = ") +
                SqlText::QuotedStr(QStringLiteral("P")) +
                QStringLiteral(") OR (N.NFPROC_REGISTRO_PROCESSADO = ") +
                SqlText::QuotedStr(QStringLiteral("F")) + QStringLiteral(")) AND N.NFPROC_TIPO = ") + n +
                QStringLiteral(" AND N.NFPROC_FK_EMPRESA = ") +
                SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)) +
                QStringLiteral(" AND N.NFPROC_CHAVE = ") + SqlText::QuotedStr(chave));
        m_tableChecaNFProcessamento.First();
        // A row without a positive id counts as not found, as it could not be updated or deleted
        // by its key.
        return !m_tableChecaNFProcessamento.IsEmpty() &&
               m_tableChecaNFProcessamento.FieldByName(kChaveProcessamento)->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("ERRO. NÃO FOI POSSIVEL LOCALIZAR NOTA NO PROCESSAMENTO. ") +
                        mensagemDe(e));
        // The caller cannot tell this from a note that has no open row; only the log shows the
        // difference.
        return false;
    }
}

bool LinhasConsulta::existeNFeComXML(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO. Ocorreu um erro ao eliminar registro do processamento. "));
}

bool LinhasConsulta::NFeJaArmazenada(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO ao consultar nf-e. "));
}

// The inner join makes the answer depend on the XML and not on the note alone: a note without an
// XML row of type "1" or "2" gives false. Several such rows may repeat the same NFE_ID, and the
// first is enough.
bool LinhasConsulta::notaComXML(const QString& chave, const QString& linhaDeFalha) {
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
        entidade.ler(
            m_tableExcluiRegistro,
            QStringLiteral("SELECT NFE_ID FROM dbo.NFE  INNER JOIN dbo.NFE_XML XML ON(XML.NFEXML_FK_NFE = "
                           "NFE_ID AND XML.NFEXML_TP_ARQUIVO IN(") +
                SqlText::QuotedStr(QStringLiteral("1")) + u',' + SqlText::QuotedStr(QStringLiteral("2")) +
                QStringLiteral(")) WHERE NFE.NFE_FK_EMPRESA = ") +
                SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)) +
                QStringLiteral(" AND NFE.NFE_CHAVE = ") + SqlText::QuotedStr(chave));
        m_tableExcluiRegistro.First();
        return !m_tableExcluiRegistro.IsEmpty() &&
               m_tableExcluiRegistro.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        m_ctx.gravarLog(linhaDeFalha + mensagemDe(e));
        // A failed read counts as "not stored", so the queue and the manifestation go on with the
        // note; answering true would make the queue delete a row whose XML may never have arrived.
        return false;
    }
}

void LinhasConsulta::getCodigoEvento(const QString& codigo, QString& codigoRegistrado) {
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("TIPO_EVENTOS"),
                                     QStringLiteral("TPE_ID"));
        entidade.ler(m_tableTipoEvento,
                     QStringLiteral("SELECT T.* FROM dbo.TIPO_EVENTOS T WHERE T.TPE_CODIGO = ") +
                         SqlText::QuotedStr(codigo));
        m_tableTipoEvento.First();
        // A read that finds no row overwrites the caller's value with an empty one. A read that
        // fails jumps to the catch before this line and leaves the value as it was, so the caller
        // should set it beforehand.
        codigoRegistrado = m_tableTipoEvento.IsEmpty() ? QString() : campo(m_tableTipoEvento, "TPE_CODIGO");
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível obter o codigo do evento. ") + mensagemDe(e));
    }
}

// The table is keyed by the company, so the read decides between a first insert and an update of
// the existing row. Both record the same two things, the moment and the logged-in user.
bool LinhasConsulta::gravarConsultaSefaz() {
    try {
        const qint64 empresa = SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID);
        const qint64 usuario = SqlText::IdDeTexto(m_ctx.dados().UsuarioLogadoID);
        TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("EMPRESA_CONSULTA_SEFAZ"),
                                     QStringLiteral("CONS_FK_EMPRESA"));
        entidade.ler(m_tableUltimaConsulta,
                     QStringLiteral("SELECT * FROM EMPRESA_CONSULTA_SEFAZ WHERE CONS_FK_EMPRESA = ") +
                         SqlText::Id(empresa));
        m_tableUltimaConsulta.First();
        const QDateTime agora = m_ctx.agora();
        // A row without a valid company id is treated like an empty answer and leads to the
        // insert, since an update by company key needs a row that carries it.
        if (m_tableUltimaConsulta.IsEmpty() ||
            m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_FK_EMPRESA"))->AsLargeInt() <= 0) {
            m_tableUltimaConsulta.Append();
            m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_FK_EMPRESA"))->SetAsInteger(empresa);
            m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_DTHR_CONSULTA_SEFAZ"))
                ->SetAsDateTime(agora);
            m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_FK_KV_USUARIO"))->SetAsInteger(usuario);
            // Post only ends the edit in memory; the server gets the row with inserir.
            m_tableUltimaConsulta.Post();
            entidade.inserir(m_tableUltimaConsulta);
            return true;
        }
        m_tableUltimaConsulta.Edit();
        m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_DTHR_CONSULTA_SEFAZ"))->SetAsDateTime(agora);
        m_tableUltimaConsulta.FieldByName(QStringLiteral("CONS_FK_KV_USUARIO"))->SetAsInteger(usuario);
        m_tableUltimaConsulta.Post();
        // The key passed is the company id and not a row id of its own, matching the
        // CONS_FK_EMPRESA key given to the entity above.
        entidade.atualizar(m_tableUltimaConsulta, SqlText::Id(empresa));
        return true;
    } catch (const std::exception& e) {
        // No caller stops for it, so the run's log is where a time left unrecorded shows.
        m_ctx.gravarLog(QStringLiteral("erro. gravando a data da consulta sefaz. ") + mensagemDe(e));
        return false;
    }
}
