/*
 * Runs the NF-e component against a local SEFAZ server process and checks document distribution
 * and the protocol query from request to saved file. The fixture puts XML files in a ledger
 * folder, starts the server on it and writes a services table that points the component at the
 * server's address. The tests then call the component and compare three things: the request body
 * the server recorded, the parsed answer left on the component, and the files in the download
 * folder. The server has to be running before the component is configured, because its address and
 * CA file go into the configuration. Later tests replace the ledger's answer with damaged
 * documents, or hold the answer back to see whether a running query can be stopped.
 */
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "EsperarAte.h"
#include "FiscalNFe.h"
#include "LiberacaoDeRetencao.h"
#include "QtPrinters.h"
#include "SefazProcess.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "pcnAuxiliar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

// Built on the first call and shared from then on, so the server's certificates and the company
// file given to the client come from the same factory.
const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

const QString destinatario = QStringLiteral("11222333000181");
const QString exemplo = QStringLiteral(TARVELIN_SEFAZ_EXEMPLO);

// The documents of the example ledger.
const QString chaveResumo = QStringLiteral("35260345997418000153550010000012011123456780");
// This note comes back as a whole nfeProc, not a summary. The example ledger also holds its
// cancellation event, which is why the protocol query further down gives 101 for it and not 100.
const QString chaveCompleta = QStringLiteral("35260445997418000153550010000012501345678124");
// Listed as a summary when asking by NSU, but refused with status 632 when asked for by its key.
const QString chaveForaDePrazo = QStringLiteral("35260545997418000153550010000013001456781230");

// Builds a valid 44-digit key: 2 digits of state, 23 fixed ones (year and month, issuer, model,
// series), the number padded to 9 and 9 more fixed ones make 43, and DigitoDaChave gives the last.
// For state 35 and number 3 the number part is 000000003. A state of other than two digits or a
// number over nine would break the length.
QString chave(int uf, int numero) {
    const QString corpo = QString::number(uf) + QStringLiteral("26054599741800015355001") +
                          QString::number(numero).rightJustified(9, u'0') + QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// A note summary whose key goes in unchecked, so tests can also pass malformed ones. The situation
// code decides what the protocol query later answers: the default 1 gives status 100, and 2 gives
// 110.
QByteArray resumo(const QString& chaveNFe, const QString& cSitNFe = QStringLiteral("1")) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
               "versao=\"1.01\"><chNFe>%1</chNFe><CNPJ>45997418000153</CNPJ><xNome>FORNECEDOR</xNome>"
               "<IE>110042490011</IE><dhEmi>2026-05-10T09:00:00-03:00</dhEmi><tpNF>1</tpNF>"
               "<vNF>10.00</vNF><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal>"
               "<dhRecbto>2026-05-10T09:00:30-03:00</dhRecbto><nProt>135260000009999</nProt>"
               "<cSitNFe>%2</cSitNFe></resNFe>")
        .arg(chaveNFe, cSitNFe)
        .toUtf8();
}

// The national distribution service in the homologation section of the services table.
ServicoDaTabela servicoDeDistribuicao(const QString& url) {
    // The SOAP action is this namespace plus the method name, so both are built from one string
    // and cannot drift apart.
    const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe");
    return {QStringLiteral("NFe_AN_H"), QStringLiteral("NFeDistribuicaoDFe_1.01"), url, wsdl,
            wsdl + QStringLiteral("/nfeDistDFeInteresse")};
}

