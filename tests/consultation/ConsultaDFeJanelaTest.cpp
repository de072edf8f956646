// The consultation window, offscreen, opened from the main window after a real login, running the
// real consultation against the application-server stand-in (demonstration data plus the company's
// certificate) and the SEFAZ stand-in serving a ledger.

#include "AppServerProcess.h"
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "DialogosRoteirizados.h"
#include "EmpresaComCertificado.h"
#include "EsperarAte.h"
#include "IniFile.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "LiberacaoDeRetencao.h"
#include "NfseProcess.h"
#include "PopDownload.h"
#include "Rest.Entity.Tarvelin.h"
#include "SefazProcess.h"
#include "ServidorQueSegura.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "pcnAuxiliar.h"
#include "uConsultaDFe.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

const QString kCnpj = QStringLiteral("11222333000181"); // Comércio Alfa Ltda, company 1 of the demo
const QString kChaveSenha = QStringLiteral("pEr#4731");

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// The company's certificate stored on the server as the company registration stores it.
// The company with its certificate on the server, its municipal registration and a municipality
// whose NFS-e provider (Betha) the municipal stand-in answers for.
QString sementeDaEmpresa() {
    return sqlEmpresaComCertificado(1, fabrica().company("1234"), QStringLiteral("1234"), kChaveSenha,
                                    QStringLiteral("2026-01-01 00:00:00")) +
           QStringLiteral("INSERT OR IGNORE INTO UF (UF_ID, UF_SIGLA) VALUES (12, 'AC');\n"
                          "INSERT OR IGNORE INTO MUNICIPIOS_IBGE (MI_ID, MI_NOME, MI_CODIGO, MI_FK_UF) "
                          "VALUES (1200203, 'Cruzeiro do Sul', '1200203', 12);\n"
                          "UPDATE EMPRESA SET EMP_FK_CIDADE = 1200203, EMP_INSC_MUNICIPAL = '0012345' "
                          "WHERE EMP_ID = 1;\n");
}

// A carrier's CT-e naming the company, authorised.
QByteArray cteProc(int numero) {
    const QString corpo = QStringLiteral("352605") + QStringLiteral("45997418000153") +
                          QStringLiteral("57001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("123456789");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    const QString chave = corpo + QString::number(digito);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cteProc "
               "xmlns=\"http://www.portalfiscal.inf.br/cte\" "
               "versao=\"4.00\"><CTe><infCte Id=\"CTe%1\" versao=\"4.00\"><ide><cUF>35</cUF><mod>57</mod>"
               "<serie>1</serie><nCT>%2</nCT><dhEmi>2026-05-13T10:00:00-03:00</dhEmi><modal>01</modal></ide>"
               "<emit><CNPJ>45997418000153</CNPJ><IE>110042490011</IE><xNome>TRANSPORTADORA EXEMPLO</xNome>"
               "</emit><vPrest><vTPrest>480.00</vTPrest><vRec>480.00</vRec></vPrest></infCte></CTe><protCTe "
               "versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP-CTe-2026</verAplic><chCTe>%1</chCTe>"
               "<dhRecbto>2026-05-13T10:00:30-03:00</dhRecbto><nProt>135260000004502</nProt>"
               "<digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal><cStat>100</cStat><xMotivo>Autorizado</xMotivo>"
               "</infProt></protCTe></cteProc>")
        .arg(chave)
        .arg(numero)
        .toUtf8();
}

