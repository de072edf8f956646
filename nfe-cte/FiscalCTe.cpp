/*
 * Sends CT-e events to the tax authority's web service and sets up the query of distributed
 * documents. TFiscalCTe owns the event list and the services; EnviarEvento hands the list to the
 * event service, which picks the address, builds, signs and validates the XML, wraps it in a SOAP
 * envelope and writes the answer back into the same list. The steps share state: the service
 * version and name chosen first are reused in the message, the envelope and the stored result. The
 * event ids set while building the message later name the stored files.
 */
#include "FiscalCTe.h"

#include "FiscalDFeUtil.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"
#include "pcnProcEvento.h"

#include <QDir>

namespace {

using fiscaldoc::versaoTexto;

// An event id names a file only when it is "ID" and digits: the code, the 44-digit key and a
// sequence of two (up to layout 3.00) or three digits.
QString digitosDoId(const QString& id) {
    // The bounds are 6 + 44 + 2 = 52 digits for a two-digit sequence and 6 + 44 + 3 = 53 for a
    // three-digit one.
    return fiscaldoc::digitosDoIdDeEvento(id, 52, 53);
}

// The detail group and its schema of each event type the writer knows.
struct DetalheDoEvento {
    TpcnTpEvento tipo;
    const char* grupo;
    TSchemaCTe schema;
};

// The group name must match the tag the writer produces, because DefinirDadosMsg finds the detail
// in the XML by that name. A type without a row here is routed to the LayCTeEventoAN layout and
// validated as "Erro" with schErro.
constexpr DetalheDoEvento detalhes[] = {
    {TpcnTpEvento::teEPEC, "evEPECCTe", TSchemaCTe::schevEPECCTe},
    {TpcnTpEvento::teCancelamento, "evCancCTe", TSchemaCTe::schevCancCTe},
    {TpcnTpEvento::teMultiModal, "evRegMultimodal", TSchemaCTe::schevRegMultimodal},
    {TpcnTpEvento::teCCe, "evCCeCTe", TSchemaCTe::schevCCeCTe},
    {TpcnTpEvento::tePrestDesacordo, "evPrestDesacordo", TSchemaCTe::schevPrestDesacordo},
    {TpcnTpEvento::teGTV, "evGTV", TSchemaCTe::schevGTV},
    {TpcnTpEvento::teComprEntrega, "evCECTe", TSchemaCTe::schevCECTe},
    {TpcnTpEvento::teCancComprEntrega, "evCancCECTe", TSchemaCTe::schevCancCECTe},
    {TpcnTpEvento::teCancPrestDesacordo, "evCancPrestDesacordo", TSchemaCTe::schevCancPrestDesacordo},
    {TpcnTpEvento::teInsucessoEntregaCTe, "evIECTe", TSchemaCTe::schevIECTe},
    {TpcnTpEvento::teCancInsucessoEntregaCTe, "evCancIECTe", TSchemaCTe::schevCancIECTe},
};

// Returns null for a type without a row; the pointer otherwise refers to the constant table, so it
// stays valid and nobody frees it.
const DetalheDoEvento* detalheDo(TpcnTpEvento tipo) {
    for (const DetalheDoEvento& d : detalhes)
        if (d.tipo == tipo)
            return &d;
    return nullptr;
}

} // namespace

// ---- TCTeWebService

TCTeWebService::TCTeWebService(TFiscalCTe& owner)
    : TDocumentoWebService(owner, owner.Configuracoes())
    , FPCTe(owner)
    , FPConfiguracoesCTe(owner.Configuracoes()) {
    FPHeaderElement = QStringLiteral("cteCabecMsg");
    FPBodyElement = QStringLiteral("cteDadosMsg");
}

// ---- TDistribuicaoDFe

