/*
 * Sends recipient manifestation events for NF-e notes through TFiscalNFe to a local process that
 * answers as SEFAZ, and checks the answers, the requests and the files left on disk. In the Evento
 * fixture a test writes notes into the ledger folder, adds events to nfe.EventoNFe().Evento, calls
 * EnviarEvento and then reads the results from those same items. The process must be running
 * before the component is configured, since its address and CA file go into the configuration; the
 * ledger can be filled later, up to the send. Two tests stand outside the fixture: one draws lot
 * numbers from novoIdLote, the other reads the request logs that the helper processes leave
 * behind.
 */
#include "AppServerProcess.h"
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "EsperarAte.h"
#include "FiscalDFeWebService.h"
#include "FiscalNFe.h"
#include "IdLote.h"
#include "LiberacaoDeRetencao.h"
#include "Rest.Conexao.Tarvelin.h"
#include "SefazProcess.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "XmlDoc.h"
#include "pcnAuxiliar.h"
#include "pcnProcEvento.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

// Built on the first call and kept until the program ends, so the certificates that sign and the
// CA that xmlsec1 is told to trust come from one and the same object.
const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// Digits only, because it also names the company's folder in the ledger; adicionar writes the same
// number with its mask.
const QString destinatario = QStringLiteral("11222333000181");
// A party other than the one that signs: it owns a note in one test and a certificate in another.
const QString outraEmpresa = QStringLiteral("45997418000153");
const QString schemas = QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe");

using notaDeTeste::chave;
using notaDeTeste::resumo;

// Whether xmlsec1, a verifier that shares none of our code, accepts every signature of the
// document, trusting only the test authority.
bool verificaComXmlsec(const QString& xml, QString& erro) {
    // A missing tool counts as a failed check with a hint in erro, so a machine without xmlsec1
    // cannot pass these tests unnoticed.
    const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
    if (xmlsec.isEmpty()) {
        erro = QStringLiteral("xmlsec1 is installed by scripts/install-deps.sh");
        return false;
    }
    // Lives until the function returns, so both files are still there while xmlsec1 reads them.
    TempDir dir;
    const QString ca = dir.write(QStringLiteral("ca.pem"), factory().caPem());
    const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
    QProcess p;
    // The signature refers to infEvento by its Id attribute. Without a DTD xmlsec1 does not know
    // that Id is an identifier, and the reference would not resolve unless --id-attr names it.
    p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca,
                     QStringLiteral("--id-attr:Id"), QStringLiteral("infEvento"), file});
    // False after 30 seconds, and also when the program could not be started.
    if (!p.waitForFinished(30000)) {
        erro = QStringLiteral("xmlsec1 did not finish");
        return false;
    }
    // Filled on success too, so callers must judge by the returned value and use erro only as the
    // explanation.
    erro = QString::fromLocal8Bit(p.readAllStandardError());
    // The exit code means something only after a normal exit, hence both conditions.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class Evento : public ::testing::Test {
