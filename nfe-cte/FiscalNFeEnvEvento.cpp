/*
 * Sends a lot of NF-e events and stores the authority's answers with them. The component owns the
 * event list: DefinirURL picks the address from its first event, DefinirDadosMsg writes the lot,
 * signs each event and checks it against the schemas, and TratarResposta pairs events with
 * answers. The signed texts are kept from sending until the answer, since a processed event joins
 * the signed event with its result.
 */
#include "FiscalNFe.h"

#include "FiscalDFeUtil.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"
#include "pcnProcEvento.h"

#include <QDir>

namespace {

// The detail schema of each event type the client sends.
TSchemaNFe schemaDoDetalhe(TpcnTpEvento tipo) {
    using E = TpcnTpEvento;
    switch (tipo) {
    case E::teManifDestConfirmacao:
        return TSchemaNFe::schManifDestConfirmacao;
    case E::teManifDestCiencia:
        return TSchemaNFe::schManifDestCiencia;
    case E::teManifDestDesconhecimento:
        return TSchemaNFe::schManifDestDesconhecimento;
    case E::teManifDestOperNaoRealizada:
        return TSchemaNFe::schManifDestOperNaoRealizada;
    default:
        return TSchemaNFe::schErro;
    }
}

// The event types that a state's own service receives; every other one goes to the national one.
bool eventoDaUF(TpcnTpEvento tipo) {
    using E = TpcnTpEvento;
    return tipo == E::teCCe || tipo == E::teCancelamento || tipo == E::teCancSubst ||
           tipo == E::tePedProrrog1 || tipo == E::tePedProrrog2 || tipo == E::teCanPedProrrog1 ||
           tipo == E::teCanPedProrrog2;
}

} // namespace

TNFeEnvEvento::TNFeEnvEvento(TFiscalNFe& owner, TEventoNFe& evento)
    : TEnvEventoDocumento(owner, evento) {
    Clear();
}

void TNFeEnvEvento::Clear() {
    TEnvEventoDocumento::Clear();
    m_eventosAssinados.clear();
}

void TNFeEnvEvento::DefinirServicoEAction() {
    if (FPConfiguracoesNFe.Geral().VersaoDF < TpcnVersaoDF::ve400) {
        FPServico = ObterUrlWsdl() + QStringLiteral("RecepcaoEvento");
        FPSoapAction = FPServico;
    } else if (FPServico.isEmpty() || FPSoapAction.isEmpty()) {
        FPServico = ObterUrlWsdl() + QStringLiteral("NFeRecepcaoEvento4");
        FPSoapAction = FPServico + QStringLiteral("/nfeRecepcaoEvento");
    }
}

