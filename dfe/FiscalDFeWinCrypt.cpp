/*
 * Loads the signing certificate from PFX bytes, from a folder of PFX files or from a PKCS#11
 * token, then digests and signs data with it. The two loading methods put the certificate in
 * m_cert; LerDadosCertificadoCarregado reads its details from there and must therefore run after
 * one of them. CertContext and CalcHash do not open anything themselves: when nothing is ready
 * they ask the facade FpDFeSSL to load and then look at m_cert again. The certificate picker is
 * shared by all instances and is guarded by a mutex.
 */
#include "FiscalDFeWinCrypt.h"

#include "FiscalDFeException.h"
#include "FiscalDFeTokenCrypt.h"
#include "FiscalText.h"
#include "InstallationSettings.h"
#include "Pkcs12.h"
#include "StoreCertificados.h"
#include "TDFeSSL.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <mutex>

namespace {

std::mutex seletorMutex;
// Built on the first call, so static initialisation order between files does not matter. Hold
// seletorMutex while using the returned reference.
TDFeWinCrypt::Seletor& seletorGlobal() {
    static TDFeWinCrypt::Seletor seletor;
    return seletor;
}

} // namespace

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& dfeSSL)
    : TDFeSSLCryptClass(dfeSSL) {
    Clear();
}

// Defined here because unique_ptr needs the complete CertificateWithKey to delete it, and the
// header only forward-declares that class.
TDFeWinCrypt::~TDFeWinCrypt() = default;

QString TDFeWinCrypt::pastaStore() const {
    const QString configured = FpDFeSSL.PastaCertificados.trimmed();
    return configured.isEmpty()
               ? QDir(InstallationSettings::programFolder()).filePath(QStringLiteral("certificados"))
               : configured;
}

void TDFeWinCrypt::DefinirSeletor(Seletor seletor) {
    const std::lock_guard lock(seletorMutex);
    seletorGlobal() = std::move(seletor);
}

// Tests m_certificadoLido and not m_cert, so a certificate whose details were not read yet also
// triggers the facade's load. The pointer belongs to m_cert and dangles after an unload or a new
// load.
const CertificateWithKey* TDFeWinCrypt::CertContext() {
    if (!m_certificadoLido)
        FpDFeSSL.CarregarCertificado();
    return m_cert.get();
}

void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
    CertificateWithKey::Error error;
    auto cert = CertificateWithKey::fromPkcs12(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha().toUtf8(), error);
    switch (error) {
    case CertificateWithKey::Error::NotPkcs12:
        throw EFiscalDFeException(
            QStringLiteral("PFXDataToCertContextWinApi: DadosPFX informado não são válidos"));
    case CertificateWithKey::Error::WrongPassword:
        throw EFiscalDFeException(QStringLiteral("PFXDataToCertContextWinApi: Senha informada está errada"));
    case CertificateWithKey::Error::NoPrivateKey:
        throw EFiscalDFeException(QStringLiteral(
            "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."));
    case CertificateWithKey::Error::None:
        break;
    }
    // Reached only with Error::None. When a case above throws, m_cert still holds the certificate
    // it had before.
    m_cert = std::make_unique<CertificateWithKey>(std::move(*cert));
}

// With slSmartCard only the token is searched. Otherwise the folder comes first, and the token
// follows when a PKCS#11 module is configured.
void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
    const bool comTokens = !FpDFeSSL.ModuloPKCS11.trimmed().isEmpty();
    if (FpDFeSSL.StoreLocation == TSSLStoreLocation::slSmartCard) {
        if (!comTokens)
            throw EFiscalDFeException(
                QStringLiteral("Certificados em cartão ou token (A3) não são suportados nesta instalação."));
        m_cert = std::make_unique<CertificateWithKey>(TDFeTokenCrypt::AbrirNoToken(FpDFeSSL));
        return;
    }
    const QString pasta = pastaStore();
    const QString serie = FpDFeSSL.NumeroSerie();
    const QString naoEncontrado = QStringLiteral("Certificado Série: \"%1\", não encontrado!").arg(serie);
    // Why a file of the folder that may hold the certificate did not open (its stored password).
    QString motivo;
    if (QDir(pasta).exists()) {
        // Each file opens with the password imported with it; the facade's password serves files
        // put in the folder by hand.
        const StoreCertificados store(pasta);
        if (auto cert = store.porNumeroSerie(serie, FpDFeSSL.Senha())) {
            m_cert = std::make_unique<CertificateWithKey>(std::move(*cert));
            return;
        }
        // Tells a file known to carry this serial from a mere candidate. For the former the cause
        // is thrown at once and no token is tried; for the latter it is only kept for the final
        // message.
        bool doArquivoDaSerie = false;
        motivo = store.motivoNaoEncontrado(serie, FpDFeSSL.Senha(), &doArquivoDaSerie);
        if (doArquivoDaSerie)
            throw EFiscalDFeException(motivo);
    } else if (!comTokens) {
        throw EFiscalDFeException(QStringLiteral("TDFeWinCrypt. Erro ao abrir StoreName: %1 Location: %2")
                                      .arg(FpDFeSSL.StoreName)
                                      .arg(static_cast<int>(FpDFeSSL.StoreLocation)));
    }
    const QString comMotivo = motivo.isEmpty() ? naoEncontrado : naoEncontrado + u' ' + motivo;
    // Not a file of the folder: the store goes on to the tokens and cards of the installation's
    // module, where the facade's password is the PIN.
    if (comTokens) {
        try {
            m_cert = std::make_unique<CertificateWithKey>(TDFeTokenCrypt::AbrirNoToken(FpDFeSSL));
        } catch (const EFiscalDFeException& e) {
            // The match is on the message text, so AbrirNoToken must word "not found" exactly like
            // naoEncontrado for the folder's reason to be appended. Other token errors pass
            // through unchanged.
            if (e.message() == naoEncontrado)
                throw EFiscalDFeException(comMotivo);
            throw;
        }
        return;
    }
    throw EFiscalDFeException(comMotivo);
}

