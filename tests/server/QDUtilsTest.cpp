/*
 * Checks the TQDUtils routines by fixed inputs and expected outputs: text escaping, document masks
 * and check digits, fixed-width fields, month names, digests, zipping and the connection test. The
 * text routines are plain calls, mostly run from tables of cases. The zip test works in a
 * temporary folder and opens the result with libzip, independently of the code that wrote it. The
 * connection test listens on local ports, so it needs no outside network.
 */
#include "QDUtils.h"
#include "CompressaoOwners.h"
#include "Exception.h"
#include "Lancador.h"
#include "TempDir.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

namespace {

TEST(QDUtils, EscapesSqlForAPath) {
    EXPECT_EQ(TQDUtils::adjustParameter(QStringLiteral("a/b#c%d")), QStringLiteral("a[&]b(&)c(@)d"));
    // The marks are replaced one kind after the other, so text already holding them passes as is.
    EXPECT_EQ(TQDUtils::adjustParameter(QStringLiteral("[&]//")), QStringLiteral("[&][&][&]"));
}

// The number of digits picks the mask: 14 give the CNPJ form and 11 the CPF form. Input that is
// already masked comes out unchanged, because its marks are not counted as digits.
TEST(QDUtils, MasksDocuments) {
    struct Case {
        const char* in;
        bool format;
        const char* out;
    } cases[] = {
        {"12.345.678/0001-95", true, "12.345.678/0001-95"},
        {"12345678000195", true, "12.345.678/0001-95"},
        {"12345678909", true, "123.456.789-09"},
        {"12.345.678/0001-95", false, "12345678000195"},
        {"123,456", false, "123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TQDUtils::MascaraCNPJ(QString::fromLatin1(c.in), c.format), QString::fromLatin1(c.out));
    }
    EXPECT_EQ(TQDUtils::RemoveCaracter(QStringLiteral("a-b.c-d"), {u'-', u'.'}), QStringLiteral("abcd"));
}

TEST(QDUtils, ComputesAndChecksCheckDigits) {
    // Weighted 2 to 7 from the right, the digits give 3*2 + 3*3 + 5*4 + 1*5 + 6*6 + 2*7 = 90. 90
    // mod 11 is 2, which the true flag returns as it is; with false the digit is 11 - 2 = 9.
    EXPECT_EQ(TQDUtils::Modulo11(QStringLiteral("261533"), 9, false), QStringLiteral("9"));
    EXPECT_EQ(TQDUtils::Modulo11(QStringLiteral("261533"), 9, true), QStringLiteral("2"));
    EXPECT_THROW(TQDUtils::Modulo11(QStringLiteral("26a"), 9, false), EConvertError);

    struct Case {
        const char* document;
        bool valid;
    } cases[] = {
        {"111.444.777-35", true},      {"111.444.777-36", false},
        {"11144477735", true},         {"11.222.333/0001-81", true},
        {"11.222.333/0001-82", false}, {" 11222333000181 ", true},
        {"1122233300018", false},      {"", false},
        {"abc.def.ghi-jk", false}, // letters are not a document, not a crash
    };
    // Blanks around the number and missing punctuation are accepted, but 13 digits or an empty
    // text fit neither document and give false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(TQDUtils::ValidaCPF_CNPJ(QString::fromLatin1(c.document)), c.valid);
    }
}

// The last flag sets the side of both padding and cutting. With true the fill goes on the right
// and a long text keeps its start (ABCD); with false the fill goes on the left and the text keeps
// its end (EFGH).
TEST(QDUtils, FormatsFixedWidthFields) {
    struct Case {
        const char* text;
        int width;
        char fill;
        bool right;
        const char* out;
    } cases[] = {
        {"ação", 6, '0', true, "ACAO00"},
        {"ação", 6, '0', false, "00ACAO"},
        {"ABCDEFGH", 4, ' ', false, "EFGH"},
        {"ABCDEFGH", 4, ' ', true, "ABCD"},
        {"  x  ", 3, 'z', true, "XZZ"},         // trimmed; a letter fill comes out upper case
        {"a", 3, '.', false, "  A"},            // an unlisted fill character becomes a blank
        {"Ñoño Ü€Å", 8, '#', true, "NONO U  "}, // accents lose their mark, others become blanks
        {"1/2;<x>", 7, '*', true, "1/2;<X>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TQDUtils::FormataTexto(QString::fromUtf8(c.text), c.width, QLatin1Char(c.fill), c.right),
                  QString::fromUtf8(c.out));
    }
}

TEST(QDUtils, SmallTextRoutines) {
    EXPECT_EQ(TQDUtils::getNomeMes(QStringLiteral("3")), QStringLiteral("Março"));
    EXPECT_EQ(TQDUtils::getNomeMes(QStringLiteral("03")), QStringLiteral("Março"));
    EXPECT_EQ(TQDUtils::getNomeMes(QStringLiteral("12")), QStringLiteral("Dezembro"));
    EXPECT_EQ(TQDUtils::getNomeMes(QStringLiteral("13")), QString());
    EXPECT_EQ(TQDUtils::getNomeMes(QStringLiteral("010")), QString());

    EXPECT_TRUE(TQDUtils::isNumeric(QStringLiteral("0123")));
    EXPECT_FALSE(TQDUtils::isNumeric(QString()));
    EXPECT_FALSE(TQDUtils::isNumeric(QStringLiteral("12a")));
    EXPECT_FALSE(TQDUtils::isNumeric(QStringLiteral("١٢"))); // other scripts' digits are not digits here

    EXPECT_EQ(TQDUtils::geraMD5(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // The text is reduced to ASCII before hashing and é becomes a question mark, so texts that
    // differ only in such letters share one digest.
    EXPECT_EQ(TQDUtils::geraMD5(QStringLiteral("é")), TQDUtils::geraMD5(QStringLiteral("?")));

    LancadorSistema lancador;
    EXPECT_FALSE(TQDUtils::GetComputerNameFunc(lancador).isEmpty());
}

TEST(QDUtils, ZipsAFileIntoMemory) {
    TempDir dir;
    // 9 bytes repeated 200 times make 1800, so regular that deflate is sure to shrink them and the
    // size check below holds.
    const QByteArray content = QByteArray("<nfeProc>").repeated(200);
    const QString source = dir.write(QStringLiteral("nota.xml"), content);
    const QString temp = dir.file(QStringLiteral("temp"));

    QByteArray stream;
    // The last argument says whether the archive in the temp folder is deleted afterwards. It is
    // kept here and removed in the second call; the bytes reach the stream either way.
    ASSERT_TRUE(TQDUtils::CompactaArquivo(stream, source, temp, false));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/nota.xml.rar")));
    EXPECT_LT(stream.size(), content.size());

    // Read the archive back with libzip: one entry, the bare file name, the same bytes.
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which still belongs to stream, so stream must
    // stay unchanged while the archive is open.
    ZipSourcePtr src(
        zip_source_buffer_create(stream.constData(), static_cast<zip_uint64_t>(stream.size()), 0, &error));
    const ZipPtr owner(zip_open_from_source(src.get(), ZIP_RDONLY, &error));
    zip_error_fini(&error);
    // This check has to come before the release: when opening fails, libzip does not take the
    // source and src must still free it.
    ASSERT_NE(owner, nullptr);
    src.release(); // the archive holds it now
    zip_t* archive = owner.get();
    ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "nota.xml");
    zip_stat_t st;
    zip_stat_index(archive, 0, 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    QByteArray back(static_cast<qsizetype>(st.size), '\0');
    const ZipFilePtr f(zip_fopen_index(archive, 0, 0));
    ASSERT_NE(f, nullptr);
    zip_fread(f.get(), back.data(), st.size);
    EXPECT_EQ(back, content);

    ASSERT_TRUE(TQDUtils::CompactaArquivo(stream, source, temp, true));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/nota.xml.rar")));

    EXPECT_FALSE(TQDUtils::CompactaArquivo(stream, dir.file(QStringLiteral("nada.xml")), temp, true));

    // A regular file stands where the parent folder should be, so the temp folder cannot be
    // created. That throws, whereas a missing source file just above returns false.
    const QString blocker = dir.write(QStringLiteral("arquivo"), "x");
    try {
        TQDUtils::CompactaArquivo(stream, source, blocker + QStringLiteral("/sub"), true);
        ADD_FAILURE() << "zipped into a folder that cannot exist";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erro ao compactar arquivo. \r"))) << e.what();
    }
}

TEST(QDUtils, ChecksTheInternetThroughTheLaunchersAddresses) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port must be read before close(), since a closed server reports port 0.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    const auto url = [](quint16 port) { return QStringLiteral("http://127.0.0.1:%1/").arg(port); };
    // The refused address comes first, so a true result shows that the check goes on to the next
    // one. The listening server sends no HTTP reply, so an accepted connection is enough.
    LancadorSistema answering({url(closedPort), url(listening.serverPort())});
    EXPECT_TRUE(TQDUtils::IsNetConected(answering));
    LancadorSistema silent({url(closedPort)});
    EXPECT_FALSE(TQDUtils::IsNetConected(silent));
}

} // namespace
