/*
 * Tests both directions of the document distribution service: the request that TDistDFeInt writes
 * and the answer that TRetDistDFeInt reads. The helpers build an answer the way the reader must
 * undo it: each document is gzipped, encoded in Base64, put in a docZip element and wrapped in a
 * retDistDFeInt envelope. A test places that text in Leitor.Arquivo, calls LerXml and then looks
 * at docZip, whose items follow the order of the answer. Damaged or oversized answers end in an
 * Exception with a message, and the tests also check what docZip holds after it.
 */
#include "Exception.h"
#include "FiscalNFe.h"
#include "Inflate.h"
#include "pcnAuxiliar.h"
#include "pcnDistDFeInt.h"
#include "pcnRetEnvEventoNFe.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>

namespace {

// A valid access key of an NF-e issued in São Paulo.
QString chaveValida(const QString& numero = QStringLiteral("000001234")) {
    // The fixed parts have 25 and 9 digits, so numero must have exactly nine for the body to reach
    // the 43 digits that the check digit is computed from; the digit then completes the 44.
    const QString corpo = QStringLiteral("3526114599741800015355001") + numero + QStringLiteral("112345678");
    int digito = 0;
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(DigitoDaChave(corpo, digito));
    return corpo + QString::number(digito);
}

// The fourth and fifth arguments become the element names of the query by key, consChNFe around
// chNFe, as the second test below confirms.
TDistDFeInt pedidoNFe() {
    return TDistDFeInt(QStringLiteral("1.01"), QStringLiteral("xmlns=\"http://www.portalfiscal.inf.br/nfe\""),
                       QString(), QStringLiteral("consChNFe"), QStringLiteral("chNFe"), true);
}

// The three values go into one arg call, which does not scan inserted text for markers. The size
// tests rely on this: they pass "%1" as the NSU and expect it to survive, while chained calls
// would overwrite it with the schema.
QString docZip(const QString& nsu, const QString& schema, const QByteArray& documento) {
    return QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>")
        .arg(nsu, schema, QString::fromLatin1(compactarGzip(documento).toBase64()));
}

// ultNSU and maxNSU are constants here and do not follow the documents passed in. The documents
// are inserted last, so a percent sign inside them is not taken for a marker.
QString resposta(const QString& documentos, int cStat = 138) {
    return QStringLiteral(
               "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
               "<tpAmb>2</tpAmb><verAplic>1.5.11</verAplic><cStat>%1</cStat>"
               "<xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>2026-12-10T10:00:00-03:00</dhResp>"
               "<ultNSU>000000000000004</ultNSU><maxNSU>000000000000009</maxNSU>"
               "<loteDistDFeInt>%2</loteDistDFeInt></retDistDFeInt>")
        .arg(cStat)
        .arg(documentos);
}

} // namespace

TEST(DistDFeInt, WritesTheNsuAsFifteenDigitsOfA64BitNumber) {
    struct Caso {
        const char* entrada;
        const char* enviado;
    };
    // Text that is not a number, or that needs more than fifteen digits, is sent as zero, and
    // GerarXML still returns true for it. Blanks around a number are dropped: " 42 " becomes 42
    // and is padded to 000000000000042. 2147483648 is one more than a signed 32-bit integer can
    // hold.
    const Caso casos[] = {
        {"0", "000000000000000"},
        {"", "000000000000000"},
        {"abc", "000000000000000"},
        {" 42 ", "000000000000042"},
        {"2147483648", "000002147483648"}, // past the 32-bit range
        {"3000000000", "000003000000000"},
        {"000000000000123", "000000000000123"},
        {"1000000000000000", "000000000000000"}, // sixteen digits do not fit
    };
    for (const Caso& caso : casos) {
        // A new request for each case leaves NSU and Chave unset, which is what makes GerarXML
        // write the query by ultNSU.
        TDistDFeInt pedido = pedidoNFe();
        pedido.CNPJCPF = QStringLiteral("11222333000181");
        pedido.ultNSU = QString::fromUtf8(caso.entrada);
        pedido.cUFAutor = 35;
        ASSERT_TRUE(pedido.GerarXML()) << caso.entrada;
        EXPECT_TRUE(pedido.Gerador.ArquivoFormatoXML.contains(
            QStringLiteral("<distNSU><ultNSU>%1</ultNSU></distNSU>").arg(QString::fromUtf8(caso.enviado))))
            << caso.entrada << ": " << pedido.Gerador.ArquivoFormatoXML.toStdString();
    }
}

