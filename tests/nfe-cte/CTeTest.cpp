/*
 * Drives the CT-e component end to end against a local SEFAZ process and checks document
 * distribution and the disagreement event. The fixture puts XML files into a ledger folder, starts
 * the process over it and points the component at its addresses; a test then makes calls and
 * compares the answer objects, the files written and the requests the process received. The
 * process and the component's configuration both take their certificates from one shared factory.
 * Ledger files may be added before or after the start, but the configuration needs the process to
 * exist first. Two tests run the calls as background work and stop it while SEFAZ holds its
 * answer.
 */
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "EsperarAte.h"
#include "Exception.h"
#include "FiscalCTe.h"
#include "LiberacaoDeRetencao.h"
#include "SefazProcess.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "XmlDoc.h"
#include "pcnAuxiliar.h"
#include "pcnProcEvento.h"

#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Built on first use and then shared, so the SEFAZ process, the component's certificate and the
// authority file given to xmlsec1 come from the same factory object. A second factory would break
// that match.
const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// The party the tests act for: it is sent in distribution queries, set as author of the events and
// used as the ledger folder name. The same number is written out in eventoProcessado and in the
// path of the example ledger, so all of them must change together.
const QString destinatario = QStringLiteral("11222333000181");
const QString schemas = QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/CTe");
const QString nsCTe = QStringLiteral("http://www.portalfiscal.inf.br/cte");

// A CT-e access key of the state `uf`, model 57, with its check digit.
QString chaveCTe(int numero, int uf = 35) {
    // The body must come to 43 digits: 2 of the state, 23 fixed, 9 of the number padded with zeros
    // and 9 fixed. For numero 5 the padded part is 000000005. The check digit makes it 44, the
    // length a key needs to become a file name. A number above nine digits is not cut and would
    // make the key too long.
    const QString corpo = QString::number(uf) + QStringLiteral("26054599741800015357001") +
                          QString::number(numero).rightJustified(9, u'0') + QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// A transport document with its protocol under the root `raiz` (cteProc, cteOSProc, GTVeProc).
QByteArray documento(const QString& raiz, const QString& chave) {
    // The chave goes in twice, in the Id after the prefix CTe and in chCTe of the protocol. The
    // three values are replaced in a single pass, so the text of one is never searched for the
    // markers of another.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1 xmlns=\"%3\" versao=\"4.00\"><CTe>"
               "<infCte Id=\"CTe%2\" versao=\"4.00\"><ide><dhEmi>2026-05-10T09:00:00-03:00</dhEmi>"
               "</ide><emit><CNPJ>45997418000153</CNPJ><IE>110042490011</IE>"
               "<xNome>TRANSPORTADORA EXEMPLO</xNome></emit></infCte></CTe><protCTe versao=\"4.00\">"
               "<infProt><chCTe>%2</chCTe><cStat>100</cStat><nProt>135260000001234</nProt>"
               "</infProt></protCTe></%1>")
        .arg(raiz, chave, nsCTe)
        .toUtf8();
}

// A summary carries the key and the issuer but no protocol or full document. The tests use it in
// two ways: as a distributed item that gets no file, and as the sign that SEFAZ knows a CT-e.
QByteArray resumoCTe(const QString& chave) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resCTe xmlns=\"%2\" versao=\"1.00\">"
                          "<chCTe>%1</chCTe><CNPJ>45997418000153</CNPJ><xNome>TRANSPORTADORA EXEMPLO</xNome>"
                          "<IE>110042490011</IE><dhEmi>2026-05-10T09:00:00-03:00</dhEmi></resCTe>")
        .arg(chave, nsCTe)
        .toUtf8();
}

// The event together with its answer under one root, as distribution delivers it. The caller
// passes an id built from the same chave, since nothing here derives one from the other. The file
// name expected later comes from that id without its first two letters.
QByteArray eventoProcessado(const QString& id, const QString& chave) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoCTe xmlns=\"%3\" versao=\"4.00\">"
               "<eventoCTe versao=\"4.00\"><infEvento Id=\"%1\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb>"
               "<CNPJ>11222333000181</CNPJ><chCTe>%2</chCTe><dhEvento>2026-05-11T10:00:00-03:00</dhEvento>"
               "<tpEvento>610110</tpEvento><nSeqEvento>1</nSeqEvento><detEvento versaoEvento=\"4.00\">"
               "<evPrestDesacordo><descEvento>Prestacao do Servico em Desacordo</descEvento>"
               "<indDesacordoOper>1</indDesacordoOper><xObs>Carga entregue avariada</xObs>"
               "</evPrestDesacordo></detEvento></infEvento></eventoCTe><retEventoCTe versao=\"4.00\">"
               "<infEvento><tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>35</cOrgao><cStat>135</cStat>"
               "<xMotivo>Evento registrado</xMotivo><chCTe>%2</chCTe><tpEvento>610110</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><dhRegEvento>2026-05-11T10:00:05-03:00</dhRegEvento>"
               "<nProt>135260000005678</nProt></infEvento></retEventoCTe></procEventoCTe>")
        .arg(id, chave, nsCTe)
        .toUtf8();
}

