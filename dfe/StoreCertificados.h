#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CertificateWithKey;

// The folder of PFX files that stands for the certificate store. A file is imported once with its
// password: the password is kept beside it, enciphered with the installation's cipher, in an
// owner-only file ("<arquivo>.senha"), so a later load by serial number needs no password from the
// caller. A file put in the folder by hand, whose password the store does not know, is listed as
// protected until it is imported.
class StoreCertificados {
public:
    // The installation's reversible text cipher: mode "E" enciphers, "D" deciphers. Set once at
    // start; without it nothing can be imported and stored passwords are not read.
    using Cifra = std::function<QString(const QString& modo, const QString& texto)>;
    static void DefinirCifra(Cifra cifra);

    explicit StoreCertificados(QString pasta);

    const QString& pasta() const { return m_pasta; }

    // Every PFX file of the folder, sorted by name.
    QStringList arquivos() const;
    // Opens a file of the folder with its stored password, else `senhaExtra`, else no password.
    std::optional<CertificateWithKey> abrir(const QString& arquivo, const QString& senhaExtra = {}) const;
    // The certificate of the given serial number; none when no file of the folder holds it.
    std::optional<CertificateWithKey> porNumeroSerie(const QString& serie,
                                                     const QString& senhaExtra = {}) const;
    // The files that cannot be opened without a password the store does not know.
    QStringList protegidos(const QString& senhaExtra = {}) const;
    // Why a protected file does not open, in Portuguese, naming it: its stored password is missing,
    // or cannot be read (damaged, far too large, or enciphered under another installation's key);
    // either way it is to be imported again.
    QString motivoProtegido(const QString& arquivo) const;
    // The files that cannot be read as a certificate at all: empty, cut short or damaged.
    QStringList danificados() const;
    // Why such a file does not open, in Portuguese, naming it; it is to be imported again.
    static QString motivoDanificado(const QString& arquivo);
    // For a serial number no file opened as: why, when a protected or damaged file may hold it. The
    // file named by that serial (as an import names it) when it is one of those, with
    // `doArquivoDaSerie` set; else every such file; empty when there is none.
    QString motivoNaoEncontrado(const QString& serie, const QString& senhaExtra = {},
                                bool* doArquivoDaSerie = nullptr) const;

    // Checks the PFX with its password and places it in the folder ("<serial>.pfx", or the file
    // itself when it is already there) with its enciphered password. Returns the serial number.
    // A wrong password or a file that is not a certificate writes nothing and throws
    // EFiscalDFeException with the reason in Portuguese.
    QString importar(const QByteArray& pfx, const QString& senha, const QString& arquivoOrigem = {}) const;
    QString importarArquivo(const QString& arquivo, const QString& senha) const;

    static QString arquivoSenha(const QString& arquivo) { return arquivo + QStringLiteral(".senha"); }

private:
    struct SenhaGuardada {
        enum Estado { Ausente, Ilegivel, Lida } estado;
        QString senha;
    };
    // The password stored beside a file, read only when it is of a password's size.
    SenhaGuardada senhaGuardada(const QString& arquivo) const;

    QString m_pasta;
};
