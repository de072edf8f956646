/*
 * Adapts the ABRASF v1 provider to the BHISS service: its configuration, its query message, the
 * SOAP request that carries it and a clean-up of the returned XML. The base class drives the
 * query. MontarConsultaNFSe writes the message and sets Response.Metodo, and that choice decides
 * which schema entry, address and web service operation fit the message. The exchange object then
 * wraps header and message for sending, and the reader repairs the note's XML before the inherited
 * treatment.
 */
#include "BHISS.Provider.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalText.h"
#include "NFSeNamespaces.h"

namespace nfse {

// Goes through Criar because a virtual call made inside the base constructor would not reach this
// class's DefinirConfiguracao; the settings exist only once init() has run on the finished object.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBHISS(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderBHISS>(dono);
}

void TFiscalNFSeProviderBHISS::DefinirConfiguracao() {
    // The inherited settings come first, so that the assignments below override them; called last,
    // the base could overwrite these values.
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    ConfigGeral().NumMaxRpsGerar = 3;
    TConfigAssinar& a = ConfigAssinar();
    // These flags cover RPS, batches and cancellation. Signing of queries is not set here and
    // stays as the base class leaves it.
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    a.LoteGerarNFSe = true;
    DefinirNameSpace(QLatin1String(ns::BhissMensagens));
    TConfigMsgDados& m = ConfigMsgDados();
    m.ConsultarNFSe.DocElemento = QStringLiteral("ConsultarNfseEnvio");
    m.ConsultarNFSePorFaixa.DocElemento = QStringLiteral("ConsultarNfseFaixaEnvio");
    m.GerarNFSe.InfElemento = QStringLiteral("LoteRps");
    m.GerarNFSe.DocElemento = QStringLiteral("GerarNfseEnvio");
    m.DadosCabecalho = GerarCabecalhoPadrao(QString());
    ConfigWebServices().AtribVerLote = QStringLiteral("versao");
    // The period query is ABRASF's own message; the range message is the service's, in a schema
    // of its own that includes ABRASF's.
    ConfigSchemas().ConsultarNFSePorFaixa = QStringLiteral("ConsultarNfseFaixaEnvio.xsd");
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderBHISS::CriarLeitor() {
    return std::make_unique<TNFSeR_BHISS>(*this);
}

// UrlObrigatoria is evaluated before the object is built, so a missing address raises and no
// exchange object is created.
std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderBHISS::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceBHISS>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                         QStringLiteral("POST"), QStringLiteral("text/xml"));
}

