#include "FiscalDFeWinCrypt.h"

#include "FiscalDFeException.h"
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
TDFeWinCrypt::Seletor& seletorGlobal() {
    static TDFeWinCrypt::Seletor seletor;
    return seletor;
}

} // namespace

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& dfeSSL)
    : TDFeSSLCryptClass(dfeSSL) {
    Clear();
}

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
    m_cert = std::make_unique<CertificateWithKey>(std::move(*cert));
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
    if (FpDFeSSL.StoreLocation == TSSLStoreLocation::slSmartCard)
        throw EFiscalDFeException(
            QStringLiteral("Certificados em cartão ou token (A3) não são suportados nesta instalação."));
    const QString pasta = pastaStore();
    if (!QDir(pasta).exists())
        throw EFiscalDFeException(QStringLiteral("TDFeWinCrypt. Erro ao abrir StoreName: %1 Location: %2")
                                      .arg(FpDFeSSL.StoreName)
                                      .arg(static_cast<int>(FpDFeSSL.StoreLocation)));
    // Each file opens with the password imported with it; the facade's password serves files
    // put in the folder by hand.
    if (auto cert = StoreCertificados(pasta).porNumeroSerie(FpDFeSSL.NumeroSerie(), FpDFeSSL.Senha())) {
        m_cert = std::make_unique<CertificateWithKey>(std::move(*cert));
        return;
    }
    throw EFiscalDFeException(
        QStringLiteral("Certificado Série: \"%1\", não encontrado!").arg(FpDFeSSL.NumeroSerie()));
}

void TDFeWinCrypt::preencherDados(const CertificateWithKey& cert, TDadosCertificado& dados) const {
    dados.Clear();
    // A key read from a PFX is a software key: an A1 certificate.
    dados.Tipo = TSSLTipoCertificado::tpcA1;
    dados.NumeroSerie = cert.serialHex();
    dados.ThumbPrint = cert.thumbprintSha1Hex();
    dados.SetSubjectName(cert.subjectName());
    if (dados.CNPJ.isEmpty()) {
        // ICP-Brasil alternative names: 2.16.76.1.3.3 holds a company's CNPJ; 2.16.76.1.3.1 a
        // person's birth date (8 digits) followed by the CPF.
        const auto cnpj = cert.otherNames("2.16.76.1.3.3");
        if (!cnpj.isEmpty()) {
            dados.CNPJ = QString::fromLatin1(cnpj.first()).trimmed().left(14);
        } else {
            const auto pessoa = cert.otherNames("2.16.76.1.3.1");
            if (!pessoa.isEmpty())
                dados.CNPJ = QString::fromLatin1(pessoa.first()).mid(8, 11);
        }
    }
    dados.DataVenc = cert.notAfter();
    dados.SetIssuerName(cert.issuerName());
    dados.DERBase64 = QString::fromLatin1(cert.der().toBase64());
}

void TDFeWinCrypt::LerDadosCertificadoCarregado() {
    if (!m_cert)
        throw EFiscalDFeException(QStringLiteral("Certificado Digital não Carregado!"));
    preencherDados(*m_cert, m_dadosCertificado);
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
    m_cert.reset();
    TDFeSSLCryptClass::DescarregarCertificado();
}

void TDFeWinCrypt::LerCertificadosStore() {
    m_listaCertificados.Clear();
    const StoreCertificados store(pastaStore());
    const QString senha = FpDFeSSL.Senha();
    for (const QString& path : store.arquivos())
        if (auto cert = store.abrir(path, senha))
            preencherDados(*cert, m_listaCertificados.New());
}

QString TDFeWinCrypt::SelecionarCertificado() {
    Seletor seletor;
    {
        const std::lock_guard lock(seletorMutex);
        seletor = seletorGlobal();
    }
    if (!seletor)
        naoSuportado("SelecionarCertificado");
    DescarregarCertificado();
    LerCertificadosStore();
    const QString serie = seletor(m_listaCertificados);
    DescarregarCertificado();
    if (!serie.isEmpty())
        FpDFeSSL.SetNumeroSerie(serie);
    return serie;
}
