/*
 * Passes certificate, signing, validation, digest and HTTP calls on to three exchangeable
 * back-ends (m_crypt, m_http, m_xmlSign), which start as base classes that refuse the work or send
 * nothing. The source setters record where the certificate comes from and drop a loaded one when a
 * new source is given; the next use that needs it loads it through m_crypt, which reads the source
 * back from this object. Choosing a library replaces the back-end object, so that has to happen
 * before signing or sending. Of the methods here, Enviar alone takes m_lock.
 */
#include "TDFeSSL.h"

#include "FiscalDFeException.h"
#include "FiscalDFeHttpWinHttp.h"
#include "FiscalDFeTokenCrypt.h"
#include "FiscalDFeWinCrypt.h"
#include "FiscalDFeXsLibXml2.h"
#include "Pkcs12.h"

#include <QFile>

// The refusal of the Capicom library names the build switch that leaves it out; the two must agree.
#ifndef TARVELIN_DFE_SEM_CAPICOM
#error "This tree has no Capicom back-end: the dfe target defines TARVELIN_DFE_SEM_CAPICOM"
#endif

namespace {

// Cuts out the first "<?...?>" of the text, wherever it stands, or gives an empty string when
// there is none or it is not closed. For <?xml version="1.0"?><a/> start is 0 and end is 19; the +
// 2 takes in the closing "?>", so 21 characters are returned.
QString declaracao(const QString& xml) {
    const qsizetype start = xml.indexOf(QLatin1String("<?"));
    const qsizetype end = start < 0 ? -1 : xml.indexOf(QLatin1String("?>"), start);
    return end < 0 ? QString() : xml.mid(start, end - start + 2);
}

} // namespace

TDFeSSL::TDFeSSL()
    : m_crypt(std::make_unique<TDFeSSLCryptClass>(*this))
    , m_http(std::make_unique<TDFeSSLHttpClass>(*this))
    , m_xmlSign(std::make_unique<TDFeSSLXmlSignClass>(*this)) {}

TDFeSSL::~TDFeSSL() {
    // Unloads while this object's fields are still whole, since the back-end keeps a reference to
    // it.
    if (m_crypt)
        m_crypt->DescarregarCertificado();
}

void TDFeSSL::unloadIfLoaded() {
    if (m_crypt->CertificadoLido())
        m_crypt->DescarregarCertificado();
}

void TDFeSSL::SetURLPFX(const QString& value) {
    if (value == m_urlPFX)
        return;
    m_urlPFX = value;
    // An empty value empties this source alone: the others and a loaded certificate stay as they
    // are. The other source setters treat an empty value the same way.
    if (!value.isEmpty()) {
        m_numeroSerie.clear();
        m_dadosPFX.clear();
        unloadIfLoaded();
    }
}

void TDFeSSL::SetArquivoPFX(const QString& value) {
    if (value == m_arquivoPFX)
        return;
    m_arquivoPFX = value;
    if (!value.isEmpty()) {
        m_numeroSerie.clear();
        m_dadosPFX.clear();
        unloadIfLoaded();
    }
}

// A back-end also calls this in the middle of a load, when CarregarCertificadoDoArquivoPFX turns
// the file into bytes. The path is emptied then, so later loads use the bytes; unloadIfLoaded does
// nothing at that point, because the load began by unloading.
void TDFeSSL::SetDadosPFX(const QByteArray& value) {
    if (value == m_dadosPFX)
        return;
    m_dadosPFX = value;
    if (!value.isEmpty()) {
        m_arquivoPFX.clear();
        m_urlPFX.clear();
        m_numeroSerie.clear();
        unloadIfLoaded();
    }
}

void TDFeSSL::SetNumeroSerie(const QString& value) {
    if (value == m_numeroSerie)
        return;
    // "12 ab 3f" is stored as "12AB3F". The test above compares the text as it was passed in, so
    // the same number written with blanks or in lower case goes through here again and unloads the
    // certificate.
    m_numeroSerie = QString(value).remove(u' ').toUpper().trimmed();
    if (!m_numeroSerie.isEmpty()) {
        m_arquivoPFX.clear();
        m_dadosPFX.clear();
        m_urlPFX.clear();
        unloadIfLoaded();
    }
}

