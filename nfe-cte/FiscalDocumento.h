#pragma once

// What the NF-e and CT-e components share: the component's status, the services-table and schema
// lookups by layout, the checks of an event lot, and the base of their SOAP services. Each kind says
// what differs through a description type (nfe::TDocumento, cte::TDocumento): its component,
// configuration, status and layout types, its idle values and its name conversions.

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "FiscalText.h"

#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <memory>

namespace fiscaldoc {

// Begins the failure of an answer whose reading stopped at a field that does not convert.
inline const QString kRespostaIlegivel = QStringLiteral("Resposta da SEFAZ lida só em parte: ");

// The content of the first of the named elements in a SOAP answer, whatever its prefix.
QString ConteudoDoElemento(const QString& resposta, std::initializer_list<const char*> nomes);

// A service or schema version as the services table and the file names write it: "0.00".
inline QString versaoTexto(double v) {
    return QString::number(v, 'f', 2);
}

inline QString dataHoraTexto(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

// The digits of an event id, when it is "ID" and digits only (the event code, the 44-digit key and
// the sequence) of one of the lengths given; else empty. Only such an id names a file.
inline QString digitosDoIdDeEvento(const QString& id, qsizetype minimo, qsizetype maximo) {
    const QString digitos = fiscaltext::onlyDigits(id);
    if (digitos.size() < minimo || digitos.size() > maximo || id != QStringLiteral("ID") + digitos)
        return QString();
    return digitos;
}

// The limit of events in one lot, the same for both kinds.
constexpr int maximoDeEventos = 20;

} // namespace fiscaldoc

template <class Tipo>
class TFiscalDocumento : public TFiscalDFe {
public:
    using Configuracoes_t = typename Tipo::Configuracoes;
    using Status_t = typename Tipo::Status;
    using Layout_t = typename Tipo::Layout;

    Configuracoes_t& Configuracoes() { return static_cast<Configuracoes_t&>(TFiscalDFe::Configuracoes()); }

    Status_t Status() const { return m_status; }
    void SetStatus(Status_t value) {
        if (value == m_status)
            return;
        m_status = value;
        if (OnStatusChange)
            OnStatusChange();
    }

    QString NomeSchemaDoServico(const QString& NomeServico) const override {
        bool ok = false;
        const Layout_t layout = Tipo::ServicoParaLayout(NomeServico, ok);
        return ok ? Tipo::SchemaDoLayout(layout) : QString();
    }
    QString GetNomeModeloDFe() const override {
        return Tipo::PrefixoDoModelo(static_cast<Configuracoes_t&>(*FPConfiguracoes).Geral().ModeloDF());
    }
    QString GetNameSpaceURI() const override { return QString::fromLatin1(Tipo::nameSpace); }

    // The version the services table lists for a layout's service, as "0.00".
    QString LerVersaoDeParams(Layout_t layout) {
        const double v = TFiscalDFe::LerVersaoDeParams(
            GetNomeModeloDFe(), Configuracoes().WebServices().UF(), Configuracoes().WebServices().Ambiente,
            Tipo::ServicoDoLayout(layout), Tipo::VersaoParaNumero(Configuracoes().Geral().VersaoDF));
        return fiscaldoc::versaoTexto(v);
    }
    QString GerarNomeArqSchema(Layout_t layout, double VersaoServico) {
        const QString schema = NomeSchemaDoServico(Tipo::ServicoDoLayout(layout));
        return schema.isEmpty() ? QString() : LocalizarArquivoSchema(schema, VersaoServico);
    }
    // The exact file of an event detail's schema: no search is made.
    QString GerarNomeArqSchemaEvento(typename Tipo::SchemaEvento schema, double VersaoServico) {
        if (VersaoServico == 0)
            return QString();
        return Configuracoes().Arquivos().PathSchemas() + Tipo::SchemaDoEvento(schema) +
               QStringLiteral("_v") + fiscaldoc::versaoTexto(VersaoServico) + QStringLiteral(".xsd");
    }

protected:
    TFiscalDocumento()
        : TFiscalDFe(std::make_unique<Configuracoes_t>()) {
        SSL().NameSpaceURI = GetNameSpaceURI();
        Configuracoes().Geral().SetFormatoAlerta(
            QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    }

    // Sends a lot of events through the kind's reception service: nothing goes out for an empty lot
    // or one over the limit, nor when `conferir` (the kind's own checks) raises. Every event takes
    // sequence 1 when it has none and the configured environment, whatever the caller set.
    template <class Colecao, class Envio, class Conferir>
    bool EnviarLote(Colecao& eventos, Envio& envio, qint64 idLote, Conferir conferir) {
        if (eventos.Count() <= 0) {
            GerarException(QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
            return false;
        }
        if (eventos.Count() > fiscaldoc::maximoDeEventos) {
            GerarException(
                QStringLiteral(
                    "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: ") +
                QString::number(eventos.Count()));
            return false;
        }
        if (!conferir())
            return false;
        envio.idLote = idLote;
        for (int i = 0; i < eventos.Count(); ++i) {
            auto& e = eventos.Items(i).InfEvento;
            if (e.nSeqEvento == 0)
                e.nSeqEvento = 1;
            e.tpAmb = Configuracoes().WebServices().Ambiente;
        }
        return ExecutarServico(envio);
    }

    // Runs a service; a refused answer raises with the service's message.
    template <class Servico>
    bool ExecutarServico(Servico& servico) {
        if (!servico.Executar()) {
            GerarException(servico.Msg());
            return false;
        }
        return true;
    }

private:
    Status_t m_status = Tipo::ocioso;
};

// The base of the services of one kind: the status the component shows while one runs, the layout
// that names it in the services table, and the version in the SOAP header.
template <class Tipo>
class TDocumentoWebService : public TDFeWebService {
public:
    using Componente_t = typename Tipo::Componente;
    using Configuracoes_t = typename Tipo::Configuracoes;
    using Status_t = typename Tipo::Status;
    using Layout_t = typename Tipo::Layout;

    Status_t Status() const { return FPStatus; }
    Layout_t Layout() const { return FPLayout; }
    void Clear() override {
        TDFeWebService::Clear();
        FPStatus = Tipo::ocioso;
        FPComponente.SSL().UseCertificateHTTP = true;
    }

protected:
    TDocumentoWebService(Componente_t& owner, Configuracoes_t& configuracoes)
        : TDFeWebService(owner)
        , FPComponente(owner)
        , FPConfiguracoesDoc(configuracoes) {}

    void IniciarServico() override {
        TDFeWebService::IniciarServico();
        FPComponente.SetStatus(FPStatus);
    }
    void ConcluirServico() override { FPComponente.SetStatus(Tipo::ocioso); }
    QString GerarVersaoDadosSoap() override {
        if (FPVersaoServico.isEmpty())
            FPVersaoServico = FPComponente.LerVersaoDeParams(FPLayout);
        return QStringLiteral("<versaoDados>") + FPVersaoServico + QStringLiteral("</versaoDados>");
    }

    Componente_t& FPComponente;
    Configuracoes_t& FPConfiguracoesDoc;
    Status_t FPStatus = Tipo::ocioso;
    Layout_t FPLayout = Tipo::layoutInicial;
};
