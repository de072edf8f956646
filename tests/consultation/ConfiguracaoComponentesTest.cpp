#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "pcnConversaoNFe.h"
#include "pcteConversaoCTe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The value is both the company's id on the server and the id passed to loginDe, so a test needs
// no lookup. Numbering starts at 1 and runs on by one, which makes Homologacao 2 and PfxComBrancos
// 14.
enum Id {
    Producao = 1,
    Homologacao,
    AmbienteVazio,
    Mascarado,
    Versoes310,
    VersoesOutras,
    SemSerie,
    Pfx,
    PfxSemSenha,
    Capicom,
    SemConfiguracao,
    PfxCorrompido,
    PfxEmLinhas,
    PfxComBrancos,
};

// fabrica must stay declared before certificado: members are initialized in declaration order, and
// the second is issued by the first.
struct Fixture {
    CertificateFactory fabrica;
    CertificateFactory::Issued certificado = fabrica.company("1234");
};

// Built on the first call and kept until the process ends. The registrations that store the PFX
// and the assertions that compare its bytes and serial must see the same certificate.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The stored Base64 text of the PFX broken into lines of 76 characters joined by `quebra`, as the
// firm's server writes Base64 (and as older registrations may have stored it).
QByteArray emLinhas(const QByteArray& bytes, const QByteArray& quebra) {
    const QByteArray inteiro = bytes.toBase64();
    QByteArray linhas;
    // The separator goes in front of every piece but the first, so none trails at the end: 160
    // characters give pieces of 76, 76 and 8 with two separators.
    for (qsizetype i = 0; i < inteiro.size(); i += 76)
        linhas += (i > 0 ? quebra : QByteArray()) + inteiro.mid(i, 76);
    return linhas;
}

// Each company starts from the defaults of EmpresaDaConsulta plus a serial number, and the
// callback changes just what its case is about. The expectations of the table test rest on those
// defaults for the fields left alone; Homologacao, which has no callback, shows them unchanged.
QList<EmpresaDaConsulta> empresas() {
    const auto empresa = [](int id, std::function<void(EmpresaDaConsulta&)> ajuste = {}) {
        EmpresaDaConsulta e;
        e.id = id;
        e.serie = QStringLiteral("0A1B2C");
        // Calling an empty std::function throws, so companies without an adjustment depend on this
        // check.
        if (ajuste)
            ajuste(e);
        return e;
    };
    return {
        empresa(Producao, [](auto& e) { e.ambiente = QStringLiteral("P"); }),
        empresa(Homologacao),
        empresa(AmbienteVazio, [](auto& e) { e.ambiente.clear(); }),
        empresa(Mascarado, [](auto& e) { e.cnpj = QStringLiteral("11.222.333/0001-81"); }),
        empresa(Versoes310,
                [](auto& e) {
                    e.versaoNFe = QStringLiteral("3.10");
                    e.versaoCTe = QStringLiteral("4.00");
                }),
        empresa(VersoesOutras,
                [](auto& e) {
                    e.versaoNFe = QStringLiteral("4.0");
                    e.versaoCTe.clear();
                }),
        empresa(SemSerie, [](auto& e) { e.serie.clear(); }),
        empresa(Pfx,
                [](auto& e) {
                    e.certificadoNoBanco = QStringLiteral("S");
                    e.pfx = fixture().certificado.pfx;
                    e.senhaPfx = QStringLiteral("1234");
                }),
        empresa(PfxSemSenha,
                [](auto& e) {
                    e.certificadoNoBanco = QStringLiteral("S");
                    // senhaPfx stays at its default here. The refusal expected for this company is
                    // the one about the undefined password, so that default has to count as no
                    // password.
                    e.pfx = fixture().certificado.pfx;
                }),
        empresa(Capicom, [](auto& e) { e.capicom = QStringLiteral("S"); }),
        empresa(PfxCorrompido,
                [](auto& e) {
                    e.certificadoNoBanco = QStringLiteral("S");
                    // arquivoGravado takes the text the registration is to hold, where pfx takes
                    // the certificate's bytes. The asterisks and the blank lie outside the Base64
                    // alphabet.
                    e.arquivoGravado = "MIIK*not base64*";
                    e.senhaPfx = QStringLiteral("1234");
                }),
        empresa(PfxEmLinhas,
                [](auto& e) {
                    e.certificadoNoBanco = QStringLiteral("S");
                    e.arquivoGravado = emLinhas(fixture().certificado.pfx, "\r\n");
                    e.senhaPfx = QStringLiteral("1234");
                }),
        empresa(PfxComBrancos,
                [](auto& e) {
                    e.certificadoNoBanco = QStringLiteral("S");
                    // Differs from PfxEmLinhas in the separator alone, so the opposite outcomes of
                    // the two companies rest on how that one character is treated.
                    e.arquivoGravado = emLinhas(fixture().certificado.pfx, " ");
                    e.senhaPfx = QStringLiteral("1234");
                }),
        empresa(SemConfiguracao, [](auto& e) { e.comConfiguracao = false; }),
    };
}

