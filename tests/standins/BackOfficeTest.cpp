// The back office of the application-server stand-in: the queue rows the consultation leaves
// become the notes, items, XML files and events the management windows list.
#include "BackOffice.h"
#include "Database.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const QString kEmpresaCnpj = QStringLiteral("11222333000181");
// An access key has fixed positions: 35, 2308, the issuer's CNPJ 99888777000166, model 55, series
// 001, number 000001234, then the code and check digit. The tests rely on this: enfileirar cuts
// the CNPJ out with mid(6, 14), and kOutraNota, which is filed once without XML, must yield number
// 9999 and series 1 from its key alone.
const QString kNota = QStringLiteral("35230899888777000166550010000012341000012345");
const QString kCte = QStringLiteral("35230855444333000122570010000004561000004567");
const QString kOutraNota = QStringLiteral("35230899888777000166550010000099991000099991");

// A file that cannot be opened records a failure and yields an empty text; gtest's ASSERT macros
// cannot be used in a function that returns a value.
QString schema(const char* arquivo) {
    QFile f(QDir(QStringLiteral(TARVELIN_APPSERVER_DIR)).filePath(QLatin1String(arquivo)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << arquivo;
    return QString::fromUtf8(f.readAll());
}

// Only the key varies. The number stays 1234 even for kOutraNota, whose key says 9999, so a test
// that compares numbers must use kNota. The amounts agree with each other: 10 x 1.50 = 15.00 and 4
// x 2.25 = 9.00, which add up to the 24.00 expected in NFE_VALOR.
QByteArray nfe(const QString& chave) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
               "Id=\"NFe%1\" "
               "versao=\"4.00\"><ide><serie>1</serie><nNF>1234</nNF><dhEmi>2023-08-10T10:15:00-03:00</"
               "dhEmi></ide>"
               "<emit><CNPJ>99888777000166</CNPJ><xNome>Fornecedor Beta S.A.</xNome></emit>"
               "<dest><CNPJ>11222333000181</CNPJ></dest>"
               "<det nItem=\"1\"><prod><cProd>A-1</cProd><xProd>Parafuso</xProd><NCM>73181500</NCM>"
               "<CFOP>5102</CFOP><qCom>10.0000</qCom><vUnCom>1.5000000000</vUnCom><vProd>15.00</vProd></"
               "prod></det>"
               "<det nItem=\"2\"><prod><cProd>B-2</cProd><xProd>Porca</xProd><NCM>73181600</NCM>"
               "<CFOP>5949</CFOP><qCom>4.0000</qCom><vUnCom>2.2500000000</vUnCom><vProd>9.00</vProd></prod></"
               "det>"
               "<total><ICMSTot><vProd>24.00</vProd><vNF>24.00</vNF></ICMSTot></total>"
               "<infAdic><infCpl>Pedido 77</infCpl></infAdic></infNFe></NFe></nfeProc>")
        .arg(chave)
        .toUtf8();
}

// The company is the recipient here, and toma 3 names the recipient as the one who pays for the
// transport; that is why the expected NFE_TOMADOR_CTE is "S". Changing either the dest CNPJ or
// toma changes that result.
QByteArray cte(const QString& chave) {
    return QStringLiteral("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte Id=\"CTe%1\">"
                          "<ide><serie>1</serie><nCT>456</nCT><dhEmi>2023-08-11T08:00:00-03:00</dhEmi>"
                          "<toma3><toma>3</toma></toma3></ide>"
                          "<emit><CNPJ>55444333000122</CNPJ><xNome>Transportes Gama</xNome></emit>"
                          "<rem><CNPJ>99888777000166</CNPJ></rem><dest><CNPJ>%2</CNPJ></dest>"
                          "<vPrest><vTPrest>310.50</vTPrest></vPrest></infCte></CTe></cteProc>")
        .arg(chave, kEmpresaCnpj)
        .toUtf8();
}

// The barest event: a key and a code, with neither date nor sequence. It suits the tests that look
// at what an event does to its note; those about repeated events need procEvento or resEvento,
// which carry a sequence.
QByteArray eventoNFe(const QString& chave, const char* tipo) {
    return QStringLiteral("<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento>"
                          "<chNFe>%1</chNFe><tpEvento>%2</tpEvento></infEvento></evento></procEventoNFe>")
        .arg(chave, QLatin1String(tipo))
        .toUtf8();
}