// Whether xmlsec1, a verifier that shares none of our code, accepts every signature of the
// document, trusting only the test authority.
bool verificaComXmlsec(const QString& xml, QString& erro) {
    // A missing tool counts as a failed check with its reason in erro, not as a skipped one, so
    // the signature tests cannot pass without having verified anything.
    const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
    if (xmlsec.isEmpty()) {
        erro = QStringLiteral("xmlsec1 is installed by scripts/install-deps.sh");
        return false;
    }
    // Holds both input files and has to live until the process has ended, which is why it is
    // declared before the process object.
    TempDir dir;
    const QString ca = dir.write(QStringLiteral("ca.pem"), factory().caPem());
    const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
    QProcess p;
    // The signature refers to the signed element by its Id attribute. Without a DTD, xmlsec1 does
    // not know that attribute is an identifier, so the option names it for infEvento; otherwise
    // the reference would not resolve.
    p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca,
                     QStringLiteral("--id-attr:Id"), QStringLiteral("infEvento"), file});
    if (!p.waitForFinished(30000)) {
        erro = QStringLiteral("xmlsec1 did not finish");
        return false;
    }
    // The error output is handed over on success too; only the return value tells the outcome. The
    // exit status is tested along with the code because the code means nothing after a crash.
    erro = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Gives bare file names from the whole tree, so callers need not know which subfolders the
// component creates. The iterator promises no order, hence the sort: an expected list has to be
// sorted before it is compared. A folder that does not exist gives an empty list, which suits the
// tests that expect nothing to be saved.
QStringList arquivosEm(const QString& pasta) {
    QStringList nomes;
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        nomes << QFileInfo(it.next()).fileName();
    nomes.sort();
    return nomes;
}

// The CT-e component pointed at a SEFAZ stand-in on a ledger of its own.
class CTeStandin : public ::testing::Test {
protected:
    // Can be called again in the same test to run with other options: the new process object
    // replaces the old one and configurar then points the component at the new addresses. Settings
    // a test wants to differ from configurar's are therefore made after this call.
    void iniciar(const QStringList& opcoes = {}) {
        QDir().mkpath(pastaCTe());
        // The ledger path stays the same over restarts, so files put there earlier still count.
        // The extra options go after it.
        sefaz = std::make_unique<SefazProcess>(
            factory(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))} + opcoes);
        configurar();
    }

    // Takes every address from sefaz, so it must run after that object is created. The event
    // service is entered for both SP and MT at one address, which lets a test change the state
    // without another process.
    void configurar() {
        const QString ns = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/");
        const QString evento = sefaz->url(QStringLiteral("/ws/CTeRecepcaoEventoV4"));
        QList<ServicoDaTabela> servicos{
            {QStringLiteral("CTe_AN_H"), QStringLiteral("CTeDistribuicaoDFe_1.00"),
             sefaz->url(QStringLiteral("/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx")),
             ns + QStringLiteral("CTeDistribuicaoDFe"),
             ns + QStringLiteral("CTeDistribuicaoDFe/cteDistDFeInteresse")}};
        for (const char* uf : {"SP", "MT"})
            servicos << ServicoDaTabela{QStringLiteral("CTe_%1_H").arg(QLatin1String(uf)),
                                        QStringLiteral("RecepcaoEvento_4.00"), evento,
                                        ns + QStringLiteral("CTeRecepcaoEventoV4"),
                                        ns + QStringLiteral("CTeRecepcaoEventoV4/cteRecepcaoEvento")};
        TConfiguracoesCTe& c = cte.Configuracoes();
        configurarComponente(c, dir, servicos, factory().company("1234").pfx, sefaz->caFile());
        c.WebServices().ResourceName = QStringLiteral("FiscalCTeServicos");
        c.Arquivos().SetPathSchemas(schemas);
        // Events and distributed documents go to separate folders, eventos and salvar, so each
        // test can count the files of one kind alone.
        c.Arquivos().PathEvento = dir.file(QStringLiteral("eventos"));
        c.Arquivos().SetPathSalvar(dir.file(QStringLiteral("salvar")));
        c.Arquivos().Salvar = true;
        c.Geral().Salvar = false;
        c.WebServices().Salvar = false;
        // Set here for all tests of the fixture; adicionar fills in the other environment on
        // purpose, to show that this one is what gets sent.
        c.WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        c.WebServices().SetUF(QStringLiteral("SP"));
        c.Geral().VersaoDF = TVersaoCTe::ve400;
    }

    QString pastaCTe() const { return dir.file(QStringLiteral("ledger/%1/CTe").arg(destinatario)); }
    // Creates the folder itself, so it works before iniciar too. An ASSERT inside a helper leaves
    // only the helper: the calling test goes on after a failed open. A name may climb out of the
    // CT-e folder, as ../56-resNFe.xml does to land beside it.
    void noLedger(const QString& nome, const QByteArray& conteudo) const {
        QDir().mkpath(pastaCTe());
        QFile f(QDir(pastaCTe()).filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }

    // The message a call raises; empty when it does not raise.
    template <typename F>
    static QString falha(F&& chamada) {
        // Turns a raised error into a value, so a test can compare its text and go on to inspect
        // the component afterwards. Only errors derived from std::exception are caught; others
        // reach the test framework.
        try {
            chamada();
        } catch (const std::exception& e) {
            return mensagemDe(e);
        }
        return QString();
    }

    // Asks for what comes after ultNSU, so "4" brings documents from 5 on. The state is 35, the
    // same as in the default keys.
    bool distribuir(const QString& ultNSU) { return cte.DistribuicaoDFePorUltNSU(35, destinatario, ultNSU); }

    // Members are destroyed in reverse order: the component first, then the process, then the
    // folder object holding the ledger and the output. Keep the folder first, since the process is
    // started on a path inside it.
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    TFiscalCTe cte;
};