void TDFeWinCrypt::LerDadosCertificadoCarregado() {
    if (!m_cert)
        throw EFiscalDFeException(QStringLiteral("Certificado Digital não Carregado!"));
    PreencherDadosCertificado(*m_cert, m_dadosCertificado);
    // Set last, so if reading the details throws, the flag is not raised.
    m_certificadoLido = true;
}

QByteArray TDFeWinCrypt::CalcHash(const QByteArray& data, TSSLDgst digest, bool assina) {
    CertificateWithKey::Digest d;
    switch (digest) {
    case TSSLDgst::dgstMD2:
        d = CertificateWithKey::Digest::MD2;
        break;
    case TSSLDgst::dgstMD4:
        d = CertificateWithKey::Digest::MD4;
        break;
    case TSSLDgst::dgstMD5:
        d = CertificateWithKey::Digest::MD5;
        break;
    case TSSLDgst::dgstSHA:
    case TSSLDgst::dgstSHA1:
        d = CertificateWithKey::Digest::SHA1;
        break;
    case TSSLDgst::dgstSHA256:
        d = CertificateWithKey::Digest::SHA256;
        break;
    case TSSLDgst::dgstSHA512:
        d = CertificateWithKey::Digest::SHA512;
        break;
    default:
        throw EFiscalDFeException(QStringLiteral("Digest %1 não suportado em %2")
                                      .arg(QLatin1String(nomeDigest(digest)), ClassName()));
    }
    try {
        // A plain digest needs no certificate, so it returns before any load is attempted.
        if (!assina)
            return crypto::digest(data, d);
        if (!m_cert) {
            // The load's own cause travels with the refusal, so the log says why.
            QString causa;
            try {
                FpDFeSSL.CarregarCertificado();
            } catch (const EFiscalDFeException& e) {
                causa = e.message();
            }
            // Tested again because the load may have thrown, with its message kept in causa, or
            // returned without filling m_cert.
            if (!m_cert)
                throw EFiscalDFeException(
                    QStringLiteral("Certificado não pode ser carregado po MS CryptoAPI") +
                    (causa.isEmpty() ? QString() : QStringLiteral(": ") + causa));
        }
        return m_cert->sign(data, d);
    } catch (const std::runtime_error& e) {
        throw EFiscalDFeException(mensagemDe(e));
    }
}

void TDFeWinCrypt::DescarregarCertificado() {
    // The serial is taken before the reset, since m_cert is gone afterwards. It stays empty when
    // the key is not on a token.
    const QString serieNoToken = m_cert && m_cert->keyOnToken() ? m_cert->serialHex() : QString();
    m_cert.reset();
    TDFeTokenCrypt::EsquecerPIN(FpDFeSSL.ModuloPKCS11, serieNoToken);
    TDFeSSLCryptClass::DescarregarCertificado();
}

// Rebuilds the list from scratch, folder files first and tokens after. A file that yields no
// certificate is skipped without an error.
void TDFeWinCrypt::LerCertificadosStore() {
    m_listaCertificados.Clear();
    const StoreCertificados store(pastaStore());
    const QString senha = FpDFeSSL.Senha();
    for (const QString& path : store.arquivos())
        if (auto cert = store.abrir(path, senha))
            PreencherDadosCertificado(*cert, m_listaCertificados.New());
    TDFeTokenCrypt::ListarCertificados(FpDFeSSL.ModuloPKCS11, m_listaCertificados);
}

QString TDFeWinCrypt::SelecionarCertificado() {
    Seletor seletor;
    {
        // The picker is copied under the lock and called outside it, so a window left open does
        // not block DefinirSeletor.
        const std::lock_guard lock(seletorMutex);
        seletor = seletorGlobal();
    }
    if (!seletor)
        naoSuportado("SelecionarCertificado");
    DescarregarCertificado();
    LerCertificadosStore();
    const QString serie = seletor(m_listaCertificados);
    DescarregarCertificado();
    // On cancel the facade keeps its former serial number, but the certificate loaded before the
    // call has been unloaded all the same.
    if (!serie.isEmpty())
        FpDFeSSL.SetNumeroSerie(serie);
    return serie;
}