// The registered event, its sequence in the event and in SEFAZ's answer.
QByteArray procEvento(const QString& chave, const char* tipo, int sequencia) {
    // The two-argument arg fills %1 and %2 in one pass, and the second call then fills both places
    // of %3. The event's own time, 08:30:00, differs from its registration at 08:31:05, and the
    // queue rows of the repeated-event test use those same two times.
    return QStringLiteral("<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento>"
                          "<chNFe>%1</chNFe><dhEvento>2023-08-12T08:30:00-03:00</dhEvento><tpEvento>%2"
                          "</tpEvento><nSeqEvento>%3</nSeqEvento></infEvento></evento><retEvento><infEvento>"
                          "<chNFe>%1</chNFe><tpEvento>%2</tpEvento><nSeqEvento>%3</nSeqEvento><dhRegEvento>"
                          "2023-08-12T08:31:05-03:00</dhRegEvento></infEvento></retEvento></procEventoNFe>")
        .arg(chave, QLatin1String(tipo))
        .arg(sequencia)
        .toUtf8();
}

// The summary of the same event the distribution hands out.
QByteArray resEvento(const QString& chave, const char* tipo, int sequencia) {
    // Key, code and sequence are those procEvento would carry, but there is no registration time.
    // Recognising the two as one event therefore has to rest on these three values and not on the
    // date or on the XML being equal.
    return QStringLiteral("<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1"
                          "</chNFe><dhEvento>2023-08-12T08:30:00-03:00</dhEvento><tpEvento>%2</tpEvento>"
                          "<nSeqEvento>%3</nSeqEvento></resEvento>")
        .arg(chave, QLatin1String(tipo))
        .arg(sequencia)
        .toUtf8();
}

// A test builds rows with doc or ev, puts them in the queue with enfileirar, calls
// backOffice.integrar and reads the tables back through ler, um, daNota and registro. gtest makes
// a new fixture for each test, so the id counter starts again at 0; within a test it keeps
// growing, even when a loop empties the tables between cases.
class BackOfficeTest : public ::testing::Test {
protected:
    // The tables must exist before the rows go in. The company's CNPJ is stored with punctuation
    // while the documents carry bare digits, so the CT-e case also proves that the two forms are
    // matched. Events are recorded by TPE_ID, not by code: 184 stands for 210200 in the tests
    // below, and an event whose code has no row here would drop out of their joins.
    BackOfficeTest() {
        db.execScript(schema("schema-main.sql"));
        db.execScript(schema("sequences.sql"));
        db.execScript(QStringLiteral(
            "INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ) VALUES (1, 'Comercio Alfa Ltda', "
            "'11.222.333/0001-81');"
            "INSERT INTO TIPO_EVENTOS (TPE_ID, TPE_CODIGO, TPE_DESCRICAO) VALUES "
            "(184, '210200', 'CONFIRMACAO DA OPERACAO'), (185, '210210', 'CIENCIA DA OPERACAO'), "
            "(186, '210220', 'DESCONHECIMENTO'), (187, '210240', 'OPERACAO NAO REALIZADA'), "
            "(210, '610110', 'DESACORDO CT-E'), (226, '999999', 'CT-E CONFIRMADO'), "
            "(300, '110111', 'CANCELAMENTO');"));
    }

    // One queue row before it is written. The defaults describe a row ready to be integrated:
    // registro "N" is still to do, "S" is done, and "P" is left alone by the back office. An empty
    // codigoEvento, xml or xmlEvento means that the column is not written at all.
    struct Fila {
        QString tipo;
        QString chave;
        int situacao = 1;
        QString manifesto = QStringLiteral("S");
        QString codigoEvento;
        QByteArray xml;
        QByteArray xmlEvento;
        QString registro = QStringLiteral("N");
        QString dataEvento = QStringLiteral("2023-08-12 08:30:00");
    };
    // A row for the document itself; situacao 1 is expected to give a note in situation "A" and 3
    // a cancelled one, "C". Without xml the note has to be made from the key and the queue's own
    // columns.
    static Fila doc(const QString& tipo, const QString& chave, int situacao, const QString& manifesto,
                    const QByteArray& xml = {}, const QString& registro = QStringLiteral("N")) {
        Fila f;
        f.tipo = tipo;
        f.chave = chave;
        f.situacao = situacao;
        f.manifesto = manifesto;
        f.xml = xml;
        f.registro = registro;
        return f;
    }
    // A row for an event, with situacao and manifesto left at their defaults. The event of a CT-e
    // has tipo "C" just as the CT-e does, so tipo alone does not tell them apart. An empty codigo
    // makes the back office read the code from the event's XML, and xmlNota is for an event that
    // brings its note along.
    static Fila ev(const QString& tipo, const QString& chave, const QString& codigo,
                   const QByteArray& xmlEvento, const QByteArray& xmlNota = {}) {
        Fila f;
        f.tipo = tipo;
        f.chave = chave;
        f.codigoEvento = codigo;
        f.xmlEvento = xmlEvento;
        f.xml = xmlNota;
        return f;
    }