class Distribuicao : public ::testing::Test {
protected:
    // Starts the stand-in on a copy of the example ledger (or an empty one).
    void iniciar(const QStringList& opcoes = {}, bool comExemplo = true) {
        // The folder must exist before anything is copied or written into it, since neither
        // QFile::copy nor opening a file for writing creates folders.
        QDir().mkpath(pastaDoDestinatario());
        if (comExemplo)
            for (const QFileInfo& f : QDir(exemplo + u'/' + destinatario).entryInfoList(QDir::Files))
                QFile::copy(f.filePath(), pastaDoDestinatario() + u'/' + f.fileName());
        // The tests pass more options after the ledger folder, such as --no-656, which lets a test
        // ask again without being refused. Assigning here also ends a server left from an earlier
        // call, which the stop test relies on when it calls this once per case.
        sefaz = std::make_unique<SefazProcess>(
            factory(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))} + opcoes);
        // Has to follow the start of the server, whose address and CA file it reads.
        configurar();
    }

    QString pastaDoDestinatario() const { return dir.file(QStringLiteral("ledger/") + destinatario); }
    // Adds one document for the recipient. The number before the dash in the name is its NSU:
    // 1200-resNFe.xml comes back as 000000000001200. Call it after iniciar, which makes the
    // folder. A failed ASSERT in here ends this helper but not the test that called it.
    void noLedger(const QString& nome, const QByteArray& conteudo) const {
        QFile f(pastaDoDestinatario() + u'/' + nome);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }

    void configurar() { configurar(nfe); }
    // Takes the component as a parameter so that a test can set up one of its own in place of the
    // fixture's.
    void configurar(TFiscalNFe& componente) {
        const QString base = sefaz->url(QString());
        const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
        // One protocol query entry per state. The state's letters go into the path, so the
        // recorded request shows which section of the table the component chose.
        const auto consulta = [&](const char* secao, const char* uf) {
            return ServicoDaTabela{
                QString::fromLatin1(secao), QStringLiteral("NfeConsultaProtocolo_4.00"),
                base + QStringLiteral("/%1/NFeConsultaProtocolo4.asmx").arg(QLatin1String(uf)),
                wsdl + QStringLiteral("NFeConsultaProtocolo4"),
                wsdl + QStringLiteral("NFeConsultaProtocolo4/nfeConsultaNF")};
        };
        TConfiguracoesNFe& c = componente.Configuracoes();
        configurarComponente(
            c, dir,
            {servicoDeDistribuicao(base + QStringLiteral("/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx")),
             consulta("NFe_SP_H", "sp"), consulta("NFe_MG_H", "mg")},
            factory().company("1234").pfx, sefaz->caFile());
        // The schemas come from the source tree, while everything the component writes stays in
        // the temporary folder.
        c.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe"));
        c.Arquivos().DownloadDFe.PathDownload = dir.file(QStringLiteral("download"));
        c.Arquivos().Salvar = true;
        c.WebServices().Salvar = false;
        // Must agree with the table, whose sections all end in _H; an entry for the other
        // environment does not exist here.
        c.WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        c.WebServices().SetUF(QStringLiteral("SP"));
    }

    // The names of the documents saved, sorted.
    QStringList salvos() const {
        QStringList nomes;
        // Searches the subfolders too, as the component may sort its downloads into folders of its
        // own. If nothing was ever saved and the folder is missing, the iterator finds nothing and
        // the list is empty.
        QDirIterator it(dir.file(QStringLiteral("download")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            nomes << QFileInfo(it.next()).fileName();
        // The order in which a folder is read is not defined, so the names are sorted before tests
        // compare whole lists.
        nomes.sort();
        return nomes;
    }

    // Needs at least one request on record, since last() on an empty list is not allowed.
    QString corpoDoUltimoPedido() const {
        return sefaz->requests().last()[QStringLiteral("body")].toString();
    }

    nfe::TDistribuicaoDFe& distribuicao() { return nfe.WebServices().DistribuicaoDFe; }

    // Gives the text of the failure, or a fixed phrase when the call succeeds. A test that looks
    // for a message then fails with a readable value instead of an exception that nobody caught.
    QString falhaAoBaixar(const QString& ultNSU) {
        try {
            nfe.DistribuicaoDFePorUltNSU(35, destinatario, ultNSU);
        } catch (const EFiscalDFeException& e) {
            return e.message();
        }
        return QStringLiteral("(sem falha)");
    }

    // Declared before the server and the component, so it is destroyed after both and the folder
    // outlives the process reading it.
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    TFiscalNFe nfe;
};

TEST_F(Distribuicao, ReadsThePartysDocumentsAndSavesNotesUnderTheirKeys) {
    // The test asks from NSU 0 twice in a row, so the refusal of repeated requests is switched
    // off.
    iniciar({QStringLiteral("--no-656")});
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    EXPECT_TRUE(corpoDoUltimoPedido().contains(QLatin1String(
        "<cUFAutor>35</cUFAutor><CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU>")));

    TRetDistDFeInt& ret = distribuicao().retDistDFeInt();
    EXPECT_EQ(ret.cStat, 138);
    ASSERT_EQ(ret.docZip.size(), 5u);
    // 3000000000 is above 2147483647, the largest signed 32-bit number, so an NSU kept in an int
    // would come back wrong here.
    EXPECT_EQ(ret.docZip[4].NSU, QStringLiteral("000003000000000")) << "past the 32-bit range";
    EXPECT_EQ(ret.ultNSU, QStringLiteral("000003000000000"));
    EXPECT_EQ(ret.maxNSU, QStringLiteral("000003000000000"));
    // The entry for the whole note also fills the summary fields, so a caller can list notes
    // without caring which form arrived.
    EXPECT_EQ(ret.docZip[2].resDFe.chDFe, chaveCompleta);
    EXPECT_EQ(ret.docZip[2].resDFe.xNome, QStringLiteral("METALURGICA PAULISTA EXEMPLO LTDA"));

    // Events are listed but not saved unless asked for.
    EXPECT_EQ(salvos(), QStringList({chaveResumo + QStringLiteral("-resNFe.xml"),
                                     chaveCompleta + QStringLiteral("-nfe.xml"),
                                     chaveForaDePrazo + QStringLiteral("-resNFe.xml")}));
    // The list has five entries although three files were written, so an event left out by the
    // setting still counts. A document refused for a bad key does not:
    // ADocumentWithABadKeyIsLoggedAndNotSaved gets six documents and two entries.
    EXPECT_EQ(distribuicao().ListaArqs.size(), 5);
    QDirIterator it(dir.file(QStringLiteral("download")), {chaveCompleta + QStringLiteral("-nfe.xml")},
                    QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QByteArray salvo = TempDir::read(it.next());
    // The saved file must start with an XML declaration and hold the note together with its
    // protocol.
    EXPECT_TRUE(salvo.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc"));
    EXPECT_TRUE(salvo.contains("<nProt>135260000001250</nProt>"));

    // With events saved, they come under their own names.
    TempDir outra;
    // A new folder for the second download keeps the first round's files out of the list of
    // events.
    nfe.Configuracoes().Arquivos().SalvarEvento = true;
    nfe.Configuracoes().Arquivos().DownloadDFe.PathDownload = outra.path();
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    QStringList eventos;
    for (QDirIterator e(outra.path(), QDir::Files, QDirIterator::Subdirectories); e.hasNext();)
        if (const QString nome = QFileInfo(e.next()).fileName(); nome.contains(QLatin1String("Evento")))
            eventos << nome;
    eventos.sort();
    // An event's file name is its type, the note's key and a two-digit sequence. For the summary
    // these are separate fields: 210210, the key, and 1 written as 01.
    EXPECT_EQ(eventos,
              QStringList({QStringLiteral("110111") + chaveCompleta + QStringLiteral("01-procEventoNFe.xml"),
                           QStringLiteral("210210") +
                               QStringLiteral("35260345997418000153550010000012021234567811") +
                               QStringLiteral("01-resEventoNFe.xml")}));
}

TEST_F(Distribuicao, PagesUntilTheLastNsuThenTheServiceRefusesForAnHour) {
    iniciar({}, false);
    // The NSUs go up in tens, from 10 to 1200, so code that counted documents instead of reading
    // the NSU would ask for the wrong page.
    for (int i = 1; i <= 120; ++i)
        noLedger(QStringLiteral("%1-resNFe.xml").arg(i * 10), resumo(chave(35, i)));

    QString ultNSU = QStringLiteral("0");
    int paginas = 0;
    do {
        ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, ultNSU));
        ultNSU = distribuicao().retDistDFeInt().ultNSU;
        ++paginas;
        // Stops the test if the NSU does not move forward, which would otherwise make the loop
        // endless.
        ASSERT_LE(paginas, 5);
    } while (distribuicao().retDistDFeInt().ultNSU < distribuicao().retDistDFeInt().maxNSU);
    // 120 documents at the service's usual limit of 50 a page come as 50, 50 and 20. The loop ends
    // when ultNSU reaches maxNSU; comparing them as text works because both are padded to fifteen
    // digits.
    EXPECT_EQ(paginas, 3);
    EXPECT_EQ(ultNSU, QStringLiteral("000000000001200"));
    EXPECT_EQ(salvos().size(), 120);

    // Asking again at once is "consumo indevido": an error, with the status still readable.
    const QString falha = falhaAoBaixar(ultNSU);
    EXPECT_TRUE(falha.contains(QLatin1String("Consumo Indevido"))) << falha.toStdString();
    // The answer is parsed before the exception is thrown, so callers can catch the error and
    // still tell 656 from a broken connection.
    EXPECT_EQ(distribuicao().retDistDFeInt().cStat, 656);
    EXPECT_EQ(salvos().size(), 120);
}

TEST_F(Distribuicao, NothingNewSavesNothing) {
    iniciar({QStringLiteral("--no-656")});
    // This is the last NSU of the example ledger, so nothing lies beyond it. Its ten digits must
    // go out padded to fifteen. Without --no-656 the server could answer with a refusal instead of
    // 137.
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("3000000000")));
    EXPECT_TRUE(corpoDoUltimoPedido().contains(QLatin1String("<ultNSU>000003000000000</ultNSU>")));
    // Status 137, no document found, is a success: the call returns true and leaves an empty list.
    EXPECT_EQ(distribuicao().retDistDFeInt().cStat, 137);
    EXPECT_TRUE(distribuicao().retDistDFeInt().docZip.empty());
    EXPECT_TRUE(salvos().isEmpty()) << salvos().join(u',').toStdString();

    // Fifteen digits travel as they are.
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("999999999999999")));
    EXPECT_TRUE(corpoDoUltimoPedido().contains(QLatin1String("<ultNSU>999999999999999</ultNSU>")));
}

