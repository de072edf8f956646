#pragma once

// The fiscal vocabulary of the DF-e framework: enumerations with the texts the national schemas
// carry, the state and event-code tables, the document schema names, and the registry through
// which each document model turns event codes into event types.

#include <QString>

#include <array>
#include <initializer_list>
#include <type_traits>
#include <utility>

enum class TpcnTipoAmbiente { taProducao, taHomologacao };

enum class TpcnTipoEmissao {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};

enum class TpcnTpEvento {
    teNaoMapeado,
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEncerramento,
    teEPEC,
    teInclusaoCondutor,
    teMultiModal,
    teRegistroPassagem,
    teRegistroPassagemBRId,
    teEPECNFe,
    teRegistroCTe,
    teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID,
    teCTeCancelado,
    teMDFeCancelado,
    teVistoriaSuframa,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teEventoFiscoPP1,
    teEventoFiscoPP2,
    teEventoFiscoCPP1,
    teEventoFiscoCPP2,
    teRegistroPassagemNFe,
    teConfInternalizacao,
    teCTeAutorizado,
    teMDFeAutorizado,
    tePrestDesacordo,
    teGTV,
    teMDFeAutorizado2,
    teNaoEmbarque,
    teMDFeCancelado2,
    teMDFeAutorizadoComCTe,
    teRegPasNfeProMDFe,
    teRegPasNfeProMDFeCte,
    teRegPasAutMDFeComCte,
    teCancelamentoMDFeAutComCTe,
    teAverbacaoExportacao,
    teAutCteComplementar,
    teCancCteComplementar,
    teCTeSubstituicao,
    teCTeAnulacao,
    teLiberacaoEPEC,
    teLiberacaoPrazoCanc,
    teAutorizadoRedespacho,
    teautorizadoRedespIntermed,
    teAutorizadoSubcontratacao,
    teautorizadoServMultimodal,
    teCancSubst,
    teAlteracaoPoltrona,
    teComprEntrega,
    teCancComprEntrega,
    teInclusaoDFe,
    teAutorizadoSubstituicao,
    teAutorizadoAjuste,
    teLiberacaoPrazoCancelado,
    tePagamentoOperacao,
    teExcessoBagagem,
    teEncerramentoFisco,
    teComprEntregaNFe,
    teCancComprEntregaNFe,
    teAtorInteressadoNFe,
    teComprEntregaCTe,
    teCancComprEntregaCTe,
    teConfirmaServMDFe,
    teAlteracaoPagtoServMDFe,
    teCancPrestDesacordo,
    teInsucessoEntregaCTe,
    teCancInsucessoEntregaCTe,
};

enum class TpcnTipoAutor { taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros };

enum class TpcnTipoNFe { tnEntrada, tnSaida };

enum class TSituacaoDFe { snAutorizado, snDenegado, snCancelado, snEncerrado };

enum class TpcteModal { mdRodoviario, mdAereo, mdAquaviario, mdFerroviario, mdDutoviario, mdMultimodal };

enum class TSchemaDFe {
    schresNFe,
    schresEvento,
    schprocNFe,
    schprocEventoNFe,
    schresCTe,
    schprocCTe,
    schprocCTeOS,
    schprocEventoCTe,
    schresMDFe,
    schprocMDFe,
    schprocEventoMDFe,
    schresBPe,
    schprocBPe,
    schprocEventoBPe,
    schprocGTVe,
};

enum class TpcnTipoCampo {
    tcStr,
    tcInt,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe5,
    tcDe6,
    tcDe7,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBoolStr,
    tcStrOrig,
    tcNumStr,
    tcInt64,
    tcDe1,
    tcDatBol,
};

// Decimal places of a decimal field type (tcDe1 ... tcDe10); -1 for the other types.
int CasasDecimais(TpcnTipoCampo tipo);