QString TDFeSSL::Senha() const {
    return m_senha.texto();
}

void TDFeSSL::SetSenha(const QString& value) {
    // The source stays set, so the next load opens the same certificate with the new password.
    // When definir returns false, a loaded certificate is kept.
    if (m_senha.definir(value))
        unloadIfLoaded();
}

void TDFeSSL::SetTimeOutPorThread(bool value) {
    if (value)
        throw EFiscalDFeException(QStringLiteral("Envio com tempo limite por thread não é suportado."));
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value) {
    if (value == m_cryptLib)
        return;
    // The refusals come before the unloading, so a refused library leaves the current back-end and
    // its certificate in use.
    if (value == TSSLCryptLib::cryCapicom)
        throw EFiscalDFeException(
            QStringLiteral("Suporte a libCapicom foi desativado por compilação (TARVELIN_DFE_SEM_CAPICOM)"));
    if (value == TSSLCryptLib::cryOpenSSL)
        throw EFiscalDFeException(
            QStringLiteral("Biblioteca de criptografia OpenSSL não disponível nesta instalação."));
    // The new back-end starts with nothing loaded, but the sources are held here and not in the
    // back-end, so its first load finds them again.
    m_crypt->DescarregarCertificado();
    if (value == TSSLCryptLib::cryWinCrypt)
        m_crypt = std::make_unique<TDFeWinCrypt>(*this);
    else
        m_crypt = std::make_unique<TDFeSSLCryptClass>(*this);
    m_cryptLib = value;
}

// The back-end must not be null, since the other methods use m_crypt without a test. m_cryptLib
// keeps its value, so a later SetSSLCryptLib with that same value returns early and leaves this
// back-end in place.
void TDFeSSL::SetCryptClass(std::unique_ptr<TDFeSSLCryptClass> backEnd) {
    m_crypt->DescarregarCertificado();
    m_crypt = std::move(backEnd);
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib value) {
    if (value == m_httpLib)
        return;
    if (value == TSSLHttpLib::httpOpenSSL || value == TSSLHttpLib::httpIndy)
        throw EFiscalDFeException(QStringLiteral("Biblioteca HTTP não disponível nesta instalação."));
    // Both Windows choices lead to the same class. The old object goes away with its last status,
    // headers and answer, and m_lock is not taken here, so no exchange may be running during the
    // change.
    if (value == TSSLHttpLib::httpWinHttp || value == TSSLHttpLib::httpWinINet)
        m_http = std::make_unique<TDFeHttpWinHttp>(*this);
    else
        m_http = std::make_unique<TDFeSSLHttpClass>(*this);
    m_httpLib = value;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value) {
    if (value == m_xmlSignLib)
        return;
    switch (value) {
    case TSSLXmlSignLib::xsXmlSec:
        throw EFiscalDFeException(QStringLiteral("Suporte a XMLSec foi desativado por compilação"));
    case TSSLXmlSignLib::xsMsXmlCapicom:
        throw EFiscalDFeException(QStringLiteral("Suporte a MsXmlCapicom foi desativado por compilação"));
    case TSSLXmlSignLib::xsMsXml:
        throw EFiscalDFeException(QStringLiteral("Biblioteca MsXml não disponível nesta instalação."));
    case TSSLXmlSignLib::xsLibXml2:
        m_xmlSign = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
        break;
    case TSSLXmlSignLib::xsNone:
        m_xmlSign = std::make_unique<TDFeSSLXmlSignClass>(*this);
        break;
    }
    // Reached only after a back-end was built: the refused libraries throw above and leave both
    // the old signer and this value unchanged.
    m_xmlSignLib = value;
}

