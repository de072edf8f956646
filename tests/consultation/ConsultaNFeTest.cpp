#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "FiscalDFeTokenCrypt.h"
#include "Pkcs11Token.h"
#include "QDUtils.h"
#include "SaveFile.h"
#include "SefazProcess.h"
#include "SoftHsmToken.h"
#include "StoreCertificados.h"
#include "pcnAuxiliar.h"

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <iostream>

namespace {

// Keys of April 2023 issued by 45.997.418/0001-53; the number is characters 26 to 34.
const QString kChaveA = QStringLiteral("35230445997418000153550010000012341123456780");
const QString kChaveB = QStringLiteral("35230445997418000153550010000056781123456781");
const QString kChaveC = QStringLiteral("35230445997418000153550010000090121123456782");
const QString kChaveCTe = QStringLiteral("35230445997418000153570010000000451123456783");

class ConsultaNFeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        EmpresaDaConsulta empresa;
        empresa.id = 1;
        empresa.pastaCopiaNFe = dir->file(QStringLiteral("copias-nfe"));
        empresa.pastaCopiaCTe = dir->file(QStringLiteral("copias-cte"));
        EmpresaDaConsulta travada;
        travada.id = 3;
        travada.cnpj = QStringLiteral("44555666000107");
        // Open rows of company 1 in the states the pass distinguishes; a note stored with its
        // authorised XML (type 1) and one with only an event file (type 3).
        const QString extra =
            (QStringLiteral(
                 "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE, NFPROC_TIPO, "
                 "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO) VALUES "
                 "(900, 1, '%1', 'N', 'N', 'S'), (901, 1, '%2', 'N', 'P', 'C'), (902, 1, '%3', 'N', 'X', "
                 "'C');\n"
                 "INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_CHAVE) VALUES (70, 1, '%1'), (71, 1, '%2');\n"
                 "INSERT INTO NFE_XML (NFEXML_ID, NFEXML_FK_NFE, NFEXML_TP_ARQUIVO) VALUES (1, 70, '1'), (2, "
                 "71, '3');\n")
                 .arg(kChaveA, kChaveB, kChaveC));
        servidor = servidorCom(*dir, {empresa, travada}, {}, extra).release();
    }
    static void TearDownTestSuite() {
        delete servidor;
        delete dir;
    }

    // The company's lock columns as the server holds them.
    static std::pair<QString, QDateTime> trava(int empresa) {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral("SELECT CONFIG_HORA_CONSULTA, CONFIG_DATA_CONSULTA FROM CONFIGURACAO WHERE "
                                "CONFIG_FK_EMP = %1")
                     .arg(empresa));
        t.First();
        return {t.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))->AsString(),
                t.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->AsDateTime()};
    }

    static void gravarTrava(int empresa, const QString& hora, const QString& data) {
        TFDMemTable t;
        t.FieldDefs().Add(QStringLiteral("CONFIG_FK_EMP"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("CONFIG_HORA_CONSULTA"), TFieldType::ftString);
        t.FieldDefs().Add(QStringLiteral("CONFIG_DATA_CONSULTA"), TFieldType::ftDateTime);
        t.CreateDataSet();
        TRestEntityTarvelin e(servidor->config(), QStringLiteral("CONFIGURACAO"),
                              QStringLiteral("CONFIG_FK_EMP"));
        e.ler(t, QStringLiteral(
                     "SELECT CONFIG_FK_EMP,CONFIG_HORA_CONSULTA,CONFIG_DATA_CONSULTA FROM CONFIGURACAO "
                     "WHERE CONFIG_FK_EMP = %1")
                     .arg(empresa));
        t.First();
        t.Edit();
        t.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))->SetAsString(hora);
        t.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))
            ->SetAsDateTime(QDateTime::fromString(data, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        t.Post();
        e.atualizar(t, QString::number(empresa));
    }

    static inline TempDir* dir = nullptr;
    static inline AppServerProcess* servidor = nullptr;
};

TEST_F(ConsultaNFeTest, NSURowIsWrittenOnceAndFoundAgain) {
    ConsultaDeTeste t(*servidor, dir->file(QStringLiteral("dados")));
    t.consulta->adotar(loginDe(1));
    TConsultaDFe& c = *t.consulta;
    EXPECT_FALSE(c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("123456789012345"), kChaveA));
    ASSERT_TRUE(c.gravaNSUNFe(kChaveA, QStringLiteral("1"), 123456789012345ULL));
    EXPECT_TRUE(c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("123456789012345"), kChaveA));
    // Another key, another company or another NSU is another document.
    EXPECT_FALSE(c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("123456789012345"), kChaveB));
    EXPECT_FALSE(c.existeNSUNFe(QStringLiteral("3"), QStringLiteral("123456789012345"), kChaveA));
    EXPECT_FALSE(c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("123456789012346"), kChaveA));
    // A key with a quote reaches the server as text, never as SQL.
    EXPECT_FALSE(c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("x' OR '1'='1")));
}

TEST_F(ConsultaNFeTest, LookupsOfThePass) {
    ConsultaDeTeste t(*servidor, dir->file(QStringLiteral("dados")));
    t.consulta->adotar(loginDe(1));
    TConsultaDFe& c = *t.consulta;
    struct Caso {
        QString chave;
        bool aberta;
        const char* registro;
        bool comXML;
    };
    const QList<Caso> casos = {
        {kChaveA, true, "N", true},   // open, manifestation still "S"; stored with its authorised XML
        {kChaveB, true, "P", false},  // waits for its XML; stored with an event file only
        {kChaveC, false, "", false},  // closed rows are not open work
        {kChaveCTe, false, "", false} // unknown
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(qPrintable(caso.chave));
        EXPECT_EQ(c.localizaProcessamentoNFe(caso.chave), caso.aberta);
        if (caso.aberta) {
            EXPECT_EQ(c.tableChecaNFProcessamento()
                          .FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))
                          ->AsString(),
                      QString::fromLatin1(caso.registro));
        }
        EXPECT_EQ(c.existeNFeComXML(caso.chave), caso.comXML);
        EXPECT_EQ(c.NFeJaArmazenada(caso.chave), caso.comXML);
    }

    const QList<std::pair<QString, QString>> codigos = {{QStringLiteral("210210"), QStringLiteral("210210")},
                                                        {QStringLiteral("110111"), QString()}};
    for (const auto& [codigo, esperado] : codigos) {
        QString registrado = QStringLiteral("intocado");
        c.getCodigoEvento(codigo, registrado);
        EXPECT_EQ(registrado, esperado) << qPrintable(codigo);
    }
    EXPECT_TRUE(c.LogConsulta().isEmpty()) << qPrintable(c.LogConsulta());
}

TEST_F(ConsultaNFeTest, AFailedStoredNoteReadLogsItsOwnLine) {
    // A server that fails every read: every asker answers "not stored", each with its own line.
    AppServerProcess falho({QStringLiteral("--fault"), QStringLiteral("500")});
    const struct {
        const char* linha;
        std::function<bool(TConsultaDFe&)> pergunta;
    } casos[] = {
        {"ERRO ao consultar nf-e. ", [](TConsultaDFe& c) { return c.NFeJaArmazenada(kChaveA); }},
        {"ERRO. Ocorreu um erro ao eliminar registro do processamento. ",
         [](TConsultaDFe& c) { return c.existeNFeComXML(kChaveA); }},
        {"ERRO AO OBTER NSU COM A CHAVE: 35230445997418000153550010000012341123456780",
         [](TConsultaDFe& c) { return c.existeNSUNFe(QStringLiteral("1"), QStringLiteral("7"), kChaveA); }},
        {"ERRO AO OBTER NSUCTE COM A CHAVE: 35230445997418000153550010000012341123456780",
         [](TConsultaDFe& c) { return c.existeNSUCTe(QStringLiteral("1"), QStringLiteral("7"), kChaveA); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.linha);
        ConsultaDeTeste t(falho, dir->file(QStringLiteral("dados")));
        t.consulta->adotar(loginDe(1));
        EXPECT_FALSE(caso.pergunta(*t.consulta));
        // The consultation log is kept in upper case.
        const QString esperada =
            QLocale(QLocale::Portuguese, QLocale::Brazil).toUpper(QString::fromUtf8(caso.linha));
        const QStringList linhas =
            t.consulta->LogConsulta().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(linhas.size(), 1) << qPrintable(t.consulta->LogConsulta());
        EXPECT_TRUE(linhas[0].startsWith(esperada)) << qPrintable(linhas[0]);
        EXPECT_GT(linhas[0].size(), esperada.size()) << "the cause follows";
    }
}

TEST_F(ConsultaNFeTest, LockOf656ComparesWholeMoments) {
    struct Caso {
        const char* nome;
        QString hora, data;
        QDateTime agora;
        bool recusada;
        const char* ate;
    };
    const QList<Caso> casos = {
        {"a minute before the hour", "10:15:00", "2023-08-15 10:15:00",
         QDateTime(QDate(2023, 8, 15), QTime(11, 14, 59)), true, "15/08/2023 11:15:00"},
        {"just after the hour", "10:15:00", "2023-08-15 10:15:00",
         QDateTime(QDate(2023, 8, 15), QTime(11, 15, 1)), false, ""},
        {"late evening, after midnight", "23:30:00", "2023-08-15 23:30:00",
         QDateTime(QDate(2023, 8, 16), QTime(0, 10, 0)), true, "16/08/2023 00:30:00"},
        {"yesterday", "10:15:00", "2023-08-14 10:15:00", QDateTime(QDate(2023, 8, 15), QTime(9, 0, 0)), false,
         ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        gravarTrava(3, caso.hora, caso.data);
        ConsultaDeTeste t(*servidor, dir->file(QStringLiteral("dados")));
        t.relogio.momento = caso.agora;
        t.consulta->adotar(loginDe(3, QStringLiteral("44555666000107")));
        t.consulta->getConfigEmpresa();
        bool abortada = false;
        try {
            t.consulta->getConsultaNFe();
        } catch (const EAbortConsulta&) {
            abortada = true;
        }
        const QString log = t.consulta->LogConsulta();
        EXPECT_EQ(abortada, caso.recusada) << qPrintable(log);
        const auto [hora, data] = trava(3);
        if (caso.recusada) {
            EXPECT_TRUE(log.contains(QStringLiteral("CONSULTA NF-E TRAVADA...")));
            EXPECT_TRUE(log.contains(QStringLiteral("REALIZAR UMA NOVA CONSULTA SOMENTE APÓS. ") +
                                     QString::fromLatin1(caso.ate)))
                << qPrintable(log);
            // Nothing asked, nothing written.
            EXPECT_FALSE(log.contains(QStringLiteral("CNPJ DE CONSULTA")));
            EXPECT_EQ(hora, caso.hora);
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("ZERANDO HORA DA CONSULTA"))) << qPrintable(log);
            EXPECT_TRUE(log.contains(QStringLiteral("CNPJ DE CONSULTA: 44555666000107")));
            // The component of this test is not set up, so the request fails before the wire.
            EXPECT_TRUE(log.contains(QStringLiteral("NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ. ")))
                << qPrintable(log);
            EXPECT_TRUE(hora.isEmpty());
            EXPECT_EQ(data, caso.agora);
        }
    }
}