protected:
    // Each test begins with a ledger process without further options; a test that needs others
    // calls iniciar again, which replaces the process and configures the component anew.
    void SetUp() override { iniciar(); }

    void iniciar(const QStringList& opcoes = {}) {
        QDir().mkpath(dir.file(QStringLiteral("ledger/") + destinatario));
        // The extra options follow the ledger ones. On a second call the new process is built
        // before the old one is released by the assignment.
        sefaz = std::make_unique<SefazProcess>(
            factory(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))} + opcoes);
        // Must come after the assignment above, since configurar asks sefaz for its URL and CA
        // file.
        configurar(factory().company("1234").pfx);
    }

    // May be called again in the middle of a test, to change the certificate or after sefaz was
    // replaced; until then the component keeps the earlier address and certificate.
    void configurar(const QByteArray& pfx) {
        const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4");
        TConfiguracoesNFe& c = nfe.Configuracoes();
        // A single service row sends event reception to the local process. Its last two values are
        // the WSDL namespace and that namespace with the operation's name appended.
        configurarComponente(c, dir,
                             {{QStringLiteral("NFe_AN_H"), QStringLiteral("RecepcaoEvento_1.00"),
                               sefaz->url(QStringLiteral("/ws/NFeRecepcaoEvento4.asmx")), wsdl,
                               wsdl + QStringLiteral("/nfeRecepcaoEvento")}},
                             pfx, sefaz->caFile());
        c.Arquivos().SetPathSchemas(schemas);
        c.Arquivos().PathEvento = dir.file(QStringLiteral("eventos"));
        c.Arquivos().Salvar = true;
        c.Geral().Salvar = true;
        c.WebServices().Salvar = false;
        // Homologation is tpAmb 2, the value the scripted answer further down carries.
        c.WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
    }

    // Writes one file under ledger/parte, creating the folder and replacing a file of the same
    // name. It must stay void for ASSERT_TRUE to compile; a failed open marks the test as failed
    // but returns only from this helper.
    void noLedger(const QString& parte, const QString& nome, const QByteArray& conteudo) const {
        QDir().mkpath(dir.file(QStringLiteral("ledger/") + parte));
        QFile f(dir.file(QStringLiteral("ledger/%1/%2").arg(parte, nome)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }

    // The note known to the authority as one of the company's: its summary in the company's folder.
    void daEmpresa(const QString& chaveNFe) {
        // The counter gives every note its own file, 1-resNFe.xml, then 2-resNFe.xml, so the notes
        // of one lot do not overwrite each other.
        noLedger(destinatario, QStringLiteral("%1-resNFe.xml").arg(++nsu), resumo(chaveNFe));
    }

    // Appends an event that is complete but for nSeqEvento, which stays at its initial value. The
    // item is returned so that a test can still spoil or change a field before the send.
    nfe::TInfEventoCollectionItem& adicionar(const QString& chaveNFe, TpcnTpEvento tipo,
                                             const QString& xJust = QString()) {
        nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.New();
        item.InfEvento.chNFe = chaveNFe;
        // The same digits as destinatario but with the mask, so each event registered through this
        // helper also shows that a masked number does no harm.
        item.InfEvento.CNPJ = QStringLiteral("11.222.333/0001-81");
        // 91 is the national environment, which receives manifestations in place of a state's
        // authority.
        item.InfEvento.SetcOrgao(91);
        item.InfEvento.dhEvento = QDateTime::currentDateTime();
        item.InfEvento.tpEvento = tipo;
        item.InfEvento.detEvento.xJust = xJust;
        return item;
    }

    // The message EnviarEvento raises; empty when it does not raise.
    QString falhaAoEnviar(qint64 lote = 1) {
        try {
            // The returned bool is dropped: an empty result says only that nothing was thrown, so
            // callers look at cStat or at the files for the rest.
            nfe.EnviarEvento(lote);
        } catch (const std::exception& e) {
            return mensagemDe(e);
        }
        return QString();
    }

    // Bare file names from every level below the events folder, in no promised order. A folder
    // that does not exist yet gives an empty list, so the count also works before the first event
    // is kept.
    QStringList eventosSalvos() const {
        QStringList nomes;
        QDirIterator it(dir.file(QStringLiteral("eventos")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            nomes << QFileInfo(it.next()).fileName();
        return nomes;
    }

    // The envEvento of the last request the stand-in received.
    QString ultimoLote() const {
        // Needs at least one received request, since last() has no valid result on an empty list.
        const QString corpo = sefaz->requests().last()[QStringLiteral("body")].toString();
        return ElementoDoTexto(corpo, QStringLiteral("envEvento"));
    }

    // Members are destroyed in reverse order: the component goes first, then the process, and the
    // folder both of them use goes last.
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    TFiscalNFe nfe;
    // Not reset by a second iniciar, which keeps the same ledger folder, so file names stay unique
    // for the whole test.
    int nsu = 0;
};

// Sends the four manifestations one lot at a time and follows each from the request as received to
// the file on disk. Only the last one carries a justification, whose ampersand must survive
// escaping and signing.
TEST_F(Evento, EachManifestationIsSignedRegisteredAndKept) {
    const struct {
        TpcnTpEvento tipo;
        QString codigo;
        QString xJust;
    } casos[] = {
        {TpcnTpEvento::teManifDestConfirmacao, QStringLiteral("210200"), QString()},
        {TpcnTpEvento::teManifDestCiencia, QStringLiteral("210210"), QString()},
        {TpcnTpEvento::teManifDestDesconhecimento, QStringLiteral("210220"), QString()},
        {TpcnTpEvento::teManifDestOperNaoRealizada, QStringLiteral("210240"),
         QStringLiteral("Mercadoria devolvida & recusada na portaria")},
    };
    // Serves as note number and lot number at once: the first pass uses 101, so its copies are
    // 101-ped-eve.xml and 101-eve.xml.
    int numero = 100;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.codigo.toStdString());
        // The collection keeps its events after a send; without this the earlier event would go
        // out again and Items(0) would still be the first one.
        nfe.EventoNFe().Evento.Clear();
        const QString chaveNFe = chave(++numero);
        daEmpresa(chaveNFe);
        adicionar(chaveNFe, caso.tipo, caso.xJust);
        ASSERT_TRUE(nfe.EnviarEvento(numero));
        // 128 is the status of the lot as a whole; each event has its own, checked below as 135.
        EXPECT_EQ(nfe.WebServices().EnvEvento.cStat, 128);
        // xml::validate returns the reason for a refusal, so an empty string means the document is
        // valid.
        EXPECT_EQ(xml::validate(nfe.WebServices().EnvEvento.RetWS().toUtf8(),
                                schemas + QStringLiteral("/retEnvEvento_v1.00.xsd")),
                  QString());

        const nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.Items(0);
        EXPECT_EQ(item.InfEvento.nSeqEvento, 1) << "sequence 0 goes out as 1";
        // The identifier is "ID", the six-digit event code, the access key and the sequence in two
        // digits: for a confirmação, ID210200, then the key, then 01. The file name below is the
        // same without the "ID".
        EXPECT_EQ(item.InfEvento.ID, QStringLiteral("ID") + caso.codigo + chaveNFe + QStringLiteral("01"));
        EXPECT_EQ(item.RetInfEvento.cStat, 135);
        EXPECT_FALSE(item.RetInfEvento.nProt.isEmpty());

        const QString& caminho = item.RetInfEvento.NomeArquivo;
        EXPECT_EQ(QFileInfo(caminho).fileName(),
                  caso.codigo + chaveNFe + QStringLiteral("01-procEventoNFe.xml"));
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
        const QByteArray arquivo = f.readAll();
        EXPECT_EQ(arquivo, item.RetInfEvento.XML.toUtf8()) << "file and memory agree byte for byte";
        EXPECT_EQ(nfe.WebServices().EnvEvento.EventoRetorno().retEvento.at(0).XML, item.RetInfEvento.XML);
        EXPECT_EQ(xml::validate(arquivo, schemas + QStringLiteral("/procEventoNFe_v1.00.xsd")), QString());
        QString erro;
        // The signature is checked again in the saved file, because wrapping the event together
        // with the answer must not alter the signed content.
        EXPECT_TRUE(verificaComXmlsec(QString::fromUtf8(arquivo), erro)) << erro.toStdString();

        // The request as the stand-in received it.
        const QString lote = ultimoLote();
        EXPECT_TRUE(verificaComXmlsec(lote, erro)) << erro.toStdString();
        EXPECT_FALSE(
            sefaz->requests().last()[QStringLiteral("body")].toString().contains(QStringLiteral("Header")))
            << "at layout 4.00 the envelope has no header";
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("salvar/%1-ped-eve.xml").arg(numero))));
        EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("salvar/%1-eve.xml").arg(numero))));
    }
    // Clear empties only the collection, so the files of all four passes are still there.
    EXPECT_EQ(eventosSalvos().size(), 4);
}