QString TDFeSSL::Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                         const QString& SignatureNode, const QString& SelectionNamespaces,
                         const QString& IdSignature, const QString& IdAttr) {
    QString lembrada;
    // The declaration is remembered only when "utf-8" occurs in the first 50 characters, in either
    // case. Otherwise lembrada stays empty and the signer's output is returned untouched.
    if (ConteudoXML.left(50).contains(QLatin1String("utf-8"), Qt::CaseInsensitive))
        lembrada = declaracao(ConteudoXML);
    // A changed text from the hook is the final result: it skips the signer and the restoring of
    // the declaration, and so works even with no signing library chosen.
    if (AntesDeAssinar) {
        const QString changed = AntesDeAssinar(ConteudoXML);
        if (changed != ConteudoXML)
            return changed;
    }
    QString result = m_xmlSign->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                        SelectionNamespaces, IdSignature, IdAttr);
    // Gives the signed text the declaration it came with. If the signer returns <?xml
    // version="1.0"?> for an input with encoding="UTF-8", the original replaces it; if it returns
    // none, the original is put in front. The startsWith test covers a "<?" found further inside
    // the document, which is not a declaration and must not be overwritten.
    if (!lembrada.isEmpty()) {
        const QString atual = declaracao(result);
        if (atual.isEmpty() || !result.trimmed().startsWith(QLatin1String("<?")))
            result.prepend(lembrada);
        else if (atual != lembrada)
            result.replace(result.indexOf(atual), atual.size(), lembrada);
    }
    return result;
}

bool TDFeSSL::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) {
    MsgErro.clear();
    // A missing schema is reported by an exception and not through MsgErro, so callers have to
    // handle both ways.
    if (ArqSchema.isEmpty())
        throw EFiscalDFeException(QStringLiteral("Arquivo de Schema não especificado"));
    if (!QFile::exists(ArqSchema))
        throw EFiscalDFeException(QStringLiteral("Arquivo \r\n") + ArqSchema +
                                  QStringLiteral("\r\nNão encontrado"));
    return m_xmlSign->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                  const QString& SignatureNode, const QString& SelectionNamespaces,
                                  const QString& IdSignature, const QString& IdAttr) {
    return m_xmlSign->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                          SelectionNamespaces, IdSignature, IdAttr);
}

QByteArray TDFeSSL::CalcHash(const QByteArray& data, TSSLDgst digest, TSSLHashOutput output, bool assinar) {
    if (data.isEmpty())
        throw EFiscalDFeException(QStringLiteral("Stream vazio"));
    // The back-end returns raw bytes, a digest or, with assinar, a signature; only the encoding is
    // done here. A 20-byte SHA-1 digest becomes 40 upper-case hexadecimal characters.
    const QByteArray raw = m_crypt->CalcHash(data, digest, assinar);
    switch (output) {
    case TSSLHashOutput::outHexa:
        return raw.toHex().toUpper();
    case TSSLHashOutput::outBase64:
        return raw.toBase64().trimmed();
    case TSSLHashOutput::outBinary:
        return raw;
    }
    return raw;
}

QByteArray TDFeSSL::CalcHashArquivo(const QString& arquivo, TSSLDgst digest, TSSLHashOutput output,
                                    bool assinar) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalDFeException(QStringLiteral("Stream inválido"));
    // The whole file is read into memory. An empty file opens normally and is then refused by
    // CalcHash with "Stream vazio".
    return CalcHash(f.readAll(), digest, output, assinar);
}

QByteArray TDFeSSL::Enviar(const QByteArray& conteudoXML, const QString& url, const QString& soapAction,
                           const QString& mimeType, const QString& authorization, bool validarCodigo,
                           bool consulta) {
    if (UseCertificateHTTP)
        CarregarCertificadoSeNecessario(); // outside the lock: loading may take a while
    const QString mime =
        mimeType.isEmpty() ? QStringLiteral("application/soap+xml; charset=utf-8") : mimeType;
    // The request and answer fields belong to the one m_http object, so two sends at once would
    // overwrite each other. The codes read afterwards through HTTPResultCode are outside this
    // lock.
    const std::lock_guard guard(m_lock);
    return m_http->Enviar(conteudoXML, url, soapAction, mime, authorization, validarCodigo, consulta);
}

