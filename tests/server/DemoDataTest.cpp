/*
 * Starts a server with its demonstration data and reads that data back through the REST client,
 * checking that the stored passwords open with the key a fresh installation uses.
 */
#include "AppServerProcess.h"
#include "InstallationSettings.h"
#include "QDUtils.h"
#include "QtPrinters.h"
#include "Rest.Entity.Tarvelin.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// The demonstration data lets a person log in: its passwords open with the installation's
// default cipher key.
TEST(DemoData, UsersLogInWithTheDefaultKey) {
    AppServerProcess server({QStringLiteral("--demo")});
    const TRestServerConfig config = server.config();
    TempDir dir;
    // Nothing has written this ini file, so cipherKey() finds no stored key and has to give the
    // default one.
    const QString key = InstallationSettings(dir.file(QStringLiteral("instalacao.ini"))).cipherKey();

    TFDMemTable users;
    users.FieldDefs().Add(QStringLiteral("KVUSU_EMAIL"), TFieldType::ftString, 100);
    users.FieldDefs().Add(QStringLiteral("KVUSU_SENHA"), TFieldType::ftString, 82);
    users.FieldDefs().Add(QStringLiteral("KVUSU_FUNCIONARIO_VESK"), TFieldType::ftString, 1);
    users.CreateDataSet();
    const QString reply =
        TRestEntityTarvelin(config, QStringLiteral("KV_USUARIO"), QStringLiteral("KVUSU_ID"))
            .get(users, QStringLiteral("SELECT * FROM dbo.KV_USUARIO ORDER BY KVUSU_ID"));
    ASSERT_FALSE(reply.startsWith(QStringLiteral("ERRO"))) << reply.toStdString();
    ASSERT_EQ(users.RecordCount(), 2);
    QStringList staff;
    for (users.First(); !users.Eof(); users.Next()) {
        // Mode "D" decrypts, so a key that differs from the one the demo data was encrypted with
        // shows here as a wrong password.
        EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"),
                                         users.FieldByName(QStringLiteral("KVUSU_SENHA"))->AsString(), key),
                  QStringLiteral("demo123"));
        staff << users.FieldByName(QStringLiteral("KVUSU_FUNCIONARIO_VESK"))->AsString();
    }
    // The order comes from ORDER BY KVUSU_ID: the lower id is the staff user, the higher one is
    // not.
    EXPECT_EQ(staff, QStringList({QStringLiteral("S"), QStringLiteral("N")}));

    TFDMemTable companies;
    // The inner join drops a company that has no CONFIGURACAO row, so the count of 2 also proves
    // that both are configured.
    TRestEntityTarvelin(config, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
        .get(companies, QStringLiteral("SELECT E.EMP_ID FROM dbo.EMPRESA E INNER JOIN dbo.CONFIGURACAO C ON "
                                       "C.CONFIG_FK_EMP = E.EMP_ID"));
    EXPECT_EQ(companies.RecordCount(), 2);
}

} // namespace