TEST_F(Evento, ALotHoldsOneToTwentyEvents) {
    for (int i = 0; i < 20; ++i) {
        daEmpresa(chave(200 + i));
        adicionar(chave(200 + i), TpcnTpEvento::teManifDestCiencia);
    }
    // Twenty is the largest lot accepted; the second half of the test tries the sizes just outside
    // the range, 0 and 21.
    ASSERT_TRUE(nfe.EnviarEvento(7));
    for (int i = 0; i < 20; ++i) {
        const nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.Items(i);
        EXPECT_EQ(item.RetInfEvento.cStat, 135) << i;
        // The file name holds the key, which shows that each answer reached the item it belongs to
        // and not merely some item of the lot.
        EXPECT_TRUE(item.RetInfEvento.NomeArquivo.contains(chave(200 + i))) << i;
    }
    // Taken before the two refusals, so the comparison at the end proves that both were decided
    // before anything was sent.
    const qsizetype pedidos = sefaz->requests().size();

    nfe.EventoNFe().Evento.Clear();
    EXPECT_EQ(falhaAoEnviar(), QStringLiteral("ERRO: Nenhum Evento adicionado ao Lote"));
    // These notes are not put in the ledger, as the lot is refused before the authority could look
    // for them.
    for (int i = 0; i < 21; ++i)
        adicionar(chave(300 + i), TpcnTpEvento::teManifDestCiencia);
    EXPECT_EQ(falhaAoEnviar(),
              QStringLiteral(
                  "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"));
    EXPECT_EQ(sefaz->requests().size(), pedidos) << "no request for a refused lot";
}

