/*
 * Lets a provider and its reader be tested without the real component. The owner carries a real
 * NFS-e configuration and, when told to select a provider, drops the old one, counts the selection
 * and asks the test's factory for another. Both provider classes create the same recording reader,
 * which leaves fixed marks in the note from which a test can tell that the text and the
 * environment arrived.
 */
#pragma once

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXProviderBase.h"

#include <functional>
#include <memory>

// A stand-in for the NFS-e component: holds the configuration and the responses, loads the
// municipality table and builds the provider a test's factory gives.
class DonoNFSeTeste : public TFiscalDFe, public nfse::IFiscalNFSeXDono {
public:
    using Fabrica = std::function<std::shared_ptr<nfse::TFiscalNFSeXProvider>(DonoNFSeTeste&)>;

    explicit DonoNFSeTeste(const QString& tabela = QString())
        : TFiscalDFe(std::make_unique<nfse::TConfiguracoesNFSe>()) {
        if (!tabela.isEmpty())
            Conf().Arquivos().SetIniServicos(tabela);
    }

    // The unchecked cast holds because the constructor hands the base class a TConfiguracoesNFSe.
    nfse::TConfiguracoesNFSe& Conf() { return static_cast<nfse::TConfiguracoesNFSe&>(Configuracoes()); }

    // Reads the table only while no parameters are loaded, so repeated calls do not read it again.
    void LerCidades() override {
        if (Configuracoes().WebServices().Params.isEmpty())
            Configuracoes().WebServices().LerParams();
    }
    void SetProvider() override {
        // Released before the factory runs; without a factory the owner is left with no provider,
        // but the selection still counts.
        Provider.reset();
        ++selecoes;
        if (fabrica)
            Provider = fabrica(*this);
    }
    const nfse::TConfigGeral* ConfigGeralDoProvedor() const override {
        return Provider ? &Provider->ConfigGeral() : nullptr;
    }
    nfse::FiscalNFSeXWebservices::TWebServices& WebServicesNFSe() override { return m_ws; }

    Fabrica fabrica;
    std::shared_ptr<nfse::TFiscalNFSeXProvider> Provider;
    int selecoes = 0;

private:
    nfse::FiscalNFSeXWebservices::TWebServices m_ws;
};

// A reader that records what its provider handed it.
class LeitorTeste : public nfse::TNFSeRClass {
public:
    using TNFSeRClass::TNFSeRClass;
    // Trims the text in place, so a test can also see that the reader changed its own copy of the
    // input or refused an empty one.
    bool LerXml() override {
        if (Arquivo.isEmpty())
            throw Exception(QStringLiteral("Arquivo xml não carregado."));
        NFSe->Numero = QStringLiteral("lido");
        NFSe->OutrasInformacoes = Ambiente == nfse::TFiscalTipoAmbiente::taProducao
                                      ? QStringLiteral("producao")
                                      : QStringLiteral("homologacao");
        tpXML = nfse::TtpXML::txmlNFSe;
        Arquivo = Arquivo.trimmed();
        return true;
    }
};

class ProvedorTeste : public nfse::TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;
    void ConsultaNFSe() override {}

protected:
    std::unique_ptr<nfse::TNFSeRClass> CriarLeitor() override { return std::make_unique<LeitorTeste>(*this); }
};

class ProvedorProprioTeste : public nfse::TFiscalNFSeProviderProprio {
public:
    using TFiscalNFSeProviderProprio::TFiscalNFSeProviderProprio;
    void ConsultaNFSe() override {}

protected:
    void DefinirConfiguracao() override {
        // The base class goes first, because it sets the defaults; the switch-off of schema
        // validation has to come after them to last.
        TFiscalNFSeProviderProprio::DefinirConfiguracao();
        ConfigSchemas().Validar = false;
    }
    std::unique_ptr<nfse::TNFSeRClass> CriarLeitor() override { return std::make_unique<LeitorTeste>(*this); }
};