using DistribuicaoCTe = CTeStandin;

// Puts 55 summaries in the ledger, more than one answer holds, and follows ultNSU until it reaches
// maxNSU. One more request after that must be refused with 656, and the refusal must still be
// readable in the answer object although the call raised.
TEST_F(DistribuicaoCTe, PagesUntilCaughtUpThenTheHourRuleRaisesWithTheStatusReadable) {
    for (int nsu = 1; nsu <= 55; ++nsu)
        noLedger(QStringLiteral("%1-resCTe.xml").arg(nsu), resumoCTe(chaveCTe(nsu)));
    // The NF-e documents of the party are numbered apart and never come through the CT-e service.
    noLedger(
        QStringLiteral("../56-resNFe.xml"),
        "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>1</chNFe></resNFe>");
    iniciar();

    QString ultNSU = QStringLiteral("0");
    int chamadas = 0;
    int documentos = 0;
    // The numbers come padded to 15 digits while the first one sent is a plain "0", so they are
    // compared as integers. The limit of 5 calls ends the loop if ultNSU stops advancing; the
    // count of 2 expected below then fails instead of the test hanging.
    do {
        ASSERT_TRUE(distribuir(ultNSU));
        const TRetDistDFeInt& r = cte.WebServices().DistribuicaoDFe.retDistDFeInt();
        EXPECT_EQ(r.cStat, 138);
        EXPECT_EQ(xml::validate(cte.WebServices().DistribuicaoDFe.RetWS().toUtf8(),
                                schemas + QStringLiteral("/retDistDFeInt_v1.00.xsd")),
                  QString());
        documentos += static_cast<int>(r.docZip.size());
        EXPECT_TRUE(cte.WebServices().DistribuicaoDFe.ListaArqs.isEmpty()) << "summaries get no file";
        ultNSU = r.ultNSU;
        ++chamadas;
    } while (ultNSU.toULongLong() < cte.WebServices().DistribuicaoDFe.retDistDFeInt().maxNSU.toULongLong() &&
             chamadas < 5);
    EXPECT_EQ(chamadas, 2);
    EXPECT_EQ(documentos, 55);
    EXPECT_EQ(ultNSU, QStringLiteral("000000000000055"));
    EXPECT_EQ(cte.Status(), TStatusFiscalCTe::stCTeIdle);

    // Nothing new is left, and this process was started without --no-656, so asking again breaks
    // the hour rule.
    const QString erro = falha([&] { distribuir(ultNSU); });
    EXPECT_TRUE(erro.contains(QStringLiteral("Consumo Indevido"))) << erro.toStdString();
    EXPECT_EQ(cte.WebServices().DistribuicaoDFe.retDistDFeInt().cStat, 656);
    EXPECT_TRUE(arquivosEm(dir.file(QStringLiteral("salvar"))).isEmpty());
}

