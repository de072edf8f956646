#pragma once

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "FiscalDistribuicaoDFe.h"
#include "FiscalDocumento.h"
#include "FiscalEnvEvento.h"
#include "FiscalNFeConfiguracoes.h"
#include "pcnConsSitNFe.h"
#include "pcnDistDFeInt.h"
#include "pcnEnvEventoNFe.h"
#include "pcnRetEnvEventoNFe.h"

#include <QStringList>

#include <memory>

namespace nfe {
// The namespace of the national NF-e schemas.
constexpr const char* nameSpace = "http://www.portalfiscal.inf.br/nfe";
} // namespace nfe

class TFiscalNFe;
class TNFeWebService;
class TNFeEnvEvento;

namespace nfe {

// What sets the NF-e apart in the parts it shares with the CT-e.
struct TDocumento {
    using Componente = TFiscalNFe;
    using Configuracoes = TConfiguracoesNFe;
    using Status = TStatusFiscalNFe;
    using Layout = TLayOut;
    using SchemaEvento = TSchemaNFe;
    using WebService = TNFeWebService;
    static constexpr Status ocioso = TStatusFiscalNFe::stIdle;
    static constexpr Layout layoutInicial = TLayOut::LayNfeStatusServico;
    static constexpr const char* nameSpace = nfe::nameSpace;

    static QString ServicoDoLayout(Layout layout) { return LayoutParaServicoNFe(layout); }
    static Layout ServicoParaLayout(const QString& servico, bool& ok) {
        return ServicoNFeParaLayout(servico, ok);
    }
    static QString SchemaDoLayout(Layout layout) { return SchemaNFeParaTexto(LayoutParaSchemaNFe(layout)); }
    static QString SchemaDoEvento(SchemaEvento schema) { return SchemaEventoNFeParaTexto(schema); }
    static double VersaoParaNumero(TpcnVersaoDF versao) { return VersaoDFParaNumero(versao); }
    static QString PrefixoDoModelo(TpcnModeloDF modelo) { return ModeloDFParaPrefixo(modelo); }

    struct Distribuicao {
        static constexpr Status status = TStatusFiscalNFe::stDistDFeInt;
        static constexpr Layout layout = TLayOut::LayDistDFeInt;
        static constexpr const char* servico = "NFeDistribuicaoDFe";
        static constexpr const char* acao = "/nfeDistDFeInteresse";
        static constexpr const char* corpo = "nfeDistDFeInteresse";
        static constexpr const char* tipoDFe = "NFe";
        static constexpr const char* grupoMsg = "nfeDadosMsg";
        static constexpr const char* consChave = "consChNFe";
        static constexpr const char* tagChave = "chNFe";
        static QString Resposta(const QString& soap) {
            return fiscaldoc::ConteudoDoElemento(soap, {"nfeDistDFeInteresseResult", "nfeResultMsg"});
        }
    };

    struct EnvEvento {
        using Evento = TEventoNFe;
        using Retorno = TRetEventoNFe;
        static constexpr Status status = TStatusFiscalNFe::stNFeEvento;
        static constexpr Layout layout = TLayOut::LayNFeEvento;
        static constexpr const char* sufixoProcessado = "-procEventoNFe.xml";
        static QString Resposta(const QString& soap) {
            return fiscaldoc::ConteudoDoElemento(
                soap, {"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"});
        }
        static bool LoteAceito(int cStat) { return cStat == 128; }
        static const TRetInfEvento& Resultado(const TRetInfEvento& item) { return item; }
    };
};

} // namespace nfe

// The base of every NF-e service: the address comes from the layout, and from layout 4.00 on the
// envelope carries no SOAP header.
class TNFeWebService : public TDocumentoWebService<nfe::TDocumento> {
public:
    explicit TNFeWebService(TFiscalNFe& owner);

protected:
    void IniciarServico() override;
    void DefinirURL() override;
    void ConcluirServico() override;

    TFiscalNFe& FPNFe;
    TConfiguracoesNFe& FPConfiguracoesNFe;

private:
    TSSLType FOldSSLType = TSSLType::LT_TLSv1_2;
    QString FOldHeaderElement;
};