void TNFeEnvEvento::DefinirURL() {
    FPLayout = TLayOut::LayNFeEvento;
    double versao = VersaoDFParaNumero(FPConfiguracoesNFe.Geral().VersaoDF);
    QString chave;
    TpcnTpEvento tipo = TpcnTpEvento::teNaoMapeado;
    // The first event alone decides the address and environment for the whole lot, so events for
    // different authorities belong in separate lots.
    if (FEvento.Evento.Count() > 0) {
        const nfe::TInfEventoCollectionItem& primeiro = FEvento.Evento.Items(0);
        CNPJ = primeiro.InfEvento.CNPJ;
        TpAmb = primeiro.InfEvento.tpAmb;
        IE = primeiro.InfEvento.detEvento.IE;
        chave = primeiro.InfEvento.chNFe;
        tipo = primeiro.InfEvento.tpEvento;
    }
    const TpcnModeloDF modelo = FPNFe.ModeloDoDocumento(chave);
    QString uf = CUFParaSigla(CUFDaChave(fiscaltext::onlyDigits(chave)));
    // The order matters: the emission form replaces the key's state, and the national address
    // below replaces both, so a manifestation goes to AN even in SVC emission.
    if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCAN)
        uf = QStringLiteral("SVC-AN");
    else if (FPConfiguracoesNFe.Geral().FormaEmissao == TpcnTipoEmissao::teSVCRS)
        uf = QStringLiteral("SVC-RS");
    if (tipo == TpcnTpEvento::teEPECNFe && FPConfiguracoesNFe.WebServices().UFCodigo() == 35 &&
        modelo == TpcnModeloDF::moNFCe) {
        FPLayout = TLayOut::LayNFCeEPEC;
    } else if (!eventoDaUF(tipo)) {
        FPLayout = TLayOut::LayNFeEventoAN;
        uf = QStringLiteral("AN");
    }
    FPURL.clear();
    FPNFe.TFiscalDFe::LerServicoDeParams(ModeloDFParaPrefixo(modelo), uf, TpAmb,
                                         LayoutParaServicoNFe(FPLayout), versao, FPURL, FPServico,
                                         FPSoapAction);
    FPVersaoServico = fiscaldoc::versaoTexto(versao);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    // The lot is built from copies of chosen fields, so the caller's events stay as they are until
    // the ids are written back at the end. Each copy takes the environment DefinirURL read from
    // the first event.
    TEventoNFe lote;
    lote.idLote = idLote;
    // Stays schErro when the lot is empty, so an empty lot ends in the exception below.
    TSchemaNFe schemaDetalhe = TSchemaNFe::schErro;
    for (int i = 0; i < FEvento.Evento.Count(); ++i) {
        const nfe::TInfEvento& origem = FEvento.Evento.Items(i).InfEvento;
        nfe::TInfEvento& e = lote.Evento.New().InfEvento;
        e.tpAmb = TpAmb;
        e.CNPJ = origem.CNPJ;
        e.SetcOrgao(origem.cOrgao());
        e.chNFe = origem.chNFe;
        e.dhEvento = origem.dhEvento;
        e.tpEvento = origem.tpEvento;
        e.nSeqEvento = origem.nSeqEvento;
        e.versaoEvento = origem.versaoEvento;
        if (origem.tpEvento == TpcnTpEvento::teManifDestOperNaoRealizada)
            e.detEvento.xJust = origem.detEvento.xJust;
        schemaDetalhe = schemaDoDetalhe(origem.tpEvento);
    }
    lote.Versao = FPVersaoServico;
    AjustarOpcoesGerador(lote.Gerador.Opcoes);
    lote.GerarXML();

    const QString escrito = lote.Gerador.ArquivoFormatoXML;
    // Events are signed one at a time, so the written text is cut into the lot's opening part and
    // the events; the closing tag is dropped here and added again later.
    const qsizetype inicio = escrito.indexOf(QLatin1String("<evento "));
    const QString cabeca = inicio < 0 ? escrito : escrito.left(inicio);
    QString eventos = inicio < 0 ? QString() : escrito.mid(inicio);
    const qsizetype fimDoLote = eventos.lastIndexOf(QLatin1String("</envEvento>"));
    if (fimDoLote >= 0)
        eventos.truncate(fimDoLote);

    QString assinados;
    m_eventosAssinados.clear();
    while (!eventos.isEmpty()) {
        const qsizetype fim = eventos.indexOf(QLatin1String("</evento>"));
        if (fim < 0)
            break;
        // The 9 is the length of the closing evento tag, which stays with its event: a tag found
        // at position 500 gives a piece of 509 characters.
        const QString evento = eventos.left(fim + 9);
        eventos.remove(0, fim + 9);
        // FPDadosMsg serves as working space here: each signing leaves its result in it, and the
        // whole lot replaces it after the loop.
        AssinarDadosMsg(evento, QStringLiteral("evento"), QStringLiteral("infEvento"), QString(), QString(),
                        QString(), QStringLiteral("Falha ao assinar o Envio de Evento "));
        assinados += FPDadosMsg;
        // The position in this list is the event's index in the lot, and TratarResposta relies on
        // that.
        m_eventosAssinados << FPDadosMsg;
    }
    // An XML declaration is not allowed inside the lot element, so one found in the signed text is
    // moved to the front: declaration, lot opening, events, closing tag.
    const qsizetype declaracao = assinados.indexOf(QLatin1String("?>"));
    if (declaracao >= 0)
        FPDadosMsg = assinados.left(declaracao + 2) + cabeca + assinados.mid(declaracao + 2) +
                     QStringLiteral("</envEvento>");
    else
        FPDadosMsg = cabeca + assinados + QStringLiteral("</envEvento>");

    double versao = FPVersaoServico.toDouble();
    QString erro;
    const QString schemaLote = FPNFe.GerarNomeArqSchema(FPLayout, versao);
    if (schemaDetalhe == TSchemaNFe::schErro || !FPNFe.SSL().Validar(FPDadosMsg, schemaLote, erro)) {
        // Without a detail schema the short circuit skips the validation, so erro is still empty
        // and needs a text of its own.
        if (schemaDetalhe == TSchemaNFe::schErro && erro.isEmpty())
            erro = QStringLiteral("Schema do Evento não foi definido");
        throw EFiscalNFeException(QStringLiteral("Falha na validação da Mensagem do Evento: ") + erro);
    }

    // The second check takes each event's detail alone, against the schema of its type. It uses
    // the text from before signing and rebuilds the element with its version and namespace, so
    // that it can stand outside the lot.
    for (int i = 0; i < lote.Evento.Count(); ++i) {
        const QString det = ElementoDoTexto(escrito, QStringLiteral("detEvento"), i + 1);
        const qsizetype abre = det.indexOf(u'>');
        const qsizetype fecha = det.lastIndexOf(QLatin1String("</"));
        // With abre at 20 and fecha at 50 this takes 29 characters from position 21. A missing or
        // self-closed element gives empty content.
        const QString conteudo = abre >= 0 && fecha > abre ? det.mid(abre + 1, fecha - abre - 1) : QString();
        const QString detalhe = QStringLiteral("<detEvento versao=\"%1\" xmlns=\"%2\">%3</detEvento>")
                                    .arg(FPVersaoServico, QLatin1String(nfe::nameSpace), conteudo);
        const QString arquivo =
            FPNFe.GerarNomeArqSchemaEvento(schemaDoDetalhe(lote.Evento.Items(i).InfEvento.tpEvento), versao);
        erro.clear();
        if (!FPNFe.SSL().Validar(detalhe, arquivo, erro))
            throw EFiscalNFeException(QStringLiteral("Falha na validação dos dados do Evento: ") + erro);
    }

    // The ids made with the lot reach the caller's events only after the checks have passed;
    // TratarResposta needs them for the file names.
    for (int i = 0; i < lote.Evento.Count() && i < FEvento.Evento.Count(); ++i)
        FEvento.Evento.Items(i).InfEvento.ID = lote.Evento.Items(i).InfEvento.ID;
}

