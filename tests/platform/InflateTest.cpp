#include "Inflate.h"
#include "Exception.h"
#include "TempDir.h"
#include "Zip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <zlib.h>

namespace {

QByteArray zlibStream(const QByteArray& dados) {
    uLongf tamanho = compressBound(static_cast<uLong>(dados.size()));
    QByteArray out(static_cast<qsizetype>(tamanho), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &tamanho,
             reinterpret_cast<const Bytef*>(dados.constData()), static_cast<uLong>(dados.size()));
    out.truncate(static_cast<qsizetype>(tamanho));
    return out;
}

const QByteArray documento = QByteArrayLiteral("<resNFe><chNFe>35</chNFe><xNome>Ação Ltda</xNome></resNFe>");

} // namespace

TEST(Descompactar, ReadsGzipZlibAndTheFirstZipEntry) {
    EXPECT_EQ(descompactar(compactarGzip(documento), 1024), documento);
    EXPECT_EQ(descompactar(zlibStream(documento), 1024), documento);

    TempDir dir;
    zipSingleFile(dir.file(QStringLiteral("doc.zip")), QStringLiteral("doc.xml"),
                  dir.write(QStringLiteral("doc.xml"), documento));
    EXPECT_EQ(descompactar(TempDir::read(dir.file(QStringLiteral("doc.zip"))), 1024), documento);
}

TEST(Descompactar, RefusesDamagedTruncatedAndOversizedData) {
    const QByteArray gzip = compactarGzip(documento);
    QByteArray danificado = gzip;
    danificado[danificado.size() / 2] = static_cast<char>(danificado[danificado.size() / 2] ^ 0x5a);
    struct Caso {
        const char* nome;
        QByteArray dados;
    };
    const Caso estragados[] = {
        {"plain text is not compressed data", QByteArrayLiteral("<nfeProc/>")},
        {"damaged", danificado},
        {"a stream cut short", gzip.left(gzip.size() - 12)},
        {"nothing", QByteArray()},
    };
    for (const Caso& caso : estragados) {
        bool excedeu = true;
        EXPECT_FALSE(descompactar(caso.dados, 1024, &excedeu)) << caso.nome;
        EXPECT_FALSE(excedeu) << caso.nome << ": damage is not size";
    }

    // A small stream that grows large is stopped at the limit, not after filling memory.
    const QByteArray bomba = compactarGzip(QByteArray(4 * 1024 * 1024, 'a'));
    EXPECT_LT(bomba.size(), 10 * 1024);
    bool excedeu = false;
    EXPECT_FALSE(descompactar(bomba, 1024 * 1024, &excedeu));
    EXPECT_TRUE(excedeu);
    EXPECT_EQ(descompactar(bomba, 4 * 1024 * 1024, &excedeu)->size(), 4 * 1024 * 1024);
    EXPECT_FALSE(excedeu);

    // A zip entry is judged by the size it declares, before it is read.
    TempDir dir;
    zipSingleFile(dir.file(QStringLiteral("grande.zip")), QStringLiteral("grande.xml"),
                  dir.write(QStringLiteral("grande.xml"), QByteArray(64 * 1024, 'a')));
    EXPECT_FALSE(descompactar(TempDir::read(dir.file(QStringLiteral("grande.zip"))), 1024, &excedeu));
    EXPECT_TRUE(excedeu);
}

// A file whose permissions cannot be set (here the test thread's name in /proc, which takes bytes
// but no mode, reached through a link where the entry goes) stops the extraction with the reason:
// a program without its executable bit would not start after the update.
TEST(ExtrairZip, PermissionsThatCannotBeSetStopTheExtraction) {
    const QString nomeDaThread = QStringLiteral("/proc/thread-self/comm");
    QFile nome(nomeDaThread);
    if (!nome.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /proc here";
    const QByteArray nomeAntes = nome.readAll().trimmed();
    nome.close();

    TempDir dir;
    const QString zip = dir.file(QStringLiteral("pacote.zip"));
    zipSingleFile(zip, QStringLiteral("programa"), dir.write(QStringLiteral("programa.txt"), "extrai"));
    const QString destino = dir.file(QStringLiteral("destino"));
    ASSERT_TRUE(QDir().mkpath(destino));
    ASSERT_TRUE(QFile::link(nomeDaThread, destino + QStringLiteral("/programa")));
    QString falha;
    try {
        extrairZip(zip, destino, LimitesExtracao());
    } catch (const Exception& e) {
        falha = e.message();
    }
    if (nome.open(QIODevice::WriteOnly))
        nome.write(nomeAntes);
    EXPECT_TRUE(falha.startsWith(QStringLiteral("Não foi possível ajustar as permissões de ") + destino +
                                 QStringLiteral("/programa: ")))
        << falha.toStdString();

    // The same archive into a plain folder: extracted, readable by all, not executable.
    const QString limpo = dir.file(QStringLiteral("limpo"));
    ASSERT_TRUE(QDir().mkpath(limpo));
    EXPECT_EQ(extrairZip(zip, limpo, LimitesExtracao()), QStringList{QStringLiteral("programa")});
    EXPECT_EQ(TempDir::read(limpo + QStringLiteral("/programa")), QByteArray("extrai"));
    EXPECT_TRUE(QFile::permissions(limpo + QStringLiteral("/programa")) & QFileDevice::ReadOther);
}
