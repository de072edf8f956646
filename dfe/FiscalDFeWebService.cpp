/*
 * Runs one SOAP exchange as a fixed sequence whose steps derived services override. Executar
 * drives it: IniciarServico settles address, service and action, DefinirDadosMsg fills FPDadosMsg,
 * MontarEnvelopeSoap wraps that into FPEnvelopeSoap, TransmitirEnvelope puts the raw answer in
 * FPRetornoWS, and TratarResposta judges it. The steps pass data only through these shared
 * members, so their order matters. Failures go through GerarException to the owning component,
 * which also receives the log lines and the exchange copies.
 */
#include "FiscalDFeWebService.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "FiscalText.h"

#include <QDateTime>

TDFeWebService::TDFeWebService(TFiscalDFe& owner)
    : FPSoapVersion(QStringLiteral("soap12"))
    , FPSoapEnvelopeAtributtes(QStringLiteral("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                              "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""))
    , FPHeaderElement(QStringLiteral("nfeCabecMsg"))
    , FPBodyElement(QStringLiteral("nfeDadosMsg"))
    , FPConfiguracoes(owner.Configuracoes())
    , FPDFeOwner(owner) {
    // In a constructor this runs the version of this class, not an override, so a derived service
    // must set its own fields in its own constructor. The owner and its configuration are held by
    // reference and must outlive the service.
    Clear();
}

// Wipes only the message, the answers and their text. Address, service, action, envelope and file
// names keep their values until the steps set them again.
void TDFeWebService::Clear() {
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
}

void TDFeWebService::naoImplementado(const char* operacao) {
    // The owner gets the failure first; the throw after it keeps the [[noreturn]] promise even if
    // GerarException returns. That promise is why the base TratarResposta and GerarVersaoDadosSoap
    // need no return value.
    GerarException(QStringLiteral("%1 não implementado para: %2").arg(QLatin1String(operacao), ClassName()));
    throw EFiscalDFeException(
        QStringLiteral("%1 não implementado para: %2").arg(QLatin1String(operacao), ClassName()));
}

void TDFeWebService::FazerLog(const QString& msg, bool exibir) {
    Q_UNUSED(exibir); // no message box from this layer: the windows show what they need
    if (msg.isEmpty())
        return;
    // The owner's call requires this flag, but its result changes nothing here.
    bool tratado = false;
    FPDFeOwner.FazerLog(msg, tratado);
}

void TDFeWebService::GerarException(const QString& msg, const std::exception* e) {
    FPDFeOwner.GerarException(msg, e);
}

bool TDFeWebService::Executar() {
    FazerLog(QStringLiteral("Inicio ") + ClassName(), false);
    IniciarServico();
    // Created after IniciarServico, so a service that failed to start is not concluded; from here
    // on, every way out of Executar, by return or exception, runs ConcluirServico.
    struct Concluir {
        TDFeWebService& s;
        ~Concluir() {
            // Runs while leaving Executar, perhaps because of a failure already on its way: it must
            // not throw, so its own failure goes to the log.
            try {
                s.ConcluirServico();
            } catch (const std::exception& e) {
                registrar(mensagemDe(e));
            } catch (...) {
                registrar(QStringLiteral("falha desconhecida"));
            }
        }
        void registrar(const QString& motivo) noexcept {
            try {
                s.FazerLog(QStringLiteral("Erro ao concluir ") + s.ClassName() + QStringLiteral(": ") +
                               motivo,
                           false);
            } catch (...) {
                // The log itself failed: there is nowhere left to report to.
            }
        }
    } concluir{*this};

    // These steps stand outside the try below: a failure in them leaves as it is, without passing
    // through MontarMsgErro.
    DefinirDadosMsg();
    MontarEnvelopeSoap();
    GravarArquivosEnvio();
    bool resultado = false;
    try {
        TransmitirEnvelope();
        try {
            // An answer that cannot be interpreted is still logged and saved before the failure
            // moves on, since that is when its record is most useful. If the transmission itself
            // fails, neither happens, as there is no answer to keep.
            resultado = TratarResposta();
        } catch (...) {
            FazerLog(MontarMsgLog(), true);
            GravarArquivosResposta();
            throw;
        }
        FazerLog(MontarMsgLog(), true);
        GravarArquivosResposta();
    } catch (const std::exception& e) {
        // TratarResposta may already have returned true when a later step, such as the log, fails;
        // the reset keeps that from counting as success if GerarException returns.
        resultado = false;
        GerarException(MontarMsgErro(e), &e);
    }
    return resultado;
}

