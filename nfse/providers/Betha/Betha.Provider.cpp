/*
 * Queries Betha's service in two layouts that share one namespace and one cleaning of line breaks.
 * Layout 1.00 lets the ABRASF base build the message and then rewrites its root element. Layout
 * 2.02 adds paging for period queries: ConsultaNFSe repeats the base exchange, while
 * LerRetornoConsultaNFSeServicoPrestado stores each page's notes and reports the next page through
 * FProximaPagina. When the pages end, the stored notes are merged into one answer, which the base
 * reads once. The paging fields live in the provider and are reset when a query starts.
 */
#include "Betha.Provider.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "NFSeNamespaces.h"
#include "PaginacaoNFSe.h"
#include "TFiscalXmlDocument.h"

namespace nfse {

namespace {

QString betha() {
    return QLatin1String(ns::Betha);
}

// Line breaks of the answer's texts: real ones are dropped, "<br>" becomes ";", the separator the
// notes use. Escaped markup is left to the one unwrap of the transport, so "&" and "<" of a note's
// data survive.
QString semQuebras(const QString& texto) {
    QString r = texto;
    // Real line feeds go first, so a "<br>" split over two lines is still recognised below.
    // Nothing takes their place: "A<br>\nB" becomes "A;B", but "A\nB" becomes "AB".
    r.remove(u'\n');
    r.replace(QStringLiteral("<br >"), QStringLiteral(";"));
    r.replace(QStringLiteral("<br>"), QStringLiteral(";"));
    // These are carriage returns written as character references, matched as literal text; the
    // real character is removed further down. Both cases of the hexadecimal form are listed
    // because the match is case-sensitive.
    for (const char* s : {"&#xD;", "&#xd;", "&#13;"})
        r.remove(QLatin1String(s));
    r.remove(u'\t');
    r.remove(u'\r');
    return r;
}

} // namespace

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBetha(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderBetha>(dono);
}

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBetha202(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderBetha202>(dono);
}

void TFiscalNFSeProviderBetha::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    ConfigGeral().DetalharServico = true;
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    DefinirNameSpace(betha());
    TConfigMsgDados& m = ConfigMsgDados();
    m.ConsultarNFSeRps.DocElemento = QStringLiteral("ConsultarNfsePorRpsEnvio");
    // Cleared after DefinirNameSpace, so that no namespace set there stays on the RPS element.
    m.XmlRps.xmlns.clear();
    // "***" marks an operation the service does not offer.
    TConfigSchemas& s = ConfigSchemas();
    // Nomes() gives pointers to the schema fields, so this loop writes into s itself. It has to
    // run before the assignments below, which put back the names of the offered operations; run
    // after them, it would erase them.
    for (QString* n : s.Nomes())
        *n = QStringLiteral("***");
    s.Validar = true;
    s.Recepcionar = QStringLiteral("servico_enviar_lote_rps_envio_v01.xsd");
    s.ConsultarSituacao = QStringLiteral("servico_consultar_situacao_lote_rps_envio_v01.xsd");
    s.ConsultarLote = QStringLiteral("servico_consultar_lote_rps_envio_v01.xsd");
    s.ConsultarNFSeRps = QStringLiteral("servico_consultar_nfse_rps_envio_v01.xsd");
    s.ConsultarNFSe = QStringLiteral("servico_consultar_nfse_envio_v01.xsd");
    s.CancelarNFSe = QStringLiteral("servico_cancelar_nfse_envio_v01.xsd");
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderBetha::CriarLeitor() {
    return std::make_unique<TNFSeR_Betha>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderBetha::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceBetha>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                         QStringLiteral("POST"), QStringLiteral("text/xml"));
}