TEST_F(ConsultaNFeTest, FilingCopiesIntoSupplierAndExtraFolders) {
    ConsultaDeTeste t(*servidor, dir->file(QStringLiteral("dados")));
    TDadosBasico login = loginDe(1);
    login.COnfigPathXMLFornecedor = dir->file(QStringLiteral("fornecedores"));
    t.consulta->adotar(login);
    TConsultaDFe& c = *t.consulta;
    const QByteArray conteudo = QStringLiteral("<nfeProc>Não é ASCII</nfeProc>").toUtf8();
    const QString arquivo = dir->write(kChaveA + QStringLiteral("-nfe.xml"), conteudo);

    c.arquivaXMLNFe(arquivo, kChaveA, QStringLiteral("ACME S/A"));
    const QString fornecedor = dir->file(QStringLiteral("fornecedores/2023/Abril/ACME S-A/000001234.xml"));
    ASSERT_TRUE(QFileInfo::exists(fornecedor)) << qPrintable(c.LogConsulta());
    const QString copia = dir->file(QStringLiteral("copias-nfe/") + kChaveA + QStringLiteral("-nfe.xml"));
    ASSERT_TRUE(QFileInfo::exists(copia));
    for (const QString& f : {fornecedor, copia}) {
        QFile lido(f);
        ASSERT_TRUE(lido.open(QIODevice::ReadOnly));
        EXPECT_EQ(lido.readAll(), conteudo);
    }
    // A second delivery overwrites; an empty issuer (events) only feeds the extra folders.
    c.arquivaXMLNFe(arquivo, kChaveA, QString());
    EXPECT_FALSE(c.LogConsulta().contains(QStringLiteral("*** ERRO ***"))) << qPrintable(c.LogConsulta());
    EXPECT_EQ(c.LogConsulta().count(QStringLiteral("COPIA DE ARQUIVO REALIZADA [") + kChaveA), 2);

    // An issuer name cannot lead out of the supplier folder.
    c.arquivaXMLNFe(arquivo, kChaveA, QStringLiteral("../../fora"));
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("fora"))));
    EXPECT_FALSE(QFileInfo::exists(dir->file(QStringLiteral("fornecedores/fora"))));

    // CT-e: year_month folder, never overwritten.
    const QString cte = dir->write(kChaveCTe + QStringLiteral("-cte.xml"), conteudo);
    c.arquivaXMLCTe(cte, kChaveCTe, QString());
    EXPECT_TRUE(QFileInfo::exists(
        dir->file(QStringLiteral("copias-cte/2023_04/") + kChaveCTe + QStringLiteral("-cte.xml"))));
    EXPECT_FALSE(c.LogConsulta().contains(QStringLiteral("*** ERRO ***")));
    c.arquivaXMLCTe(cte, kChaveCTe, QString());
    EXPECT_TRUE(
        c.LogConsulta().contains(QStringLiteral("*** ERRO *** - OCORREU ERRO AO GRAVAR CÓPIA DO ARQUIVO [") +
                                 kChaveCTe + QStringLiteral("-CTE.XML]")))
        << qPrintable(c.LogConsulta());
}

TEST_F(ConsultaNFeTest, KeysThatAreNotKeysAreNeverUsed) {
    ConsultaDeTeste t(*servidor, dir->file(QStringLiteral("dados")));
    t.consulta->adotar(loginDe(1));
    TConsultaDFe& c = *t.consulta;
    QByteArray xml;
    QString codigo = QStringLiteral("S");
    for (const QString& chave : {QStringLiteral("../../etc/passwd"), QStringLiteral("3523"), QString()}) {
        EXPECT_FALSE(c.obtemXMLNFe(&xml, chave, QString()));
        EXPECT_FALSE(c.downloadXMLPorChave(xml, chave, QString()));
        EXPECT_FALSE(c.enviarCienciaOperacao(chave, codigo));
    }
    EXPECT_EQ(codigo, QStringLiteral("S"));
    EXPECT_FALSE(c.obtemXMLNFe(nullptr, kChaveA, QString()));
    EXPECT_EQ(c.QtdeDownloadChave(), 0);
}

} // namespace

namespace {

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

const QString kDestinatario = QStringLiteral("11222333000181");

// A key of a supplier's note of May 2026, number `numero`, with its check digit.
QString chaveDoFornecedor(int numero) {
    const QString corpo = QStringLiteral("352605") + QStringLiteral("45997418000153") +
                          QStringLiteral("55001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

QByteArray resumoDeNota(const QString& chave, int cSitNFe,
                        const QString& emitente = QStringLiteral("45997418000153"),
                        const QString& dhEmi = QStringLiteral("2026-05-10T09:00:00-03:00")) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1</chNFe>"
               "<CNPJ>%3</CNPJ><xNome>FORNECEDOR AÇO</xNome><IE>110042490011</IE>"
               "<dhEmi>%4</dhEmi><tpNF>1</tpNF><vNF>10.00</vNF>"
               "<digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal><dhRecbto>2026-05-10T09:00:30-03:00</dhRecbto>"
               "<nProt>135260000009999</nProt><cSitNFe>%2</cSitNFe></resNFe>")
        .arg(chave)
        .arg(cSitNFe)
        .arg(emitente, dhEmi)
        .toUtf8();
}

// The NF-e pass end to end: the distribution and event services of the SEFAZ stand-in, the rows on
// the application-server stand-in.
class PassoNFeTest : public ::testing::Test {
public:
    void iniciar(const QList<std::pair<QString, QByteArray>>& documentos,
                 const QStringList& opcoesServidor = {}) {
        QDir().mkpath(dir.file(QStringLiteral("ledger/") + kDestinatario));
        for (const auto& [nome, conteudo] : documentos)
            dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + nome, conteudo);
        // The company's certificate on the test token comes from the token's own authority.
        const CertificateFactory& autoridade = token ? token->factory() : fabrica();
        sefaz = std::make_unique<SefazProcess>(
            autoridade, QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))} +
                            (sefazOpcoes.isEmpty() ? QStringList{QStringLiteral("--no-656")} : sefazOpcoes));
        EmpresaDaConsulta e;
        e.id = 1;
        e.serie = QStringLiteral("0A1B2C");
        e.certificadoNoBanco = QStringLiteral("S");
        const auto doBanco = fabrica().company("1234");
        e.pfx = doBanco.pfx;
        e.senhaPfx = QStringLiteral("1234");
        serieEmUso = doBanco.serialHex;
        if (!senhaNaPasta.isEmpty()) {
            // The certificate store folder instead: the protected file imported with its password.
            const auto pfx = fabrica().company(senhaNaPasta.toUtf8());
            e.certificadoNoBanco = QStringLiteral("N");
            e.serie =
                StoreCertificados(dir.file(QStringLiteral("certificados"))).importar(pfx.pfx, senhaNaPasta);
            serieEmUso = pfx.serialHex;
        }
        if (token) {
            // On the token instead, with the PIN kept as the company's certificate password.
            e.certificadoNoBanco = QStringLiteral("N");
            e.serie = token->certificate().serialHex;
            serieEmUso = token->certificate().serialHex;
            e.pfx.clear();
            e.senhaPfx = pinDoToken;
        }
        servidor = servidorCom(dir, {e}, opcoesServidor, maisSql);
        servicos = dir.write(QStringLiteral("servicos.ini"),
                             tabelaDeServicos({distribuicaoNFe(sefaz->url(QString())),
                                               recepcaoEventoNFe(sefaz->url(QString()))}));
    }

    // One pass as the run makes it; the log of the pass.
    // A consultation of company 1 pointed at both stand-ins.
    std::unique_ptr<ConsultaDeTeste> consulta() {
        auto t = std::make_unique<ConsultaDeTeste>(
            *servidor, dir.file(QStringLiteral("dados")), pastaDoBuild(), [&](TConsultaDFe::Ambiente& a) {
                a.arquivoCA = sefaz->caFile();
                a.arquivoServicos = servicos;
                a.pastaCertificados = dir.file(QStringLiteral("certificados"));
                if (token)
                    a.moduloPKCS11 = token->module();
                if (acompanhamento)
                    a.acompanhamento = acompanhamento;
                if (passesDaConsulta)
                    a.passes = nullptr;
            });
        t->relogio.momento = QDateTime::currentDateTime();
        t->consulta->adotar(loginDe(1));
        t->consulta->pausaReenvioMs = 0;
        return t;
    }

    QString passar() {
        const auto c = consulta();
        ConsultaDeTeste& t = *c;
        EXPECT_TRUE(t.consulta->configurarNFe(t.consulta->NFeConsulta()))
            << qPrintable(t.consulta->LogConsulta());
        try {
            t.consulta->getConsultaNFe();
        } catch (const EAbortConsulta&) {
            // A pass that ends early says why in its log, which the caller reads.
        }
        return t.consulta->LogConsulta();
    }

    QStringList nsus() const {
        return linhasDe(
            *servidor,
            QStringLiteral("SELECT CONFIG_NSU_NUMERO, CONFIG_NSU_CHAVE FROM CONFIGURACAO_NSU WHERE "
                           "CONFIG_NSU_FK_EMP = 1 ORDER BY CONFIG_NSU_NUMERO"),
            {QStringLiteral("CONFIG_NSU_NUMERO")});
    }
    QStringList processamento() const {
        return linhasDe(
            *servidor,
            QStringLiteral("SELECT * FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 ORDER BY NFPROC_ID"),
            {QStringLiteral("NFPROC_CHAVE"), QStringLiteral("NFPROC_TIPO"),
             QStringLiteral("NFPROC_SITUACAO_NFE"), QStringLiteral("NFPROC_REGISTRO_PROCESSADO"),
             QStringLiteral("NFPROC_SITUACAO_MANIFESTO")});
    }
    QString ultNSU() const {
        return linhasDe(*servidor,
                        QStringLiteral("SELECT CONFIG_ULT_NSU FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"),
                        {QStringLiteral("CONFIG_ULT_NSU")})
            .value(0);
    }

    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    QString servicos;
    QStringList sefazOpcoes;
    QString maisSql;
    // Not empty: the company's certificate is a PFX protected by this password in the store folder.
    QString senhaNaPasta;
    // The serial of the certificate the company's pass works with, as iniciar set it up.
    QString serieEmUso;
    // Not null: the company's certificate is on this token, its PIN stored as the company's password.
    const SoftHsmToken* token = nullptr;
    QString pinDoToken = QString::fromLatin1(SoftHsmToken::pin);
    // Replaces the test's progress watcher; with `passesDaConsulta` the run uses its own passes.
    IAcompanhamentoConsulta* acompanhamento = nullptr;
    bool passesDaConsulta = false;

    // Distribution requests the SEFAZ stand-in received, with the ultNSU each asked from.
    QStringList pedidosDistribuicao() const {
        QStringList ultNSUs;
        for (const QJsonObject& r : sefaz->requests()) {
            if (!r[QStringLiteral("path")].toString().contains(QStringLiteral("Distribuicao")))
                continue;
            const QString corpo = r[QStringLiteral("body")].toString();
            const qsizetype i = corpo.indexOf(QStringLiteral("<ultNSU>"));
            ultNSUs << (i < 0 ? QString() : corpo.mid(i + 8, corpo.indexOf(u'<', i + 8) - i - 8));
        }
        return ultNSUs;
    }
};

