#pragma once

#include "FiscalNFSeX.h"
#include "FiscalNFSeXLerXml_ABRASFv2.h"
#include "FiscalNFSeXProviderABRASFv2.h"
#include "FiscalNFSeXProviderManager.h"
#include "FiscalNFSeXWebservice.h"

#include <QFile>

#include <memory>
#include <stdexcept>

// An ABRASF 2 provider for tests: the family's queries and reading as they are, the family's
// reader, the official ABRASF 2.02 schema, and a plain SOAP 1.1 exchange whose body is the message
// (the stand-in's "teste2"). Registered for Centi, which no program of the system builds.
class ServicoAbrasf2Teste : public nfse::TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;
    QByteArray ConsultarNFSePorFaixa(const QString&, const QString& AMSG) override {
        FPMsgOrig = AMSG;
        return Executar(QStringLiteral("urn:abrasf/ConsultarNfseFaixa"), AMSG,
                        {QStringLiteral("ConsultarNfseFaixaResposta")}, {});
    }
    QByteArray ConsultarNFSeServicoPrestado(const QString&, const QString& AMSG) override {
        FPMsgOrig = AMSG;
        return Executar(QStringLiteral("urn:abrasf/ConsultarNfseServicoPrestado"), AMSG,
                        {QStringLiteral("ConsultarNfseServicoPrestadoResposta")}, {});
    }
};

class ProvedorAbrasf2Teste : public nfse::TFiscalNFSeProviderABRASFv2 {
public:
    using TFiscalNFSeProviderABRASFv2::TFiscalNFSeProviderABRASFv2;

    static std::shared_ptr<nfse::IFiscalNFSeXProvider> criar(TFiscalDFe* d) {
        return Criar<ProvedorAbrasf2Teste>(d);
    }
    static void registrar() {
        nfse::TFiscalNFSeXProviderManager::Registrar(nfse::TnfseProvedor::proCenti, &criar);
    }

protected:
    void DefinirConfiguracao() override {
        TFiscalNFSeProviderABRASFv2::DefinirConfiguracao();
        DefinirNomesSchemas(QStringLiteral("nfse_v2_02.xsd"));
    }
    std::unique_ptr<nfse::TNFSeRClass> CriarLeitor() override {
        return std::make_unique<nfse::TNFSeR_ABRASFv2>(*this);
    }
    std::unique_ptr<nfse::TFiscalNFSeXWebservice> CriarServicoWeb(nfse::TMetodo m) override {
        return std::make_unique<ServicoAbrasf2Teste>(AOwner, m, UrlObrigatoria(m), QStringLiteral("POST"));
    }
};

// The text of a fixture of tests/data/nfse/abrasf2.
inline QString fixtureAbrasf2(const QString& nome) {
    QFile f(QStringLiteral(TARVELIN_NFSE_FIXTURES "/abrasf2/") + nome);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture ausente: " + nome.toStdString());
    return QString::fromUtf8(f.readAll());
}
