// The queue of notes still waiting for their XML: the keys the user queued by hand, the notes the
// distribution could not complete, and the status of a note by its key.

#include "FilaDownload.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"

namespace {

const QString kTabela = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChave = QStringLiteral("NFPROC_ID");

// Trimmed because the codes are compared whole with one-letter literals: "S " read from a padded
// column must still equal "S".
QString texto(const TFDMemTable& t, const char* nome) {
    return t.FieldByName(QString::fromLatin1(nome))->AsString().trimmed();
}

void definir(TFDMemTable& t, const char* nome, const QString& valor) {
    t.FieldByName(QString::fromLatin1(nome))->SetAsString(valor);
}

// The whole row, ready to be changed; throws when it is gone.
void lerLinhaCompleta(const TRestServerConfig& servidor, TFDMemTable& tabela, qint64 id) {
    TRestEntityTarvelin entidade(servidor, kTabela, kChave);
    entidade.ler(tabela,
                 QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_ID = ") + SqlText::Id(id));
    tabela.First();
    // The id is compared too, so that an answer holding some other row counts as gone and the
    // caller never edits or deletes the wrong record.
    if (tabela.IsEmpty() || tabela.FieldByName(kChave)->AsLargeInt() != id)
        throw EErroGravacao(QStringLiteral("O registro %1 não existe mais no servidor.").arg(id));
}

} // namespace

FilaDownload::FilaDownload(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao, LinhasConsulta& linhas,
                           ManifestacaoDownload& manifestacao)
    : m_ctx(contexto)
    , m_distribuicao(distribuicao)
    , m_linhas(linhas)
    , m_manifestacao(manifestacao) {
    TabelasConsulta::declararViewNFProcessamento(m_tableViewNFProcessamento);
    TabelasConsulta::declararNFProcessamento(m_tableNFProcessamento);
}

// An empty answer is neither 101 nor 110, so tratarLinhaFila goes on to the manifestation and the
// download as it does for a note in good standing.
QString FilaDownload::getSituacaoNFe(const QString& chave) {
    if (m_ctx.semToken())
        return {};
    try {
        if (!m_ctx.configurarNFe(m_ctx.NFeConsulta()))
            return {};
        TNFeConsulta& consulta = m_ctx.NFeConsulta().WebServices().Consulta;
        consulta.Clear();
        consulta.SetNFeChave(chave);
        consulta.Executar();
        // The cancellation's own code wins over the general one whenever it is not zero: with 101
        // in retCancNFe the answer is "101", whatever consulta.cStat holds. tratarLinhaFila relies
        // on this to recognise a cancelled note.
        const int cancelamento = consulta.retCancNFe.cStat;
        return QString::number(cancelamento != 0 ? cancelamento : consulta.cStat);
    } catch (const std::exception& e) {
        // No status is an answer the queue knows how to work with; the reason goes to the log.
        if (!m_ctx.tokenRemovido(m_ctx.NFeConsulta()))
            m_ctx.gravarLog(QStringLiteral("erro. consultando situação da nf-e na sefaz. ") + mensagemDe(e));
        return {};
    }
}

void FilaDownload::consultaChavesInformadas() {
    passarFila(false);
}

void FilaDownload::consultaNotasPendentes() {
    passarFila(true);
}

// Reads one company's queue into the view table, then works it row by row within a budget. A row
// that fails is logged and the next one is tried. The rows handed to enviarLinha may still be
// waiting when the loop ends, so the closing sync is part of the work.
void FilaDownload::passarFila(bool pendentes) {
    // Every row of the queue needs requests the certificate signs.
    if (m_ctx.semToken())
        return;
    TFDMemTable& lista = m_tableViewNFProcessamento;
    QString sql =
        QStringLiteral("SELECT N.NFPROC_ID,N.NFPROC_SITUACAO_MANIFESTO,N.NFPROC_CHAVE,N.NFPROC_TIPO,"
                       "N.NFPROD_COD_EVENTO,N.NFPROC_RAZAO_EMIT FROM dbo.NFE_PROCESSAMENTO N WHERE "
                       "N.NFPROC_REGISTRO_PROCESSADO = ") +
        SqlText::QuotedStr(pendentes ? QStringLiteral("P") : QStringLiteral("F")) +
        QStringLiteral(" AND N.NFPROC_FK_EMPRESA = ") +
        SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)) +
        QStringLiteral(" AND N.NFPROC_SITUACAO_NFE <> ") + SqlText::QuotedStr(QStringLiteral("3"));
    // The IS NULL arm is needed because in SQL a NULL compared with <> is not true: without it,
    // rows with no event code would drop out of the queue.
    if (!pendentes)
        sql += QStringLiteral(" AND ((NFPROD_COD_EVENTO <> ") + SqlText::QuotedStr(QStringLiteral("110111")) +
               QStringLiteral(") OR (NFPROD_COD_EVENTO IS NULL)) ");
    // Oldest first, so that the rows waiting longest get the limited downloads.
    sql += QStringLiteral(" ORDER BY N.NFPROC_DATA_HORA_GRAVACAO ");
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), QString(), QString());
        entidade.ler(lista, sql);
    } catch (const std::exception& e) {
        // Rows left from an earlier read are no list of this company's queue: nothing is worked.
        TabelasConsulta::declararViewNFProcessamento(lista);
        m_ctx.gravarLog(QStringLiteral("ERRO. CARREGANDO NF_PROCESSAMENTO. ") + mensagemDe(e));
        m_ctx.gravarLog(QString());
        return;
    }
    if (pendentes) {
        m_ctx.gravarLog(QString());
        m_ctx.gravarLog(QStringLiteral("iniciando consulta de notas pendente, há mais de 24hrs. "));
        m_ctx.gravarLog(QStringLiteral("baixando xml pela chave nf-e."));
    } else {
        m_ctx.gravarLog(QStringLiteral("consultando nf-e com chave informada... "));
    }
    lista.First();
    // A first row without a positive id counts as an empty list.
    if (lista.IsEmpty() || lista.FieldByName(kChave)->AsLargeInt() < 1) {
        m_ctx.gravarLog(QStringLiteral("nenhum registro encontrado, com informação de chave nf-e..."));
        m_ctx.gravarLog(QString());
        return;
    }

    // The two queues count differently. The hand queue counts each row on arrival, even one
    // already stored, so with a limit of 20 the 21st row makes 21 > 20 and stops. The pending
    // queue counts a row only once it is about to be treated, so rows merely deleted cost nothing,
    // and the test 20 >= 20 stops it at the row after the 20th treated.
    int contados = 0;
    for (; !lista.Eof(); lista.Next()) {
        if (!pendentes)
            ++contados;
        if (m_ctx.interrompida()) {
            m_ctx.gravarLog(QStringLiteral("Processo interrompido pelo usuário: ") +
                            m_ctx.dados().UsuarioLogadoNome);
            // Leaves the loop and not the method, so that the rows already worked still reach the
            // sync below.
            break;
        }
        if (m_ctx.semToken())
            break;
        if (pendentes ? contados >= ManifestacaoDownload::limiteDownloadChave
                      : contados > ManifestacaoDownload::limiteDownloadChave) {
            m_ctx.gravarLog(
                QStringLiteral("Número de notas para download atingiu o limite permitido pela receita "
                               "federal. limite permitido: 20 notas por hora. "));
            break;
        }
        const qint64 id = lista.FieldByName(kChave)->AsLargeInt();
        const QString chave = texto(lista, "NFPROC_CHAVE");
        m_ctx.gravarLog(QStringLiteral("iniciando tentativa de download da nf-e: ") + chave);
        // The note is on the server with its XML, so its queue row has no more use. A failed
        // lookup also answers false, and the row is then treated as still waiting instead of being
        // deleted.
        if (m_linhas.existeNFeComXML(chave)) {
            try {
                lerLinhaCompleta(m_ctx.servidor(), m_tableNFProcessamento, id);
                m_ctx.gravarLog(QStringLiteral("registra já processado."));
                m_ctx.gravarLog(QStringLiteral("apagando registro processamento."));
                TRestEntityTarvelin entidade(m_ctx.servidor(), kTabela, kChave);
                entidade.excluir(m_tableNFProcessamento, SqlText::Id(id));
            } catch (const std::exception& e) {
                m_ctx.gravarLog(QStringLiteral("erro. ocorreu um erro ao apagar dados processamento. ") +
                                mensagemDe(e));
            }
            // Goes on even when the deletion failed: the row is still in the queue and the next
            // run finds it again.
            continue;
        }
        if (pendentes)
            ++contados;
        try {
            tratarLinhaFila(pendentes);
        } catch (const std::exception& e) {
            // Drops an edit the failure left open, since the next row uses the same table.
            m_tableNFProcessamento.Cancel();
            m_ctx.gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar dados processamento. ") +
                            mensagemDe(e));
        }
    }
    m_distribuicao.sincronizarRegistros();
    m_ctx.gravarLog(QString());
}