void TFiscalNFSeProviderBHISS::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    // A refused query type leaves here before Metodo and ArquivoEnvio are assigned.
    if (RecusarTipoConsulta(Response))
        return;
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    const TConfigMsgDados& m = ConfigMsgDados();
    const QString inicial = fiscaltext::onlyDigits(q.NumeroIniNFSe);
    const QString final_ = fiscaltext::onlyDigits(q.NumeroFinNFSe);
    // The service's range message has no period: a period without numbers is asked through the
    // service's own ConsultarNfse operation, with ABRASF's ConsultarNfseEnvio.
    const bool periodo =
        inicial.isEmpty() && final_.isEmpty() && q.DataInicial.isValid() && q.DataFinal.isValid();
    // Numbers win over dates: with NumeroIniNFSe 10 and a valid period, the range operation is
    // chosen and the dates are not sent. Metodo and doc must come from the same test, or the
    // message would go to the other operation.
    Response.Metodo = periodo ? TMetodo::tmConsultarNFSe : TMetodo::tmConsultarNFSePorFaixa;
    const TDocElement& doc = periodo ? m.ConsultarNFSe : m.ConsultarNFSePorFaixa;

    // The local declaracao hides the helper function of that name. With prefix "p" and namespace
    // "urn:x" the root opens as p:ConsultarNfseEnvio with xmlns:p="urn:x"; with no prefix, the
    // default declaration also covers the unprefixed child elements.
    QString prefixo, declaracao;
    if (!doc.xmlns.isEmpty()) {
        const QString ns = fiscaltext::escapeXml(doc.xmlns);
        if (m.Prefixo.isEmpty()) {
            declaracao = QStringLiteral(" xmlns=\"") + ns + u'"';
        } else {
            declaracao = QStringLiteral(" xmlns:") + m.Prefixo + QStringLiteral("=\"") + ns + u'"';
            prefixo = m.Prefixo + u':';
        }
    }
    // The cast is unchecked: the owner's configuration must really be a TConfiguracoesNFSe.
    const TEmitenteConfNFSe& emitente =
        static_cast<TConfiguracoesNFSe&>(AOwner->Configuracoes()).Geral().Emitente;
    const QString raiz = prefixo + doc.DocElemento;

    // Only the range form carries Pagina, so the page number in the query has no effect on a
    // period request.
    QString criterio;
    if (periodo)
        criterio = elemento(
            QStringLiteral("PeriodoEmissao"),
            elemento(QStringLiteral("DataInicial"), q.DataInicial.toString(QStringLiteral("yyyy-MM-dd"))) +
                elemento(QStringLiteral("DataFinal"), q.DataFinal.toString(QStringLiteral("yyyy-MM-dd"))));
    else
        criterio =
            elemento(QStringLiteral("Faixa"), elemento(QStringLiteral("NumeroNfseInicial"), inicial) +
                                                  elemento(QStringLiteral("NumeroNfseFinal"), final_)) +
            elemento(QStringLiteral("Pagina"), QString::number(q.Pagina));

    Response.ArquivoEnvio = u'<' + raiz + declaracao + u'>' +
                            elemento(QStringLiteral("Prestador"),
                                     elemento(QStringLiteral("Cnpj"), fiscaltext::onlyDigits(emitente.CNPJ)) +
                                         elemento(QStringLiteral("InscricaoMunicipal"),
                                                  fiscaltext::onlyDigits(emitente.InscMun))) +
                            criterio + QStringLiteral("</") + raiz + u'>';
}

// Header and message travel as CDATA text inside the request element, so their own markup is not
// parsed as part of the envelope. For ConsultarNfse the element is ws:ConsultarNfseRequest, and
// its ws prefix depends on the declaration handed to Executar. FPMsgOrig keeps the message as it
// was before wrapping.
QByteArray TFiscalNFSeXWebserviceBHISS::Consultar(const QString& operacao, const QString& resposta,
                                                  const QString& ACabecalho, const QString& AMSG) {
    FPMsgOrig = AMSG;
    const QString servico = QLatin1String(ns::BhissServico);
    const QString pedido = QStringLiteral("ws:") + operacao + QStringLiteral("Request");
    const QString corpo = u'<' + pedido + QStringLiteral("><nfseCabecMsg>") + EnvolverEmCData(ACabecalho) +
                          QStringLiteral("</nfseCabecMsg><nfseDadosMsg>") + EnvolverEmCData(AMSG) +
                          QStringLiteral("</nfseDadosMsg></") + pedido + u'>';
    return Executar(servico + u'/' + operacao, corpo, {QStringLiteral("outputXML"), resposta},
                    {QStringLiteral("xmlns:ws=\"") + servico + u'"'});
}

QByteArray TFiscalNFSeXWebserviceBHISS::ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) {
    return Consultar(QStringLiteral("ConsultarNfse"), QStringLiteral("ConsultarNfseResposta"), ACabecalho,
                     AMSG);
}

// The answer's element name has no "Por", unlike the operation's, so it cannot be derived from the
// operation and is passed separately.
QByteArray TFiscalNFSeXWebserviceBHISS::ConsultarNFSePorFaixa(const QString& ACabecalho,
                                                              const QString& AMSG) {
    return Consultar(QStringLiteral("ConsultarNfsePorFaixa"), QStringLiteral("ConsultarNfseFaixaResposta"),
                     ACabecalho, AMSG);
}

// An ampersand followed directly by ">" starts no valid entity, and an XML parser would reject the
// text. The pair becomes one space before the inherited treatment sees it: "Casa&>Cia" turns into
// "Casa Cia".
QString TNFSeR_BHISS::TratarXml(const QString& aXml) {
    QString s = aXml;
    s.replace(QLatin1String("&>"), QLatin1String(" "));
    return TNFSeR_ABRASFv1::TratarXml(s);
}

} // namespace nfse