namespace nfe {

// The national Distribuição DF-e call of the NF-e client.
class TDistribuicaoDFe : public TDistribuicaoDFeDocumento<TDocumento> {
public:
    explicit TDistribuicaoDFe(TFiscalNFe& owner);
    QString ClassName() const override { return QStringLiteral("TDistribuicaoDFe"); }

    QString chNFe;

protected:
    const QString& Chave() const override { return chNFe; }
    QString ModeloDaConsulta() override;
    QString NomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) const override;
    bool SalvarDocumento(const TdocZipCollectionItem& item) const override;
    bool PelaEmissao() const override;
};

} // namespace nfe

// The NF-e protocol consultation: the situation and events of one NF-e at its state's authority.
class TNFeConsulta : public TNFeWebService {
public:
    explicit TNFeConsulta(TFiscalNFe& owner);
    QString ClassName() const override { return QStringLiteral("TNFeConsulta"); }
    void Clear() override;
    bool EhConsulta() const override { return true; }

    const QString& NFeChave() const { return m_chave; }
    // Keeps the digits of a valid access key; throws EFiscalNFeException for an invalid one.
    void SetNFeChave(const QString& value);
    bool ExtrairEventos = false;
    QString Protocolo;
    QDateTime DhRecbto;
    QString XMotivo;
    QString versao;
    TpcnTipoAmbiente TpAmb = TpcnTipoAmbiente::taHomologacao;
    QString verAplic;
    int cStat = 0;
    int cUF = 0;
    QString RetNFeDFe;
    TProcNFe protNFe;
    TRetCancNFe retCancNFe;
    std::vector<std::unique_ptr<TRetEventoNFe>> procEventoNFe;

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString MontarMsgLog() override;
    QString MontarCUFSoap() override;
    QString PrefixoArquivo() override;

private:
    QString m_chave;
};

// The national event reception: signs each event of the component's lot, checks the message against
// the schemas, sends it and keeps each registered event as a processed event.
class TNFeEnvEvento : public TEnvEventoDocumento<nfe::TDocumento> {
public:
    TNFeEnvEvento(TFiscalNFe& owner, TEventoNFe& evento);
    QString ClassName() const override { return QStringLiteral("TNFeEnvEvento"); }
    void Clear() override;

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;

private:
    // Each event as signed and sent, in lot order.
    QStringList m_eventosAssinados;
};

namespace nfe {

// The services of the NF-e component the system calls.
class TWebServices {
public:
    TWebServices(TFiscalNFe& owner, TEventoNFe& evento)
        : Consulta(owner)
        , DistribuicaoDFe(owner)
        , EnvEvento(owner, evento) {}
    TNFeConsulta Consulta;
    TDistribuicaoDFe DistribuicaoDFe;
    TNFeEnvEvento EnvEvento;
};

} // namespace nfe

class TFiscalNFe : public TFiscalDocumento<nfe::TDocumento> {
public:
    TFiscalNFe();
    ~TFiscalNFe() override;

    nfe::TWebServices& WebServices() { return *m_webServices; }
    // The events of the next lot.
    TEventoNFe& EventoNFe() { return *m_eventoNFe; }

    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe);
    // Sends the events of EventoNFe as the lot idLote; raises with the reason when it is refused.
    bool EnviarEvento(qint64 idLote);

    // The address, namespace, action and version of a layout's service.
    void LerServicoDeParams(TLayOut layout, double& versao, QString& url, QString& servico, QString& acao);
    // The model a call is about: the one named by a key's digits 21-22, else the configured one.
    TpcnModeloDF ModeloDoDocumento(const QString& chave);

    static bool CstatProcessado(int cStat);
    static bool CstatCancelada(int cStat);

private:
    bool distribuicao(int cUFAutor, const QString& cnpjcpf, const QString& ultNSU, const QString& chNFe);

    std::unique_ptr<TEventoNFe> m_eventoNFe;
    std::unique_ptr<nfe::TWebServices> m_webServices;
};
