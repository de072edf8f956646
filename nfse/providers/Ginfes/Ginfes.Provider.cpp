/*
 * Queries the Ginfes service with version 3 messages on the ABRASF 1.00 base. A free function
 * fills the prefixes, namespaces, signature flags and schema names, and the provider applies it
 * over the base settings. The webservice sends header and message as two escaped arguments of one
 * operation, under a namespace chosen by environment. Line breaks in the answer are turned into
 * ";" in two passes: on the extracted bytes while they are still escaped, then on the text.
 */
#include "Ginfes.Provider.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "NFSeNamespaces.h"

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorGinfes(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderGinfes>(dono);
}

// The three records are changed in place, and only the fields named here: a signature flag that is
// not listed, such as Rps, keeps the value it had. Call it after the base configuration, which
// would otherwise overwrite these values.
void DefinirDadosGinfesV3(TConfigMsgDados& m, TConfigAssinar& a, TConfigSchemas& s) {
    m.Prefixo = QStringLiteral("ns3");
    m.PrefixoTS = QStringLiteral("ns4");
    // This header is a finished literal that declares its own ns2 prefix, independent of the
    // prefixes set above. versaoDados has no prefix and so is in no namespace.
    m.DadosCabecalho = QStringLiteral("<ns2:cabecalho versao=\"3\" xmlns:ns2=\"") +
                       QLatin1String(ns::GinfesCabecalho) +
                       QStringLiteral("\"><versaoDados>3</versaoDados></ns2:cabecalho>");
    // Each message has a namespace of its own here, so a single one for all of them would not do.
    m.XmlRps.xmlns = QLatin1String(ns::GinfesTipos);
    m.LoteRps.xmlns = QLatin1String(ns::GinfesEnviarLote);
    m.ConsultarSituacao.xmlns = QLatin1String(ns::GinfesConsultaSituacao);
    m.ConsultarLote.xmlns = QLatin1String(ns::GinfesConsultaLote);
    m.ConsultarNFSeRps.xmlns = QLatin1String(ns::GinfesConsultaRps);
    m.ConsultarNFSe.xmlns = QLatin1String(ns::GinfesConsulta);
    m.CancelarNFSe.xmlns = QLatin1String(ns::GinfesCancelar);
    m.CancelarNFSe.InfElemento = QStringLiteral("Prestador");
    m.CancelarNFSe.DocElemento = QStringLiteral("CancelarNfseEnvio");

    a.LoteRps = true;
    a.ConsultarSituacao = true;
    a.ConsultarLote = true;
    a.ConsultarNFSeRps = true;
    a.ConsultarNFSe = true;
    a.CancelarNFSe = true;

    // "***" marks an operation the service does not offer.
    for (QString* n : s.Nomes())
        *n = QStringLiteral("***");
    // The names below have to follow the loop, which fills every listed field with the mark; an
    // operation left out here stays marked as not offered.
    s.Validar = true;
    s.Recepcionar = QStringLiteral("servico_enviar_lote_rps_envio_v03.xsd");
    s.ConsultarSituacao = QStringLiteral("servico_consultar_situacao_lote_rps_envio_v03.xsd");
    s.ConsultarLote = QStringLiteral("servico_consultar_lote_rps_envio_v03.xsd");
    s.ConsultarNFSeRps = QStringLiteral("servico_consultar_nfse_rps_envio_v03.xsd");
    s.ConsultarNFSe = QStringLiteral("servico_consultar_nfse_envio_v03.xsd");
    s.CancelarNFSe = QStringLiteral("servico_cancelar_nfse_envio_v02.xsd");
}

QString TrocarQuebrasBr(const QString& texto) {
    QString r = texto;
    // Line feeds are removed before the tags are looked for, so a "<br>" broken over two lines
    // still matches. "Item 1<br>\nItem 2" becomes "Item 1;Item 2".
    r.remove(u'\n');
    r.replace(QStringLiteral("<br >"), QStringLiteral(";"));
    r.replace(QStringLiteral("<br>"), QStringLiteral(";"));
    // Carriage returns written as references are dropped with the real ones. Escaped markup inside
    // the answer is left to the one unwrap of the transport, so a "<" in a note's data survives.
    for (const char* s : {"&#xD;", "&#xd;", "&#13;"})
        r.remove(QLatin1String(s));
    r.remove(u'\t');
    r.remove(u'\r');
    return r;
}

QByteArray TrocarQuebrasBrEscapadas(const QByteArray& xml) {
    QByteArray r = xml;
    // Handled while still escaped, because unescaping would turn this into a "<br>" tag that is
    // never closed and break the XML around it. Only these two spellings are touched:
    // "A&lt;br&gt;B" becomes "A;B", and any other "&lt;" stays as data.
    r.replace("&lt;br &gt;", ";");
    r.replace("&lt;br&gt;", ";");
    return r;
}

void TFiscalNFSeProviderGinfes::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    // The two characters backslash and n: how Ginfes writes a line break inside its texts.
    ConfigGeral().QuebradeLinha = QStringLiteral("\\n");
    // Runs after the base configuration so that the Ginfes values are the ones that remain.
    DefinirDadosGinfesV3(ConfigMsgDados(), ConfigAssinar(), ConfigSchemas());
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderGinfes::CriarLeitor() {
    return std::make_unique<TNFSeR_Ginfes>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderGinfes::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceGinfes>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                          QStringLiteral("POST"), QStringLiteral("text/xml"));
}

QString TFiscalNFSeXWebserviceGinfes::NameSpace() const {
    // Code 2 selects the homologation namespace; any other code, or no configuration at all, gives
    // the production one.
    const bool homologacao = FPConfiguracoes && FPConfiguracoes->WebServices().AmbienteCodigo() == 2;
    // The text starts with a blank because ConsultarNFSe puts it straight after the element name.
    return QStringLiteral(" xmlns:ns1=\"") +
           QLatin1String(homologacao ? ns::GinfesServicoHomologacao : ns::GinfesServico) + u'"';
}

QByteArray TFiscalNFSeXWebserviceGinfes::ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) {
    FPMsgOrig = AMSG;
    // arg0 carries the header and arg1 the message, both escaped so that they arrive as text. The
    // ns1 prefix is declared on the operation element itself, which is why Executar gets an empty
    // list of namespaces.
    const QString corpo = QStringLiteral("<ns1:ConsultarNfseV3") + NameSpace() + QStringLiteral("><arg0>") +
                          EscaparMarcacao(ACabecalho) + QStringLiteral("</arg0><arg1>") +
                          EscaparMarcacao(AMSG) + QStringLiteral("</arg1></ns1:ConsultarNfseV3>");
    return Executar(QString(), corpo, {QStringLiteral("return"), QStringLiteral("ConsultarNfseResposta")},
                    {});
}

QString TFiscalNFSeXWebserviceGinfes::TratarXmlRetornado(const QByteArray& aXML) {
    return TrocarQuebrasBr(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML));
}

QByteArray TFiscalNFSeXWebserviceGinfes::ExtrairRetorno(const QByteArray& ARetorno,
                                                        const QStringList& responseTag) {
    // The replacement works on what the base has extracted, where a break may still be escaped;
    // TratarXmlRetornado deals with the unescaped form.
    return TrocarQuebrasBrEscapadas(TFiscalNFSeXWebserviceSoap11::ExtrairRetorno(ARetorno, responseTag));
}

} // namespace nfse