namespace cte {

TDistribuicaoDFe::TDistribuicaoDFe(TFiscalCTe& owner)
    : TDistribuicaoDFeDocumento(owner) {
    Clear();
}

QString TDistribuicaoDFe::ModeloDaConsulta() {
    return FPCTe.GetNomeModeloDFe();
}

void TDistribuicaoDFe::AjustarCabecalho() {
    // The national service takes the SOAP header only up to layout 3.00.
    FPHeaderElement =
        FPConfiguracoesCTe.Geral().VersaoDF == TVersaoCTe::ve400 ? QString() : QStringLiteral("cteCabecMsg");
}

bool TDistribuicaoDFe::PelaEmissao() const {
    return FPConfiguracoesCTe.Arquivos().EmissaoPathCTe;
}

QString TDistribuicaoDFe::NomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) const {
    switch (item.schema) {
    case TSchemaDFe::schprocCTe:
    case TSchemaDFe::schprocCTeOS:
    case TSchemaDFe::schprocGTVe:
        return PelaChave(item.resDFe.chDFe, "-cte.xml", motivo);
    // Named by the event's id and not by the key alone, since one CT-e can have several events and
    // their files would share a name.
    case TSchemaDFe::schprocEventoCTe:
        return PeloId(item.procEvento.Id, digitosDoId(item.procEvento.Id), "-procEventoCTe.xml", motivo);
    default:
        // Summaries are listed in the answer but not kept as files.
        return QString();
    }
}

} // namespace cte

// ---- TCTeEnvEvento

TCTeEnvEvento::TCTeEnvEvento(TFiscalCTe& owner, TEventoCTe& evento)
    : TEnvEventoDocumento(owner, evento) {
    Clear();
}

void TCTeEnvEvento::DefinirServicoEAction() {
    // This name is also the XML namespace of the header and body in MontarEnvelopeSoap, so the
    // address, the action and the envelope change together with the layout version.
    FPServico = ObterUrlWsdl() + (FPConfiguracoesCTe.Geral().VersaoDF == TVersaoCTe::ve400
                                      ? QStringLiteral("CTeRecepcaoEventoV4")
                                      : QStringLiteral("CteRecepcaoEvento"));
    FPSoapAction = FPServico + QStringLiteral("/cteRecepcaoEvento");
}

