// The NF-e distribution pass and the server rows it keeps.

#include "ConsultaDFe.h"

#include "EventoArquivado.h"
#include "Exception.h"
#include "FiscalText.h"
#include "LerNSU.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasConsulta.h"
#include "pcnConversao.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>

namespace {

const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

// Reads the table's current row, so callers first make sure there is one: getCodigoEvento and
// lerTrava test IsEmpty, and ramoNota reads only after localizaProcessamentoNFe returned true.
QString campo(const TFDMemTable& t, const char* nome) {
    return t.FieldByName(QString::fromLatin1(nome))->AsString();
}

// These numbers go to NFPROC_SITUACAO_NFE and also steer ramoNota: 3 files the note as complete
// without its XML, and 0, for a status not listed here, leaves the stored value of a pending row
// as it was.
int situacaoNFe(TSituacaoDFe s) {
    switch (s) {
    case TSituacaoDFe::snAutorizado:
        return 1;
    case TSituacaoDFe::snDenegado:
        return 2;
    case TSituacaoDFe::snCancelado:
        return 3;
    default:
        return 0;
    }
}

// The text kept in CONFIG_HORA_CONSULTA. verificarTrava only asks whether it is empty; the moment
// that decides expiry comes from CONFIG_DATA_CONSULTA.
QString horaDoSistema(const QTime& t) {
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString dataHoraDoSistema(const QDateTime& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// The certificate the pass signs and connects with: its serial and holder, never a secret. A PFX kept
// on the server has no store serial configured, so it is read from the certificate itself, loaded
// here a little before the request would load it. A certificate named by its serial (the store
// folder, a token) is not loaded for a log line: a token would be handed its PIN once more.
QString certificadoEmUso(TFiscalNFe& componente) {
    TDFeSSL& ssl = componente.SSL();
    const QString configurado = componente.Configuracoes().Certificados().NumeroSerie();
    // A configured serial is returned as it stands while the certificate is still unread. Once it
    // is loaded, or when no serial is configured, the component is asked, which also gives the
    // holder for the "serial - holder" form.
    if (!configurado.isEmpty() && !ssl.CertificadoLido())
        return configurado;
    try {
        const QString serie = ssl.CertNumeroSerie();
        const QString titular = ssl.CertRazaoSocial();
        return titular.isEmpty() ? serie : serie + QStringLiteral(" - ") + titular;
    } catch (const std::exception&) {
        // A certificate that cannot be loaded is the request's failure to report, a few lines on.
        return configurado;
    }
}

} // namespace

// The branches compare this with bare digits from the documents, so the mask has to go:
// 12.345.678/0001-95 becomes 12345678000195, the form found in CNPJ fields and inside an access
// key.
QString TConsultaDFe::cnpjEmpresa() const {
    return TQDUtils::RemoveCaracter(m_dados.EmpresaAtivaCNPJ, {u'.', u'/', u'-'});
}

// Only builds the path, data folder, then CNPJ digits, then Temp; it does not create the folder.
QString TConsultaDFe::pastaTempEmpresa() const {
    return QDir(QDir(m_amb.pastaDados).filePath(cnpjEmpresa())).filePath(QStringLiteral("Temp"));
}

bool TConsultaDFe::existeNSUNFe(const QString& idEmpresa, const QString& nsu, const QString& chave) {
    return m_distribuicao.existeNSU(m_tipoNFe, idEmpresa, nsu, chave);
}

bool TConsultaDFe::gravaNSUNFe(const QString& chave, const QString& retorno, quint64 nsu) {
    return m_distribuicao.gravaNSU(m_tipoNFe, chave, retorno, nsu);
}

// Looks for the company's type N row of this key whose NFPROC_REGISTRO_PROCESSADO is N, P or F.
// The row found stays current in m_tableChecaNFProcessamento, and ramoNota reads its id, state and
// manifestation from there, so nothing may reuse that table in between. False covers both no row
// and a failed query, which is logged.
bool TConsultaDFe::localizaProcessamentoNFe(const QString& chave) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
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
                SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)) +
                QStringLiteral(" AND N.NFPROC_CHAVE = ") + SqlText::QuotedStr(chave));
        m_tableChecaNFProcessamento.First();
        return !m_tableChecaNFProcessamento.IsEmpty() &&
               m_tableChecaNFProcessamento.FieldByName(kChaveProcessamento)->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("ERRO. NÃO FOI POSSIVEL LOCALIZAR NOTA NO PROCESSAMENTO. ") + mensagemDe(e));
        return false;
    }
}