// Works one row in a fixed order: status, manifestation, download, then the outcome on the row.
// The status comes first so that a cancelled or denied note costs neither a manifestation nor one
// of the hourly downloads. An exception leaves through passarFila, which logs it.
void FilaDownload::tratarLinhaFila(bool pendentes) {
    const TFDMemTable& lista = m_tableViewNFProcessamento;
    TFDMemTable& t = m_tableNFProcessamento;
    const qint64 id = lista.FieldByName(kChave)->AsLargeInt();
    const QString chave = texto(lista, "NFPROC_CHAVE");
    const QString tipo = texto(lista, "NFPROC_TIPO");
    const QString codigoEvento = texto(lista, "NFPROD_COD_EVENTO");
    const QString inicial = texto(lista, "NFPROC_SITUACAO_MANIFESTO");
    // manif follows the code as the manifestations below change it, while inicial keeps what the
    // queue read; the difference tells whether this run obtained something new.
    QString manif = inicial;
    const bool cte = tipo == QLatin1String("C");

    // The list holds only a few columns and may be out of date, so the full row is read again
    // before any request is made for it.
    lerLinhaCompleta(m_ctx.servidor(), t, id);
    if (pendentes || !cte)
        m_ctx.gravarLog(QStringLiteral("CONSULTANDO SITUAÇÃO DA NF-E NA SEFAZ. AGUARDE..."));
    const QString situacao = getSituacaoNFe(chave);

    // The row, and then the clearing of the ciência's mark, once the note's file and its copies are
    // on the disk: at the next ciência's sync point or at the end of the pass.
    const auto gravar = [&] {
        // The callbacks can run after this method has returned, so the key is captured by value
        // and not by reference.
        m_distribuicao.enviarLinha(
            t, chave,
            [this](const std::exception& e) {
                m_ctx.gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar dados processamento. ") +
                                mensagemDe(e));
            },
            id, [this, chave] { m_manifestacao.marcarCienciaEnviada(chave, false); });
    };
    // Stamps the event's moment in the pending queue when the note stands at an accepted
    // confirmation ("O") or ciência ("C"), including a code the row already had.
    const auto dataDoEvento = [&] {
        if (pendentes && (manif == QLatin1String("O") || manif == QLatin1String("C")))
            t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(m_ctx.agora());
    };

    if (situacao == QLatin1String("101") || situacao == QLatin1String("110")) {
        const bool cancelada = situacao == QLatin1String("101");
        m_ctx.gravarLog(QString());
        m_ctx.gravarLog(QStringLiteral("NF-E: ") + chave +
                        (cancelada ? QStringLiteral(" CANCELADA.") : QStringLiteral(" DENEGADA.")));
        m_ctx.gravarLog(QString());
        t.Edit();
        // "N" takes the row out of both queues, which select only "P" and "F".
        definir(t, "NFPROC_REGISTRO_PROCESSADO", QStringLiteral("N"));
        definir(t, "NFPROC_SITUACAO_MANIFESTO", cancelada ? manif : QStringLiteral("S"));
        // 3 is also the value the queue's query leaves out, so a cancelled note does not come back
        // even if its row is marked for the queue again.
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(cancelada ? 3 : 2);
        m_ctx.gravarLog(QStringLiteral("gravando dados..."));
        gravar();
        return;
    }

    // The result is ignored because the outcome is in manif, passed by reference: "C", "D", "E" or
    // "R" after an answer, "S" again after a refusal, which makes the next run try once more.
    if (manif == QLatin1String("S") && !cte)
        m_manifestacao.enviarCienciaOperacao(chave, manif);
    // Decided before the download so that no hourly request is spent on the note. The mark is
    // cleared by hand because this path deletes the row directly and does not go through gravar;
    // if the deletion throws, the mark stays.
    if (pendentes && manif == QLatin1String("E")) {
        // The company is not the note's recipient: the note will never be released to it.
        m_ctx.gravarLog(QStringLiteral("apagando registro processamento."));
        TRestEntityTarvelin entidade(m_ctx.servidor(), kTabela, kChave);
        entidade.excluir(t, SqlText::Id(id));
        m_manifestacao.marcarCienciaEnviada(chave, false);
        return;
    }
    // A ciência sent late needs the confirmation; the hand queue leaves that to its next run.
    if ((pendentes ? manif : inicial) == QLatin1String("R") && !cte)
        m_manifestacao.enviarConfirmacaoOperacao(chave, manif);

    QByteArray xml;
    if (m_manifestacao.downloadXMLPorChave(xml, chave, texto(lista, "NFPROC_RAZAO_EMIT"))) {
        t.Edit();
        definir(t, "NFPROC_REGISTRO_PROCESSADO", QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
        definir(t, "NFPROC_SITUACAO_MANIFESTO", manif);
        dataDoEvento();
        m_ctx.gravarLog(QStringLiteral("gravando dados..."));
        gravar();
        return;
    }
    // Tested before the outcomes below because a download that failed for want of the token is no
    // refusal: an event row would otherwise be closed although nothing had been asked.
    if (m_ctx.semToken()) {
        // The token went away: nothing was asked for this row, which waits for the next run as it
        // is, with the manifestation it may have got before.
        if (manif != inicial) {
            t.Edit();
            definir(t, "NFPROC_SITUACAO_MANIFESTO", manif);
            gravar();
        }
        return;
    }
    // An event row gets a single try: "S" takes it out of both queues, unlike the notes below.
    if (tipo == QLatin1String("E")) {
        t.Edit();
        definir(t, "NFPROC_REGISTRO_PROCESSADO", QStringLiteral("S"));
        definir(t, "NFPROC_SITUACAO_MANIFESTO", QStringLiteral("S"));
        m_ctx.gravarLog(QStringLiteral("download não liberado para evento: ") + codigoEvento +
                        QStringLiteral(" - ") + chave);
        gravar();
    } else if (tipo == QLatin1String("N") || cte) {
        // NFPROC_REGISTRO_PROCESSADO is left alone, so the row keeps its "P" or "F" and is tried
        // again on a later run, starting from the manifestation code saved here.
        t.Edit();
        definir(t, "NFPROC_SITUACAO_MANIFESTO", manif);
        dataDoEvento();
        m_ctx.gravarLog(QStringLiteral("download não liberado pela receita federal: ") + codigoEvento +
                        QStringLiteral(" - ") + chave);
        gravar();
    }
}
