#pragma once

#include "CertificateFactory.h"

#include <QString>
#include <QTemporaryDir>

// A software token (SoftHSM2) made at test time in a temporary folder, holding a certificate and
// its key imported with pkcs11-tool, as a firm's A3 token holds the company's. The token's module
// reads its configuration (SOFTHSM2_CONF) when it is first loaded in the process, so there is one
// token per test program: shared() makes it on first use.
class SoftHsmToken {
public:
    static constexpr const char* pin = "4321";
    static constexpr const char* soPin = "87654321";

    // The token of this test program, or null when the SoftHSM2 module or the tools are not
    // installed (`porQue` then says what is missing, for the skip message). Throws when they are
    // there and making the token fails.
    static const SoftHsmToken* shared(QString* porQue = nullptr);

    // The module path, as the installation setting [Seguranca] ModuloPKCS11 names it.
    QString module() const { return m_module; }
    // The same token through a module that can pull it out of its reader (TokenRemovivel): set as
    // ModuloPKCS11 by the tests that do so. Its own load of the token, apart from module()'s.
    static QString removableModule();
    // From now on the token, reached through removableModule(), answers as one pulled out: every
    // call fails with the PKCS#11 code given (0x32 device removed, 0x82 object handle invalid).
    void pullOut(unsigned long ckr = 0x32) const;
    // From now on the token stays in its reader, listed with its certificate, but every signature
    // with its key fails with the PKCS#11 code given, as a token whose sessions or key handles went
    // invalid answers (0x82 object handle invalid, 0xB3 session handle invalid, ...).
    void loseHandles(unsigned long ckr = 0x82) const;
    // How many sessions opened through removableModule() are open on the module now (none before
    // it is first loaded).
    static unsigned long openSessions();
    // How many sessions are open on the token in this process, whichever module (or proxy) opened
    // them, as SoftHSM2 counts them (none before it is first loaded).
    static unsigned long tokenSessions();
    // How many logins were sent to the token through removableModule() (none before it is first
    // loaded).
    static unsigned long logins();
    // From now on removableModule() also lists another reader, after the token's slots, whose token
    // answers C_GetTokenInfo with the PKCS#11 code given (0x30 device error), as a reader with a card
    // error does.
    void otherReaderFailsTokenInfo(unsigned long ckr = 0x30) const;
    // From now on removableModule() also lists another reader with a token that answers, but refuses
    // every session with the code given (0x32 a card pulled between listing and use, 0xB5 the
    // session limit).
    void otherReaderRefusesSessions(unsigned long ckr = 0x32) const;
    // From now on removableModule() answers C_GetSlotList with the code given (0x190 not
    // initialised), as entry points not initialised for their caller do.
    void slotListFails(unsigned long ckr = 0x190) const;
    // Ends the faults above.
    void clearFaults() const;
    // Another company's certificate and key, put on the same token (same PIN) by the first call, as
    // an accountant's token holding several companies' certificates does; removeSecondCompany()
    // takes them off again, so the other tests see one certificate.
    const CertificateFactory::Issued& secondCompany() const;
    void removeSecondCompany() const;
    // Puts it back as it was.
    void putBack() const;
    // Puts it back as a real card comes back after being pulled out, or after its reader was reset:
    // the sessions opened before stay invalid (and the login and key handles with them), only what is
    // opened afresh works.
    void putBackAfterReset() const;
    // The certificate on the token (its PFX, made with password "1234", is what a file store would
    // hold instead).
    const CertificateFactory::Issued& certificate() const { return m_issued; }
    const CertificateFactory& factory() const { return m_factory; }

private:
    explicit SoftHsmToken(QString module);

    QTemporaryDir m_dir;
    QString m_module;
    QString m_pulledOut;
    QString m_faults;
    mutable bool m_secondOnToken = false;
    CertificateFactory::Issued m_second;
    mutable unsigned m_resets = 0;
    CertificateFactory m_factory;
    CertificateFactory::Issued m_issued;
};
