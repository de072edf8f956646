#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "Inflate.h"
#include "SefazProcess.h"
#include "pcnAuxiliar.h"

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

namespace {

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

const QString kDestinatario = QStringLiteral("11222333000181");

// A key of a carrier's CT-e of May 2026, number `numero`, with its check digit.
QString chaveCTe(int numero) {
    // 6 digits, the 14 of the CNPJ, 5 more, the number padded to nine and nine fixed ones make 43;
    // the check digit makes the 44 of a key. Number 5 enters as 000000005. Just the number varies,
    // so different numbers give different keys. It may have nine digits at most, since
    // rightJustified pads but does not cut.
    const QString corpo = QStringLiteral("352605") + QStringLiteral("45997418000153") +
                          QStringLiteral("57001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("123456789");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// A full CT-e with its authority answer `cStat` (100 authorised, 101 cancelled, 110 denied, 132
// closed).
QByteArray cteProc(const QString& chave, int cStat,
                   const QString& dhEmi = QStringLiteral("2026-05-13T10:00:00-03:00")) {
    // Each arg call fills the lowest marker left, so the order must be key, status, date, although
    // %3 stands before %2 in the text. The key goes into both places marked %1. The rest is fixed,
    // nCT included, so tests tell documents apart by the key.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cteProc "
               "xmlns=\"http://www.portalfiscal.inf.br/cte\" "
               "versao=\"4.00\"><CTe><infCte Id=\"CTe%1\" versao=\"4.00\"><ide><cUF>35</cUF><mod>57</mod>"
               "<serie>1</serie><nCT>502</nCT><dhEmi>%3</dhEmi><modal>01</modal></"
               "ide><emit><CNPJ>45997418000153"
               "</CNPJ><IE>110042490011</IE><xNome>TRANSPORTADORA "
               "EXEMPLO</xNome></emit><vPrest><vTPrest>480.00"
               "</vTPrest><vRec>480.00</vRec></vPrest></infCte></CTe><protCTe "
               "versao=\"4.00\"><infProt><tpAmb>2"
               "</tpAmb><verAplic>SP-CTe-2026</verAplic><chCTe>%1</chCTe><dhRecbto>2026-05-13T10:00:30-03:00"
               "</dhRecbto><nProt>135260000004502</nProt><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</"
               "digVal><cStat>%2"
               "</cStat><xMotivo>Situacao</xMotivo></infProt></protCTe></cteProc>")
        .arg(chave)
        .arg(cStat)
        .arg(dhEmi)
        .toUtf8();
}

// An event of type 610110, sequence 1, with its registration answer (cStat 135) and a fixed
// protocol. eventoDoCTe finds the type, sequence and protocol by their literal text, so a change
// of spelling here has to be made there too.
QByteArray procEventoCTe(const QString& chave) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoCTe "
               "xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><eventoCTe "
               "versao=\"4.00\"><infEvento "
               "Id=\"ID610110%1001\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chCTe>%1"
               "</chCTe><dhEvento>2026-05-14T09:00:00-03:00</dhEvento><tpEvento>610110</"
               "tpEvento><nSeqEvento>1"
               "</nSeqEvento><detEvento versaoEvento=\"4.00\"><evPrestDesacordo><descEvento>Prestacao do "
               "Servico "
               "em Desacordo</descEvento><indDesacordoOper>1</indDesacordoOper><xObs>Carga com avarias</xObs>"
               "</evPrestDesacordo></detEvento></infEvento></eventoCTe><retEventoCTe "
               "versao=\"4.00\"><infEvento "
               "Id=\"ID135260000004503\"><tpAmb>2</tpAmb><verAplic>SP-CTe-2026</verAplic><cOrgao>35</cOrgao>"
               "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a CT-e</xMotivo><chCTe>%1</chCTe>"
               "<tpEvento>610110</tpEvento><xEvento>Prestacao do Servico em Desacordo</xEvento><nSeqEvento>1"
               "</nSeqEvento><dhRegEvento>2026-05-14T09:00:20-03:00</dhRegEvento><nProt>135260000004503</"
               "nProt>"
               "</infEvento></retEventoCTe></procEventoCTe>")
        .arg(chave)
        .toUtf8();
}

