#include "InstallationSettings.h"
#include "TempDir.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using Key = InstallationSettings::Key;

TEST(InstallationSettings, MissingKeysReadAsTheirDefaults) {
    TempDir dir;
    const InstallationSettings settings(dir.file(QStringLiteral("instalacao.ini")));
    EXPECT_EQ(settings.appServerHost(), QStringLiteral("localhost"));
    EXPECT_EQ(settings.appServerPort(), 8893);
    EXPECT_EQ(settings.cipherKey(), QStringLiteral("Tarvelin"));
    EXPECT_EQ(settings.cipherKey().size(), 8);
    EXPECT_GT(settings.appServerTimeoutSeconds(), 0);
    EXPECT_EQ(settings.internetCheckAddresses().size(), 1);
}

TEST(InstallationSettings, TheFileOverridesAndIsWritten) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("instalacao.ini"), "[servidoraplicacao]\r\nporta=9443\r\n"
                                                                     "[Pastas]\r\nDados=dados\r\n"
                                                                     "[Internet]\r\nEndereco1=\r\n");
    InstallationSettings settings(path);
    EXPECT_EQ(settings.appServerPort(), 9443);
    EXPECT_TRUE(settings.internetCheckAddresses().isEmpty()); // an emptied address is not checked
    EXPECT_EQ(settings.dataRoot(), QDir(QStringLiteral("dados")).absolutePath());

    settings.setValue(Key::CipherKey, QStringLiteral("OutraKey"));
    EXPECT_EQ(InstallationSettings(path).cipherKey(), QStringLiteral("OutraKey"));
}

TEST(InstallationSettings, TheEnvironmentCanNameTheFile) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("demo.ini"));
    qputenv("TARVELIN_INSTALACAO", path.toUtf8());
    EXPECT_EQ(InstallationSettings::locate(), path);
    qunsetenv("TARVELIN_INSTALACAO");
    EXPECT_NE(InstallationSettings::locate(), path);
}

} // namespace
