/*
 * Opens certificates on a PKCS#11 token and keeps, for the whole process, which serials had their
 * PIN accepted and which PINs were refused. AbrirNoToken is the one place that presents a PIN and
 * updates both records; the member functions reach it through CarregarCertificadoDeNumeroSerie.
 * LerDadosCertificadoCarregado then marks the certificate as read, CertContext and CalcHash ask
 * the facade to load it on demand, and DescarregarCertificado logs the token out through
 * EsquecerPIN. Both records are shared by all instances and guarded by seriesMutex.
 */
#include "FiscalDFeTokenCrypt.h"

#include "Exception.h"
#include "FiscalDFeException.h"
#include "Pkcs11Token.h"
#include "Pkcs12.h"
#include "TDFeSSL.h"

#include <QCryptographicHash>
#include <QHash>

#include <mutex>

namespace {

// Process-wide, as the PIN entered on a token holds for the whole run.
std::mutex seriesMutex;
// The caller must hold seriesMutex while it uses the returned reference. Each serial ends with a
// comma, so two entries read "0A1B,2C,".
QString& seriesComPIN() {
    static QString series;
    return series;
}

// The PINs a token refused in this run, by serial, as digests: the same PIN is not presented again
// (a stored PIN is read again at every pass, and each wrong try brings the token nearer its lock).
QHash<QString, QByteArray>& pinsRecusados() {
    static QHash<QString, QByteArray> recusados;
    return recusados;
}

// Only the digest goes into the refusal table, so the PIN's text is not kept there.
QByteArray digestoPin(const QString& pin) {
    return QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256);
}

// Compares whole entries, so "1B" is not found in "0A1B,". It takes seriesMutex itself, and
// std::mutex is not recursive: a caller already holding the lock would hang.
bool pinDefinido(const QString& serie) {
    const std::lock_guard lock(seriesMutex);
    return seriesComPIN().split(u',', Qt::SkipEmptyParts).contains(serie);
}

// An empty result means the digest has no counterpart here, as with RIPEMD-160; CalcHash turns it
// into an exception.
std::optional<CertificateWithKey::Digest> digestDe(TSSLDgst digest) {
    switch (digest) {
    case TSSLDgst::dgstMD2:
        return CertificateWithKey::Digest::MD2;
    case TSSLDgst::dgstMD4:
        return CertificateWithKey::Digest::MD4;
    case TSSLDgst::dgstMD5:
        return CertificateWithKey::Digest::MD5;
    case TSSLDgst::dgstSHA:
    case TSSLDgst::dgstSHA1:
        return CertificateWithKey::Digest::SHA1;
    case TSSLDgst::dgstSHA256:
        return CertificateWithKey::Digest::SHA256;
    case TSSLDgst::dgstSHA512:
        return CertificateWithKey::Digest::SHA512;
    case TSSLDgst::dgstRMD160:
        break;
    }
    return std::nullopt;
}

} // namespace

TDFeTokenCrypt::TDFeTokenCrypt(TDFeSSL& dfeSSL)
    : TDFeSSLCryptClass(dfeSSL) {
    Clear();
}

TDFeTokenCrypt::~TDFeTokenCrypt() {
    // In a destructor the call resolves to this class's own version, while m_cert still exists. It
    // reads ModuloPKCS11 from the facade, which must therefore outlive this object.
    DescarregarCertificado();
}

QString TDFeTokenCrypt::SeriesComPINDefinido() {
    const std::lock_guard lock(seriesMutex);
    return seriesComPIN();
}

// Loads through the facade until LerDadosCertificadoCarregado has set the flag. The pointer stays
// owned by m_cert, so it must not be kept past an unload or a new load.
const CertificateWithKey* TDFeTokenCrypt::CertContext() {
    if (!m_certificadoLido)
        FpDFeSSL.CarregarCertificado();
    return m_cert.get();
}