TEST(DistDFeInt, ChoosesOneQueryAndOmitsAnUnknownAuthorState) {
    TDistDFeInt pedido = pedidoNFe();
    pedido.CNPJCPF = QStringLiteral("11222333000181");
    // All three ways to query are filled in, to show their precedence: NSU comes before Chave, and
    // Chave before ultNSU. The next step clears NSU and expects the key query without distNSU.
    pedido.ultNSU = QStringLiteral("7");
    pedido.NSU = QStringLiteral("9");
    pedido.Chave = chaveValida();
    ASSERT_TRUE(pedido.GerarXML());
    const QString& xml = pedido.Gerador.ArquivoFormatoXML;
    EXPECT_EQ(xml, QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                                  "<tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
                                  "<consNSU><NSU>000000000000009</NSU></consNSU></distDFeInt>"))
        << "a specific NSU wins, and cUFAutor 0 is left out";

    pedido.NSU.clear();
    ASSERT_TRUE(pedido.GerarXML());
    EXPECT_TRUE(pedido.Gerador.ArquivoFormatoXML.contains(
        QStringLiteral("<consChNFe><chNFe>%1</chNFe></consChNFe>").arg(chaveValida())));
    EXPECT_FALSE(pedido.Gerador.ArquivoFormatoXML.contains(QLatin1String("distNSU")));

    // With eleven digits the identification is written as a CPF element, where the fourteen digits
    // above gave CNPJ.
    pedido.CNPJCPF = QStringLiteral("12345678909");
    const QString valida = chaveValida();
    // Adding one modulo 10 changes the last digit and keeps it a single digit, 9 turning into 0,
    // so the key still has 44 digits and fails on its check digit alone.
    pedido.Chave = valida.left(43) + QString::number((valida.right(1).toInt() + 1) % 10);
    EXPECT_FALSE(pedido.GerarXML()) << "a key with a wrong check digit raises an alert";
    // The XML is written even though GerarXML returned false, so a text in ArquivoFormatoXML does
    // not mean that the request passed its checks.
    EXPECT_TRUE(pedido.Gerador.ArquivoFormatoXML.contains(QLatin1String("<CPF>12345678909</CPF>")));
}

