#pragma once

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "FiscalNFeConfiguracoes.h"
#include "pcnConsSitNFe.h"
#include "pcnDistDFeInt.h"
#include "pcnEnvEventoNFe.h"
#include "pcnRetEnvEventoNFe.h"

#include <QStringList>

#include <initializer_list>
#include <memory>

namespace nfe {
// The namespace of the national NF-e schemas.
constexpr const char* nameSpace = "http://www.portalfiscal.inf.br/nfe";
// The content of the first of the named elements in a SOAP answer, whatever its prefix.
QString ConteudoDoElemento(const QString& resposta, std::initializer_list<const char*> nomes);
} // namespace nfe

class TFiscalNFe;

// The base of every NF-e service: the address comes from the layout, and from layout 4.00 on the
// envelope carries no SOAP header.
class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TFiscalNFe& owner);
    TStatusFiscalNFe Status() const { return FPStatus; }
    TLayOut Layout() const { return FPLayout; }
    void Clear() override;

protected:
    void IniciarServico() override;
    void DefinirURL() override;
    void ConcluirServico() override;
    QString GerarVersaoDadosSoap() override;

    TFiscalNFe& FPNFe;
    TConfiguracoesNFe& FPConfiguracoesNFe;
    TStatusFiscalNFe FPStatus = TStatusFiscalNFe::stIdle;
    TLayOut FPLayout = TLayOut::LayNfeStatusServico;

private:
    TSSLType FOldSSLType = TSSLType::LT_TLSv1_2;
    QString FOldHeaderElement;
};

namespace nfe {

// The national Distribuição DF-e call of the NF-e client.
class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(TFiscalNFe& owner);
    QString ClassName() const override { return QStringLiteral("TDistribuicaoDFe"); }
    void Clear() override;

    int cUFAutor = 0;
    QString CNPJCPF;
    QString ultNSU;
    QString NSU;
    QString chNFe;
    QString NomeArq;
    QStringList ListaArqs;
    TRetDistDFeInt& retDistDFeInt() { return *m_ret; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString MontarMsgLog() override;
    QString MontarMsgErro(const std::exception&) override;

private:
    QString pastaDoItem(const TdocZipCollectionItem& item);
    // The file name of a delivered document; empty, with the reason in `motivo`, when it gets none.
    static QString nomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo);
    std::unique_ptr<TRetDistDFeInt> m_ret;
};

} // namespace nfe

// The NF-e protocol consultation: the situation and events of one NF-e at its state's authority.
class TNFeConsulta : public TNFeWebService {
public:
    explicit TNFeConsulta(TFiscalNFe& owner);
    QString ClassName() const override { return QStringLiteral("TNFeConsulta"); }
    void Clear() override;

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
class TNFeEnvEvento : public TNFeWebService {
public:
    TNFeEnvEvento(TFiscalNFe& owner, TEventoNFe& evento);
    QString ClassName() const override { return QStringLiteral("TNFeEnvEvento"); }
    void Clear() override;

    qint64 idLote = 0;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente TpAmb = TpcnTipoAmbiente::taHomologacao;
    QString CNPJ;
    QString IE;
    TRetEventoNFe& EventoRetorno() { return *m_retorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString MontarMsgLog() override;
    QString PrefixoArquivo() override;

private:
    TEventoNFe& FEvento;
    std::unique_ptr<TRetEventoNFe> m_retorno;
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

class TFiscalNFe : public TFiscalDFe {
public:
    TFiscalNFe();
    ~TFiscalNFe() override;

    TConfiguracoesNFe& Configuracoes() {
        return static_cast<TConfiguracoesNFe&>(TFiscalDFe::Configuracoes());
    }
    nfe::TWebServices& WebServices() { return *m_webServices; }
    // The events of the next lot.
    TEventoNFe& EventoNFe() { return *m_eventoNFe; }

    TStatusFiscalNFe Status() const { return m_status; }
    void SetStatus(TStatusFiscalNFe value);

    QString NomeSchemaDoServico(const QString& NomeServico) const override;
    QString GetNomeModeloDFe() const override;
    QString GetNameSpaceURI() const override { return QString::fromLatin1(nfe::nameSpace); }

    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU);
    bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchNFe);
    // Sends the events of EventoNFe as the lot idLote; raises with the reason when it is refused.
    bool EnviarEvento(qint64 idLote);

    // The address, namespace, action and version of a layout's service.
    void LerServicoDeParams(TLayOut layout, double& versao, QString& url, QString& servico, QString& acao);
    QString LerVersaoDeParams(TLayOut layout);
    QString GerarNomeArqSchema(TLayOut layout, double versao);
    QString GerarNomeArqSchemaEvento(TSchemaNFe schema, double versao);
    // The model a call is about: the one named by a key's digits 21-22, else the configured one.
    TpcnModeloDF ModeloDoDocumento(const QString& chave);

    static bool CstatProcessado(int cStat);
    static bool CstatCancelada(int cStat);

private:
    bool distribuicao(int cUFAutor, const QString& cnpjcpf, const QString& ultNSU, const QString& chNFe);

    TStatusFiscalNFe m_status = TStatusFiscalNFe::stIdle;
    std::unique_ptr<TEventoNFe> m_eventoNFe;
    std::unique_ptr<nfe::TWebServices> m_webServices;
};