// Cancelled summaries numbered `primeiro` to `primeiro + n - 1`: each is filed with no fetch.
QList<std::pair<QString, QByteArray>> resumosCancelados(int primeiro, int n, int numeroNota) {
    QList<std::pair<QString, QByteArray>> documentos;
    for (int i = 0; i < n; ++i)
        documentos.append({QString::number(primeiro + i) + QStringLiteral("-resNFe.xml"),
                           resumoDeNota(chaveDoFornecedor(numeroNota + i), 3)});
    return documentos;
}

QStringList numeros(quint64 primeiro, int n) {
    QStringList s;
    for (int i = 0; i < n; ++i)
        s << QString::number(primeiro + i);
    return s;
}

TEST_F(PassoNFeTest, SummariesGetTheirCienciaRowAndNSUAndAreNotFiledTwice) {
    const QString autorizada = chaveDoFornecedor(101);
    const QString cancelada = chaveDoFornecedor(102);
    iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(autorizada, 1)},
             {QStringLiteral("2-resNFe.xml"), resumoDeNota(cancelada, 3)}});
    const QString log = passar();
    EXPECT_EQ(nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")})) << qPrintable(log);
    // The authorised note waits for its XML (the service gives only its summary); the cancelled one
    // is complete with no fetch.
    EXPECT_EQ(processamento(),
              (QStringList{autorizada + QStringLiteral("|N|1|P|C"), cancelada + QStringLiteral("|N|3|N|C")}))
        << qPrintable(log);
    EXPECT_EQ(ultNSU(), QStringLiteral("2"));
    EXPECT_TRUE(log.contains(QStringLiteral("RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]"))) << qPrintable(log);

    // The next run asks from 2, meets nothing new and writes nothing.
    const QString segundo = passar();
    EXPECT_EQ(nsus().size(), 2) << qPrintable(segundo);
    EXPECT_EQ(processamento().size(), 2);
    EXPECT_EQ(ultNSU(), QStringLiteral("2"));
}

// The certificate store holding the company's certificate as a password-protected file imported
// once, or on a token of the installation's PKCS#11 module: the distribution over mutual TLS and the
// signed ciência both load it by serial number, the file with no password given, the token with the
// PIN kept as the company's password.
TEST(PassoNFeCertificadoGuardado, ProtectedFileOfTheStoreFolderServesDistributionAndCiencia) {
    enum class Onde { PastaProtegida, Token };
    for (const Onde onde : {Onde::PastaProtegida, Onde::Token}) {
        SCOPED_TRACE(onde == Onde::Token ? "token" : "protected file in the folder");
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        if (onde == Onde::Token) {
            QString porQue;
            p.token = SoftHsmToken::shared(&porQue);
            if (!p.token) {
                std::cout << "token case skipped, no software token: " << porQue.toStdString() << '\n';
                continue;
            }
            // A fresh run: nobody entered the PIN yet.
            Pkcs11Token::logout(p.token->module(), p.token->certificate().serialHex);
        } else {
            p.senhaNaPasta = QStringLiteral("Sênha çom acentos €");
        }
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
        });
        const QString autorizada = chaveDoFornecedor(101);
        p.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(autorizada, 1)}});
        const QString log = p.passar();
        StoreCertificados::DefinirCifra({});
        EXPECT_EQ(p.nsus(), QStringList{QStringLiteral("1")}) << qPrintable(log);
        EXPECT_EQ(p.processamento(), QStringList{autorizada + QStringLiteral("|N|1|P|C")}) << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]")))
            << qPrintable(log);
        if (p.token) {
            // The run unloaded the certificate: the PIN was forgotten and the token logged out.
            EXPECT_FALSE(TDFeTokenCrypt::SeriesComPINDefinido().contains(p.token->certificate().serialHex));
        }
    }
}

// The log names the certificate in use, wherever it comes from, and nothing of its password: a PFX
// kept on the server by its serial and holder, read from the certificate; one of the store folder
// by the serial it is configured with, since it is not loaded before the request for a log line.
TEST(PassoNFeCertificadoGuardado, TheLogNamesTheCertificateInUse) {
    struct Caso {
        const char* nome;
        QString senhaNaPasta;
        bool comTitular;
    };
    const Caso casos[] = {
        {"PFX kept on the server", QString(), true},
        {"protected file in the store folder", QStringLiteral("Senha#Pasta9"), false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        p.senhaNaPasta = caso.senhaNaPasta;
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
        });
        p.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chaveDoFornecedor(103), 1)}});
        const QString log = p.passar();
        StoreCertificados::DefinirCifra({});
        ASSERT_FALSE(p.serieEmUso.isEmpty());
        const QStringList linhas = log.split(u'\n').filter(QStringLiteral("CERTIFICADO:"));
        ASSERT_EQ(linhas.size(), 1) << qPrintable(log);
        const QString esperada = QStringLiteral("CERTIFICADO: ") + p.serieEmUso.toUpper() +
                                 (caso.comTitular ? QStringLiteral(" - EMPRESA TESTE LTDA") : QString());
        EXPECT_EQ(linhas.first().trimmed().toStdString(), esperada.toStdString()) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("SENHA#PASTA9")));
    }
}

// The company's file in the store folder cut short or overwritten: the run's log names the file,
// says it cannot be read and that the certificate is to be imported again, and nothing is asked.
TEST(PassoNFeCertificadoGuardado, ADamagedFileOfTheStoreIsNamedInTheLog) {
    const struct {
        const char* nome;
        std::function<QByteArray(const QByteArray&)> danificar;
    } casos[] = {
        {"cortado", [](const QByteArray& pfx) { return pfx.left(pfx.size() / 2); }},
        {"bytes ao acaso",
         [](const QByteArray& pfx) {
             QByteArray ruido(pfx.size(), '\0');
             QRandomGenerator gerador(27);
             for (char& b : ruido)
                 b = static_cast<char>(gerador.bounded(256));
             return ruido;
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        p.senhaNaPasta = QStringLiteral("Senha#Pasta9");
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
        });
        p.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chaveDoFornecedor(104), 1)}});
        const QString nome = p.serieEmUso + QStringLiteral(".pfx");
        QFile arquivo(p.dir.file(QStringLiteral("certificados/") + nome));
        ASSERT_TRUE(arquivo.open(QIODevice::ReadWrite));
        const QByteArray danificado = caso.danificar(arquivo.readAll());
        ASSERT_TRUE(arquivo.resize(0));
        ASSERT_TRUE(arquivo.seek(0));
        ASSERT_EQ(arquivo.write(danificado), danificado.size());
        arquivo.close();
        const QString log = p.passar();
        StoreCertificados::DefinirCifra({});
        // The run's log is written in capitals.
        const QString esperada =
            QLocale(QLocale::Portuguese, QLocale::Brazil)
                .toUpper(QStringLiteral("O arquivo do certificado \"%1\" não pode ser lido "
                                        "(cortado ou danificado). Importe o certificado "
                                        "novamente.")
                             .arg(nome));
        EXPECT_TRUE(log.contains(esperada)) << qPrintable(log);
        EXPECT_TRUE(p.pedidosDistribuicao().isEmpty()) << qPrintable(log);
        EXPECT_TRUE(p.nsus().isEmpty()) << qPrintable(log);
    }
}