// The exchange copies are for diagnosis: a folder crowded by a long history of lot "1", or one that
// cannot be written at all, never stops the ciência; a copy that could not be saved is logged.
TEST_F(Evento, ExchangeCopiesNeverStopTheSend) {
    QStringList log;
    // Collects every line; the bool parameter is left as it came.
    nfe.OnGerarLog = [&](const QString& linha, bool&) { log << linha; };
    int numero = 600;
    for (const bool cheia : {true, false}) {
        SCOPED_TRACE(cheia ? "100,000 names already there" : "a file in place of the folder");
        log.clear();
        QString pasta;
        if (cheia) {
            pasta = dir.file(QStringLiteral("cheia"));
            ASSERT_TRUE(QDir().mkpath(pasta));
            // Fills 1-ped-eve.xml and then 1-ped-eve-2.xml up to 1-ped-eve-100000.xml, so the
            // first free name is the one ending in 100001. Empty files are enough, as only the
            // names matter.
            for (int i = 1; i <= 100000; ++i) {
                const QString nome =
                    i == 1 ? QStringLiteral("1-ped-eve.xml") : QStringLiteral("1-ped-eve-%1.xml").arg(i);
                const int fd = ::open(QFile::encodeName(QDir(pasta).filePath(nome)).constData(),
                                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                ::close(fd);
            }
        } else {
            // With a regular file where a parent folder should be, the path cannot be created by
            // any user, whereas permission bits would not stop root.
            dir.write(QStringLiteral("arquivo"), "x");
            pasta = dir.file(QStringLiteral("arquivo/salvar"));
        }
        nfe.Configuracoes().Arquivos().SetPathSalvar(pasta);
        nfe.EventoNFe().Evento.Clear();
        daEmpresa(chave(++numero));
        adicionar(chave(numero), TpcnTpEvento::teManifDestCiencia);
        // Exactly one more request must follow: a copy that fails may neither prevent the send nor
        // cause a second one.
        const qsizetype antes = sefaz->requests().size();
        EXPECT_TRUE(nfe.EnviarEvento(1));
        EXPECT_EQ(sefaz->requests().size(), antes + 1);
        EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 135);
        // Counts only the lines that report an unsaved copy, so other log lines do not disturb the
        // figures.
        const qsizetype falhas = std::count_if(log.cbegin(), log.cend(), [](const QString& linha) {
            return linha.startsWith(kCopiaNaoGravada);
        });
        if (cheia) {
            EXPECT_TRUE(QFile::exists(QDir(pasta).filePath(QStringLiteral("1-ped-eve-100001.xml"))));
            // Only the request names were taken, so the answer's copy still gets its plain name.
            EXPECT_TRUE(QFile::exists(QDir(pasta).filePath(QStringLiteral("1-eve.xml"))));
            EXPECT_EQ(falhas, 0) << qPrintable(log.join(u'\n'));
        } else {
            // The request's copy and the answer's.
            EXPECT_EQ(falhas, 2) << qPrintable(log.join(u'\n'));
        }
    }
}

// Every lot of a run has its own number, even many in one second or with the clock set back, and
// each fits the lot number's 1 to 15 digits.
// An event is sent to be recorded: one in flight when the work it runs for is asked to stop goes on
// to its answer, which is kept as any other. SEFAZ holds the answer until the stop was asked for
// (a work of the same owner lets it go then), so the send surely ends after the stop.
TEST_F(Evento, AStopLetsTheEventInFlightEndAndKeepsItsAnswer) {
    LiberacaoDeRetencao liberacao(dir.file(QStringLiteral("liberar-sefaz")));
    // Replaces the process from SetUp with one that withholds its answer until the file named by
    // liberacao says otherwise; liberacao must therefore exist first.
    iniciar({QStringLiteral("--hold-until"), liberacao.arquivo()});
    const QString chaveNFe = chave(150);
    daEmpresa(chaveNFe);
    adicionar(chaveNFe, TpcnTpEvento::teManifDestCiencia);
    QObject dono;
    // Declared after liberacao and dono, so it is destroyed while both still exist, also when an
    // ASSERT leaves the test early.
    const FimDaRetencao fim(liberacao, dono);
    // Waits in steps of one second until the stop is asked for, and only then lets the answer go.
    // This fixes the order: stop first, answer second.
    executarEmSegundoPlano(&dono, [&liberacao](const PedidoDeParada& parada) {
        while (!parada.aguardar(std::chrono::seconds(1))) {
        }
        liberacao.liberar();
    });
    // Shared with the task, which keeps its own reference. The initial text is not empty, so a
    // send that never reached its end fails the comparison below.
    auto falha = std::make_shared<QString>(QStringLiteral("(não terminou)"));
    executarEmSegundoPlano(&dono, [this, falha] { *falha = falhaAoEnviar(150); });
    // The stop may be asked for only once the request has arrived; earlier, there would be no
    // event in flight and the test would show nothing.
    ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QStringLiteral("NFeRecepcaoEvento4")); }));
    // The checks below read falha and the items without a lock, so they rely on both tasks having
    // ended when this returns.
    pararTarefasDe(&dono);

    EXPECT_EQ(*falha, QString());
    const nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.Items(0);
    EXPECT_EQ(item.RetInfEvento.cStat, 135);
    EXPECT_EQ(QFileInfo(item.RetInfEvento.NomeArquivo).fileName(),
              QStringLiteral("210210") + chaveNFe + QStringLiteral("01-procEventoNFe.xml"));
    EXPECT_EQ(eventosSalvos().size(), 1);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("salvar/150-eve.xml"))));
}