// Places one document of each kind at numbers 1 to 6. All six must be listed, but only four get a
// file name: the three full documents, whatever their root, and the event. The summary and the
// entry with the malformed key get none.
TEST_F(DistribuicaoCTe, FullDocumentsAndEventsAreSavedSummariesOnlyListed) {
    const QString id = QStringLiteral("ID610110") + chaveCTe(5) + QStringLiteral("001");
    noLedger(QStringLiteral("1-resCTe.xml"), resumoCTe(chaveCTe(1)));
    noLedger(QStringLiteral("2-cteProc.xml"), documento(QStringLiteral("cteProc"), chaveCTe(2)));
    noLedger(QStringLiteral("3-cteOSProc.xml"), documento(QStringLiteral("cteOSProc"), chaveCTe(3)));
    noLedger(QStringLiteral("4-GTVeProc.xml"), documento(QStringLiteral("GTVeProc"), chaveCTe(4)));
    noLedger(QStringLiteral("5-procEventoCTe.xml"), eventoProcessado(id, chaveCTe(5)));
    // A key from outside that is not 44 digits never becomes a path.
    noLedger(QStringLiteral("6-cteProc.xml"), documento(QStringLiteral("cteProc"), QStringLiteral("../x")));
    // The same range is asked for again in the second round, and part of it once more at the end.
    // With the hour rule active, a request after catching up would raise, as the paging test
    // shows.
    iniciar({QStringLiteral("--no-656")});

    // In ledger order, which ListaArqs has to keep. The event drops the leading ID, so its name
    // starts with 610110, followed by the key and 001.
    const QStringList esperados{
        chaveCTe(2) + QStringLiteral("-cte.xml"), chaveCTe(3) + QStringLiteral("-cte.xml"),
        chaveCTe(4) + QStringLiteral("-cte.xml"), id.mid(2) + QStringLiteral("-procEventoCTe.xml")};
    // The names in ListaArqs do not depend on Salvar; only the writing to disk does. The folder is
    // emptied at the start of each round so that files of the first cannot be taken for output of
    // the second.
    for (const bool salvar : {true, false}) {
        SCOPED_TRACE(salvar ? "Salvar on" : "Salvar off");
        QDir(dir.file(QStringLiteral("salvar"))).removeRecursively();
        cte.Configuracoes().Arquivos().Salvar = salvar;
        ASSERT_TRUE(distribuir(QStringLiteral("0")));
        cte::TDistribuicaoDFe& d = cte.WebServices().DistribuicaoDFe;
        EXPECT_EQ(d.retDistDFeInt().docZip.size(), 6u) << "every document is listed";
        EXPECT_EQ(d.ListaArqs, esperados);
        QStringList gravados = arquivosEm(dir.file(QStringLiteral("salvar")));
        QStringList ordenados = esperados;
        ordenados.sort();
        EXPECT_EQ(gravados, salvar ? ordenados : QStringList());
        EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("x"))));
    }

    // The saved documents are the documents as distributed.
    cte.Configuracoes().Arquivos().Salvar = true;
    // The last round left the folder empty, so the file found below comes from this call. Starting
    // after 4 brings the event at 5 again.
    ASSERT_TRUE(distribuir(QStringLiteral("4")));
    QDirIterator it(dir.file(QStringLiteral("salvar")), {QStringLiteral("*-procEventoCTe.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray distribuido = eventoProcessado(id, chaveCTe(5));
    // Compared from the root element on and only at the end of the file, so the XML declaration in
    // front of it does not matter. Every byte of the event itself must be unchanged.
    EXPECT_TRUE(f.readAll().endsWith(distribuido.mid(distribuido.indexOf("<procEventoCTe"))));
}

// An empty ledger answers 137, which counts as success: the call returns true and does not raise.
TEST_F(DistribuicaoCTe, NothingFoundSavesNothing) {
    iniciar();
    ASSERT_TRUE(distribuir(QStringLiteral("0")));
    EXPECT_EQ(cte.WebServices().DistribuicaoDFe.retDistDFeInt().cStat, 137);
    EXPECT_TRUE(cte.WebServices().DistribuicaoDFe.ListaArqs.isEmpty());
    EXPECT_TRUE(arquivosEm(dir.file(QStringLiteral("salvar"))).isEmpty());
}

// Copies the example files into the test's own ledger and checks that the component can read them.
// Three documents are listed and two of them have a file name. If the example folder were missing,
// nothing would be copied and the count of 3 would fail.
TEST_F(DistribuicaoCTe, TheExampleLedger) {
    const QDir exemplo(QStringLiteral(TARVELIN_SEFAZ_EXEMPLO "/11222333000181/CTe"));
    for (const QFileInfo& f : exemplo.entryInfoList(QDir::Files)) {
        QFile origem(f.filePath());
        ASSERT_TRUE(origem.open(QIODevice::ReadOnly));
        noLedger(f.fileName(), origem.readAll());
    }
    iniciar();
    ASSERT_TRUE(distribuir(QStringLiteral("0")));
    const QString chave = QStringLiteral("35260545997418000153570010000005021234567893");
    EXPECT_EQ(cte.WebServices().DistribuicaoDFe.retDistDFeInt().docZip.size(), 3u);
    EXPECT_EQ(cte.WebServices().DistribuicaoDFe.ListaArqs,
              (QStringList{chave + QStringLiteral("-cte.xml"),
                           QStringLiteral("610110") + chave + QStringLiteral("001-procEventoCTe.xml")}));
}

// Sends the same query under three layouts and reads the request as SEFAZ received it. The header
// is expected for 2.00 and 3.00 and must be absent for 4.00, while the body stays the same. The
// versaoDados in the header is 1.00, the version of the distribution service, whichever layout is
// configured.
TEST_F(DistribuicaoCTe, TheSoapHeaderGoesOnlyUpToLayout300) {
    iniciar({QStringLiteral("--no-656")});
    const struct {
        TVersaoCTe versao;
        bool cabecalho;
    } casos[] = {{TVersaoCTe::ve200, true}, {TVersaoCTe::ve300, true}, {TVersaoCTe::ve400, false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(static_cast<int>(caso.versao));
        cte.Configuracoes().Geral().VersaoDF = caso.versao;
        ASSERT_TRUE(distribuir(QStringLiteral("0")));
        const QString corpo = sefaz->requests().last()[QStringLiteral("body")].toString();
        // Matches the header under any namespace prefix, since only its presence matters here.
        EXPECT_EQ(corpo.contains(QStringLiteral(":Header>")), caso.cabecalho) << corpo.toStdString();
        if (caso.cabecalho) {
            const QString cabecalho = ElementoDoTexto(corpo, QStringLiteral("cteCabecMsg"));
            EXPECT_TRUE(cabecalho.contains(QStringLiteral("<cUF>35</cUF><versaoDados>1.00</versaoDados>")))
                << cabecalho.toStdString();
        }
        EXPECT_TRUE(corpo.contains(QStringLiteral("<cteDistDFeInteresse xmlns=")));
        EXPECT_TRUE(corpo.contains(QStringLiteral("<cUFAutor>35</cUFAutor>")));
    }
}

// The error comes from the component itself: the process must have received no request at all.
TEST_F(DistribuicaoCTe, ByKeyIsRefusedWithoutARequest) {
    iniciar();
    const QString erro = falha([&] { cte.DistribuicaoDFePorChaveCTe(35, destinatario, chaveCTe(1)); });
    EXPECT_EQ(erro, QStringLiteral("Aguardando a SEFAZ implementar esse recurso já existente para a NF-e."));
    EXPECT_TRUE(sefaz->requests().isEmpty());
}

// ---- The disagreement event

// A distribution request in flight when the work it runs for is asked to stop is abandoned: the stop
// does not wait for SEFAZ's answer, held until a guard lets it go, well within the client's own
// time-out.
TEST_F(DistribuicaoCTe, AStopAbandonsTheRequestInFlight) {
    LiberacaoDeRetencao liberacao(dir.file(QStringLiteral("liberar-sefaz")));
    iniciar({QStringLiteral("--hold-until"), liberacao.arquivo()});
    // Longer than the 30 seconds after which the answer is released, so the client's own time-out
    // cannot be what ends the request.
    cte.Configuracoes().WebServices().SetTimeOut(60000);
    QObject dono;
    // Declared after liberacao and dono and so destroyed before both, also when a failed ASSERT
    // leaves the test early.
    const FimDaRetencao fim(liberacao, dono);
    // Shared with the background work, so the string still exists for it if the test body returns
    // first.
    auto erro = std::make_shared<QString>();
    executarEmSegundoPlano(&dono, [this, erro] { *erro = falha([&] { distribuir(QStringLiteral("0")); }); });
    // The stop has to find the request already at SEFAZ. Stopping earlier could end the work
    // before anything was sent and would prove nothing about a request in flight.
    ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QStringLiteral("CTeDistribuicaoDFe")); }));
    // A way out if the stop does wait: the answer is let go after 30 seconds, the test ends, and
    // liberada then reports the failure.
    liberacao.liberarApos(std::chrono::seconds(30));
    pararTarefasDe(&dono);
    EXPECT_FALSE(liberacao.liberada()) << "the stop waited for SEFAZ's answer";
    EXPECT_TRUE(erro->contains(QStringLiteral("Conexão foi abortada"))) << erro->toStdString();
}

