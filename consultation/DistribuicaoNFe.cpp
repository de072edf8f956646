// The NF-e kind of the distribution pass: the 656 lock, and the branches that file its documents.

#include "DistribuicaoNFe.h"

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

// Reads the table's current row, so the caller must have placed the cursor first. The names passed
// are plain ASCII column names, for which Latin-1 is enough.
QString campo(const TFDMemTable& t, const char* nome) {
    return t.FieldByName(QString::fromLatin1(nome))->AsString();
}

// The numbers kept in NFPROC_SITUACAO_NFE. 0 means that the column is not to be written: an update
// then keeps the situation the row already has. 3 also sends ramoNota down the path of a note that
// needs no XML.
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

// The text stored as the lock's hour. verificarTrava only asks whether it is empty; the moment it
// compares comes from the date column.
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
    // With a serial configured and nothing loaded yet, the configured text is enough. With no
    // serial, or with the certificate already loaded, the serial and holder are read from the
    // certificate, which loads it if need be.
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

DistribuicaoNFe::DistribuicaoNFe(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao,
                                 LinhasConsulta& linhas, ManifestacaoDownload& manifestacao)
    : m_ctx(contexto)
    , m_distribuicao(distribuicao)
    , m_linhas(linhas)
    , m_manifestacao(manifestacao) {
    // Filled by position, in the order TabelaNSU declares its members. They are all QString, so a
    // member moved or inserted there would shift these texts without a compile error.
    nsu = {QStringLiteral("CONFIGURACAO_NSU"),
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
    TabelasConsulta::declararNSUNFe(tabelaNSU);
    colunaUltNSU = QStringLiteral("CONFIG_ULT_NSU");
    horaNaInterrupcao = true;
    pausaEntreLotes = true;
    linhaAntesDoNSU = true;
    TabelasConsulta::declararConfigHoraConsulta(m_tableConfigHoraConsulta);
}

// Read once a pass, before any request. If the lock cannot be read, ETravaConsulta leaves from
// here and nothing is asked.
void DistribuicaoNFe::inicio() {
    lerTrava();
}

// Runs before every batch, but the lock itself is settled by the first call: it either throws or
// clears m_horaTrava, so later calls only log the company and the certificate.
void DistribuicaoNFe::antesDoPedido() {
    verificarTrava();
}

// The answer stays inside the component's web service object; retorno() and pedidoRecusado read it
// there, so it has to be used before the next request replaces it.
bool DistribuicaoNFe::pedir(int cUF, const QString& cnpj, const QString& ultNSU) {
    return m_ctx.NFeConsulta().DistribuicaoDFePorUltNSU(cUF, cnpj, ultNSU);
}

TRetDistDFeInt& DistribuicaoNFe::retorno() {
    return m_ctx.NFeConsulta().WebServices().DistribuicaoDFe.retDistDFeInt();
}

// The text of the message decides, whatever its case: "Serviço inativo" contains INATIVO once in
// capitals, so the pass ends quietly. Any other failure is logged and turned into EAbortConsulta,
// which carries none of the original message; that is why the message is logged first.
void DistribuicaoNFe::loteFalhou(const std::exception& e) {
    const QString msg = mensagemDe(e);
    if (msg.toUpper().contains(QStringLiteral("INATIVO"))) {
        m_ctx.gravarLog(QStringLiteral(" "));
        m_ctx.gravarLog(QStringLiteral("sefaz fora de operação. por favor tente novamente mais tarde. ") +
                        u'\r' + msg);
        m_ctx.gravarLog(QStringLiteral(" "));
        return;
    }
    m_ctx.gravarLog(
        QStringLiteral("erro. ocorreu um erro na rotina de consulta nf-e. Por favor tente novamente "
                       "mais tarde."));
    m_ctx.gravarLog(msg);
    throw EAbortConsulta();
}

void DistribuicaoNFe::novoLote(int total) {
    m_ctx.gravarLog(QStringLiteral("novo lote localizado com o nsu consultado."));
    m_ctx.gravarLog(QString());
    m_ctx.gravarLog(QStringLiteral("quantidade de documentos disponibilizados dentro do nsu: ") +
                    QString::number(total));
}

// The number logged is the pass's running NSU, not the NSU written in the item.
void DistribuicaoNFe::antesDoItem() {
    m_ctx.gravarLog(QString());
    m_ctx.gravarLog(QStringLiteral("documento com nsu: ") + QString::number(m_distribuicao.NSUConsulta()));
}

// A note's summary and the full note share one branch, since both bring their data in resDFe. A
// schema with no branch answers Avanca: Falha would stop the batch at it, and each following pass
// would ask for it again.
TipoDistribuicao::Desfecho DistribuicaoNFe::ramo(const TdocZipCollectionItem& item) {
    switch (item.schema) {
    case TSchemaDFe::schresNFe:
    case TSchemaDFe::schprocNFe:
        return ramoNota(item);
    case TSchemaDFe::schresEvento:
        return ramoResumoEvento(item);
    case TSchemaDFe::schprocEventoNFe:
        return ramoProcEvento(item);
    default:
        return Desfecho::Avanca;
    }
}

// The limit is inclusive, and an invalid date counts as no lock. A lock of 23:30 on the 10th runs
// to 00:30 on the 11th: at 00:30:00 it still blocks, one second later it does not.
bool DistribuicaoNFe::travaEmVigor(const QDateTime& dataTrava) {
    // The authority blocks for an hour from the refusal; comparing whole moments keeps a lock taken
    // late in the evening in force past midnight.
    return dataTrava.isValid() && m_ctx.agora() <= dataTrava.addSecs(60 * 60);
}

// Hour and date come from one reading of the clock, so they cannot fall on different sides of
// midnight. A failed write is only logged, which lets pedidoRecusado finish its remaining steps.
void DistribuicaoNFe::registrarTrava656() {
    try {
        const QDateTime agora = m_ctx.agora();
        gravarTrava(horaDoSistema(agora.time()), agora);
    } catch (const std::exception& e) {
        m_ctx.gravarLog(mensagemDe(e));
    }
}

// Reads the company's row, changes it in memory and sends it back. An empty `hora` is what marks
// the lock as lifted, whatever the date says. Failures leave as exceptions, and each caller
// decides how to log them.
void DistribuicaoNFe::gravarTrava(const QString& hora, const QDateTime& data) {
    TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("CONFIGURACAO"),
                                 QStringLiteral("CONFIG_FK_EMP"));
    entidade.ler(m_tableConfigHoraConsulta, sqlTrava());
    m_tableConfigHoraConsulta.First();
    // With no configuration row there is nothing to update: no row is created and no error is
    // raised.
    if (m_tableConfigHoraConsulta.IsEmpty())
        return;
    m_tableConfigHoraConsulta.Edit();
    m_tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))->SetAsString(hora);
    m_tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->SetAsDateTime(data);
    m_tableConfigHoraConsulta.Post();
    entidade.atualizar(m_tableConfigHoraConsulta,
                       SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)));
}