// The CT-e pass end to end: the CT-e distribution of the SEFAZ stand-in, the rows on the
// application-server stand-in.
class PassoCTeTest : public ::testing::Test {
public:
    // documentos pairs an NSU with the document served under it, and ultNSUCTe is the NSU the
    // company has stored before the pass. sefazOpcoes is read here, when the process starts, so a
    // test has to fill it before this call.
    void iniciar(const QList<std::pair<int, QByteArray>>& documentos, double ultNSUCTe,
                 const QStringList& opcoesServidor = {}, const QString& sqlConfiguracao = {}) {
        const QString pasta = QStringLiteral("ledger/") + kDestinatario + QStringLiteral("/CTe");
        QDir().mkpath(dir.file(pasta));
        // The NSU is carried by the file name alone: document 990 becomes 990-cte.xml in the CT-e
        // folder of the recipient's CNPJ.
        for (const auto& [nsu, conteudo] : documentos)
            dir.write(pasta + u'/' + QString::number(nsu) + QStringLiteral("-cte.xml"), conteudo);
        // The harness's own options come first and a test's options after them, so --force-656
        // follows --no-656 on the command line.
        sefaz = std::make_unique<SefazProcess>(fabrica(), QStringList{QStringLiteral("--ledger"),
                                                                      dir.file(QStringLiteral("ledger")),
                                                                      QStringLiteral("--no-656")} +
                                                              sefazOpcoes);
        EmpresaDaConsulta e;
        e.id = 1;
        e.serie = QStringLiteral("0A1B2C");
        e.certificadoNoBanco = QStringLiteral("S");
        e.pfx = fabrica().company("1234").pfx;
        e.senhaPfx = QStringLiteral("1234");
        // Format 'f' without decimals keeps a large NSU from reaching the SQL in exponent form.
        // sqlConfiguracao comes after the update, so a test's own statement has the last word on
        // the row.
        servidor = servidorCom(
            dir, {e}, opcoesServidor,
            QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_UTL_NSU_CTE = %1 WHERE CONFIG_FK_EMP = 1;\n")
                    .arg(ultNSUCTe, 0, 'f', 0) +
                sqlConfiguracao);
        const QString ns = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/");
        servicos = dir.write(
            QStringLiteral("servicos.ini"),
            tabelaDeServicos({{QStringLiteral("CTe_AN_H"), QStringLiteral("CTeDistribuicaoDFe_1.00"),
                               sefaz->url(QStringLiteral("/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx")),
                               ns + QStringLiteral("CTeDistribuicaoDFe"),
                               ns + QStringLiteral("CTeDistribuicaoDFe/cteDistDFeInteresse")}}));
    }

    // One run of the program: login, reading the registration, configuring the CT-e component,
    // then the pass. The consultation is new on each call while the server and the data folder
    // stay, so calling twice gives two successive runs. A failed preparation is reported with the
    // log but does not end the call. The pass's own answer goes to resultado.
    QString passar() {
        ConsultaDeTeste t(*servidor, dir.file(QStringLiteral("dados")), pastaDoBuild(),
                          [&](TConsultaDFe::Ambiente& a) {
                              a.arquivoCA = sefaz->caFile();
                              a.arquivoServicos = servicos;
                              if (acompanhamento)
                                  a.acompanhamento = acompanhamento;
                          });
        t.relogio.momento = QDateTime::currentDateTime();
        t.consulta->adotar(loginDe(1));
        // Lets an observer reach the running consultation, which it needs to interrupt it. The
        // consultation belongs to t and ends with this call.
        if (acompanhamento)
            consultaAtual = t.consulta.get();
        EXPECT_TRUE(t.consulta->getConfigEmpresa()) << qPrintable(t.consulta->LogConsulta());
        EXPECT_TRUE(t.consulta->configurarCTe(t.consulta->CTeConsulta()))
            << qPrintable(t.consulta->LogConsulta());
        resultado = t.consulta->getConsultaCTe();
        // Cleared before t is destroyed, so no observer is left with a dangling pointer.
        consultaAtual = nullptr;
        return t.consulta->LogConsulta();
    }

    QStringList nsus() const {
        return linhasDe(*servidor,
                        QStringLiteral("SELECT CONFIG_NSU_CTE_NUMERO FROM CONFIGURACAO_NSU_CTE WHERE "
                                       "CONFIG_NSU_CTE_FK_EMP = 1 ORDER BY CONFIG_NSU_CTE_NUMERO"),
                        {QStringLiteral("CONFIG_NSU_CTE_NUMERO")});
    }
    // Key, type, situation, processed, manifestation, and whether the row has its XML.
    QStringList processamento() const {
        // The columns of a row come joined by bars, in the order of NFPROC_ID. The two archives
        // are reduced to marks so that expectations need not hold their content: an authorised
        // CT-e reads key|C|1|N|S|xml| with an empty last column, its event key|C|1|N|S|sem|evento.
        return linhasDe(
            *servidor,
            QStringLiteral("SELECT NFPROC_CHAVE, NFPROC_TIPO, NFPROC_SITUACAO_NFE, "
                           "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, "
                           "CASE WHEN NFPROC_XML IS NULL THEN 'sem' ELSE 'xml' END AS TEM_XML, "
                           "CASE WHEN NFPROC_XML_EVENTO IS NULL THEN '' ELSE 'evento' END AS TEM_EVENTO "
                           "FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 ORDER BY NFPROC_ID"),
            {QStringLiteral("NFPROC_CHAVE"), QStringLiteral("NFPROC_TIPO"),
             QStringLiteral("NFPROC_SITUACAO_NFE"), QStringLiteral("NFPROC_REGISTRO_PROCESSADO"),
             QStringLiteral("NFPROC_SITUACAO_MANIFESTO"), QStringLiteral("TEM_XML"),
             QStringLiteral("TEM_EVENTO")});
    }
    QString ultNSUCTe() const {
        // value(0) gives an empty string when no row comes back, so a missing configuration fails
        // the comparison instead of indexing an empty list.
        return linhasDe(*servidor,
                        QStringLiteral("SELECT CONFIG_UTL_NSU_CTE FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"),
                        {QStringLiteral("CONFIG_UTL_NSU_CTE")})
            .value(0);
    }
    // The ultNSU of each CT-e distribution request the SEFAZ stand-in received.
    QStringList pedidos() const {
        QStringList ultNSUs;
        for (const QJsonObject& r : sefaz->requests()) {
            if (!r[QStringLiteral("path")].toString().contains(QStringLiteral("CTeDistribuicao")))
                continue;
            const QString corpo = r[QStringLiteral("body")].toString();
            // 8 is the length of "<ultNSU>". Going through a number drops leading zeros, so
            // 000000000000970 is listed as 970. A request without the element adds an empty string
            // and is still counted.
            const qsizetype i = corpo.indexOf(QStringLiteral("<ultNSU>"));
            ultNSUs << (i < 0 ? QString()
                              : QString::number(
                                    corpo.mid(i + 8, corpo.indexOf(u'<', i + 8) - i - 8).toULongLong()));
        }
        return ultNSUs;
    }