// A wrong PIN kept as the company's password: the run stops on the token's message and sends
// nothing; once the registration holds the right one, the next run goes through.
TEST(PassoNFeCertificadoGuardado, WrongPinOnTheTokenThenTheRightOne) {
    QString porQue;
    const SoftHsmToken* token = SoftHsmToken::shared(&porQue);
    if (!token)
        GTEST_SKIP() << "no software token: " << porQue.toStdString();
    Pkcs11Token::logout(token->module(), token->certificate().serialHex);
    struct Passo : PassoNFeTest {
        void TestBody() override {}
    } p;
    p.token = token;
    p.pinDoToken = QStringLiteral("0000");
    const QString autorizada = chaveDoFornecedor(102);
    p.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(autorizada, 1)}});
    const QString errado = p.passar();
    EXPECT_TRUE(
        errado.contains(QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."),
                        Qt::CaseInsensitive))
        << qPrintable(errado);
    EXPECT_TRUE(p.nsus().isEmpty()) << qPrintable(errado);
    EXPECT_TRUE(p.pedidosDistribuicao().isEmpty()) << qPrintable(errado);
    // A second try of the same wrong PIN is answered without presenting it to the token again, saying
    // that the stored PIN was refused.
    const QString denovo = p.passar();
    EXPECT_TRUE(denovo.contains(QStringLiteral("O PIN guardado para o certificado foi recusado pelo token ou "
                                               "cartão"),
                                Qt::CaseInsensitive))
        << qPrintable(denovo);
    // The registration holding the right PIN (a fresh server with the same company): the run goes on.
    struct Passo2 : PassoNFeTest {
        void TestBody() override {}
    } p2;
    p2.token = token;
    p2.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(autorizada, 1)}});
    const QString certo = p2.passar();
    EXPECT_EQ(p2.nsus(), QStringList{QStringLiteral("1")}) << qPrintable(certo);
    EXPECT_TRUE(certo.contains(QStringLiteral("RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]")))
        << qPrintable(certo);
}

TEST_F(PassoNFeTest, RefusedWriteStopsThePassAndTheNextRunFilesTheRest) {
    QList<std::pair<QString, QByteArray>> documentos;
    QStringList chaves;
    for (int i = 1; i <= 4; ++i) {
        chaves << chaveDoFornecedor(200 + i);
        documentos.append(
            {QString::number(i) + QStringLiteral("-resNFe.xml"), resumoDeNota(chaves.last(), 3)});
    }
    iniciar(documentos, {QStringLiteral("--refuse-writes-after"), QStringLiteral("4")});
    // Each cancelled summary takes two writes, its NSU row and its processing row, the latter at the
    // sync point before the next ciência: NSU 1, NSU 2, row 1, NSU 3, then row 2, the fifth write, is
    // refused, and so is every later one. The third document's ciência is never sent.
    const QString log = passar();
    EXPECT_EQ(nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}))
        << qPrintable(log);
    EXPECT_EQ(processamento().size(), 1);
    // A refused write never counts as done: the store of the NSU was refused too, so it stays.
    EXPECT_EQ(ultNSU(), QStringLiteral("0"));
    EXPECT_TRUE(
        log.contains(QStringLiteral("ERRO. OCORREU UM ERRO AO GRAVAR PROCESSAMENTO NF-E, QUANDO CIENCIA. ")))
        << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("ENVIANDO EVENTO. ")), 2) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("DOCUMENTO COM CHAVE: ") + chaves[3])) << qPrintable(log);
}

// No document lost: the server refuses one write in the middle of a pass; the next run on the same
// database files what was left, each document once.
TEST(PassoNFeSemPerda, EveryDocumentFiledOnceAfterARefusal) {
    struct Caso {
        const char* nome;
        int escritaRecusada;
    };
    // Writes per document: NSU row, processing row; the pass stores the NSU after the batch.
    const QList<Caso> casos = {
        {"NSU row of the third", 5}, {"processing row of the third", 6}, {"first write", 1}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        QList<std::pair<QString, QByteArray>> documentos;
        QStringList chaves;
        for (int i = 1; i <= 4; ++i) {
            chaves << chaveDoFornecedor(300 + i);
            documentos.append(
                {QString::number(i) + QStringLiteral("-resNFe.xml"), resumoDeNota(chaves.last(), 3)});
        }
        p.iniciar(documentos, {QStringLiteral("--refuse-write"), QString::number(caso.escritaRecusada)});
        const QString primeiro = p.passar();
        EXPECT_LT(p.processamento().size(), 4) << qPrintable(primeiro);
        const QString segundo = p.passar();
        EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                         QStringLiteral("4")}))
            << qPrintable(primeiro + segundo);
        QStringList esperadas;
        for (const QString& c : chaves)
            esperadas << c;
        QStringList guardadas;
        for (const QString& linha : p.processamento())
            guardadas << linha.section(u'|', 0, 0);
        EXPECT_EQ(guardadas, esperadas) << qPrintable(primeiro + segundo);
        EXPECT_EQ(p.ultNSU(), QStringLiteral("4"));
    }
}

TEST_F(PassoNFeTest, CienciaAnswersAndRequestsSent) {
    // A note the server already holds with its authorised XML.
    const QString guardada = chaveDoFornecedor(599);
    maisSql = QStringLiteral(
                  "INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_CHAVE) VALUES (80, 1, '%1');\n"
                  "INSERT INTO NFE_XML (NFEXML_ID, NFEXML_FK_NFE, NFEXML_TP_ARQUIVO) VALUES (9, 80, '1');\n")
                  .arg(guardada);
    iniciar({});
    {
        const auto t = consulta();
        QString codigo = QStringLiteral("S");
        EXPECT_FALSE(t->consulta->enviarCienciaOperacao(guardada, codigo));
        EXPECT_EQ(codigo, QStringLiteral("S"));
        EXPECT_TRUE(sefaz->requests().isEmpty());
    }
    struct Caso {
        const char* nome;
        QString roteiro; // the answers of the event service, in turn
        bool resultado;
        QString codigo;
        int pedidos;
        const char* linha;
    };
    const QList<Caso> casos = {
        {"registered", QStringLiteral("135"), true, QStringLiteral("C"), 1,
         "RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]"},
        {"blocked: never asked again", QStringLiteral("656"), false, QStringLiteral("S"), 1, ""},
        {"out of time", QStringLiteral("596"), true, QStringLiteral("R"), 1, "ENVIADO FORA DO PRAZO"},
        {"not the recipient", QStringLiteral("575"), true, QStringLiteral("E"), 1,
         "NÃO É O MESMO DO DESTINATÁRIO"},
        {"duplicate 573", QStringLiteral("573"), true, QStringLiteral("D"), 1,
         "RETORNO: DUPLICIDADE EVENTO. [CSTAT 573 ]"},
        {"duplicate 655", QStringLiteral("655"), true, QStringLiteral("D"), 1,
         "RETORNO: DUPLICIDADE EVENTO. [CSTAT 655 ]"},
        {"rejected", QStringLiteral("489"), false, QStringLiteral("S"), 1, "RETORNO [CSTAT 489 ]"},
    };
    int numero = 500;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QString chave = chaveDoFornecedor(++numero);
        dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + chave + QStringLiteral(".evento"),
                  caso.roteiro.toUtf8());
        const auto t = consulta();
        const qsizetype antes = sefaz->requests().size();
        QString codigo = QStringLiteral("S");
        EXPECT_EQ(t->consulta->enviarCienciaOperacao(chave, codigo), caso.resultado)
            << qPrintable(t->consulta->LogConsulta());
        EXPECT_EQ(codigo, caso.codigo);
        const QList<QJsonObject> pedidos = sefaz->requests().mid(antes);
        EXPECT_EQ(pedidos.size(), caso.pedidos);
        EXPECT_TRUE(t->consulta->LogConsulta().contains(QString::fromUtf8(caso.linha)))
            << qPrintable(t->consulta->LogConsulta());
        if (!pedidos.isEmpty()) {
            // dhEvento is the clock less one minute.
            const QString corpo = pedidos.first()[QStringLiteral("body")].toString();
            const QString esperado =
                t->relogio.momento.addSecs(-60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            EXPECT_TRUE(corpo.contains(QStringLiteral("<dhEvento>") + esperado))
                << qPrintable(corpo.left(2000));
        }
    }
}