void TFiscalNFSeProviderBetha::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    TFiscalNFSeProviderABRASFv1::MontarConsultaNFSe(Response);
    // With an error recorded there may be no usable message, so ArquivoEnvio is left as the base
    // made it.
    if (Response.Erros().Count() > 0)
        return;
    // The root moves into the Betha namespace under ns3; the children, without a prefix and with
    // no default declaration left, are in no namespace, as the service expects them.
    const QString abre = QStringLiteral("<ConsultarNfseEnvio xmlns=\"") + betha() + QStringLiteral("\">");
    const QString fecha = QStringLiteral("</ConsultarNfseEnvio>");
    QString interno;
    // The search is for the literal opening tag, so it depends on the base writing the root
    // without a prefix and with this xmlns as its only attribute. A change to the configured
    // prefix or namespace has to be matched here, since interno is filled only when the tag is
    // found.
    const qsizetype inicio = Response.ArquivoEnvio.indexOf(abre);
    if (inicio >= 0) {
        const qsizetype de = inicio + abre.size();
        const qsizetype ate = Response.ArquivoEnvio.indexOf(fecha, de);
        // A length of -1 makes mid() take everything up to the end, which covers a closing tag
        // that was not found.
        interno = Response.ArquivoEnvio.mid(de, ate < 0 ? -1 : ate - de);
    }
    Response.ArquivoEnvio = QStringLiteral("<ns3:ConsultarNfseEnvio xmlns:ns3=\"") + betha() +
                            QStringLiteral("\">") + interno + QStringLiteral("</ns3:ConsultarNfseEnvio>");
}

QByteArray TFiscalNFSeXWebserviceBetha::ConsultarNFSe(const QString&, const QString& AMSG) {
    FPMsgOrig = AMSG;
    // The last argument is empty because the message declares its ns3 prefix itself.
    return Executar(QString(), AMSG, {QStringLiteral("ConsultarNfseResposta")}, {});
}

QString TFiscalNFSeXWebserviceBetha::TratarXmlRetornado(const QByteArray& aXML) {
    // Prefixes are dropped after the base has turned the bytes into text, and the line breaks are
    // cleaned last.
    return semQuebras(RetirarPrefixosConhecidos(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML)));
}

void TFiscalNFSeProviderBetha202::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv2::DefinirConfiguracao();
    ConfigGeral().UseCertificateHTTP = false;
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    TConfigWebServices& w = ConfigWebServices();
    w.VersaoDados = QStringLiteral("2.02");
    w.VersaoAtrib = QStringLiteral("2.02");
    DefinirNameSpace(betha());
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(QString());
    DefinirNomesSchemas(QStringLiteral("nfse_v202.xsd"));
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderBetha202::CriarLeitor() {
    return std::make_unique<TNFSeR_Betha202>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderBetha202::CriarServicoWeb(TMetodo aMetodo) {
    // The page is read when the webservice is created, so the object stays tied to the page
    // current at that moment and names its exchange files after it.
    return std::make_unique<TFiscalNFSeXWebserviceBetha202>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                            ConsultaNFSeResponse().InfConsultaNFSe().Pagina);
}

void TFiscalNFSeProviderBetha202::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    // The range query carries no dates: a period goes as the services-rendered query, which does.
    if (Response.InfConsultaNFSe().tpConsulta == TtpConsulta::tcPorPeriodo)
        MontarConsultaNFSeServicoPrestado(Response);
    else
        TFiscalNFSeProviderABRASFv2::MontarConsultaNFSe(Response);
}