// Address, service and action are checked before any message is built, so an incomplete service
// fails without sending anything.
void TDFeWebService::IniciarServico() {
    Clear();
    DefinirURL();
    if (FPURL.isEmpty())
        GerarException(QStringLiteral("URL não definida para: ") + ClassName());
    DefinirServicoEAction();
    if (FPServico.isEmpty())
        GerarException(QStringLiteral("Servico não definido para: ") + ClassName());
    if (FPSoapAction.isEmpty())
        GerarException(QStringLiteral("SoapAction não definido para: ") + ClassName());
    // A service that has no action says so with "*": that passes the emptiness check above and is
    // then sent as an empty action.
    if (FPSoapAction == QLatin1String("*"))
        FPSoapAction.clear();
}

// An override must fill both FPServico and FPSoapAction, because IniciarServico tests them right
// after this call.
void TDFeWebService::DefinirServicoEAction() {
    FPServico.clear();
    FPSoapAction.clear();
    naoImplementado("DefinirServicoEAction");
}

void TDFeWebService::DefinirURL() {
    naoImplementado("DefinirURL");
}

void TDFeWebService::DefinirDadosMsg() {
    FPDadosMsg.clear();
    naoImplementado("DefinirDadosMsg");
}

bool TDFeWebService::TratarResposta() {
    naoImplementado("TratarResposta");
}

QString TDFeWebService::GerarVersaoDadosSoap() {
    naoImplementado("GerarVersaoDadosSoap");
}

void TDFeWebService::MontarEnvelopeSoap() {
    // The prefix used here must be declared in FPSoapEnvelopeAtributtes, so a service that changes
    // FPSoapVersion must change both together.
    const QString& p = FPSoapVersion;
    QString e = u'<' + p + QStringLiteral(":Envelope ") + FPSoapEnvelopeAtributtes + u'>';
    // An empty FPHeaderElement leaves out the whole Header block, and then MontarCabecalhoSoap is
    // not called.
    if (!FPHeaderElement.isEmpty())
        e += u'<' + p + QStringLiteral(":Header>") + u'<' + FPHeaderElement + QStringLiteral(" xmlns=\"") +
             FPServico + QStringLiteral("\">") + MontarCabecalhoSoap() + QStringLiteral("</") +
             FPHeaderElement + u'>' + QStringLiteral("</") + p + QStringLiteral(":Header>");
    // FPDadosMsg goes in as it is, without escaping, so it must be well-formed XML with no XML
    // declaration of its own, which is not allowed inside an element.
    e += u'<' + p + QStringLiteral(":Body>") + u'<' + FPBodyElement + QStringLiteral(" xmlns=\"") +
         FPServico + QStringLiteral("\">") + FPDadosMsg + QStringLiteral("</") + FPBodyElement + u'>' +
         QStringLiteral("</") + p + QStringLiteral(":Body>");
    e += QStringLiteral("</") + p + QStringLiteral(":Envelope>");
    FPEnvelopeSoap = e;
}

QString TDFeWebService::MontarCabecalhoSoap() {
    return MontarCUFSoap() + GerarVersaoDadosSoap();
}

QString TDFeWebService::MontarCUFSoap() {
    return QStringLiteral("<cUF>%1</cUF>").arg(FPConfiguracoes.WebServices().UFCodigo());
}

QString TDFeWebService::PrefixoArquivo() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Exchange files are named to the second: one that falls in the same second as an earlier one takes
// a free name beside it, so no exchange's record is lost. They are copies for diagnosis: one that
// cannot be saved is logged, and the exchange goes on.
void TDFeWebService::GravarCopia(const QString& nome, const QString& conteudo) {
    try {
        FPDFeOwner.GravarSemSobrescrever(nome, conteudo);
    } catch (const std::exception& e) {
        FazerLog(kCopiaNaoGravada + mensagemDe(e), false);
    }
}

void TDFeWebService::GravarArquivosEnvio() {
    if (FPArqEnv.isEmpty())
        return;
    // Taken once, so the message and its "-soap" companion carry the same stamp. The two settings
    // are independent: one saves the inner XML, the other the full envelope.
    const QString prefixo = PrefixoArquivo();
    if (FPConfiguracoes.Geral().Salvar)
        GravarCopia(prefixo + u'-' + FPArqEnv + QStringLiteral(".xml"), FPDadosMsg);
    if (FPConfiguracoes.WebServices().Salvar)
        GravarCopia(prefixo + u'-' + FPArqEnv + QStringLiteral("-soap.xml"), FPEnvelopeSoap);
}