TEST(RetDistDFeInt, ReadsSummariesEventsAndFullDocuments) {
    const QString chave = chaveValida();
    const QByteArray resumo =
        QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                       "<chNFe>%1</chNFe><CNPJ>45997418000153</CNPJ><xNome>Fornecedor Ação Ltda</xNome>"
                       "<IE>110042490114</IE><dhEmi>2026-11-20T09:30:00-03:00</dhEmi><tpNF>1</tpNF>"
                       "<vNF>1234.56</vNF><digVal>abc=</digVal><dhRecbto>2026-11-20T09:31:00-03:00</dhRecbto>"
                       "<nProt>135260000000001</nProt><cSitNFe>1</cSitNFe></resNFe>")
            .arg(chave)
            .toUtf8();
    const QByteArray evento =
        QStringLiteral("<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                       "<cOrgao>35</cOrgao><CNPJ>45997418000153</CNPJ><chNFe>%1</chNFe>"
                       "<dhEvento>2026-11-21T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
                       "<nSeqEvento>1</nSeqEvento><xEvento>Cancelamento</xEvento>"
                       "<dhRecbto>2026-11-21T08:00:05-03:00</dhRecbto><nProt>135260000000002</nProt>"
                       "</resEvento>")
            .arg(chave)
            .toUtf8();
    // An older layout: issue date without time, and a cancelled protocol.
    const QByteArray completo =
        QStringLiteral(
            "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
            "Id=\"NFe%1\" versao=\"2.00\"><ide><dEmi>2026-11-19</dEmi><tpNF>0</tpNF></ide>"
            "<emit><CNPJ>45997418000153</CNPJ><xNome>Fornecedor</xNome><IE>110042490114</IE></emit>"
            "<dest><CNPJ>11222333000181</CNPJ><xNome>Cliente</xNome></dest>"
            "<total><ICMSTot><vNF>99.90</vNF></ICMSTot></total></infNFe></NFe>"
            "<protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><dhRecbto>2026-11-19T10:00:00-03:00"
            "</dhRecbto><nProt>135260000000003</nProt><digVal>xyz=</digVal><cStat>101</cStat>"
            "</infProt></protNFe></nfeProc>")
            .arg(chave)
            .toUtf8();

    TRetDistDFeInt ret(QStringLiteral("NFe"));
    // The three documents take different forms, a summary, an event summary and a full invoice,
    // and each schema file name is expected back as the matching TSchemaDFe value,
    // resNFe_v1.01.xsd as schresNFe for example.
    ret.Leitor.Arquivo =
        resposta(docZip(QStringLiteral("000000000000002"), QStringLiteral("resNFe_v1.01.xsd"), resumo) +
                 docZip(QStringLiteral("000000000000003"), QStringLiteral("resEvento_v1.01.xsd"), evento) +
                 docZip(QStringLiteral("000000000000004"), QStringLiteral("procNFe_v4.00.xsd"), completo));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 138);
    EXPECT_EQ(ret.tpAmb, TpcnTipoAmbiente::taHomologacao);
    EXPECT_EQ(ret.ultNSU, QStringLiteral("000000000000004"));
    EXPECT_EQ(ret.maxNSU, QStringLiteral("000000000000009"));
    // This has to be an ASSERT: with fewer items the indexing below would run past the end of
    // docZip.
    ASSERT_EQ(ret.docZip.size(), 3u);

    const TdocZipCollectionItem& r = ret.docZip[0];
    EXPECT_EQ(r.NSU, QStringLiteral("000000000000002"));
    EXPECT_EQ(r.schema, TSchemaDFe::schresNFe);
    EXPECT_EQ(r.resDFe.chDFe, chave);
    EXPECT_EQ(r.resDFe.xNome, QStringLiteral("Fornecedor Ação Ltda"));
    EXPECT_EQ(r.resDFe.CNPJCPF, QStringLiteral("45997418000153"));
    EXPECT_DOUBLE_EQ(r.resDFe.vNF, 1234.56);
    EXPECT_EQ(r.resDFe.tpNF, TpcnTipoNFe::tnSaida);
    EXPECT_EQ(r.resDFe.cSitDFe, TSituacaoDFe::snAutorizado);
    EXPECT_EQ(r.resDFe.dhEmi.date(), QDate(2026, 11, 20));
    // The compressed summary has no XML declaration of its own, yet the stored text starts with
    // one, so XML is not a byte-for-byte copy of what was sent.
    EXPECT_TRUE(r.XML.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe")));

    const TdocZipCollectionItem& e = ret.docZip[1];
    EXPECT_EQ(e.schema, TSchemaDFe::schresEvento);
    EXPECT_EQ(e.resEvento.tpEvento, TpcnTpEvento::teCancelamento);
    EXPECT_EQ(e.resEvento.chDFe, chave);
    EXPECT_EQ(e.resEvento.nSeqEvento, 1);
    EXPECT_EQ(e.resEvento.cOrgao, 35);

    const TdocZipCollectionItem& c = ret.docZip[2];
    EXPECT_EQ(c.schema, TSchemaDFe::schprocNFe);
    EXPECT_EQ(c.resDFe.chDFe, chave);
    EXPECT_EQ(c.resDFe.CNPJCPF, QStringLiteral("45997418000153")) << "the issuer, not the recipient";
    EXPECT_EQ(c.resDFe.dhEmi.date(), QDate(2026, 11, 19)) << "dEmi stands in for a missing dhEmi";
    EXPECT_DOUBLE_EQ(c.resDFe.vNF, 99.90);
    // A full document has no cSitNFe field as the summary does. The situation comes from the
    // status in its protocol, where cStat 101 gives snCancelado.
    EXPECT_EQ(c.resDFe.cSitDFe, TSituacaoDFe::snCancelado);
    EXPECT_EQ(c.resDFe.nProt, QStringLiteral("135260000000003"));
}