// Same test as NFeJaArmazenada; the two differ only in the line logged when the query fails.
bool TConsultaDFe::existeNFeComXML(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO. Ocorreu um erro ao eliminar registro do processamento. "));
}

bool TConsultaDFe::NFeJaArmazenada(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO ao consultar nf-e. "));
}

// The inner join makes a note count only when it also has an NFE_XML row of type 1 or 2, so a note
// recorded without such a file gives false. A failed query is logged with the caller's line and
// gives false too.
bool TConsultaDFe::notaComXML(const QString& chave, const QString& linhaDeFalha) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
        entidade.ler(
            m_tableExcluiRegistro,
            QStringLiteral("SELECT NFE_ID FROM dbo.NFE  INNER JOIN dbo.NFE_XML XML ON(XML.NFEXML_FK_NFE = "
                           "NFE_ID AND XML.NFEXML_TP_ARQUIVO IN(") +
                SqlText::QuotedStr(QStringLiteral("1")) + u',' + SqlText::QuotedStr(QStringLiteral("2")) +
                QStringLiteral(")) WHERE NFE.NFE_FK_EMPRESA = ") +
                SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)) +
                QStringLiteral(" AND NFE.NFE_CHAVE = ") + SqlText::QuotedStr(chave));
        m_tableExcluiRegistro.First();
        return !m_tableExcluiRegistro.IsEmpty() &&
               m_tableExcluiRegistro.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        gravarLog(linhaDeFalha + mensagemDe(e));
        return false;
    }
}

// Gives the code as TIPO_EVENTOS holds it, or an empty string when the table does not list it. If
// the query fails, codigoRegistrado keeps the value the caller passed in; both event branches pass
// an empty string.
void TConsultaDFe::getCodigoEvento(const QString& codigo, QString& codigoRegistrado) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("TIPO_EVENTOS"),
                                     QStringLiteral("TPE_ID"));
        entidade.ler(m_tableTipoEvento,
                     QStringLiteral("SELECT T.* FROM dbo.TIPO_EVENTOS T WHERE T.TPE_CODIGO = ") +
                         SqlText::QuotedStr(codigo));
        m_tableTipoEvento.First();
        codigoRegistrado = m_tableTipoEvento.IsEmpty() ? QString() : campo(m_tableTipoEvento, "TPE_CODIGO");
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("erro. não foi possível obter o codigo do evento. ") + mensagemDe(e));
    }
}

// An invalid date never locks. The end of the hour is included: a lock taken at 23:30 holds up to
// and including 00:30 of the next day.
bool TConsultaDFe::travaEmVigor(const QDateTime& dataTrava) {
    // The authority blocks for an hour from the refusal; comparing whole moments keeps a lock taken
    // late in the evening in force past midnight.
    return dataTrava.isValid() && m_amb.relogio->agora() <= dataTrava.addSecs(60 * 60);
}

// The clock is read once so that the hour and the date columns describe the same moment. A failure
// to store the lock is logged and goes no further, which lets pedidoNFeRecusado carry on with its
// remaining steps.
void TConsultaDFe::registrarTrava656() {
    try {
        const QDateTime agora = m_amb.relogio->agora();
        gravarTrava(horaDoSistema(agora.time()), agora);
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
    }
}