TEST_F(Distribuicao, ByKeyAsksForThatNoteOnly) {
    iniciar();
    ASSERT_TRUE(nfe.DistribuicaoDFePorChaveNFe(35, destinatario, chaveCompleta));
    const QString corpo = corpoDoUltimoPedido();
    EXPECT_TRUE(
        corpo.contains(QStringLiteral("<consChNFe><chNFe>%1</chNFe></consChNFe>").arg(chaveCompleta)));
    // The request holds one kind of query, so asking by key must leave the NSU group out.
    EXPECT_FALSE(corpo.contains(QLatin1String("distNSU")));
    ASSERT_EQ(distribuicao().retDistDFeInt().docZip.size(), 1u);
    EXPECT_EQ(salvos(), QStringList({chaveCompleta + QStringLiteral("-nfe.xml")}));

    try {
        nfe.DistribuicaoDFePorChaveNFe(35, destinatario, chaveForaDePrazo);
        // The call is expected to throw, so reaching this line is itself a failure.
        ADD_FAILURE() << "a note out of its download period was accepted";
    } catch (const EFiscalDFeException&) {
        EXPECT_EQ(distribuicao().retDistDFeInt().cStat, 632);
    }
}

// The key in an answer becomes part of a path, so it is checked before use. A document with a bad
// key is still handed to the caller and does not stop the ones after it from being saved.
TEST_F(Distribuicao, AKeyFromTheAnswerBecomesAFileNameOnlyWhenItIsOne) {
    iniciar({}, false);
    noLedger(QStringLiteral("1-resNFe.xml"), resumo(QStringLiteral("../../../../fora")));
    // This key has the right length, 44 characters, but ends in a slash where the check digit
    // belongs. A check of the length alone would let it through.
    noLedger(QStringLiteral("2-resNFe.xml"),
             resumo(QStringLiteral("3526054599741800015355001000000001112345678/")));
    noLedger(QStringLiteral("3-resNFe.xml"), resumo(chave(35, 3)));
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    EXPECT_EQ(distribuicao().retDistDFeInt().docZip.size(), 3u) << "still listed for the caller";
    EXPECT_EQ(salvos(), QStringList({chave(35, 3) + QStringLiteral("-resNFe.xml")}));
    // Looks above the download folder, where the first key's dots would lead if they were joined
    // to the path.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("fora-resNFe.xml"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("../fora-resNFe.xml"))));
}