TEST(RetDistDFeInt, ReadsTheServiceValueOfACteAndItsEventDetails) {
    const QString chave = QStringLiteral("35261145997418000153570010000000011123456780");
    const QByteArray cte =
        QStringLiteral("<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">"
                       "<CTe><infCte Id=\"CTe%1\" versao=\"4.00\"><ide><dhEmi>2026-11-01T08:00:00-03:00"
                       "</dhEmi></ide><emit><CNPJ>45997418000153</CNPJ><xNome>Transportes</xNome>"
                       "</emit><vPrest><vTPrest>350.00</vTPrest><vRec>350.00</vRec></vPrest>"
                       "</infCte></CTe></cteProc>")
            .arg(chave)
            .toUtf8();
    const QByteArray averbacao =
        QStringLiteral(
            "<procEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><eventoCTe>"
            "<infEvento Id=\"ID610130%1001\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>45997418000153</CNPJ>"
            "<chCTe>%1</chCTe><dhEvento>2026-11-02T08:00:00-03:00</dhEvento><tpEvento>610130</tpEvento>"
            "<nSeqEvento>1</nSeqEvento><detEvento versaoEvento=\"4.00\"><evCTeAverbadoExportacao>"
            "<descEvento>CT-e Averbado para Exportação</descEvento>"
            "<itensAverbados><dhEmbarque>2026-11-03T08:00:00-03:00</dhEmbarque><nDue>26BR0001</nDue>"
            "<nItem>1</nItem><nItemDue>2</nItemDue><qItem>10</qItem><motAlteracao>1</motAlteracao>"
            "</itensAverbados><itensAverbados><nDue>26BR0002</nDue><nItem>2</nItem><qItem>5</qItem>"
            "</itensAverbados></evCTeAverbadoExportacao></detEvento></infEvento></eventoCTe>"
            "<retEventoCTe versao=\"4.00\"><infEvento><tpAmb>2</tpAmb><cOrgao>91</cOrgao><cStat>135"
            "</cStat><xMotivo>Evento registrado</xMotivo><chCTe>%1</chCTe><tpEvento>610130</tpEvento>"
            "<nSeqEvento>1</nSeqEvento><nProt>891260000000001</nProt></infEvento></retEventoCTe>"
            "</procEventoCTe>")
            .arg(chave)
            .toUtf8();

    TRetDistDFeInt ret(QStringLiteral("CTe"));
    ret.Leitor.Arquivo =
        resposta(docZip(QStringLiteral("1"), QStringLiteral("procCTe_v4.00.xsd"), cte) +
                 docZip(QStringLiteral("2"), QStringLiteral("procEventoCTe_v4.00.xsd"), averbacao));
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.docZip.size(), 2u);
    // This cteProc has no protocol group, so the key can be found only in the Id attribute of
    // infCte, from which the prefix "CTe" has to be removed.
    EXPECT_EQ(ret.docZip[0].resDFe.chDFe, chave);
    EXPECT_DOUBLE_EQ(ret.docZip[0].resDFe.vNF, 350.00) << "a CT-e has no total; its service value stands in";

    const TprocEvento& p = ret.docZip[1].procEvento;
    EXPECT_EQ(p.chDFe, chave);
    EXPECT_EQ(p.cOrgao, 91);
    // itensAverbados is a repeated group, and each occurrence becomes one item in document order.
    // The second lacks dhEmbarque, nItemDue and motAlteracao and must be kept all the same.
    ASSERT_EQ(p.detEvento.itensAverbados.size(), 2u);
    EXPECT_EQ(p.detEvento.itensAverbados[0].nDue, QStringLiteral("26BR0001"));
    EXPECT_EQ(p.detEvento.itensAverbados[0].qItem, 10);
    EXPECT_EQ(p.detEvento.itensAverbados[1].nItem, 2);
    // The document has two groups named infEvento, one in the event and one in retEventoCTe. cStat
    // and nProt exist only in the second, so these checks show that RetinfEvento was filled from
    // the answer and not from the event.
    EXPECT_EQ(p.RetinfEvento.cStat, 135);
    EXPECT_EQ(p.RetinfEvento.nProt, QStringLiteral("891260000000001"));
}