// The key of a supplier's note of January 2026, number `numero`, with its check digit.
QString chaveNFe(int numero) {
    const QString corpo = QStringLiteral("352601") + QStringLiteral("45997418000153") +
                          QStringLiteral("55001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// A summary of a cancelled note: filed without a download, so a pass of many of them costs one
// ciência per note.
QByteArray resumoCancelado(int numero) {
    return QStringLiteral(
               "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
               "<CNPJ>45997418000153</CNPJ><xNome>FORNECEDOR EXEMPLO LTDA</xNome><IE>110042490011</IE>"
               "<dhEmi>2026-01-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>100.00</vNF>"
               "<digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal><dhRecbto>2026-01-10T10:00:00-03:00</dhRecbto>"
               "<nProt>135260000009999</nProt><cSitNFe>3</cSitNFe></resNFe>")
        .arg(chaveNFe(numero))
        .toUtf8();
}

class JanelaConsulta : public ::testing::Test {
protected:
    void TearDown() override {
        principal.reset();
        aguardarTarefas();
    }

    QString ledger() const { return dir.file(QStringLiteral("ledger/") + kCnpj); }

    // The generated ledger of `notas` NF-e documents and `ctes` CT-e documents.
    void gerarLedger(int notas, int ctes, int semente = 20) {
        QProcess gerador;
        gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                      {QStringLiteral("--cnpj"), kCnpj, QStringLiteral("--count"), QString::number(notas),
                       QStringLiteral("--cte-count"), QString::number(ctes), QStringLiteral("--seed"),
                       QString::number(semente), QStringLiteral("--out"),
                       dir.file(QStringLiteral("ledger"))});
        ASSERT_TRUE(gerador.waitForFinished(60000));
        ASSERT_EQ(gerador.exitCode(), 0) << gerador.readAllStandardError().toStdString();
    }
    void escreverCTes(int ctes) {
        QDir().mkpath(ledger() + QStringLiteral("/CTe"));
        for (int i = 1; i <= ctes; ++i)
            dir.write(QStringLiteral("ledger/%1/CTe/%2-cte.xml").arg(kCnpj).arg(i), cteProc(500 + i));
    }

    // Both stand-ins, and the data folder with the services tables pointing at SEFAZ's.
    void iniciar(const QStringList& opcoesSefaz, const QStringList& opcoesServidor = {},
                 const QStringList& opcoesNfse = {}) {
        QDir().mkpath(ledger());
        sefaz = std::make_unique<SefazProcess>(
            fabrica(),
            QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))} + opcoesSefaz);
        // The municipality's stand-in, with one service note the company issued today.
        nfse = std::make_unique<NfseProcess>(fabrica(), opcoesNfse);
        nfse->addNote(kCnpj, QStringLiteral("41"),
                      {{QStringLiteral("Numero"), QStringLiteral("41")},
                       {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV41")},
                       {QStringLiteral("DataEmissao"),
                        relogio().date().toString(Qt::ISODate) + QStringLiteral("T08:00:00")},
                       {QStringLiteral("ValorServicos"), QStringLiteral("2350.00")},
                       {QStringLiteral("ValorLiquido"), QStringLiteral("2350.00")},
                       {QStringLiteral("Discriminacao"), QStringLiteral("Consultoria tributária")},
                       {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("45997418000153")},
                       {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Transportes Beta S.A.")}});
        QDir().mkpath(dir.file(QStringLiteral("dados")));
        // A test that starts the stand-ins again gets the new one's table.
        QFile::remove(dir.file(QStringLiteral("dados/FiscalNFSeXServicos.ini")));
        QFile::copy(nfse->writeTable(
                        {{1200203, QStringLiteral("Cruzeiro do Sul")}}, QStringLiteral("Betha"),
                        QStringLiteral("betha"), QString(),
                        "ProConsultarNFSe=" + nfse->url(QStringLiteral("/betha/1200203")).toUtf8() + '\n'),
                    dir.file(QStringLiteral("dados/FiscalNFSeXServicos.ini")));
        const QString semente = dir.write(QStringLiteral("empresa.sql"), sementeDaEmpresa().toUtf8());
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--demo"), QStringLiteral("--seed"), semente} + opcoesServidor);
        dir.write(QStringLiteral("dados/FiscalNFeServicos.ini"),
                  tabelaDeServicos(
                      {distribuicaoNFe(sefaz->url(QString())), recepcaoEventoNFe(sefaz->url(QString()))}));
        dir.write(QStringLiteral("dados/FiscalCTeServicos.ini"),
                  tabelaDeServicos({distribuicaoCTe(sefaz->url(QString()))}));
    }

    // From the login window to the company activated at once, then the tile.
    TfrmConsultaDFe& abrirPelaJanelaPrincipal() {
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = dir.file(QStringLiteral("dados"));
        a.pastaPrograma = QStringLiteral(TARVELIN_BUILD_DIR); // where the build put the schemas
        a.chaveCifra = InstallationSettings(dir.file(QStringLiteral("instalacao.ini"))).cipherKey();
        a.servidor = servidor->config();
        a.agora = [this] { return relogio(); };
        FabricaJanelas::Ambiente janelas;
        janelas.chaveSenhaCertificado = kChaveSenha;
        janelas.arquivoCA = sefaz->caFile();
        principal = std::make_unique<TfrmPrincipal>(std::move(a), std::move(janelas));
        principal->show();
        TfrmLogin login({&dialogos, dir.path(), QStringLiteral("estacao1"),
                         InstallationSettings(dir.file(QStringLiteral("instalacao.ini"))).cipherKey(),
                         servidor->config()});
        login.show();
        login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(QStringLiteral("usuario@alfa.demo"));
        login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
        login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        EXPECT_TRUE(esperarAte([&] { return login.result() == QDialog::Accepted; }));
        principal->aposLogin(login.tomarDadosLogados());
        EXPECT_TRUE(esperarAte([&] { return !principal->ativando(); }));
        principal->clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
        EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
            << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
        TfrmConsultaDFe* janela = principal->consultaDFe();
        EXPECT_NE(janela, nullptr);
        EXPECT_TRUE(janela->isVisible());
        EXPECT_FALSE(principal->DadosEmpresaAtivo()) << "the dashboard rests while the window is open";
        return *janela;
    }

    template <typename T>
    static T* controle(TfrmConsultaDFe& j, const char* nome) {
        return j.findChild<T*>(QLatin1String(nome));
    }

    // Clicks "Consultar DF-e" and waits for the worker to end.
    void consultar(TfrmConsultaDFe& j) {
        controle<QPushButton>(j, "btnConsultarDFe")->click();
        esperarFim(j);
    }
    static void esperarFim(TfrmConsultaDFe& j) {
        ASSERT_TRUE(esperarAte(
            [&] { return !j.consulta().consultaEmAndamento() && tarefasEmAndamento() == 0; }, 120000))
            << j.consulta().LogConsulta().toStdString();
        QCoreApplication::processEvents();
    }

    QStringList linhas(const QString& sql, const QString& coluna) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, sql);
        QStringList saida;
        for (t.First(); !t.Eof(); t.Next())
            saida << t.FieldByName(coluna)->AsString();
        return saida;
    }
    QString configuracao(const QString& coluna) const {
        return linhas(QStringLiteral("SELECT %1 FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1").arg(coluna),
                      coluna)
            .value(0);
    }
    QStringList nsus() const {
        return linhas(
            QStringLiteral("SELECT CONFIG_NSU_NUMERO FROM CONFIGURACAO_NSU WHERE CONFIG_NSU_FK_EMP = 1 "
                           "ORDER BY CONFIG_NSU_NUMERO"),
            QStringLiteral("CONFIG_NSU_NUMERO"));
    }
    QStringList processamento() const {
        return linhas(QStringLiteral("SELECT NFPROC_CHAVE FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 "
                                     "ORDER BY NFPROC_ID"),
                      QStringLiteral("NFPROC_CHAVE"));
    }
    // The requests SEFAZ received on paths holding `parte`.
    int pedidos(const QString& parte) const {
        int n = 0;
        for (const QJsonObject& r : sefaz->requests())
            if (r[QStringLiteral("path")].toString().contains(parte))
                ++n;
        return n;
    }
    QStringList arquivosXml() const {
        QStringList saida;
        QDirIterator it(dir.file(QStringLiteral("dados/") + kCnpj), {QStringLiteral("*.xml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            saida << QFileInfo(it.next()).fileName();
        return saida;
    }
    static QStringList numeros(int de, int ate) {
        QStringList s;
        for (int i = de; i <= ate; ++i)
            s << QString::number(i);
        return s;
    }
    void verificarBotoesEmRepouso(TfrmConsultaDFe& j) {
        EXPECT_TRUE(controle<QPushButton>(j, "btnConsultarDFe")->isEnabled());
        EXPECT_TRUE(controle<QPushButton>(j, "btnDownload")->isEnabled());
        EXPECT_FALSE(controle<QPushButton>(j, "btnInterromper")->isVisible());
        EXPECT_FALSE(principal->ConsultaNotas());
        EXPECT_FALSE(j.timerAtivo());
        // The memo shows the whole log, line for line.
        EXPECT_EQ(j.textoMemo(),
                  QString(j.consulta().LogConsulta()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }

    TempDir dir;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<NfseProcess> nfse;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<TfrmPrincipal> principal;
    std::optional<QDateTime> agora;
    // The one clock of a test: the run reads it, and so do the dates the test expects.
    QDateTime relogio() const { return agora ? *agora : QDateTime::currentDateTime(); }
};

TEST_F(JanelaConsulta, AFullRunFromTheTileFilesEverythingAndEnds) {
    constexpr int notas = 16, ctes = 6;
    // Today stays today for the whole run, so the period it logs is the one expected even across
    // midnight.
    agora = QDateTime::currentDateTime();
    const QDate hoje = agora->date();
    gerarLedger(notas, ctes);
    iniciar({QStringLiteral("--no-656")});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    const TDadosBasico& d = *principal->DadosBasicosPrincipal();
    EXPECT_EQ(controle<QLabel>(j, "lblEmpresaAtiva")->text(),
              QStringLiteral("Comércio Alfa Ltda\n") + d.EmpresaAtivaCNPJ + QStringLiteral(" - ") +
                  d.EmpresaAtivaMunicipio + QStringLiteral(" - ") + d.EmpresaAtivaUF);
    j.showNormal();
    j.resize(1100, 700);
    consultar(j);
    QDir().mkpath(QStringLiteral(TARVELIN_BUILD_DIR "/capturas"));
    const QString imagem = QStringLiteral(TARVELIN_BUILD_DIR "/capturas/consulta-dfe.png");
    j.grab().save(imagem);
    std::printf("consultation window: %s\n", qPrintable(imagem));

    const QString log = j.consulta().LogConsulta();
    const QString memo = j.textoMemo();
    for (const char* linha : {"CONSULTANDO NOTAS SEM ARQUIVOS XML.", "INICIANDO CONSULTA NF-E.",
                              "AMBIENTE NF-E CONFIGURADO: HOMOLOGAÇÃO", "INICIANDO CONSULTA CT-E.",
                              "AMBIENTE CT-E CONFIGURADO: HOMOLOGAÇÃO", "PROCESSO CONCLUIDO...",
                              "************* END-PROC ************"})
        EXPECT_TRUE(memo.contains(QString::fromUtf8(linha))) << linha << "\n" << qPrintable(memo);
    // The NFS-e stage, before the end marker: the company's service note arrives and is filed.
    const QStringList doMemo = memo.split(u'\n');
    const qsizetype nfseInicio = doMemo.indexOf(QStringLiteral("INICIANDO CONSULTA NOTA FISCAL SERVIÇO."));
    ASSERT_GE(nfseInicio, 0) << qPrintable(memo);
    EXPECT_EQ(doMemo.mid(nfseInicio, 8),
              (QStringList{QStringLiteral("INICIANDO CONSULTA NOTA FISCAL SERVIÇO."), QStringLiteral("BETHA"),
                           QStringLiteral("AMBIENTE NFS-E CONFIGURADO: PRODUÇÃO"),
                           QStringLiteral("PERIODO DE CONSULTA NFS-E: DE ") +
                               hoje.addMonths(-1).toString(QStringLiteral("01/MM/yyyy")) +
                               QStringLiteral(" ATÉ ") + hoje.toString(QStringLiteral("d/MM/yyyy")),
                           QStringLiteral("AGUARDE... CONSULTANDO NOTAS..."),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 41"),
                           QStringLiteral("INCLUINDO DADOS DA NFS-E. 41"),
                           QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 41")}))
        << qPrintable(memo);
    EXPECT_LT(nfseInicio, doMemo.indexOf(QStringLiteral("************* END-PROC ************")));
    // The picture of the NFS-e stage: the memo scrolled to it.
    if (auto* memoVisivel = j.findChild<QPlainTextEdit*>()) {
        memoVisivel->moveCursor(QTextCursor::End);
        memoVisivel->find(QStringLiteral("INICIANDO CONSULTA NOTA FISCAL SERVIÇO."),
                          QTextDocument::FindBackward);
        memoVisivel->centerCursor();
        const QString imagemNFSe = QStringLiteral(TARVELIN_BUILD_DIR "/capturas/consulta-dfe-nfse.png");
        j.grab().save(imagemNFSe);
        std::printf("consultation window, NFS-e stage: %s\n", qPrintable(imagemNFSe));
    }
    EXPECT_EQ(linhas(QStringLiteral("SELECT SERV_NUMERO FROM SERVICOS WHERE SERV_FK_EMPRESA = 1"),
                     QStringLiteral("SERV_NUMERO")),
              QStringList{QStringLiteral("41")});
    EXPECT_TRUE(QFileInfo::exists(
        dir.file(QStringLiteral("dados/") + kCnpj + QStringLiteral("/NFSe/XML/41-nfse.xml"))));
    EXPECT_FALSE(log.contains(QStringLiteral("SEFAZ FORA DE OPERAÇÃO"))) << qPrintable(log);
    verificarBotoesEmRepouso(j);
    EXPECT_FALSE(controle<QCheckBox>(j, "cbkIncluirConsultaPorNSU")->isChecked());
    // The run has ended: its bar is full, not back at the start.
    const auto* barra = controle<QProgressBar>(j, "ProgressBar");
    EXPECT_GT(barra->value(), 0);
    EXPECT_EQ(barra->value(), barra->maximum());

    // Every document of both ledgers is filed once and the NSUs stored are the last ones.
    EXPECT_EQ(nsus(), numeros(1, notas)) << qPrintable(log);
    EXPECT_EQ(configuracao(QStringLiteral("CONFIG_ULT_NSU")), QString::number(notas));
    EXPECT_EQ(configuracao(QStringLiteral("CONFIG_UTL_NSU_CTE")), QString::number(ctes));
    EXPECT_FALSE(processamento().isEmpty());
    const QStringList arquivos = arquivosXml();
    EXPECT_FALSE(arquivos.filter(QStringLiteral("-cte.xml")).isEmpty()) << qPrintable(arquivos.join(u'\n'));
    EXPECT_FALSE(arquivos.filter(QStringLiteral("-nfe.xml")).isEmpty());
    // The ciência of each note, accepted by SEFAZ, filed as its event.
    const int ciencias = pedidos(QStringLiteral("RecepcaoEvento"));
    EXPECT_GT(ciencias, 0);
    EXPECT_EQ(
        arquivos.filter(QRegularExpression(QStringLiteral("^210210\\d{44}01-procEventoNFe\\.xml$"))).size(),
        ciencias);
    EXPECT_EQ(linhas(QStringLiteral("SELECT CONS_FK_EMPRESA FROM EMPRESA_CONSULTA_SEFAZ"),
                     QStringLiteral("CONS_FK_EMPRESA")),
              QStringList{QStringLiteral("1")});

    // Closing hides the window and the dashboard starts again.
    j.close();
    EXPECT_FALSE(j.isVisible());
    EXPECT_TRUE(principal->DadosEmpresaAtivo());
}

TEST_F(JanelaConsulta, A656OnTheFirstNFeBatchLocksTheNFePassForAnHour) {
    gerarLedger(6, 2);
    iniciar({QStringLiteral("--force-656")});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    consultar(j);
    const QString log = j.consulta().LogConsulta();
    EXPECT_EQ(pedidos(QStringLiteral("NFeDistribuicaoDFe")), 1) << qPrintable(log);
    EXPECT_FALSE(configuracao(QStringLiteral("CONFIG_HORA_CONSULTA")).isEmpty()) << "the lock is stored";
    // The CT-e pass runs all the same.
    EXPECT_GE(pedidos(QStringLiteral("CTeDistribuicaoDFe")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("INICIANDO CONSULTA CT-E.")));
    EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);
    verificarBotoesEmRepouso(j);

    EXPECT_FALSE(log.contains(QStringLiteral("SEFAZ FORA DE OPERAÇÃO"))) << qPrintable(log);

    // Within the hour a second run asks SEFAZ for no NF-e at all, and says why: the lock, not a
    // SEFAZ out of service.
    consultar(j);
    const QString segunda = j.consulta().LogConsulta();
    EXPECT_EQ(pedidos(QStringLiteral("NFeDistribuicaoDFe")), 1) << qPrintable(segunda);
    EXPECT_TRUE(segunda.contains(QStringLiteral("END-PROC")));
    EXPECT_TRUE(segunda.contains(QStringLiteral("CONSULTA NF-E TRAVADA..."))) << qPrintable(segunda);
    EXPECT_FALSE(segunda.contains(QStringLiteral("SEFAZ FORA DE OPERAÇÃO"))) << qPrintable(segunda);
}

// A stop asked while the NF-e pass waits for SEFAZ: the pass ends after its batch, the run stops
// there, and the window and the main window are given back at that point. Meanwhile the window
// refuses another company and the main window refuses a change of company.
TEST_F(JanelaConsulta, AnInterruptDuringTheNFePassStopsBeforeTheCTePass) {
    for (int i = 1; i <= 60; ++i)
        dir.write(QStringLiteral("ledger/%1/%2-resNFe.xml").arg(kCnpj).arg(i), resumoCancelado(1000 + i));
    escreverCTes(2);
    // SEFAZ holds its answers until the test releases them, so the run is surely waiting for the
    // NF-e distribution's first answer when the user clicks, however slow the machine.
    const QString liberar = dir.file(QStringLiteral("liberar-sefaz"));
    // Released at the latest when the test ends, passed or not, so that the stand-in can stop.
    struct Liberacao {
        QString arquivo;
        void operator()() const { QFile(arquivo).open(QIODevice::WriteOnly); }
        ~Liberacao() { (*this)(); }
    } liberarSefaz{liberar};
    iniciar({QStringLiteral("--no-656"), QStringLiteral("--hold-until"), liberar});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    controle<QPushButton>(j, "btnConsultarDFe")->click();
    ASSERT_TRUE(
        esperarAte([&] { return j.textoMemo().contains(QStringLiteral("INICIANDO CONSULTA NF-E.")); }));
    ASSERT_TRUE(esperarAte([&] {
        QFile chegadas(liberar + QStringLiteral(".chegadas"));
        return chegadas.open(QIODevice::ReadOnly) && chegadas.readAll().contains("NFeDistribuicaoDFe");
    }));
    EXPECT_TRUE(principal->ConsultaNotas());
    EXPECT_TRUE(controle<QPushButton>(j, "btnInterromper")->isVisible());
    EXPECT_FALSE(controle<QPushButton>(j, "btnConsultarDFe")->isEnabled());
    EXPECT_FALSE(controle<QPushButton>(j, "btnDownload")->isEnabled());

    // Another company while the run goes on: refused, the log and the company line stay.
    TDadosBasico outra = *principal->DadosBasicosPrincipal();
    outra.EmpresaAtivaID = QStringLiteral("2");
    outra.EmpresaAtivaRazao = QStringLiteral("Transportes Beta S.A.");
    const QString rotulo = controle<QLabel>(j, "lblEmpresaAtiva")->text();
    j.ChamaForm(outra, principal->PerfilUsuarioAtivo());
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0),
              QStringLiteral("Há um processo de consulta em andamento.\rNão é possível trocar a empresa para "
                             "consulta nesse momento!\rAguarde o término da consulta, fecha a tela e abra "
                             "novamente!"));
    EXPECT_EQ(controle<QLabel>(j, "lblEmpresaAtiva")->text(), rotulo);
    EXPECT_TRUE(j.textoMemo().contains(QStringLiteral("INICIANDO CONSULTA NF-E.")));
    EXPECT_EQ(j.consulta().DadosBasicosConsulta().EmpresaAtivaID, QStringLiteral("1"));
    principal->MultiView1Shown();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Aviso).size(), 1) << "the company list is refused";

    controle<QPushButton>(j, "btnInterromper")->click();
    EXPECT_FALSE(controle<QPushButton>(j, "btnInterromper")->isEnabled());
    liberarSefaz();
    esperarFim(j);
    const QString log = j.consulta().LogConsulta();
    EXPECT_EQ(pedidos(QStringLiteral("CTeDistribuicaoDFe")), 0) << qPrintable(log);
    EXPECT_EQ(pedidos(QStringLiteral("NFeDistribuicaoDFe")), 1) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("END-PROC")));
    EXPECT_FALSE(log.contains(QStringLiteral("INICIANDO CONSULTA CT-E.")));
    // The lines the stopping worker wrote after the request are shown too.
    EXPECT_TRUE(j.textoMemo().contains(QStringLiteral("PROCESSO INTERROMPIDO PELO USUÁRIO: USUÁRIO ALFA")))
        << qPrintable(j.textoMemo());
    EXPECT_EQ(nsus(), numeros(1, 50));
    EXPECT_EQ(configuracao(QStringLiteral("CONFIG_ULT_NSU")), QStringLiteral("50"));
    verificarBotoesEmRepouso(j);
    EXPECT_TRUE(j.consulta().interrupcaoPedida()) << "the request stays until the next start";
}

// Leaving the program while a run goes on stops the run and waits for its worker: nothing of it
// outlives the main window.
TEST_F(JanelaConsulta, LeavingTheProgramStopsTheRunAndJoinsItsWorker) {
    for (int i = 1; i <= 60; ++i)
        dir.write(QStringLiteral("ledger/%1/%2-resNFe.xml").arg(kCnpj).arg(i), resumoCancelado(2000 + i));
    iniciar({QStringLiteral("--no-656"), QStringLiteral("--delay-ms"), QStringLiteral("1500")});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    controle<QPushButton>(j, "btnConsultarDFe")->click();
    ASSERT_TRUE(
        esperarAte([&] { return j.textoMemo().contains(QStringLiteral("INICIANDO CONSULTA NF-E.")); }));
    ASSERT_GT(tarefasEmAndamento(), 0);
    principal->close();
    EXPECT_EQ(principal->consultaDFe(), nullptr);
    EXPECT_EQ(tarefasEmAndamento(), 0);
    EXPECT_FALSE(principal->ConsultaNotas());
    EXPECT_EQ(pedidos(QStringLiteral("CTeDistribuicaoDFe")), 0);
    EXPECT_LT(nsus().size(), 60) << "the pass ended early";
}

// Leaving the program while the run waits for a query's answer, SEFAZ's or the municipality's: the
// query is abandoned, so the main window's end does not wait for it. The answer is held until a
// guard lets it go, well within the client's own time-out. Nothing of the abandoned query is filed.
TEST_F(JanelaConsulta, LeavingTheProgramAbandonsTheQueryInFlight) {
    dir.write(QStringLiteral("ledger/%1/1-resNFe.xml").arg(kCnpj), resumoCancelado(3001));
    struct Caso {
        const char* nome;
        bool sefaz;
        const char* caminho;
    };
    const Caso casos[] = {
        {"sefaz", true, "NFeDistribuicaoDFe"},
        {"nfse", false, "/betha/"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        LiberacaoDeRetencao liberacao(dir.file(QStringLiteral("liberar-") + QLatin1String(caso.nome)));
        const QStringList reter{QStringLiteral("--hold-until"), liberacao.arquivo()};
        iniciar(QStringList{QStringLiteral("--no-656")} + (caso.sefaz ? reter : QStringList()), {},
                caso.sefaz ? QStringList() : reter);
        TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
        controle<QPushButton>(j, "btnConsultarDFe")->click();
        ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QLatin1String(caso.caminho)); }, 60000))
            << qPrintable(j.consulta().LogConsulta());
        liberacao.liberarApos(std::chrono::seconds(30));
        principal->close();
        EXPECT_FALSE(liberacao.liberada()) << "leaving waited for the held answer";
        EXPECT_EQ(principal->consultaDFe(), nullptr);
        EXPECT_EQ(tarefasEmAndamento(), 0);
        EXPECT_FALSE(principal->ConsultaNotas());
        if (caso.sefaz) {
            EXPECT_TRUE(nsus().isEmpty()) << "nothing was filed";
            EXPECT_EQ(pedidos(QStringLiteral("CTeDistribuicaoDFe")), 0);
        }
        liberacao.liberar();
        principal.reset();
        aguardarTarefas();
    }
}

