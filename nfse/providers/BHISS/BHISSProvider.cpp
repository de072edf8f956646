/*
 * Sets up the Belo Horizonte service on top of the ABRASF 1.00 base and carries one note query
 * from request to cleaned answer. The configuration fills the namespaces, signature flags and
 * element names; MontarConsultaNFSe then writes the query into Response.ArquivoEnvio, reading the
 * prefix and namespace from that configuration. The webservice wraps that text, with the header
 * record, as CDATA in a ws: request. The reader repairs the returned XML before the base class
 * handles it.
 */
#include "BHISSProvider.h"
#include "MontagemProvedor.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalText.h"
#include "NFSeNamespaces.h"

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBHISS(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderBHISS>(dono);
}

void TFiscalNFSeProviderBHISS::DefinirConfiguracao() {
    // The base settings come first, because the lines below override single fields of them; called
    // last, the base could undo these choices.
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    ConfigGeral().NumMaxRpsGerar = 3;
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    a.LoteGerarNFSe = true;
    DefinirNameSpace(QLatin1String(ns::BhissMensagens));
    TConfigMsgDados& m = ConfigMsgDados();
    m.ConsultarNFSe.DocElemento = QStringLiteral("ConsultarNfseFaixaEnvio");
    m.GerarNFSe.InfElemento = QStringLiteral("LoteRps");
    m.GerarNFSe.DocElemento = QStringLiteral("GerarNfseEnvio");
    m.DadosCabecalho = GerarCabecalhoPadrao(QString());
    ConfigWebServices().AtribVerLote = QStringLiteral("versao");
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderBHISS::CriarLeitor() {
    return std::make_unique<TNFSeR_BHISS>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderBHISS::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceBHISS>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                         QStringLiteral("POST"), QStringLiteral("text/xml"));
}

void TFiscalNFSeProviderBHISS::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    // A refused query type ends here, before Metodo or ArquivoEnvio is touched, so no request is
    // built for it.
    if (RecusarTipoConsulta(Response))
        return;
    Response.Metodo = TMetodo::tmConsultarNFSe;
    const TInfConsultaNFSe& q = Response.InfConsultaNFSe();
    const TConfigMsgDados& m = ConfigMsgDados();
    QString prefixo, declaracao;
    // Without a prefix the root declares a default namespace, which its unprefixed children
    // inherit. With a prefix such as "ns3" the root becomes ns3:ConsultarNfseFaixaEnvio with an
    // xmlns:ns3 declaration, and the children, still written unprefixed, are then in no namespace.
    // With no configured namespace neither form is declared and the prefix is left out too, since
    // it would be unbound.
    if (!m.ConsultarNFSe.xmlns.isEmpty()) {
        const QString ns = fiscaltext::escapeXml(m.ConsultarNFSe.xmlns);
        if (m.Prefixo.isEmpty()) {
            declaracao = QStringLiteral(" xmlns=\"") + ns + u'"';
        } else {
            declaracao = QStringLiteral(" xmlns:") + m.Prefixo + QStringLiteral("=\"") + ns + u'"';
            prefixo = m.Prefixo + u':';
        }
    }
    const TEmitenteConfNFSe& emitente =
        static_cast<TConfiguracoesNFSe&>(AOwner->Configuracoes()).Geral().Emitente;
    const QString raiz = prefixo + QStringLiteral("ConsultarNfseFaixaEnvio");

    const QString inicial = fiscaltext::onlyDigits(q.NumeroIniNFSe);
    const QString final_ = fiscaltext::onlyDigits(q.NumeroFinNFSe);
    // One number is enough to choose the range, and the dates are then ignored: initial 10 with a
    // period filled in still goes as Faixa, with an empty final number. The period is used only
    // when both numbers are empty and both dates are valid.
    QString criterio;
    // A period without numbers goes as the period: an empty range is refused by the service, and
    // the company would never get its notes.
    if (inicial.isEmpty() && final_.isEmpty() && q.DataInicial.isValid() && q.DataFinal.isValid())
        criterio = elemento(
            QStringLiteral("PeriodoEmissao"),
            elemento(QStringLiteral("DataInicial"), q.DataInicial.toString(QStringLiteral("yyyy-MM-dd"))) +
                elemento(QStringLiteral("DataFinal"), q.DataFinal.toString(QStringLiteral("yyyy-MM-dd"))));
    else
        criterio = elemento(QStringLiteral("Faixa"), elemento(QStringLiteral("NumeroNfseInicial"), inicial) +
                                                         elemento(QStringLiteral("NumeroNfseFinal"), final_));

    // The text is put together by hand, so raiz has to be the same in the opening and closing
    // tags. The chosen criterion sits between the provider's identification and the page number.
    Response.ArquivoEnvio = u'<' + raiz + declaracao + u'>' +
                            elemento(QStringLiteral("Prestador"),
                                     elemento(QStringLiteral("Cnpj"), fiscaltext::onlyDigits(emitente.CNPJ)) +
                                         elemento(QStringLiteral("InscricaoMunicipal"),
                                                  fiscaltext::onlyDigits(emitente.InscMun))) +
                            criterio + elemento(QStringLiteral("Pagina"), QString::number(q.Pagina)) +
                            QStringLiteral("</") + raiz + u'>';
}

QByteArray TFiscalNFSeXWebserviceBHISS::ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) {
    FPMsgOrig = AMSG;
    const QString servico = QLatin1String(ns::BhissServico);
    // CDATA keeps the markup of the header and the message as plain text inside the envelope, so
    // their own tags don't become elements of the SOAP body.
    const QString corpo = QStringLiteral("<ws:ConsultarNfsePorFaixaRequest><nfseCabecMsg>") +
                          EnvolverEmCData(ACabecalho) + QStringLiteral("</nfseCabecMsg><nfseDadosMsg>") +
                          EnvolverEmCData(AMSG) +
                          QStringLiteral("</nfseDadosMsg></ws:ConsultarNfsePorFaixaRequest>");
    // The ws prefix used in the body is declared by the last argument, so the two must change
    // together. The list names the elements that hold the answer, the outer one first.
    return Executar(servico + QStringLiteral("/ConsultarNfse"), corpo,
                    {QStringLiteral("outputXML"), QStringLiteral("ConsultarNfseFaixaResposta")},
                    {QStringLiteral("xmlns:ws=\"") + servico + u'"'});
}

QString TNFSeR_BHISS::TratarXml(const QString& aXml) {
    QString s = aXml;
    // A bare "&" that starts no entity is not well-formed XML, so this runs before the base class
    // sees the text: "A&>B" becomes "A B". A proper "&amp;" does not match and stays.
    s.replace(QLatin1String("&>"), QLatin1String(" "));
    return TNFSeR_ABRASFv1::TratarXml(s);
}

} // namespace nfse