TEST(RetDistDFeInt, AnswersWithoutDocumentsAndDamagedDocuments) {
    TRetDistDFeInt vazio(QStringLiteral("NFe"));
    // An answer with an empty batch is a valid one: LerXml returns true, cStat 137 is kept and
    // docZip stays empty.
    vazio.Leitor.Arquivo = resposta(QString(), 137);
    ASSERT_TRUE(vazio.LerXml());
    EXPECT_EQ(vazio.cStat, 137);
    EXPECT_TRUE(vazio.docZip.empty());

    TRetDistDFeInt semRetorno(QStringLiteral("NFe"));
    semRetorno.Leitor.Arquivo = QStringLiteral("<html><body>Service Unavailable</body></html>");
    // Text without the expected root element is reported by returning false, not by an exception,
    // so callers have two kinds of failure to handle.
    EXPECT_FALSE(semRetorno.LerXml());

    const QString bom = docZip(QStringLiteral("1"), QStringLiteral("resNFe_v1.01.xsd"),
                               QByteArrayLiteral("<resNFe><chNFe>1</chNFe></resNFe>"));
    struct Caso {
        const char* nome;
        QString documento;
        const char* mensagem;
    };
    // The cases fail at successive steps and so need different messages: the first is not Base64
    // at all, while the second decodes correctly but its bytes are not a gzip stream.
    const Caso casos[] = {
        {"Base64 inválido", QStringLiteral("<docZip NSU=\"2\" schema=\"resNFe_v1.01.xsd\">!!!*</docZip>"),
         "Conteúdo Base64 inválido no documento de NSU 2."},
        {"não compactado",
         QStringLiteral("<docZip NSU=\"2\" schema=\"resNFe_v1.01.xsd\">%1</docZip>")
             .arg(QString::fromLatin1(QByteArrayLiteral("<resNFe/>").toBase64())),
         "Não foi possível descompactar o documento de NSU 2."},
    };
    for (const Caso& caso : casos) {
        TRetDistDFeInt ret(QStringLiteral("NFe"));
        ret.Leitor.Arquivo = resposta(bom + caso.documento);
        try {
            ret.LerXml();
            ADD_FAILURE() << caso.nome << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(caso.mensagem)) << caso.nome;
        }
        // The size is 2 and not 1: the item of the failing document is already in the list when
        // the exception is thrown, so after an error the last item cannot be taken as read.
        ASSERT_EQ(ret.docZip.size(), 2u) << caso.nome;
        EXPECT_EQ(ret.docZip[0].resDFe.chDFe, QStringLiteral("1")) << "documents read before stay";
    }
}

TEST(RetDistDFeInt, ReadsBase64BrokenIntoLines) {
    QString base64 = QString::fromLatin1(
        compactarGzip(QByteArrayLiteral("<resNFe><chNFe>35</chNFe><xNome>Linhas</xNome></resNFe>"))
            .toBase64());
    // Each insertion adds two characters, so the next break lies 60 + 2 further on: at 60, then at
    // 122, as far as the text reaches. The size is read again on each pass because the string
    // grows.
    for (qsizetype i = 60; i < base64.size(); i += 62)
        base64.insert(i, QStringLiteral("\r\n"));
    TRetDistDFeInt ret(QStringLiteral("NFe"));
    ret.Leitor.Arquivo =
        resposta(QStringLiteral("<docZip NSU=\"5\" schema=\"resNFe_v1.01.xsd\">%1</docZip>").arg(base64));
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.docZip.size(), 1u);
    EXPECT_EQ(ret.docZip[0].resDFe.xNome, QStringLiteral("Linhas"));
}

