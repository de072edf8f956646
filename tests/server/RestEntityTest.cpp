/*
 * Drives TRestEntityTarvelin against a real server process and checks both its answers and what
 * the server kept. Rows travel out of a TFDMemTable through put or post and come back through get
 * into a table whose declared fields decide how values are read. The text forms return a string
 * that the caller judges by its ERRO prefix or with Sucesso, while ler, inserir, atualizar and
 * excluir throw on failure. Most tests share one server and its database, so they tell their rows
 * apart by ids taken from the sequence. The blob tests at the end start a server on their own
 * database file or feed JSON straight to loadJsonRows.
 */
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "Exception.h"
#include "JsonRows.h"
#include "QDUtils.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

namespace {

// Keeps one server process for the whole suite, because starting one per test would be slow. Rows
// left by one test are therefore visible to the next: a new test has to filter by its own id or
// use a table that no other test writes.
class RestEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<AppServerProcess>();
        servidor = server->config();
    }
    // Ends the process when the suite finishes, instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { server.reset(); }

    // The company table as the registration window declares it.
    static void declareEmpresa(TFDMemTable& t) {
        t.FieldDefs().Add(QStringLiteral("EMP_ID"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("EMP_RAZAO"), TFieldType::ftString, 60);
        t.FieldDefs().Add(QStringLiteral("EMP_CNPJ"), TFieldType::ftString, 20);
        t.FieldDefs().Add(QStringLiteral("EMP_DATA_VENC_CERT"), TFieldType::ftDateTime);
        t.FieldDefs().Add(QStringLiteral("EMP_ARQ_CERTIFICADO"), TFieldType::ftBlob);
        t.CreateDataSet();
    }

    // Inserts a company the way every window does: layout read, id from the sequence, put.
    static int insertEmpresa(const QString& razao, const QString& cnpj, const QDateTime& vencimento) {
        TFDMemTable t;
        declareEmpresa(t);
        TRestEntityTarvelin entity(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
        // The condition 1=2 matches no row, so the reply is an empty array and the table is left
        // ready for Append.
        const QString layout = entity.get(t, QStringLiteral("SELECT * FROM dbo.EMPRESA WHERE 1=2"));
        EXPECT_EQ(layout, QStringLiteral("[]"));
        EXPECT_EQ(t.RecordCount(), 0);
        const int id = entity.getID(QStringLiteral("gera_id_empresa")); // sent upper case
        // The ASSERT macros need a function that returns void, so this helper uses EXPECT. It goes
        // on after a failure and still returns the id, even a bad one.
        EXPECT_GT(id, 0);
        t.Append();
        t.FieldByName(QStringLiteral("EMP_ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("EMP_RAZAO"))->SetAsString(razao);
        t.FieldByName(QStringLiteral("EMP_CNPJ"))->SetAsString(cnpj);
        t.FieldByName(QStringLiteral("EMP_DATA_VENC_CERT"))->SetAsDateTime(vencimento);
        t.FieldByName(QStringLiteral("EMP_ARQ_CERTIFICADO"))->SetAsBytes(QByteArray(100, '\x07'));
        t.Post();
        const QString answer = entity.put(t);
        EXPECT_TRUE(TRestEntityTarvelin::Sucesso(answer)) << answer.toStdString();
        return id;
    }

    static std::unique_ptr<AppServerProcess> server;
    // Tests copy this configuration before changing it, as the sequence test does to add a log; a
    // change made here would reach every later test of the suite.
    static inline TRestServerConfig servidor;
};

std::unique_ptr<AppServerProcess> RestEntity::server;

TEST_F(RestEntity, InsertsReadsUpdatesAndDeletesARow) {
    // The seconds are zero and no milliseconds are set, so the value can be compared for equality
    // after its trip through text.
    const QDateTime vencimento(QDate(2027, 3, 31), QTime(23, 59, 0));
    const int id =
        insertEmpresa(QStringLiteral("Comércio Alfa Ltda"), QStringLiteral("11.222.333/0001-81"), vencimento);
    const int next = TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
                         .getID(QStringLiteral("GERA_ID_EMPRESA"));
    EXPECT_EQ(next, id + 1); // each call takes a new number

    TFDMemTable t;
    declareEmpresa(t);
    TRestEntityTarvelin reader(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
    // SqlText::Id turns the id into SQL text. The statement is built by joining strings, so values
    // go through the SqlText helpers.
    const QString reply =
        reader.get(t, QStringLiteral("SELECT * FROM dbo.EMPRESA WHERE EMP_ID = ") + SqlText::Id(id));
    ASSERT_FALSE(reply.startsWith(QStringLiteral("ERRO"))) << reply.toStdString();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString(), QStringLiteral("Comércio Alfa Ltda"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_DATA_VENC_CERT"))->AsDateTime(), vencimento);
    // A blob travels as Base64 and is read back as the bytes that were stored.
    EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_ARQ_CERTIFICADO"))->AsBytes(), QByteArray(100, '\x07'));

    // An update that read two columns sends those two and what it set; the rest keeps its value.
    TFDMemTable partial;
    // All five fields are declared but the SELECT below returns two, which leaves three columns
    // that were declared and never read.
    declareEmpresa(partial);
    TRestEntityTarvelin updater(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
    updater.get(partial, QStringLiteral("SELECT EMP_ID, EMP_RAZAO FROM dbo.EMPRESA WHERE EMP_ID = ") +
                             SqlText::Id(id));
    ASSERT_EQ(partial.RecordCount(), 1);
    partial.Edit();
    partial.FieldByName(QStringLiteral("EMP_RAZAO"))->SetAsString(QStringLiteral("Comércio Alfa S.A."));
    partial.Post();
    EXPECT_TRUE(TRestEntityTarvelin::Sucesso(updater.post(partial, SqlText::Id(id))));

    reader.get(t, QStringLiteral("SELECT * FROM dbo.EMPRESA WHERE EMP_ID = ") + SqlText::Id(id));
    EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString(), QStringLiteral("Comércio Alfa S.A."));
    // The CNPJ and the certificate were among the fields not read into partial. Had post sent them
    // as nulls, this update would have erased them.
    EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_CNPJ"))->AsString(), QStringLiteral("11.222.333/0001-81"));
    EXPECT_FALSE(t.FieldByName(QStringLiteral("EMP_ARQ_CERTIFICADO"))->IsNull());

    EXPECT_TRUE(TRestEntityTarvelin::Sucesso(reader.delete_(t, SqlText::Id(id))));
    // t still holds the row from the read above, so this also checks that an empty answer clears
    // the old rows.
    EXPECT_EQ(reader.get(t, QStringLiteral("SELECT * FROM dbo.EMPRESA WHERE EMP_ID = ") + SqlText::Id(id)),
              QStringLiteral("[]"));
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(RestEntity, TextWithPathMarksQuotesAndAccentsTravelsIntact) {
    // Each mark can break a different step: the quote ends an SQL literal, the slash, # and % are
    // the ones adjustParameter replaces for the path, and ?, & and = have a meaning in a URL.
    const QString razao = QStringLiteral("D'Ávila / Filial #2 100% ação?&=");
    const int id = insertEmpresa(razao, QStringLiteral("1"), QDateTime(QDate(2026, 1, 2), QTime(8, 0)));

    struct Case {
        const char* name;
        QString condition;
    } cases[] = {
        {"equal", QStringLiteral("EMP_RAZAO = ") + SqlText::QuotedStr(razao)},
        {"case, accents and trailing blanks ignored",
         QStringLiteral("EMP_RAZAO = ") +
             SqlText::QuotedStr(QStringLiteral("d'avila / FILIAL #2 100% AÇÃO?&=   "))},
        {"like with the marks inside",
         QStringLiteral("EMP_RAZAO LIKE ") + SqlText::LikeContains(QStringLiteral("#2 100% ac"))},
        {"concatenation",
         QStringLiteral("'x' + EMP_RAZAO + 'y' = ") + SqlText::QuotedStr(u'x' + razao + u'y')},
    };
    // Every condition has to find the same single row, and the name read back must be the stored
    // one, with its own case and accents, even where the search text was written differently.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFDMemTable t;
        declareEmpresa(t);
        const QString reply =
            TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
                .get(t, QStringLiteral("SELECT EMP_ID, EMP_RAZAO FROM dbo.EMPRESA WHERE ") + c.condition);
        ASSERT_FALSE(reply.startsWith(QStringLiteral("ERRO"))) << reply.toStdString();
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_ID"))->AsInteger(), id);
        EXPECT_EQ(t.FieldByName(QStringLiteral("EMP_RAZAO"))->AsString(), razao);
    }
    // A literal % in the typed text is not a wildcard.
    TFDMemTable none;
    declareEmpresa(none);
    TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
        .get(none, QStringLiteral("SELECT EMP_ID FROM dbo.EMPRESA WHERE EMP_RAZAO LIKE ") +
                       SqlText::LikeContains(QStringLiteral("100%x")));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(RestEntity, ReadsDayFirstDateLiterals) {
    // The stored date is 5 February 2026 at 14:30. Day and month are both below 13, so swapping
    // them still gives a valid date and a wrong reading shows as a wrong match, not as an error.
    const int id = insertEmpresa(QStringLiteral("Datas"), QStringLiteral("2"),
                                 QDateTime(QDate(2026, 2, 5), QTime(14, 30)));
    // Limits the search to this test's row, so the count is 0 or 1 whatever dates other tests have
    // stored.
    const QString byId = QStringLiteral(" AND EMP_ID = ") + SqlText::Id(id);
    struct Case {
        const char* between;
        bool found;
    } cases[] = {
        {"'05.02.2026 00:00:00' AND '05.02.2026 23:59:59'", true},  // dd.mm.yyyy
        {"'2026-05-02 00:00:00' AND '2026-05-02 23:59:59'", true},  // yyyy-dd-mm, read day first
        {"'02.05.2026 00:00:00' AND '02.05.2026 23:59:59'", false}, // the 2nd of May
    };
    for (const Case& c : cases) {
        // '2026-05-02' is read as year, day, month, which is 5 February, and finds the row.
        // '02.05.2026' is 2 May and must not.
        SCOPED_TRACE(c.between);
        TFDMemTable t;
        declareEmpresa(t);
        TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
            .get(t, QStringLiteral("SELECT EMP_ID FROM dbo.EMPRESA WHERE EMP_DATA_VENC_CERT BETWEEN ") +
                        QString::fromLatin1(c.between) + byId);
        EXPECT_EQ(t.RecordCount(), c.found ? 1 : 0);
    }
}

TEST_F(RestEntity, TwoKeyUpdatePairsEachKeyWithItsColumn) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("PUD_FK_PERFIL_USUARIO"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("PUD_PERMISSAO_ACESSAR"), TFieldType::ftString, 1);
    t.CreateDataSet();
    // The two rows mirror each other on purpose. If the update paired the keys with the wrong
    // columns, it would still find a row, (7, 3), and report success; only reading both rows back
    // tells the cases apart.
    for (const auto& [perfil, opcao] : {std::pair{3, 7}, std::pair{7, 3}}) {
        t.Append();
        t.FieldByName(QStringLiteral("PUD_FK_PERFIL_USUARIO"))->SetAsInteger(perfil);
        t.FieldByName(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"))->SetAsInteger(opcao);
        t.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->SetAsString(QStringLiteral("N"));
        t.Post();
    }
    TRestEntityTarvelin table(servidor, QStringLiteral("PERFIL_USUARIO_DIREITO"),
                              QStringLiteral("PUD_FK_PERFIL_USUARIO"));
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(table.put(t)));

    // Holds just the column to change. The key values travel as arguments of post, so the table
    // needs no key fields.
    TFDMemTable change;
    change.FieldDefs().Add(QStringLiteral("PUD_PERMISSAO_ACESSAR"), TFieldType::ftString, 1);
    change.CreateDataSet();
    change.Append();
    change.Fields(0)->SetAsString(QStringLiteral("S"));
    change.Post();
    TRestEntityTarvelin twoKeys(servidor, QStringLiteral("PERFIL_USUARIO_DIREITO"),
                                QStringLiteral("PUD_FK_PERFIL_USUARIO"),
                                QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), false);
    // The values follow the order in which the constructor names the columns: 3 for
    // PUD_FK_PERFIL_USUARIO and 7 for PUD_FK_OPCAO_PROGRAMA.
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(twoKeys.post(change, QStringLiteral("3"), QStringLiteral("7"))));

    table.get(t, QStringLiteral("SELECT * FROM dbo.PERFIL_USUARIO_DIREITO ORDER BY PUD_FK_PERFIL_USUARIO"));
    // The SELECT has no filter, so this count holds as long as no other test of the suite writes
    // to this table. The sort puts (3, 7) first.
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString(),
              QStringLiteral("S")); // (3, 7)
    t.Next();
    EXPECT_EQ(t.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString(),
              QStringLiteral("N")); // (7, 3)
}

TEST_F(RestEntity, DashboardAndLastConsultationValues) {
    // These calls read the answer from a column named VALOR, so the table has to declare it. The
    // same table serves several calls, as each one loads its own reply.
    TFDMemTable valor;
    valor.FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftString, 60);
    valor.CreateDataSet();
    // No issued note: the server answers "[{}]", and the caller gets that text to interpret.
    EXPECT_EQ(TRestEntityTarvelin(servidor, TURLPainelPrincipal::tUrlPUltNFSaidaIntegrada)
                  .getInfoPainelPrincipal(valor, QStringLiteral("1")),
              QStringLiteral("[{}]"));
    // A count with nothing to count is the text "0", unlike the value reads around it, which give
    // "[{}]" when there is no row.
    EXPECT_EQ(TRestEntityTarvelin(servidor, TURLPainelPrincipal::tUrlPQtdeEntradaMes)
                  .getInfoPainelPrincipal(valor, QStringLiteral("1")),
              QStringLiteral("0"));
    // This has to run before the insert below, while company 1 has no consultation on record.
    EXPECT_EQ(TRestEntityTarvelin(servidor, QStringLiteral("TDSViewTarvelin/getUltimaConsulta"), false)
                  .getUiltmaConsulta(valor, QStringLiteral("1")),
              QStringLiteral("[{}]"));

    TFDMemTable consulta;
    consulta.FieldDefs().Add(QStringLiteral("CONS_FK_EMPRESA"), TFieldType::ftInteger);
    consulta.FieldDefs().Add(QStringLiteral("CONS_DTHR_CONSULTA_SEFAZ"), TFieldType::ftDateTime);
    consulta.CreateDataSet();
    consulta.Append();
    consulta.Fields(0)->SetAsInteger(1);
    // Day 1 of month 12 shows the order in the expected text: 01/12/2026 is day first, and swapped
    // parts would read 12/01.
    consulta.Fields(1)->SetAsDateTime(QDateTime(QDate(2026, 12, 1), QTime(9, 15, 0)));
    consulta.Post();
    ASSERT_TRUE(
        TRestEntityTarvelin::Sucesso(TRestEntityTarvelin(servidor, QStringLiteral("EMPRESA_CONSULTA_SEFAZ"),
                                                         QStringLiteral("CONS_FK_EMPRESA"))
                                         .put(consulta)));
    EXPECT_EQ(TRestEntityTarvelin(servidor, QStringLiteral("TDSViewTarvelin/getUltimaConsulta"), false)
                  .getUiltmaConsulta(valor, QStringLiteral("1")),
              QStringLiteral("01/12/2026 09:15:00"));

    // A reply without the VALOR column is a failure of the dashboard read.
    TFDMemTable other;
    // The server answers as usual here; it is the table that declares OUTRO in place of VALOR, so
    // the value cannot be found in it.
    other.FieldDefs().Add(QStringLiteral("OUTRO"), TFieldType::ftString, 10);
    other.CreateDataSet();
    EXPECT_TRUE(TRestEntityTarvelin(servidor, TURLPainelPrincipal::tUrlPQtdeSaidaMes)
                    .getInfoPainelPrincipal(other, QStringLiteral("1"))
                    .startsWith(QStringLiteral("ERRO GET: [TRest][get] ")));
}

TEST_F(RestEntity, ReportsAndFilesComeBackAsText) {
    TFDMemTable nfe;
    nfe.FieldDefs().Add(QStringLiteral("NFE_ID"), TFieldType::ftInteger);
    nfe.FieldDefs().Add(QStringLiteral("NFE_FK_EMPRESA"), TFieldType::ftInteger);
    nfe.CreateDataSet();
    // getDanfe is given the document id and no company, so the server needs this row to learn that
    // document 55 belongs to company 4 and to pick the folder.
    nfe.Append();
    nfe.Fields(0)->SetAsInteger(55);
    nfe.Fields(1)->SetAsInteger(4);
    nfe.Post();
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(
        TRestEntityTarvelin(servidor, QStringLiteral("NFE"), QStringLiteral("NFE_ID")).put(nfe)));

    // The second argument becomes the start of the file name: ABC123 gives ABC123-nfe.pdf.
    const QString answer = TRestEntityTarvelin(servidor, QStringLiteral("TdmReport/getDanfe"), false)
                               .getDanfe(QStringLiteral("55"), QStringLiteral("ABC123"));
    EXPECT_TRUE(TRestEntityTarvelin::Sucesso(answer)) << answer.toStdString();
    // The company folder is the MD5 of the company id.
    EXPECT_TRUE(
        QFile::exists(QDir(server->documentsFolder())
                          .filePath(QStringLiteral("A87FF679A2F3E71D9181A67B7542122C/ABC123-nfe.pdf"))));

    EXPECT_TRUE(TRestEntityTarvelin(servidor, QStringLiteral("TDSViewDocumento/GetFile"), false)
                    .getFileUpdate()
                    .contains(QStringLiteral("\"UPDATE\"")));
}