// The server refuses one write in the middle of the first run; the next run files what was left,
// and nothing twice.
TEST_F(JanelaConsulta, ARefusedWriteIsMadeGoodByTheNextRun) {
    constexpr int notas = 14;
    gerarLedger(notas, 0, 7);
    iniciar({QStringLiteral("--no-656")}, {QStringLiteral("--refuse-write"), QStringLiteral("25")});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    consultar(j);
    EXPECT_LT(nsus().size(), notas) << qPrintable(j.consulta().LogConsulta());
    consultar(j);
    const QString log = j.consulta().LogConsulta();
    EXPECT_EQ(nsus(), numeros(1, notas)) << qPrintable(log);
    EXPECT_EQ(configuracao(QStringLiteral("CONFIG_ULT_NSU")), QString::number(notas));
    // One row per document: a note's and each of its events'.
    const QStringList chaves =
        linhas(QStringLiteral(
                   "SELECT NFPROC_CHAVE || '|' || NFPROC_TIPO || '|' || COALESCE(NFPROD_COD_EVENTO, '') AS L "
                   "FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1"),
               QStringLiteral("L"));
    EXPECT_EQ(QSet<QString>(chaves.begin(), chaves.end()).size(), chaves.size())
        << qPrintable(chaves.join(u'\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("END-PROC")));
}

// "Download" opens the popup over the log; a key that is not one is refused and kept, a good one is
// queued for the next run and the popup closes; "Voltar" leaves without a trace.
TEST_F(JanelaConsulta, TheDownloadPopupQueuesAKeyByHand) {
    iniciar({QStringLiteral("--no-656")});
    TfrmConsultaDFe& j = abrirPelaJanelaPrincipal();
    controle<QPushButton>(j, "btnDownload")->click();
    TPopDownload* pop = j.popDownload();
    ASSERT_NE(pop, nullptr);
    EXPECT_TRUE(pop->isVisible());
    const QWidget* memo = controle<QPlainTextEdit>(j, "MemoConsulta");
    EXPECT_LE((pop->geometry().center() - memo->geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(pop->edtChave()->maxLength(), 44);

    struct Caso {
        QString chave;
        TipoMensagem tipo;
        QString mensagem;
        bool aberto;
        QString texto;
    };
    const QString boa = chaveNFe(4321);
    const Caso casos[] = {
        {QStringLiteral("123"), TipoMensagem::Erro, QStringLiteral("Informe uma Chave de Acesso válida."),
         true, QStringLiteral("123")},
        {boa.left(43) + QString::number((boa.right(1).toInt() + 1) % 10), TipoMensagem::Erro,
         QStringLiteral("Informe uma Chave de Acesso válida."), true, QString()},
        {boa, TipoMensagem::Informacao, QStringLiteral("Documento XML registrado com Sucesso!"), false,
         QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.chave.toStdString());
        pop->abrir(memo);
        pop->edtChave()->setText(caso.chave);
        if (!caso.aberto)
            dialogos.responder(Resposta::Nao); // "Informar outra chave?"
        const qsizetype antes = dialogos.mensagens(caso.tipo).size();
        pop->botaoSalvar()->click();
        ASSERT_GT(dialogos.mensagens(caso.tipo).size(), antes);
        EXPECT_EQ(dialogos.mensagens(caso.tipo).last(), caso.mensagem);
        EXPECT_EQ(pop->isVisible(), caso.aberto);
        if (caso.aberto)
            EXPECT_EQ(pop->edtChave()->text(), caso.chave);
        else
            EXPECT_TRUE(pop->edtChave()->text().isEmpty());
    }
    EXPECT_EQ(linhas(QStringLiteral("SELECT NFPROC_CHAVE || '|' || NFPROC_REGISTRO_PROCESSADO AS L FROM "
                                    "NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1"),
                     QStringLiteral("L")),
              QStringList{boa + QStringLiteral("|F")});

    pop->abrir(memo);
    pop->edtChave()->setText(QStringLiteral("3526"));
    pop->botaoVoltar()->click();
    EXPECT_FALSE(pop->isVisible());
    EXPECT_TRUE(pop->edtChave()->text().isEmpty());
    pop->abrir(memo);
    j.resize(1100, 700);
    pop->abrir(memo);
    j.grab().save(QStringLiteral(TARVELIN_BUILD_DIR "/capturas/consulta-dfe-download.png"));
}

// The live view rests as soon as the interruption shows, while the worker still finishes the step it
// is in (here held by a server that does not answer); what the worker writes after that appears
// when it has ended.
TEST(JanelaConsultaAoVivo, TheViewRestsAtTheInterruptionAndShowsTheLastLinesAtTheEnd) {
    AppServerProcess servidor({QStringLiteral("--demo")});
    ServidorQueSegura segurador;
    TempDir dir;
    DialogosRoteirizados dialogos;
    TfrmConsultaDFe::Ambiente a;
    a.dialogos = &dialogos;
    a.consulta.servidor = segurador.configuracao(servidor);
    a.consulta.pastaDados = dir.path();
    a.agora = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); };
    TfrmConsultaDFe j(a);
    TDadosBasico d;
    d.EmpresaAtivaID = QStringLiteral("1");
    d.UsuarioLogadoNome = QStringLiteral("Suporte");
    d.UsuarioFuncionarioVesk = QStringLiteral("S");
    j.ChamaForm(d, nullptr);
    j.findChild<QPushButton*>(QStringLiteral("btnConsultarDFe"))->click();
    ASSERT_TRUE(esperarAte([&] { return segurador.conexoes() > 0; })) << "the run's first read waits";
    ASSERT_TRUE(j.timerAtivo());

    j.findChild<QPushButton*>(QStringLiteral("btnInterromper"))->click();
    ASSERT_TRUE(
        esperarAte([&] { return j.textoMemo().contains(QStringLiteral("PROCESSO-INTERROMPIDO...")); }));
    EXPECT_TRUE(j.consulta().consultaEmAndamento()) << "the worker still waits on the server";
    EXPECT_FALSE(j.timerAtivo()) << "the view rests at the interruption";

    // The server lets go of every read: the worker ends its step and stops.
    ASSERT_TRUE(esperarAte(
        [&] {
            segurador.soltar();
            return !j.consulta().consultaEmAndamento() && tarefasEmAndamento() == 0;
        },
        120000));
    QCoreApplication::processEvents();
    const QString log =
        QString(j.consulta().LogConsulta()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype marca = log.indexOf(QStringLiteral("PROCESSO-INTERROMPIDO..."));
    ASSERT_GE(marca, 0);
    EXPECT_FALSE(log.mid(marca).section(u'\n', 1).trimmed().isEmpty())
        << "the worker wrote after the interruption: " << qPrintable(log);
    EXPECT_EQ(j.textoMemo(), log) << "the last lines are shown";
    EXPECT_FALSE(j.timerAtivo());
    EXPECT_FALSE(log.contains(QStringLiteral("END-PROC")));
}

// The NSU box ticks itself at the first showing on the last day of a month, once per month for the
// program's folder; on other days nothing is read or written.
TEST(JanelaConsultaFimDeMes, TheBoxTicksOnceOnTheLastDayOfTheMonth) {
    struct Caso {
        QDate dia;
        bool primeira, segunda;
    };
    const Caso casos[] = {{QDate(2026, 12, 31), true, false},
                          {QDate(2024, 2, 29), true, false},
                          {QDate(2026, 12, 30), false, false},
                          {QDate(2026, 2, 28), true, false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.dia.toString(Qt::ISODate).toStdString());
        TempDir dir;
        DialogosRoteirizados dialogos;
        TfrmConsultaDFe::Ambiente a;
        a.dialogos = &dialogos;
        a.consulta.pastaDados = dir.path();
        a.agora = [&] { return QDateTime(caso.dia, QTime(17, 0)); };
        TfrmConsultaDFe j(a);
        TDadosBasico d;
        d.EmpresaAtivaID = QStringLiteral("1");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        j.ChamaForm(d, nullptr);
        auto* caixa = j.findChild<QCheckBox*>(QStringLiteral("cbkIncluirConsultaPorNSU"));
        EXPECT_EQ(caixa->isChecked(), caso.primeira);
        EXPECT_TRUE(j.findChild<QPushButton*>(QStringLiteral("btnConsultarDFe"))->isEnabled())
            << "staff may start";
        const QString ini = dir.file(QStringLiteral("ultima_data.ini"));
        EXPECT_EQ(QFileInfo::exists(ini), caso.primeira);
        if (caso.primeira) {
            EXPECT_EQ(IniFile(ini).ReadString(QStringLiteral("GERAL"),
                                              caso.dia.toString(QStringLiteral("MM/yyyy")), QString()),
                      QStringLiteral("CONSULTADO"));
        }
        j.close();
        j.ChamaForm(d, nullptr);
        EXPECT_EQ(caixa->isChecked(), caso.segunda);
        j.close();
    }
}

} // namespace
