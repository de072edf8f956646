/*
 * Runs the loading of a certificate in fixed steps and leaves the real work to derived back-ends.
 * CarregarCertificado unloads, picks the source from the facade, calls the matching virtual
 * loader, lets LerDadosCertificadoCarregado fill the record and only then marks the certificate as
 * loaded. The loaders and operations of this base end in an exception that names the class, so a
 * back-end overrides those it offers.
 */
#include "TDFeSSLCryptClass.h"

#include "FiscalDFeException.h"
#include "Pkcs12.h"
#include "TDFeSSL.h"

#include <QFile>

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& dfeSSL)
    : FpDFeSSL(dfeSSL) {}

// Being [[noreturn]], it lets the refusing methods below that have a result type end without a
// return statement.
void TDFeSSLCryptClass::naoSuportado(const char* operacao) const {
    throw EFiscalDFeException(
        QStringLiteral("\"%1\" não suportado em: %2").arg(QLatin1String(operacao), ClassName()));
}

void TDFeSSLCryptClass::PreencherDadosCertificado(const CertificateWithKey& cert, TDadosCertificado& dados) {
    dados.Clear();
    dados.Tipo = cert.keyOnToken() ? TSSLTipoCertificado::tpcA3 : TSSLTipoCertificado::tpcA1;
    dados.NumeroSerie = cert.serialHex();
    dados.ThumbPrint = cert.thumbprintSha1Hex();
    dados.SetSubjectName(cert.subjectName());
    // Asked after SetSubjectName, so the alternative names count only when the subject gave no
    // number.
    if (dados.CNPJ.isEmpty()) {
        // ICP-Brasil alternative names: 2.16.76.1.3.3 holds a company's CNPJ; 2.16.76.1.3.1 a
        // person's birth date (8 digits) followed by the CPF.
        const auto cnpj = cert.otherNames("2.16.76.1.3.3");
        if (!cnpj.isEmpty()) {
            dados.CNPJ = QString::fromLatin1(cnpj.first()).trimmed().left(14);
        } else {
            const auto pessoa = cert.otherNames("2.16.76.1.3.1");
            // For a person the CNPJ field holds the CPF: from "0102198011122233344" the 8 digits
            // of the date are skipped and the next 11 give "11122233344". A text of 8 characters
            // or fewer gives an empty result.
            if (!pessoa.isEmpty())
                dados.CNPJ = QString::fromLatin1(pessoa.first()).mid(8, 11);
        }
    }
    dados.DataVenc = cert.notAfter();
    dados.SetIssuerName(cert.issuerName());
    dados.DERBase64 = QString::fromLatin1(cert.der().toBase64());
}

void TDFeSSLCryptClass::CarregarCertificado() {
    DescarregarCertificado();
    Clear();
    // The order decides when several sources are set: the first one that is not empty is used, and
    // a failure there does not fall through to the next.
    if (!FpDFeSSL.URLPFX().isEmpty())
        CarregarCertificadoDaURLPFX();
    else if (!FpDFeSSL.DadosPFX().isEmpty())
        CarregarCertificadoDeDadosPFX();
    else if (!FpDFeSSL.ArquivoPFX().isEmpty())
        CarregarCertificadoDoArquivoPFX();
    else if (!FpDFeSSL.NumeroSerie().isEmpty())
        CarregarCertificadoDeNumeroSerie();
    else
        throw EFiscalDFeException(
            QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));
    LerDadosCertificadoCarregado();
    // Set last, so that an exception in any step above leaves the certificate marked as not loaded
    // and the next use tries again.
    m_certificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoDoArquivoPFX() {
    const QString path = FpDFeSSL.ArquivoPFX();
    QFile f(path);
    if (!f.exists())
        throw EFiscalDFeException(QStringLiteral("Arquivo: %1 não encontrado").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalDFeException(QStringLiteral("Arquivo: %1 não pôde ser lido").arg(path));
    // From here on the certificate is held as PFX bytes.
    FpDFeSSL.SetDadosPFX(f.readAll());
    CarregarCertificadoDeDadosPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDaURLPFX() {
    // No window sets a PFX address; downloading a key file is not something this program does.
    naoSuportado("CarregarCertificadoDaURLPFX");
}

// Also the last step for a file source, so a back-end that overrides this one loader handles both
// bytes and files.
void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
    throw EFiscalDFeException(QStringLiteral("\"CarregarCertificadoDeDadosPFX\" não implementado em: ") +
                              ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
    naoSuportado("CarregarCertificadoDeNumeroSerie");
}

void TDFeSSLCryptClass::Clear() {
    m_dadosCertificado.Clear();
    m_listaCertificados.Clear();
}

QByteArray TDFeSSLCryptClass::CalcHash(const QByteArray&, TSSLDgst, bool) {
    naoSuportado("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(const QByteArray&, TSSLDgst, const QByteArray&, bool) {
    naoSuportado("ValidarHash");
}

// An override that holds the certificate must also reset the flag, or
// CarregarCertificadoSeNecessario would skip the next load.
void TDFeSSLCryptClass::DescarregarCertificado() {
    Clear();
    m_certificadoLido = false;
}

QString TDFeSSLCryptClass::SelecionarCertificado() {
    naoSuportado("SelecionarCertificado");
}

void TDFeSSLCryptClass::LerCertificadosStore() {
    naoSuportado("LerCertificadosStore");
}

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const QString&) {
    naoSuportado("CarregarCertificadoPublico");
}