    // Returns the NFPROC_ID, which the tests keep to look at the row's flag later. The recording
    // time follows the id, so row 7 is written at 09:00:07; from id 60 on the seconds start over,
    // and times would no longer rise with the ids.
    int enfileirar(const Fila& f) {
        const int id = ++ultimo;
        Json linha = {
            {"NFPROC_ID", id},
            {"NFPROC_FK_EMPRESA", 1},
            {"NFPROC_FK_USUARIO", 5},
            {"NFPROC_CHAVE", f.chave.toStdString()},
            {"NFPROC_TIPO", f.tipo.toStdString()},
            {"NFPROC_SITUACAO_NFE", f.situacao},
            {"NFPROC_DATA_HORA_GRAVACAO",
             QStringLiteral("2023-08-12 09:00:%1").arg(id % 60, 2, 10, QLatin1Char('0')).toStdString()},
            {"NFPROC_REGISTRO_PROCESSADO", f.registro.toStdString()},
            {"NFPROC_SITUACAO_MANIFESTO", f.manifesto.toStdString()},
            {"NFPROC_DATA_EVENTO", f.dataEvento.toStdString()},
            {"NFPROC_CNPJ_EMIT", f.chave.mid(6, 14).toStdString()},
            {"NFPROC_RAZAO_EMIT", "Emitente da fila"}};
        // The key is left out instead of being sent as an empty text, so the row looks like one
        // where the consultation had nothing to store.
        if (!f.codigoEvento.isEmpty())
            linha["NFPROD_COD_EVENTO"] = f.codigoEvento.toStdString();
        // The column holds Base64, which keeps the bytes of the XML as they are inside the JSON
        // row.
        if (!f.xml.isEmpty())
            linha["NFPROC_XML"] = f.xml.toBase64().toStdString();
        if (!f.xmlEvento.isEmpty())
            linha["NFPROC_XML_EVENTO"] = f.xmlEvento.toBase64().toStdString();
        db.insert(QStringLiteral("NFE_PROCESSAMENTO"), Json::array({linha}), false);
        return id;
    }

