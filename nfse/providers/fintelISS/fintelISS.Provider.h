#pragma once

#include "FiscalNFSeXProviderABRASFv2.h"
#include "FiscalNFSeXWebservice.h"
#include "fintelISS.LerXml.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// fintelISS, layout 2.00: the ABRASF 2 messages of version 2.02 in the ABRASF namespace, unsigned;
// each municipality keeps its schema in a folder of its IBGE code.
class TFiscalNFSeProviderfintelISS200 : public TFiscalNFSeProviderABRASFv2 {
public:
    using TFiscalNFSeProviderABRASFv2::TFiscalNFSeProviderABRASFv2;

    QString GetSchemaPath() override;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
};

// Layout 2.02: the messages in the municipality's own namespace (the table's production value, in
// either environment), or in none when the table gives none.
class TFiscalNFSeProviderfintelISS202 : public TFiscalNFSeProviderfintelISS200 {
public:
    using TFiscalNFSeProviderfintelISS200::TFiscalNFSeProviderfintelISS200;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
};

// The header record and the message travel escaped in web:cabecalho and web:xml of the web:
// operation; the answer comes back escaped inside the operation's Result element.
class TFiscalNFSeXWebservicefintelISS200 : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;

    QByteArray ConsultarNFSePorFaixa(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ConsultarNFSeServicoPrestado(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ExtrairRetorno(const QByteArray& ARetorno, const QStringList& responseTag) override;

protected:
    QString TratarXmlRetornado(const QByteArray& aXML) override;

private:
    QByteArray Enviar(const char* operacao, const char* resposta, const QString& ACabecalho,
                      const QString& AMSG);
};

// The factory's constructors, one per layout.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS200(TFiscalDFe* dono);
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS202(TFiscalDFe* dono);

} // namespace nfse
