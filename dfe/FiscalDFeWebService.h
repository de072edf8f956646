#pragma once

#include "FiscalDFeConfiguracoes.h"
#include "pcnGerador.h"

#include <QByteArray>
#include <QString>

#include <exception>

class TFiscalDFe;

// Begins the log line of an exchange copy that could not be saved (the exchange went on).
inline const QString kCopiaNaoGravada = QStringLiteral("Cópia da troca não gravada; o envio segue. ");

// The base of every SOAP web service of the fiscal clients: fixes the order of one exchange (find
// the address, build the body, wrap it in a SOAP 1.2 envelope, save the request, send it with the
// client certificate, read the answer, save it, log, close) and leaves each step to a virtual
// operation.
class TDFeWebService {
public:
    explicit TDFeWebService(TFiscalDFe& owner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    // One exchange; true when the service judged the answer a success. Every failure is an exception.
    bool Executar();
    virtual void Clear();
    virtual QString ClassName() const { return QStringLiteral("TDFeWebService"); }

    const QString& SoapVersion() const { return FPSoapVersion; }
    const QString& SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
    const QString& HeaderElement() const { return FPHeaderElement; }
    const QString& BodyElement() const { return FPBodyElement; }
    const QString& DadosMsg() const { return FPDadosMsg; }
    const QString& EnvelopeSoap() const { return FPEnvelopeSoap; }
    const QString& RetornoWS() const { return FPRetornoWS; }
    const QString& RetWS() const { return FPRetWS; }
    const QString& Msg() const { return FPMsg; }
    const QString& URL() const { return FPURL; }
    const QString& VersaoServico() const { return FPVersaoServico; }
    const QString& ArqEnv() const { return FPArqEnv; }
    const QString& ArqResp() const { return FPArqResp; }
    const QString& Servico() const { return FPServico; }
    const QString& SoapAction() const { return FPSoapAction; }
    const QString& MimeType() const { return FPMimeType; }

    // Copies the component's writing options, time zone and line-break mark into a writer.
    void AjustarOpcoesGerador(TGeradorOpcoes& opcoes);

protected:
    virtual void FazerLog(const QString& msg, bool exibir);
    virtual void GerarException(const QString& msg, const std::exception* e = nullptr);
    virtual void IniciarServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void MontarEnvelopeSoap();
    virtual void GravarArquivosEnvio();
    virtual void TransmitirEnvelope();
    virtual bool TratarResposta();
    virtual void GravarArquivosResposta();
    // Saves one exchange copy; a failure is logged, never raised.
    void GravarCopia(const QString& nome, const QString& conteudo);
    virtual void ConcluirServico() {}
    virtual void ValidarRespostaVazia();
    virtual QString ObterUrlWsdl() const;
    virtual void AssinarDadosMsg(const QString& xml, const QString& docElement, const QString& infElement,
                                 const QString& signatureNode = QString(),
                                 const QString& selectionNamespaces = QString(),
                                 const QString& idSignature = QString(), const QString& contexto = QString());
    virtual QString MontarMsgLog() { return QString(); }
    virtual QString MontarMsgErro(const std::exception&) { return QString(); }
    virtual QString MontarCabecalhoSoap();
    virtual QString GerarVersaoDadosSoap();
    virtual QString MontarCUFSoap();
    virtual QString PrefixoArquivo();
    // A query: when the work it runs for is asked to stop, the exchange in flight is abandoned and
    // fails as a transport failure. A service that sends something to be recorded (an event) keeps
    // this default: its exchange goes on to its answer.
    virtual bool EhConsulta() const { return false; }

    QString FPSoapVersion;
    QString FPSoapEnvelopeAtributtes;
    QString FPHeaderElement;
    QString FPBodyElement;
    QString FPCabMsg;
    QString FPDadosMsg;
    QString FPEnvelopeSoap;
    QString FPRetornoWS;
    QString FPRetWS;
    QString FPMsg;
    QString FPURL;
    QString FPVersaoServico;
    TConfiguracoes& FPConfiguracoes;
    TFiscalDFe& FPDFeOwner;
    QString FPArqEnv;
    QString FPArqResp;
    QString FPServico;
    QString FPSoapAction;
    QString FPMimeType;
    QString FPAuthorizationHeader;
    bool FPValidateReturnCode = true;

private:
    [[noreturn]] void naoImplementado(const char* operacao);
};