    Json ler(const QString& sql) { return Json::parse(db.select(sql, false).toStdString()); }
    // The whole of what the management windows read, as one text to compare between passes.
    std::string retrato() {
        // Each query is ordered by id, otherwise equal tables could give different texts. The
        // stored XML files take part with their id and kind only, and the queue rows with their id
        // and flag, so a change to a file's content would not show here.
        return ler(QStringLiteral("SELECT * FROM NFE ORDER BY NFE_ID")).dump() +
               ler(QStringLiteral("SELECT * FROM NFE_PROD ORDER BY NFPROD_ID")).dump() +
               ler(QStringLiteral(
                       "SELECT NFEXML_ID, NFEXML_FK_NFE, NFEXML_TP_ARQUIVO FROM NFE_XML ORDER BY NFEXML_ID"))
                   .dump() +
               ler(QStringLiteral("SELECT * FROM NFE_EVENTOS ORDER BY NFE_EVENTOS_ID")).dump() +
               ler(QStringLiteral("SELECT NFPROC_ID, NFPROC_REGISTRO_PROCESSADO FROM NFE_PROCESSAMENTO ORDER "
                                  "BY NFPROC_ID"))
                   .dump();
    }
    // Gives any value as text so that one comparison serves all columns: a string comes without
    // quotes, a number as JSON writes it (24.00 reads "24.0") and a null as "null". With no row
    // the marker makes the failure readable, where at(0) would throw.
    std::string um(const QString& sql, const char* coluna) {
        const Json r = ler(sql);
        if (r.empty())
            return "<nenhum>";
        const Json& v = r.at(0).at(coluna);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Looks at the first note with the key, so a duplicate would go unnoticed here; the tests
    // count the NFE rows separately for that.
    std::string daNota(const QString& chave, const char* coluna) {
        return um(QStringLiteral("SELECT * FROM NFE WHERE NFE_CHAVE = '%1'").arg(chave), coluna);
    }
    std::string registro(int id) {
        return um(
            QStringLiteral("SELECT NFPROC_REGISTRO_PROCESSADO FROM NFE_PROCESSAMENTO WHERE NFPROC_ID = %1")
                .arg(id),
            "NFPROC_REGISTRO_PROCESSADO");
    }

    // The order of these two matters: backOffice is built from db, so db has to be declared first,
    // which also makes it the later one to be destroyed. Both are built before the constructor's
    // body runs the schema scripts.
    Database db{QString(), QString()};
    BackOffice backOffice{db};
    int ultimo = 0;
    // A fixed clock, passed to each integration, makes the expected NFE_DATA_CADASTRO, 2023-08-12
    // 10:00:00, a constant.
    const QDateTime agora = QDateTime(QDate(2023, 8, 12), QTime(10, 0));
};

// The cases pair a small queue with the note it must leave. For the manifestation, a note queued
// as "C" becomes "F" through event 210200, and one queued as "O" is "F" and stays so when 210210
// comes after it. Event 210210 that brings its own note starts from the default "S" and ends in
// "C". The CT-e's 610110 carries bytes that are no XML, so its code can come only from the queue
// row.
TEST_F(BackOfficeTest, EachKindOfQueueRowBecomesWhatTheManagementWindowsList) {
    struct Caso {
        const char* nome;
        QList<Fila> fila;
        QString chave;
        std::vector<std::pair<const char*, std::string>> nota; // columns of the note
        int itens;
        const char* xmlTipos; // kinds of stored XML files, in order
        const char* eventos;  // event codes recorded for the note, in order
    } casos[] = {
        {"nota com itens, ciência registrada pela consulta",
         {doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota))},
         kNota,
         {{"NFE_TIPO", "N"},
          {"NFE_NUMERO", "1234"},
          {"NFE_SERIE", "1"},
          {"NFE_DATA_EMISSAO", "2023-08-10 10:15:00"},
          {"NFE_CNPJ_EMIT", "99888777000166"},
          {"NFE_RAZAO_EMIT", "Fornecedor Beta S.A."},
          {"NFE_VALOR", "24.0"},
          {"NFE_SITUACAO", "A"},
          {"NFE_SIT_MANIFESTO", "C"},
          {"NFE_SIT_NF_VESK", "P"},
          {"NFE_REL_PROD", "N"},
          {"NFE_INFO_ADICIONAL", "Pedido 77"},
          {"NFE_DATA_CADASTRO", "2023-08-12 10:00:00"}},
         2,
         "1",
         ""},
        {"CT-e em que a empresa é tomadora",
         {doc(QStringLiteral("C"), kCte, 1, QStringLiteral("S"), cte(kCte))},
         kCte,
         {{"NFE_TIPO", "C"},
          {"NFE_NUMERO", "456"},
          {"NFE_RAZAO_EMIT", "Transportes Gama"},
          {"NFE_VALOR", "310.5"},
          {"NFE_SITUACAO", "A"},
          {"NFE_SIT_MANIFESTO", "S"},
          {"NFE_TOMADOR_CTE", "S"}},
         0,
         "1",
         ""},
        {"nota cancelada sem XML: número e série da chave",
         {doc(QStringLiteral("N"), kOutraNota, 3, QStringLiteral("C"))},
         kOutraNota,
         {{"NFE_NUMERO", "9999"},
          {"NFE_SERIE", "1"},
          {"NFE_SITUACAO", "C"},
          {"NFE_RAZAO_EMIT", "Emitente da fila"},
          {"NFE_DATA_EMISSAO", "2023-08-12 08:30:00"}},
         0,
         "",
         ""},
        {"cancelamento chegado depois da nota",
         {doc(QStringLiteral("N"), kNota, 1, QStringLiteral("S"), nfe(kNota)),
          ev(QStringLiteral("E"), kNota, QStringLiteral("110111"), eventoNFe(kNota, "110111"))},
         kNota,
         {{"NFE_SITUACAO", "C"}, {"NFE_SIT_MANIFESTO", "S"}},
         2,
         "1,2",
         "110111"},
        {"confirmação registrada na SEFAZ, código lido do XML do evento",
         {doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)),
          ev(QStringLiteral("E"), kNota, {}, eventoNFe(kNota, "210200"))},
         kNota,
         {{"NFE_SITUACAO", "A"}, {"NFE_SIT_MANIFESTO", "F"}},
         2,
         "1",
         "210200"},
        {"ciência depois de uma confirmação não a desfaz",
         {doc(QStringLiteral("N"), kNota, 1, QStringLiteral("O"), nfe(kNota)),
          ev(QStringLiteral("E"), kNota, QStringLiteral("210210"), eventoNFe(kNota, "210210"))},
         kNota,
         {{"NFE_SIT_MANIFESTO", "F"}},
         2,
         "1",
         "210210"},
        {"evento que traz a nota consigo",
         {ev(QStringLiteral("E"), kNota, QStringLiteral("210210"), eventoNFe(kNota, "210210"), nfe(kNota))},
         kNota,
         {{"NFE_NUMERO", "1234"}, {"NFE_RAZAO_EMIT", "Fornecedor Beta S.A."}, {"NFE_SIT_MANIFESTO", "C"}},
         2,
         "1",
         "210210"},
        {"desacordo do CT-e",
         {doc(QStringLiteral("C"), kCte, 1, QStringLiteral("S"), cte(kCte)),
          ev(QStringLiteral("C"), kCte, QStringLiteral("610110"), QByteArray("PK\x03\x04zip"))},
         kCte,
         {{"NFE_TIPO", "C"}, {"NFE_SIT_MANIFESTO", "A"}},
         0,
         "1",
         "610110"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The cases share one database and several repeat the same event of kNota, so
        // BACKOFFICE_EVENTO_NFE is emptied with the rest; what an earlier case left there must not
        // decide a later one.
        db.execScript(QStringLiteral(
            "DELETE FROM NFE; DELETE FROM NFE_PROD; DELETE FROM NFE_XML; "
            "DELETE FROM NFE_EVENTOS; DELETE FROM NFE_PROCESSAMENTO; DELETE FROM BACKOFFICE_EVENTO_NFE;"));
        QList<int> ids;
        for (const Fila& f : c.fila)
            ids << enfileirar(f);
        const BackOffice::Resultado r = backOffice.integrar(agora);
        // Event rows count as well as documents: the late cancellation has two rows, so 2 is
        // expected although they end in a single note.
        EXPECT_EQ(r.integrados, c.fila.size());
        EXPECT_TRUE(r.problemas.isEmpty()) << r.problemas.join(u'\n').toStdString();
        for (const int id : ids)
            EXPECT_EQ(registro(id), "S");
        EXPECT_EQ(ler(QStringLiteral("SELECT NFE_ID FROM NFE")).size(), 1u);
        for (const auto& [coluna, valor] : c.nota)
            EXPECT_EQ(daNota(c.chave, coluna), valor) << coluna;
        EXPECT_EQ(ler(QStringLiteral("SELECT NFPROD_ID FROM NFE_PROD")).size(), size_t(c.itens));
        // The order of filing shows in the ids. The late cancellation expects "1,2", the note's
        // own file and then the cancellation's; the other events add no file.
        QStringList tipos;
        for (const Json& x :
             ler(QStringLiteral("SELECT NFEXML_TP_ARQUIVO AS T FROM NFE_XML ORDER BY NFEXML_ID")))
            tipos << QString::fromStdString(x.at("T").get<std::string>());
        EXPECT_EQ(tipos.join(u','), QLatin1String(c.xmlTipos));
        QStringList eventos;
        for (const Json& e : ler(QStringLiteral(
                 "SELECT T.TPE_CODIGO AS C, E.NFE_EVENTOS_INTEGRADO AS I FROM NFE_EVENTOS E "
                 "JOIN TIPO_EVENTOS T ON T.TPE_ID = E.NFE_EVENTOS_FK_TP_EVENTO ORDER BY E.NFE_EVENTOS_ID"))) {
            eventos << QString::fromStdString(e.at("C").get<std::string>());
            // An event that came through the queue is stored as already integrated. The flag "N"
            // is what the management window writes, and such a row would be taken up by the next
            // pass as a new manifestation.
            EXPECT_EQ(e.at("I"), "S");
        }
        EXPECT_EQ(eventos.join(u','), QLatin1String(c.eventos));
    }
}