TEST_F(PassoNFeTest, DownloadByKeyRequestsAndHourlyLimit) {
    // The example ledger's full note, and summaries whose full note is not released.
    QFile nota(QStringLiteral(TARVELIN_SEFAZ_EXEMPLO "/11222333000181/3-nfeProc.xml"));
    ASSERT_TRUE(nota.open(QIODevice::ReadOnly));
    const QByteArray conteudo = nota.readAll();
    const QString completa = QStringLiteral("35260445997418000153550010000012501345678124");
    QList<std::pair<QString, QByteArray>> documentos{{QStringLiteral("1-nfeProc.xml"), conteudo}};
    QStringList resumos;
    for (int i = 0; i < 7; ++i) {
        resumos << chaveDoFornecedor(700 + i);
        documentos.append(
            {QString::number(2 + i) + QStringLiteral("-resNFe.xml"), resumoDeNota(resumos.last(), 1)});
    }
    iniciar(documentos);
    const auto t = consulta();
    TConsultaDFe& c = *t->consulta;
    ASSERT_TRUE(c.configurarNFe(c.NFeConsulta())) << qPrintable(c.LogConsulta());

    // Released: one request, the file filed and delivered as it arrived.
    qsizetype antes = sefaz->requests().size();
    QByteArray xml;
    ASSERT_TRUE(c.obtemXMLNFe(&xml, completa, QStringLiteral("ACME S/A"))) << qPrintable(c.LogConsulta());
    EXPECT_EQ(sefaz->requests().size() - antes, 1);
    EXPECT_TRUE(xml.contains(completa.toUtf8()));
    // Now the file is in the download folder: found in the first turn, no request.
    antes = sefaz->requests().size();
    ASSERT_TRUE(c.obtemXMLNFe(&xml, completa, QString()));
    EXPECT_EQ(sefaz->requests().size(), antes);
    EXPECT_EQ(c.QtdeDownloadChave(), 1);

    // Summary only: three requests, then not released.
    antes = sefaz->requests().size();
    EXPECT_FALSE(c.obtemXMLNFe(&xml, resumos[0], QString()));
    EXPECT_EQ(sefaz->requests().size() - antes, 3);
    EXPECT_EQ(c.LogConsulta().count(QStringLiteral("DOWNLOAD NÃO LIBERADO. INICIANDO UMA NOVA TENTATIVA.")),
              3);
    EXPECT_TRUE(c.LogConsulta().contains(QStringLiteral("DOWNLOAD NÃO LIBERADO. AGUARDAR NOVA CONSULTAR.")));

    // 1 + 3 requests so far; five more summaries bring 19, the sixth sends its 20th and is refused the 21st.
    for (int i = 1; i <= 5; ++i)
        c.obtemXMLNFe(&xml, resumos[i], QString());
    EXPECT_EQ(c.QtdeDownloadChave(), 19);
    antes = sefaz->requests().size();
    EXPECT_FALSE(c.obtemXMLNFe(&xml, resumos[6], QString()));
    EXPECT_EQ(sefaz->requests().size() - antes, 1);
    EXPECT_EQ(c.QtdeDownloadChave(), 20);
    EXPECT_TRUE(c.LogConsulta().contains(
        QStringLiteral("TOTAL 20 NOTAS JÁ BAIXADAS DENTRO DE UMA HORA. CONSULTAR NOVAMENTE APÓS UMA HORA!")));
    // An hour after the first request the window has room again.
    t->relogio.momento = t->relogio.momento.addSecs(60 * 60 + 1);
    EXPECT_LT(c.QtdeDownloadChave(), 20);
}

TEST(PassoNFeRamos, StartsFloorOwnNotesAnd656) {
    struct Caso {
        const char* nome;
        QByteArray documento;
        QStringList opcoesSefaz;
        QStringList nsus;   // NSU rows after the pass
        int linhas;         // processing rows after the pass
        QString ultNSU;     // CONFIG_ULT_NSU after the pass
        const char* linha;  // a line the log must hold
        int pedidosDistrib; // distribution requests sent
    };
    const QString chave = chaveDoFornecedor(900);
    const QList<Caso> casos = {
        {"issued before the floor date",
         resumoDeNota(chave, 1, QStringLiteral("45997418000153"),
                      QStringLiteral("2023-07-10T09:00:00-03:00")),
         {},
         {QStringLiteral("1")},
         0,
         QStringLiteral("1"),
         "DESCARTANDO REGISTRO. DATA INICIO DA CONSULTA MAIOR QUE DATA DE EMISSÃO DOCUMENTO. DT EMISSÃO: "
         "10/07/2023",
         1},
        {"the company's own note",
         resumoDeNota(chave, 1, kDestinatario),
         {},
         {QStringLiteral("1")},
         0,
         QStringLiteral("1"),
         "DOCUMENTO COM CHAVE: ",
         1},
        {"656 on the first batch",
         resumoDeNota(chave, 1),
         {QStringLiteral("--force-656")},
         {},
         0,
         QStringLiteral("0"),
         "CONSUMO INDEVIDO. REGISTRANDO HORA. ",
         1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        QDir().mkpath(p.dir.file(QStringLiteral("ledger/") + kDestinatario));
        p.dir.write(QStringLiteral("ledger/") + kDestinatario + QStringLiteral("/1-resNFe.xml"),
                    caso.documento);
        p.sefazOpcoes = caso.opcoesSefaz;
        p.iniciar({});
        const QString log = p.passar();
        EXPECT_EQ(p.nsus(), caso.nsus) << qPrintable(log);
        EXPECT_EQ(p.processamento().size(), caso.linhas);
        EXPECT_EQ(p.ultNSU(), caso.ultNSU);
        EXPECT_TRUE(log.contains(QString::fromUtf8(caso.linha))) << qPrintable(log);
        int distribuicao = 0;
        for (const QJsonObject& r : p.sefaz->requests())
            if (r[QStringLiteral("path")].toString().contains(QStringLiteral("Distribuicao")))
                ++distribuicao;
        EXPECT_EQ(distribuicao, caso.pedidosDistrib);
        // A 656 leaves the lock and the time of the consultation on the server.
        const bool bloqueio = caso.opcoesSefaz.contains(QStringLiteral("--force-656"));
        const QStringList trava =
            linhasDe(*p.servidor,
                     QStringLiteral("SELECT CONFIG_HORA_CONSULTA FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"),
                     {QStringLiteral("CONFIG_HORA_CONSULTA")});
        EXPECT_EQ(!trava.value(0).isEmpty(), bloqueio);
        const QStringList consultas = linhasDe(
            *p.servidor,
            QStringLiteral("SELECT CONS_FK_EMPRESA FROM EMPRESA_CONSULTA_SEFAZ WHERE CONS_FK_EMPRESA = 1"),
            {QStringLiteral("CONS_FK_EMPRESA")});
        EXPECT_EQ(consultas.size(), bloqueio ? 1 : 0);
    }
}

// No document lost, over a generated ledger: the server refuses one write in the middle of the
// pass; after the re-run every NSU has one NSU row and one processing row, and the stored NSU is the
// ledger's last.
TEST(PassoNFeLedgerGerado, EveryNSUFiledOnceAfterARefusal) {
    constexpr int total = 24;
    for (const int recusada : {7, 30}) {
        SCOPED_TRACE(recusada);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        QProcess gerador;
        gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                      {QStringLiteral("--cnpj"), kDestinatario, QStringLiteral("--count"),
                       QString::number(total), QStringLiteral("--seed"), QString::number(recusada),
                       QStringLiteral("--out"), p.dir.file(QStringLiteral("ledger"))});
        ASSERT_TRUE(gerador.waitForFinished(60000));
        ASSERT_EQ(gerador.exitCode(), 0) << gerador.readAllStandardError().toStdString();
        p.iniciar({}, {QStringLiteral("--refuse-write"), QString::number(recusada)});
        const QString primeiro = p.passar();
        EXPECT_LT(p.nsus().size() + p.processamento().size(), 2 * total) << qPrintable(primeiro);
        const QString segundo = p.passar();
        QStringList esperados;
        for (int i = 1; i <= total; ++i)
            esperados << QString::number(i);
        EXPECT_EQ(p.nsus(), esperados) << qPrintable(segundo);
        EXPECT_EQ(p.processamento().size(), total) << qPrintable(p.processamento().join(u'\n'));
        EXPECT_EQ(p.ultNSU(), QString::number(total));
    }
}

// A company that already holds NSU 12345 asks from it; a full batch of 50 (12346 to 12395) is filed
// and stores the last, and as maxNSU is reached no second request is made.
TEST_F(PassoNFeTest, FullBatchFromAStoredNSU) {
    maisSql = QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_ULT_NSU = 12345 WHERE CONFIG_FK_EMP = 1;\n");
    iniciar(resumosCancelados(12346, 50, 1000));
    const QString log = passar();
    EXPECT_TRUE(log.contains(QStringLiteral("NSU: 12345\r\n"))) << qPrintable(log);
    EXPECT_EQ(pedidosDistribuicao(), QStringList{QStringLiteral("000000000012345")}) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("QUANTIDADE DE DOCUMENTOS DISPONIBILIZADOS DENTRO DO NSU: 50")));
    EXPECT_EQ(nsus(), numeros(12346, 50));
    EXPECT_EQ(processamento().size(), 50);
    EXPECT_EQ(ultNSU(), QStringLiteral("12395"));
}

// The documents of a batch reach the disk together before its NSU is stored, not one sync each:
// cancelled summaries (a document each) and authorised ones (a ciência each, whose mark must be on
// the disk before it goes).
TEST_F(PassoNFeTest, FewSyncsPerDocument) {
    QList<std::pair<QString, QByteArray>> documentos = resumosCancelados(1, 40, 2100);
    for (int i = 0; i < 10; ++i)
        documentos.append({QString::number(41 + i) + QStringLiteral("-resNFe.xml"),
                           resumoDeNota(chaveDoFornecedor(2200 + i), 1)});
    iniciar(documentos);
    const std::uint64_t antes = sincronizacoesFeitas();
    const QString log = passar();
    const double porDocumento = double(sincronizacoesFeitas() - antes) / double(documentos.size());
    EXPECT_EQ(ultNSU(), QStringLiteral("50")) << qPrintable(log);
    EXPECT_EQ(processamento().size(), 50);
    std::cout << "syncs per document: " << porDocumento << std::endl;
    EXPECT_LE(porDocumento, 1.5);
}

