#pragma once

#include "FiscalDFeSSLTypes.h"
#include "SenhaEmbaralhada.h"
#include "TDFeSSLCryptClass.h"
#include "TDFeSSLHttpClass.h"
#include "TDFeSSLXmlSignClass.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The single object through which a fiscal-document component reaches its certificate, XML
// signatures, schema validation and digests. It holds where the certificate comes from and its
// password (kept scrambled in memory), and owns the exchangeable back-ends chosen by library.
class TDFeSSL {
public:
    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    // Certificate source. Setting one source clears the others and unloads a loaded certificate.
    const QString& URLPFX() const { return m_urlPFX; }
    void SetURLPFX(const QString& value);
    const QString& ArquivoPFX() const { return m_arquivoPFX; }
    void SetArquivoPFX(const QString& value);
    const QByteArray& DadosPFX() const { return m_dadosPFX; }
    void SetDadosPFX(const QByteArray& value);
    const QString& NumeroSerie() const { return m_numeroSerie; }
    // Kept upper-cased, without blanks.
    void SetNumeroSerie(const QString& value);
    // The password in plain text, for the moment a back-end opens a PFX.
    QString Senha() const;
    void SetSenha(const QString& value);

    QString NameSpaceURI;
    QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    TSSLStoreLocation StoreLocation = TSSLStoreLocation::slCurrentUser;
    QString StoreName = QStringLiteral("My");
    // PEM file of CA certificates trusted besides the system bundle (the roots the fiscal services
    // chain to, which the installation supplies); empty: the system bundle only.
    QString ArquivoCA;
    // The folder of PFX files that stands for the certificate store; empty: "certificados" in the
    // program's folder.
    QString PastaCertificados;
    // The PKCS#11 module through which tokens and cards (A3) are reached (the installation's
    // [Seguranca] ModuloPKCS11); empty: none.
    QString ModuloPKCS11;
    int TimeOut = 5000;
    bool UseCertificateHTTP = true;
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
    bool TimeOutPorThread() const { return false; }
    // Sending on a watched worker thread is not offered; asking for it is refused.
    void SetTimeOutPorThread(bool value);

    // A hook called before signing with the XML; when it returns a changed text, that is the result.
    std::function<QString(const QString& xml)> AntesDeAssinar;

    TSSLCryptLib SSLCryptLib() const { return m_cryptLib; }
    void SetSSLCryptLib(TSSLCryptLib value);
    TSSLHttpLib SSLHttpLib() const { return m_httpLib; }
    void SetSSLHttpLib(TSSLHttpLib value);
    TSSLXmlSignLib SSLXmlSignLib() const { return m_xmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib value);

    TDFeSSLCryptClass& SSLCryptClass() { return *m_crypt; }
    // Puts a certificate back-end in place outside the library choices (the token back-end), after
    // unloading the current one's certificate.
    void SetCryptClass(std::unique_ptr<TDFeSSLCryptClass> backEnd);
    TDFeSSLHttpClass& SSLHttpClass() { return *m_http; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *m_xmlSign; }

    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode = QString(), const QString& SelectionNamespaces = QString(),
                    const QString& IdSignature = QString(), const QString& IdAttr = QStringLiteral("Id"));
    bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro);
    bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro,
                             const QString& infElement = QString(), const QString& SignatureNode = QString(),
                             const QString& SelectionNamespaces = QString(),
                             const QString& IdSignature = QString(),
                             const QString& IdAttr = QStringLiteral("Id"));
    QByteArray CalcHash(const QByteArray& data, TSSLDgst digest,
                        TSSLHashOutput output = TSSLHashOutput::outHexa, bool assinar = false);
    QByteArray CalcHashArquivo(const QString& arquivo, TSSLDgst digest,
                               TSSLHashOutput output = TSSLHashOutput::outHexa, bool assinar = false);

    // Posts the envelope to the URL under this facade's lock and returns the answer. An empty MIME
    // type means "application/soap+xml; charset=utf-8". Throws EFiscalDFeException with the
    // "Erro Interno" text on any transport or status problem. `consulta`: a query, abandoned in
    // flight when the work it runs for is asked to stop (TDFeSSLHttpClass::Consulta).
    QByteArray Enviar(const QByteArray& conteudoXML, const QString& url, const QString& soapAction,
                      const QString& mimeType = QString(), const QString& authorization = QString(),
                      bool validarCodigo = true, bool consulta = false);
    void HTTPMethod(const QString& method, const QString& url);
    QByteArray HTTPGet(const QString& url);
    QByteArray HTTPPost(const QString& url, const QByteArray& dados);
    int HTTPResultCode() const { return m_http->HTTPResultCode; }
    int InternalErrorCode() const { return m_http->InternalErrorCode; }
    // The loaded certificate for the HTTPS client side, loading it when needed.
    const CertificateWithKey* CertContextWinApi() { return m_crypt->CertContext(); }

    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    // Asked after a failure: the loaded certificate's key was on a token or card that no longer
    // holds it (pulled out, or no longer answering), or that still lists it but answers a signature
    // as one gone (its sessions or key handles invalid). The certificate is then unloaded, its PIN
    // forgotten like at any unloading (the token logged out, when it still answers), so that a later
    // use opens it afresh. False when no certificate is loaded or its key is not on a token.
    bool TokenRemovido();
    void DescarregarCertificado();
    void LerCertificadosStore();
    QString SelecionarCertificado();

    bool CertificadoLido() const { return m_crypt->CertificadoLido(); }
    TDadosCertificado& DadosCertificado() { return m_crypt->DadosCertificado(); }
    TListaCertificados& ListaCertificados() { return m_crypt->ListaCertificados(); }
    // Each loads the certificate first when its data is still empty.
    QString CertNumeroSerie();
    QDateTime CertDataVenc();
    QString CertCertificadora();
    QString CertIssuerName();
    QString CertSubjectName();
    QString CertRazaoSocial();
    QString CertCNPJ();
    TSSLTipoCertificado CertTipo();

    // Serialises the HTTP exchanges of this facade.
    std::mutex& lock() { return m_lock; }

private:
    void unloadIfLoaded();
    TDadosCertificado& dadosCarregados();

    QString m_urlPFX;
    QString m_arquivoPFX;
    QByteArray m_dadosPFX;
    QString m_numeroSerie;
    SenhaEmbaralhada m_senha;
    TSSLCryptLib m_cryptLib = TSSLCryptLib::cryNone;
    TSSLHttpLib m_httpLib = TSSLHttpLib::httpNone;
    TSSLXmlSignLib m_xmlSignLib = TSSLXmlSignLib::xsNone;
    std::unique_ptr<TDFeSSLCryptClass> m_crypt;
    std::unique_ptr<TDFeSSLHttpClass> m_http;
    std::unique_ptr<TDFeSSLXmlSignClass> m_xmlSign;
    std::mutex m_lock;
};