TEST_F(RestEntity, JudgedFormsReadAndWriteWhenTheServerConfirms) {
    TFDMemTable t;
    declareEmpresa(t);
    TRestEntityTarvelin entity(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
    // ler returns no text to judge. If the read failed it would throw and end the test here,
    // before a row is added to a table without its layout.
    entity.ler(t, QStringLiteral("SELECT * FROM dbo.EMPRESA WHERE 1=2"));
    const int id = entity.getID(QStringLiteral("GERA_ID_EMPRESA"));
    ASSERT_GT(id, 0);
    t.Append();
    // Two of the five declared fields are filled; the others stay null and the insert must still
    // be confirmed.
    t.FieldByName(QStringLiteral("EMP_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("EMP_RAZAO"))->SetAsString(QStringLiteral("Julgada"));
    t.Post();
    EXPECT_NO_THROW(entity.inserir(t));

    // Carries the new name and no id, because atualizar takes the key as its second argument.
    TFDMemTable change;
    change.FieldDefs().Add(QStringLiteral("EMP_RAZAO"), TFieldType::ftString, 60);
    change.CreateDataSet();
    change.Append();
    change.Fields(0)->SetAsString(QStringLiteral("Julgada 2"));
    change.Post();
    EXPECT_NO_THROW(entity.atualizar(change, SqlText::Id(id)));
    const QString byId =
        QStringLiteral("SELECT EMP_RAZAO FROM dbo.EMPRESA WHERE EMP_ID = ") + SqlText::Id(id);
    // Reading into the same table replaces the row typed above, so the comparison below sees the
    // server's value and not the local one.
    entity.ler(change, byId);
    ASSERT_EQ(change.RecordCount(), 1);
    EXPECT_EQ(change.Fields(0)->AsString(), QStringLiteral("Julgada 2"));

    EXPECT_NO_THROW(entity.excluir(change, SqlText::Id(id)));
    entity.ler(change, byId);
    EXPECT_TRUE(change.IsEmpty()) << "an empty answer is an empty table, not an error";
    // A statement the server refuses is an error, never an empty table.
    EXPECT_THROW(entity.ler(change, QStringLiteral("DELETE FROM dbo.EMPRESA")), EErroLeitura);
}

TEST_F(RestEntity, ASequenceNameThatIsNotABareNameIsNeverSent) {
    auto registro = std::make_shared<RegistroMemoria>();
    // A copy, so that the log is attached to this test's client alone and the shared configuration
    // stays as it was.
    TRestServerConfig comRegistro = servidor;
    comRegistro.registro = registro;
    TRestEntityTarvelin entity(comRegistro, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
    // Taken as the starting point: if one of the refused names below moved the sequence, the next
    // good call would give more than antes + 1.
    const int antes = entity.getID(QStringLiteral("GERA_ID_EMPRESA"));
    ASSERT_GT(antes, 0);
    // A second statement, a comment mark, a schema prefix and an empty name. The prefix would be
    // valid in SQL, but the name has to be bare.
    for (const char* nome :
         {"GERA_ID_EMPRESA AS ID; SELECT 1", "GERA_ID_EMPRESA--", "dbo.GERA_ID_EMPRESA", ""}) {
        SCOPED_TRACE(nome);
        EXPECT_EQ(entity.getID(QString::fromLatin1(nome)), -1);
    }
    // Nothing reached the server: the sequence moved by one only.
    EXPECT_EQ(entity.getID(QStringLiteral("GERA_ID_EMPRESA")), antes + 1);
    // One line for each of the four refused names. The two good calls log nothing, so an extra
    // line would mean an unexpected failure.
    EXPECT_EQ(registro->linhas().size(), 4) << registro->tudo().toStdString();
    EXPECT_TRUE(registro->tudo().contains(QStringLiteral("Nome inválido"))) << registro->tudo().toStdString();
}

TEST_F(RestEntity, RefusesWhatIsNotOneSelectAndEmptyWrites) {
    TFDMemTable t;
    declareEmpresa(t);
    TRestEntityTarvelin entity(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
    // Looking at the first word is not enough: the second text starts with SELECT and hides
    // another statement after the semicolon, and the last one starts with WITH but ends in a
    // DELETE.
    for (const char* sql :
         {"DELETE FROM dbo.EMPRESA", "SELECT 1; DELETE FROM dbo.EMPRESA",
          "UPDATE dbo.EMPRESA SET EMP_RAZAO = 'x'", "WITH x AS (SELECT 1) DELETE FROM dbo.EMPRESA"}) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(entity.get(t, QString::fromLatin1(sql)).startsWith(QStringLiteral("ERRO. ")));
    }
    // A table without rows sends no body and is not a success.
    const QString answer = entity.put(t);
    EXPECT_FALSE(TRestEntityTarvelin::Sucesso(answer));
    // A failed write gives the server's answer, then a carriage return, then the reason. Nothing
    // was sent here, so the first part is empty and the text begins with the return.
    EXPECT_TRUE(answer.startsWith(u'\r'));
}

} // namespace

// The blob columns that the program reads, changes and posts back in one row: the queue's document
// and event (an XML, a zip), the company's certificate (the PFX's Base64 text), a user's photo, an
// NFS-e note's file.
TEST(RestEntityBlobs, ARowReadChangedAndPostedBackKeepsEveryBlobByte) {
    // One of each byte value from 0 to 255, so a step that treats the blob as text, stops at a
    // zero or drops high bytes changes the content.
    QByteArray todosOsBytes;
    for (int b = 0; b < 256; ++b)
        todosOsBytes.append(static_cast<char>(b));
    // Declared before the server that keeps its database in this folder: locals are destroyed in
    // reverse order, so the server goes first and the folder after it.
    TempDir dir;
    QByteArray zip;
    ASSERT_TRUE(TQDUtils::CompactaArquivo(
        zip,
        dir.write(QStringLiteral("evento.xml"),
                  QStringLiteral("<procEventoCTe>desacordo</procEventoCTe>").toUtf8()),
        dir.file(QStringLiteral("temp")), false));
    // Mixes CR LF with letters of two UTF-8 bytes and the euro sign of three, to show a changed
    // line ending or a wrong character set.
    const QByteArray xmlComAcentos =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<procEventoNFe><xJust>Operação "
                       "não realizada: ção, ÁÉÍÓÚ, €</xJust></procEventoNFe>")
            .toUtf8();
    // One blob column to carry through a read and write: its table and key, the plain column that
    // is changed beside it, and the bytes that must survive.
    struct Caso {
        const char* tabela;
        const char* chave;
        const char* blob;
        const char* texto;
        QByteArray bytes;
    };
    // The certificate is itself Base64 text and must come back as that text, not decoded once
    // more. The SERV_XML bytes hold zeros, so their length of 8 is given explicitly; without it
    // the array would end at the first zero. The last case is 256 * 300 = 76800 bytes, for a large
    // body.
    const Caso casos[] = {
        {"NFE_PROCESSAMENTO", "NFPROC_ID", "NFPROC_XML", "NFPROC_REGISTRO_PROCESSADO", xmlComAcentos},
        {"NFE_PROCESSAMENTO", "NFPROC_ID", "NFPROC_XML_EVENTO", "NFPROC_REGISTRO_PROCESSADO", zip},
        {"EMPRESA", "EMP_ID", "EMP_ARQ_CERTIFICADO", "EMP_RAZAO", todosOsBytes.toBase64()},
        {"KV_USUARIO", "KVUSU_ID", "KVUSU_FOTO", "KVUSU_NOME", todosOsBytes},
        {"SERVICOS", "SERV_ID", "SERV_XML", "SERV_SITUACAO", QByteArray("\0\x80\xff<x/>\0", 8)},
        {"KV_USUARIO", "KVUSU_ID", "KVUSU_FOTO", "KVUSU_NOME", todosOsBytes.repeated(300)},
    };
    // A database file, and not just the server's own storage, lets the test open the same data
    // directly further down.
    const QString banco = dir.file(QStringLiteral("principal.db"));
    AppServerProcess server({QStringLiteral("--db"), banco});
    const TRestServerConfig servidor = server.config();
    qint64 id = 7000;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.tabela) + "." + c.blob + ", " + std::to_string(c.bytes.size()) + " bytes");
        const QString tabela = QLatin1String(c.tabela);
        const QString blob = QLatin1String(c.blob);
        const QString texto = QLatin1String(c.texto);
        // The text field is one character wide, enough for the N, P and S written here. Declaring
        // the blob as ftBlob is what makes a read decode the Base64 of the reply.
        auto declarar = [&](TFDMemTable& t) {
            t.FieldDefs().Add(QLatin1String(c.chave), TFieldType::ftInteger);
            t.FieldDefs().Add(texto, TFieldType::ftString, 1);
            t.FieldDefs().Add(blob, TFieldType::ftBlob);
            t.CreateDataSet();
        };
        // Two cases share NFE_PROCESSAMENTO and two share KV_USUARIO, so each takes its own id,
        // from 7001 to 7006.
        ++id;
        TRestEntityTarvelin entidade(servidor, tabela, QLatin1String(c.chave));
        TFDMemTable nova;
        declarar(nova);
        entidade.ler(nova, QStringLiteral("SELECT * FROM dbo.") + tabela + QStringLiteral(" WHERE 1=2"));
        nova.Append();
        nova.FieldByName(QLatin1String(c.chave))->SetAsInteger(id);
        nova.FieldByName(texto)->SetAsString(QStringLiteral("N"));
        nova.FieldByName(blob)->SetAsBytes(c.bytes);
        nova.Post();
        entidade.inserir(nova);

        // Read the whole row, change one plain column, post it back: twice, as a row may be.
        for (const char* situacao : {"P", "S"}) {
            // A new table on each pass. The second pass reads what the first one posted, so damage
            // that grows with each trip, such as encoding twice, shows in the check of the bytes.
            TFDMemTable linha;
            declarar(linha);
            entidade.ler(linha, QStringLiteral("SELECT * FROM dbo.") + tabela + QStringLiteral(" WHERE ") +
                                    QLatin1String(c.chave) + QStringLiteral(" = ") + SqlText::Id(id));
            ASSERT_EQ(linha.RecordCount(), 1);
            EXPECT_EQ(linha.FieldByName(blob)->AsBytes(), c.bytes);
            linha.Edit();
            linha.FieldByName(texto)->SetAsString(QLatin1String(situacao));
            linha.Post();
            entidade.atualizar(linha, SqlText::Id(id));
        }

        // Reads the database without the REST client. A wrong encoding that is undone on the way
        // back would pass the checks above, but not this one.
        const auto guardado =
            Banco(banco).linhas(QStringLiteral("SELECT ") + blob + QStringLiteral(", ") + texto +
                                QStringLiteral(" FROM ") + tabela + QStringLiteral(" WHERE ") +
                                QLatin1String(c.chave) + QStringLiteral(" = ") + QString::number(id));
        ASSERT_EQ(guardado.size(), 1);
        // S is the value of the second pass, which proves that both updates were applied in order.
        EXPECT_EQ(guardado.first().value(texto).toString(), QStringLiteral("S"));
        EXPECT_EQ(guardado.first().value(blob).toByteArray(), c.bytes);

        // A read whose layout came from the reply itself holds the wire text; the stored bytes are
        // the same through either.
        TFDMemTable semLayout;
        entidade.ler(semLayout, QStringLiteral("SELECT ") + blob + QStringLiteral(" FROM dbo.") + tabela +
                                    QStringLiteral(" WHERE ") + QLatin1String(c.chave) +
                                    QStringLiteral(" = ") + SqlText::Id(id));
        // The optional is empty when the field cannot be decoded, so the comparison covers both
        // the success and the bytes.
        EXPECT_EQ(bytesDoBlob(*semLayout.FieldByName(blob)), std::optional<QByteArray>(c.bytes));
    }
}