// Serves both to set the lock, with an hour, and to clear it, with an empty one. It edits the
// company's existing CONFIGURACAO row and writes nothing when there is none. Errors are thrown,
// and each caller decides how to log them.
void TConsultaDFe::gravarTrava(const QString& hora, const QDateTime& data) {
    TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                 QStringLiteral("CONFIG_FK_EMP"));
    entidade.ler(m_tableConfigHoraConsulta, sqlTrava());
    m_tableConfigHoraConsulta.First();
    if (m_tableConfigHoraConsulta.IsEmpty())
        return;
    m_tableConfigHoraConsulta.Edit();
    m_tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))->SetAsString(hora);
    m_tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->SetAsDateTime(data);
    m_tableConfigHoraConsulta.Post();
    entidade.atualizar(m_tableConfigHoraConsulta, SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)));
}

// Looks at the answer the download component currently holds, so it means something only right
// after obtemXMLNFe has failed for the key in question. ramoProcEvento asks without 654; the other
// two branches include it.
bool TConsultaDFe::cStatChaveIndisponivel(bool incluir654) {
    const int c = m_NFeDownload.WebServices().DistribuicaoDFe.retDistDFeInt().cStat;
    return c == 653 || (incluir654 && c == 654);
}

// Files a note, whether it came as a summary or in full. Falha reports that something could not be
// recorded, Descarta that the document is dropped, and Avanca that there is nothing more to do for
// it. A new note, or one recorded as N with manifestation S, goes through the ciência; a row still
// at P or F only has its download tried again.
TConsultaDFe::Desfecho TConsultaDFe::ramoNota(const TdocZipCollectionItem& item) {
    const TresDFe& r = item.resDFe;
    if (r.chDFe.isEmpty())
        return Desfecho::Descarta;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    gravarLog(QStringLiteral("documento com chave: ") + r.chDFe);
    // The NSU is recorded before the date and issuer checks, so a document those checks turn away
    // still leaves its NSU behind. Only an empty or malformed key returns earlier, without a
    // record.
    if (!m_distribuicao.registrarNSU(m_tipoNFe, item.NSU, r.chDFe))
        return Desfecho::Falha;
    if (m_distribuicao.descartadoPelaData(r.dhEmi, false))
        return Desfecho::Descarta;
    // A note issued by the company itself gets no NFE_PROCESSAMENTO row from this branch.
    if (r.CNPJCPF == cnpjEmpresa())
        return Desfecho::Avanca;

    // A row of this key still waiting for its sync is written before it is looked for.
    if (!m_distribuicao.gravarPendentesDe(r.chDFe))
        return Desfecho::Falha;
    // Stays 0 when no row is found; otherwise it carries the found row's id to abrirLinha and
    // enviarLinha, so that they work on that row.
    qint64 idExistente = 0;
    bool pendente = false;
    if (localizaProcessamentoNFe(r.chDFe)) {
        const QString reg = campo(m_tableChecaNFProcessamento, "NFPROC_REGISTRO_PROCESSADO");
        const QString man = campo(m_tableChecaNFProcessamento, "NFPROC_SITUACAO_MANIFESTO");
        idExistente = m_tableChecaNFProcessamento.FieldByName(kChaveProcessamento)->AsLargeInt();
        // The query returns only N, P or F. P and F mean the XML is still owed; N with
        // manifestation S falls through to the ciência below; N with another manifestation, such
        // as the C of a cancelled note, is finished and left alone.
        if (reg == u"P" || reg == u"F")
            pendente = true;
        else if (!(reg == u"N" && man == u"S"))
            return Desfecho::Avanca;
    }
    const int situacao = situacaoNFe(r.cSitDFe);
    const auto nota = [&](const QString& manifesto) {
        TDistribuicaoDFe::Linha l;
        l.chave = r.chDFe;
        l.tipo = QStringLiteral("N");
        l.situacao = situacao;
        l.cnpjEmitente = r.CNPJCPF;
        l.razaoEmitente = r.xNome;
        l.dataEvento = r.dhEmi;
        l.manifesto = manifesto;
        return l;
    };

    // Used in the catch below and also handed to enviarLinha, which may report a failure after
    // this method has returned. It therefore captures only this and no reference to a local.
    const auto falhaQuandoCiencia = [this](const std::exception& e) {
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
                  mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    // No ciência is sent for a pending row; only the download is repeated. When the XML still does
    // not come, the row is not touched and remains P or F, so the same branch takes it again if
    // the note is met later.
    if (pendente) {
        gravarLog(QStringLiteral("documento localizado, pendente de download."));
        gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        try {
            QByteArray xml;
            if (obtemXMLNFe(&xml, r.chDFe, r.xNome)) {
                TFDMemTable& t = m_distribuicao.abrirLinha(idExistente);
                // A status outside the three known ones maps to 0 and must not overwrite the one
                // already stored.
                if (situacao > 0)
                    t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(situacao);
                t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
                t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
                t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(r.xNome);
                t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEmi);
                t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
                    ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
                m_distribuicao.enviarLinha(r.chDFe, falhaQuandoCiencia, idExistente);
            }
        } catch (const std::exception& e) {
            falhaQuandoCiencia(e);
            return Desfecho::Falha;
        }
        return Desfecho::Avanca;
    }

    // The value left in codigo after enviarCienciaOperacao becomes the row's manifestation,
    // through nota(codigo) below.
    QString codigo = QStringLiteral("S");
    const bool ciencia = enviarCienciaOperacao(r.chDFe, codigo);
    // A row that waited for the sync before the ciência failed: the batch ends before it.
    if (m_distribuicao.registroFalhou())
        return Desfecho::Falha;
    // Without a ciência there are three ways on: the note's XML is already stored and nothing is
    // needed; the document carries no XML and there is nothing to file; or the XML it carries is
    // written to the row further down.
    if (!ciencia) {
        if (existeNFeComXML(r.chDFe)) {
            gravarLog(QStringLiteral("documento já disponivel no sistema."));
            return Desfecho::Avanca;
        }
        gravarLog(QStringLiteral("registro localizado no sistema, sem arquivo xml."));
        gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        gravarLog(QString());
        if (item.XML.isEmpty())
            return Desfecho::Avanca;
    } else {
        gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
    }
    // Takes ciencia by value because enviarLinha may call it once this method's locals are gone;
    // the flag picks the wording of the log line.
    const auto falhou = [this, ciencia](const std::exception& e) {
        gravarLog(
            (ciencia ? QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ")
                     : QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ")) +
            mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    try {
        // The row has to be open before preencherLinha fills it; t refers to that same open row,
        // and the assignments below add to or replace what preencherLinha wrote.
        TFDMemTable& t = m_distribuicao.abrirLinha(idExistente);
        m_distribuicao.preencherLinha(nota(codigo));
        const auto registro = [&](const char* valor) {
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QLatin1String(valor));
        };
        // The state is set in two steps. An authorised note starts at P and becomes N once its XML
        // is downloaded; if the download fails for now it stays P, which leads to the pending
        // branch next time. A cancelled note is N at once, with C replacing the manifestation from
        // codigo.
        if (situacao == 3) {
            // A cancelled note is complete without its XML.
            registro("N");
            t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("C"));
        } else {
            registro("P");
        }
        if (!ciencia) {
            // The document stays the UTF-8 it arrived in.
            t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(item.XML.toUtf8());
        } else if (situacao != 3) {
            QByteArray xml;
            if (obtemXMLNFe(&xml, r.chDFe, r.xNome)) {
                registro("N");
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
            } else if (cStatChaveIndisponivel(true)) {
                // The answer says the key's XML is not to be had, so the row is closed without it;
                // left at P it would be taken for a pending download whenever the note is met.
                registro("N");
            }
        }
        // The row, and then the clearing of the ciência's mark, once the ciência's processed event
        // and the note's file are on the disk.
        m_distribuicao.enviarLinha(r.chDFe, falhou, idExistente,
                                   [this, chave = r.chDFe] { marcarCienciaEnviada(chave, false); });
    } catch (const std::exception& e) {
        // The half-filled row is dropped first, so that it is not left open for the next document.
        m_distribuicao.cancelarLinha();
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

// Tries to attach the note's XML to an event row that is already open and filled. With the XML, or
// when the key is reported unavailable, the processed state stays as the filling left it; any
// other failure changes it to P, so the row shows that its download is pending.
void TConsultaDFe::xmlDaNotaDoEvento(TFDMemTable& t, const QString& chave, bool incluir654) {
    QByteArray xml;
    if (obtemXMLNFe(&xml, chave, QString()))
        t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
    else if (!cStatChaveIndisponivel(incluir654))
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("P"));
}

// Files an event that came as a summary, as a type E row holding the event's own XML and, if it
// can be had, the note's. An empty key ends the branch before the NSU is recorded, while a key
// that passes the form check has its NSU recorded before any filter.
TConsultaDFe::Desfecho TConsultaDFe::ramoResumoEvento(const TdocZipCollectionItem& item) {
    const TresEvento& r = item.resEvento;
    gravarLog(QStringLiteral("resumo do evento nf-e encontrado. chave nf-e : ") + r.chDFe);
    if (r.chDFe.isEmpty())
        return Desfecho::Avanca;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    bool jaVisto = false;
    if (!m_distribuicao.registrarNSU(m_tipoNFe, item.NSU, r.chDFe, jaVisto))
        return Desfecho::Falha;
    if (m_distribuicao.descartadoPelaData(r.dhEvento, true))
        return Desfecho::Descarta;
    // Characters 7 to 20 of an access key are the issuer's CNPJ, after two digits of state and
    // four of year and month. From a key starting 35240112345678000195, mid(6, 14) takes
    // 12345678000195. An event on the company's own note is passed over without a row.
    if (r.chDFe.mid(6, 14) == cnpjEmpresa())
        return Desfecho::Avanca;
    QString codigoEvento;
    getCodigoEvento(TipoEventoParaTexto(r.tpEvento), codigoEvento);
    const auto falhou = [this](const std::exception& e) {
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ") + mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    // Rows of this key still waiting to be sent are written first; otherwise linhaDoEvento, which
    // looks on the server, could miss the row of this very event and it would be filed twice.
    if (!m_distribuicao.gravarPendentesDe(r.chDFe))
        return Desfecho::Falha;
    try {
        // Met again: passed only when this very document has its row; another event of the note,
        // of the same type or code, is another document.
        if (jaVisto && EventoArquivado::linhaDoEvento(m_amb.servidor, m_dados.EmpresaAtivaID,
                                                      QStringLiteral("E"), r.chDFe, item.XML) > 0)
            return Desfecho::Avanca;
        gravarLog(QStringLiteral("resumo de evento encontrado. gravando dados do evento da nota: ") +
                  r.chDFe);
        gravarLog(QString());
        TFDMemTable& t = m_distribuicao.abrirLinha();
        m_distribuicao.preencherLinha({r.chDFe, QStringLiteral("E"), 1, QStringLiteral("N"), r.CNPJCPF,
                                       QString(), r.dhEvento, QStringLiteral("S"), true, codigoEvento});
        xmlDaNotaDoEvento(t, r.chDFe, true);
        // The event is stored as the UTF-8 it arrived in; no temporary file is needed for that.
        t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(item.XML.toUtf8());
        m_distribuicao.enviarLinha(r.chDFe, falhou);
    } catch (const std::exception& e) {
        m_distribuicao.cancelarLinha();
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

// Files a processed event, which carries two keys. p.chDFe serves the issuer check and the note's
// download, while the key in RetinfEvento names the stored row and is used to search for it, so
// each has its form checked. Unlike in the summary branch, an empty p.chDFe still has its NSU
// recorded before the branch ends.
TConsultaDFe::Desfecho TConsultaDFe::ramoProcEvento(const TdocZipCollectionItem& item) {
    const TprocEvento& p = item.procEvento;
    gravarLog(QStringLiteral("proc evento nf-e encontrado. chave nf-e : ") + p.chDFe);
    if (!p.chDFe.isEmpty() && !fiscaltext::hasAccessKeyForm(p.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    bool jaVisto = false;
    if (!m_distribuicao.registrarNSU(m_tipoNFe, item.NSU, p.chDFe, jaVisto))
        return Desfecho::Falha;
    // An event addressed to another CNPJ is dropped, but only after its NSU was recorded above.
    // Both sides must be bare digits for the comparison to work.
    if (p.RetinfEvento.CNPJDest != cnpjEmpresa()) {
        gravarLog(QStringLiteral("Descartando registro. Evento não pertence a empresa."));
        return Desfecho::Descarta;
    }
    const QDateTime dh = p.RetinfEvento.dhRegEvento;
    if (m_distribuicao.descartadoPelaData(dh, true))
        return Desfecho::Descarta;
    if (p.chDFe.isEmpty() || p.chDFe.mid(6, 14) == cnpjEmpresa())
        return Desfecho::Avanca;
    // Everything stored or looked up from here on goes by this key, so the pending rows, the
    // search and the new row have to use the same one.
    const QString chaveRegistrada = p.RetinfEvento.chDFe;
    if (!fiscaltext::hasAccessKeyForm(chaveRegistrada)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    QString codigoEvento;
    getCodigoEvento(TipoEventoParaTexto(p.RetinfEvento.tpEvento), codigoEvento);
    const auto falhou = [this](const std::exception& e) {
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
                  mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar o registro novamente."));
    };
    if (!m_distribuicao.gravarPendentesDe(chaveRegistrada))
        return Desfecho::Falha;
    try {
        if (jaVisto && EventoArquivado::linhaDoEvento(m_amb.servidor, m_dados.EmpresaAtivaID,
                                                      QStringLiteral("E"), chaveRegistrada, item.XML) > 0)
            return Desfecho::Avanca;
        gravarLog(QStringLiteral("novo evento encontrado para nota: ") + p.chDFe);
        gravarLog(QString());
        // As in the summary branch, the row is opened, filled and only then given its XML. A
        // registered code of 110111 skips the download, so such a row is stored with the event
        // alone.
        TFDMemTable& t = m_distribuicao.abrirLinha();
        m_distribuicao.preencherLinha({chaveRegistrada, QStringLiteral("E"), 1, QStringLiteral("N"), p.CNPJ,
                                       QString(), dh, QStringLiteral("S"), true, codigoEvento});
        // A cancellation needs no note.
        if (codigoEvento != u"110111")
            xmlDaNotaDoEvento(t, p.chDFe, false);
        t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(item.XML.toUtf8());
        m_distribuicao.enviarLinha(chaveRegistrada, falhou);
    } catch (const std::exception& e) {
        m_distribuicao.cancelarLinha();
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

// Summaries and full notes share one branch because ramoNota reads resDFe for both.
TConsultaDFe::Desfecho TConsultaDFe::ramoNFe(const TdocZipCollectionItem& item) {
    switch (item.schema) {
    case TSchemaDFe::schresNFe:
    case TSchemaDFe::schprocNFe:
        return ramoNota(item);
    case TSchemaDFe::schresEvento:
        return ramoResumoEvento(item);
    case TSchemaDFe::schprocEventoNFe:
        return ramoProcEvento(item);
    // A schema not listed is passed over with no row and without its NSU being recorded here.
    default:
        return Desfecho::Avanca;
    }
}

// Shared by lerTrava and gravarTrava, so both load the same row and columns into
// m_tableConfigHoraConsulta; CONFIG_FK_EMP is included because it is the key the update goes by.
QString TConsultaDFe::sqlTrava() const {
    return QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_HORA_CONSULTA,CONFIG_DATA_CONSULTA FROM "
                          "dbo.CONFIGURACAO WHERE CONFIG_FK_EMP = ") +
           SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
}

// Loads the lock that verificarTrava tests before a request. Both members are reset first, so a
// company without a CONFIGURACAO row counts as unlocked and no value from an earlier pass
// survives.
void TConsultaDFe::lerTrava() {
    m_horaTrava.clear();
    m_dataTrava = QDateTime();
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        entidade.ler(m_tableConfigHoraConsulta, sqlTrava());
        m_tableConfigHoraConsulta.First();
        if (!m_tableConfigHoraConsulta.IsEmpty()) {
            m_horaTrava = campo(m_tableConfigHoraConsulta, "CONFIG_HORA_CONSULTA");
            m_dataTrava =
                m_tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->AsDateTime();
        }
    } catch (const std::exception& e) {
        // An unread lock is not an absent one: asking within the hour of a 656 starts the hour
        // again, so the pass does not ask until the lock can be read.
        gravarLog(QStringLiteral("erro. não foi possível ler a trava da consulta. ") + mensagemDe(e));
        gravarLog(QStringLiteral("consulta nf-e não realizada: realize uma nova consulta mais tarde."));
        throw ETravaConsulta();
    }
}

// A stored hour says that a lock was set, and the stored date says whether it still holds. With a
// lock from 14:20, a request up to 15:20 throws ETravaConsulta; a later one clears the lock and
// goes on. A row with a date but no hour is not a lock, which is just the state the clearing
// leaves.
void TConsultaDFe::verificarTrava() {
    if (!m_horaTrava.isEmpty()) {
        if (travaEmVigor(m_dataTrava)) {
            const QString estrelas41(41, u'*');
            gravarLog(estrelas41);
            gravarLog(QStringLiteral("consulta nf-e travada..."));
            gravarLog(QString());
            gravarLog(QStringLiteral("realizar uma nova consulta somente após. ") +
                      dataHoraDoSistema(m_dataTrava.addSecs(60 * 60)));
            gravarLog(QString());
            gravarLog(estrelas41);
            throw ETravaConsulta();
        }
        gravarLog(QStringLiteral("zerando hora da consulta"));
        try {
            gravarTrava(QString(), m_amb.relogio->agora());
        } catch (const std::exception& e) {
            // The pass goes on with the lock still recorded on the server; the log says so.
            gravarLog(QStringLiteral("erro. não foi possível zerar a hora da consulta. ") + mensagemDe(e));
        }
        // Cleared even when the server could not be updated, so a further request in this pass
        // does not repeat the check on the expired lock.
        m_horaTrava.clear();
    }
    gravarLog(QStringLiteral("CNPJ DE CONSULTA: ") + cnpjEmpresa());
    gravarLog(QStringLiteral("certificado: ") + certificadoEmUso(m_NFeConsulta));
    gravarLog(QString());
}

// Returns true only when the answer's cStat is 656, after setting the one-hour lock and calling
// gravarConsultaSefaz. Any other failure returns false and leaves the lock alone; it is logged
// here unless tokenRemovido reports true, in which case this method adds no line of its own.
bool TConsultaDFe::pedidoNFeRecusado(const std::exception& e) {
    if (m_NFeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt().cStat != 656) {
        if (tokenRemovido(m_NFeConsulta))
            return false;
        const QString estrelas(28, u'*');
        gravarLog(estrelas);
        gravarLog(QStringLiteral("não foi possível comunicação com a sefaz. ") + mensagemDe(e));
        gravarLog(estrelas);
        return false;
    }
    const QString estrelas(35, u'*');
    gravarLog(estrelas);
    gravarLog(QStringLiteral("consumo indevido. registrando hora. ") +
              dataHoraDoSistema(m_amb.relogio->agora()));
    gravarLog(QStringLiteral("realize uma nova consulta, após uma hora."));
    gravarLog(estrelas);
    registrarTrava656();
    gravarConsultaSefaz();
    return true;
}

// Describes the NF-e pass to the shared distribution code: where NSUs are stored, how the pass
// behaves, and which methods it calls back. getConsultaNFe hands over this same m_tipoNFe, so it
// must be filled beforehand. The callbacks capture this and are valid only while this object lives
// at the same address.
void TConsultaDFe::declararTipoNFe() {
    TipoDistribuicao& t = m_tipoNFe;
    // The values are matched by position and nearly all are plain strings, so two swapped entries
    // would still compile and send data to the wrong column or log the wrong line.
    t.nsu = {QStringLiteral("CONFIGURACAO_NSU"),
             QStringLiteral("CONFIG_NSU_ID"),
             QStringLiteral("GERA_ID_CONFIG_NSU"),
             QStringLiteral("CONFIG_NSU_FK_EMP"),
             QStringLiteral("CONFIG_NSU_DATA_CONSULTA"),
             QStringLiteral("CONFIG_NSU_RETORNO"),
             QStringLiteral("CONFIG_NSU_NUMERO"),
             QStringLiteral("CONFIG_NSU_CHAVE"),
             QStringLiteral("SELECT C.* FROM dbo.CONFIGURACAO_NSU C WHERE 1=2"),
             QStringLiteral("ERRO AO OBTER NSU COM A CHAVE: "),
             QStringLiteral("ERRO. NÃO FOI POSSIVEL GRAVAR NSU DA NFE. ")};
    TabelasConsulta::declararNSUNFe(t.tabelaNSU);
    t.colunaUltNSU = QStringLiteral("CONFIG_ULT_NSU");
    t.horaNaInterrupcao = true;
    t.pausaEntreLotes = true;
    t.linhaAntesDoNSU = true;
    // lerTrava fills the members that verificarTrava reads, so inicio has to run before the first
    // antesDoPedido.
    t.inicio = [this] { lerTrava(); };
    t.antesDoPedido = [this] { verificarTrava(); };
    t.pedir = [this](int cUF, const QString& cnpj, const QString& ultNSU) {
        return m_NFeConsulta.DistribuicaoDFePorUltNSU(cUF, cnpj, ultNSU);
    };
    // The explicit reference return type matters: a lambda with a deduced type would return a
    // copy, and changes made through it would not reach the component's answer.
    t.retorno = [this]() -> TRetDistDFeInt& {
        return m_NFeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt();
    };
    t.pedidoRecusado = [this](const std::exception& e) { return pedidoNFeRecusado(e); };
    // A message containing INATIVO, in any letter case, is logged as the service being out of
    // operation and the callback returns normally. Any other error is logged and turned into
    // EAbortConsulta, so the caller does not get control back in the usual way.
    t.loteFalhou = [this](const std::exception& e) {
        const QString msg = mensagemDe(e);
        if (msg.toUpper().contains(QStringLiteral("INATIVO"))) {
            gravarLog(QStringLiteral(" "));
            gravarLog(QStringLiteral("sefaz fora de operação. por favor tente novamente mais tarde. ") +
                      u'\r' + msg);
            gravarLog(QStringLiteral(" "));
            return;
        }
        gravarLog(
            QStringLiteral("erro. ocorreu um erro na rotina de consulta nf-e. Por favor tente novamente "
                           "mais tarde."));
        gravarLog(msg);
        throw EAbortConsulta();
    };
    t.novoLote = [this](int total) {
        gravarLog(QStringLiteral("novo lote localizado com o nsu consultado."));
        gravarLog(QString());
        gravarLog(QStringLiteral("quantidade de documentos disponibilizados dentro do nsu: ") +
                  QString::number(total));
    };
    t.antesDoItem = [this] {
        gravarLog(QString());
        gravarLog(QStringLiteral("documento com nsu: ") + QString::number(m_distribuicao.NSUConsulta()));
    };
    // Each document goes through ramoNFe, and the Desfecho it returns is how the branches above
    // tell the distribution whether the document was dealt with, dropped or failed.
    t.ramo = [this](const TdocZipCollectionItem& item) { return ramoNFe(item); };
}

bool TConsultaDFe::getConsultaNFe() {
    return m_distribuicao.passar(m_tipoNFe);
}