    // Declared first and so destroyed last: the processes below use files in this folder and must
    // end before it does.
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    QString servicos;
    QStringList sefazOpcoes;
    // Not owned. The observer has to outlive the passes it watches; null means that none is handed
    // to the consultation.
    IAcompanhamentoConsulta* acompanhamento = nullptr;
    TConsultaDFe* consultaAtual = nullptr;
    // What the last pass answered.
    bool resultado = false;
};

// The pass goes back 30 from the stored NSU, 1000 to 970, and so fetches 990 to 994 although they
// lie below it. The situation follows the status: 100 gives 1, 101 gives 2, 110 gives 3 and 132
// gives 4.
TEST_F(PassoCTeTest, RewindSituationsEventAndNoSecondRowWhenMetAgain) {
    const QString autorizado = chaveCTe(1), cancelado = chaveCTe(2), denegado = chaveCTe(3),
                  encerrado = chaveCTe(4), novo = chaveCTe(5);
    iniciar({{990, cteProc(autorizado, 100)},
             {991, cteProc(cancelado, 101)},
             {992, cteProc(denegado, 110)},
             {993, cteProc(encerrado, 132)},
             {994, procEventoCTe(autorizado)},
             {1005, cteProc(novo, 100)}},
            1000);
    const QString log = passar();
    EXPECT_TRUE(log.contains(QStringLiteral("NSU ALTERADO: 970"))) << qPrintable(log);
    // first() must not be called on an empty list, hence the ASSERT.
    ASSERT_FALSE(pedidos().isEmpty());
    EXPECT_EQ(pedidos().first(), QStringLiteral("970"));
    EXPECT_EQ(nsus(), (QStringList{QStringLiteral("990"), QStringLiteral("991"), QStringLiteral("992"),
                                   QStringLiteral("993"), QStringLiteral("994"), QStringLiteral("1005")}))
        << qPrintable(log);
    // The cancelled CT-e is the one full document filed without its XML. The event shares the key
    // of the first CT-e but gets a row of its own instead of changing that CT-e's row.
    const QStringList esperado{
        autorizado + QStringLiteral("|C|1|N|S|xml|"),       cancelado + QStringLiteral("|C|2|N|S|sem|"),
        denegado + QStringLiteral("|C|3|N|S|xml|"),         encerrado + QStringLiteral("|C|4|N|S|xml|"),
        autorizado + QStringLiteral("|C|1|N|S|sem|evento"), novo + QStringLiteral("|C|1|N|S|xml|")};
    EXPECT_EQ(processamento(), esperado) << qPrintable(log);
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("1005"));

    // The event's archive unpacks to the event as it arrived, on one line.
    const QStringList arquivos = linhasDe(
        *servidor,
        QStringLiteral("SELECT NFPROC_XML_EVENTO FROM NFE_PROCESSAMENTO WHERE NFPROC_XML_EVENTO IS NOT NULL"),
        {QStringLiteral("NFPROC_XML_EVENTO")});
    ASSERT_EQ(arquivos.size(), 1);
    {
        // The query above settles that there is a single archive; here it is read again as a
        // field, to get at its bytes.
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral(
                     "SELECT NFPROC_XML_EVENTO FROM NFE_PROCESSAMENTO WHERE NFPROC_XML_EVENTO IS NOT NULL"));
        t.First();
        // The column comes back as the text the rows travel in.
        const QByteArray pacote =
            QByteArray::fromBase64(t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->AsBytes());
        const auto xml = descompactar(pacote, 1 << 20);
        ASSERT_TRUE(xml.has_value());
        EXPECT_TRUE(xml->contains("<procEventoCTe")) << xml->constData();
        EXPECT_TRUE(xml->contains(autorizado.toLatin1()));
        EXPECT_TRUE(xml->endsWith("\r\n"));
        // Together with the CR LF at the end, a single line feed means that there is no break
        // inside the document.
        EXPECT_EQ(xml->count('\n'), 1);
    }

    // The next run re-reads from 975: the documents met again keep their rows and NSU rows, and the
    // stored NSU does not step back.
    const QString segundo = passar();
    EXPECT_EQ(pedidos().value(pedidos().size() - 1), QStringLiteral("975")) << qPrintable(segundo);
    EXPECT_EQ(nsus().size(), 6) << qPrintable(segundo);
    EXPECT_EQ(processamento(), esperado) << qPrintable(segundo);
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("1005"));
}

