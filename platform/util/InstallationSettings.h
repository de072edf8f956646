#pragma once

#include <QString>
#include <QStringList>

#include "IniFile.h"

// The installation's own settings: where the application server is and how to log in to it, the
// cipher key of stored passwords, the SMTP account, the extra CA file, the data folder. They live in
// one INI file ("instalacao.ini") beside the program, never in the code; each has its default in the
// table of the .cpp, and a key missing from the file reads as that default.
class InstallationSettings {
public:
    enum class Key {
        AppServerHost,
        AppServerPort,
        AppServerUser,
        AppServerPassword,
        AppServerTimeoutSeconds,
        CaFile,
        CipherKey,
        SmtpHost,
        SmtpPort,
        SmtpUser,
        SmtpPassword,
        SmtpSender,
        WebSiteAddress,
        InternetCheck1,
        InternetCheck2,
        InternetCheck3,
        DataRoot,
        CertificateStore,
        UpdatePublicKey,
        UpdateMaxMegabytes,
        CertificatePasswordKey,
        PortalAddress,
        PortalMakerPage,
        PortalTimeoutSeconds,
        ManagementCompaniesFrom2023,
        DocumentsBaseAddress,
        StockListCutOff,
        Pkcs11Module,
        RemoteSupportProgram,
    };

    static constexpr const char* fileName = "instalacao.ini";

    // The file named by TARVELIN_INSTALACAO when set, else the one beside the program when it
    // exists, else the one in the user's configuration folder.
    static QString locate();

    explicit InstallationSettings(const QString& path = locate());

    const QString& path() const { return m_path; }

    QString value(Key key) const;
    // The value `key` has when the file does not give it.
    static QString defaultValue(Key key);
    int intValue(Key key) const;
    // Writes the value into the file. A file the program creates is owner-only (0600): it holds the
    // application-server account in clear text. Throws Exception when it cannot be written.
    void setValue(Key key, const QString& value);

    // The warning to show at start when the file at `path` exists and other users of the computer
    // may read or change it (group or others have any access); empty when it is owner-only or
    // absent.
    static QString avisoDePermissoes(const QString& path);

    QString appServerHost() const { return value(Key::AppServerHost); }
    int appServerPort() const { return intValue(Key::AppServerPort); }
    QString appServerUser() const { return value(Key::AppServerUser); }
    QString appServerPassword() const { return value(Key::AppServerPassword); }
    int appServerTimeoutSeconds() const { return intValue(Key::AppServerTimeoutSeconds); }
    QString caFile() const { return value(Key::CaFile); }
    QString cipherKey() const { return value(Key::CipherKey); }
    QStringList internetCheckAddresses() const;
    // The folder of the program's local files: the setting when given, else the program's folder
    // when it can be written, else the user's data folder.
    QString dataRoot() const;

    // The folder of the running program (the working folder when no application object exists).
    static QString programFolder();

private:
    QString m_path;
    IniFile m_ini;
};