// Checks the module, then the refusal table, and only then touches the token. On success the
// serial is recorded as having its PIN entered, which EsquecerPIN later needs to log the token
// out.
CertificateWithKey TDFeTokenCrypt::AbrirNoToken(TDFeSSL& dfeSSL) {
    const QString modulo = dfeSSL.ModuloPKCS11.trimmed();
    if (modulo.isEmpty())
        throw EFiscalDFeException(QStringLiteral(
            "Módulo PKCS#11 do token ou cartão não configurado ([Seguranca] ModuloPKCS11 da instalação)."));
    const QString serie = dfeSSL.NumeroSerie();
    const QString pin = dfeSSL.Senha();
    bool jaRecusado = false;
    {
        // The lock is held for the lookup alone, not while the token is opened. An unknown serial
        // yields an empty array, which cannot equal a 32-byte SHA-256 digest, so a first attempt
        // always passes.
        const std::lock_guard lock(seriesMutex);
        jaRecusado = !pin.isEmpty() && pinsRecusados().value(serie) == digestoPin(pin);
    }
    if (jaRecusado) {
        // The PIN the company's registration keeps, refused earlier in this run of the program: the
        // token does not see it again, and the user is told where to correct it.
        dfeSSL.SetSenha(QString());
        throw EFiscalDFeException(
            QStringLiteral("O PIN guardado para o certificado foi recusado pelo token ou cartão e não é "
                           "apresentado de novo nesta execução do programa. Corrija o PIN no cadastro da "
                           "empresa."));
    }
    Pkcs11Token::Error error = Pkcs11Token::Error::None;
    std::optional<CertificateWithKey> cert = Pkcs11Token::open(modulo, serie, pin.toUtf8(), error);
    // Recorded before the switch below throws. An empty PIN is not recorded, since there is
    // nothing to hold back next time.
    if (error == Pkcs11Token::Error::PinIncorrect && !pin.isEmpty()) {
        const std::lock_guard lock(seriesMutex);
        pinsRecusados().insert(serie, digestoPin(pin));
    }
    // Each case except None throws, so the code after the switch runs only for an opened
    // certificate and may dereference cert.
    switch (error) {
    case Pkcs11Token::Error::None:
        break;
    case Pkcs11Token::Error::ModuleNotLoaded:
        throw EFiscalDFeException(QStringLiteral("Módulo PKCS#11 não pôde ser carregado: ") + modulo);
    case Pkcs11Token::Error::CertificateNotFound:
        throw EFiscalDFeException(QStringLiteral("Certificado Série: \"%1\", não encontrado!").arg(serie));
    case Pkcs11Token::Error::PinMissing:
        throw EFiscalDFeException(QStringLiteral("Informe o PIN do certificado (token ou cartão)."));
    case Pkcs11Token::Error::PinIncorrect:
        // The wrong PIN is forgotten, so the next attempt does not present it again.
        dfeSSL.SetSenha(QString());
        throw EFiscalDFeException(
            QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    case Pkcs11Token::Error::PinLocked:
        dfeSSL.SetSenha(QString());
        throw EFiscalDFeException(QStringLiteral("O cartão não pode ser acessado porque o número máximo de "
                                                 "tentativas de entrada de PIN foi atingido"));
    case Pkcs11Token::Error::KeyNotFound:
        throw EFiscalDFeException(QStringLiteral(
            "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."));
    case Pkcs11Token::Error::Other:
        throw EFiscalDFeException(QStringLiteral("Falha ao Definir PIN do Certificado."));
    }
    // An accepted PIN drops the refusal kept for this serial. The serial is added only once,
    // however often it is opened: "0A1B," plus 2C becomes "0A1B,2C,", and opening 2C again changes
    // nothing.
    const std::lock_guard lock(seriesMutex);
    pinsRecusados().remove(serie);
    if (!seriesComPIN().split(u',', Qt::SkipEmptyParts).contains(serie))
        seriesComPIN() += serie + u',';
    return std::move(*cert);
}

void TDFeTokenCrypt::EsquecerPIN(const QString& modulo, const QString& serie) {
    // A certificate that was never loaded arrives here with an empty serial, and one not opened in
    // this run has no PIN to forget; neither reaches the token.
    if (serie.isEmpty() || !pinDefinido(serie))
        return;
    // Unloading forgets the PIN: the token is logged out.
    Pkcs11Token::logout(modulo.trimmed(), serie);
    // Taken only now, since pinDefinido above locks the same mutex. Removing 0A1B from "0A1B,2C,"
    // leaves "2C,"; removing the last serial leaves an empty text, not a lone comma.
    const std::lock_guard lock(seriesMutex);
    QStringList series = seriesComPIN().split(u',', Qt::SkipEmptyParts);
    series.removeAll(serie);
    seriesComPIN() = series.isEmpty() ? QString() : series.join(u',') + u',';
}

bool TDFeTokenCrypt::NoToken(const QString& modulo, const QString& serie) {
    return !modulo.trimmed().isEmpty() && Pkcs11Token::holds(modulo.trimmed(), serie);
}

void TDFeTokenCrypt::TokenPerdido(const QString& modulo, const QString& serie) {
    if (!modulo.trimmed().isEmpty())
        Pkcs11Token::forget(modulo.trimmed(), serie);
}

void TDFeTokenCrypt::ListarCertificados(const QString& modulo, TListaCertificados& lista) {
    if (modulo.trimmed().isEmpty())
        return;
    Pkcs11Token::Error error;
    for (const QByteArray& der : Pkcs11Token::certificates(modulo.trimmed(), error))
        if (const auto cert = CertificateWithKey::listedOnToken(der))
            PreencherDadosCertificado(*cert, lista.New());
}

void TDFeTokenCrypt::CarregarCertificadoDeNumeroSerie() {
    // AbrirNoToken finishes before m_cert is replaced, so when it throws the certificate held
    // before stays in place.
    m_cert = std::make_unique<CertificateWithKey>(AbrirNoToken(FpDFeSSL));
}

void TDFeTokenCrypt::LerDadosCertificadoCarregado() {
    if (!m_cert)
        throw EFiscalDFeException(QStringLiteral("Certificado Digital não Carregado!"));
    // The flag is set last: if reading the data fails, CertContext still sees the certificate as
    // unread and loads it again.
    PreencherDadosCertificado(*m_cert, m_dadosCertificado);
    m_certificadoLido = true;
}

// Without assina this is a plain digest that needs no certificate; with it, the data is hashed and
// signed with the token's key. Failures derived from std::runtime_error leave as
// EFiscalDFeException with their text.
QByteArray TDFeTokenCrypt::CalcHash(const QByteArray& data, TSSLDgst digest, bool assina) {
    const auto d = digestDe(digest);
    if (!d)
        throw EFiscalDFeException(QStringLiteral("Digest %1 não suportado em %2")
                                      .arg(QLatin1String(nomeDigest(digest)), ClassName()));
    try {
        if (!assina)
            return crypto::digest(data, *d);
        // Signing may be the first use of the certificate, so it is loaded here; sign relies on
        // that load having filled m_cert.
        if (!m_cert)
            FpDFeSSL.CarregarCertificado();
        return m_cert->sign(data, *d);
    } catch (const std::runtime_error& e) {
        throw EFiscalDFeException(mensagemDe(e));
    }
}

void TDFeTokenCrypt::DescarregarCertificado() {
    // The serial is read first because the reset destroys its source, and the certificate is
    // released before the token is logged out.
    const QString serie = m_cert ? m_cert->serialHex() : QString();
    m_cert.reset();
    EsquecerPIN(FpDFeSSL.ModuloPKCS11, serie);
    TDFeSSLCryptClass::DescarregarCertificado();
}