// The only document, 5, lies below the 970 asked from, so the service has nothing to deliver. The
// stored NSU must stay at 1000 and not fall to the point the pass went back to.
TEST_F(PassoCTeTest, NothingAfterTheRewindKeepsTheStoredNSU) {
    iniciar({{5, cteProc(chaveCTe(9), 100)}}, 1000);
    const QString log = passar();
    EXPECT_EQ(pedidos(), QStringList{QStringLiteral("970")}) << qPrintable(log);
    EXPECT_TRUE(processamento().isEmpty());
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("1000")) << qPrintable(log);
}

// The event's file that cannot be written whole (a full disk) is never packed and sent: the item
// fails with the disk's reason, nothing is filed, and the next run files the event.
TEST_F(PassoCTeTest, AnEventFileThatCannotBeWrittenIsNotSent) {
    const QString chave = chaveCTe(60);
    iniciar({{1, procEventoCTe(chave)}}, 0);
    // Where the pass writes the event before packing it: a device that takes nothing.
    const QString temp = dir.file(QStringLiteral("dados/") + kDestinatario + QStringLiteral("/Temp"));
    // The folder is made ahead of the pass so that the link can be planted under the very name the
    // pass will write to.
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString arquivo = temp + u'/' + chave + QStringLiteral("-ProcEventoCTe.xml");
    // On Linux this device opens normally and fails every write for lack of space, so the error
    // comes while writing and not while opening.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), arquivo));
    const QString log = passar();
    EXPECT_TRUE(
        log.contains(QStringLiteral("ERRO. OCORREU UM ERRO AO GRAVAR PROCESSAMENTO CT-E, QUANDO EVENTO. "
                                    "NO SPACE LEFT ON DEVICE")))
        << qPrintable(log);
    EXPECT_TRUE(processamento().isEmpty());
    // The failed item must not move the stored NSU, or the next run would have no claim to fetch
    // it again.
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("0"));
    // Were the link left in place, the second run would write to the full device again and fail in
    // the same way.
    EXPECT_FALSE(QFileInfo(arquivo).isSymLink()) << "the failed file is removed like any other";

    const QString segundo = passar();
    EXPECT_EQ(processamento(), QStringList{chave + QStringLiteral("|C|1|N|S|sem|evento")})
        << qPrintable(segundo);
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("1"));
}

// Going back 30 stops at 0: from 30 it lands there exactly, and from 25 it would fall to -5. The
// two documents, 1 and 2, then lie below the stored NSU, which must keep its value.
TEST(PassoCTeInicio, LowStoredNSUAsksFromZeroWithTheDateFloor) {
    for (double inicial : {25.0, 30.0}) {
        SCOPED_TRACE(inicial);
        // The harness is used here as a plain object. A googletest fixture stays abstract until
        // TestBody is defined, so an empty body is enough to create one. Each round gets its own,
        // with new folders and new processes.
        struct Passo : PassoCTeTest {
            void TestBody() override {}
        } p;
        // Issued before the company's consultation start (2023-08-01) and after it.
        const QString antigo = chaveCTe(20), recente = chaveCTe(21);
        p.iniciar({{1, cteProc(antigo, 100, QStringLiteral("2023-07-10T10:00:00-03:00"))},
                   {2, cteProc(recente, 100)}},
                  inicial);
        const QString log = p.passar();
        // Nothing to go back from: the line says the pass starts at 0.
        EXPECT_TRUE(log.contains(QStringLiteral("NSU ALTERADO: 0\r\n"))) << qPrintable(log);
        EXPECT_EQ(p.pedidos().value(0), QStringLiteral("0"));
        EXPECT_TRUE(
            log.contains(QStringLiteral("DESCARTANDO REGISTRO. DATA INICIO DA CONSULTA MAIOR QUE DATA DE "
                                        "EMISSÃO DOCUMENTO. DT EMISSÃO: 10/07/2023")))
            << qPrintable(log);
        // A document discarded for its date still leaves its NSU row; what it lacks is the
        // processing row.
        EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        EXPECT_EQ(p.processamento(), QStringList{recente + QStringLiteral("|C|1|N|S|xml|")});
        // Never below what the pass read at its start.
        EXPECT_EQ(p.ultNSUCTe(), QString::number(inicial, 'f', 0));
    }
}

