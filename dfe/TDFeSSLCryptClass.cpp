#include "TDFeSSLCryptClass.h"

#include "FiscalDFeException.h"
#include "TDFeSSL.h"

#include <QFile>

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& dfeSSL)
    : FpDFeSSL(dfeSSL) {}

void TDFeSSLCryptClass::naoSuportado(const char* operacao) const {
    throw EFiscalDFeException(
        QStringLiteral("\"%1\" não suportado em: %2").arg(QLatin1String(operacao), ClassName()));
}

void TDFeSSLCryptClass::CarregarCertificado() {
    DescarregarCertificado();
    Clear();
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