// Only a 44-digit key (or a 52-digit event id) names a file: two events with bad keys no longer
// land on one name, and every document left unsaved is logged with its NSU.
TEST_F(Distribuicao, ADocumentWithABadKeyIsLoggedAndNotSaved) {
    // A summary of an event carries no Id, so its file name has to be put together from the type,
    // the key and the sequence. Only the key varies here.
    const auto resEvento = [](const QString& chaveNFe) {
        return QStringLiteral(
                   "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                   "versao=\"1.01\"><cOrgao>91</cOrgao>"
                   "<CNPJ>11222333000181</CNPJ><chNFe>%1</chNFe><dhEvento>2026-03-20T08:40:00-03:00</"
                   "dhEvento>"
                   "<tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>Ciencia</xEvento>"
                   "<dhRecbto>2026-03-20T08:40:03-03:00</dhRecbto><nProt>891260000000077</nProt></resEvento>")
            .arg(chaveNFe)
            .toUtf8();
    };
    // A whole event carries its own Id, and the file name is that Id without the letters ID. The
    // note's key inside stays valid, so a refusal can only come from the Id.
    const auto procEvento = [](const QString& id) {
        return QStringLiteral(
                   "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
                   "versao=\"1.00\"><infEvento Id=\"%1\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
                   "<CNPJ>45997418000153</CNPJ><chNFe>%2</chNFe><tpEvento>110111</tpEvento>"
                   "<nSeqEvento>1</nSeqEvento></infEvento></evento></procEventoNFe>")
            .arg(id, chave(35, 9))
            .toUtf8();
    };
    iniciar({}, false);
    noLedger(QStringLiteral("1-resEvento.xml"), resEvento(QStringLiteral("3526")));
    // Without its dash this key would equal the one before it, so code that kept only the digits
    // would give both events the same file name.
    noLedger(QStringLiteral("2-resEvento.xml"), resEvento(QStringLiteral("35-26")));
    noLedger(QStringLiteral("3-resEvento.xml"), resEvento(chave(35, 3)));
    // Three letters and 41 digits: the length is right at 44, but it is not a number.
    noLedger(QStringLiteral("4-resNFe.xml"), resumo(QStringLiteral("NFe") + chave(35, 4).left(41)));
    // One digit short: 6 for the type, 44 for the key and 1 for the sequence make 51. The next
    // document has the sequence as 01 and reaches 52.
    noLedger(QStringLiteral("5-procEventoNFe.xml"),
             procEvento(QStringLiteral("ID110111") + chave(35, 9) + u'1'));
    noLedger(QStringLiteral("6-procEventoNFe.xml"),
             procEvento(QStringLiteral("ID110111") + chave(35, 9) + QStringLiteral("01")));
    QStringList registro;
    nfe.OnGerarLog = [&](const QString& msg, bool&) { registro << msg; };
    // Without this no event would be saved at all, and the bad ones could not be told from the
    // good.
    nfe.Configuracoes().Arquivos().SalvarEvento = true;

    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    EXPECT_EQ(distribuicao().retDistDFeInt().docZip.size(), 6u) << "still listed for the caller";
    EXPECT_EQ(salvos(),
              QStringList({QStringLiteral("110111") + chave(35, 9) + QStringLiteral("01-procEventoNFe.xml"),
                           QStringLiteral("210210") + chave(35, 3) + QStringLiteral("01-resEventoNFe.xml")}));
    EXPECT_EQ(distribuicao().ListaArqs.size(), 2);
    // The component may log other things as well, so only the lines about unsaved documents are
    // kept.
    const QStringList naoSalvos = registro.filter(QStringLiteral("não salvo"));
    ASSERT_EQ(naoSalvos.size(), 4) << registro.join(u'\n').toStdString();
    const char* esperados[] = {
        "Documento de NSU 000000000000001 não salvo: chave de acesso inválida (\"3526\").",
        "Documento de NSU 000000000000002 não salvo: chave de acesso inválida (\"35-26\").",
        "Documento de NSU 000000000000004 não salvo: chave de acesso inválida",
        "Documento de NSU 000000000000005 não salvo: identificador de evento inválido",
    };
    // The ASSERT above fixes the count at four, the length of esperados, so the index cannot run
    // past it. Only the start of each line is compared, as the last two messages go on after the
    // text given here.
    for (qsizetype i = 0; i < naoSalvos.size(); ++i)
        EXPECT_TRUE(naoSalvos[i].startsWith(QString::fromUtf8(esperados[i]))) << naoSalvos[i].toStdString();
}