// Does not call Clear, so headers, data and an answer limit set on the back-end beforehand still
// apply, as do those left by an earlier request.
void TDFeSSL::HTTPMethod(const QString& method, const QString& url) {
    m_http->HTTPMethod(method, url);
}

QByteArray TDFeSSL::HTTPGet(const QString& url) {
    // Drops headers and an answer limit set beforehand; a caller that needs its own has to set
    // them on the back-end and use HTTPMethod. The status is not checked here, so an error page is
    // returned like any other answer.
    m_http->Clear();
    m_http->HTTPMethod(QStringLiteral("GET"), url);
    return m_http->DataResp;
}

QByteArray TDFeSSL::HTTPPost(const QString& url, const QByteArray& dados) {
    // Must come before DataReq is set, because Clear empties it.
    m_http->Clear();
    m_http->DataReq = dados;
    m_http->HTTPMethod(QStringLiteral("POST"), url);
    return m_http->DataResp;
}

void TDFeSSL::CarregarCertificado() {
    m_crypt->CarregarCertificado();
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
    if (!m_crypt->CertificadoLido())
        CarregarCertificado();
}

bool TDFeSSL::TokenRemovido() {
    if (!m_crypt->CertificadoLido())
        return false;
    const TDadosCertificado& dados = m_crypt->DadosCertificado();
    if (dados.Tipo != TSSLTipoCertificado::tpcA3)
        return false;
    // Listed is not enough: a token whose sessions or key handles went invalid (a card pulled out and
    // put back, a reader reset) still lists the certificate but never signs again in this run, so
    // its key is asked once more.
    const CertificateWithKey* cert = m_crypt->CertContext();
    if (TDFeTokenCrypt::NoToken(ModuloPKCS11, dados.NumeroSerie) && !(cert && cert->tokenGone()))
        return false;
    // Its sessions and key handles never work again, even once it is back: the next loading opens
    // it afresh.
    TDFeTokenCrypt::TokenPerdido(ModuloPKCS11, dados.NumeroSerie);
    // Comes last because dados refers to the back-end's own record, which unloading empties, while
    // TokenPerdido still needs its serial number.
    m_crypt->DescarregarCertificado();
    return true;
}

void TDFeSSL::DescarregarCertificado() {
    m_crypt->DescarregarCertificado();
}

void TDFeSSL::LerCertificadosStore() {
    m_crypt->LerCertificadosStore();
}

QString TDFeSSL::SelecionarCertificado() {
    const QString serie = m_crypt->SelecionarCertificado();
    // An empty serial number loads nothing. The serial number is not handed to the load, which
    // reads the sources of this object, so the back-end must have stored its choice there.
    if (!serie.isEmpty())
        CarregarCertificado();
    return serie;
}

// Loads only when the record has no serial number and nothing is loaded: a record already filled
// is used as it is, and a loaded certificate without a serial number is not loaded again at each
// call. The getters below can therefore open a file or token, and they throw when no source is
// set. The reference shows emptied data after an unload, so they return copies.
TDadosCertificado& TDFeSSL::dadosCarregados() {
    if (m_crypt->DadosCertificado().NumeroSerie.isEmpty() && !m_crypt->CertificadoLido())
        CarregarCertificado();
    return m_crypt->DadosCertificado();
}

QString TDFeSSL::CertNumeroSerie() {
    return dadosCarregados().NumeroSerie;
}

QDateTime TDFeSSL::CertDataVenc() {
    return dadosCarregados().DataVenc;
}

QString TDFeSSL::CertCertificadora() {
    return dadosCarregados().Certificadora;
}

QString TDFeSSL::CertIssuerName() {
    return dadosCarregados().IssuerName();
}

QString TDFeSSL::CertSubjectName() {
    return dadosCarregados().SubjectName();
}

QString TDFeSSL::CertRazaoSocial() {
    return dadosCarregados().RazaoSocial;
}

QString TDFeSSL::CertCNPJ() {
    return dadosCarregados().CNPJ;
}

TSSLTipoCertificado TDFeSSL::CertTipo() {
    return dadosCarregados().Tipo;
}
