/*
 * Runs an update from the server's answer through signature check to file swap, and checks that a
 * refusal or failure keeps the installed files as they were. Folder tests start from
 * instalacaoAtual in a fresh TempDir; failures compare retrato snapshots, successes go through
 * esperarInstalado. pacoteDaResposta is tested alone, instalar gets a zip already on disk, and
 * executar talks to a live AppServerProcess. instalar works with an empty key where executar
 * refuses one, so the signature tests go through executar.
 */
#include "AppServerProcess.h"
#include "AssinaturaRsa.h"
#include "AtualizacaoSistema.h"
#include "Exception.h"
#include "PacoteAtualizacao.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

using namespace AtualizacaoSistema;

// Every file under `pasta` with its content and mode, to see that nothing changed.
QMap<QString, QByteArray> retrato(const QString& pasta) {
    // Keys are relative paths in a sorted map, so the order of the walk does not matter. Hidden
    // entries are included because the staging names start with a dot.
    QMap<QString, QByteArray> r;
    QDirIterator it(pasta, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString c = it.next();
        const QFileInfo info(c);
        // A file's permissions are appended to its bytes as a decimal number, so a restored
        // program that lost its execute bit also counts as a change. For a folder only its
        // existence is recorded.
        r[QDir(pasta).relativeFilePath(c)] =
            info.isDir() ? QByteArray("<pasta>")
                         : TempDir::read(c) + QByteArray::number(int(info.permissions()));
    }
    return r;
}

// An installation folder with the two programs of the running version and an old backup.
void instalacaoAtual(const TempDir& dir) {
    dir.write(QStringLiteral("Tarvelin"), "tarvelin 6.50");
    dir.write(QStringLiteral("Zededa"), "zededa 6.50");
    dir.write(QStringLiteral("TarvelinBackup"), "tarvelin 6.40");
    dir.write(QStringLiteral("instalacao.ini"), "[ServidorAplicacao]\n");
    QDir(dir.path()).mkpath(QStringLiteral("upDownload"));
}

// The programs carry 0755, while Ajuda.pdf leaves its mode to the default of Entrada and must end
// up not executable. The folder entry has a trailing slash, no content and S_IFDIR.
const std::vector<Entrada> pacoteBom{
    {QStringLiteral("Tarvelin"), "tarvelin 6.60", S_IFREG | 0755},
    {QStringLiteral("Zededa"), "zededa 6.60", S_IFREG | 0755},
    {QStringLiteral("Manual/"), {}, S_IFDIR | 0755},
    {QStringLiteral("Manual/Ajuda.pdf"), "%PDF manual 6.60"},
};

void esperarInstalado(const TempDir& dir) {
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Tarvelin"))), "tarvelin 6.60");
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Zededa"))), "zededa 6.60");
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Manual/Ajuda.pdf"))), "%PDF manual 6.60");
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Tarvelin"))).isExecutable());
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("Manual/Ajuda.pdf"))).isExecutable());
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("TarvelinBackup"))), "tarvelin 6.50")
        << "an earlier backup is replaced by the running program";
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("VidiriZodove"))), "zededa 6.50");
    // Without QDir::Hidden these dot names would not be listed, and the check would pass even with
    // leftovers.
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral(".atualizacao-*"), QStringLiteral(".anteriores-*")},
                             QDir::AllEntries | QDir::Hidden),
              QStringList())
        << "no staging left behind";
}

} // namespace

TEST(Atualizacao, ThePackageIsTakenFromItsMemberInAnyCaseAndStrictBase64Only) {
    // An empty expected array means the answer is refused. The three zero bytes are built from a
    // count, because a plain literal would end at its first zero.
    const struct {
        const char* resposta;
        QByteArray pacote;
    } casos[] = {
        {R"({"UPDATE":"UEsFBg=="})", QByteArray("PK\x05\x06")},
        {R"({"update":"UEsFBg=="})", QByteArray("PK\x05\x06")},
        {R"({"Update":"AAAA","OUTRO":"x"})", QByteArray(3, '\0')},
        {R"({"OUTRO":"UEsFBg=="})", {}},
        {R"({"UPDATE":"UEsF Bg=="})", {}},
        {R"({"UPDATE":"UEsF!g=="})", {}},
        {R"({"UPDATE":""})", {}},
        {R"({"UPDATE":12})", {}},
        {R"(ERRO GET: 500)", {}},
        {R"([{"UPDATE":"UEsFBg=="}])", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        EXPECT_EQ(pacoteDaResposta(c.resposta, "UPDATE"), c.pacote);
    }
}

TEST(Atualizacao, AGoodPackageReplacesBothProgramsAndKeepsBackups) {
    TempDir dir;
    instalacaoAtual(dir);
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(pacoteBom));
    // The braces hold the folder, the signing key and the limits. The key can stay empty because
    // instalar is called directly, and the limits keep their initial values, which admit this
    // package.
    Configuracao cfg{dir.path(), QString(), {}};
    instalar(zip, cfg, TRestServerConfig().log());
    esperarInstalado(dir);
}

