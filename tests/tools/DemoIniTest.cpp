// The demo's installation file across starts: made whole the first time, then only the values the
// demo owns are set again, and whatever the user wrote in it stays.

#include "IniFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

namespace {

struct Execucao {
    int codigo = -1;
    QString erro;
};

Execucao demoIni(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral(TARVELIN_DEMO_INI), argumentos);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, p.errorString()};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

// The keys of one start, as scripts/demo.sh gives them: the ports change from start to start.
QStringList umaPartida(const QString& arquivo, int porta, int portaSmtp) {
    return {QStringLiteral("--arquivo"),
            arquivo,
            QStringLiteral("--definir"),
            QStringLiteral("ServidorAplicacao/Host=localhost"),
            QStringLiteral("--definir"),
            QStringLiteral("ServidorAplicacao/Porta=%1").arg(porta),
            QStringLiteral("--inicial"),
            QStringLiteral("ServidorAplicacao/Usuario=tarvelin"),
            QStringLiteral("--inicial"),
            QStringLiteral("ServidorAplicacao/Senha=tarvelin"),
            QStringLiteral("--definir"),
            QStringLiteral("SMTP/Porta=%1").arg(portaSmtp),
            QStringLiteral("--inicial"),
            QStringLiteral("Site/Endereco=https://www.tarvelin.demo"),
            QStringLiteral("--definir"),
            QStringLiteral(
                "Atualizacao/ChavePublica=-----BEGIN PUBLIC KEY-----MIIB/a+b==-----END PUBLIC KEY-----")};
}