TEST_F(BackOfficeTest, TheItemsCarryWhatTheItemsTabShows) {
    enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("S"), nfe(kNota)));
    backOffice.integrar(agora);
    const Json itens = ler(
        QStringLiteral("SELECT NFPROD_CODPROD_EMIT AS C, NFPROD_DESCPROD_EMIT AS D, NFPROD_CFOP AS F, "
                       "NFPROD_NCM AS N, NFPROD_QTDE AS Q, NFPROD_VALOR_UNITARIO AS U, "
                       "NFPROD_VALOR_TOTAL AS T, NFPROD_FK_NFE AS NOTA FROM NFE_PROD ORDER BY NFPROD_ID"));
    ASSERT_EQ(itens.size(), 2u);
    // The row is compared as one text, which works because ordered_json keeps the columns in the
    // order of the SELECT. Quantities and prices must be numbers: 10.0000 in the XML is 10.0 here.
    // NOTA is 1 as this is the first note of a new database.
    EXPECT_EQ(itens[0].dump(),
              R"({"C":"A-1","D":"Parafuso","F":"5102","N":"73181500","Q":10.0,"U":1.5,"T":15.0,"NOTA":1})");
    EXPECT_EQ(itens[1].dump(),
              R"({"C":"B-2","D":"Porca","F":"5949","N":"73181600","Q":4.0,"U":2.25,"T":9.0,"NOTA":1})");
    // The stored file must give back the very bytes that were queued, with nothing reformatted on
    // the way.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(
                  um(QStringLiteral("SELECT NFEXML_ARQUIVO FROM NFE_XML"), "NFEXML_ARQUIVO"))),
              nfe(kNota));
}