bool TNFeEnvEvento::TratarResposta() {
    // A lot that was not accepted leaves the events' own results untouched.
    if (!LerResposta())
        return false;

    std::vector<nfe::TRetInfEvento>& itens = m_retorno->retEvento;
    for (int a = 0; a < FEvento.Evento.Count(); ++a) {
        nfe::TInfEventoCollectionItem& item = FEvento.Evento.Items(a);
        const nfe::TInfEvento& e = item.InfEvento;
        // Two events for one key in one lot each take their own answer: key, type and sequence
        // match first; the key alone only when no item matches all three.
        int b = -1;
        for (int k = 0; k < static_cast<int>(itens.size()) && b < 0; ++k)
            if (itens[k].chNFe == e.chNFe && itens[k].tpEvento == e.tpEvento &&
                itens[k].nSeqEvento == e.nSeqEvento)
                b = k;
        for (int k = 0; k < static_cast<int>(itens.size()) && b < 0; ++k)
            if (itens[k].chNFe == e.chNFe)
                b = k;
        if (b < 0)
            continue;
        nfe::TRetInfEvento& resposta = itens[b];
        nfe::TRetInfEvento& ret = item.RetInfEvento;
        CopiarResultado(ret, resposta);

        QString processado;
        if ((resposta.cStat == 135 || resposta.cStat == 136 || resposta.cStat == 155) &&
            a < m_eventosAssinados.size()) {
            // The version of the lot as sent, so the processed event agrees with the signed event in it.
            const QString& versao = FPVersaoServico;
            // Elements are counted from 1, so answer item 0 is element 1; this relies on the items
            // keeping the order of the answer's text.
            processado = MontarProcEvento(QStringLiteral("procEventoNFe"), QStringLiteral("evento"),
                                          QStringLiteral("retEvento"), versao, QLatin1String(nfe::nameSpace),
                                          m_eventosAssinados[a],
                                          ElementoDoTexto(FPRetWS, QStringLiteral("infEvento"), b + 1));
        }
        // Runs for refused events too: the empty text then clears the XML in both results, and no
        // file is written.
        GuardarProcessado(processado, fiscaldoc::digitosDoIdDeEvento(e.ID, 52, 52), e, ret, resposta);
    }
    // True means only that the lot was accepted; single events may still have been refused, so the
    // caller has to look at each cStat.
    return true;
}

bool TFiscalNFe::EnviarEvento(qint64 idLote) {
    nfe::TInfEventoCollection& eventos = m_eventoNFe->Evento;
    return EnviarLote(eventos, m_webServices->EnvEvento, idLote, [&] {
        // A manifestation speaks for its author: without the author's document it would be sent in
        // the issuer's name, so it is not sent at all.
        for (int i = 0; i < eventos.Count(); ++i) {
            const nfe::TInfEvento& e = eventos.Items(i).InfEvento;
            // Only digits are counted, so a formatted document passes: 11 for a CPF, 14 for a
            // CNPJ. An empty one counts 0 and is refused.
            const qsizetype n = fiscaltext::onlyDigits(e.CNPJ).size();
            if (nfe::ManifestacaoDoDestinatario(e.tpEvento) && n != 11 && n != 14) {
                GerarException(
                    QStringLiteral("ERRO: Informe o CNPJ ou CPF do autor da manifestação do Evento %1 "
                                   "(chave %2)")
                        .arg(i + 1)
                        .arg(fiscaltext::excerpt(e.chNFe, 60)));
                return false;
            }
        }
        return true;
    });
}