// Each document is checked before it is read: fiscal documents are well-formed XML without a
// document type declaration, and an answer that breaks that is refused naming the document.
TEST(RetDistDFeInt, RefusesADocumentThatIsNotPlainWellFormedXml) {
    const QString bom = docZip(QStringLiteral("1"), QStringLiteral("resNFe_v1.01.xsd"),
                               QByteArrayLiteral("<resNFe><chNFe>1</chNFe></resNFe>"));
    struct Caso {
        const char* nome;
        QByteArray documento;
        const char* inicioDaMensagem;
    };
    // The empty payload still compresses and decompresses correctly, so it is the XML check that
    // refuses it. The entity nbsp belongs to HTML; XML predefines just amp, lt, gt, apos and quot,
    // and without a DTD no other can be declared.
    const Caso casos[] = {
        {"DTD com entidade",
         QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE resNFe [<!ENTITY x \"fora\">]>"
                           "<resNFe><chNFe>&x;</chNFe></resNFe>"),
         "O documento de NSU 7 traz uma declaração de tipo (DOCTYPE)"},
        {"DTD externa", QByteArrayLiteral("<!DOCTYPE resNFe SYSTEM \"http://exemplo/x.dtd\"><resNFe/>"),
         "O documento de NSU 7 traz uma declaração de tipo (DOCTYPE)"},
        {"marcas trocadas", QByteArrayLiteral("<resNFe><chNFe>1</xNome></resNFe>"),
         "O documento de NSU 7 não é um XML bem formado"},
        {"entidade não declarada", QByteArrayLiteral("<resNFe><xNome>A &nbsp; B</xNome></resNFe>"),
         "O documento de NSU 7 não é um XML bem formado"},
        {"cortado", QByteArrayLiteral("<resNFe><chNFe>1</chNFe>"),
         "O documento de NSU 7 não é um XML bem formado"},
        {"vazio", QByteArray(), "O documento de NSU 7 não é um XML bem formado"},
        {"texto solto", QByteArrayLiteral("não é XML"), "O documento de NSU 7 não é um XML bem formado"},
    };
    for (const Caso& caso : casos) {
        TRetDistDFeInt ret(QStringLiteral("NFe"));
        ret.Leitor.Arquivo =
            resposta(bom + docZip(QStringLiteral("7"), QStringLiteral("resNFe_v1.01.xsd"), caso.documento));
        try {
            ret.LerXml();
            ADD_FAILURE() << caso.nome << ": accepted";
        } catch (const Exception& e) {
            // Only the start of the message is compared, so the wording after it can change
            // without breaking the test.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(caso.inicioDaMensagem)))
                << caso.nome << ": " << e.message().toStdString();
        }
        ASSERT_EQ(ret.docZip.size(), 2u) << caso.nome;
        // An item exists for the refused document, but its XML stays empty, so the check runs
        // before the text is stored.
        EXPECT_TRUE(ret.docZip[1].XML.isEmpty()) << caso.nome << ": the refused document was read";
    }
}

// A page holds at most fifty documents, and all of them together decompress to at most
// limiteResposta: a hostile answer is refused before it can fill memory.
TEST(RetDistDFeInt, RefusesAnAnswerBeyondItsDocumentCountOrTotalSize) {
    const auto pagina = [](int documentos, qsizetype bytesPorDocumento) {
        // Blanks compress a thousandfold: each payload stays small however large it inflates.
        const QByteArray documento =
            "<resNFe><xNome>" + QByteArray(bytesPorDocumento, ' ') + "</xNome><chNFe>1</chNFe></resNFe>";
        // The document is compressed once, with the literal "%1" left as its NSU, and the loop
        // then stamps the numbers 1, 2, 3 and so on into copies. Compressing again for each item
        // would give the same payload.
        const QString um = docZip(QStringLiteral("%1"), QStringLiteral("resNFe_v1.01.xsd"), documento);
        QString lote;
        for (int i = 1; i <= documentos; ++i)
            lote += QString(um).replace(QStringLiteral("NSU=\"%1\""), QStringLiteral("NSU=\"%1\"").arg(i));
        return resposta(lote);
    };
    // Fifty documents of this size exceed the total by a little more than 50 × 1024 bytes, while
    // forty-nine stay below it by almost a fiftieth of the limit. The refusal therefore has to
    // come exactly at NSU 50.
    const qsizetype maisQueUmQuinquagesimo = TRetDistDFeInt::limiteResposta / 50 + 1024;
    struct Caso {
        const char* nome;
        int documentos;
        qsizetype bytesPorDocumento;
        const char* mensagem; // empty when the page is taken
        size_t lidos;
    };
    // The count is checked before any document is read, so 51 documents leave none with content.
    // The total is checked while reading, so the 49 documents before the limit keep theirs.
    const Caso casos[] = {
        {"cinquenta pequenos", 50, 10, "", 50},
        {"cinquenta e um", 51, 10,
         "Resposta danificada: traz 51 documentos, e o serviço entrega no máximo 50 por consulta.", 0},
        {"cinquenta que passam do total", 50, maisQueUmQuinquagesimo,
         "Resposta danificada: os documentos descompactados passam de 64 MB (no documento de NSU 50).", 49},
    };
    for (const Caso& caso : casos) {
        TRetDistDFeInt ret(QStringLiteral("NFe"));
        ret.Leitor.Arquivo = pagina(caso.documentos, caso.bytesPorDocumento);
        QString mensagem;
        try {
            EXPECT_TRUE(ret.LerXml()) << caso.nome;
        } catch (const Exception& e) {
            mensagem = e.message();
        }
        EXPECT_EQ(mensagem, QString::fromUtf8(caso.mensagem)) << caso.nome;
        // Items are counted by content and not by docZip.size(), because a refused document can
        // leave an item with an empty XML.
        const size_t comConteudo = static_cast<size_t>(std::count_if(
            ret.docZip.begin(), ret.docZip.end(), [](const auto& item) { return !item.XML.isEmpty(); }));
        EXPECT_EQ(comConteudo, caso.lidos) << caso.nome;
    }
}