// With a folder per supplier, a supplier name longer than one folder name is cut to fit.
TEST_F(Distribuicao, ALongSupplierNameStillSaves) {
    iniciar({}, false);
    const QByteArray nomeLongo = QByteArray(300, 'M') + " COMERCIO DE PECAS LTDA";
    // The name becomes 300 letters M followed by more text, longer than the 255 that common file
    // systems allow for one folder name. FORNECEDOR appears once in the summary, so nothing else
    // changes.
    noLedger(QStringLiteral("1-resNFe.xml"), resumo(chave(35, 1)).replace("FORNECEDOR", nomeLongo));
    nfe.Configuracoes().Arquivos().DownloadDFe.SepararPorNome = true;
    ASSERT_TRUE(nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")));
    QDirIterator it(dir.file(QStringLiteral("download")), {chave(35, 1) + QStringLiteral("-resNFe.xml")},
                    QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString salvo = it.next();
    // The slashes on both sides make the check exact: the folder is 255 letters long, neither more
    // nor less.
    EXPECT_TRUE(salvo.contains(u'/' + QString(255, u'M') + u'/')) << salvo.toStdString();
}

// Answers the stand-in's ledger cannot give: a page whose documents are damaged.
TEST(DistribuicaoDanificada, ADamagedDocumentFailsTheCallWithTheCause) {
    struct Caso {
        const char* nome;
        const char* conteudo;
        const char* causa;
    };
    // The two cases fail at successive steps. The first is not Base64 at all; the second decodes,
    // but what comes out is not gzip data.
    const Caso casos[] = {
        {"Base64 inválido", "###", "Conteúdo Base64 inválido no documento de NSU 000000000000001."},
        {"não gzip", "PHJlc05GZS8+", "Não foi possível descompactar o documento de NSU 000000000000001."},
    };
    for (const Caso& caso : casos) {
        TempDir dir;
        SefazProcess sefaz(factory());
        // Apart from the document's content this is an ordinary answer: status 138, one document,
        // and ultNSU equal to maxNSU. The failure can therefore come only from the content.
        sefaz.setResponse(
            QStringLiteral("default.xml"),
            QStringLiteral(
                "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                "<nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                "NFeDistribuicaoDFe\"><nfeDistDFeInteresseResult><retDistDFeInt xmlns=\"http://"
                "www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb><verAplic>1</verAplic>"
                "<cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>"
                "2026-12-10T10:00:00-03:00</dhResp><ultNSU>000000000000001</ultNSU><maxNSU>"
                "000000000000001</maxNSU><loteDistDFeInt><docZip NSU=\"000000000000001\" "
                "schema=\"resNFe_v1.01.xsd\">%1</docZip></loteDistDFeInt></retDistDFeInt>"
                "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body></soap:Envelope>")
                .arg(QString::fromUtf8(caso.conteudo))
                .toUtf8());
        // Server and component are new in each case, so nothing read in the first can affect the
        // second.
        TFiscalNFe nfe;
        TConfiguracoesNFe& c = nfe.Configuracoes();
        configurarComponente(
            c, dir, {servicoDeDistribuicao(sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe.asmx")))},
            factory().company("1234").pfx, sefaz.caFile());
        c.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe"));
        c.WebServices().Salvar = false;
        c.WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        try {
            nfe.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0"));
            ADD_FAILURE() << caso.nome << ": no error";
        } catch (const EFiscalDFeException& e) {
            // The whole message is compared: the general text about the service comes first and
            // the real cause follows, naming the NSU of the damaged document.
            EXPECT_EQ(e.message(),
                      QStringLiteral("WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente "
                                     "novamente.\r\n") +
                          QString::fromUtf8(caso.causa))
                << caso.nome;
        }
    }
}

class Consulta : public Distribuicao {
protected:
    TNFeConsulta& consulta() { return nfe.WebServices().Consulta; }
    // The key must be set before Executar. The result stays on the component until the next query,
    // which is where the tests read it.
    bool consultar(const QString& chaveNFe) {
        consulta().SetNFeChave(chaveNFe);
        return consulta().Executar();
    }
};

TEST_F(Consulta, GivesTheSituationAndProtocolFromTheKeysState) {
    iniciar();
    // State 31 is Minas Gerais, while the component is set to SP. The request must follow the key
    // and go to /mg/.
    noLedger(QStringLiteral("10-resNFe.xml"), resumo(chave(31, 10)));
    noLedger(QStringLiteral("11-resNFe.xml"), resumo(chave(35, 11), QStringLiteral("2")));

    struct Caso {
        QString chave;
        bool resultado;
        int cStat;
        QString protocolo;
        QString caminho;
    };
    // The last key is in no ledger file. It comes after cases that filled the protocol, so a value
    // left over from an earlier query would show.
    const Caso casos[] = {
        // Cancelled: the protocol is the cancellation's.
        {chaveCompleta, true, 101, QStringLiteral("135260000004321"), QStringLiteral("/sp/")},
        {chaveResumo, true, 100, QStringLiteral("135260000001201"), QStringLiteral("/sp/")},
        {chave(31, 10), true, 100, QStringLiteral("135260000009999"), QStringLiteral("/mg/")},
        {chave(35, 11), true, 110, QStringLiteral("135260000009999"), QStringLiteral("/sp/")},
        {chave(35, 12), false, 217, QString(), QStringLiteral("/sp/")},
    };
    for (const Caso& caso : casos) {
        EXPECT_EQ(consultar(caso.chave), caso.resultado) << caso.chave.toStdString();
        EXPECT_EQ(consulta().cStat, caso.cStat) << caso.chave.toStdString();
        EXPECT_EQ(consulta().Protocolo, caso.protocolo) << caso.chave.toStdString();
        const QJsonObject pedido = sefaz->requests().last();
        EXPECT_TRUE(pedido[QStringLiteral("path")].toString().startsWith(caso.caminho))
            << caso.chave.toStdString();
        EXPECT_TRUE(pedido[QStringLiteral("body")].toString().contains(
            QStringLiteral("<xServ>CONSULTAR</xServ><chNFe>%1</chNFe>").arg(caso.chave)));
    }
    // The loop left the answer for the unknown key behind, so the cancelled note is asked for
    // again.
    consultar(chaveCompleta);
    ASSERT_EQ(consulta().procEventoNFe.size(), 1u);
    EXPECT_EQ(consulta().procEventoNFe[0]->InfEvento.tpEvento, TpcnTpEvento::teCancelamento);
    EXPECT_EQ(consulta().protNFe.cStat, 100) << "the authorisation stays readable";
}

// A query in flight when the work it runs for is asked to stop is abandoned: the stop does not wait
// for SEFAZ's answer, held here until a guard lets it go, well within the client's own time-out, and
// the query fails as a connection that was cut. Nobody waits for that answer any more.
TEST_F(Consulta, AStopAbandonsTheQueryInFlight) {
    struct Caso {
        const char* nome;
        const char* servico;
        std::function<void(TFiscalNFe&)> pedir;
    };
    const Caso casos[] = {
        {"distribuicao-por-nsu", "NFeDistribuicaoDFe",
         [](TFiscalNFe& n) { n.DistribuicaoDFePorUltNSU(35, destinatario, QStringLiteral("0")); }},
        {"distribuicao-por-chave", "NFeDistribuicaoDFe",
         [](TFiscalNFe& n) { n.DistribuicaoDFePorChaveNFe(35, destinatario, chaveResumo); }},
        {"consulta-protocolo", "NFeConsultaProtocolo4",
         [](TFiscalNFe& n) {
             n.WebServices().Consulta.SetNFeChave(chaveResumo);
             n.WebServices().Consulta.Executar();
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // One release file per case, so releasing one query does not release the next.
        LiberacaoDeRetencao liberacao(dir.file(QStringLiteral("liberar-") + QLatin1String(caso.nome)));
        iniciar({QStringLiteral("--hold-until"), liberacao.arquivo()});
        // A component of its own: the services table read by another is of the last stand-in.
        TFiscalNFe componente;
        configurar(componente);
        // Sixty seconds, twice the thirty after which the answer is let go below. A query that
        // ended by itself would therefore have got its answer and not run into its own time-out.
        componente.Configuracoes().WebServices().SetTimeOut(60000);
        QObject dono;
        // Declared after the component, the release file and the owner, so it is destroyed before
        // them, also when the ASSERT below leaves the test early.
        const FimDaRetencao fim(liberacao, dono);
        // Shared, so the text stays valid for as long as either the worker or the test holds it.
        // The component and the case are captured by reference and must outlive the task.
        auto falha = std::make_shared<QString>();
        executarEmSegundoPlano(&dono, [&componente, &caso, falha] {
            try {
                caso.pedir(componente);
                *falha = QStringLiteral("(sem falha)");
            } catch (const std::exception& e) {
                *falha = mensagemDe(e);
            }
        });
        // The stop has to come after the request has reached the server; sooner, it would test a
        // query that had not started. The failure text is read only when no task is running, since
        // the worker may still be writing it.
        ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QLatin1String(caso.servico)); }))
            << "worker: " << (tarefasEmAndamentoDe(&dono) > 0 ? "running" : falha->toStdString());
        liberacao.liberarApos(std::chrono::seconds(30));
        // The lines below read the worker's text without a lock, so they count on the task having
        // ended when this returns.
        pararTarefasDe(&dono);
        EXPECT_FALSE(liberacao.liberada()) << "the stop waited for SEFAZ's answer";
        EXPECT_TRUE(falha->contains(QStringLiteral("Conexão foi abortada"))) << falha->toStdString();
    }
}

} // namespace