// The first pass settles the note as "F" through event 210200, although it was queued as "C". Both
// the second pass and the later row for the same note are measured against that state.
TEST_F(BackOfficeTest, RunningTwiceChangesNothingMoreAndAMetAgainDocumentKeepsItsNote) {
    enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)));
    enfileirar(doc(QStringLiteral("C"), kCte, 1, QStringLiteral("S"), cte(kCte)));
    enfileirar(ev(QStringLiteral("E"), kNota, QStringLiteral("210200"), eventoNFe(kNota, "210200")));
    backOffice.integrar(agora);
    const std::string antes = retrato();
    // The clock is a minute ahead, so a pass that wrote any date again would change the picture
    // taken before.
    const BackOffice::Resultado segunda = backOffice.integrar(agora.addSecs(60));
    EXPECT_EQ(segunda.integrados, 0);
    EXPECT_EQ(retrato(), antes);

    // The user's work on an item survives the same note filed again from a new queue row.
    db.execScript(QStringLiteral("UPDATE NFE_PROD SET NFPROD_FK_TIPO_ITEM = 3 WHERE NFPROD_ID = 1;"));
    // A new queue row for a note already filed, saying "C" once more. It is taken and closed, so
    // integrados is 1, but it must neither add a note nor double the two items, nor put the
    // manifestation back from "F" to "C".
    enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)));
    EXPECT_EQ(backOffice.integrar(agora).integrados, 1);
    EXPECT_EQ(ler(QStringLiteral("SELECT NFE_ID FROM NFE WHERE NFE_TIPO = 'N'")).size(), 1u);
    EXPECT_EQ(ler(QStringLiteral("SELECT NFPROD_ID FROM NFE_PROD")).size(), 2u);
    // NFPROD_ID 1 is still there with the value set above. Deleting the items and inserting them
    // again would keep their number right and still lose this.
    EXPECT_EQ(um(QStringLiteral("SELECT NFPROD_FK_TIPO_ITEM FROM NFE_PROD WHERE NFPROD_ID = 1"),
                 "NFPROD_FK_TIPO_ITEM"),
              "3");
    EXPECT_EQ(daNota(kNota, "NFE_SIT_MANIFESTO"), "F");
}

TEST_F(BackOfficeTest, AnEventQueuedTwiceIsOneRowOfTheEventsTab) {
    // The fixture has no type for this code, and the correction is the one event here that a note
    // may have several times, so the sequence can be put to the test.
    db.execScript(QStringLiteral("INSERT INTO TIPO_EVENTOS (TPE_ID, TPE_CODIGO, TPE_DESCRICAO) VALUES (301, "
                                 "'110110', 'CARTA DE CORRECAO');"));
    // No code is given, so it has to be read from either form of the event's XML. The date is set
    // apart from the XML because it stands for what each machine wrote in the queue.
    const auto evento = [](const QByteArray& xml, const char* data) {
        Fila f = ev(QStringLiteral("E"), kNota, {}, xml);
        f.dataEvento = QLatin1String(data);
        return f;
    };
    struct Caso {
        const char* nome;
        // The outer list is one entry per integration. Two copies in the same entry meet within a
        // pass, while in separate entries the second copy meets only what the first pass left in
        // the database.
        QList<QList<Fila>> passes; // the queue rows added before each integration
        // The date expected is that of the copy filed first, even when a later copy has an earlier
        // one: 08:31:05 stays when 07:31:05 follows. In the last case sequences 1, 2 and 2 give
        // two rows; the first two share a date, so only the sequence can keep them apart.
        const char* eventos;       // the events tab: code and date of each row
    } casos[] = {
        {"a ciência queued by two machines, one clock an hour behind",
         {{evento(procEvento(kNota, "210210", 1), "2023-08-12 08:31:05"),
           evento(procEvento(kNota, "210210", 1), "2023-08-12 07:31:05")}},
         "210210 2023-08-12 08:31:05"},
        {"the summary and the registered event of one confirmação",
         {{evento(resEvento(kNota, "210200", 1), "2023-08-12 08:30:00"),
           evento(procEvento(kNota, "210200", 1), "2023-08-12 08:31:05")}},
         "210200 2023-08-12 08:30:00"},
        {"the second machine's row integrated in a later pass",
         {{evento(procEvento(kNota, "210200", 1), "2023-08-12 08:31:05")},
          {evento(procEvento(kNota, "210200", 1), "2023-08-12 07:31:05")}},
         "210200 2023-08-12 08:31:05"},
        {"two corrections of the note are two events, whatever their dates",
         {{evento(procEvento(kNota, "110110", 1), "2023-08-12 08:31:05"),
           evento(procEvento(kNota, "110110", 2), "2023-08-12 08:31:05"),
           evento(procEvento(kNota, "110110", 2), "2023-08-12 07:31:05")}},
         "110110 2023-08-12 08:31:05,110110 2023-08-12 08:31:05"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        db.execScript(QStringLiteral(
            "DELETE FROM NFE; DELETE FROM NFE_PROD; DELETE FROM NFE_XML; "
            "DELETE FROM NFE_EVENTOS; DELETE FROM NFE_PROCESSAMENTO; DELETE FROM BACKOFFICE_EVENTO_NFE;"));
        // The note goes in first because an event without its note is not filed but left waiting,
        // and the list compared below would then be empty.
        enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)));
        for (const QList<Fila>& pass : c.passes) {
            for (const Fila& f : pass)
                enfileirar(f);
            const BackOffice::Resultado r = backOffice.integrar(agora);
            EXPECT_TRUE(r.problemas.isEmpty()) << r.problemas.join(u'\n').toStdString();
        }
        // The spare copies are closed too. Left at "N", they would be met again in every later
        // pass.
        EXPECT_TRUE(
            ler(QStringLiteral(
                    "SELECT NFPROC_ID FROM NFE_PROCESSAMENTO WHERE NFPROC_REGISTRO_PROCESSADO <> 'S'"))
                .empty());
        QStringList eventos;
        for (const Json& e : ler(QStringLiteral(
                 "SELECT T.TPE_CODIGO AS C, E.NFE_EVENTOS_DATA_HORA AS D FROM NFE_EVENTOS E "
                 "JOIN TIPO_EVENTOS T ON T.TPE_ID = E.NFE_EVENTOS_FK_TP_EVENTO ORDER BY E.NFE_EVENTOS_ID")))
            eventos << QString::fromStdString(e.at("C").get<std::string>() + ' ' +
                                              e.at("D").get<std::string>());
        EXPECT_EQ(eventos.join(u','), QLatin1String(c.eventos));
    }
}