TEST(RetDistDFeInt, MessagesCarryOnlyAnExcerptOfOutsideText) {
    // The NSU comes from the answer and is quoted in the error message, so an overlong one would
    // make the message just as long if it were not cut.
    const QString nsuEnorme(5000, u'9');
    TRetDistDFeInt ret(QStringLiteral("NFe"));
    ret.Leitor.Arquivo = resposta(
        QStringLiteral("<docZip NSU=\"%1\" schema=\"resNFe_v1.01.xsd\">###</docZip>").arg(nsuEnorme));
    try {
        ret.LerXml();
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_LT(e.message().size(), 200);
        EXPECT_TRUE(
            e.message().startsWith(QStringLiteral("Conteúdo Base64 inválido no documento de NSU 999")));
    }

    TLeitor l;
    l.Arquivo = QStringLiteral("<a><d>%1</d></a>").arg(QString(100000, u'x'));
    // rExtrai selects the group a, and rDataHora then looks for d inside it, so the order of the
    // two calls matters.
    l.rExtrai(1, QStringLiteral("a"));
    try {
        l.rDataHora(QStringLiteral("d"));
        // Reaching this line means that the conversion raised no error. The handler takes
        // std::exception, so the test depends on the length of the message and not on the exact
        // exception type.
        ADD_FAILURE() << "a date of x's was read";
    } catch (const std::exception& e) {
        EXPECT_LT(mensagemDe(e).size(), 300);
    }
}

