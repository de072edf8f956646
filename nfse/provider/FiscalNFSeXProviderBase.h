#pragma once

#include "FiscalNFSeXClass.h"
#include "FiscalNFSeXConfigProvider.h"
#include "FiscalNFSeXConteudo.h"
#include "FiscalNFSeXLerXml.h"
#include "FiscalNFSeXNotasFiscais.h"
#include "FiscalNFSeXWebservices.h"

#include <QString>

#include <memory>

class TFiscalDFe;

namespace nfse {

class IFiscalNFSeXProvider;
class TFiscalNFSeXWebservice;

// How the component, the notes and the readers reach the provider. The component holds it through a
// shared pointer; readers only live inside a call of their provider.
class IFiscalNFSeXProvider {
public:
    virtual ~IFiscalNFSeXProvider() = default;

    virtual bool LerXML(const QString& aXML, TNFSe& aNFSe, TtpXML& ATipo, QString& aXmlTratado) = 0;
    virtual void ConsultaNFSe() = 0;
    virtual TConfigGeral& ConfigGeral() = 0;
    virtual TConfigWebServices& ConfigWebServices() = 0;
    virtual TConfigMsgDados& ConfigMsgDados() = 0;
    virtual TConfigAssinar& ConfigAssinar() = 0;
    virtual TConfigSchemas& ConfigSchemas() = 0;
    virtual QString GetSchemaPath() = 0;

    virtual TnfseSimNao StrToSimNao(bool& ok, const QString& s) = 0;
    virtual TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, const QString& s) = 0;
    virtual TnfseSituacaoTributaria StrToSituacaoTributaria(bool& ok, const QString& s) = 0;
    virtual TnfseResponsavelRetencao StrToResponsavelRetencao(bool& ok, const QString& s) = 0;
    virtual TnfseExigibilidadeISS StrToExigibilidadeISS(bool& ok, const QString& s) = 0;
    virtual TTipoRPS StrToTipoRPS(bool& ok, const QString& s) = 0;
    virtual TTributacao StrToTributacao(bool& ok, const QString& s) = 0;
};

// The base of every NFS-e provider. Built in two phases: the constructor makes the five records,
// then init() runs the most-derived DefinirConfiguracao (Criar does both).
class TFiscalNFSeXProvider : public IFiscalNFSeXProvider {
public:
    // Raises EFiscalDFeException without an owner.
    explicit TFiscalNFSeXProvider(TFiscalDFe* AOwner);
    ~TFiscalNFSeXProvider() override = default;
    TFiscalNFSeXProvider(const TFiscalNFSeXProvider&) = delete;
    TFiscalNFSeXProvider& operator=(const TFiscalNFSeXProvider&) = delete;

    void init() { DefinirConfiguracao(); }
    template <typename P>
    static std::shared_ptr<P> Criar(TFiscalDFe* AOwner) {
        auto p = std::make_shared<P>(AOwner);
        p->init();
        return p;
    }

    TConfigGeral& ConfigGeral() override { return FConfigGeral; }
    TConfigWebServices& ConfigWebServices() override { return FConfigWebServices; }
    TConfigMsgDados& ConfigMsgDados() override { return FConfigMsgDados; }
    TConfigAssinar& ConfigAssinar() override { return FConfigAssinar; }
    TConfigSchemas& ConfigSchemas() override { return FConfigSchemas; }
    const QString& DefaultNameSpaceURI() const { return FDefaultNameSpaceURI; }
    // The query's response, held by the component.
    TNFSeConsultaNFSeResponse& ConsultaNFSeResponse();

