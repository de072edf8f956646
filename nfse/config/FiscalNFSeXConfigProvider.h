#pragma once

#include "FiscalNFSeXConversao.h"
#include "IniFile.h"

#include <QString>
#include <QStringList>

#include <array>

// The five parameter records of an NFS-e provider and the reading of its addresses from the
// municipality table.
namespace nfse {

// The free parameters of the table key "Params": "key:value|key:v1,v2|flag:".
class TFiscalNFSeXConfigParams {
public:
    const QString& AsString() const { return m_texto; }
    // A new text replaces the list; the same text again changes nothing.
    void SetAsString(const QString& valor);
    // The "name=value" lines, in the order written.
    const QStringList& Linhas() const { return m_linhas; }
    // The value after a key ("ItemLei116,CodigoCnae"); empty when absent or a flag.
    QString ValorDe(const QString& chave) const;
    bool TemChave(const QString& chave) const;

private:
    QString m_texto;
    QStringList m_linhas;
};

struct TConfigGeral {
    QString Identificador;
    QString QuebradeLinha;
    bool UseCertificateHTTP = false;
    bool UseAuthorizationHeader = false;
    int NumMaxRpsGerar = 0;
    int NumMaxRpsEnviar = 0;
    TmodoEnvio ModoEnvio = TmodoEnvio::meAutomatico;
    bool TabServicosExt = false;
    bool ConsultaSitLote = false;
    bool ConsultaLote = false;
    bool ConsultaNFSe = false;
    bool ConsultaPorFaixa = false;
    bool CancPreencherMotivo = false;
    bool CancPreencherSerieNfse = false;
    bool CancPreencherCodVerificacao = false;
    bool ConsultaPorFaixaPreencherNumNfseFinal = false;
    TFiscalNFSeXConfigParams Params;
    TnfseProvedor Provedor = TnfseProvedor::proNenhum;
    TVersaoNFSe Versao = TVersaoNFSe::ve100;
    QString xMunicipio;
    TFiscalTipoAmbiente Ambiente = TFiscalTipoAmbiente::taProducao;
    QString CodIBGE;
    bool DetalharServico = false;
    TLayout Layout = TLayout::loABRASF;

    void LoadParams(const IniFile& ini, const QString& secao);
};

// The addresses of one environment; only the table loader writes them.
struct TWebserviceInfo {
    QString LinkURL, NameSpace, XMLNameSpace;
    QString Recepcionar, ConsultarLote, ConsultarNFSeRps, ConsultarSituacao, ConsultarNFSe,
        ConsultarNFSePorFaixa, ConsultarNFSeServicoPrestado, ConsultarNFSeServicoTomado, CancelarNFSe,
        GerarNFSe, RecepcionarSincrono, SubstituirNFSe, AbrirSessao, FecharSessao, TesteEnvio;
    QString SoapAction;
    QString GerarToken, EnviarEvento, ConsultarEvento, ConsultarDFe, ConsultarParam;
};

struct TConfigWebServices {
    QString VersaoDados, VersaoAtrib, AtribVerLote;
    TWebserviceInfo Producao;
    TWebserviceInfo Homologacao;

    void LoadUrlProducao(const IniFile& ini, const QString& secao);
    void LoadUrlHomologacao(const IniFile& ini, const QString& secao);
    void LoadLinkUrlProducao(const IniFile& ini, const QString& secao);
    void LoadLinkUrlHomologacao(const IniFile& ini, const QString& secao);
    void LoadNameSpaceProducao(const IniFile& ini, const QString& secao);
    void LoadNameSpaceHomologacao(const IniFile& ini, const QString& secao);
    void LoadXMLNameSpaceProducao(const IniFile& ini, const QString& secao);
    void LoadXMLNameSpaceHomologacao(const IniFile& ini, const QString& secao);
    void LoadSoapActionProducao(const IniFile& ini, const QString& secao);
    void LoadSoapActionHomologacao(const IniFile& ini, const QString& secao);
};

struct TDocElement {
    QString xmlns, InfElemento, DocElemento;
};

struct TConfigMsgDados {
    QString Prefixo, PrefixoTS, DadosCabecalho;
    TDocElement XmlRps, LoteRps, LoteRpsSincrono, ConsultarSituacao, ConsultarLote, ConsultarNFSeRps,
        ConsultarNFSe, ConsultarNFSePorFaixa, ConsultarNFSeServicoPrestado, ConsultarNFSeServicoTomado,
        CancelarNFSe, GerarNFSe, SubstituirNFSe, AbrirSessao, FecharSessao, GerarToken, EnviarEvento,
        ConsultarEvento, ConsultarDFe, ConsultarParam;
    bool GerarNSLoteRps = false, GerarPrestadorLoteRps = false, UsarNumLoteConsLote = false;

    // The twenty message elements, in declaration order.
    std::array<TDocElement*, 20> Elementos();
};

struct TConfigAssinar {
    bool Rps = false, LoteRps = false, ConsultarSituacao = false, ConsultarLote = false,
         ConsultarNFSeRps = false, ConsultarNFSe = false, ConsultarNFSePorFaixa = false,
         ConsultarNFSeServicoPrestado = false, ConsultarNFSeServicoTomado = false, CancelarNFSe = false,
         RpsGerarNFSe = false, LoteGerarNFSe = false, RpsSubstituirNFSe = false, SubstituirNFSe = false,
         AbrirSessao = false, FecharSessao = false, GerarToken = false, EnviarEvento = false,
         ConsultarEvento = false, ConsultarDFe = false, ConsultarParam = false;
    bool IncluirURI = false;
    bool AssinaturaAdicional = false;
    TAssinaturas Assinaturas = TAssinaturas::taConfigProvedor;
};

struct TConfigSchemas {
    QString Recepcionar, ConsultarSituacao, ConsultarLote, ConsultarNFSeRps, ConsultarNFSe,
        ConsultarNFSePorFaixa, ConsultarNFSeServicoPrestado, ConsultarNFSeServicoTomado, CancelarNFSe,
        GerarNFSe, RecepcionarSincrono, SubstituirNFSe, AbrirSessao, FecharSessao, Teste, GerarToken,
        EnviarEvento, ConsultarEvento, ConsultarDFe, ConsultarParam;
    bool Validar = false;

    std::array<QString*, 20> Nomes();
};

// A provider's addresses from the municipality table: the municipality's section first, then the
// section of the provider (named as the table spells it) for what the municipality leaves empty, and
// for every operation address under the national standard layout. Nothing raises: missing sections
// and keys read as empty.
void CarregarEnderecosDaTabela(const IniFile& tabela, int codigoMunicipio, const QString& xProvedor,
                               bool padraoNacional, TConfigWebServices& ws, TConfigGeral& geral);

} // namespace nfse
