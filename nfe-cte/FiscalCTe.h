#pragma once

#include "FiscalCTeConfiguracoes.h"
#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "pcnDistDFeInt.h"
#include "pcteConversaoCTe.h"
#include "pcteEnvEventoCTe.h"
#include "pcteRetEnvEventoCTe.h"

#include <QStringList>

#include <memory>

class TFiscalCTe;

// The base of both CT-e services: the status the component shows while one runs, the layout that
// names it in the services table, and the version in the SOAP header.
class TCTeWebService : public TDFeWebService {
public:
    explicit TCTeWebService(TFiscalCTe& owner);
    TStatusFiscalCTe Status() const { return FPStatus; }
    TLayOutCTe Layout() const { return FPLayout; }
    void Clear() override;

protected:
    void IniciarServico() override;
    void ConcluirServico() override;
    QString GerarVersaoDadosSoap() override;

    TFiscalCTe& FPCTe;
    TConfiguracoesCTe& FPConfiguracoesCTe;
    TStatusFiscalCTe FPStatus = TStatusFiscalCTe::stCTeIdle;
    TLayOutCTe FPLayout = TLayOutCTe::LayCTeStatusServico;
};

namespace cte {

// The national Distribuição DF-e call of the CT-e client.
class TDistribuicaoDFe : public TCTeWebService {
public:
    explicit TDistribuicaoDFe(TFiscalCTe& owner);
    QString ClassName() const override { return QStringLiteral("TDistribuicaoDFe"); }
    void Clear() override;

    int cUFAutor = 0;
    QString CNPJCPF;
    QString ultNSU;
    QString NSU;
    QString chCTe;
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

} // namespace cte

// The CT-e event reception: signs the event, checks it against its schemas, sends it in an envelope
// of its own and keeps each registered event as a processed event.
class TCTeEnvEvento : public TCTeWebService {
public:
    TCTeEnvEvento(TFiscalCTe& owner, TEventoCTe& evento);
    QString ClassName() const override { return QStringLiteral("TCTeEnvEvento"); }
    void Clear() override;

    qint64 idLote = 0;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente TpAmb = TpcnTipoAmbiente::taHomologacao;
    QString CNPJ;
    QString IE;
    TRetEventoCTe& EventoRetorno() { return *m_retorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void MontarEnvelopeSoap() override;
    bool TratarResposta() override;
    QString MontarMsgLog() override;
    QString PrefixoArquivo() override;

private:
    TEventoCTe& FEvento;
    std::unique_ptr<TRetEventoCTe> m_retorno;
};

namespace cte {

// The services of the CT-e component the system calls.
class TWebServices {
public:
    TWebServices(TFiscalCTe& owner, TEventoCTe& evento)
        : EnvEvento(owner, evento)
        , DistribuicaoDFe(owner) {}
    TCTeEnvEvento EnvEvento;
    TDistribuicaoDFe DistribuicaoDFe;
};

} // namespace cte

class TFiscalCTe : public TFiscalDFe {
public:
    TFiscalCTe();
    ~TFiscalCTe() override;

    TConfiguracoesCTe& Configuracoes() {
        return static_cast<TConfiguracoesCTe&>(TFiscalDFe::Configuracoes());
    }
    cte::TWebServices& WebServices() { return *m_webServices; }
    // The event of the next request.
    TEventoCTe& EventoCTe() { return *m_eventoCTe; }

    TStatusFiscalCTe Status() const { return m_status; }
    void SetStatus(TStatusFiscalCTe value);

    QString NomeSchemaDoServico(const QString& NomeServico) const override;
    QString GetNomeModeloDFe() const override;
    QString GetNameSpaceURI() const override { return QString::fromLatin1(cte::nameSpace); }

    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU);
    // Not offered by the authority for CT-e: always raises.
    bool DistribuicaoDFePorChaveCTe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchCTe);
    // Sends the event of EventoCTe; raises with the reason when it is refused.
    bool EnviarEvento(qint64 idLote);

    QString LerVersaoDeParams(TLayOutCTe layout);
    QString GerarNomeArqSchema(TLayOutCTe layout, double VersaoServico);
    QString GerarNomeArqSchemaEvento(TSchemaCTe schema, double VersaoServico);

private:
    TStatusFiscalCTe m_status = TStatusFiscalCTe::stCTeIdle;
    std::unique_ptr<TEventoCTe> m_eventoCTe;
    std::unique_ptr<cte::TWebServices> m_webServices;
};
