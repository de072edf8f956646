/*
 * Exercises an INI reader and writer on temporary files and on text held in memory. Reads follow
 * the Windows profile rules: names match without regard to case, and the first of repeated
 * sections or keys wins. A write changes just the line it concerns and goes to disk at once, which
 * the tests confirm by reading the file or opening a second object on the same path. An object
 * made from memory has no file name and keeps its writes to itself.
 */
#include "IniFile.h"
#include "Exception.h"
#include "TempDir.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One text holds the awkward cases the tests below rely on: blanks around a name and its value,
// both kinds of quotes, a repeated key, a comment containing "=", and a section that returns in
// other case after another one.
const QByteArray sample = "; settings written by hand\r\n"
                          "[Conexao]\r\n"
                          "  TLS = 2  \r\n"
                          "Host=\"servidor.local\"\r\n"
                          "tls=9\r\n"
                          "; a comment = not a key\r\n"
                          "\r\n"
                          "[Outra]\r\n"
                          "Nome='Ação'\r\n"
                          "[CONEXAO]\r\n"
                          "Porta=8893\r\n";

TEST(IniFile, ReadsWithTheWindowsProfileRules) {
    TempDir dir;
    // The accented file name makes the test cover paths outside ASCII as well.
    IniFile ini(dir.write(QStringLiteral("configuração.ini"), sample));

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"conexao", "tls", "2"},                 // names ignore case and blanks; first repeat wins
        {" CONEXAO ", "HOST", "servidor.local"}, // enclosing quotes removed
        {"Outra", "nome", "Ação"},               // UTF-8 text kept
        {"Conexao", "; a comment", "(default)"}, // comments are not keys
        {"Conexao", "Porta", "(default)"},       // a repeated section is not read
        {"Nada", "TLS", "(default)"},            // missing section
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                 QStringLiteral("(default)")),
                  QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Conexao"), QStringLiteral("TLS"), 0), 2);
    // "servidor.local" is not a number, so the caller's default of 7 comes back instead of 0 or an
    // exception.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Conexao"), QStringLiteral("Host"), 7), 7);
    // The stored value is 2, so true is not limited to 1.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Conexao"), QStringLiteral("TLS"), false));
    // The repeated tls is listed once, in the spelling of its first line, and Porta is absent
    // because it stands in the second copy of the section.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("conexao")),
              QStringList({QStringLiteral("TLS"), QStringLiteral("Host")}));
    EXPECT_EQ(ini.ReadSections(), QStringList({QStringLiteral("Conexao"), QStringLiteral("Outra")}));
}

TEST(IniFile, MissingFileReadsDefaultsAndIsCreatedOnWrite) {
    TempDir dir;
    // The folder "sub" does not exist yet. Reading must not mind that, and the first write has to
    // create it along with the file.
    const QString path = dir.file(QStringLiteral("sub/Sistema.ini"));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));

    ini.WriteString(QStringLiteral("Usuario"), QStringLiteral("Nome"), QStringLiteral("João"));
    // A new object has nothing in memory, so finding the value proves that WriteString saved it
    // without a separate call.
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("USUARIO"), QStringLiteral("nome"), QString()),
              QStringLiteral("João"));
}

TEST(IniFile, WritesKeepTheOtherLinesAndTheirOrder) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("c.ini"), sample);
    IniFile ini(path);
    // The first matching line is rewritten in place: "  TLS = 2  " becomes "TLS=3", with the
    // file's spelling of the name rather than the caller's and without the blanks. The later tls=9
    // stays as it was.
    ini.WriteString(QStringLiteral("conexao"), QStringLiteral("tls"), QStringLiteral("3"));
    // A new key goes at the end of its own section, before the [CONEXAO] header. Appended to the
    // end of the file it would belong to another section.
    ini.WriteString(QStringLiteral("Outra"), QStringLiteral("Novo"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("Terceira"), QStringLiteral("K"), QStringLiteral("v"));

    const QByteArray expected = "; settings written by hand\r\n"
                                "[Conexao]\r\n"
                                "TLS=3\r\n"
                                "Host=\"servidor.local\"\r\n"
                                "tls=9\r\n"
                                "; a comment = not a key\r\n"
                                "\r\n"
                                "[Outra]\r\n"
                                "Nome='Ação'\r\n"
                                "Novo=1\r\n"
                                "[CONEXAO]\r\n"
                                "Porta=8893\r\n"
                                "[Terceira]\r\n"
                                "K=v\r\n";
    EXPECT_EQ(TempDir::read(path), expected);
    EXPECT_EQ(ini.toData(), expected) << "the text a caller saves itself is the one written";

    ini.DeleteKey(QStringLiteral("OUTRA"), QStringLiteral("novo"));
    ini.EraseSection(QStringLiteral("conexao")); // both copies of the section go
    // Reopening shows what is on disk. Had only the first [Conexao] been erased, the second copy
    // would now be the first match and the section would still exist.
    const IniFile again(path);
    EXPECT_FALSE(again.SectionExists(QStringLiteral("Conexao")));
    EXPECT_FALSE(again.ValueExists(QStringLiteral("Outra"), QStringLiteral("Novo")));
    EXPECT_TRUE(again.ValueExists(QStringLiteral("Outra"), QStringLiteral("Nome")));
}

TEST(IniFile, ReadsFilesSavedInTheWindowsCodePage) {
    TempDir dir;
    // Byte E3 is "ã" in Windows-1252, but followed by "o" it is not valid UTF-8. The reader must
    // notice that and use the code page instead.
    IniFile ini(dir.write(QStringLiteral("l.ini"), "[S]\nNome=Conex\xe3o\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Nome"), QString()),
              QStringLiteral("Conexão"));
}

TEST(IniFile, AFailedWriteChangesNeitherDiskNorMemory) {
    TempDir dir;
    const QString blocker = dir.write(QStringLiteral("blocker"), "a file, not a folder");
    // A path below a regular file can be neither created nor opened, so the save fails whatever
    // rights the test runs with.
    IniFile ini(blocker + QStringLiteral("/x.ini"));
    EXPECT_THROW(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")), Exception);
    // The value must not stay in memory after the exception, or the program would go on with a
    // setting that is gone at the next start.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("K")));
}

TEST(IniFile, TablesFromMemoryNeverTouchTheDisk) {
    IniFile ini = IniFile::fromData("[NFe_SP_P]\nNFeDistribuicaoDFe_1.00=https://exemplo/ws\n");
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("nfe_sp_p"), QStringLiteral("NFeDistribuicaoDFe_1.00"), QString()),
        QStringLiteral("https://exemplo/ws"));
    ini.WriteString(QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("X"), QStringLiteral("Y"), QString()), QStringLiteral("Z"));
    EXPECT_TRUE(ini.fileName().isEmpty());
    // The input had bare line feeds, yet the text comes out with CR LF, and the new section
    // follows the existing one.
    EXPECT_EQ(ini.toData(),
              QByteArray("[NFe_SP_P]\r\nNFeDistribuicaoDFe_1.00=https://exemplo/ws\r\n[X]\r\nY=Z\r\n"));
}

} // namespace