TEST(Atualizacao, APackageThatCouldLeaveTheFolderOrFillTheDiskChangesNothing) {
    const QByteArray grande(4096, 'x');
    // With the limits of 1000 bytes and three entries set below, 4096 bytes is too large alone,
    // two entries of 600 fit singly but add up to 1200, and four tiny entries are one too many.
    // The broken zip keeps its first 60 bytes and so loses the central directory at its end. Where
    // a valid Tarvelin comes first, it must not be installed before the bad entry is noticed.
    const struct {
        const char* caso;
        QByteArray zip;
    } casos[] = {
        {"a step up", zipCom({{QStringLiteral("Tarvelin"), "novo"}, {QStringLiteral("../x"), "fora"}})},
        {"a step up inside", zipCom({{QStringLiteral("Manual/../../x"), "fora"}})},
        {"an absolute path",
         zipCom({{QStringLiteral("Tarvelin"), "novo"}, {QStringLiteral("/tmp/x"), "fora"}})},
        {"a backslash", zipCom({{QStringLiteral("..\\x"), "fora"}})},
        {"a symbolic link", zipCom({{QStringLiteral("Tarvelin"), "novo"},
                                    {QStringLiteral("ligacao"), "/etc/passwd", S_IFLNK | 0777}})},
        {"a device", zipCom({{QStringLiteral("dispositivo"), "", S_IFCHR | 0644}})},
        {"an oversized entry", zipCom({{QStringLiteral("Tarvelin"), grande}})},
        {"too much together",
         zipCom({{QStringLiteral("a"), grande.left(600)}, {QStringLiteral("b"), grande.left(600)}})},
        {"too many entries", zipCom({{QStringLiteral("1"), "1"},
                                     {QStringLiteral("2"), "2"},
                                     {QStringLiteral("3"), "3"},
                                     {QStringLiteral("4"), "4"}})},
        {"a broken zip", zipCom(pacoteBom).left(60)},
        {"not a zip", QByteArray("isto não é um zip")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        instalacaoAtual(dir);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), c.zip);
        // Taken after the zip is written, so the downloaded file must also still be there,
        // unchanged, after the refusal.
        const auto antes = retrato(dir.path());
        Configuracao cfg{dir.path(), QString(), {1000, 3}};
        EXPECT_THROW(instalar(zip, cfg, TRestServerConfig().log()), Exception);
        EXPECT_EQ(retrato(dir.path()), antes);
        // The snapshot sees only what is inside the folder, so a file written one level up is
        // looked for separately.
        EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("../x"))));
    }
}

TEST(Atualizacao, AFileThatCannotBeReplacedMidwayBringsEverythingBack) {
    TempDir dir;
    instalacaoAtual(dir);
    // A folder where the package puts a file: the swap fails after both programs were moved.
    dir.write(QStringLiteral("leiame.txt/guardado"), "do usuário");
    std::vector<Entrada> entradas = pacoteBom;
    entradas.push_back({QStringLiteral("leiame.txt"), "novo"});
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(entradas));
    const auto antes = retrato(dir.path());
    try {
        instalar(zip, Configuracao{dir.path(), QString(), {}}, TRestServerConfig().log());
        ADD_FAILURE() << "the installation should fail";
    } catch (const Exception& e) {
        // The exact text shows that the failure came from swapping leiame.txt and not from an
        // earlier check of the package.
        EXPECT_EQ(mensagemDe(e), QStringLiteral("Não foi possível substituir leiame.txt."));
    }
    auto depois = retrato(dir.path());
    depois.remove(QStringLiteral("Manual")); // the empty folder the package made stays
    // Equality means both programs are back at 6.50, TarvelinBackup holds 6.40 again, no
    // VidiriZodove remains and the user's file inside leiame.txt survived.
    EXPECT_EQ(depois, antes);
}