// An event row the consultation closed "S" without XML (its note's download was not released) was
// never filed: the same event queued again by another machine, complete, is filed; and the closed
// row is left as the consultation left it.
TEST_F(BackOfficeTest, AnEventRowTheConsultationClosedDoesNotCountAsFiled) {
    enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)));
    // Same key, code and sequence as the complete row below, and a lower id, so it is the copy
    // that would win if closed rows counted as filed.
    Fila fechada = ev(QStringLiteral("E"), kNota, {}, resEvento(kNota, "210200", 1));
    fechada.registro = QStringLiteral("S");
    const int idFechada = enfileirar(fechada);
    const int idCompleta = enfileirar(ev(QStringLiteral("E"), kNota, {}, procEvento(kNota, "210200", 1)));
    const BackOffice::Resultado r = backOffice.integrar(agora);
    EXPECT_TRUE(r.problemas.isEmpty()) << r.problemas.join(u'\n').toStdString();
    // The note and the complete event; the closed row is not counted.
    EXPECT_EQ(r.integrados, 2);
    EXPECT_EQ(registro(idCompleta), "S");
    EXPECT_EQ(registro(idFechada), "S");
    EXPECT_EQ(
        ler(QStringLiteral("SELECT NFE_EVENTOS_ID FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_TP_EVENTO = 184"))
            .size(),
        1u);
    EXPECT_EQ(daNota(kNota, "NFE_SIT_MANIFESTO"), "F");

    // And the back office's own record keeps a third copy, in a later pass, from filing it twice.
    enfileirar(ev(QStringLiteral("E"), kNota, {}, procEvento(kNota, "210200", 1)));
    // The third copy is taken and closed, hence 1, yet the number of events stays the same.
    EXPECT_EQ(backOffice.integrar(agora).integrados, 1);
    EXPECT_EQ(ler(QStringLiteral("SELECT NFE_EVENTOS_ID FROM NFE_EVENTOS")).size(), 1u);
}