void TDFeWebService::GravarArquivosResposta() {
    if (FPArqResp.isEmpty())
        return;
    // A fresh stamp, taken after the answer came, so it can be later than the one on the request's
    // files.
    const QString prefixo = PrefixoArquivo();
    if (FPConfiguracoes.Geral().Salvar)
        GravarCopia(prefixo + u'-' + FPArqResp + QStringLiteral(".xml"), FPRetWS);
    if (FPConfiguracoes.WebServices().Salvar)
        GravarCopia(prefixo + u'-' + FPArqResp + QStringLiteral("-soap.xml"), FPRetornoWS);
}

void TDFeWebService::TransmitirEnvelope() {
    // Cleared here too, so a repeated transmission that fails cannot leave the previous answer in
    // place.
    FPRetWS.clear();
    FPRetornoWS.clear();
    TCertificadosConf& cert = FPConfiguracoes.Certificados();
    // The expiry date is asked for only when a certificate is configured by serial, data or file
    // and the check is on; an expired one stops the exchange before anything is sent.
    if ((!cert.NumeroSerie().isEmpty() || !cert.DadosPFX().isEmpty() || !cert.ArquivoPFX().isEmpty()) &&
        cert.VerificarValidade) {
        const QDateTime venc = FPDFeOwner.SSL().CertDataVenc();
        if (venc < QDateTime::currentDateTime())
            throw EFiscalDFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                                      venc.toString(QStringLiteral("dd/MM/yyyy")));
    }
    // The declaration goes on a local copy, so FPEnvelopeSoap stays as it was built and saved. It
    // is added only to XML content, an empty MIME type counting as XML, and not to a text that is
    // signed or already declares UTF-8.
    QString envelope = FPEnvelopeSoap;
    if ((FPMimeType.isEmpty() || FPMimeType.toLower().contains(QLatin1String("xml"))) &&
        !envelope.isEmpty() && !XMLContemAssinatura(envelope) && !XMLDeclaraUTF8(envelope))
        envelope.prepend(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Only the raw answer is stored; FPRetWS stays empty until TratarResposta extracts the useful
    // part. EhConsulta tells the transport whether a stop request may abandon this exchange.
    FPRetornoWS =
        QString::fromUtf8(FPDFeOwner.SSL().Enviar(envelope.toUtf8(), FPURL, FPSoapAction, FPMimeType,
                                                  FPAuthorizationHeader, FPValidateReturnCode, EhConsulta()));
}

void TDFeWebService::ValidarRespostaVazia() {
    // Tests the extracted part, not the raw answer: when the service replied with something
    // unusable, such as an error page, an excerpt of it is added to the message.
    if (!FPRetWS.isEmpty())
        return;
    QString texto = QStringLiteral("Erro ao obter resposta do webservice.");
    if (!FPRetornoWS.isEmpty())
        texto += QStringLiteral("\r\n") + fiscaltext::excerpt(FPRetornoWS);
    throw EFiscalDFeException(texto);
}

QString TDFeWebService::ObterUrlWsdl() const {
    return FPDFeOwner.GetNameSpaceURI() + QStringLiteral("/wsdl/");
}

void TDFeWebService::AssinarDadosMsg(const QString& xml, const QString& docElement, const QString& infElement,
                                     const QString& signatureNode, const QString& selectionNamespaces,
                                     const QString& idSignature, const QString& contexto) {
    try {
        // FPDadosMsg is assigned only when signing succeeds; after a failure it keeps its previous
        // content.
        FPDadosMsg = FPDFeOwner.SSL().Assinar(xml, docElement, infElement, signatureNode, selectionNamespaces,
                                              idSignature, QString());
    } catch (const std::exception& e) {
        // The context forms the first line and the reason the next; with no context the reason
        // stands alone, without a leading line break.
        QString texto = contexto;
        if (!texto.isEmpty())
            texto += QStringLiteral("\r\n");
        texto += mensagemDe(e);
        GerarException(texto);
    }
}

void TDFeWebService::AjustarOpcoesGerador(TGeradorOpcoes& opcoes) {
    TGeralConf& geral = FPConfiguracoes.Geral();
    opcoes.FormatoAlerta = geral.FormatoAlerta();
    opcoes.RetirarAcentos = geral.RetirarAcentos;
    opcoes.RetirarEspacos = geral.RetirarEspacos;
    opcoes.IdentarXML = geral.IdentarXML;
    // Unlike the other settings, the time zone is not stored in opcoes but handed to a separate
    // function.
    DefinirConfiguracaoFusoHorario(FPConfiguracoes.WebServices().TimeZoneConf);
    opcoes.QuebraLinha = FPConfiguracoes.WebServices().QuebradeLinha;
}