void TFiscalNFSeProviderBetha202::ConsultaNFSe() {
    TNFSeConsultaNFSeResponse& r = ConsultaNFSeResponse();
    // The same provider can run several queries, so what an earlier one left must go: an old entry
    // in FNotasRecebidas would make a note of this query look already received.
    FNotasDasPaginas.clear();
    FNotasRecebidas.clear();
    FPaginasRecebidas = 0;
    FFimDasPaginas.clear();
    const bool periodo = r.InfConsultaNFSe().tpConsulta == TtpConsulta::tcPorPeriodo;
    for (;;) {
        // Reset before each exchange, so a value above zero can only come from the answer just
        // read. An exchange that fails before its answer is read leaves zero and ends the loop.
        FProximaPagina = 0;
        TFiscalNFSeXProvider::ConsultaNFSe();
        // The loop goes on only for a period, without errors, and towards a higher page: on page 1
        // a next page of 2 continues, while on page 2 a next page of 2 stops. The page number
        // therefore rises with each round.
        if (!periodo || FProximaPagina <= r.InfConsultaNFSe().Pagina || r.Erros().Count() > 0)
            break;
        // This changes the caller's own query data, so after the query Pagina holds the last page
        // asked for, not the first.
        r.InfConsultaNFSe().Pagina = FProximaPagina;
        // The next page starts with nothing received: a failed exchange must not read this page again.
        r.Sucesso = false;
        r.ArquivoRetorno.clear();
    }
    // A later page failed: the notes of the pages already received are still the company's, and
    // are read beside the failure's error.
    if (!FNotasDasPaginas.isEmpty()) {
        // The stored list is still filled here only when the loop ended before a last page was
        // merged, as the normal end empties it. The base reader is called directly, because the
        // override would count this rebuilt answer as one more page.
        r.ArquivoRetorno = RespostaDasPaginas(QString());
        FNotasDasPaginas.clear();
        TFiscalNFSeProviderABRASFv2::LerRetornoConsultaNFSeServicoPrestado(r);
    }
    if (!FFimDasPaginas.isEmpty()) {
        // Stopping early is reported as an alert and not as an error, since the notes received up
        // to then are still delivered.
        TNFSeEventoCollectionItem& alerta = r.Alertas().New();
        alerta.Codigo = QStringLiteral("X204");
        alerta.Descricao = FFimDasPaginas;
    }
}

QString TFiscalNFSeProviderBetha202::RespostaDasPaginas(const QString& mensagens) const {
    const QString raiz = QStringLiteral("ConsultarNfseServicoPrestadoResposta");
    // The notes are stored as complete CompNfse elements, so joining them without a separator
    // gives a valid list. The messages go after ListaNfse, as children of the root, where the
    // reading of a single page also finds them.
    return u'<' + raiz + QStringLiteral(" xmlns=\"") + betha() + QStringLiteral("\"><ListaNfse>") +
           FNotasDasPaginas.join(QString()) + QStringLiteral("</ListaNfse>") + mensagens +
           QStringLiteral("</") + raiz + u'>';
}

void TFiscalNFSeProviderBetha202::LerRetornoConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response) {
    // A page that names a next one is kept until the last page has come; the notes of all pages
    // are then read from one answer.
    QStringList notas;
    // The messages are kept because a merged answer replaces the text received, and those of the
    // last page would be lost with it.
    QString mensagens;
    int proxima = 0;
    try {
        TFiscalXmlDocument d;
        d.LoadFromXml(Response.ArquivoRetorno);
        const TFiscalXmlNode lista = TFiscalXmlDocument::Filho(d.Root(), QStringLiteral("ListaNfse"));
        if (lista) {
            for (const TFiscalXmlNode& comp : TFiscalXmlDocument::Filhos(lista, QStringLiteral("CompNfse")))
                notas << TFiscalXmlDocument::OuterXml(comp);
            // A missing, empty or non-numeric ProximaPagina converts to 0, which is never above
            // the current page when pages count from 1, so it means there is no next page.
            proxima = LerConteudoElemento(TFiscalXmlDocument::Filho(lista, QStringLiteral("ProximaPagina")))
                          .toInt();
        }
        for (const char* nome : {"ListaMensagemRetorno", "ListaMensagemAlertaRetorno"})
            if (const TFiscalXmlNode m = TFiscalXmlDocument::Filho(d.Root(), QLatin1String(nome)))
                mensagens += TFiscalXmlDocument::OuterXml(m);
    } catch (const std::exception&) {
        // An answer that does not read is left to the reading below, which reports it.
    }
    // A note that an earlier page brought is not read twice; a page that brings none new, or the
    // last page the limit allows, ends the query even when the service announces another.
    QStringList novas;
    // Notes are compared by their whole XML text, so one that differs in a single character counts
    // as new. If page 1 brought A and B and page 2 brings B and C, only C enters novas.
    for (const QString& nota : std::as_const(notas))
        if (!FNotasRecebidas.contains(nota)) {
            FNotasRecebidas.insert(nota);
            novas << nota;
        }
    const int pagina = Response.InfConsultaNFSe().Pagina;
    // This counts answers received, not page numbers: a query that starts at page 5 has a count of
    // 1 after its first answer.
    ++FPaginasRecebidas;
    // A next page equal to or below the current one is taken as the end, which keeps the service
    // from sending the query round in circles. In the first two branches the reason is noted and
    // control falls through, so what has been gathered is still read.
    if (proxima > pagina) {
        if (novas.isEmpty())
            FFimDasPaginas = PaginacaoSemNotasNovas(pagina, proxima);
        else if (FPaginasRecebidas >= kMaxPaginasPorConsulta)
            FFimDasPaginas = PaginacaoNoLimite(proxima);
        else {
            // Returning here skips the base reader: the notes are only stored, and FProximaPagina
            // tells the loop in ConsultaNFSe to ask again.
            FNotasDasPaginas << novas;
            FProximaPagina = proxima;
            return;
        }
    }
    // A query answered by a single page has nothing stored and goes to the base exactly as
    // received. With three pages, the notes of 1 and 2 are waiting here, those of 3 join them, and
    // one answer replaces the last page's text.
    if (!FNotasDasPaginas.isEmpty()) {
        FNotasDasPaginas << novas;
        Response.ArquivoRetorno = RespostaDasPaginas(mensagens);
        // Emptied once merged, otherwise ConsultaNFSe would find the list filled after its loop
        // and read the same notes again.
        FNotasDasPaginas.clear();
    }
    TFiscalNFSeProviderABRASFv2::LerRetornoConsultaNFSeServicoPrestado(Response);
}