// Adds what the event tests share: building an event, sending it, and telling SEFAZ which keys it
// knows and what it should answer. SEFAZ is already running when a test body starts, so these
// ledger files are written while it runs.
class EventoCTe : public CTeStandin {
protected:
    void SetUp() override { iniciar(); }

    // Appends to the collection without clearing it, so a test that sends several times calls
    // Clear first. Some fields are wrong for this event on purpose: the environment must be
    // overridden, and xJust must not appear in the request. The returned reference lets a test
    // alter a field before sending.
    cte::TInfEventoCollectionItem& adicionar(const QString& chave, const QString& xObs, int nSeqEvento = 0) {
        cte::TInfEventoCollectionItem& item = cte.EventoCTe().Evento.Add();
        item.InfEvento.tpAmb = TpcnTipoAmbiente::taProducao; // the configured environment wins
        item.InfEvento.chCTe = chave;
        item.InfEvento.CNPJ = destinatario;
        item.InfEvento.dhEvento = QDateTime::currentDateTime();
        item.InfEvento.tpEvento = TpcnTpEvento::tePrestDesacordo;
        item.InfEvento.detEvento.xJust = QStringLiteral("não vai no evento de desacordo");
        item.InfEvento.detEvento.xOBS = xObs;
        item.InfEvento.nSeqEvento = nSeqEvento;
        return item;
    }

    // An empty result means that nothing was raised. The status and the answer are read from the
    // component afterwards.
    QString enviar() {
        return falha([&] { cte.EnviarEvento(1); });
    }

    QString ultimoCorpo() const { return sefaz->requests().last()[QStringLiteral("body")].toString(); }