// Draws 1,500 numbers at each of five moments, including the same second three times, an hour back
// and a second ahead. All 7,500 must differ, which a number taken from the clock's second alone
// could not achieve.
TEST(IdLote, OwnNumberForEveryLot) {
    const QDateTime agora(QDate(2099, 12, 31), QTime(23, 59, 59));
    std::set<qint64> vistos;
    for (const QDateTime& momento : {agora, agora, agora.addSecs(-3600), agora.addSecs(1), agora}) {
        for (int i = 0; i < 1500; ++i) {
            const qint64 lote = novoIdLote(momento);
            // insert reports false in second when the number was already drawn, at whichever
            // moment that was.
            EXPECT_TRUE(vistos.insert(lote).second) << lote;
            EXPECT_TRUE(lote > 0 && QString::number(lote).size() <= 15) << lote;
        }
    }
}

TEST_F(Evento, TheJustificationOfOperacaoNaoRealizada) {
    daEmpresa(chave(401));
    // The text mixes accents, a CR LF, a lone LF and angle brackets. XML parsers turn CR LF into
    // LF, so a digest taken over the raw line break would not match on the verifier's side.
    adicionar(chave(401), TpcnTpEvento::teManifDestOperNaoRealizada,
              QStringLiteral("Operação não\r\nrealizada: mercadoria\navariada, devolução <já> feita"));
    // Keeps the accents, so that non-ASCII text is what gets signed and sent.
    nfe.Configuracoes().Geral().RetirarAcentos = false;
    ASSERT_TRUE(nfe.EnviarEvento(1));
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 135);
    QString erro;
    EXPECT_TRUE(verificaComXmlsec(ultimoLote(), erro)) << erro.toStdString();

    const qsizetype pedidos = sefaz->requests().size();
    nfe.EventoNFe().Evento.Clear();
    // Fourteen characters, one fewer than the schema's minimum of 15 for xJust.
    adicionar(chave(402), TpcnTpEvento::teManifDestOperNaoRealizada, QStringLiteral("Curta demais.."));
    // The second call, in the message, runs only if the check fails.
    EXPECT_TRUE(falhaAoEnviar().startsWith(QStringLiteral("Falha na validação dos dados do Evento: ")))
        << falhaAoEnviar().toStdString();
    EXPECT_EQ(sefaz->requests().size(), pedidos);
}

TEST_F(Evento, AManifestationNeedsItsAuthor) {
    // Clears the author through the returned item, before anything is sent.
    adicionar(chave(403), TpcnTpEvento::teManifDestCiencia).InfEvento.CNPJ.clear();
    EXPECT_TRUE(falhaAoEnviar().startsWith(QStringLiteral("ERRO: Informe o CNPJ ou CPF do autor")));
    EXPECT_TRUE(sefaz->requests().isEmpty());
}

