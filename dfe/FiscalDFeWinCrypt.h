#pragma once

#include "TDFeSSLCryptClass.h"

#include <QString>

#include <functional>
#include <memory>

class CertificateWithKey;

// The certificate back-end chosen as "WinCrypt": PFX files and bytes, the certificate store, data of
// the loaded certificate, digests and RSA signatures — on OpenSSL. The store is a folder of PFX files
// (the facade's PastaCertificados), searched by serial number, and then the tokens and cards of the
// installation's PKCS#11 module (the facade's ModuloPKCS11), where the facade's password is the PIN.
class TDFeWinCrypt : public TDFeSSLCryptClass {
public:
    explicit TDFeWinCrypt(TDFeSSL& dfeSSL);
    ~TDFeWinCrypt() override;

    QString ClassName() const override { return QStringLiteral("TDFeWinCrypt"); }

    const CertificateWithKey* CertContext() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerDadosCertificadoCarregado() override;
    QByteArray CalcHash(const QByteArray& data, TSSLDgst digest, bool assina) override;
    void DescarregarCertificado() override;
    QString SelecionarCertificado() override;
    void LerCertificadosStore() override;

    // The certificate store folder: the facade's PastaCertificados, else "certificados" in the
    // program's folder.
    QString pastaStore() const;
    // The window layer lends its certificate picker: it gets the store's certificates and returns
    // the chosen serial number, empty when the user cancels.
    using Seletor = std::function<QString(const TListaCertificados&)>;
    static void DefinirSeletor(Seletor seletor);

    // The loaded certificate (null when none), for the HTTPS client certificate.
    const CertificateWithKey* Certificado() const { return m_cert.get(); }

private:
    std::unique_ptr<CertificateWithKey> m_cert;
};