// Routes the whole request by its first event: the key gives the model and the state, the type
// gives the layout. With no events the key stays empty and the type unmapped.
void TCTeEnvEvento::DefinirURL() {
    QString chave;
    TpcnTpEvento tipo = TpcnTpEvento::teNaoMapeado;
    if (FEvento.Evento.Count() > 0) {
        const cte::TInfEvento& primeiro = FEvento.Evento.Items(0).InfEvento;
        CNPJ = primeiro.CNPJ;
        IE = primeiro.detEvento.IE;
        TpAmb = primeiro.tpAmb;
        chave = fiscaltext::onlyDigits(primeiro.chCTe);
        tipo = primeiro.tpEvento;
    }
    bool ok = false;
    const TModeloCTe modelo = TextoParaModeloCTe(ModeloDaChave(chave), ok);
    QString uf = CUFParaSigla(CUFDaChave(chave));
    // In either SVC contingency the virtual service replaces the state taken from the key.
    if (FPConfiguracoesCTe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    else if (FPConfiguracoesCTe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCSP)
        uf = QStringLiteral("SVC-SP");
    // teEPEC has a row in the table, for its group and schema, but still goes to the
    // LayCTeEventoAN layout; hence the separate test.
    FPLayout = detalheDo(tipo) && tipo != TpcnTpEvento::teEPEC ? TLayOutCTe::LayCTeEvento
                                                               : TLayOutCTe::LayCTeEventoAN;
    double versao = VersaoCTeParaNumero(FPConfiguracoesCTe.Geral().VersaoDF);
    FPURL.clear();
    FPCTe.TFiscalDFe::LerServicoDeParams(ModeloCTeParaPrefixo(modelo), uf, TpAmb,
                                         LayOutCTeParaServico(FPLayout), versao, FPURL);
    // DefinirDadosMsg, MontarEnvelopeSoap and TratarResposta all read this version, so the address
    // has to be settled before them.
    FPVersaoServico = versaoTexto(versao);
}

// Writes the events from a working copy, signs each one, then validates twice: the whole signed
// message against the layout's schema, and the detail group alone against the schema of its event
// type. Either failure throws before the ids are copied back to FEvento.
void TCTeEnvEvento::DefinirDadosMsg() {
    TEventoCTe lote;
    lote.idLote = idLote;
    const DetalheDoEvento* detalhe = nullptr;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        const cte::TInfEvento& origem = FEvento.Evento.Items(i).InfEvento;
        cte::TInfEvento& e = lote.Evento.New().InfEvento;
        // The environment comes from the first event, through DefinirURL, so the message agrees
        // with the address it is sent to.
        e.tpAmb = TpAmb;
        e.CNPJ = origem.CNPJ;
        e.SetcOrgao(origem.cOrgao());
        e.chCTe = origem.chCTe;
        e.dhEvento = origem.dhEvento;
        e.tpEvento = origem.tpEvento;
        e.nSeqEvento = origem.nSeqEvento;
        e.versaoEvento = origem.versaoEvento;
        e.detEvento = origem.detEvento;
        if (const DetalheDoEvento* d = detalheDo(origem.tpEvento))
            detalhe = d;
    }
    lote.Versao = FPVersaoServico;
    AjustarOpcoesGerador(lote.Gerador.Opcoes);
    lote.GerarXML();

    QString escrito = lote.Gerador.ArquivoFormatoXML;
    QString assinados;
    // Cuts the text after each closing tag, which is 12 characters long, so that every event gets
    // its own signature. The signed piece is left in FPDadosMsg and overwritten by the next one,
    // so the pieces are gathered in assinados.
    for (qsizetype fim = escrito.indexOf(QLatin1String("</eventoCTe>")); fim >= 0;
         fim = escrito.indexOf(QLatin1String("</eventoCTe>"))) {
        const QString evento = escrito.left(fim + 12);
        escrito.remove(0, fim + 12);
        AssinarDadosMsg(evento, QStringLiteral("eventoCTe"), QStringLiteral("infEvento"), QString(),
                        QString(), QString(), QStringLiteral("Falha ao assinar o Envio de Evento "));
        assinados += FPDadosMsg;
    }
    FPDadosMsg = assinados;

    const double versao = FPVersaoServico.toDouble();
    QString erro;
    const auto recusar = [&] {
        throw EFiscalCTeException(QStringLiteral("Falha na validação dos dados do Evento: ") + erro);
    };
    if (!FPCTe.SSL().Validar(FPDadosMsg, FPCTe.GerarNomeArqSchema(FPLayout, versao), erro))
        recusar();
    const QString grupo = detalhe ? QLatin1String(detalhe->grupo) : QStringLiteral("Erro");
    const QString abre = u'<' + grupo + u'>';
    const QString fecha = QStringLiteral("</") + grupo + u'>';
    const qsizetype a = FPDadosMsg.indexOf(abre);
    const qsizetype b = FPDadosMsg.indexOf(fecha, a < 0 ? 0 : a);
    // For "evCCeCTe" the opening tag has 10 characters, so the content starts at a + 10 and ends
    // just before the closing tag. A missing group gives empty content, which is still wrapped and
    // validated.
    const QString conteudo =
        a >= 0 && b > a ? FPDadosMsg.mid(a + abre.size(), b - a - abre.size()).trimmed() : QString();
    // The detail is cut out of its parent, so it needs its own XML declaration, root element and
    // namespace to be validated as a separate document.
    const QString textoDetalhe =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1 xmlns=\"%2\">%3</%1>")
            .arg(grupo, QLatin1String(cte::nameSpace), conteudo);
    if (!FPCTe.SSL().Validar(
            textoDetalhe,
            FPCTe.GerarNomeArqSchemaEvento(detalhe ? detalhe->schema : TSchemaCTe::schErro, versao), erro))
        recusar();

    // The ids belong to the working copy, which ends with this method; TratarResposta needs them
    // in FEvento to name the processed files.
    for (int i = 0; i < lote.Evento.Count() && i < FEvento.Evento.Count(); ++i)
        FEvento.Evento.Items(i).InfEvento.Id = lote.Evento.Items(i).InfEvento.Id;
}

void TCTeEnvEvento::MontarEnvelopeSoap() {
    // Mato Grosso's service takes the SOAP 1.2 envelope only under the prefix "soap".
    const QString p =
        FPConfiguracoesCTe.WebServices().UFCodigo() == 51 ? QStringLiteral("soap") : QStringLiteral("soap12");
    // Needs FPServico, FPVersaoServico and the signed FPDadosMsg already set. The message is
    // joined by concatenation, outside the arg() call, so a "%1" in an event's text is not
    // replaced.
    FPEnvelopeSoap = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + u'<' + p +
                     QStringLiteral(":Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:") +
                     p + QStringLiteral("=\"http://www.w3.org/2003/05/soap-envelope\">") + u'<' + p +
                     QStringLiteral(":Header><cteCabecMsg xmlns=\"") + FPServico + QStringLiteral("\">") +
                     QStringLiteral("<cUF>%1</cUF>").arg(FPConfiguracoesCTe.WebServices().UFCodigo()) +
                     QStringLiteral("<versaoDados>") + FPVersaoServico +
                     QStringLiteral("</versaoDados></cteCabecMsg></") + p + QStringLiteral(":Header><") + p +
                     QStringLiteral(":Body><cteDadosMsg xmlns=\"") + FPServico + QStringLiteral("\">") +
                     FPDadosMsg + QStringLiteral("</cteDadosMsg></") + p + QStringLiteral(":Body></") + p +
                     QStringLiteral(":Envelope>");
}