// A company with no consultation start date: its first pass keeps every CT-e, old or new, as the
// NF-e pass does (an empty date is the zero date).
TEST(PassoCTeInicio, NoStartDateDiscardsNothing) {
    struct Passo : PassoCTeTest {
        void TestBody() override {}
    } p;
    const QString antigo = chaveCTe(20), recente = chaveCTe(21);
    // The extra statement empties the start date of the registration. With the date the other
    // companies have, 2023-08-01, the document of 2019 would be discarded.
    p.iniciar(
        {{1, cteProc(antigo, 100, QStringLiteral("2019-07-10T10:00:00-03:00"))}, {2, cteProc(recente, 100)}},
        0, {},
        QStringLiteral(
            "UPDATE CONFIGURACAO SET CONFIG_DATA_INICIO_CONSULTA = NULL WHERE CONFIG_FK_EMP = 1;\n"));
    const QString log = p.passar();
    EXPECT_FALSE(log.contains(QStringLiteral("DESCARTANDO REGISTRO"))) << qPrintable(log);
    EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(p.processamento(), (QStringList{antigo + QStringLiteral("|C|1|N|S|xml|"),
                                              recente + QStringLiteral("|C|1|N|S|xml|")}));
}

// Items 971 to 1020 come in the first answer while the service holds more: the next request asks
// from 1020, the last one handled.
TEST_F(PassoCTeTest, BatchesFollowEachOtherFromTheLastItemHandled) {
    QList<std::pair<int, QByteArray>> documentos;
    // 971 is the first NSU after 1000 less 30. The 60 documents exceed the 50 of the first answer,
    // 971 to 1020, so the last ten need a second request.
    for (int nsu = 971; nsu <= 1030; ++nsu)
        documentos.append({nsu, cteProc(chaveCTe(nsu), 101)});
    iniciar(documentos, 1000);
    const QString log = passar();
    EXPECT_EQ(pedidos(), (QStringList{QStringLiteral("970"), QStringLiteral("1020")})) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("NSU CONSULTADO. 970 MAXIMO NSU. 1030"))) << qPrintable(log);
    EXPECT_EQ(nsus().size(), 60);
    EXPECT_EQ(processamento().size(), 60);
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("1030"));
}

// CT-e OS and GTV-e documents leave neither an NSU row nor a processing row, yet the stored NSU
// must pass over them. The last item, 4, is one of them, and 4 is what ends up stored.
TEST_F(PassoCTeTest, ServiceAndValueTransportDocumentsOnlyMoveTheNSU) {
    const QString comum = chaveCTe(31);
    QByteArray os = cteProc(chaveCTe(32), 100);
    // Made from a full CT-e by renaming its outer elements, so the names are what sets it apart
    // from a document that would be filed.
    os.replace("<cteProc ", "<cteOSProc ")
        .replace("</cteProc>", "</cteOSProc>")
        .replace("<CTe>", "<CTeOS>")
        .replace("</CTe>", "</CTeOS>");
    QByteArray gtve = cteProc(chaveCTe(33), 100);
    gtve.replace("<cteProc ", "<GTVeProc ")
        .replace("</cteProc>", "</GTVeProc>")
        .replace("<CTe>", "<GTVe>")
        .replace("</CTe>", "</GTVe>");
    iniciar({{1, os}, {2, gtve}, {3, cteProc(comum, 100)}, {4, os}}, 0);
    const QString log = passar();
    EXPECT_EQ(nsus(), QStringList{QStringLiteral("3")}) << qPrintable(log);
    EXPECT_EQ(processamento(), QStringList{comum + QStringLiteral("|C|1|N|S|xml|")});
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("4"));
}

TEST_F(PassoCTeTest, Answer656IsLoggedInOneLineAndStoresNothing) {
    // Has to be set before iniciar, which starts the process with these options.
    sefazOpcoes = {QStringLiteral("--force-656")};
    iniciar({{1, cteProc(chaveCTe(71), 100)}}, 0);
    const QString log = passar();
    // The refusal appears as the general message that no document was found, once, and without the
    // service's own code in front.
    EXPECT_EQ(log.count(QStringLiteral("NENHUM DOCUMENTO CT-E LOCALIZADO PARA O DESTINATÁRIO.")), 1)
        << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("656 - "))) << qPrintable(log);
    EXPECT_TRUE(nsus().isEmpty());
    EXPECT_TRUE(processamento().isEmpty());
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("0"));
}