// Every ciência goes as a lot of its own number, and its exchange copies are named by it: no two
// lots compete for one name.
TEST_F(PassoNFeTest, EachCienciaLotHasItsOwnNumber) {
    iniciar(resumosCancelados(1, 3, 2300));
    const QString log = passar();
    ASSERT_EQ(ultNSU(), QStringLiteral("3")) << qPrintable(log);
    QSet<QString> lotes;
    for (const QJsonObject& r : sefaz->requests()) {
        const QString corpo = r[QStringLiteral("body")].toString();
        const qsizetype i = corpo.indexOf(QStringLiteral("<idLote>"));
        if (i >= 0)
            lotes.insert(corpo.mid(i + 8, corpo.indexOf(u'<', i + 8) - i - 8));
    }
    ASSERT_EQ(lotes.size(), 3) << qPrintable(QStringList(lotes.values()).join(u' '));
    const QDir salvar(dir.file(QStringLiteral("dados/11222333000181/Salvar")));
    for (const QString& lote : lotes) {
        SCOPED_TRACE(lote.toStdString());
        EXPECT_NE(lote, QStringLiteral("1"));
        EXPECT_TRUE(salvar.exists(lote + QStringLiteral("-ped-eve.xml")));
        EXPECT_TRUE(salvar.exists(lote + QStringLiteral("-eve.xml")));
    }
}

// A stop asked in the middle of a batch lets that batch finish and store its NSU; the next batch is
// never asked for.
TEST_F(PassoNFeTest, StopInsideABatchFinishesTheBatch) {
    struct PararNoDecimo : IAcompanhamentoConsulta {
        void progresso(int valor, int maximo) override {
            if (valor == 10 && maximo > 0 && consulta)
                consulta->interromper();
        }
        void consultaEncerrada(bool) override {}
        TConsultaDFe* consulta = nullptr;
    } parar;
    acompanhamento = &parar;
    iniciar(resumosCancelados(1, 60, 1100));
    const auto t = consulta();
    parar.consulta = t->consulta.get();
    ASSERT_TRUE(t->consulta->configurarNFe(t->consulta->NFeConsulta()));
    t->consulta->getConsultaNFe();
    const QString log = t->consulta->LogConsulta();
    EXPECT_EQ(pedidosDistribuicao().size(), 1) << qPrintable(log);
    EXPECT_EQ(nsus(), numeros(1, 50));
    EXPECT_EQ(processamento().size(), 50);
    EXPECT_EQ(ultNSU(), QStringLiteral("50"));
    EXPECT_TRUE(log.contains(QStringLiteral("PROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE - ")))
        << qPrintable(log);
}

// A run given no passes of its own makes the real NF-e pass: the ledger's documents are filed.
TEST_F(PassoNFeTest, TheRunsOwnNFePassIsTheRealOne) {
    passesDaConsulta = true;
    iniciar(resumosCancelados(1, 3, 1200));
    const auto t = consulta();
    ASSERT_TRUE(t->consulta->prepararInicio(loginDe(1), false));
    t->consulta->executar();
    const QString log = t->consulta->LogConsulta();
    EXPECT_TRUE(t->passes.chamadas.isEmpty());
    EXPECT_EQ(pedidosDistribuicao().size(), 1) << qPrintable(log);
    EXPECT_EQ(nsus(), numeros(1, 3)) << qPrintable(log);
    EXPECT_EQ(ultNSU(), QStringLiteral("3"));
    EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);
}

// A note met again with its row already there never gets a second row: a row waiting for its XML
// ("P", or "F" asked by hand) is left as it is while the XML is not released, a complete one is
// passed, and one whose ciência is still to be sent ("N" with "S") gets it and is completed in place.
TEST(PassoNFeLinhaExistente, TheFoundRowIsKeptOrCompletedNeverDoubled) {
    struct Caso {
        const char* nome;
        const char* registro;
        const char* manifesto;
        int cSitNFe;
        int ciencias;      // manifestations sent
        const char* linha; // a line the log must hold
        QString depois;    // the row after the pass, less its key
    };
    const QList<Caso> casos = {
        {"waiting for its XML", "P", "C", 1, 0, "DOCUMENTO LOCALIZADO, PENDENTE DE DOWNLOAD.",
         QStringLiteral("|N||P|C")},
        {"asked for by hand", "F", "C", 1, 0, "DOCUMENTO LOCALIZADO, PENDENTE DE DOWNLOAD.",
         QStringLiteral("|N||F|C")},
        {"complete", "N", "C", 1, 0, "DOCUMENTO COM CHAVE: ", QStringLiteral("|N||N|C")},
        {"ciência still to be sent", "N", "S", 3, 1, "RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]",
         QStringLiteral("|N|3|N|C")},
    };
    int numero = 1300;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        const QString chave = chaveDoFornecedor(++numero);
        p.maisSql =
            QStringLiteral("INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE, "
                           "NFPROC_TIPO, NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO) VALUES "
                           "(950, 1, '%1', 'N', '%2', '%3');\n")
                .arg(chave, QString::fromLatin1(caso.registro), QString::fromLatin1(caso.manifesto));
        p.iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chave, caso.cSitNFe)}});
        const QString log = p.passar();
        EXPECT_TRUE(log.contains(QString::fromUtf8(caso.linha))) << qPrintable(log);
        int ciencias = 0;
        for (const QJsonObject& r : p.sefaz->requests())
            if (r[QStringLiteral("path")].toString().contains(QStringLiteral("RecepcaoEvento")))
                ++ciencias;
        EXPECT_EQ(ciencias, caso.ciencias) << qPrintable(log);
        EXPECT_EQ(p.processamento(), QStringList{chave + caso.depois}) << qPrintable(log);
        EXPECT_EQ(p.nsus(), QStringList{QStringLiteral("1")});
        EXPECT_EQ(p.ultNSU(), QStringLiteral("1"));
    }
}

// A cancellation of a supplier's note, registered for `destinatario`.
QByteArray cancelamento(const QString& chave, const QString& destinatario) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
               "versao=\"1.00\"><infEvento "
               "Id=\"ID110111%101\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>45997418000153</CNPJ>"
               "<chNFe>%1</chNFe><dhEvento>2026-05-11T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
               "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
               "<descEvento>Cancelamento</descEvento><nProt>135260000009999</nProt><xJust>Pedido cancelado "
               "pelo cliente</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento>"
               "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento "
               "registrado e vinculado a NF-e</xMotivo><chNFe>%1</chNFe><tpEvento>110111</tpEvento>"
               "<xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento><CNPJDest>%2</CNPJDest>"
               "<dhRegEvento>2026-05-11T10:00:01-03:00</dhRegEvento><nProt>135260000009998</nProt>"
               "</infEvento></retEvento></procEventoNFe>")
        .arg(chave, destinatario)
        .toUtf8();
}

