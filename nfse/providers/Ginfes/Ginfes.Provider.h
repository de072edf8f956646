#pragma once

#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXWebservice.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// Ginfes: the ABRASF 1.00 query written with Ginfes' own version 3 namespaces and the fixed
// prefixes ns3 (message) and ns4 (types), signed, with a header record of version 3.
class TFiscalNFSeProviderGinfes : public TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
};

// The header and the message travel as escaped text in arg0 and arg1 of ns1:ConsultarNfseV3; the
// answer comes back escaped inside `return`.
class TFiscalNFSeXWebserviceGinfes : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;

    // " xmlns:ns1=" and the Ginfes service address of the component's environment, quoted.
    QString NameSpace() const;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ExtrairRetorno(const QByteArray& ARetorno, const QStringList& responseTag) override;

protected:
    QString TratarXmlRetornado(const QByteArray& aXML) override;
};

class TNFSeR_Ginfes : public TNFSeR_ABRASFv1 {
public:
    using TNFSeR_ABRASFv1::TNFSeR_ABRASFv1;
};

// Ginfes' version 3 message data, shared by the services that speak it: the header record, the
// namespaces of its messages, the signing flags and the schema names.
void DefinirDadosGinfesV3(TConfigMsgDados& m, TConfigAssinar& a, TConfigSchemas& s);

// The services of the Ginfes family write a line break of the note's texts as "<br>": in the raw
// answer as markup, or inside the unwrapped document as text. Both become `;`, the separator the
// notes use for line breaks.
QString TrocarQuebrasBr(const QString& texto);
QByteArray TrocarQuebrasBrEscapadas(const QByteArray& xml);

// The factory's constructor of the provider, for every version.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorGinfes(TFiscalDFe* dono);

} // namespace nfse