// The pass answers whether its last request was answered: a refusal after answered batches makes it
// false, and the batches answered before it keep their NSU.
TEST(PassoCTeResultado, TellsWhetherTheLastRequestWasAnswered) {
    // linhas656 is how many times the log must say that no CT-e was found, which is the entry a
    // 656 refusal leaves.
    struct Caso {
        const char* nome;
        QStringList opcoes;
        bool resultado;
        const char* ultNSU;
        int linhas656;
    };
    // One answer brings 50 items. A refusal after the first answer therefore leaves 1020 stored,
    // one on the first request leaves the initial 1000, and with no refusal the pass reaches 1030.
    const Caso casos[] = {
        {"every request answered", {}, true, "1030", 0},
        {"answered, then refused with 656",
         {QStringLiteral("--force-656-after"), QStringLiteral("1")},
         false,
         "1020",
         1},
        {"refused at once", {QStringLiteral("--force-656")}, false, "1000", 1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoCTeTest {
            void TestBody() override {}
        } p;
        QList<std::pair<int, QByteArray>> documentos;
        for (int nsu = 971; nsu <= 1030; ++nsu)
            documentos.append({nsu, cteProc(chaveCTe(nsu), 101)});
        p.sefazOpcoes = caso.opcoes;
        p.iniciar(documentos, 1000);
        const QString log = p.passar();
        EXPECT_EQ(p.resultado, caso.resultado) << qPrintable(log);
        EXPECT_EQ(p.ultNSUCTe(), QString::fromLatin1(caso.ultNSU)) << qPrintable(log);
        EXPECT_EQ(log.count(QStringLiteral("NENHUM DOCUMENTO CT-E LOCALIZADO PARA O DESTINATÁRIO.")),
                  caso.linhas656)
            << qPrintable(log);
    }
}

// The server refuses its writes after the k-th; the next run on the same database files the rest,
// each CT-e once.
TEST(PassoCTeSemPerda, EveryCTeFiledOnceAfterRefusedWrites) {
    // A CT-e takes two writes, its NSU row and then its processing row. So 0 refuses from the
    // start, 1 and 3 cut between the two rows of the first and the second CT-e, and 6 lets three
    // of the four through.
    for (int k : {0, 1, 3, 6}) {
        SCOPED_TRACE(k);
        struct Passo : PassoCTeTest {
            void TestBody() override {}
        } p;
        QList<std::pair<int, QByteArray>> documentos;
        QStringList chaves;
        for (int i = 1; i <= 4; ++i) {
            chaves << chaveCTe(40 + i);
            documentos.append({i, cteProc(chaves.last(), 101)});
        }
        // The database is a file, so its rows outlast the process that wrote them and are there
        // for the server started later.
        const QString banco = p.dir.file(QStringLiteral("principal.db"));
        p.iniciar(
            documentos, 0,
            {QStringLiteral("--db"), banco, QStringLiteral("--refuse-writes-after"), QString::number(k)});
        const QString primeiro = p.passar();
        // Checks the test itself: the first run has to leave something undone, or the second would
        // prove nothing.
        EXPECT_LT(p.processamento().size(), 4) << qPrintable(primeiro);
        // The first server ends before its successor opens the same file.
        p.servidor.reset();
        // Started without the refusal option. The company's registration is not written again; it
        // comes from the database file.
        p.servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), banco});
        const QString segundo = p.passar();
        QStringList guardadas;
        for (const QString& linha : p.processamento())
            guardadas << linha.section(u'|', 0, 0);
        // Comparing whole lists checks order and repetition as well: a CT-e filed twice would make
        // the list longer.
        EXPECT_EQ(guardadas, chaves) << qPrintable(primeiro + segundo);
        EXPECT_EQ(p.nsus().size(), 4);
        EXPECT_EQ(p.ultNSUCTe(), QStringLiteral("4"));
    }
}