// Pairs each sent event with the first result bearing the same key. True means that the answer was
// read, even if no result matched an event.
bool TCTeEnvEvento::TratarResposta() {
    if (!LerResposta())
        return false;

    std::vector<cte::TRetInfEventoCollectionItem>& itens = m_retorno->retEvento;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        cte::TInfEventoCollectionItem& item = FEvento.Evento.Items(i);
        const cte::TInfEvento& e = item.InfEvento;
        int j = -1;
        for (int k = 0; k < static_cast<int>(itens.size()) && j < 0; ++k)
            if (!e.chCTe.isEmpty() && itens[k].RetInfEvento.chCTe == e.chCTe)
                j = k;
        // An unanswered event keeps its RetInfEvento as it was, and nothing is stored for it.
        if (j < 0)
            continue;
        cte::TRetInfEvento& resposta = itens[j].RetInfEvento;
        cte::TRetInfEvento& ret = item.RetInfEvento;
        CopiarResultado(ret, resposta);
        ret.chCTe = resposta.chCTe;

        // The (i+1)-th event sent with the (j+1)-th result received. The version is the one the
        // event was sent with, so the processed event agrees with the signed event inside it.
        const QString eventoAssinado = ElementoDoTexto(FPDadosMsg, QStringLiteral("eventoCTe"), i + 1);
        QString processado =
            MontarProcEvento(QStringLiteral("procEventoCTe"), QStringLiteral("eventoCTe"),
                             QStringLiteral("retEventoCTe"), FPVersaoServico, QLatin1String(cte::nameSpace),
                             eventoAssinado, ElementoDoTexto(FPRetWS, QStringLiteral("infEvento"), j + 1));
        // The result has already been copied into the event by now; only the storing of the file
        // is skipped.
        if (processado.isEmpty())
            continue;
        GuardarProcessado(processado, digitosDoId(e.Id), e, ret, resposta);
    }
    return true;
}

// ---- TFiscalCTe

TFiscalCTe::TFiscalCTe() {
    // The services take a reference to the event list, so the list is created first and, in the
    // destructor, released last.
    m_eventoCTe = std::make_unique<TEventoCTe>();
    m_webServices = std::make_unique<cte::TWebServices>(*this, *m_eventoCTe);
}

TFiscalCTe::~TFiscalCTe() {
    m_webServices.reset();
    m_eventoCTe.reset();
}

bool TFiscalCTe::DistribuicaoDFePorUltNSU(int AcUFAutor, const QString& ACNPJCPF, const QString& AultNSU) {
    cte::TDistribuicaoDFe& d = m_webServices->DistribuicaoDFe;
    d.cUFAutor = AcUFAutor;
    d.CNPJCPF = ACNPJCPF;
    d.ultNSU = AultNSU;
    // The service object is reused between calls, so a single NSU or key left from an earlier
    // query must not join this one.
    d.NSU.clear();
    d.chCTe.clear();
    return ExecutarServico(d);
}

bool TFiscalCTe::DistribuicaoDFePorChaveCTe(int, const QString&, const QString&) {
    // No service is run: the three arguments are ignored and the call ends in this error.
    GerarException(QStringLiteral("Aguardando a SEFAZ implementar esse recurso já existente para a NF-e."));
    return false;
}

bool TFiscalCTe::EnviarEvento(qint64 idLote) {
    cte::TInfEventoCollection& eventos = m_eventoCTe->Evento;
    return EnviarLote(eventos, m_webServices->EnvEvento, idLote, [&] {
        // A CT-e event request carries one event: the others would get no answer while the call
        // reported success.
        if (eventos.Count() > 1) {
            // The limit also suits TratarResposta, which matches by key alone: two events of one
            // CT-e would both take the first result. An empty list passes this check.
            GerarException(QStringLiteral("ERRO: O envio de eventos do CT-e leva um único evento por vez. "
                                          "Quantidade atual: ") +
                           QString::number(eventos.Count()));
            return false;
        }
        return true;
    });
}
