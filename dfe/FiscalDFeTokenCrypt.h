#pragma once

#include "TDFeSSLCryptClass.h"

#include <QString>

#include <memory>

class CertificateWithKey;

// The certificate back-end for A3 certificates: the certificate is found by serial number on a
// token or card of the PKCS#11 module the facade names (ModuloPKCS11), and the facade's password is
// its PIN. The key signs and serves TLS on the token; it never leaves it. The PIN is entered once per
// certificate per run and forgotten (the token logged out) when the certificate is unloaded.
class TDFeTokenCrypt : public TDFeSSLCryptClass {
public:
    explicit TDFeTokenCrypt(TDFeSSL& dfeSSL);
    ~TDFeTokenCrypt() override;

    QString ClassName() const override { return QStringLiteral("TDFeTokenCrypt"); }

    const CertificateWithKey* CertContext() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerDadosCertificadoCarregado() override;
    QByteArray CalcHash(const QByteArray& data, TSSLDgst digest, bool assina) override;
    void DescarregarCertificado() override;

    // The serial numbers whose PIN was entered in this run, each followed by ",".
    static QString SeriesComPINDefinido();

private:
    std::unique_ptr<CertificateWithKey> m_cert;
};