    // Each line is the status for one event on that key, used in order; when they run out, the
    // normal answer returns. The company's folder must already exist, and iniciar has created it
    // as the parent of the CT-e folder.
    void scriptar(const QString& chave, const QByteArray& linhas) const {
        QFile f(dir.file(QStringLiteral("ledger/%1/%2.evento").arg(destinatario, chave)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(linhas);
    }

    // The CT-e known to the authority: its summary in the company's folder.
    void conhecido(const QString& chave) {
        noLedger(QStringLiteral("%1-resCTe.xml").arg(++nsu), resumoCTe(chave));
    }

    // Last number given to a summary. It starts at 0 for every test, so the first call of
    // conhecido writes 1-resCTe.xml.
    int nsu = 0;
};

// Follows one event the whole way: the fields filled in before sending, the request on the wire,
// the answer, and the stored file. The signature is verified twice, on the event cut out of the
// request and on the saved file, because wrapping it together with the answer must not change the
// signed content.
TEST_F(EventoCTe, TheDisagreementIsSignedRegisteredAndKept) {
    const QString chave = chaveCTe(101);
    conhecido(chave);
    // The ampersand must reach the request escaped exactly once, as &amp;, and the signature must
    // still verify with it.
    adicionar(chave, QStringLiteral("Carga entregue avariada & fora do prazo"));
    ASSERT_EQ(enviar(), QString());

    TCTeEnvEvento& envio = cte.WebServices().EnvEvento;
    EXPECT_EQ(envio.cStat, 135);
    const cte::TInfEventoCollectionItem& item = cte.EventoCTe().Evento.Items(0);
    EXPECT_EQ(item.InfEvento.Id, QStringLiteral("ID610110") + chave + QStringLiteral("001"));
    // The length is fixed by its parts: 2 for ID, 6 for the event type, 44 for the key and 3 for
    // the sequence.
    EXPECT_EQ(item.InfEvento.Id.size(), 55);
    EXPECT_EQ(item.InfEvento.nSeqEvento, 1) << "sequence 0 goes as 1";
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_EQ(item.RetInfEvento.nProt.size(), 15);
    EXPECT_TRUE(item.RetInfEvento.dhRegEvento.isValid());

    // The request: declaration, the header and the SOAP 1.2 prefix of a state other than 51.
    const QString corpo = ultimoCorpo();
    EXPECT_TRUE(
        corpo.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope")))
        << corpo.left(120).toStdString();
    EXPECT_TRUE(
        corpo.contains(QStringLiteral("<cteCabecMsg xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/"
                                      "CTeRecepcaoEventoV4\"><cUF>35</cUF><versaoDados>4.00</versaoDados>")));
    const QString eventoEnviado = ElementoDoTexto(corpo, QStringLiteral("eventoCTe"));
    EXPECT_TRUE(eventoEnviado.contains(QStringLiteral("<tpAmb>2</tpAmb>"))) << "the configured environment";
    EXPECT_TRUE(eventoEnviado.contains(QStringLiteral("<nSeqEvento>1</nSeqEvento>")));
    EXPECT_TRUE(eventoEnviado.contains(QStringLiteral("avariada &amp; fora")));
    EXPECT_FALSE(eventoEnviado.contains(QStringLiteral("xJust")));
    QString erro;
    EXPECT_TRUE(verificaComXmlsec(eventoEnviado, erro)) << erro.toStdString();

    // The processed event: in memory and on disk alike, valid and still verifying.
    const QString& caminho = item.RetInfEvento.NomeArquivo;
    EXPECT_EQ(QFileInfo(caminho).fileName(), item.InfEvento.Id.mid(2) + QStringLiteral("-procEventoCTe.xml"));
    EXPECT_TRUE(caminho.startsWith(dir.file(QStringLiteral("eventos")))) << caminho.toStdString();
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    const QByteArray arquivo = f.readAll();
    EXPECT_EQ(arquivo, item.RetInfEvento.XML.toUtf8());
    EXPECT_EQ(envio.EventoRetorno().retEvento.at(0).RetInfEvento.XML, item.RetInfEvento.XML);
    EXPECT_EQ(xml::validate(arquivo, schemas + QStringLiteral("/procEventoCTe_v4.00.xsd")), QString());
    EXPECT_TRUE(verificaComXmlsec(QString::fromUtf8(arquivo), erro)) << erro.toStdString();
    EXPECT_EQ(cte.Status(), TStatusFiscalCTe::stCTeIdle);
}

// An event is sent to be recorded: one in flight when the work it runs for is asked to stop goes on
// to its answer, which is kept. SEFAZ holds the answer until the stop was asked for (a work of the
// same owner lets it go then), so the send surely ends after the stop.
TEST_F(EventoCTe, AStopLetsTheEventInFlightEndAndKeepsItsAnswer) {
    LiberacaoDeRetencao liberacao(dir.file(QStringLiteral("liberar-sefaz")));
    // Replaces the process that SetUp started with one that holds its answers.
    iniciar({QStringLiteral("--hold-until"), liberacao.arquivo()});
    const QString chave = chaveCTe(120);
    conhecido(chave);
    adicionar(chave, QStringLiteral("Carga entregue avariada"));
    QObject dono;
    const FimDaRetencao fim(liberacao, dono);
    // Waits until the owner is asked to stop, looking again every second, and only then lets the
    // answer go. The send therefore cannot finish before the stop.
    executarEmSegundoPlano(&dono, [&liberacao](const PedidoDeParada& parada) {
        while (!parada.aguardar(std::chrono::seconds(1))) {
        }
        liberacao.liberar();
    });
    // Starts with a text that is not empty, because empty means success: a send that never ran to
    // its end would otherwise pass.
    auto erro = std::make_shared<QString>(QStringLiteral("(não terminou)"));
    executarEmSegundoPlano(&dono, [this, erro] { *erro = enviar(); });
    ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QStringLiteral("CTeRecepcaoEventoV4")); }));
    pararTarefasDe(&dono);

    EXPECT_EQ(*erro, QString());
    const cte::TInfEventoCollectionItem& item = cte.EventoCTe().Evento.Items(0);
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_TRUE(QFile::exists(item.RetInfEvento.NomeArquivo)) << item.RetInfEvento.NomeArquivo.toStdString();
}