// Five rows in one pass, each with a different fate: two are reported, one is filed, one is not
// yet ready and one waits for its note. A bad row placed first must not keep the good one behind
// it from being filed.
TEST_F(BackOfficeTest, UnreadableRowsAreLeftAndReportedWhileTheOthersAreFiled) {
    const int ruim = enfileirar(
        doc(QStringLiteral("N"), kOutraNota, 1, QStringLiteral("S"), QByteArray("<nfeProc><NFe>")));
    // Readable XML, but of kNota in a row whose key is kOutraNota. Filing it would put one note's
    // data under the other's key.
    const int alheio = enfileirar(doc(QStringLiteral("N"), kOutraNota, 1, QStringLiteral("S"), nfe(kNota)));
    const int boa = enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("S"), nfe(kNota)));
    // Flag "P" and no XML: the row must stay as it is and is not reported as a problem.
    const int pendente =
        enfileirar(doc(QStringLiteral("C"), kCte, 1, QStringLiteral("S"), {}, QStringLiteral("P")));
    // Its note exists nowhere yet, since both rows for kOutraNota fail. That is no fault, so it
    // must not appear among the problems.
    const int semNota = enfileirar(ev(QStringLiteral("E"), kOutraNota, QStringLiteral("210210"), {}));
    const BackOffice::Resultado r = backOffice.integrar(agora);
    EXPECT_EQ(r.integrados, 1);
    EXPECT_EQ(r.aguardando, 1);
    ASSERT_EQ(r.problemas.size(), 2) << r.problemas.join(u'\n').toStdString();
    // The problems come in queue order, and the text names the NFPROC_ID so that the row can be
    // found.
    EXPECT_TRUE(r.problemas[0].startsWith(QStringLiteral("NFE_PROCESSAMENTO %1: XML ilegível").arg(ruim)))
        << r.problemas[0].toStdString();
    EXPECT_TRUE(r.problemas[1].contains(QStringLiteral("não é a da fila"))) << r.problemas[1].toStdString();
    EXPECT_EQ(registro(ruim), "N");
    EXPECT_EQ(registro(alheio), "N");
    EXPECT_EQ(registro(boa), "S");
    EXPECT_EQ(registro(pendente), "P");
    EXPECT_EQ(registro(semNota), "N");
    // The single note is that of the good row; the failed ones must leave nothing half filed.
    EXPECT_EQ(ler(QStringLiteral("SELECT NFE_ID FROM NFE")).size(), 1u);

    // The waiting event is filed once its note is.
    db.execScript(
        QStringLiteral("DELETE FROM NFE_PROCESSAMENTO WHERE NFPROC_ID IN (%1, %2);").arg(ruim).arg(alheio));
    // This time key and XML agree. The two bad rows were removed first, so the count below is
    // exactly this note and the event that waited for it.
    enfileirar(doc(QStringLiteral("N"), kOutraNota, 1, QStringLiteral("S"), nfe(kOutraNota)));
    const BackOffice::Resultado depois = backOffice.integrar(agora);
    EXPECT_EQ(depois.integrados, 2);
    EXPECT_EQ(registro(semNota), "S");
    // The note was queued as "S"; "C" shows that the waiting event 210210 was applied to it and
    // not merely closed.
    EXPECT_EQ(daNota(kOutraNota, "NFE_SIT_MANIFESTO"), "C");
}

TEST_F(BackOfficeTest, ManifestationsRecordedByTheManagementWindowSettleTheNote) {
    enfileirar(doc(QStringLiteral("N"), kNota, 1, QStringLiteral("C"), nfe(kNota)));
    enfileirar(doc(QStringLiteral("C"), kCte, 1, QStringLiteral("S"), cte(kCte)));
    backOffice.integrar(agora);
    // Tipo is a TPE_ID from the fixture, not an event code: 186 is 210220, 184 is 210200, 226 is
    // 999999 and 210 is 610110. The cases build on each other with no clean-up between them, so
    // kNota goes to "D" first and must then move on to "F".
    struct Caso {
        int tipo;
        QString chave;
        const char* manifesto;
    } casos[] = {{186, kNota, "D"}, {184, kNota, "F"}, {226, kCte, "M"}, {210, kCte, "A"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        const std::string nota = daNota(c.chave, "NFE_ID");
        // What the window writes: the event row with its integration flag "N".
        db.execScript(
            QStringLiteral("INSERT INTO NFE_EVENTOS (NFE_EVENTOS_ID, NFE_EVENTOS_FK_NFE, "
                           "NFE_EVENTOS_FK_TP_EVENTO, NFE_EVENTOS_DATA_HORA, NFE_EVENTOS_INTEGRADO) VALUES "
                           "(%1, %2, %3, '2023-08-12 11:00:00', 'N');")
                .arg(100 + c.tipo)
                .arg(QString::fromStdString(nota))
                .arg(c.tipo));
        // These rows never pass through the queue and are counted in eventos, apart from
        // integrados. Exactly 1 also shows that the rows of the earlier cases, already set to "S",
        // are not taken again.
        EXPECT_EQ(backOffice.integrar(agora).eventos, 1);
        EXPECT_EQ(daNota(c.chave, "NFE_SIT_MANIFESTO"), c.manifesto);
        EXPECT_EQ(um(QStringLiteral("SELECT NFE_EVENTOS_INTEGRADO FROM NFE_EVENTOS WHERE NFE_EVENTOS_ID = %1")
                         .arg(100 + c.tipo),
                     "NFE_EVENTOS_INTEGRADO"),
                  "S");
        // Once the flag is "S" the same row is not applied a second time.
        EXPECT_EQ(backOffice.integrar(agora).eventos, 0);
    }
}

} // namespace