// An event registered for another recipient is discarded: its NSU is logged and passed, nothing else
// is recorded.
TEST_F(PassoNFeTest, EventForAnotherRecipientIsDiscarded) {
    iniciar({{QStringLiteral("1-procEventoNFe.xml"),
              cancelamento(chaveDoFornecedor(1400), QStringLiteral("99888777000155"))}});
    const QString log = passar();
    EXPECT_TRUE(log.contains(QStringLiteral("DESCARTANDO REGISTRO. EVENTO NÃO PERTENCE A EMPRESA.")))
        << qPrintable(log);
    EXPECT_EQ(nsus(), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(processamento().isEmpty());
    EXPECT_EQ(ultNSU(), QStringLiteral("1"));
}

// A full note that came in the batch is filed from it: no request by key is made for it.
TEST_F(PassoNFeTest, FullNoteOfTheBatchIsFiledWithoutARequestByKey) {
    QFile nota(QStringLiteral(TARVELIN_SEFAZ_EXEMPLO "/11222333000181/3-nfeProc.xml"));
    ASSERT_TRUE(nota.open(QIODevice::ReadOnly));
    const QString chave = QStringLiteral("35260445997418000153550010000012501345678124");
    iniciar({{QStringLiteral("1-nfeProc.xml"), nota.readAll()}});
    const QString log = passar();
    // The one distribution request is the batch's.
    EXPECT_EQ(pedidosDistribuicao(), QStringList{QStringLiteral("000000000000000")}) << qPrintable(log);
    EXPECT_EQ(processamento(), QStringList{chave + QStringLiteral("|N|1|N|C")}) << qPrintable(log);
    EXPECT_EQ(ultNSU(), QStringLiteral("1"));
}

// No document lost when the server process dies in the middle of a pass: the pass stops at the
// first write that cannot be made, and a run on the restarted server (same database) files the rest,
// each document once.
TEST(PassoNFeServidorReiniciado, EveryDocumentFiledOnceAfterTheServerDies) {
    constexpr int total = 12;
    for (const int k : {1, 7}) {
        SCOPED_TRACE(k);
        struct Passo : PassoNFeTest {
            void TestBody() override {}
        } p;
        struct DerrubarServidor : IAcompanhamentoConsulta {
            void progresso(int valor, int maximo) override {
                if (valor == k + 1 && maximo > 0 && servidor)
                    servidor->reset();
            }
            void consultaEncerrada(bool) override {}
            int k = 0;
            std::unique_ptr<AppServerProcess>* servidor = nullptr;
        } derrubar;
        derrubar.k = k;
        derrubar.servidor = &p.servidor;
        p.acompanhamento = &derrubar;
        const QString banco = p.dir.file(QStringLiteral("principal.db"));
        p.iniciar(resumosCancelados(1, total, 1500 + 100 * k), {QStringLiteral("--db"), banco});
        const QString primeiro = p.passar();
        ASSERT_EQ(p.servidor, nullptr) << qPrintable(primeiro);
        // The same database, another process: only the database is kept.
        derrubar.servidor = nullptr;
        p.servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--db"), banco});
        EXPECT_EQ(p.nsus(), numeros(1, k)) << qPrintable(primeiro);
        // The k-th document's row waits for the sync point before the next ciência, which the dead
        // server never lets come.
        EXPECT_EQ(p.processamento().size(), k - 1);
        const QString segundo = p.passar();
        EXPECT_EQ(p.nsus(), numeros(1, total)) << qPrintable(segundo);
        EXPECT_EQ(p.processamento().size(), total);
        EXPECT_EQ(p.ultNSU(), QString::number(total));
    }
}

// The confirmação's answers, and a transport failure of either manifestation: each request the event
// service received is counted.
TEST_F(PassoNFeTest, ConfirmacaoAnswersAndTransportFailures) {
    iniciar({});
    struct Caso {
        const char* nome;
        bool ciencia;
        QString roteiro; // the answers of the event service, in turn
        bool resultado;
        QString codigo;
        int pedidos;
        const char* linha;
    };
    const QList<Caso> casos = {
        {"confirmação registered", false, QStringLiteral("135"), true, QStringLiteral("O"), 1,
         "RETORNO: CONFIRMAÇÃO DA OPERAÇÃO OK . [CSTAT 135 ]"},
        {"confirmação duplicate", false, QStringLiteral("573"), true, QStringLiteral("D"), 1,
         "RETORNO: DUPLICIDADE EVENTO. [CSTAT 573 ]"},
        {"596 is a rejection of the confirmação", false, QStringLiteral("596"), false, QStringLiteral("S"), 1,
         "FALHA NA TENTATIVA,DE ENVIAR O ENVENTO DE CONFIRMAÇÃO!"},
        {"575 to the confirmação is asked four times", false, QStringLiteral("575\n575\n575\n575"), false,
         QStringLiteral("S"), 4, ""},
        {"656 to the confirmação: never asked again", false, QStringLiteral("656"), false,
         QStringLiteral("S"), 1, ""},
        {"ciência: a transport failure, then registered", true, QStringLiteral("falha\n135"), true,
         QStringLiteral("C"), 2, "ERRO AO ENVIANDO EVENTO. "},
        {"confirmação: a transport failure, then registered", false, QStringLiteral("falha\n135"), true,
         QStringLiteral("O"), 2, "ERRO AO ENVIANDO EVENTO. "},
        {"ciência: the service never answers", true, QStringLiteral("falha\nfalha\nfalha\nfalha"), false,
         QStringLiteral("S"), 4, "ERRO AO ENVIANDO EVENTO. "},
    };
    int numero = 1600;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QString chave = chaveDoFornecedor(++numero);
        dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + chave + QStringLiteral(".evento"),
                  caso.roteiro.toUtf8());
        const auto t = consulta();
        const qsizetype antes = sefaz->requests().size();
        QString codigo = QStringLiteral("S");
        const bool resultado = caso.ciencia ? t->consulta->enviarCienciaOperacao(chave, codigo)
                                            : t->consulta->enviarConfirmacaoOperacao(chave, codigo);
        const QString log = t->consulta->LogConsulta();
        EXPECT_EQ(resultado, caso.resultado) << qPrintable(log);
        EXPECT_EQ(codigo, caso.codigo);
        EXPECT_EQ(sefaz->requests().size() - antes, caso.pedidos) << qPrintable(log);
        EXPECT_TRUE(log.contains(QString::fromUtf8(caso.linha))) << qPrintable(log);
    }
}

// A note the authority cancelled after its summary came: the ciência is registered, the fetch by key
// is answered 653 once, and the row is complete ("N") instead of waiting for a file that never comes.
TEST_F(PassoNFeTest, FetchAnswered653CompletesTheRow) {
    const QString chave = chaveDoFornecedor(1700);
    // The cancellation is known to the authority (the issuer's folder), not yet to the company.
    QDir().mkpath(dir.file(QStringLiteral("ledger/45997418000153")));
    dir.write(QStringLiteral("ledger/45997418000153/1-procEventoNFe.xml"),
              cancelamento(chave, kDestinatario));
    iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chave, 1)}});
    const QString log = passar();
    // The batch's request, then one by key.
    EXPECT_EQ(pedidosDistribuicao(), (QStringList{QStringLiteral("000000000000000"), QString()}))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("RETORNO: CIÊNCIA CONFIRMADA. [CSTAT 135 ]"))) << qPrintable(log);
    EXPECT_EQ(processamento(), QStringList{chave + QStringLiteral("|N|1|N|C")}) << qPrintable(log);
    EXPECT_EQ(ultNSU(), QStringLiteral("1"));
}

// A CT-e item met in the NF-e batch has no branch: the pass goes past it, writing nothing for it,
// and files the notes around it.
TEST_F(PassoNFeTest, CTeItemInTheNFeBatchIsPassedOver) {
    QFile cte(QStringLiteral(TARVELIN_SEFAZ_EXEMPLO "/11222333000181/CTe/1-resCTe.xml"));
    ASSERT_TRUE(cte.open(QIODevice::ReadOnly));
    const QString antes = chaveDoFornecedor(1800);
    const QString depois = chaveDoFornecedor(1801);
    iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(antes, 3)},
             {QStringLiteral("2-resCTe.xml"), cte.readAll()},
             {QStringLiteral("3-resNFe.xml"), resumoDeNota(depois, 3)}});
    const QString log = passar();
    EXPECT_TRUE(log.contains(QStringLiteral("QUANTIDADE DE DOCUMENTOS DISPONIBILIZADOS DENTRO DO NSU: 3")))
        << qPrintable(log);
    EXPECT_EQ(nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("3")})) << qPrintable(log);
    QStringList chaves;
    for (const QString& linha : processamento())
        chaves << linha.section(u'|', 0, 0);
    EXPECT_EQ(chaves, (QStringList{antes, depois}));
    EXPECT_FALSE(log.contains(QStringLiteral("35260545997418000153570010000005011234567896")));
    EXPECT_EQ(ultNSU(), QStringLiteral("3"));
}

// A supplier's note's event registered for the company: `tipo` with sequence `sequencia` and the
// registration protocol `protocolo`, as a full event or, with `resumo`, as its summary.
QByteArray eventoDaNota(const QString& chave, const QString& tipo, int sequencia, const QString& protocolo,
                        const QString& dhEvento, bool resumo) {
    if (resumo)
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resEvento "
                   "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>35</cOrgao>"
                   "<CNPJ>45997418000153</CNPJ><chNFe>%1</chNFe><dhEvento>%5</dhEvento><tpEvento>%2</"
                   "tpEvento>"
                   "<nSeqEvento>%3</nSeqEvento><xEvento>Evento</xEvento><dhRecbto>%5</dhRecbto>"
                   "<nProt>%4</nProt></resEvento>")
            .arg(chave, tipo)
            .arg(sequencia)
            .arg(protocolo, dhEvento)
            .toUtf8();
    const QString detalhe =
        tipo == QLatin1String("110111")
            ? QStringLiteral(
                  "<descEvento>Cancelamento</descEvento><nProt>135260000009999</nProt><xJust>Pedido "
                  "cancelado pelo cliente</xJust>")
            : QStringLiteral("<descEvento>Carta de Correcao</descEvento><xCorrecao>Correcao numero %1 do "
                             "endereco de entrega</xCorrecao>")
                  .arg(sequencia);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><evento "
               "versao=\"1.00\"><infEvento "
               "Id=\"ID%2%1%3\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>45997418000153</CNPJ><chNFe>%1</"
               "chNFe>"
               "<dhEvento>%5</dhEvento><tpEvento>%2</tpEvento><nSeqEvento>%4</nSeqEvento><verEvento>1.00"
               "</verEvento><detEvento versao=\"1.00\">%6</detEvento></infEvento></evento><retEvento "
               "versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</"
               "cOrgao><cStat>135"
               "</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>%1</chNFe><tpEvento>%2"
               "</tpEvento><xEvento>Evento "
               "registrado</xEvento><nSeqEvento>%4</nSeqEvento><CNPJDest>%7</CNPJDest>"
               "<dhRegEvento>%5</dhRegEvento><nProt>%8</nProt></infEvento></retEvento></procEventoNFe>")
        .arg(chave, tipo, QString::number(sequencia).rightJustified(2, u'0'))
        .arg(sequencia)
        .arg(dhEvento, detalhe, kDestinatario, protocolo)
        .toUtf8();
}

// How a run is broken at one write of the client: the server refuses it, the server dies, or the
// client dies, the write made by neither.
enum class Queda { EscritaRecusada, ServidorMorto, ClienteMorto };

struct PassoComQueda : PassoNFeTest {
    void TestBody() override {}

    // The options of the application-server stand-in that break the run at the `escrita`-th write.
    QStringList opcoesDaQueda(Queda queda, int escrita) {
        QStringList o{QStringLiteral("--db"), dir.file(QStringLiteral("principal.db"))};
        switch (queda) {
        case Queda::EscritaRecusada:
            return o << QStringLiteral("--refuse-write") << QString::number(escrita);
        case Queda::ServidorMorto:
            return o << QStringLiteral("--exit-at-write") << QString::number(escrita);
        case Queda::ClienteMorto:
            return o << QStringLiteral("--kill-at-write") << QString::number(escrita)
                     << QStringLiteral("--kill-pid-file") << dir.file(QStringLiteral("cliente.pid"));
        }
        return o;
    }