mode_t modo(const QString& arquivo) {
    struct stat st {};
    return ::stat(QFile::encodeName(arquivo).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(DemoIni, AFirstStartMakesTheWholeFileOwnerOnly) {
    TempDir dir;
    const QString arquivo = dir.file(QStringLiteral("instalacao.ini"));
    const Execucao e = demoIni(umaPartida(arquivo, 41001, 42001));
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    EXPECT_EQ(modo(arquivo), 0600u) << "it holds the server's and the mail server's accounts";
    const IniFile ini(arquivo);
    EXPECT_EQ(ini.ReadString(QStringLiteral("ServidorAplicacao"), QStringLiteral("Porta"), {}),
              QStringLiteral("41001"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("ServidorAplicacao"), QStringLiteral("Senha"), {}),
              QStringLiteral("tarvelin"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Site"), QStringLiteral("Endereco"), {}),
              QStringLiteral("https://www.tarvelin.demo"));
    // The value is everything after the first "=": a key in PEM text keeps its slashes and "=".
    EXPECT_EQ(ini.ReadString(QStringLiteral("Atualizacao"), QStringLiteral("ChavePublica"), {}),
              QStringLiteral("-----BEGIN PUBLIC KEY-----MIIB/a+b==-----END PUBLIC KEY-----"));
}

// What a user writes between two starts survives the second; the demo's own values follow the new
// ports. Each case is a file as the user left it after the first start.
TEST(DemoIni, ASecondStartKeepsWhatTheUserWrote) {
    struct Caso {
        const char* nome;
        const char* secao;
        const char* chave;
        const char* esperado; // what the second start leaves
    };
    const Caso casos[] = {
        {"a key added to a section of the demo's", "Portal", "TempoLimiteSegundos", "45"},
        {"a key in a section of the user's own", "SuporteRemoto", "Programa", "/opt/suporte/rodar"},
        {"a key the demo wrote only the first time, changed", "ServidorAplicacao", "Senha", "outra"},
        {"a key the demo wrote only the first time, changed", "Site", "Endereco", "https://exemplo.test"},
        {"an owned key, in other case", "servidoraplicacao", "PORTA", "41002"},
        {"an owned key", "SMTP", "Porta", "42002"},
    };
    TempDir dir;
    const QString arquivo = dir.file(QStringLiteral("instalacao.ini"));
    ASSERT_EQ(demoIni(umaPartida(arquivo, 41001, 42001)).codigo, 0);
    {
        IniFile ini(arquivo); // the user's editor, in effect
        ini.WriteString(QStringLiteral("Portal"), QStringLiteral("TempoLimiteSegundos"),
                        QStringLiteral("45"));
        ini.WriteString(QStringLiteral("SuporteRemoto"), QStringLiteral("Programa"),
                        QStringLiteral("/opt/suporte/rodar"));
        ini.WriteString(QStringLiteral("ServidorAplicacao"), QStringLiteral("Senha"),
                        QStringLiteral("outra"));
        ini.WriteString(QStringLiteral("Site"), QStringLiteral("Endereco"),
                        QStringLiteral("https://exemplo.test"));
    }
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("; written by hand\r\n[Seguranca]\r\nModuloPKCS11=/usr/lib/modulo.so\r\n");
    f.close();

    const Execucao e = demoIni(umaPartida(arquivo, 41002, 42002));
    ASSERT_EQ(e.codigo, 0) << e.erro.toStdString();
    const IniFile ini(arquivo);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(ini.ReadString(QLatin1String(c.secao), QLatin1String(c.chave), QStringLiteral("(none)")),
                  QLatin1String(c.esperado));
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("Seguranca"), QStringLiteral("ModuloPKCS11"), {}),
              QStringLiteral("/usr/lib/modulo.so"));
    EXPECT_TRUE(TempDir::read(arquivo).contains("; written by hand\r\n")) << "comments stay";
    EXPECT_EQ(ini.ReadSection(QStringLiteral("ServidorAplicacao")).size(), 4) << "no key twice";
    EXPECT_EQ(modo(arquivo), 0600u);
}

// A file an older demo wrote whole at every start (lines ended by LF alone) is taken as the user's:
// its keys are kept and only the owned ones change.
TEST(DemoIni, AFileOfAnOlderDemoIsKept) {
    TempDir dir;
    const QString arquivo = dir.write(QStringLiteral("instalacao.ini"),
                                      "[ServidorAplicacao]\nHost=localhost\nPorta=39000\nUsuario=tarvelin\n"
                                      "Senha=tarvelin\n[SuporteRemoto]\nPrograma=/opt/suporte/rodar\n");
    ASSERT_EQ(demoIni(umaPartida(arquivo, 41003, 42003)).codigo, 0);
    const IniFile ini(arquivo);
    EXPECT_EQ(ini.ReadString(QStringLiteral("ServidorAplicacao"), QStringLiteral("Porta"), {}),
              QStringLiteral("41003"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SuporteRemoto"), QStringLiteral("Programa"), {}),
              QStringLiteral("/opt/suporte/rodar"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Site"), QStringLiteral("Endereco"), QStringLiteral("(none)")),
              QStringLiteral("(none)"))
        << "a value given for a new file only is not added to one that exists";
}

// A value that is not SECAO/CHAVE=VALOR on one line is refused before anything is written.
TEST(DemoIni, RefusesAValueThatWouldBreakTheFile) {
    const char* recusados[] = {"Portal/Endereco=a\nb",
                               "Portal/Endereco=a\rb",
                               "PortalEndereco=x",
                               "=Portal/x",
                               "/Chave=x",
                               "Secao/=x",
                               "Se]cao/Chave=x"};
    TempDir dir;
    const QByteArray antes = "[Portal]\r\nEndereco=https://antes.test\r\n";
    const QString arquivo = dir.write(QStringLiteral("instalacao.ini"), antes);
    for (const char* r : recusados) {
        SCOPED_TRACE(r);
        const Execucao e = demoIni(
            {QStringLiteral("--arquivo"), arquivo, QStringLiteral("--definir"), QString::fromUtf8(r)});
        EXPECT_EQ(e.codigo, 2) << e.erro.toStdString();
        EXPECT_EQ(TempDir::read(arquivo), antes);
    }
}

} // namespace