// One row of a model's service-layout table: the layout, its service name (the key of the service
// table) and the schema of its message.
template <typename Layout, typename Schema>
struct TLinhaLayout {
    Layout layout;
    const char* servico;
    Schema schema;
};

template <typename Layout, typename Schema, size_t N>
QString ServicoDoLayout(const std::array<TLinhaLayout<Layout, Schema>, N>& tabela, Layout layout) {
    for (const auto& l : tabela)
        if (l.layout == layout)
            return QString::fromLatin1(l.servico);
    return QString();
}

// A later equal name wins; the first row's layout when none matches.
template <typename Layout, typename Schema, size_t N>
Layout LayoutDoServico(const std::array<TLinhaLayout<Layout, Schema>, N>& tabela, const QString& servico,
                       bool& ok) {
    const TLinhaLayout<Layout, Schema>* found = nullptr;
    for (const auto& l : tabela)
        if (servico.compare(QLatin1String(l.servico), Qt::CaseInsensitive) == 0)
            found = &l;
    ok = found != nullptr;
    return found ? found->layout : tabela.front().layout;
}

template <typename Layout, typename Schema, size_t N>
Schema SchemaDoLayout(const std::array<TLinhaLayout<Layout, Schema>, N>& tabela, Layout layout, Schema erro) {
    for (const auto& l : tabela)
        if (l.layout == layout)
            return l.schema;
    return erro;
}

// The two searches every table conversion rests on, over a table of (text, value) rows.
// Text to value (name the enumeration: BuscarValorPorTexto<T>): compared without regard to case,
// every row visited and a later equal text winning; when nothing matches, `ok` is false and the
// result is the first row's value.
template <typename E>
E BuscarValorPorTexto(const QString& texto, std::initializer_list<std::pair<const char*, E>> tabela,
                      bool& ok) {
    const std::pair<const char*, E>* found = nullptr;
    for (const auto& row : tabela)
        if (texto.compare(QLatin1String(row.first), Qt::CaseInsensitive) == 0)
            found = &row;
    ok = found != nullptr;
    return found ? found->second : tabela.begin()->second;
}

// Value to text: the text of the last row with that value; empty when none has it.
template <typename E>
QString BuscarTextoPorValor(E valor,
                            std::type_identity_t<std::initializer_list<std::pair<const char*, E>>> tabela) {
    QString texto;
    for (const auto& row : tabela)
        if (row.second == valor)
            texto = QString::fromUtf8(row.first);
    return texto;
}

int SiglaParaCUF(const QString& sigla);
QString CUFParaSigla(int codigo);

QString AmbienteParaTexto(TpcnTipoAmbiente valor);
TpcnTipoAmbiente TextoParaAmbiente(const QString& texto, bool& ok);
QString TipoEmissaoParaTexto(TpcnTipoEmissao valor);
TpcnTipoAutor TextoParaTipoAutor(const QString& texto, bool& ok);
TpcnTipoNFe TextoParaTipoNF(const QString& texto, bool& ok);
TSituacaoDFe TextoParaSituacaoDFe(const QString& texto, bool& ok);
TpcteModal TextoParaModal(const QString& texto, bool& ok);
// Throws Exception when the schema attribute names no known document kind.
TSchemaDFe TextoParaSchemaDFe(const QString& texto);
QString TipoEventoParaTexto(TpcnTpEvento valor);
QString TipoEventoParaNome(TpcnTpEvento valor);

// A model's converter of event codes into event types.
using TStrToTpEvento = TpcnTpEvento (*)(const QString& codigo, bool& ok);

// Registers a model's converter under its name (compared upper-cased); the first registration of a
// model wins. Models register while the program starts.
void RegistrarConversaoTipoEvento(TStrToTpEvento conversor, const QString& nomeDFe);
// The event type of a code in the given model; teNaoMapeado with `ok` false when the model has no
// converter or the converter does not know the code.
TpcnTpEvento TextoParaTipoEvento(const QString& codigo, const QString& nomeDFe, bool& ok);