// Both the configured state and the key are changed to 51, and the envelope and header must then
// use the prefix soap instead of soap12.
TEST_F(EventoCTe, MatoGrossoTakesThePrefixSoap) {
    cte.Configuracoes().WebServices().SetUF(QStringLiteral("MT"));
    conhecido(chaveCTe(102, 51));
    adicionar(chaveCTe(102, 51), QStringLiteral("Servico prestado em desacordo"));
    ASSERT_EQ(enviar(), QString());
    const QString corpo = ultimoCorpo();
    EXPECT_TRUE(corpo.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope")))
        << corpo.left(120).toStdString();
    EXPECT_TRUE(corpo.contains(QStringLiteral("<soap:Header><cteCabecMsg")));
    EXPECT_TRUE(corpo.contains(QStringLiteral("<cUF>51</cUF>")));
    EXPECT_EQ(cte.WebServices().EnvEvento.cStat, 135);
}

TEST_F(EventoCTe, StatusesOfTheAnswer) {
    const QString chave = chaveCTe(103);
    conhecido(chave);
    // Covers the first two events only. The third gets the usual 135, and repeating sequence 3 is
    // then refused as a duplicate, so the order of the rows below matters.
    scriptar(chave, "134\n136\n");
    const struct {
        int nSeq;
        int cStat;
        bool sucesso;
    } casos[] = {{1, 134, true}, {2, 136, true}, {3, 135, true}, {3, 631, false}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cStat);
        cte.EventoCTe().Evento.Clear();
        adicionar(chave, QStringLiteral("Servico prestado em desacordo"), caso.nSeq);
        const QString erro = enviar();
        TCTeEnvEvento& envio = cte.WebServices().EnvEvento;
        EXPECT_EQ(envio.cStat, caso.cStat);
        EXPECT_EQ(erro.isEmpty(), caso.sucesso) << erro.toStdString();
        if (caso.sucesso) {
            EXPECT_FALSE(cte.EventoCTe().Evento.Items(0).RetInfEvento.XML.isEmpty());
        } else {
            EXPECT_TRUE(erro.contains(QStringLiteral("Duplicidade de evento"))) << erro.toStdString();
            EXPECT_EQ(envio.xMotivo, QStringLiteral("Rejeicao: Duplicidade de evento"));
            ASSERT_EQ(envio.EventoRetorno().retEvento.size(), 1u);
            EXPECT_EQ(envio.EventoRetorno().retEvento[0].RetInfEvento.cStat, 631);
            EXPECT_TRUE(cte.EventoCTe().Evento.Items(0).RetInfEvento.NomeArquivo.isEmpty());
        }
    }
    // One file for each accepted sequence, 1 to 3. The duplicate leaves none.
    EXPECT_EQ(arquivosEm(dir.file(QStringLiteral("eventos"))).size(), 3);
}