// Looks at the status left by the last download request, so it only makes sense right after an
// obtemXMLNFe that answered false. 653 always counts, 654 only when the caller asks for it. True
// means that the row is not left pending for another download.
bool DistribuicaoNFe::cStatChaveIndisponivel(bool incluir654) {
    const int c = m_ctx.NFeDownload().WebServices().DistribuicaoDFe.retDistDFeInt().cStat;
    return c == 653 || (incluir654 && c == 654);
}

// Files a note in stages: key check, NSU log, date floor, issuer, existing row, ciência, and last
// the processing row. The NSU is logged before the later tests, so a note dropped for its date or
// its issuer still has its line in the log. Both Avanca and Descarta let the running NSU move on;
// Falha keeps it before this note.
TipoDistribuicao::Desfecho DistribuicaoNFe::ramoNota(const TdocZipCollectionItem& item) {
    const TresDFe& r = item.resDFe;
    // Tested apart from the form of the key, so an item without a key is dropped without a log
    // line.
    if (r.chDFe.isEmpty())
        return Desfecho::Descarta;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    m_ctx.gravarLog(QStringLiteral("documento com chave: ") + r.chDFe);
    // Whether the note was logged before is not asked here: the state of its processing row,
    // looked up below, decides what is left to do.
    if (!m_distribuicao.registrarNSU(*this, item.NSU, r.chDFe))
        return Desfecho::Falha;
    if (m_distribuicao.descartadoPelaData(r.dhEmi, false))
        return Desfecho::Descarta;
    // A note issued by the company itself needs no ciência and gets no processing row.
    if (r.CNPJCPF == m_ctx.cnpjEmpresa())
        return Desfecho::Avanca;

    // A row of this key still waiting for its sync is written before it is looked for.
    if (!m_distribuicao.gravarPendentesDe(r.chDFe))
        return Desfecho::Falha;
    // 0 makes abrirLinha start a new row; an id found below turns the write into an update of that
    // row.
    qint64 idExistente = 0;
    bool pendente = false;
    if (m_linhas.localizaProcessamentoNFe(r.chDFe)) {
        const QString reg = campo(m_linhas.tableChecaNFProcessamento(), "NFPROC_REGISTRO_PROCESSADO");
        const QString man = campo(m_linhas.tableChecaNFProcessamento(), "NFPROC_SITUACAO_MANIFESTO");
        idExistente = m_linhas.tableChecaNFProcessamento().FieldByName(kChaveProcessamento)->AsLargeInt();
        // P or F: the row exists and only the download is tried again. N with manifesto S goes
        // through the ciência and updates the row. Everything else is finished: a cancelled note,
        // for example, is stored below as N with manifesto C and stops here when met again.
        if (reg == u"P" || reg == u"F")
            pendente = true;
        else if (!(reg == u"N" && man == u"S"))
            return Desfecho::Avanca;
    }
    const int situacao = situacaoNFe(r.cSitDFe);
    // Leaves `registro` empty, so preencherLinha does not touch that column and the code after it
    // chooses the value. The lambda captures by reference and must not outlive this call.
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

    // Captures only `this`. enviarLinha may keep the handler until a later sync point, when the
    // locals of this call and the item are gone, so nothing here may be captured by reference.
    const auto falhaQuandoCiencia = [this](const std::exception& e) {
        m_ctx.gravarLog(
            QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
            mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    if (pendente) {
        m_ctx.gravarLog(QStringLiteral("documento localizado, pendente de download."));
        m_ctx.gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        try {
            QByteArray xml;
            // When the download brings nothing the row is not opened: it keeps its P or F, and the
            // running NSU still moves on.
            if (m_manifestacao.obtemXMLNFe(&xml, r.chDFe, r.xNome)) {
                TFDMemTable& t = m_distribuicao.abrirLinha(idExistente);
                if (situacao > 0)
                    t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(situacao);
                // With its XML in place the row stops being pending: P or F becomes N, and the
                // test above no longer takes it for a missing download.
                t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
                t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
                t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(r.xNome);
                t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEmi);
                t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
                    ->SetAsInteger(SqlText::IdDeTexto(m_ctx.dados().UsuarioLogadoID));
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
                m_distribuicao.enviarLinha(r.chDFe, falhaQuandoCiencia, idExistente);
            }
        } catch (const std::exception& e) {
            falhaQuandoCiencia(e);
            return Desfecho::Falha;
        }
        return Desfecho::Avanca;
    }

    // The row is filled after the call below, so its manifesto is whatever `codigo` holds by then,
    // with S as the starting value.
    QString codigo = QStringLiteral("S");
    const bool ciencia = m_manifestacao.enviarCienciaOperacao(r.chDFe, codigo);
    // A row that waited for the sync before the ciência failed: the batch ends before it.
    if (m_distribuicao.registroFalhou())
        return Desfecho::Falha;
    if (!ciencia) {
        // Without a ciência the note may already be stored with its XML, and then nothing is left
        // to do. Otherwise the XML that came in the item is filed.
        if (m_linhas.existeNFeComXML(r.chDFe)) {
            m_ctx.gravarLog(QStringLiteral("documento já disponivel no sistema."));
            return Desfecho::Avanca;
        }
        m_ctx.gravarLog(QStringLiteral("registro localizado no sistema, sem arquivo xml."));
        m_ctx.gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        m_ctx.gravarLog(QString());
        // No ciência and no XML in the item: there is nothing to put in a row, so the NSU just
        // moves on.
        if (item.XML.isEmpty())
            return Desfecho::Avanca;
    } else {
        m_ctx.gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
    }
    // `ciencia` is captured by value because the handler can run after this function has returned.
    const auto falhou = [this, ciencia](const std::exception& e) {
        m_ctx.gravarLog(
            (ciencia ? QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ")
                     : QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ")) +
            mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    try {
        // `t` is the pass's one processing row, the same that preencherLinha fills. The columns
        // set through `t` come after it, so that they replace what it wrote.
        TFDMemTable& t = m_distribuicao.abrirLinha(idExistente);
        m_distribuicao.preencherLinha(nota(codigo));
        // May run twice for one row; the last value written is the one sent.
        const auto registro = [&](const char* valor) {
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QLatin1String(valor));
        };
        if (situacao == 3) {
            // A cancelled note is complete without its XML.
            registro("N");
            // Replaces the manifesto that preencherLinha has just written from `codigo`.
            t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("C"));
        } else {
            // Pending is the starting point, and only the outcomes below change it. After a
            // ciência, a downloaded XML gives N, and so does status 653 or 654 without an XML. Any
            // other failed download leaves P, so the download is tried again when the note is next
            // met.
            registro("P");
        }
        if (!ciencia) {
            // The document stays the UTF-8 it arrived in.
            t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(item.XML.toUtf8());
        } else if (situacao != 3) {
            QByteArray xml;
            if (m_manifestacao.obtemXMLNFe(&xml, r.chDFe, r.xNome)) {
                registro("N");
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
            } else if (cStatChaveIndisponivel(true)) {
                registro("N");
            }
        }
        // The row, and then the clearing of the ciência's mark, once the ciência's processed event
        // and the note's file are on the disk.
        m_distribuicao.enviarLinha(r.chDFe, falhou, idExistente, [this, chave = r.chDFe] {
            // The key is copied into the lambda, since this may run at a sync point after the item
            // is gone.
            m_manifestacao.marcarCienciaEnviada(chave, false);
        });
    } catch (const std::exception& e) {
        // Empties the shared row, so that the next document does not start from half-filled
        // columns. The new attempt announced in the log comes from Falha: the NSU stays before
        // this note and the next pass asks for it again.
        m_distribuicao.cancelarLinha();
        falhou(e);
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

// Expects a row that preencherLinha has already set to N, and only changes that to P when the note
// may still be downloadable. With status 654, a summary (`incluir654` true) stays N while a
// processed event (false) becomes P. The event is filed in each case. The issuer's name is passed
// empty because the events filed here carry none.
void DistribuicaoNFe::xmlDaNotaDoEvento(TFDMemTable& t, const QString& chave, bool incluir654) {
    QByteArray xml;
    if (m_manifestacao.obtemXMLNFe(&xml, chave, QString()))
        t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
    else if (!cStatChaveIndisponivel(incluir654))
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("P"));
}

// Files the summary of an event as a row of type E, always a new one: a note can have several
// events, so a row found for the key does not stand for this event.
TipoDistribuicao::Desfecho DistribuicaoNFe::ramoResumoEvento(const TdocZipCollectionItem& item) {
    const TresEvento& r = item.resEvento;
    m_ctx.gravarLog(QStringLiteral("resumo do evento nf-e encontrado. chave nf-e : ") + r.chDFe);
    // Leaves before the NSU log, so a summary without a key has no line there.
    if (r.chDFe.isEmpty())
        return Desfecho::Avanca;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    // Being in the NSU log does not prove that the event was filed: an earlier pass may have
    // logged it and then failed on its row. That is why the flag only leads to a search for the
    // row itself.
    bool jaVisto = false;
    if (!m_distribuicao.registrarNSU(*this, item.NSU, r.chDFe, jaVisto))
        return Desfecho::Falha;
    if (m_distribuicao.descartadoPelaData(r.dhEvento, true))
        return Desfecho::Descarta;
    // In the 44-digit key the issuer's CNPJ follows two digits of state and four of year and
    // month. In a key that starts with 352405, mid(6, 14) skips those six and takes the CNPJ.
    // Events on the company's own notes get no row.
    if (r.chDFe.mid(6, 14) == m_ctx.cnpjEmpresa())
        return Desfecho::Avanca;
    QString codigoEvento;
    m_linhas.getCodigoEvento(TipoEventoParaTexto(r.tpEvento), codigoEvento);
    const auto falhou = [this](const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ") +
                        mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
    };
    // The search below reads the server. A row of this key still waiting for its sync would not be
    // found there, and an event repeated within the batch would be filed twice.
    if (!m_distribuicao.gravarPendentesDe(r.chDFe))
        return Desfecho::Falha;
    try {
        // Met again: passed only when this very document has its row; another event of the note,
        // of the same type or code, is another document.
        if (jaVisto && EventoArquivado::linhaDoEvento(m_ctx.servidor(), m_ctx.dados().EmpresaAtivaID,
                                                      QStringLiteral("E"), r.chDFe, item.XML) > 0)
            return Desfecho::Avanca;
        m_ctx.gravarLog(QStringLiteral("resumo de evento encontrado. gravando dados do evento da nota: ") +
                        r.chDFe);
        m_ctx.gravarLog(QString());
        TFDMemTable& t = m_distribuicao.abrirLinha();
        // Positional, in the order of Linha's members: situation 1, processed N, no issuer name,
        // manifesto S. The XML steps that follow rely on the N being set here.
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

// Files a processed event. Unlike the summary, it must be addressed to the company, and its date
// and key come from the authority's answer (RetinfEvento), while p.chDFe serves the issuer test
// and the download of the note.
TipoDistribuicao::Desfecho DistribuicaoNFe::ramoProcEvento(const TdocZipCollectionItem& item) {
    const TprocEvento& p = item.procEvento;
    m_ctx.gravarLog(QStringLiteral("proc evento nf-e encontrado. chave nf-e : ") + p.chDFe);
    // An empty key is let through here, so that the NSU is still logged; the item leaves further
    // down, at the issuer test.
    if (!p.chDFe.isEmpty() && !fiscaltext::hasAccessKeyForm(p.chDFe)) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    bool jaVisto = false;
    if (!m_distribuicao.registrarNSU(*this, item.NSU, p.chDFe, jaVisto))
        return Desfecho::Falha;
    // Comes after the NSU log: an event for another recipient is recorded as received and then
    // discarded.
    if (p.RetinfEvento.CNPJDest != m_ctx.cnpjEmpresa()) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Evento não pertence a empresa."));
        return Desfecho::Descarta;
    }
    const QDateTime dh = p.RetinfEvento.dhRegEvento;
    if (m_distribuicao.descartadoPelaData(dh, true))
        return Desfecho::Descarta;
    if (p.chDFe.isEmpty() || p.chDFe.mid(6, 14) == m_ctx.cnpjEmpresa())
        return Desfecho::Avanca;
    // The row is filed under the key of the answer, which is a separate field from p.chDFe and so
    // has its form checked on its own.
    const QString chaveRegistrada = p.RetinfEvento.chDFe;
    if (!fiscaltext::hasAccessKeyForm(chaveRegistrada)) {
        m_ctx.gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    QString codigoEvento;
    m_linhas.getCodigoEvento(TipoEventoParaTexto(p.RetinfEvento.tpEvento), codigoEvento);
    const auto falhou = [this](const std::exception& e) {
        m_ctx.gravarLog(
            QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
            mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("tentando gravar o registro novamente."));
    };
    // Uses the registered key, the same one the search and the new row use; waiting writes are
    // matched by that key.
    if (!m_distribuicao.gravarPendentesDe(chaveRegistrada))
        return Desfecho::Falha;
    try {
        if (jaVisto && EventoArquivado::linhaDoEvento(m_ctx.servidor(), m_ctx.dados().EmpresaAtivaID,
                                                      QStringLiteral("E"), chaveRegistrada, item.XML) > 0)
            return Desfecho::Avanca;
        m_ctx.gravarLog(QStringLiteral("novo evento encontrado para nota: ") + p.chDFe);
        m_ctx.gravarLog(QString());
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

// Used both to read the lock and to rewrite it, so both work on the same row and columns.
QString DistribuicaoNFe::sqlTrava() const {
    return QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_HORA_CONSULTA,CONFIG_DATA_CONSULTA FROM "
                          "dbo.CONFIGURACAO WHERE CONFIG_FK_EMP = ") +
           SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID));
}

// Starts by forgetting any lock from an earlier pass. A company without a configuration row ends
// with both fields empty, which verificarTrava takes as no lock.
void DistribuicaoNFe::lerTrava() {
    m_horaTrava.clear();
    m_dataTrava = QDateTime();
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), QStringLiteral("CONFIGURACAO"),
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
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível ler a trava da consulta. ") + mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("consulta nf-e não realizada: realize uma nova consulta mais tarde."));
        throw ETravaConsulta();
    }
}

// m_horaTrava tells whether a lock is recorded, m_dataTrava whether its hour is still running. A
// running lock ends the pass with ETravaConsulta before any request goes out; an expired one is
// cleared on the server and the pass goes on.
void DistribuicaoNFe::verificarTrava() {
    if (!m_horaTrava.isEmpty()) {
        if (travaEmVigor(m_dataTrava)) {
            const QString estrelas41(41, u'*');
            m_ctx.gravarLog(estrelas41);
            m_ctx.gravarLog(QStringLiteral("consulta nf-e travada..."));
            m_ctx.gravarLog(QString());
            // The same hour that travaEmVigor adds: a lock of 14:10 is announced as free after
            // 15:10.
            m_ctx.gravarLog(QStringLiteral("realizar uma nova consulta somente após. ") +
                            dataHoraDoSistema(m_dataTrava.addSecs(60 * 60)));
            m_ctx.gravarLog(QString());
            m_ctx.gravarLog(estrelas41);
            throw ETravaConsulta();
        }
        m_ctx.gravarLog(QStringLiteral("zerando hora da consulta"));
        try {
            // The date becomes the present moment, but with an empty hour it blocks nothing.
            gravarTrava(QString(), m_ctx.agora());
        } catch (const std::exception& e) {
            // The pass goes on with the lock still recorded on the server; the log says so.
            m_ctx.gravarLog(QStringLiteral("erro. não foi possível zerar a hora da consulta. ") +
                            mensagemDe(e));
        }
        // Cleared even when the write failed, so the next batches do not try it again. The next
        // pass reads the old lock back, finds it expired and makes another attempt.
        m_horaTrava.clear();
    }
    m_ctx.gravarLog(QStringLiteral("CNPJ DE CONSULTA: ") + m_ctx.cnpjEmpresa());
    m_ctx.gravarLog(QStringLiteral("certificado: ") + certificadoEmUso(m_ctx.NFeConsulta()));
    m_ctx.gravarLog(QString());
}

// The status in the answer decides, not the exception. 656 records the lock and answers true, so
// the running NSU is still stored; every other refusal answers false and leaves the lock as it
// was.
bool DistribuicaoNFe::pedidoRecusado(const std::exception& e) {
    if (m_ctx.NFeConsulta().WebServices().DistribuicaoDFe.retDistDFeInt().cStat != 656) {
        // With the token removed, the general communication message is skipped.
        if (m_ctx.tokenRemovido(m_ctx.NFeConsulta()))
            return false;
        const QString estrelas(28, u'*');
        m_ctx.gravarLog(estrelas);
        m_ctx.gravarLog(QStringLiteral("não foi possível comunicação com a sefaz. ") + mensagemDe(e));
        m_ctx.gravarLog(estrelas);
        return false;
    }
    const QString estrelas(35, u'*');
    m_ctx.gravarLog(estrelas);
    m_ctx.gravarLog(QStringLiteral("consumo indevido. registrando hora. ") +
                    dataHoraDoSistema(m_ctx.agora()));
    m_ctx.gravarLog(QStringLiteral("realize uma nova consulta, após uma hora."));
    m_ctx.gravarLog(estrelas);
    // Cannot throw past this point for a failed write, so the query is recorded below even when
    // the lock could not be.
    registrarTrava656();
    m_linhas.gravarConsultaSefaz();
    return true;
}