// The same over a generated ledger, with every kind of CT-e document: the full CT-e in its four
// situations, events, CT-e OS and GTV-e. After the refusals and a re-run, each CT-e and each event
// has its one NSU row and its one processing row (a cancelled CT-e without XML), the others none.
TEST(PassoCTeSemPerda, GeneratedLedgerFiledOnceAfterRefusedWrites) {
    constexpr int total = 40;
    // k is both the number of writes accepted and the seed of the generator, so each round also
    // has a ledger of its own.
    for (int k : {5, 23}) {
        SCOPED_TRACE(k);
        struct Passo : PassoCTeTest {
            void TestBody() override {}
        } p;
        QProcess gerador;
        gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                      {QStringLiteral("--cnpj"), kDestinatario, QStringLiteral("--count"),
                       QStringLiteral("1"), QStringLiteral("--cte-count"), QString::number(total),
                       QStringLiteral("--seed"), QString::number(k), QStringLiteral("--out"),
                       p.dir.file(QStringLiteral("ledger"))});
        // ASSERT, because the expectations below are read from the files the generator leaves.
        ASSERT_TRUE(gerador.waitForFinished(60000));
        ASSERT_EQ(gerador.exitCode(), 0) << gerador.readAllStandardError().toStdString();

        // What the ledger holds, read from its files.
        QStringList nsusEsperados, linhasEsperadas;
        QSet<QString> tipos;
        QSet<int> situacoes;
        const QDir pasta(p.dir.file(QStringLiteral("ledger/") + kDestinatario + QStringLiteral("/CTe")));
        for (const QString& nome : pasta.entryList(QDir::Files)) {
            QFile f(pasta.filePath(nome));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString xml = QString::fromUtf8(f.readAll());
            // The names read number, dash, type: 12-cteProc.xml gives the type cteProc here and
            // the NSU 12 further down.
            const QString tipo = nome.section(u'-', 1).section(u'.', 0, 0);
            tipos.insert(tipo);
            const qsizetype i = xml.indexOf(QStringLiteral("<chCTe>"));
            // 7 is the length of "<chCTe>" and 44 that of a key. For the types not filed the
            // result is not used.
            const QString chave = xml.mid(i + 7, 44);
            if (tipo == QLatin1String("cteProc")) {
                const qsizetype c = xml.indexOf(QStringLiteral("<cStat>"));
                const int cStat = xml.mid(c + 7, 3).toInt();
                situacoes.insert(cStat);
                // 132 is what the last branch stands for. Any other status would land there too,
                // which the check of situacoes below rules out.
                const int situacao = cStat == 100 ? 1 : cStat == 101 ? 2 : cStat == 110 ? 3 : 4;
                linhasEsperadas << chave +
                                       QStringLiteral("|C|%1|N|S|%2|")
                                           .arg(situacao)
                                           .arg(cStat == 101 ? QStringLiteral("sem") : QStringLiteral("xml"));
                nsusEsperados << nome.section(u'-', 0, 0);
            } else if (tipo == QLatin1String("procEventoCTe")) {
                linhasEsperadas << chave + QStringLiteral("|C|1|N|S|sem|evento");
                nsusEsperados << nome.section(u'-', 0, 0);
            }
        }
        // Checks the generated ledger and not the pass: a seed that missed a kind or a situation
        // would leave that path untested without anyone noticing.
        EXPECT_EQ(tipos, (QSet<QString>{QStringLiteral("cteProc"), QStringLiteral("procEventoCTe"),
                                        QStringLiteral("cteOSProc"), QStringLiteral("GTVeProc")}));
        EXPECT_EQ(situacoes, (QSet<int>{100, 101, 110, 132}));

        const QString banco = p.dir.file(QStringLiteral("principal.db"));
        // No documents are handed over, because the generator has already filled the ledger
        // folder; iniciar accepts a folder that exists.
        p.iniciar(
            {}, 0,
            {QStringLiteral("--db"), banco, QStringLiteral("--refuse-writes-after"), QString::number(k)});
        const QString primeiro = p.passar();
        EXPECT_LT(p.processamento().size(), linhasEsperadas.size()) << qPrintable(primeiro);
        p.servidor.reset();
        p.servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), banco});
        const QString segundo = p.passar();

        // Sorted on both sides because the expected rows follow the file names, where 10 comes
        // before 2, while the stored ones follow NFPROC_ID.
        QStringList linhas = p.processamento();
        linhas.sort();
        linhasEsperadas.sort();
        EXPECT_EQ(linhas, linhasEsperadas) << qPrintable(primeiro + segundo);
        QStringList nsus = p.nsus();
        // NSUs are compared as numbers: sorted as text, 10 would come before 2.
        std::sort(nsus.begin(), nsus.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        std::sort(nsusEsperados.begin(), nsusEsperados.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        EXPECT_EQ(nsus, nsusEsperados);
        // The documents that are not filed move the stored NSU too, so it reaches the total and
        // not the number of rows.
        EXPECT_EQ(p.ultNSUCTe(), QString::number(total));
    }
}

// A stop inside a batch: the remaining items are left, the NSU of the last handled one is stored,
// and the stop is logged by the item loop and by the next batch start.
class PararNoTerceiro : public IAcompanhamentoConsulta {
public:
    // Called from within the pass. Value 3 is reported before the third item is filed, so
    // interrupting here leaves two rows. consultaAtual is null outside a pass.
    void progresso(int valor, int maximo) override {
        if (maximo > 0 && valor == 3 && teste->consultaAtual)
            teste->consultaAtual->interromper();
    }
    void consultaEncerrada(bool) override {}
    // Has to be set before the pass, since progresso goes through it to find the running
    // consultation.
    PassoCTeTest* teste = nullptr;
};

TEST_F(PassoCTeTest, StopInsideABatch) {
    // Lives in the test's own scope, so it outlasts passar, which hands its raw pointer to the
    // consultation.
    PararNoTerceiro parar;
    parar.teste = this;
    acompanhamento = &parar;
    iniciar(
        {{1, cteProc(chaveCTe(61), 100)}, {2, cteProc(chaveCTe(62), 100)}, {3, cteProc(chaveCTe(63), 100)}},
        0);
    const QString log = passar();
    EXPECT_EQ(log.count(QStringLiteral("PROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE")), 2)
        << qPrintable(log);
    EXPECT_EQ(processamento().size(), 2);
    // The third item was not handled, so the stored NSU stays one short of it.
    EXPECT_EQ(ultNSUCTe(), QStringLiteral("2"));
}