TEST(RestEntityBlobs, ABlobThatIsNotBase64FailsTheRead) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("X"), TFieldType::ftBlob);
    t.CreateDataSet();
    // Base64 has no letters with accents, no blanks and no exclamation mark. The load has to throw
    // and leave no half-read row behind, which the next line checks.
    EXPECT_THROW(loadJsonRows(t, R"([{"X":"não é base64!"}])"), Exception);
    EXPECT_TRUE(t.IsEmpty());
    // The line break falls between two complete groups: PD94bWwg gives the 6 bytes of "<?xml " and
    // dmVy gives "ver", 9 bytes in all. The break itself must be skipped, not refused like the
    // text above.
    loadJsonRows(t, "[{\"X\":\"PD94bWwg\\r\\ndmVy\"}]"); // lines joined by CR LF
    EXPECT_EQ(t.FieldByName(QStringLiteral("X"))->AsBytes(), QByteArray("<?xml ver"));
    // A JSON null has to stay a null field, while an empty string is valid Base64 for no bytes.
    loadJsonRows(t, R"([{"X":null},{"X":""}])");
    t.First();
    EXPECT_TRUE(t.FieldByName(QStringLiteral("X"))->IsNull());
    t.Next();
    EXPECT_TRUE(t.FieldByName(QStringLiteral("X"))->AsBytes().isEmpty());
}