TEST_F(Evento, RepeatsAndTwoEventsForOneKey) {
    const QString chaveNFe = chave(501);
    daEmpresa(chaveNFe);
    adicionar(chaveNFe, TpcnTpEvento::teManifDestCiencia);
    ASSERT_TRUE(nfe.EnviarEvento(1));
    ASSERT_EQ(eventosSalvos().size(), 1);

    // The same event again: registered already.
    EXPECT_TRUE(nfe.EnviarEvento(2));
    // EnviarEvento returned true although the event was refused: its result speaks for the lot,
    // and each event must be judged by its own cStat. The item still held the first send's result,
    // so the empty XML also shows that old results are cleared.
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 573);
    EXPECT_TRUE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.XML.isEmpty());
    EXPECT_EQ(eventosSalvos().size(), 1);

    // A confirmação and a ciência for one key in one lot: each its own answer.
    nfe.EventoNFe().Evento.Clear();
    const QString outra = chave(502);
    daEmpresa(outra);
    // Both events of this lot name the same key, so answers matched by key alone would be mixed
    // up; the event type has to count as well.
    adicionar(outra, TpcnTpEvento::teManifDestCiencia);
    adicionar(outra, TpcnTpEvento::teManifDestConfirmacao);
    // This key already has its ciência from the first lot; a confirmação is another event and is
    // registered on its own.
    adicionar(chaveNFe, TpcnTpEvento::teManifDestConfirmacao);
    ASSERT_TRUE(nfe.EnviarEvento(3));
    for (int i = 0; i < 3; ++i) {
        const nfe::TInfEventoCollectionItem& item = nfe.EventoNFe().Evento.Items(i);
        EXPECT_EQ(item.RetInfEvento.cStat, 135) << i;
        // mid(2) drops the "ID" prefix, leaving the code, key and sequence that name the file.
        EXPECT_EQ(QFileInfo(item.RetInfEvento.NomeArquivo).fileName(),
                  item.InfEvento.ID.mid(2) + QStringLiteral("-procEventoNFe.xml"))
            << i;
        // The authority's part of the processed event is the answer to this very event.
        const QString resposta = ElementoDoTexto(item.RetInfEvento.XML, QStringLiteral("retEvento"));
        EXPECT_TRUE(resposta.contains(QStringLiteral("<tpEvento>") + item.InfEvento.TipoEvento() +
                                      QStringLiteral("</tpEvento>")))
            << i;
        EXPECT_TRUE(resposta.contains(QStringLiteral("<nProt>") + item.RetInfEvento.nProt)) << i;
    }
    EXPECT_NE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.nProt,
              nfe.EventoNFe().Evento.Items(1).RetInfEvento.nProt);
}

// Scripted answers, a note only another party holds, notes that no party's documents name, which
// the authority does not hold unless a situation scripted for the key says it does.
TEST_F(Evento, ScriptedAnswersNotesOfOthersAndUnknownNotes) {
    const QString roteirizada = chave(601);
    // One status per line, used up in order by the events for this key: 136 in the first lot, 596
    // in the second.
    noLedger(destinatario, roteirizada + QStringLiteral(".evento"), "136\n596\n");
    const QString deOutro = chave(602);
    // The summary lies only in the other company's folder, so the note exists but is not the
    // signer's, which is answered with 575.
    noLedger(outraEmpresa, QStringLiteral("1-resNFe.xml"), resumo(deOutro));
    // Situations are scripted beside the company folders, not inside one. 100 makes the note known
    // to the authority, while 217 leaves it as unknown as a key without any file.
    dir.write(QStringLiteral("ledger/") + chave(604) + QStringLiteral(".situacao"), "100\n");
    dir.write(QStringLiteral("ledger/") + chave(605) + QStringLiteral(".situacao"), "217\n");

    adicionar(roteirizada, TpcnTpEvento::teManifDestCiencia);
    adicionar(deOutro, TpcnTpEvento::teManifDestCiencia);
    adicionar(chave(603), TpcnTpEvento::teManifDestCiencia);
    adicionar(chave(604), TpcnTpEvento::teManifDestCiencia);
    adicionar(chave(605), TpcnTpEvento::teManifDestCiencia);
    ASSERT_TRUE(nfe.EnviarEvento(1));
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 136);
    EXPECT_FALSE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.NomeArquivo.isEmpty())
        << "136 is registered too";
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(1).RetInfEvento.cStat, 575);
    // Item 2 is the key named nowhere and item 4 the one scripted as 217; both end in the same
    // rejection.
    for (int i : {2, 4}) {
        const nfe::TRetInfEvento& desconhecida = nfe.EventoNFe().Evento.Items(i).RetInfEvento;
        EXPECT_EQ(desconhecida.cStat, 494) << i;
        EXPECT_EQ(desconhecida.xMotivo, QStringLiteral("Rejeicao: Chave de Acesso inexistente")) << i;
        EXPECT_TRUE(desconhecida.NomeArquivo.isEmpty()) << i;
    }
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(3).RetInfEvento.cStat, 135) << "a situation scripted as 100";

    nfe.EventoNFe().Evento.Clear();
    adicionar(roteirizada, TpcnTpEvento::teManifDestConfirmacao);
    ASSERT_TRUE(nfe.EnviarEvento(2));
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 596);
    EXPECT_TRUE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.NomeArquivo.isEmpty());
}