class ConfiguracaoComponentesTest : public ::testing::Test {
protected:
    // The folder comes first because servidorCom is given it. release() hands the process over to
    // a raw static pointer, which TearDownTestSuite has to delete.
    static void SetUpTestSuite() {
        dir = new TempDir;
        servidor = servidorCom(*dir, empresas()).release();
    }
    // Reverse order of creation: the server object is gone before the folder it was started with.
    static void TearDownTestSuite() {
        delete servidor;
        delete dir;
    }
    static inline TempDir* dir = nullptr;
    static inline AppServerProcess* servidor = nullptr;
};

// Each case configures both components on one consultation and then compares the two answers, the
// shared log and, where configuring succeeded, the settings.
TEST_F(ConfiguracaoComponentesTest, NFeAndCTeSetUpForTheActiveCompany) {
    struct Caso {
        const char* nome;
        Id empresa;
        bool nfe;
        bool cte;
        TpcnTipoAmbiente ambiente;
        TpcnVersaoDF versaoNFe;
        TVersaoCTe versaoCTe;
        QString linhaDoLog; // empty: none
    };
    const auto H = TpcnTipoAmbiente::taHomologacao;
    const auto P = TpcnTipoAmbiente::taProducao;
    // The fallbacks are silent: an empty environment gives homologation, and a version must match
    // its text in full, so "4.0" is not "4.00" and gives ve200, as the empty CT-e version does. An
    // empty serial is logged but does not make the configuration fail.
    const QList<Caso> casos = {
        {"production", Producao, true, true, P, TpcnVersaoDF::ve400, TVersaoCTe::ve300, {}},
        {"homologation", Homologacao, true, true, H, TpcnVersaoDF::ve400, TVersaoCTe::ve300, {}},
        {"empty environment", AmbienteVazio, true, true, H, TpcnVersaoDF::ve400, TVersaoCTe::ve300, {}},
        {"3.10 and 4.00", Versoes310, true, true, H, TpcnVersaoDF::ve310, TVersaoCTe::ve400, {}},
        {"texts outside the lists", VersoesOutras, true, true, H, TpcnVersaoDF::ve200, TVersaoCTe::ve200, {}},
        {"empty serial", SemSerie, true, true, H, TpcnVersaoDF::ve400, TVersaoCTe::ve300,
         QStringLiteral(
             "ANTES DE INICIAR A CONSULTA, É NECESSÁRIO INFORMAR ALGUMAS INFORMAÇÕES SOBRE A EMPRESA.")},
        {"certificate on the server without password", PfxSemSenha, false, false, H, TpcnVersaoDF::ve400,
         TVersaoCTe::ve300,
         QStringLiteral("ERRO. NÃO FOI DEFINIDA A SENHA DO CERTIFICADO NO CADASTRO DA EMPRESA.")},
        {"stored certificate that is not Base64 twice", PfxCorrompido, false, false, H, TpcnVersaoDF::ve400,
         TVersaoCTe::ve300,
         QStringLiteral("ERRO. O CERTIFICADO GRAVADO NO CADASTRO DA EMPRESA NÃO ESTÁ NO FORMATO ESPERADO.")},
        // Only line breaks are skipped in the stored Base64: blanks are damage, not layout.
        {"stored certificate broken by blanks", PfxComBrancos, false, false, H, TpcnVersaoDF::ve400,
         TVersaoCTe::ve300,
         QStringLiteral("ERRO. O CERTIFICADO GRAVADO NO CADASTRO DA EMPRESA NÃO ESTÁ NO FORMATO ESPERADO.")},
        {"no configuration row", SemConfiguracao, false, false, H, TpcnVersaoDF::ve400, TVersaoCTe::ve300,
         QStringLiteral("ERRO. NÃO FOI POSSÍVEL OBTER DADOS DA CONFIGURAÇÃO DA EMPRESA.")},
    };
    for (const Caso& caso : casos) {
        // All cases run through the same assertions, so the name is what tells a failure's case.
        SCOPED_TRACE(caso.nome);
        // A new data folder for each case, so that the directories found below were made by this
        // case's own calls.
        TempDir dados;
        ConsultaDeTeste t(*servidor, dados.path());
        t.consulta->adotar(loginDe(caso.empresa));
        TFiscalNFe& nfe = t.consulta->NFeConsulta();
        TFiscalCTe& cte = t.consulta->CTeConsulta();
        EXPECT_EQ(t.consulta->configurarNFe(nfe), caso.nfe);
        EXPECT_EQ(t.consulta->configurarCTe(cte), caso.cte);
        const QString log = t.consulta->LogConsulta();
        // A case without an expected text wants an empty log. Otherwise the text must fill a whole
        // line: it has to follow a CR LF and then meet another one or the end of the log, so a
        // longer line that merely contains it does not pass.
        if (caso.linhaDoLog.isEmpty())
            EXPECT_TRUE(log.isEmpty()) << qPrintable(log);
        else
            EXPECT_TRUE(log.contains(QStringLiteral("\r\n") + caso.linhaDoLog + QStringLiteral("\r\n")) ||
                        log.endsWith(QStringLiteral("\r\n") + caso.linhaDoLog))
                << qPrintable(log);
        // A refused configuration must leave no certificate in the component. The settings below
        // are compared for accepted companies alone.
        if (!caso.nfe) {
            EXPECT_TRUE(nfe.Configuracoes().Certificados().DadosPFX().isEmpty());
            continue;
        }
        auto& c = nfe.Configuracoes();
        EXPECT_EQ(c.WebServices().Ambiente, caso.ambiente);
        EXPECT_EQ(cte.Configuracoes().WebServices().Ambiente, caso.ambiente);
        EXPECT_EQ(c.WebServices().UF(), QStringLiteral("SP"));
        EXPECT_EQ(c.Geral().VersaoDF, caso.versaoNFe);
        EXPECT_EQ(cte.Configuracoes().Geral().VersaoDF, caso.versaoCTe);
        EXPECT_EQ(c.WebServices().TimeOut(), 45000);
        EXPECT_EQ(c.WebServices().Tentativas(), 10);
        EXPECT_EQ(c.WebServices().IntervaloTentativas(), 2000u);
        // Salvar is a setting in which the two components differ, so a change to what they share
        // must keep them apart here.
        EXPECT_TRUE(c.WebServices().Salvar);
        EXPECT_FALSE(cte.Configuracoes().WebServices().Salvar);
        // SemSerie is the one company whose serial is cleared; the others that get this far carry
        // the one given in empresas().
        EXPECT_EQ(c.Certificados().NumeroSerie(),
                  caso.empresa == SemSerie ? QString() : QStringLiteral("0A1B2C"));
        // The company's folder is named by the bare digits of its CNPJ, and a successful
        // configuration leaves these four directories under it.
        const QDir empresa(dados.file(QStringLiteral("11222333000181")));
        for (const char* pasta : {"Download", "Salvar", "Evento", "Temp"})
            EXPECT_TRUE(QFileInfo(empresa.filePath(QLatin1String(pasta))).isDir()) << pasta;
        // The paths are compared as QDir, which ignores differences of spelling, such as a
        // trailing separator, that a comparison of strings would report.
        EXPECT_EQ(QDir(c.Arquivos().PathSalvar()), QDir(empresa.filePath(QStringLiteral("Salvar"))));
        EXPECT_EQ(QDir(c.Arquivos().PathEvento), QDir(empresa.filePath(QStringLiteral("Evento"))));
        EXPECT_EQ(QDir(c.Arquivos().DownloadDFe.PathDownload),
                  QDir(empresa.filePath(QStringLiteral("Download"))));
        // The new data folder holds no schemas, so both components must point into the build
        // folder, each at its own subfolder.
        EXPECT_EQ(QDir(c.Arquivos().PathSchemas()),
                  QDir(QDir(pastaDoBuild()).filePath(QStringLiteral("Schemas/NFe"))));
        EXPECT_EQ(QDir(cte.Configuracoes().Arquivos().PathSchemas()),
                  QDir(QDir(pastaDoBuild()).filePath(QStringLiteral("Schemas/CTe"))));
    }
}