// Four lots that the component must reject on its own. With 21 events the message is the one about
// the limit of 20, not the one about a single event, so the larger limit has to be tested first.
TEST_F(EventoCTe, RefusedBeforeAnyRequest) {
    const struct {
        const char* caso;
        int eventos;
        QString xObs;
        QString mensagem;
    } casos[] = {
        {"xObs of 14 characters", 1, QStringLiteral("Curto demais!!"),
         QStringLiteral("Falha na validação dos dados do Evento: ")},
        {"two events", 2, QStringLiteral("Servico prestado em desacordo"),
         QStringLiteral(
             "ERRO: O envio de eventos do CT-e leva um único evento por vez. Quantidade atual: 2")},
        {"no event", 0, QString(), QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote")},
        {"21 events", 21, QStringLiteral("Servico prestado em desacordo"),
         QStringLiteral(
             "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.caso);
        cte.EventoCTe().Evento.Clear();
        for (int i = 0; i < caso.eventos; ++i)
            adicionar(chaveCTe(110 + i), caso.xObs);
        const QString erro = enviar();
        EXPECT_TRUE(erro.startsWith(caso.mensagem)) << erro.toStdString();
        // The list covers the whole run of the process, so an empty one shows that the earlier
        // cases sent nothing either.
        EXPECT_TRUE(sefaz->requests().isEmpty());
    }
}

// This refusal comes from SEFAZ, hence the one request. The key was never made known, yet the
// answer is 213 and not 217, so the author is checked before the CT-e is looked up.
TEST_F(EventoCTe, AnAuthorOfAnotherCompanyIsRefused) {
    adicionar(chaveCTe(130), QStringLiteral("Servico prestado em desacordo")).InfEvento.CNPJ =
        QStringLiteral("45997418000153");
    const QString erro = enviar();
    EXPECT_TRUE(erro.contains(QStringLiteral("CNPJ-Base do Autor difere"))) << erro.toStdString();
    EXPECT_EQ(cte.WebServices().EnvEvento.cStat, 213);
    EXPECT_TRUE(cte.EventoCTe().Evento.Items(0).RetInfEvento.XML.isEmpty());
    EXPECT_EQ(sefaz->requests().size(), 1);
}

// A CT-e the authority does not hold, in no party's folder: the disagreement is refused with the
// authority's reason and nothing is kept. A situation scripted for the key says the authority holds
// it, unless the situation is "unknown" (217).
TEST_F(EventoCTe, AnUnknownCTeIsRefused) {
    conhecido(chaveCTe(141));
    // These files lie at the root of the ledger, outside any party's folder. Key 140 gets neither
    // a summary nor a file, 142 is held with status 100, and 143 is marked as unknown.
    dir.write(QStringLiteral("ledger/") + chaveCTe(142) + QStringLiteral(".situacao"), "100\n");
    dir.write(QStringLiteral("ledger/") + chaveCTe(143) + QStringLiteral(".situacao"), "217\n");
    const struct {
        int numero;
        int cStat;
    } casos[] = {{140, 217}, {142, 135}, {143, 217}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.numero);
        cte.EventoCTe().Evento.Clear();
        adicionar(chaveCTe(c.numero), QStringLiteral("Servico prestado em desacordo"));
        const QString erro = enviar();
        EXPECT_EQ(cte.WebServices().EnvEvento.cStat, c.cStat);
        if (c.cStat == 217) {
            EXPECT_TRUE(erro.contains(QStringLiteral("CT-e nao consta na base de dados da SEFAZ")))
                << erro.toStdString();
            EXPECT_TRUE(cte.EventoCTe().Evento.Items(0).RetInfEvento.XML.isEmpty());
        } else {
            EXPECT_EQ(erro, QString());
        }
    }
    // Only the event for 142 was registered, so only that one was stored.
    EXPECT_EQ(arquivosEm(dir.file(QStringLiteral("eventos"))).size(), 1);
}

// An answer that registers an event for another key only: the call succeeds and nothing is kept.
TEST(EventoCTeRespostaAlheia, AnAnswerForAnotherKeyLeavesTheEventAlone) {
    TempDir dir;
    SefazProcess sefaz(factory(), {QStringLiteral("--responses"), dir.file(QStringLiteral("respostas"))});
    QDir().mkpath(dir.file(QStringLiteral("respostas")));
    dir.write(
        QStringLiteral("respostas/CTeRecepcaoEventoV4.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                       "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                       "<cteRecepcaoEventoResult xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/"
                       "CTeRecepcaoEventoV4\"><retEventoCTe xmlns=\"%2\" versao=\"4.00\"><infEvento "
                       "Id=\"ID135260000000001\"><tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>35</cOrgao>"
                       "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a CT-e</xMotivo>"
                       "<chCTe>%1</chCTe><tpEvento>610110</tpEvento><nSeqEvento>1</nSeqEvento>"
                       "<dhRegEvento>2026-05-11T10:00:05-03:00</dhRegEvento><nProt>135260000000001</nProt>"
                       "</infEvento></retEventoCTe></cteRecepcaoEventoResult></soap:Body></soap:Envelope>")
            .arg(chaveCTe(999), nsCTe)
            .toUtf8());
    TFiscalCTe cte;
    const QString ns = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/CTeRecepcaoEventoV4");
    TConfiguracoesCTe& c = cte.Configuracoes();
    configurarComponente(c, dir,
                         {{QStringLiteral("CTe_SP_H"), QStringLiteral("RecepcaoEvento_4.00"),
                           sefaz.url(QStringLiteral("/ws/CTeRecepcaoEventoV4")), ns,
                           ns + QStringLiteral("/cteRecepcaoEvento")}},
                         factory().company("1234").pfx, sefaz.caFile());
    c.Arquivos().SetPathSchemas(schemas);
    c.Arquivos().PathEvento = dir.file(QStringLiteral("eventos"));
    c.Arquivos().Salvar = true;
    c.Geral().VersaoDF = TVersaoCTe::ve400;
    // The reference is kept across the send, so the checks below read the very item that was sent.
    cte::TInfEventoCollectionItem& item = cte.EventoCTe().Evento.Add();
    item.InfEvento.chCTe = chaveCTe(120);
    item.InfEvento.CNPJ = destinatario;
    item.InfEvento.dhEvento = QDateTime::currentDateTime();
    item.InfEvento.tpEvento = TpcnTpEvento::tePrestDesacordo;
    item.InfEvento.detEvento.xOBS = QStringLiteral("Servico prestado em desacordo");

    ASSERT_TRUE(cte.EnviarEvento(1));
    EXPECT_EQ(cte.WebServices().EnvEvento.cStat, 135);
    EXPECT_EQ(item.RetInfEvento.cStat, 0);
    EXPECT_TRUE(item.RetInfEvento.XML.isEmpty());
    EXPECT_TRUE(item.RetInfEvento.NomeArquivo.isEmpty());
    EXPECT_TRUE(arquivosEm(dir.file(QStringLiteral("eventos"))).isEmpty());
}

} // namespace