// An answer one of whose fields does not convert is not taken for a registered event: the send
// fails with the field that stopped the reading, and nothing is kept as registered.
TEST_F(Evento, AnAnswerReadOnlyInPartFailsWithItsReason) {
    // Without --ledger the process gives the answers set through setResponse. The component must
    // then be configured again, as it still points to the former process.
    sefaz = std::make_unique<SefazProcess>(factory()); // scripted answers instead of the ledger
    configurar(factory().company("1234").pfx);
    const QString chaveNFe = chave(801);
    const QString ruim = QStringLiteral("ontem as dez");
    // Builds a complete answer with lot status 128 and event status 135 in which only dhRegEvento
    // varies, so the date alone decides between failure and success.
    const auto resposta = [&](const QString& dhRegEvento) {
        return QStringLiteral(
                   "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                   "<nfeRecepcaoEventoNFResult xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                   "NFeRecepcaoEvento4\"><retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                   "versao=\"1.00\"><idLote>1</idLote><tpAmb>2</tpAmb><verAplic>AN</verAplic><cOrgao>91"
                   "</cOrgao><cStat>128</cStat><xMotivo>Lote de evento processado</xMotivo><retEvento "
                   "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>AN</verAplic><cOrgao>91</cOrgao>"
                   "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>%1"
                   "</chNFe><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>%2"
                   "</dhRegEvento><nProt>891260000000001</nProt></infEvento></retEvento></retEnvEvento>"
                   "</nfeRecepcaoEventoNFResult></soap:Body></soap:Envelope>")
            .arg(chaveNFe, dhRegEvento)
            .toUtf8();
    };
    sefaz->setResponse(QStringLiteral("NFeRecepcaoEvento4.asmx.xml"), resposta(ruim));
    adicionar(chaveNFe, TpcnTpEvento::teManifDestCiencia);
    const QString falha = falhaAoEnviar();
    EXPECT_TRUE(falha.contains(QStringLiteral("Resposta da SEFAZ lida só em parte: ")))
        << falha.toStdString();
    EXPECT_TRUE(falha.contains(ruim)) << falha.toStdString();
    // The answer did contain a protocol and status 135, yet neither may reach the item once a
    // field fails to convert.
    EXPECT_TRUE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.nProt.isEmpty());
    EXPECT_TRUE(eventosSalvos().isEmpty());

    // The same answer with the date as SEFAZ writes it registers the event.
    sefaz->setResponse(QStringLiteral("NFeRecepcaoEvento4.asmx.xml"),
                       resposta(QStringLiteral("2026-05-11T10:00:05-03:00")));
    // Sends the very item that failed before, without Clear, so a failed reading must leave the
    // event fit to be sent again.
    EXPECT_EQ(falhaAoEnviar(), QString());
    EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 135);
}

// Here the authority refuses the whole lot, so the status stands on the lot, the send throws with
// its reason, and no event receives an answer of its own.
TEST_F(Evento, ARefusedLotLeavesTheEventsUntouched) {
    const struct {
        const char* nome;
        int cStat;
    } casos[] = {{"assinatura adulterada", 297}, {"certificado de outro CNPJ", 213}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        nfe.EventoNFe().Evento.Clear();
        // The hook outlives a pass; left in place, it would alter the signature in the next case
        // too and hide the status expected there.
        nfe.SSL().AntesDeAssinar = nullptr;
        if (caso.cStat == 297) {
            configurar(factory().company("1234").pfx);
            // The event changes after it was signed: its digest no longer matches.
            nfe.SSL().AntesDeAssinar = [this](const QString& xml) {
                // The hook signs the event itself and returns the result, which takes the place of
                // the XML it was given.
                QString assinado = nfe.SSL().SSLXmlSignClass().Assinar(
                    xml, QStringLiteral("evento"), QStringLiteral("infEvento"), QString(), QString(),
                    QString(), QStringLiteral("Id"));
                // "<DigestValue>" has 13 characters, so this is the first character of the digest.
                // Swapping it for A, or for B if it is A already, always changes it and keeps it
                // Base64, so the schema still accepts the event.
                const qsizetype at = assinado.indexOf(QStringLiteral("<DigestValue>")) + 13;
                assinado[at] = assinado[at] == u'A' ? u'B' : u'A';
                return assinado;
            };
        } else {
            CertificateFactory::Options outra;
            // Brazilian company certificates carry the CNPJ after a colon in the common name. The
            // event still names destinatario, and that mismatch gives 213.
            outra.commonName = QStringLiteral("OUTRA EMPRESA LTDA:") + outraEmpresa;
            configurar(factory().issue(outra, "1234").pfx);
        }
        // Gives the keys for 997 and 913. Neither is in the ledger, because the lot is refused
        // before its notes matter.
        adicionar(chave(700 + caso.cStat), TpcnTpEvento::teManifDestCiencia);
        const QString falha = falhaAoEnviar();
        EXPECT_FALSE(falha.isEmpty());
        EXPECT_EQ(nfe.WebServices().EnvEvento.cStat, caso.cStat);
        EXPECT_EQ(xml::validate(nfe.WebServices().EnvEvento.RetWS().toUtf8(),
                                schemas + QStringLiteral("/retEnvEvento_v1.00.xsd")),
                  QString());
        EXPECT_TRUE(falha.contains(nfe.WebServices().EnvEvento.xMotivo)) << falha.toStdString();
        // Zero is the status of an event that received no answer.
        EXPECT_EQ(nfe.EventoNFe().Evento.Items(0).RetInfEvento.cStat, 0);
        EXPECT_TRUE(nfe.EventoNFe().Evento.Items(0).RetInfEvento.XML.isEmpty());
        EXPECT_TRUE(eventosSalvos().isEmpty());
    }
}

} // namespace

