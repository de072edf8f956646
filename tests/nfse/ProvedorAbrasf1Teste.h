#pragma once

#include "FiscalNFSeX.h"
#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXProviderManager.h"
#include "FiscalNFSeXWebservice.h"

#include <QFile>

#include <memory>

// An ABRASF 1.00 provider for tests: the family's query and reading as they are, the family's
// reader, and a plain SOAP 1.1 exchange whose body is the message (the stand-in's "abrasf1").
// Registered for ISSCuritiba, which no test program of its own registers otherwise.
class ServicoAbrasf1Teste : public nfse::TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;
    QByteArray ConsultarNFSe(const QString&, const QString& AMSG) override {
        FPMsgOrig = AMSG;
        return Executar(QStringLiteral("urn:abrasf/ConsultarNfse"), AMSG,
                        {QStringLiteral("ConsultarNfseResposta")}, {});
    }
};

class ProvedorAbrasf1Teste : public nfse::TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

    static std::shared_ptr<nfse::IFiscalNFSeXProvider> criar(TFiscalDFe* d) {
        return Criar<ProvedorAbrasf1Teste>(d);
    }
    // The family's reading of an answer already in the response, without an exchange.
    void LerResposta(nfse::TNFSeConsultaNFSeResponse& r) { LerRetornoConsultaNFSe(r); }

    static void registrar() {
        nfse::TFiscalNFSeXProviderManager::Registrar(nfse::TnfseProvedor::proISSCuritiba, &criar);
    }

protected:
    std::unique_ptr<nfse::TNFSeRClass> CriarLeitor() override {
        return std::make_unique<nfse::TNFSeR_ABRASFv1>(*this);
    }
    std::unique_ptr<nfse::TFiscalNFSeXWebservice> CriarServicoWeb(nfse::TMetodo m) override {
        return std::make_unique<ServicoAbrasf1Teste>(AOwner, m, UrlObrigatoria(m), QStringLiteral("POST"));
    }
};

// The text of a fixture of tests/data/nfse.
inline QString fixtureNFSe(const QString& nome) {
    QFile f(QStringLiteral(TARVELIN_NFSE_FIXTURES "/") + nome);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture ausente: " + nome.toStdString());
    return QString::fromUtf8(f.readAll());
}
