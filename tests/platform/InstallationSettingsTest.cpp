/*
 * Checks the settings of one installation: their defaults, how the file overrides them, how the
 * file is located and who may read it. Typed getters and value() read the settings, and setValue()
 * writes through to disk, so a second object on the same path sees the change. Because the file
 * can hold a password, the later tests look at its mode bits: a file the program creates is for
 * its owner only, and one opened to others yields a warning text.
 */
#include "InstallationSettings.h"
#include "TempDir.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

using Key = InstallationSettings::Key;

TEST(InstallationSettings, MissingKeysReadAsTheirDefaults) {
    TempDir dir;
    // The path names a file that was never written, so the values below come from the built-in
    // defaults.
    const InstallationSettings settings(dir.file(QStringLiteral("instalacao.ini")));
    EXPECT_EQ(settings.appServerHost(), QStringLiteral("localhost"));
    EXPECT_EQ(settings.appServerPort(), 8893);
    EXPECT_EQ(settings.cipherKey(), QStringLiteral("Tarvelin"));
    EXPECT_EQ(settings.cipherKey().size(), 8);
    EXPECT_EQ(settings.value(Key::CertificatePasswordKey), QStringLiteral("pEr#4731"));
    EXPECT_GT(settings.appServerTimeoutSeconds(), 0);
    EXPECT_EQ(settings.internetCheckAddresses().size(), 1);
    EXPECT_EQ(settings.value(Key::RemoteSupportProgram), QStringLiteral("TeamViewerQS.exe"));
}

TEST(InstallationSettings, TheFileOverridesAndIsWritten) {
    TempDir dir;
    // The lower-case section and key must still match. Endereco1 is present but empty, which
    // differs from missing: a missing one gives the single default address, an empty one gives
    // none.
    const QString path = dir.write(QStringLiteral("instalacao.ini"), "[servidoraplicacao]\r\nporta=9443\r\n"
                                                                     "[Pastas]\r\nDados=dados\r\n"
                                                                     "[Internet]\r\nEndereco1=\r\n");
    InstallationSettings settings(path);
    EXPECT_EQ(settings.appServerPort(), 9443);
    EXPECT_TRUE(settings.internetCheckAddresses().isEmpty()); // an emptied address is not checked
    // A relative folder is resolved against the current directory of the process, not the folder
    // of the settings file.
    EXPECT_EQ(settings.dataRoot(), QDir(QStringLiteral("dados")).absolutePath());

    settings.setValue(Key::CipherKey, QStringLiteral("OutraKey"));
    EXPECT_EQ(InstallationSettings(path).cipherKey(), QStringLiteral("OutraKey"));
}

TEST(InstallationSettings, TheEnvironmentCanNameTheFile) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("demo.ini"));
    // The variable belongs to the whole process, so it is removed again before the last check.
    // EXPECT_EQ does not end the test, so the removal runs even when the comparison fails.
    qputenv("TARVELIN_INSTALACAO", path.toUtf8());
    EXPECT_EQ(InstallationSettings::locate(), path);
    qunsetenv("TARVELIN_INSTALACAO");
    EXPECT_NE(InstallationSettings::locate(), path);
}

} // namespace

namespace {

// The file's mode bits as the system holds them.
int modo(const QString& path) {
    // The mask drops the file type and keeps the permission bits: 0100600 for a regular file
    // becomes 0600. A failed stat gives -1, which equals no mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST(InstallationSettings, AFileTheProgramCreatesIsOwnerOnly) {
    TempDir dir;
    // The folder "novo" does not exist, so the first setValue creates both folder and file, and
    // the password is in the file from that write on.
    const QString path = dir.file(QStringLiteral("novo/instalacao.ini"));
    InstallationSettings settings(path);
    settings.setValue(Key::AppServerPassword, QStringLiteral("s3nha"));
    EXPECT_EQ(modo(path), 0600);
    settings.setValue(Key::AppServerUser, QStringLiteral("tarvelin"));
    EXPECT_EQ(modo(path), 0600) << "a later write keeps it so";
    EXPECT_EQ(InstallationSettings(path).appServerPassword(), QStringLiteral("s3nha"));
    EXPECT_TRUE(InstallationSettings::avisoDePermissoes(path).isEmpty());
}

TEST(InstallationSettings, WarnsWhenOthersCanReadTheFile) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("instalacao.ini"), "[ServidorAplicacao]\r\nSenha=x\r\n");
    // This is the 0600 base, and a row adds its extra bits to it. setPermissions replaces the
    // whole set, so nothing carries over from the row before.
    const auto dono =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    struct Caso {
        const char* nome;
        QFileDevice::Permissions extra;
        bool aviso;
    };
    // Group write alone (0620) also warns, since another user could then change the settings
    // without being able to read them.
    const Caso casos[] = {
        {"0600", {}, false},
        {"0644", QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
        {"0640", QFileDevice::ReadGroup, true},
        {"0604", QFileDevice::ReadOther, true},
        {"0620", QFileDevice::WriteGroup, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_TRUE(QFile::setPermissions(path, dono | c.extra));
        const QString aviso = InstallationSettings::avisoDePermissoes(path);
        EXPECT_EQ(!aviso.isEmpty(), c.aviso) << aviso.toStdString();
        if (c.aviso) {
            EXPECT_TRUE(aviso.contains(QStringLiteral("outros usuários"))) << aviso.toStdString();
        }
    }
    // A file that does not exist has nothing to expose, so no warning is given for it.
    EXPECT_TRUE(InstallationSettings::avisoDePermissoes(dir.file(QStringLiteral("ausente.ini"))).isEmpty());
}

} // namespace