    // Schema folder + the provider's name as its folder is spelt + version + "/".
    QString GetSchemaPath() override;
    // The address of the operation in the component's current environment; empty for none.
    QString ObterUrlServico(TMetodo metodo);
    // The validation namespace of the operation, handed to the component's signer/validator.
    void DefinirNameSpaceDoMetodo(TMetodo metodo);
    void DefinirNameSpace(const QString& ns);
    void DefinirNomesSchemas(const QString& nome);
    QString GerarCabecalhoPadrao(const QString& ns);
    QString GerarTagCpfCnpj(const QString& CpfCnpj, const QString& prefixo);
    QString GerarTagInscMunicipal(const QString& InscMun, const QString& prefixo);
    // Signs the query message when the provider asks for it; a failure becomes error X801.
    virtual void AssinarConsultaNFSeMsg(TNFSeConsultaNFSeResponse& Response);

    // The query: build, sign, validate, send, read. Failures of the exchange become error X999;
    // those of building, signing, validating and reading pass to the caller.
    void ConsultaNFSe() override;
    // The name of the exchange files of a query: its two dates, or its numbers and page.
    static QString PrefixoDaConsulta(const TInfConsultaNFSe& inf);

    bool LerXML(const QString& aXML, TNFSe& aNFSe, TtpXML& ATipo, QString& aXmlTratado) override;

    TnfseSimNao StrToSimNao(bool& ok, const QString& s) override;
    TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, const QString& s) override;
    TnfseSituacaoTributaria StrToSituacaoTributaria(bool& ok, const QString& s) override;
    TnfseResponsavelRetencao StrToResponsavelRetencao(bool& ok, const QString& s) override;
    TnfseExigibilidadeISS StrToExigibilidadeISS(bool& ok, const QString& s) override;
    TTipoRPS StrToTipoRPS(bool& ok, const QString& s) override;
    TTributacao StrToTributacao(bool& ok, const QString& s) override;

protected:
    virtual void DefinirConfiguracao();
    virtual void CarregarEnderecos();
    virtual std::unique_ptr<TNFSeRClass> CriarLeitor() = 0;

    // The request message into Response.ArquivoEnvio (and Metodo); problems become Erros items.
    virtual void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response);
    // Validates the message against the operation's schema: X001 for an operation the provider
    // lacks, X800 for a message the schema refuses; a missing schema file raises.
    virtual void ValidarMensagem(TNFSeWebserviceResponse& Response, TMetodo aMetodo);
    // The exchange object of the operation; raises when the environment has no address for it.
    virtual std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo);
    // The answer's errors, alerts and notes.
    virtual void LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response);
    // The address of the operation, raising the municipality's missing-address text when empty.
    QString UrlObrigatoria(TMetodo aMetodo);
    void SetStatus(TStatusFiscalNFSe status);

    // The note of one returned NFS-e: the given one reads the XML again, else a new note is added
    // to the component's list from it.
    TNotaFiscal& GuardarNFSeRetornada(TNotaFiscal* nota, const QString& xml);
    // Names the note's file in the NFS-e folder, confirms the note and, when notes are saved,
    // writes it. The file is the note's own (ArquivoDaNotaNFSe); a note refused as the issuer's own
    // (RecusaDaNota) is neither named, confirmed nor written. A name another note of the list
    // already took (the same number and series twice) gets `posicao`, the note's place in the
    // answer, after it, so no note overwrites another.
    void SalvarNFSeRetornada(TNotaFiscal& nota, int posicao);
    // The component's notes; raises when the owner keeps none.
    TNotasFiscais& NotasFiscais();

    TFiscalDFe* AOwner;
    QString PrefixoTS;

private:
    TConfigGeral FConfigGeral;
    TConfigWebServices FConfigWebServices;
    TConfigMsgDados FConfigMsgDados;
    TConfigAssinar FConfigAssinar;
    TConfigSchemas FConfigSchemas;
    QString FDefaultNameSpaceURI;
};

// The base of the providers whose messages follow a layout of their own.
class TFiscalNFSeProviderProprio : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;

    // Reads the provider's own list of messages under `grupo`/`item` into the response; empty here.
    virtual void LerMensagens(const TFiscalXmlNode& RootNode, TNFSeWebserviceResponse& Response,
                              const QString& AListTag, const QString& AMessageTag);

protected:
    void DefinirConfiguracao() override;
};

} // namespace nfse