    // The run that breaks; afterwards the server is up again on the same database, as after a
    // restart. The log of the run ("" when the client died).
    QString passarComQueda(Queda queda) {
        QString log;
        if (queda == Queda::ClienteMorto) {
            QProcess filho;
            filho.start(QStringLiteral(TARVELIN_PASSO_NFE_FILHO),
                        {QStringLiteral("--porta"), QString::number(servidor->port()),
                         QStringLiteral("--ca-servidor"), servidor->caFile(), QStringLiteral("--ca-sefaz"),
                         sefaz->caFile(), QStringLiteral("--servicos"), servicos, QStringLiteral("--dados"),
                         dir.file(QStringLiteral("dados")), QStringLiteral("--pid-file"),
                         dir.file(QStringLiteral("cliente.pid"))});
            EXPECT_TRUE(filho.waitForFinished(120000));
            log = QString::fromUtf8(filho.readAllStandardOutput());
            EXPECT_EQ(filho.exitStatus(), QProcess::CrashExit) << qPrintable(log);
        } else {
            log = passar();
        }
        if (queda != Queda::EscritaRecusada) {
            servidor.reset();
            servidor = std::make_unique<AppServerProcess>(
                QStringList{QStringLiteral("--db"), dir.file(QStringLiteral("principal.db"))});
        }
        return log;
    }

    // The stored event documents of company 1, decoded, in id order.
    QStringList eventosGuardados() const {
        QStringList guardados;
        for (const QString& valor : linhasDe(
                 *servidor,
                 QStringLiteral("SELECT NFPROC_XML_EVENTO FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 "
                                "AND NFPROC_TIPO = 'E' ORDER BY NFPROC_ID"),
                 {QStringLiteral("NFPROC_XML_EVENTO")})) {
            QByteArray b = valor.toLatin1();
            b.replace("\r", "").replace("\n", "");
            guardados << QString::fromUtf8(QByteArray::fromBase64(b));
        }
        return guardados;
    }
};

const char* nomeDaQueda(Queda q) {
    return q == Queda::EscritaRecusada ? "refused write"
           : q == Queda::ServidorMorto ? "application server killed"
                                       : "client killed";
}

// Two events of one note that the pass must tell apart.
struct FormaDosEventos {
    const char* nome; // the name of the case in the test's name
    QString tipo1, tipo2;
    int seq1, seq2;
    bool resumo;
    QString tiposConhecidos; // event types added to the server's table
    int numeroNota;
};

void PrintTo(const FormaDosEventos& forma, std::ostream* os) {
    *os << forma.nome;
}

class PassoNFeEventosSemPerda : public ::testing::TestWithParam<FormaDosEventos> {};

// No event lost to a crash between the writes of two events of one note: the second event's
// processing row is refused, or the server or the client dies as it is written. The run after it
// files the second event once; the stored NSU never passed it meanwhile.
TEST_P(PassoNFeEventosSemPerda, EachEventOfTheNoteFiledOnceAfterACrash) {
    const FormaDosEventos& forma = GetParam();
    int numero = forma.numeroNota;
    for (const Queda queda : {Queda::EscritaRecusada, Queda::ServidorMorto, Queda::ClienteMorto}) {
        SCOPED_TRACE(nomeDaQueda(queda));
        PassoComQueda p;
        const QString chave = chaveDoFornecedor(++numero);
        if (!forma.tiposConhecidos.isEmpty())
            p.maisSql = QStringLiteral("INSERT INTO TIPO_EVENTOS (TPE_ID, TPE_CODIGO, TPE_DESCRICAO) VALUES "
                                       "(300, '%1', 'EVENTO');\n")
                            .arg(forma.tiposConhecidos);
        const QString protocolo1 = QStringLiteral("135260000001001"),
                      protocolo2 = QStringLiteral("135260000001002");
        const QString nome =
            forma.resumo ? QStringLiteral("-resEvento.xml") : QStringLiteral("-procEventoNFe.xml");
        // Writes: NSU row and processing row of the first event, then of the second.
        p.iniciar({{QStringLiteral("1") + nome,
                    eventoDaNota(chave, forma.tipo1, forma.seq1, protocolo1,
                                 QStringLiteral("2026-05-11T10:00:00-03:00"), forma.resumo)},
                   {QStringLiteral("2") + nome,
                    eventoDaNota(chave, forma.tipo2, forma.seq2, protocolo2,
                                 QStringLiteral("2026-05-12T11:00:00-03:00"), forma.resumo)}},
                  p.opcoesDaQueda(queda, 4));
        const QString primeiro = p.passarComQueda(queda);
        EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")})) << qPrintable(primeiro);
        EXPECT_EQ(p.eventosGuardados().size(), 1) << qPrintable(primeiro);
        EXPECT_LT(p.ultNSU().toInt(), 2) << qPrintable(primeiro);

        const QString segundo = p.passar();
        const QStringList guardados = p.eventosGuardados();
        EXPECT_EQ(guardados.size(), 2) << qPrintable(primeiro + segundo);
        EXPECT_TRUE(guardados.value(0).contains(protocolo1)) << qPrintable(guardados.value(0));
        EXPECT_TRUE(guardados.value(1).contains(protocolo2)) << qPrintable(guardados.value(1));
        EXPECT_EQ(p.nsus(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        EXPECT_EQ(p.ultNSU(), QStringLiteral("2"));
        // A third run meets nothing new and files nothing twice.
        p.passar();
        EXPECT_EQ(p.eventosGuardados().size(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formas, PassoNFeEventosSemPerda,
    ::testing::Values(FormaDosEventos{"TwoCancellations", QStringLiteral("110111"), QStringLiteral("110111"),
                                      1, 1, false, QStringLiteral("110111"), 1900},
                      FormaDosEventos{"CorrectionLetters1And2", QStringLiteral("110110"),
                                      QStringLiteral("110110"), 1, 2, false, QStringLiteral("110110"), 1910},
                      FormaDosEventos{"SummariesOfCorrectionLetters1And2", QStringLiteral("110110"),
                                      QStringLiteral("110110"), 1, 2, true, QStringLiteral("110110"), 1920},
                      FormaDosEventos{"TypesMissingFromTheEventTable", QStringLiteral("110111"),
                                      QStringLiteral("110110"), 1, 1, false, QString(), 1930}),
    [](const ::testing::TestParamInfo<FormaDosEventos>& caso) { return std::string(caso.param.nome); });

// A crash between the ciência the authority registered and the note's row: the run after it meets
// its own ciência as a duplicate and stores what an undisturbed run stores.
TEST(PassoNFeCienciaSemPerda, RowAfterACrashEqualsTheUndisturbedOne) {
    const QString chave = chaveDoFornecedor(1950);
    const QList<std::pair<QString, QByteArray>> documentos = {
        {QStringLiteral("1-resNFe.xml"), resumoDeNota(chave, 1)}};
    QStringList esperado;
    {
        PassoComQueda p;
        p.iniciar(documentos);
        const QString log = p.passar();
        esperado = p.processamento();
        ASSERT_EQ(esperado, QStringList{chave + QStringLiteral("|N|1|P|C")}) << qPrintable(log);
    }
    for (const Queda queda : {Queda::EscritaRecusada, Queda::ServidorMorto, Queda::ClienteMorto}) {
        SCOPED_TRACE(nomeDaQueda(queda));
        PassoComQueda p;
        // Writes: the NSU row, then, after the ciência, the note's row.
        p.iniciar(documentos, p.opcoesDaQueda(queda, 2));
        const QString primeiro = p.passarComQueda(queda);
        EXPECT_TRUE(p.processamento().isEmpty()) << qPrintable(primeiro);
        EXPECT_EQ(p.ultNSU(), QStringLiteral("0"));
        const QString segundo = p.passar();
        EXPECT_TRUE(segundo.contains(QStringLiteral("RETORNO: DUPLICIDADE EVENTO. [CSTAT 573 ]")))
            << qPrintable(segundo);
        EXPECT_EQ(p.processamento().join(u'\n'), esperado.join(u'\n')) << qPrintable(primeiro + segundo);
        EXPECT_EQ(p.ultNSU(), QStringLiteral("1"));
    }
}

// A ciência sent by someone else before the pass (the management window, another program) still
// stores the duplicate's code.
TEST_F(PassoNFeTest, CienciaRegisteredBeforeThePassStaysADuplicate) {
    const QString chave = chaveDoFornecedor(1960);
    iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chave, 1)}});
    dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + chave + QStringLiteral(".evento"), "573\n");
    const QString log = passar();
    EXPECT_EQ(processamento(), QStringList{chave + QStringLiteral("|N|1|P|D")}) << qPrintable(log);
}

// The clearing of an expired 656 lock is refused: the run logs it and goes on.
TEST_F(PassoNFeTest, RefusedClearingOfTheLockIsLoggedAndThePassGoesOn) {
    maisSql =
        QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_HORA_CONSULTA = '08:00:00', CONFIG_DATA_CONSULTA = "
                       "'2020-01-06 08:00:00' WHERE CONFIG_FK_EMP = 1;\n");
    const QString chave = chaveDoFornecedor(1970);
    iniciar({{QStringLiteral("1-resNFe.xml"), resumoDeNota(chave, 3)}},
            {QStringLiteral("--refuse-write"), QStringLiteral("1")});
    const QString log = passar();
    EXPECT_TRUE(
        log.contains(QStringLiteral("ZERANDO HORA DA CONSULTA\r\nERRO. NÃO FOI POSSÍVEL ZERAR A HORA DA "
                                    "CONSULTA. ")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("GRAVAÇÃO 1 RECUSADA PELO SERVIDOR"))) << qPrintable(log);
    // The lock stays recorded; the document is filed all the same.
    EXPECT_EQ(
        linhasDe(*servidor,
                 QStringLiteral("SELECT CONFIG_HORA_CONSULTA FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"),
                 {QStringLiteral("CONFIG_HORA_CONSULTA")}),
        QStringList{QStringLiteral("08:00:00")});
    EXPECT_EQ(processamento(), QStringList{chave + QStringLiteral("|N|3|N|C")});
    EXPECT_EQ(ultNSU(), QStringLiteral("1"));
}

} // namespace