TFiscalNFSeXWebserviceBetha202::TFiscalNFSeXWebserviceBetha202(TFiscalDFe* AOwner, TMetodo AMetodo,
                                                               const QString& AURL, int pagina)
    : TFiscalNFSeXWebserviceSoap11(AOwner, AMetodo, AURL, QStringLiteral("POST"), QStringLiteral("text/xml"))
    , FPagina(pagina) {}

QString TFiscalNFSeXWebserviceBetha202::PrefixoArquivo() {
    const QString p = TFiscalNFSeXWebserviceSoap11::PrefixoArquivo();
    // Page 3 adds "pag3" to the base prefix; page 1 or lower keeps the plain one, so a query of
    // one page names its files as usual.
    return FPagina > 1 ? p + QStringLiteral("pag") + QString::number(FPagina) : p;
}

QByteArray TFiscalNFSeXWebserviceBetha202::Enviar(const char* operacao, const char* acao,
                                                  const char* resposta, const QString& ACabecalho,
                                                  const QString& AMSG) {
    FPMsgOrig = AMSG;
    const QString op = QStringLiteral("tns:") + QLatin1String(operacao);
    // Header and message are escaped because they travel as text inside their elements; unescaped,
    // their tags would become part of the envelope. The tns prefix of the operation is declared by
    // the last argument of Executar.
    const QString corpo = u'<' + op + QStringLiteral("><nfseCabecMsg>") + EscaparMarcacao(ACabecalho) +
                          QStringLiteral("</nfseCabecMsg><nfseDadosMsg>") + EscaparMarcacao(AMSG) +
                          QStringLiteral("</nfseDadosMsg></") + op + u'>';
    return Executar(QLatin1String(acao), corpo, {QStringLiteral("return"), QLatin1String(resposta)},
                    {QStringLiteral("xmlns:tns=\"") + betha() + u'"'});
}

QByteArray TFiscalNFSeXWebserviceBetha202::ConsultarNFSePorFaixa(const QString& ACabecalho,
                                                                 const QString& AMSG) {
    return Enviar("ConsultarNfseFaixa", "ConsultarNfseFaixaEnvio", "ConsultarNfseFaixaResposta", ACabecalho,
                  AMSG);
}

QByteArray TFiscalNFSeXWebserviceBetha202::ConsultarNFSeServicoPrestado(const QString& ACabecalho,
                                                                        const QString& AMSG) {
    return Enviar("ConsultarNfseServicoPrestado", "ConsultarNfseServicoPrestadoEnvio",
                  "ConsultarNfseServicoPrestadoResposta", ACabecalho, AMSG);
}

QString TFiscalNFSeXWebserviceBetha202::TratarXmlRetornado(const QByteArray& aXML) {
    return semQuebras(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML));
}

} // namespace nfse
