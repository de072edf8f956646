#pragma once

#include "FiscalNFSeXWebservices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class TFiscalDFe;
class TConfiguracoes;
class TDFeSSLHttpClass;
class THeaderList;

namespace nfse {

class TFiscalXmlDocument;

// The answer bytes as text: the encoding the document declares, else the HTTP charset, else UTF-8;
// Windows-1252 only when the bytes are not valid UTF-8 and no UTF-8 was declared. Declared UTF-8
// with invalid bytes stays UTF-8, each bad byte a replacement character, and `substituido` (when
// given) is set.
QString DecodificarResposta(const QByteArray& bytes, const QString& charsetHttp = QString(),
                            bool* substituido = nullptr);

// Markup whose content was sent as escaped text (`&lt;…&gt;`), made markup again once, and HTML
// letter entities (`&aacute;`) turned into their characters. Text that is already markup and
// entities that are not letters stay as they are.
QString DesescaparUmaVez(const QString& texto);
QString TraduzirEntidadesHtml(const QString& texto);

// One exchange with a municipal web service: envelope, request files, certificate expiry, the post
// through the component's HTTP back-end, answer files, faults and the extraction of the result.
class TFiscalNFSeXWebservice {
public:
    TFiscalNFSeXWebservice(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL, const QString& AMethod);
    virtual ~TFiscalNFSeXWebservice() = default;
    TFiscalNFSeXWebservice(const TFiscalNFSeXWebservice&) = delete;
    TFiscalNFSeXWebservice& operator=(const TFiscalNFSeXWebservice&) = delete;

    const QString& URL() const { return FPURL; }
    const QString& Method() const { return FPMethod; }
    const QString& MimeType() const { return FPMimeType; }
    const QByteArray& Envio() const { return FPEnvio; }
    const QByteArray& Retorno() const { return FPRetorno; }
    const QString& Prefixo() const { return FPrefixo; }
    void SetPrefixo(const QString& v) { FPrefixo = v; }
    // The answer was declared UTF-8 but held invalid bytes, read as replacement characters.
    bool RespostaComSubstituicao() const { return FRespostaComSubstituicao; }

    virtual QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG);
    virtual QByteArray ConsultarNFSePorFaixa(const QString& ACabecalho, const QString& AMSG);
    virtual QByteArray ConsultarNFSeServicoPrestado(const QString& ACabecalho, const QString& AMSG);

    // Exposed for the providers' treatments and for checking one step alone.
    static QString ExtrairSoapBody(const QString& S);
    // Raises EFiscalDFeException when the document is, or directly holds, a SOAP fault.
    static void VerificarSoapFault(const TFiscalXmlDocument& D);
    virtual QString PrefixoArquivo();
    virtual QByteArray ExtrairRetorno(const QByteArray& ARetorno, const QStringList& responseTag);

    // The largest answer an exchange takes. A municipal query answers one page of notes (fifty at
    // most in the ABRASF services), a few megabytes even for long service descriptions; 32 MB keeps
    // every real answer and stops a runaway one before it fills the memory. A larger answer is cut
    // off, refused with a message that says so, and not kept or saved.
    static constexpr qint64 LimiteResposta = 32LL * 1024 * 1024;

protected:
    QByteArray Executar(const QString& SoapAction, const QString& Message, const QStringList& responseTag,
                        const QStringList& namespaces);

    virtual void GerarException(const QString& Msg, const std::exception* E = nullptr);
    virtual void GravarEnvio(const QByteArray& aEnvio, const QString& aMsgOrig);
    virtual void GravarEnvelopeRetorno(const QByteArray& aRetorno);
    virtual void GravarRetorno(const QByteArray& aRetorno);
    virtual void MontarCabecalhoHttp(THeaderList& headers);
    virtual QByteArray MontarEnvelope(const QString& Message, const QString& SoapAction,
                                      const QStringList& namespaces) = 0;
    // The base treatment: the content of the SOAP Body, made readable (Answer decoded, escaped
    // content restored once, HTML letter entities translated). Providers refine it.
    virtual QString TratarXmlRetornado(const QByteArray& aXML);
    virtual void VerificarValidadeCertificado();
    virtual void Transmitir(const QString& SoapAction);
    virtual void EnviarHttp();
    virtual void PrepararHttp();
    virtual void LevantarExcecaoHttp();

    // Binds the component's HTTP back-end and clears its request and answer.
    TDFeSSLHttpClass& VincularHttp();
    bool FRespostaComSubstituicao = false;
    // Saves one exchange copy; a failure is logged, never raised: the exchange goes on.
    void GravarTexto(const QString& sufixo, bool xml, const QString& texto);
    void FazerLogCopia(const std::exception& e);

    TFiscalDFe* FPDFeOwner;
    TConfiguracoes* FPConfiguracoes = nullptr;
    QString FPURL, FPMethod, FPMimeType;
    QString FPArqEnv, FPArqResp;
    QString FPFaultNode = QStringLiteral("Fault");
    QString FPFaultCodeNode = QStringLiteral("faultcode");
    QString FPFaultMsgNode = QStringLiteral("faultstring");
    bool FUseOuterXml = true;
    QString FPrefixo;
    QString FPMsgOrig;
    QByteArray FPEnvio, FPRetorno;
    TDFeSSLHttpClass* HttpClient = nullptr;
};

class TFiscalNFSeXWebserviceSoap11 : public TFiscalNFSeXWebservice {
public:
    TFiscalNFSeXWebserviceSoap11(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL,
                                 const QString& AMethod,
                                 const QString& AMimeType = QStringLiteral("text/xml"));

protected:
    QByteArray MontarEnvelope(const QString& Message, const QString& SoapAction,
                              const QStringList& namespaces) override;
};

class TFiscalNFSeXWebserviceSoap12 : public TFiscalNFSeXWebservice {
public:
    TFiscalNFSeXWebserviceSoap12(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL,
                                 const QString& AMethod,
                                 const QString& AMimeType = QStringLiteral("application/soap+xml"));

protected:
    QByteArray MontarEnvelope(const QString& Message, const QString& SoapAction,
                              const QStringList& namespaces) override;
};

// Whether a text counts as XML for the choice of file endings and parsing: it has "<" and ">".
bool EhXml(const QString& texto);
bool EhXml(const QByteArray& texto);

} // namespace nfse