namespace {

// With TARVELIN_TEST_KEEP set, the stand-ins a test starts leave their request logs in that folder,
// and the application server's account never appears in them.
TEST(StandinsGuardados, BothStandinsLeaveTheirLogsWithoutCredentials) {
    // Declared outside the inner block, so the logs outlast the processes that write them.
    TempDir guardados;
    const QByteArray antes = qgetenv("TARVELIN_TEST_KEEP");
    // Set before either process is started, so that both leave their logs there.
    qputenv("TARVELIN_TEST_KEEP", guardados.file(QStringLiteral("logs")).toUtf8());
    // Puts the variable back when the test ends, also after a failed ASSERT. qgetenv gives an
    // empty value both for an unset and for an empty variable, and both are restored as unset.
    struct Restaurar {
        QByteArray valor;
        ~Restaurar() {
            if (valor.isEmpty())
                qunsetenv("TARVELIN_TEST_KEEP");
            else
                qputenv("TARVELIN_TEST_KEEP", valor);
        }
    } restaurar{antes};
    {
        // The inner block ends both processes before their logs are opened below.
        AppServerProcess servidor;
        try {
            // Whatever the answer, the request carried the account in its Authorization header.
            TRestConexaoTarvelin(servidor.config(), QStringLiteral("TDSViewTarvelin/Tarvelin"))
                .getFile({QStringLiteral("nada")});
        } catch (const std::exception&) {
            // The file's absence is expected; what the test reads is the request the server kept.
        }
        ASSERT_FALSE(servidor.requests().isEmpty()) << "the kept log is the one the test reads";

        TempDir dir;
        QDir().mkpath(dir.file(QStringLiteral("ledger")));
        SefazProcess sefaz(factory(), {QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))});
        TFiscalNFe nfe;
        const QString wsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4");
        configurarComponente(nfe.Configuracoes(), dir,
                             {{QStringLiteral("NFe_AN_H"), QStringLiteral("RecepcaoEvento_1.00"),
                               sefaz.url(QStringLiteral("/ws/NFeRecepcaoEvento4.asmx")), wsdl,
                               wsdl + QStringLiteral("/nfeRecepcaoEvento")}},
                             factory().company("1234").pfx, sefaz.caFile());
        nfe.Configuracoes().Arquivos().SetPathSchemas(schemas);
        nfe.Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        // Outside the fixture there is no adicionar, so the event is filled in by hand. Its note
        // is in no ledger folder; the test needs only that the lot is processed and one request is
        // logged.
        nfe::TInfEvento& e = nfe.EventoNFe().Evento.New().InfEvento;
        e.chNFe = chave(900);
        e.CNPJ = destinatario;
        e.SetcOrgao(91);
        e.dhEvento = QDateTime::currentDateTime();
        e.tpEvento = TpcnTpEvento::teManifDestCiencia;
        EXPECT_TRUE(nfe.EnviarEvento(1));
        EXPECT_EQ(sefaz.requests().size(), 1);
    }

    QDir pasta(guardados.file(QStringLiteral("logs")));
    // Sorted by name, which puts appserver before sefaz as in the expected list. The comparison is
    // exact, so one log more or less fails as well.
    const QStringList logs = pasta.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    const QString programa = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    ASSERT_EQ(logs, (QStringList{programa + QStringLiteral("-appserver-1.jsonl"),
                                 programa + QStringLiteral("-sefaz-1.jsonl")}));
    for (const QString& log : logs) {
        SCOPED_TRACE(log.toStdString());
        QFile f(pasta.filePath(log));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray conteudo = f.readAll();
        // An empty log would pass the three absence checks below without proving anything.
        EXPECT_FALSE(conteudo.isEmpty());
        EXPECT_FALSE(conteudo.contains("Authorization"));
        EXPECT_FALSE(conteudo.contains("segredo-de-teste"));
        // Basic authentication sends the account as Base64 of user and password joined by a colon,
        // so the encoded form is searched for as well as the plain one.
        EXPECT_FALSE(conteudo.contains(QByteArray("tarvelin:segredo-de-teste").toBase64()));
    }
}

} // namespace
