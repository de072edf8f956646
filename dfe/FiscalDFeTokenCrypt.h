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

    // What this back-end does, for the certificate store that also looks on the tokens: opens the
    // facade's NumeroSerie on the tokens of its ModuloPKCS11 with its password as the PIN (raising
    // the messages above), ...
    static CertificateWithKey AbrirNoToken(TDFeSSL& dfeSSL);
    // ... forgets the PIN of a certificate opened so (the token logged out), ...
    static void EsquecerPIN(const QString& modulo, const QString& serie);
    // ... tells whether a token of the module still holds that certificate (false once the token
    // or card was pulled out), ...
    static bool NoToken(const QString& modulo, const QString& serie);
    // ... drops what was opened on the token holding that certificate once it was found gone, so
    // that the next opening finds the token afresh when it is back (a card pulled and put back, a
    // reset reader), ...
    static void TokenPerdido(const QString& modulo, const QString& serie);
    // ... and adds the certificates of every token present to a list, as A3; nothing when no module
    // is set or it cannot be loaded.
    static void ListarCertificados(const QString& modulo, TListaCertificados& lista);

private:
    std::unique_ptr<CertificateWithKey> m_cert;
};
