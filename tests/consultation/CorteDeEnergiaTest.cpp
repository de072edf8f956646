// A power cut in the middle of a consultation, simulated where the client saves its files: the run
// stops at the k-th save and every file whose bytes no sync reached is left empty, as the disk
// leaves it; and the same on a real ext4 file system. The run after it must leave the company's
// files and rows as an undisturbed run does.

#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "SaveFile.h"
#include "SefazProcess.h"

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kDestinatario = QStringLiteral("11222333000181");

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// What stops the run at the cut: no std::exception, so no handler of the run takes it for a
// failure it could go on from.
struct Corte {};

// A generated ledger of notes (summaries whose full note the authority hands out by key after the
// ciência, and full ones), their events and cancellations, and CT-e with their events, on both
// stand-ins.
class CorteNaConsulta {
public:
    // `opcoesServidor`: more options of the application-server stand-in; `dados`: the data folder
    // (the test's own by default).
    explicit CorteNaConsulta(const QStringList& opcoesServidor = {}, const QString& dados = {})
        : pastaDados(dados.isEmpty() ? dir.file(QStringLiteral("dados")) : dados) {
        QProcess gerador;
        gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                      {QStringLiteral("--cnpj"), kDestinatario, QStringLiteral("--count"),
                       QStringLiteral("14"), QStringLiteral("--cte-count"), QStringLiteral("6"),
                       QStringLiteral("--seed"), QStringLiteral("54"),
                       QStringLiteral("--notes-behind-summaries"), QStringLiteral("--out"),
                       dir.file(QStringLiteral("ledger"))});
        EXPECT_TRUE(gerador.waitForFinished(60000));
        EXPECT_EQ(gerador.exitCode(), 0) << gerador.readAllStandardError().toStdString();
        sefaz = std::make_unique<SefazProcess>(fabrica(), QStringList{QStringLiteral("--ledger"),
                                                                      dir.file(QStringLiteral("ledger")),
                                                                      QStringLiteral("--no-656")});
        EmpresaDaConsulta e;
        e.id = 1;
        e.serie = QStringLiteral("0A1B2C");
        e.certificadoNoBanco = QStringLiteral("S");
        e.pfx = fabrica().company("1234").pfx;
        e.senhaPfx = QStringLiteral("1234");
        // On a database of its own, so that it can be started again on it.
        servidor = servidorCom(dir, {e},
                               QStringList{QStringLiteral("--db"), dir.file(QStringLiteral("principal.db"))} +
                                   opcoesServidor);
        servicos =
            dir.write(QStringLiteral("servicos.ini"),
                      tabelaDeServicos(
                          {distribuicaoNFe(sefaz->url(QString())), recepcaoEventoNFe(sefaz->url(QString())),
                           situacaoNFeSP(sefaz->url(QString())), distribuicaoCTe(sefaz->url(QString()))}));
    }

    std::unique_ptr<ConsultaDeTeste> consulta(bool passesProprios) {
        auto t = std::make_unique<ConsultaDeTeste>(*servidor, pastaDados, pastaDoBuild(),
                                                   [&](TConsultaDFe::Ambiente& a) {
                                                       a.arquivoCA = sefaz->caFile();
                                                       a.arquivoServicos = servicos;
                                                       if (passesProprios)
                                                           a.passes = nullptr;
                                                   });
        t->relogio.momento = QDateTime::currentDateTime();
        t->consulta->adotar(loginDe(1));
        t->consulta->pausaReenvioMs = 0;
        return t;
    }

    // The run, stopped at the `corte`-th save of the client (0: never); the paths the cut emptied.
    // `cortado` tells whether the run met its cut.
    QStringList rodarAte(int corte, bool& cortado) {
        gravacoes = 0;
        CorteSimulado::armar([&](const QString&) {
            if (++gravacoes == corte)
                throw Corte{};
        });
        cortado = false;
        try {
            rodar();
        } catch (const Corte&) {
            cortado = true;
        }
        return CorteSimulado::cortar();
    }

    // The run as the window starts it, after the machine is back; its log.
    QString rodar() {
        const auto c = consulta(true);
        EXPECT_TRUE(c->consulta->prepararInicio(loginDe(1), false));
        c->consulta->executar();
        return c->consulta->LogConsulta();
    }

    QStringList processamento() const {
        QStringList linhas = linhasDe(
            *servidor,
            QStringLiteral("SELECT * FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 ORDER BY NFPROC_ID"),
            {QStringLiteral("NFPROC_CHAVE"), QStringLiteral("NFPROC_TIPO"),
             QStringLiteral("NFPROC_SITUACAO_NFE"), QStringLiteral("NFPROC_REGISTRO_PROCESSADO"),
             QStringLiteral("NFPROC_SITUACAO_MANIFESTO"), QStringLiteral("NFPROD_COD_EVENTO")});
        linhas.sort();
        return linhas;
    }
    QStringList nsus() const {
        return linhasDe(
            *servidor,
            QStringLiteral("SELECT CONFIG_NSU_NUMERO FROM CONFIGURACAO_NSU WHERE CONFIG_NSU_FK_EMP = "
                           "1 ORDER BY CONFIG_NSU_NUMERO"),
            {QStringLiteral("CONFIG_NSU_NUMERO")});
    }
    QString ultNSU() const {
        return linhasDe(*servidor,
                        QStringLiteral("SELECT CONFIG_ULT_NSU FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"),
                        {QStringLiteral("CONFIG_ULT_NSU")})
            .value(0);
    }

    QString pastaEmpresa(const QString& nome) const {
        return QDir(pastaDados).filePath(kDestinatario + u'/' + nome);
    }
    // The files under the company's folder `nome` that are not whole, by name.
    QStringList naoInteiros(const QString& nome) const {
        QStringList ruins;
        QDirIterator it(pastaEmpresa(nome), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (!arquivoInteiro(f))
                ruins << QFileInfo(f).fileName();
        }
        return ruins;
    }
    // The processed event of the company's ciência of `chave`, wherever the event folder keeps it.
    QString arquivoDaCiencia(const QString& chave) const {
        const QString nome = QStringLiteral("210210") + chave + QStringLiteral("01-procEventoNFe.xml");
        QDirIterator it(pastaEmpresa(QStringLiteral("Evento")), {nome}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    QStringList copiasVazias() const {
        QStringList vazias;
        for (const QString& pasta : {QStringLiteral("Salvar"), QStringLiteral("NFSe/Salvar")})
            for (const QFileInfo& f : QDir(pastaEmpresa(pasta)).entryInfoList(QDir::Files | QDir::NoSymLinks))
                if (f.size() == 0)
                    vazias << f.fileName();
        return vazias;
    }

    TempDir dir;
    QString pastaDados;
    // The saves of the last pass, up to its cut.
    int gravacoes = 0;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    QString servicos;
};

// What a test checks after the run that follows a cut (see the table below).
void conferirDepoisDoCorte(const CorteNaConsulta& p, const QStringList& esperado, const QString& log,
                           const QString& contexto) {
    const auto texto = [](const QStringList& l) { return l.join(u'\n').toStdString(); };
    EXPECT_EQ(texto(p.processamento()), texto(esperado)) << qPrintable(contexto);
    QStringList numeros;
    for (int i = 1; i <= 14; ++i)
        numeros << QString::number(i);
    EXPECT_EQ(texto(p.nsus()), texto(numeros));
    EXPECT_EQ(p.ultNSU().toStdString(), "14");

    EXPECT_EQ(texto(p.naoInteiros(QStringLiteral("Download"))), "") << qPrintable(contexto);
    EXPECT_EQ(texto(p.naoInteiros(QStringLiteral("Evento"))), "") << qPrintable(contexto);
    EXPECT_EQ(texto(p.copiasVazias()), "") << qPrintable(contexto);

    // Every ciência the authority registered has its processed event, whole.
    int ciencias = 0;
    for (const QString& linha : p.processamento()) {
        const QStringList c = linha.split(u'|');
        if (c.value(1) != u"N" || c.value(4) != u"C")
            continue;
        ++ciencias;
        const QString arquivo = p.arquivoDaCiencia(c.value(0));
        EXPECT_TRUE(!arquivo.isEmpty() && arquivoInteiro(arquivo))
            << "ciência of " << qPrintable(c.value(0)) << "\n"
            << qPrintable(contexto);
    }
    EXPECT_GT(ciencias, 0);
    EXPECT_FALSE(log.contains(QStringLiteral("PERDIDO"))) << qPrintable(log);
}

// The undisturbed pass and run over the same ledger: the rows every disturbed one must end with.
const QStringList& processamentoSemCorte() {
    static const QStringList esperado = [] {
        CorteNaConsulta limpo;
        bool cortado = false;
        limpo.rodarAte(0, cortado);
        return limpo.processamento();
    }();
    return esperado;
}

// The table {cut after the k-th save of the run}: after the run that follows, every document of
// the ledger is filed once, as an undisturbed pass files it; no file under Download/ or Evento/ is
// empty or cut short; every ciência the authority registered has its processed event; and no empty
// exchange copy is left in Salvar/.
TEST(CorteDeEnergia, TheRunAfterACutLeavesWholeFilesAndEachDocumentFiledOnce) {
    const QStringList& esperado = processamentoSemCorte();
    ASSERT_FALSE(esperado.isEmpty());
    int gravacoesDaConsulta = 0;
    {
        CorteNaConsulta contar;
        bool cortado = false;
        contar.rodarAte(0, cortado);
        gravacoesDaConsulta = contar.gravacoes;
    }
    ASSERT_GT(gravacoesDaConsulta, 100);

    // Cuts in the NF-e pass (its first batch's documents, ciências, fetches by key and events), in
    // the CT-e pass and in the queue of notes still without their XML at the end.
    for (const int corte :
         {3, 9, 16, 23, 30, 37, 60, 90, gravacoesDaConsulta - 12, gravacoesDaConsulta - 2}) {
        SCOPED_TRACE("cut after save " + std::to_string(corte) + " of " +
                     std::to_string(gravacoesDaConsulta));
        CorteNaConsulta p;
        bool cortado = false;
        const QStringList perdidos = p.rodarAte(corte, cortado);
        ASSERT_TRUE(cortado);
        // The NFS-e pass's copies, in their own folder, as an earlier cut may have left one.
        QDir().mkpath(p.pastaEmpresa(QStringLiteral("NFSe/Salvar")));
        QFile(p.pastaEmpresa(QStringLiteral("NFSe/Salvar/20260105101010-con-nfse.xml")))
            .open(QIODevice::WriteOnly);
        const QString log = p.rodar();
        conferirDepoisDoCorte(p, esperado, log,
                              QStringLiteral("lost at the cut:\n") + perdidos.join(u'\n') +
                                  QStringLiteral("\n\nrun after it:\n") + log);
    }
}

// The data folder on a small ext4 image, mounted for the test; unmounted at the end.
class ImagemExt4 {
public:
    ImagemExt4() {
        if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control"))) {
            motivo = QStringLiteral("loop mounts need root and /dev/loop-control");
            return;
        }
        const QString imagem = dir.file(QStringLiteral("disco.img"));
        {
            QFile f(imagem);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(64 * 1024 * 1024)) {
                motivo = QStringLiteral("no room for the image");
                return;
            }
        }
        QDir().mkpath(ponto());
        if (!executar(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), imagem}) ||
            !executar(QStringLiteral("mount"),
                      {QStringLiteral("-o"), QStringLiteral("loop"), imagem, ponto()})) {
            motivo = QStringLiteral("mkfs.ext4 or a loop mount is not available here");
            return;
        }
        montada = true;
        m_imagem = imagem;
    }
    ~ImagemExt4() {
        if (montada)
            executar(QStringLiteral("umount"), {ponto()});
    }
    ImagemExt4(const ImagemExt4&) = delete;
    ImagemExt4& operator=(const ImagemExt4&) = delete;

    QString ponto() const { return dir.file(QStringLiteral("montagem")); }

    // A power cut: the file system stops at once, its journal not flushed (what reached the journal
    // stays, nothing else); then it is mounted again and the journal replayed.
    bool cortarEMontarDeNovo() {
        const int fd = ::open(QFile::encodeName(ponto()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        // EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH.
        __u32 flags = 0x2;
        const int r = ::ioctl(fd, _IOR('X', 125, __u32), &flags);
        ::close(fd);
        if (r != 0)
            return false;
        montada = !executar(QStringLiteral("umount"), {ponto()});
        if (montada)
            return false;
        montada = executar(QStringLiteral("mount"),
                           {QStringLiteral("-o"), QStringLiteral("loop"), m_imagem, ponto()});
        return montada;
    }

    QString motivo; // not empty: why this machine cannot run the test
    bool montada = false;

private:
    static bool executar(const QString& programa, const QStringList& argumentos) {
        QProcess p;
        p.start(programa, argumentos);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    TempDir dir;
    QString m_imagem;
};

// The same on a real ext4 file system: the client is killed at a write of the application server,
// and the file system is shut down at once without a journal flush, as a power cut leaves it.
TEST(CorteDeEnergia, RealExt4ImageShutDownWithoutJournalFlush) {
    const QStringList& esperado = processamentoSemCorte();
    ASSERT_FALSE(esperado.isEmpty());
    for (const int escrita : {5, 11, 17}) {
        SCOPED_TRACE("client killed at write " + std::to_string(escrita));
        ImagemExt4 imagem;
        if (!imagem.montada)
            GTEST_SKIP() << qPrintable(imagem.motivo);
        TempDir pid;
        const QString arquivoPid = pid.file(QStringLiteral("cliente.pid"));
        CorteNaConsulta p({QStringLiteral("--kill-at-write"), QString::number(escrita),
                           QStringLiteral("--kill-pid-file"), arquivoPid},
                          QDir(imagem.ponto()).filePath(QStringLiteral("dados")));
        QProcess filho;
        filho.start(QStringLiteral(TARVELIN_PASSO_NFE_FILHO),
                    {QStringLiteral("--porta"), QString::number(p.servidor->port()),
                     QStringLiteral("--ca-servidor"), p.servidor->caFile(), QStringLiteral("--ca-sefaz"),
                     p.sefaz->caFile(), QStringLiteral("--servicos"), p.servicos, QStringLiteral("--dados"),
                     p.pastaDados, QStringLiteral("--pid-file"), arquivoPid});
        ASSERT_TRUE(filho.waitForFinished(120000));
        ASSERT_EQ(filho.exitStatus(), QProcess::CrashExit) << filho.readAllStandardOutput().toStdString();
        ASSERT_TRUE(imagem.cortarEMontarDeNovo());
        // The application server was not cut: it comes back on the same database.
        p.servidor.reset();
        p.servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--db"), p.dir.file(QStringLiteral("principal.db"))});
        const QString log = p.rodar();
        conferirDepoisDoCorte(p, esperado, log, log);
    }
}

} // namespace
