#pragma once

#include "FiscalCTeConfiguracoes.h"
#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "FiscalDistribuicaoDFe.h"
#include "FiscalDocumento.h"
#include "FiscalEnvEvento.h"
#include "pcnDistDFeInt.h"
#include "pcteConversaoCTe.h"
#include "pcteEnvEventoCTe.h"
#include "pcteRetEnvEventoCTe.h"

#include <QStringList>

#include <memory>

class TFiscalCTe;
class TCTeWebService;

namespace cte {

// What sets the CT-e apart in the parts it shares with the NF-e.
struct TDocumento {
    using Componente = TFiscalCTe;
    using Configuracoes = TConfiguracoesCTe;
    using Status = TStatusFiscalCTe;
    using Layout = TLayOutCTe;
    using SchemaEvento = TSchemaCTe;
    using WebService = TCTeWebService;
    static constexpr Status ocioso = TStatusFiscalCTe::stCTeIdle;
    static constexpr Layout layoutInicial = TLayOutCTe::LayCTeStatusServico;
    static constexpr const char* nameSpace = cte::nameSpace;

    static QString ServicoDoLayout(Layout layout) { return LayOutCTeParaServico(layout); }
    static Layout ServicoParaLayout(const QString& servico, bool& ok) {
        return ServicoParaLayOutCTe(servico, ok);
    }
    static QString SchemaDoLayout(Layout layout) { return SchemaCTeParaTexto(LayOutCTeParaSchema(layout)); }
    static QString SchemaDoEvento(SchemaEvento schema) { return SchemaCTeParaTexto(schema); }
    static double VersaoParaNumero(TVersaoCTe versao) { return VersaoCTeParaNumero(versao); }
    static QString PrefixoDoModelo(TModeloCTe modelo) { return ModeloCTeParaPrefixo(modelo); }

    struct Distribuicao {
        static constexpr Status status = TStatusFiscalCTe::stCTeDistDFeInt;
        static constexpr Layout layout = TLayOutCTe::LayCTeDistDFeInt;
        static constexpr const char* servico = "CTeDistribuicaoDFe";
        static constexpr const char* acao = "/cteDistDFeInteresse";
        static constexpr const char* corpo = "cteDistDFeInteresse";
        static constexpr const char* tipoDFe = "CTe";
        static constexpr const char* grupoMsg = "cteDadosMsg";
        static constexpr const char* consChave = "consChCTe";
        static constexpr const char* tagChave = "chCTe";
        static QString Resposta(const QString& soap) {
            return fiscaldoc::ConteudoDoElemento(soap, {"cteDistDFeInteresseResult"});
        }
    };

    struct EnvEvento {
        using Evento = TEventoCTe;
        using Retorno = TRetEventoCTe;
        static constexpr Status status = TStatusFiscalCTe::stCTeEvento;
        static constexpr Layout layout = TLayOutCTe::LayCTeEvento;
        static constexpr const char* sufixoProcessado = "-procEventoCTe.xml";
        static QString Resposta(const QString& soap) {
            return fiscaldoc::ConteudoDoElemento(soap, {"cteRecepcaoEventoResult"});
        }
        static bool LoteAceito(int cStat) { return cStat >= 134 && cStat <= 136; }
        static const TRetInfEvento& Resultado(const TRetInfEventoCollectionItem& item) {
            return item.RetInfEvento;
        }
    };
};

} // namespace cte

// The base of both CT-e services: the SOAP element names of the CT-e.
class TCTeWebService : public TDocumentoWebService<cte::TDocumento> {
public:
    explicit TCTeWebService(TFiscalCTe& owner);

protected:
    TFiscalCTe& FPCTe;
    TConfiguracoesCTe& FPConfiguracoesCTe;
};

namespace cte {

// The national Distribuição DF-e call of the CT-e client.
class TDistribuicaoDFe : public TDistribuicaoDFeDocumento<TDocumento> {
public:
    explicit TDistribuicaoDFe(TFiscalCTe& owner);
    QString ClassName() const override { return QStringLiteral("TDistribuicaoDFe"); }

    QString chCTe;

protected:
    const QString& Chave() const override { return chCTe; }
    QString ModeloDaConsulta() override;
    void AjustarCabecalho() override;
    QString NomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) const override;
    bool PelaEmissao() const override;
};

} // namespace cte

// The CT-e event reception: signs the event, checks it against its schemas, sends it in an envelope
// of its own and keeps each registered event as a processed event.
class TCTeEnvEvento : public TEnvEventoDocumento<cte::TDocumento> {
public:
    TCTeEnvEvento(TFiscalCTe& owner, TEventoCTe& evento);
    QString ClassName() const override { return QStringLiteral("TCTeEnvEvento"); }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    void MontarEnvelopeSoap() override;
    bool TratarResposta() override;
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

class TFiscalCTe : public TFiscalDocumento<cte::TDocumento> {
public:
    TFiscalCTe();
    ~TFiscalCTe() override;

    cte::TWebServices& WebServices() { return *m_webServices; }
    // The event of the next request.
    TEventoCTe& EventoCTe() { return *m_eventoCTe; }

    bool DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU);
    // Not offered by the authority for CT-e: always raises.
    bool DistribuicaoDFePorChaveCTe(int AcUFAutor, const QString& ACNPJCPF, const QString& AchCTe);
    // Sends the event of EventoCTe; raises with the reason when it is refused.
    bool EnviarEvento(qint64 idLote);

private:
    std::unique_ptr<TEventoCTe> m_eventoCTe;
    std::unique_ptr<cte::TWebServices> m_webServices;
};
