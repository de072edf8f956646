#include "FiscalDFeTokenCrypt.h"

#include "Exception.h"
#include "FiscalDFeException.h"
#include "Pkcs11Token.h"
#include "Pkcs12.h"
#include "TDFeSSL.h"

#include <mutex>

namespace {

// Process-wide, as the PIN entered on a token holds for the whole run.
std::mutex seriesMutex;
QString& seriesComPIN() {
    static QString series;
    return series;
}

bool pinDefinido(const QString& serie) {
    const std::lock_guard lock(seriesMutex);
    return seriesComPIN().split(u',', Qt::SkipEmptyParts).contains(serie);
}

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
    DescarregarCertificado();
}

QString TDFeTokenCrypt::SeriesComPINDefinido() {
    const std::lock_guard lock(seriesMutex);
    return seriesComPIN();
}

const CertificateWithKey* TDFeTokenCrypt::CertContext() {
    if (!m_certificadoLido)
        FpDFeSSL.CarregarCertificado();
    return m_cert.get();
}

void TDFeTokenCrypt::CarregarCertificadoDeNumeroSerie() {
    const QString modulo = FpDFeSSL.ModuloPKCS11.trimmed();
    if (modulo.isEmpty())
        throw EFiscalDFeException(QStringLiteral(
            "Módulo PKCS#11 do token ou cartão não configurado ([Seguranca] ModuloPKCS11 da instalação)."));
    const QString serie = FpDFeSSL.NumeroSerie();
    Pkcs11Token::Error error;
    auto cert = Pkcs11Token::open(modulo, serie, FpDFeSSL.Senha().toUtf8(), error);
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
        FpDFeSSL.SetSenha(QString());
        throw EFiscalDFeException(
            QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    case Pkcs11Token::Error::PinLocked:
        FpDFeSSL.SetSenha(QString());
        throw EFiscalDFeException(QStringLiteral("O cartão não pode ser acessado porque o número máximo de "
                                                 "tentativas de entrada de PIN foi atingido"));
    case Pkcs11Token::Error::KeyNotFound:
        throw EFiscalDFeException(QStringLiteral(
            "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."));
    case Pkcs11Token::Error::Other:
        throw EFiscalDFeException(QStringLiteral("Falha ao Definir PIN do Certificado."));
    }
    m_cert = std::make_unique<CertificateWithKey>(std::move(*cert));
    const std::lock_guard lock(seriesMutex);
    if (!seriesComPIN().split(u',', Qt::SkipEmptyParts).contains(serie))
        seriesComPIN() += serie + u',';
}

void TDFeTokenCrypt::LerDadosCertificadoCarregado() {
    if (!m_cert)
        throw EFiscalDFeException(QStringLiteral("Certificado Digital não Carregado!"));
    TDadosCertificado& dados = m_dadosCertificado;
    dados.Clear();
    dados.Tipo = m_cert->keyOnToken() ? TSSLTipoCertificado::tpcA3 : TSSLTipoCertificado::tpcA1;
    dados.NumeroSerie = m_cert->serialHex();
    dados.ThumbPrint = m_cert->thumbprintSha1Hex();
    dados.SetSubjectName(m_cert->subjectName());
    if (dados.CNPJ.isEmpty()) {
        // ICP-Brasil alternative names: 2.16.76.1.3.3 holds a company's CNPJ; 2.16.76.1.3.1 a
        // person's birth date (8 digits) followed by the CPF.
        const auto cnpj = m_cert->otherNames("2.16.76.1.3.3");
        if (!cnpj.isEmpty()) {
            dados.CNPJ = QString::fromLatin1(cnpj.first()).trimmed().left(14);
        } else {
            const auto pessoa = m_cert->otherNames("2.16.76.1.3.1");
            if (!pessoa.isEmpty())
                dados.CNPJ = QString::fromLatin1(pessoa.first()).mid(8, 11);
        }
    }
    dados.DataVenc = m_cert->notAfter();
    dados.SetIssuerName(m_cert->issuerName());
    dados.DERBase64 = QString::fromLatin1(m_cert->der().toBase64());
    m_certificadoLido = true;
}

QByteArray TDFeTokenCrypt::CalcHash(const QByteArray& data, TSSLDgst digest, bool assina) {
    const auto d = digestDe(digest);
    if (!d)
        throw EFiscalDFeException(QStringLiteral("Digest %1 não suportado em %2")
                                      .arg(QLatin1String(nomeDigest(digest)), ClassName()));
    try {
        if (!assina)
            return crypto::digest(data, *d);
        if (!m_cert)
            FpDFeSSL.CarregarCertificado();
        return m_cert->sign(data, *d);
    } catch (const std::runtime_error& e) {
        throw EFiscalDFeException(mensagemDe(e));
    }
}

void TDFeTokenCrypt::DescarregarCertificado() {
    const QString serie = m_cert ? m_cert->serialHex() : QString();
    m_cert.reset();
    if (!serie.isEmpty() && pinDefinido(serie)) {
        // Unloading forgets the PIN: the token is logged out.
        Pkcs11Token::logout(FpDFeSSL.ModuloPKCS11.trimmed(), serie);
        const std::lock_guard lock(seriesMutex);
        QStringList series = seriesComPIN().split(u',', Qt::SkipEmptyParts);
        series.removeAll(serie);
        seriesComPIN() = series.isEmpty() ? QString() : series.join(u',') + u',';
    }
    TDFeSSLCryptClass::DescarregarCertificado();
}
