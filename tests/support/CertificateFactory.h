#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// Certificates made at test time: a CA of its own, and certificates it issues as PFX files, the
// way ICP-Brasil certificates look (the holder's CNPJ after a colon in the common name, the
// CNPJ or the CPF in the subject-alternative-name "other names"). Nothing is ever committed.
class CertificateFactory {
public:
    struct Issued {
        QByteArray pfx;     // PKCS#12, protected by the password given
        QByteArray certPem; // the certificate alone
        QByteArray keyPem;  // its private key, unencrypted
        QString serialHex;  // as the store names it (DER INTEGER content, upper-case hex)
    };

    struct Options {
        QString commonName = QStringLiteral("EMPRESA TESTE LTDA:11222333000181");
        QString organization = QStringLiteral("ICP-Brasil");
        QByteArray otherNameCnpj;   // 2.16.76.1.3.3
        QByteArray otherNamePessoa; // 2.16.76.1.3.1: birth date (8) + CPF (11) + more
        QStringList dnsNames;       // for a server certificate
        QStringList ipAddresses;
        int daysBefore = 1;            // valid from this many days ago...
        int daysAfter = 365;           // ...until this many days ahead (negative: already expired)
        QByteArray serialHex;          // empty: a random serial
        bool legacyEncryption = false; // RC2 and 3DES, as old PFX files are
        bool withoutKey = false;       // the certificate and its chain, no private key
        bool serverAuth = false;
        bool clientAuth = true;
    };

    explicit CertificateFactory(const QString& caName = QStringLiteral("AC TESTE RFB v5"));
    ~CertificateFactory();

    QByteArray caPem() const;
    Issued issue(const Options& options, const QByteArray& password) const;

    // The usual ones.
    Issued company(const QByteArray& password = "1234") const;
    Issued person(const QByteArray& password = "1234") const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