// The mask is in the registration and in the login. The whole listing is compared, so a directory
// named by the masked text, whose slash would even split it into two levels, makes the test fail.
TEST_F(ConfiguracaoComponentesTest, AMaskedCnpjGivesTheFolderOfItsDigits) {
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    t.consulta->adotar(loginDe(Mascarado, QStringLiteral("11.222.333/0001-81")));
    ASSERT_TRUE(t.consulta->configurarNFe(t.consulta->NFeConsulta()));
    EXPECT_EQ(QDir(dados.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"11222333000181"});
}

// programa has NF-e schemas alone and the data folder has none, so the CT-e component finds no
// folder in either place. The refusal must not spoil the consultation: the NF-e component is
// configured on it afterwards.
TEST_F(ConfiguracaoComponentesTest, AMissingCTeSchemaFolderFailsAndMakesNoFolder) {
    TempDir dados;
    TempDir programa;
    ASSERT_TRUE(QDir().mkpath(programa.file(QStringLiteral("Schemas/NFe"))));
    ConsultaDeTeste t(*servidor, dados.path(), programa.path());
    t.consulta->adotar(loginDe(Homologacao));
    // Reading the registration by itself first shows that it is good, which leaves the schema
    // folder as the cause of the refusal that follows.
    ASSERT_TRUE(t.consulta->getConfigEmpresa());
    EXPECT_FALSE(t.consulta->configurarCTe(t.consulta->CTeConsulta()));
    // The whole log is compared: one entry, with its CR LF in front of the text and not after it.
    EXPECT_EQ(t.consulta->LogConsulta(), QStringLiteral("\r\nPASTA SCHEMA CT-E NÃO LOCALIZADA."));
    // The schema folder has to be checked before any directory is created, or a refused company
    // would leave empty folders behind.
    EXPECT_TRUE(QDir(dados.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // The schemas of the data folder come first.
    EXPECT_TRUE(t.consulta->configurarNFe(t.consulta->NFeConsulta()));
    EXPECT_EQ(QDir(t.consulta->NFeConsulta().Configuracoes().Arquivos().PathSchemas()),
              QDir(programa.file(QStringLiteral("Schemas/NFe"))));
}

// The stored certificate opens whether its Base64 text is whole or in lines joined by CR LF, as the
// server writes Base64 and as the company window reads it.
TEST_F(ConfiguracaoComponentesTest, CertificateStoredOnTheServerSigns) {
    for (const Id empresa : {Pfx, PfxEmLinhas}) {
        SCOPED_TRACE(empresa == Pfx ? "whole" : "in lines");
        TempDir dados;
        ConsultaDeTeste t(*servidor, dados.path());
        t.consulta->adotar(loginDe(empresa));
        // The consultation has separate components for consulting and for downloading, which is
        // why the one to configure is passed as an argument.
        TFiscalNFe& nfe = t.consulta->NFeDownload();
        ASSERT_TRUE(t.consulta->configurarNFe(nfe)) << qPrintable(t.consulta->LogConsulta());
        // Both registrations come from the same bytes, so equality shows that the line breaks left
        // no trace in the decoded PFX.
        EXPECT_EQ(nfe.Configuracoes().Certificados().DadosPFX(), fixture().certificado.pfx);
        EXPECT_EQ(nfe.SSL().CertNumeroSerie(), fixture().certificado.serialHex);
        // Signing goes further than the checks above, because it needs the private key and not
        // just the bytes and the serial.
        const QString assinado = nfe.SSL().Assinar(
            QStringLiteral(
                "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infEvento Id=\"ID1\"><a>1</a>"
                "</infEvento></evento>"),
            QStringLiteral("evento"), QStringLiteral("infEvento"));
        EXPECT_TRUE(assinado.contains(QStringLiteral("SignatureValue")));
        // The CT-e component takes the same certificate.
        EXPECT_TRUE(t.consulta->configurarCTe(t.consulta->CTeDownload()));
        // The certificate's password must not reach the log, even when all goes well.
        EXPECT_FALSE(t.consulta->LogConsulta().contains(QStringLiteral("1234")));
    }
}

// The registration is the good one of Pfx; just the key for its stored password differs. The
// failure must surface as the certificate's wrong-password message, and the password itself must
// stay out of the log.
TEST_F(ConfiguracaoComponentesTest, AWrongPasswordKeyGivesTheCertificateMessage) {
    TempDir dados;
    TConsultaDFe::Ambiente a;
    a.servidor = servidor->config();
    a.pastaDados = dados.path();
    a.pastaPrograma = pastaDoBuild();
    a.chaveSenhaCertificado = QStringLiteral("outra#01");
    // The settings are moved into the consultation, so each of them has to be filled in before
    // this point.
    TConsultaDFe consulta(std::move(a));
    consulta.adotar(loginDe(Pfx));
    EXPECT_FALSE(consulta.configurarNFe(consulta.NFeConsulta()));
    const QString log = consulta.LogConsulta();
    EXPECT_TRUE(log.contains(QStringLiteral("SENHA INFORMADA ESTÁ ERRADA"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("1234")));
}

// The log is not emptied between the two calls, so two equal entries show that both components
// refuse with the same message.
TEST_F(ConfiguracaoComponentesTest, CapicomIsRefusedWithTheComponentsMessage) {
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    t.consulta->adotar(loginDe(Capicom));
    EXPECT_FALSE(t.consulta->configurarNFe(t.consulta->NFeConsulta()));
    EXPECT_FALSE(t.consulta->configurarCTe(t.consulta->CTeConsulta()));
    // Each entry starts with CR LF, so splitting gives an empty first piece; without
    // SkipEmptyParts two entries would count as three.
    const QStringList linhas = t.consulta->LogConsulta().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // ASSERT and not EXPECT, because the next checks index both entries.
    ASSERT_EQ(linhas.size(), 2);
    EXPECT_EQ(linhas[0], linhas[1]);
    EXPECT_TRUE(linhas[0].contains(QStringLiteral("CAPICOM"))) << qPrintable(linhas[0]);
}

} // namespace
