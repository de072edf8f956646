#pragma once

#include "FiscalDFeSSLTypes.h"
#include "TDadosCertificado.h"

#include <QByteArray>
#include <QString>

class CertificateWithKey;
class TDFeSSL;

// The certificate and digest back-end of the facade: loads and unloads the certificate, exposes
// its data, lists and picks certificates of the store, computes digests and signatures. Every
// operation of this base refuses, naming the class, until a real back-end is chosen.
class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL& dfeSSL);
    virtual ~TDFeSSLCryptClass() = default;
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLCryptClass"); }

    // The loaded certificate for the HTTPS client side (loads it when needed); none in this base.
    virtual const CertificateWithKey* CertContext() { return nullptr; }

    // Loads from the first source the facade has: URLPFX, DadosPFX, ArquivoPFX, NumeroSerie.
    void CarregarCertificado();
    virtual void CarregarCertificadoDoArquivoPFX();
    virtual void CarregarCertificadoDaURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    virtual void LerDadosCertificadoCarregado() {}
    virtual void Clear();
    virtual QString Versao() const { return QString(); }
    // Raw digest of the data, or the RSA signature of that digest when `assina`.
    virtual QByteArray CalcHash(const QByteArray& data, TSSLDgst digest, bool assina);
    virtual bool ValidarHash(const QByteArray& data, TSSLDgst digest, const QByteArray& hash, bool assinado);
    virtual void DescarregarCertificado();
    virtual QString SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const QString& derBase64);

    bool CertificadoLido() const { return m_certificadoLido; }
    TDadosCertificado& DadosCertificado() { return m_dadosCertificado; }
    TListaCertificados& ListaCertificados() { return m_listaCertificados; }

    // Fills the record from a certificate, as every back-end reads one: a key on a token or card is
    // A3, a key read from a file A1.
    static void PreencherDadosCertificado(const CertificateWithKey& cert, TDadosCertificado& dados);

protected:
    [[noreturn]] void naoSuportado(const char* operacao) const;

    TDFeSSL& FpDFeSSL;
    TDadosCertificado m_dadosCertificado;
    TListaCertificados m_listaCertificados;
    bool m_certificadoLido = false;
};