TEST(Atualizacao, OnlyAPackageSignedByThePublishersKeyIsInstalled) {
    const Publicador publicador;
    const Publicador outro;
    TempDir fontes;
    const QByteArray pacote = zipCom(pacoteBom);
    const QString arquivo = fontes.write(QStringLiteral("pacote.zip"), pacote);
    const QString boa = fontes.write(QStringLiteral("boa.sig"), publicador.assinar(pacote));
    const QString deOutro = fontes.write(QStringLiteral("outro.sig"), outro.assinar(pacote));
    QByteArray alterado = pacote;
    // Flipping one bit in the middle keeps the length the same, so only a signature check over the
    // content can tell the two packages apart. pacote itself is not touched.
    alterado[alterado.size() / 2] = char(alterado[alterado.size() / 2] ^ 1);
    const QString deOutroPacote = fontes.write(QStringLiteral("alterado.sig"), publicador.assinar(alterado));
    const QString vazia = fontes.write(QStringLiteral("vazia.sig"), {});
    // The key as a settings line holds it: without its line breaks.
    const QString chaveNumaLinha = QString(publicador.chavePublica()).remove(u'\n');

    // The two cases with a missing or malformed key use the same good signature as the accepted
    // ones: without a usable key the update is refused, and the check is not skipped.
    const struct {
        const char* caso;
        QStringList argumentos;
        QString chave;
        Resultado resultado;
    } casos[] = {
        {"a good signature",
         {QStringLiteral("--update-signature"), boa},
         publicador.chavePublica(),
         Resultado::Instalado},
        {"the key on one line",
         {QStringLiteral("--update-signature"), boa},
         chaveNumaLinha,
         Resultado::Instalado},
        {"no key set", {QStringLiteral("--update-signature"), boa}, QString(), Resultado::NaoBaixado},
        {"a key that is no key",
         {QStringLiteral("--update-signature"), boa},
         QStringLiteral("-----BEGIN PUBLIC KEY-----AAAA-----END PUBLIC KEY-----"),
         Resultado::NaoBaixado},
        {"no signature", {}, publicador.chavePublica(), Resultado::NaoBaixado},
        {"an empty signature",
         {QStringLiteral("--update-signature"), vazia},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
        {"another key's signature",
         {QStringLiteral("--update-signature"), deOutro},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
        {"the signature of other bytes",
         {QStringLiteral("--update-signature"), deOutroPacote},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Package and signature are start arguments, so each case needs its own server. With empty
        // argumentos the server has a package but no signature for it.
        AppServerProcess servidor(QStringList{QStringLiteral("--update-file"), arquivo} + c.argumentos);
        TempDir dir;
        instalacaoAtual(dir);
        const auto antes = retrato(dir.path());
        QString motivo;
        EXPECT_EQ(executar(servidor.config(), Configuracao{dir.path(), c.chave, {}}, &motivo), c.resultado)
            << motivo.toStdString();
        if (c.resultado == Resultado::Instalado) {
            esperarInstalado(dir);
        } else {
            EXPECT_EQ(retrato(dir.path()), antes) << "nothing leaves the download folder";
            EXPECT_FALSE(motivo.isEmpty());
        }
    }
}

TEST(Atualizacao, NoPackageOnTheServerChangesNothing) {
    const Publicador publicador;
    AppServerProcess servidor;
    TempDir dir;
    instalacaoAtual(dir);
    const auto antes = retrato(dir.path());
    // Without --update-file the server has no package, which ends as NaoBaixado. The key is a real
    // one, so it cannot be the cause.
    EXPECT_EQ(executar(servidor.config(), Configuracao{dir.path(), publicador.chavePublica(), {}}),
              Resultado::NaoBaixado);
    EXPECT_EQ(retrato(dir.path()), antes);
}

TEST(Atualizacao, StartUpDeletesTheBackupsOfAnUpdate) {
    TempDir dir;
    instalacaoAtual(dir);
    for (const char* nome :
         {"VidiriZodove", "TarvelinBackup.exe", "TarvelinRepositorioBackup.exe", "VidiriZodove.exe"})
        dir.write(QLatin1String(nome), "antigo");
    removerBackups(dir.path());
    QStringList restantes = QDir(dir.path()).entryList(QDir::Files);
    // This sort is case-sensitive and puts capitals first, as in the expected list; the default
    // order of QDir ignores case and would put instalacao.ini first.
    restantes.sort();
    EXPECT_EQ(restantes, (QStringList{QStringLiteral("Tarvelin"), QStringLiteral("Zededa"),
                                      QStringLiteral("instalacao.ini")}));
}