// An event on a CT-e: `tipo` with sequence `sequencia`, registered under `protocolo`.
QByteArray eventoDoCTe(const QString& chave, const QString& tipo, int sequencia, const QString& protocolo) {
    // Type and sequence change in the event and in its answer alike, since replace acts on every
    // occurrence. The protocol changes wherever it stands in the answer, which lets a test
    // recognise the event later.
    QByteArray xml = procEventoCTe(chave);
    const QByteArray seq = QByteArray::number(sequencia);
    xml.replace("ID610110" + chave.toLatin1() + "001",
                "ID" + tipo.toLatin1() + chave.toLatin1() + seq.rightJustified(3, '0'))
        .replace("<tpEvento>610110</tpEvento>", "<tpEvento>" + tipo.toLatin1() + "</tpEvento>")
        .replace("<nSeqEvento>1</nSeqEvento>", "<nSeqEvento>" + seq + "</nSeqEvento>")
        .replace("135260000004503", protocolo.toLatin1());
    return xml;
}

// Two events on one CT-e that share their type, or whose types the server's event table lacks (both
// stored with an empty code), are two documents: each keeps a row of its own, in an undisturbed run
// as after a refused write of the second one's row, and the re-read of the last documents adds none.
TEST(PassoCTeEventos, EachEventOfTheCTeKeepsItsOwnRow) {
    struct Forma {
        const char* nome;
        QString tipo1, tipo2;
        int seq1, seq2;
    };
    // In the first form the events share the type and differ in sequence; in the second the types
    // differ, but both end up with an empty code. Neither form leaves the type column to tell the
    // rows apart.
    const QList<Forma> formas = {
        {"same type, sequence 1 and 2", QStringLiteral("610110"), QStringLiteral("610110"), 1, 2},
        {"types missing from the event table", QStringLiteral("110110"), QStringLiteral("110111"), 1, 1},
    };
    int numero = 80;
    for (const Forma& forma : formas) {
        // 0 refuses nothing. 4 is the processing row of the second event, by the order of writes
        // given below.
        for (const int recusada : {0, 4}) {
            SCOPED_TRACE(std::string(forma.nome) + (recusada ? ", second row refused" : ", undisturbed"));
            struct Passo : PassoCTeTest {
                void TestBody() override {}
            } p;
            // A new key for each round: the four rounds use numbers 81 to 84.
            const QString chave = chaveCTe(++numero);
            const QString protocolo1 = QStringLiteral("135260000007001"),
                          protocolo2 = QStringLiteral("135260000007002");
            // Writes: NSU row and processing row of the first event, then of the second.
            p.iniciar({{1, eventoDoCTe(chave, forma.tipo1, forma.seq1, protocolo1)},
                       {2, eventoDoCTe(chave, forma.tipo2, forma.seq2, protocolo2)}},
                      0,
                      recusada ? QStringList{QStringLiteral("--refuse-write"), QString::number(recusada)}
                               : QStringList{});
            const QString primeiro = p.passar();
            // The second event has its NSU row but no processing row, so the stored NSU stops at
            // 1. The next run has to add the missing row without a second NSU row.
            if (recusada) {
                EXPECT_EQ(p.ultNSUCTe(), QStringLiteral("1")) << qPrintable(primeiro);
            }
            // The same server serves this pass without a restart, as --refuse-write turns down
            // that one write and not those after it.
            const QString segundo = p.passar();

            TFDMemTable t;
            TRestEntityTarvelin e(p.servidor->config(), QString(), QString());
            e.ler(t, QStringLiteral(
                         "SELECT NFPROC_XML_EVENTO FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 "
                         "ORDER BY NFPROC_ID"));
            QList<QByteArray> eventos;
            for (t.First(); !t.Eof(); t.Next()) {
                const auto xml = descompactar(
                    QByteArray::fromBase64(t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->AsBytes()),
                    1 << 20);
                EXPECT_TRUE(xml.has_value());
                // An archive that does not unpack still takes its place in the list, so the
                // positions keep matching the rows.
                eventos << xml.value_or(QByteArray());
            }
            EXPECT_EQ(eventos.size(), 2) << qPrintable(primeiro + segundo);
            // The protocol is the proof that the two rows hold two different events. value() gives
            // an empty array when a row is missing, so the check fails without reading out of
            // range.
            EXPECT_TRUE(eventos.value(0).contains(protocolo1.toLatin1())) << eventos.value(0).constData();
            EXPECT_TRUE(eventos.value(1).contains(protocolo2.toLatin1())) << eventos.value(1).constData();
            EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
            EXPECT_EQ(p.ultNSUCTe(), QStringLiteral("2"));
        }
    }
}

} // namespace