// The result of an event reads the same whether it comes in the event answer or inside a
// distributed processed event: both use one reader.
TEST(RetDistDFeInt, ReadsTheResultOfAnEventAsTheEventAnswerDoes) {
    const QString chave = chaveValida(QStringLiteral("000000777"));
    const QString retEvento =
        QStringLiteral(
            "<retEvento versao=\"1.00\"><infEvento Id=\"ID891260000000123\"><tpAmb>2</tpAmb>"
            "<verAplic>AN_1.4.0</verAplic><cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento registrado "
            "&amp; vinculado</xMotivo><chNFe>%1</chNFe><tpEvento>210210</tpEvento><xEvento>Ciencia da "
            "Operacao</xEvento><nSeqEvento>2</nSeqEvento><CPFDest>11144477735</CPFDest>"
            "<dhRegEvento>2026-03-20T08:40:03-03:00</dhRegEvento><nProt>891260000000123</nProt>"
            "</infEvento></retEvento>")
            .arg(chave);
    const QString procEvento =
        QStringLiteral("<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID210210%1"
                       "02\"><cOrgao>91</cOrgao><chNFe>%1</chNFe><tpEvento>210210</tpEvento></infEvento>"
                       "</evento>%2</procEventoNFe>")
            .arg(chave, retEvento);

    TRetDistDFeInt dist(QStringLiteral("NFe"));
    // The same retEvento text is used twice, here inside a compressed procEventoNFe and below as a
    // complete answer of its own, so a difference between d and e can come only from the reading.
    dist.Leitor.Arquivo =
        resposta(docZip(QStringLiteral("9"), QStringLiteral("procEventoNFe_v1.00.xsd"), procEvento.toUtf8()));
    ASSERT_TRUE(dist.LerXml());
    ASSERT_EQ(dist.docZip.size(), 1u);
    const TprocEvento_RetInfEvento& d = dist.docZip[0].procEvento.RetinfEvento;

    TRetEventoNFe ret;
    ret.Leitor.Arquivo = retEvento;
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.retEvento.size(), 1u);
    const nfe::TRetInfEvento& e = ret.retEvento[0];

    // These checks compare e with literal values first. The comparison of d with e further down
    // would not notice a mistake that both results share.
    EXPECT_EQ(e.Id, QStringLiteral("ID891260000000123"));
    EXPECT_EQ(e.tpAmb, TpcnTipoAmbiente::taHomologacao);
    EXPECT_EQ(e.xMotivo, QStringLiteral("Evento registrado & vinculado"));
    EXPECT_EQ(e.chNFe, chave);
    EXPECT_EQ(e.tpEvento, TpcnTpEvento::teManifDestCiencia);
    EXPECT_EQ(e.nSeqEvento, 2);
    // A recipient identified by CPFDest is stored in CNPJDest, so the field may hold eleven digits
    // as well as fourteen.
    EXPECT_EQ(e.CNPJDest, QStringLiteral("11144477735")) << "a person as recipient";
    EXPECT_EQ(e.dhRegEvento, QDateTime(QDate(2026, 3, 20), QTime(8, 40, 3)));

    EXPECT_EQ(d.Id, e.Id);
    EXPECT_EQ(d.tpAmb, e.tpAmb);
    EXPECT_EQ(d.verAplic, e.verAplic);
    EXPECT_EQ(d.cOrgao, e.cOrgao);
    EXPECT_EQ(d.cStat, e.cStat);
    EXPECT_EQ(d.xMotivo, e.xMotivo);
    // The key has a different field name in each result: chDFe in the distributed document, which
    // also serves CT-e, and chNFe in the event answer.
    EXPECT_EQ(d.chDFe, e.chNFe);
    EXPECT_EQ(d.tpEvento, e.tpEvento);
    EXPECT_EQ(d.xEvento, e.xEvento);
    EXPECT_EQ(d.nSeqEvento, e.nSeqEvento);
    EXPECT_EQ(d.CNPJDest, e.CNPJDest);
    EXPECT_EQ(d.dhRegEvento, e.dhRegEvento);
    EXPECT_EQ(d.nProt, e.nProt);
}

// Fifty documents at the size each one may have would inflate to 800 MB: the reading stops when
// the answer's total is reached, so the process never holds much more than that total.
TEST(RetDistDFeInt, AHostileAnswerLeavesMemoryBounded) {
    // The margin of 1024 bytes leaves room for the tags around the blanks, so each document stays
    // within its own limit and it is the total that refuses the answer. At nearly 16 MB each, four
    // documents fit in 64 MB and the fifth does not, hence NSU 5 in the message.
    const qsizetype porDocumento = TRetDistDFeInt::limiteDocumento - 1024;
    const QByteArray documento = "<resNFe><xNome>" + QByteArray(porDocumento, ' ') + "</xNome></resNFe>";
    const QString um = docZip(QStringLiteral("%1"), QStringLiteral("resNFe_v1.01.xsd"), documento);
    QString lote;
    for (int i = 1; i <= TRetDistDFeInt::maxDocumentos; ++i)
        lote += QString(um).replace(QStringLiteral("NSU=\"%1\""), QStringLiteral("NSU=\"%1\"").arg(i));

    TRetDistDFeInt ret(QStringLiteral("NFe"));
    ret.Leitor.Arquivo = resposta(lote);
    // The answer already holds its own copy of the batch, so this one is released before the
    // reading adds to the memory in use.
    lote.clear();
    try {
        ret.LerXml();
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Resposta danificada: os documentos descompactados passam de 64 MB "
                                 "(no documento de NSU 5)."));
    }
    // ru_maxrss is the peak of the whole process since it started, so memory used by tests that
    // ran earlier in the same process counts too.
    rusage uso{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &uso), 0);
    const long picoEmMB = uso.ru_maxrss / 1024; // kilobytes on Linux
    // The bound lies well above 64 MB because a QString takes two bytes per character and several
    // copies exist during reading, but below the 800 MB that inflating the whole batch would need.
    EXPECT_LT(picoEmMB, 640) << "peak resident memory " << picoEmMB << " MB";
}
