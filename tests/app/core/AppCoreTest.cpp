/*
 * Exercises the path from login to working session against a real server process seeded with one
 * SQL scenario: checking the password, listing the user's companies, activating one of them and
 * deriving the rights for the tiles. The AppCore fixture shares one server among its tests, so
 * what one test writes stays in the database for those that follow. Tests that need a refusing or
 * unreachable server start their own. The remaining tests cover the remembered user, the
 * certificate warning, the TLS choice and the copying of supplier XML files into folders.
 */
#include "AppServerProcess.h"
#include "ConfiguracaoTLS.h"
#include "CopiaXmlFornecedor.h"
#include "EmpresasUsuario.h"
#include "InstallationSettings.h"
#include "LoginUsuario.h"
#include "QDUtils.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Used both to encipher the seeded passwords and as the key handed to verificar. The two must
// agree, or no login in these tests succeeds.
const QString chaveCifra = QStringLiteral("Tarvelin");

QString cifra(const QString& texto) {
    return TQDUtils::Criptografia(QStringLiteral("E"), texto, chaveCifra);
}

// The fixed present handed to the code under test, so results do not depend on the clock. The
// scenario's dates are placed around it: the first company's certificate ended one hour earlier,
// and one company link ended the evening before.
const QDateTime agora(QDate(2026, 12, 17), QTime(10, 0));

// Users, companies, links, profiles and configurations of every case below.
QByteArray cenario() {
    // Each company plays a part: 1 is complete, with configuration, profile and an expired
    // certificate; 2 has no configuration row and an older version; 3 is inactive; 4 is active,
    // but the client's link to it has ended. Profile 11 is left without any row of rights on
    // purpose.
    QString sql = QStringLiteral(
        "INSERT INTO UF VALUES (35, 'SP');\n"
        "INSERT INTO MUNICIPIOS_IBGE VALUES (3550308, 'São Paulo', '3550308', 35);\n"
        "INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ, EMP_SITUACAO, EMP_FK_CIDADE, EMP_VERSAO, "
        "EMP_DATA_VENC_CERT) VALUES\n"
        " (1, 'Alfa Comércio', '11222333000181', 'A', 3550308, '6.50', '2026-12-17 09:00:00'),\n"
        " (2, 'Beta Serviços', '45997418000153', 'A', 3550308, '6.40', NULL),\n"
        " (3, 'Gama Inativa', '11444777000161', 'I', 3550308, '6.50', NULL),\n"
        " (4, 'Delta Vencida', '19131243000197', 'A', 3550308, '6.50', NULL);\n"
        "INSERT INTO CONFIGURACAO (CONFIG_FK_EMP, CONFIG_USAR_CAPICOM, CONFIG_AMBIENTE_WEBSERVICE, "
        "CONFIG_USAR_CENTRO_CUSTO, CONFIG_TIPO_CENTRO_CUSTO, CONFIG_NAO_EXIBIR_ESTOQUE, "
        "CONFIG_PATH_GRAVAR_XML_ENT) "
        "VALUES (1, 'N', 'H', 'S', 'V', 'S', '/tmp/xml');\n"
        "INSERT INTO PERFIL_USUARIO VALUES (10, 'Consulta', 1);\n"
        "INSERT INTO PERFIL_USUARIO_DIREITO VALUES (10, 1, 'S', 'S'), (10, 4, 'S', 'N'), (10, 11, 's', "
        "'S');\n"
        "INSERT INTO PERFIL_USUARIO VALUES (11, 'Sem direitos', 2);\n");
    // Creates options 1 to 11, one for each tile. Profile 10 has rows for 1, 4 and 11, the last
    // with a lower-case s that must not count as access.
    for (int i = 1; i <= 11; ++i)
        sql += QStringLiteral("INSERT INTO OPCAO_PROGRAMA VALUES (%1, 'Opção %1', '');\n").arg(i);
    struct Usuario {
        int id;
        const char* email;
        const char* situacao;
        const char* liberado;
        const char* funcionario;
    };
    // User 1 is an ordinary client and user 2 is staff. User 3 is not released, user 4 is
    // inactive, and user 5 can log in but has no company link and an empty staff flag.
    const Usuario usuarios[] = {
        {1, "cliente@alfa.demo", "A", "S", "N"}, {2, "suporte@firma.demo", "A", "S", "S"},
        {3, "novo@alfa.demo", "A", "N", "N"},    {4, "inativo@alfa.demo", "I", "S", "N"},
        {5, "semfoto@alfa.demo", "A", "S", ""},
    };
    // The first arg fills both places of %1. The second call replaces the remaining markers in a
    // single pass, so a percent sign inside the enciphered password is not taken for another
    // marker. Values go between quotes unescaped, so none of them may contain a quote.
    for (const Usuario& u : usuarios)
        sql += QStringLiteral(
                   "INSERT INTO KV_USUARIO (KVUSU_ID, KVUSU_EMAIL, KVUSU_SITUACAO, KVUSU_NOME, KVUSU_SENHA, "
                   "KVUSU_LIBERADO, KVUSU_FUNCIONARIO_VESK) VALUES (%1, '%2', '%3', 'Usuário %1', '%4', "
                   "'%5', '%6');\n")
                   .arg(u.id)
                   .arg(QLatin1String(u.email), QLatin1String(u.situacao), cifra(QStringLiteral("s3nha")),
                        QLatin1String(u.liberado), QLatin1String(u.funcionario));
    // The client's link to company 2 runs until 2027 and has 0 as its profile, meaning none. The
    // link to company 4 ended at 23:59 on the day before agora. Staff user 2 is linked to company
    // 1 alone, which lets the tests tell staff access from linked access.
    sql += QStringLiteral(
        "INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, USUEMP_DATA_LIMITE, "
        "USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO) VALUES\n"
        " (1, 1, 1, NULL, 'T', 10),\n"
        " (2, 1, 2, '2027-01-31 00:00:00', 'R', 0),\n"
        " (3, 1, 3, NULL, 'T', 10),\n"
        " (4, 1, 4, '2026-12-16 23:59:00', 'T', 10),\n"
        " (5, 2, 1, NULL, 'R', 10);\n");
    return sql.toUtf8();
}

// Holds one seeded server for the whole suite. Activating company 2 changes its stored version
// from 6.40 to 6.50, so a test that relies on the seeded version needs a server of its own.
class AppCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because the server's command line names the seed file written
        // into it.
        dados = new TempDir;
        servidor = new AppServerProcess(
            {QStringLiteral("--seed"), dados->write(QStringLiteral("cenario.sql"), cenario())});
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the process started on the seed file ends before the folder
        // that holds it is released.
        delete servidor;
        delete dados;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // login it returns an empty record, so the test goes on to report its failures instead of
    // dereferencing null.
    static TDadosBasico logar(const QString& email) {
        auto r = LoginUsuario::verificar(servidor->config(), email, QStringLiteral("s3nha"), chaveCifra);
        EXPECT_EQ(r.codigo, LoginUsuario::Sucesso) << email.toStdString();
        return r.dados ? *r.dados : TDadosBasico();
    }

    // Loads the user's companies and activates the one with `id`; the record and the profile are
    // then the activation's, as the main window takes them.
    static EmpresasUsuario::Ativacao ativar(TDadosBasico& d, int id,
                                            std::unique_ptr<TPerfilUsuario>& perfil) {
        TFDMemTable empresas;
        QStringList ids;
        EmpresasUsuario::carregar(servidor->config(), d, empresas, ids, agora);
        // Locate also makes the found row the current one, and empresaAtual reads that row below.
        // Without it, whichever row was current after loading would be activated.
        EXPECT_TRUE(empresas.Locate(QStringLiteral("EMP_ID"), id)) << id;
        auto a =
            EmpresasUsuario::ativar(servidor->config(), d, EmpresasUsuario::empresaAtual(empresas), agora);
        // Reached only when ativar returned normally; if it throws, the caller's record and
        // profile keep their former values.
        d = a.dados;
        // The profile moves to the caller, so the returned Ativacao no longer has one. Tests must
        // look at their own perfil, not at the result's.
        perfil = std::move(a.perfil);
        return a;
    }

    // Inline static members need no separate definition outside the class.
    static inline TempDir* dados = nullptr;
    static inline AppServerProcess* servidor = nullptr;
};

// Goes through the outcomes a reachable server can give. Blanks around address and password are
// dropped and the address is matched in any case, while a quote inside the address is plain text
// that matches no user.
TEST_F(AppCore, LoginOutcomes) {
    struct Caso {
        const char* email;
        const char* senha;
        LoginUsuario::Codigo codigo;
    };
    const Caso casos[] = {
        {"cliente@alfa.demo", "s3nha", LoginUsuario::Sucesso},
        {"  CLIENTE@Alfa.Demo ", " s3nha ", LoginUsuario::Sucesso},
        {"cliente@alfa.demo", "errada", LoginUsuario::Invalido},
        {"ninguem@alfa.demo", "s3nha", LoginUsuario::Invalido},
        {"novo@alfa.demo", "errada", LoginUsuario::NaoLiberado}, // the password is not even looked at
        {"inativo@alfa.demo", "s3nha", LoginUsuario::NaoLiberado},
        {"x' OR '1'='1", "s3nha", LoginUsuario::Invalido},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.email);
        const auto r = LoginUsuario::verificar(servidor->config(), QString::fromUtf8(caso.email),
                                               QString::fromUtf8(caso.senha), chaveCifra);
        EXPECT_EQ(r.codigo, caso.codigo);
        // A record comes back exactly on success, so callers may test the pointer as well as the
        // code.
        EXPECT_EQ(r.dados != nullptr, caso.codigo == LoginUsuario::Sucesso);
    }
    const auto r = LoginUsuario::verificar(servidor->config(), QStringLiteral("cliente@alfa.demo"),
                                           QStringLiteral("s3nha"), chaveCifra);
    ASSERT_TRUE(r.dados);
    EXPECT_EQ(r.dados->UsuarioLogadoID, QStringLiteral("1"));
    EXPECT_EQ(r.dados->UsuarioLogadoNome, QStringLiteral("Usuário 1"));
    EXPECT_EQ(r.dados->UsuarioFuncionarioVesk, QStringLiteral("N"));
    // Logging in activates no company; that field is filled later by EmpresasUsuario::ativar.
    EXPECT_TRUE(r.dados->EmpresaAtivaID.isEmpty());
    EXPECT_EQ(LoginUsuario::mensagem(LoginUsuario::Invalido), QStringLiteral("E-mail ou senha inválido!"));
}

TEST(AppCoreSemServidor, AServerThatCannotBeReachedIsNotAWrongPassword) {
    auto servidor = std::make_unique<AppServerProcess>();
    // Taken while the server still runs, so the address is well formed and the later failure comes
    // from the connection, not from a bad setting.
    const TRestServerConfig config = servidor->config();
    servidor.reset(); // the address now leads nowhere
    const auto r = LoginUsuario::verificar(config, QStringLiteral("cliente@alfa.demo"),
                                           QStringLiteral("s3nha"), chaveCifra);
    // A separate code from Invalido, so that users are not told their password is wrong when the
    // server could not be asked.
    EXPECT_EQ(r.codigo, LoginUsuario::FalhaServidor);
    EXPECT_TRUE(LoginUsuario::mensagem(r.codigo).startsWith(QLatin1String("Ops. Algo deu errado!")));
}

TEST(UsuarioLembradoTest, OneSectionPerComputerAndOnlyWhenAsked) {
    TempDir pasta;
    // The section name is the computer's name with its blanks removed, inner ones included: "
    // estação 1 " becomes [estação1], as checked further down.
    UsuarioLembrado a(pasta.path(), QStringLiteral(" estação 1 "), chaveCifra);
    UsuarioLembrado b(pasta.path(), QStringLiteral("estacao2"), chaveCifra);
    EXPECT_EQ(a.ler(), QString()) << "no file yet";
    a.gravar(true, QStringLiteral("  cliente@alfa.demo "));
    // Both objects write to the same folder. Reading a afterwards shows that saving one computer's
    // section leaves the other's standing.
    b.gravar(false, QStringLiteral("suporte@firma.demo"));
    EXPECT_EQ(a.ler(), QStringLiteral("cliente@alfa.demo"));
    EXPECT_EQ(b.ler(), QString()) << "unticked box: remembered as NAO";
    // The file sits in a folder of its own, CONFVSK/Sistema.ini, not directly in the folder given
    // to the constructor.
    EXPECT_EQ(QFileInfo(a.arquivo()).fileName(), QStringLiteral("Sistema.ini"));
    EXPECT_EQ(QFileInfo(QFileInfo(a.arquivo()).path()).fileName(), QStringLiteral("CONFVSK"));

    const QByteArray conteudo = TempDir::read(a.arquivo());
    EXPECT_FALSE(conteudo.contains("cliente@alfa.demo")) << "stored enciphered";
    EXPECT_TRUE(conteudo.contains("[estação1]"));

    // A value that is not cipher text counts as not remembered.
    QFile f(a.arquivo());
    // WriteOnly empties the file first, so the section below replaces the enciphered values
    // instead of being appended after them.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[estação1]\nLEMBRAR=xyz\nUSUARIO=zz\n");
    f.close();
    EXPECT_EQ(a.ler(), QString());
}

// User 1 has four links but gets two companies: 3 is inactive and the link to 4 is over. Staff
// also get company 4, to which they have no link. User 5, with neither links nor a staff flag,
// gets an empty list and no error.
TEST_F(AppCore, CompanyListsFollowStaffLinksAndTheirEndDate) {
    struct Caso {
        const char* email;
        QStringList ids;
    };
    const Caso casos[] = {
        // Linked to 1, 2, 3 (inactive) and 4 (link ended yesterday).
        {"cliente@alfa.demo", {QStringLiteral("1"), QStringLiteral("2")}},
        // Staff: every active company, by name.
        {"suporte@firma.demo", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")}},
        {"semfoto@alfa.demo", {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.email);
        TDadosBasico d = logar(QString::fromUtf8(caso.email));
        TFDMemTable empresas;
        QStringList ids;
        // The present is passed in, not read from the clock. That is what makes a link limited to
        // 2026-12-16 23:59 count as ended here.
        EmpresasUsuario::carregar(servidor->config(), d, empresas, ids, agora);
        // The comparison includes the order, and the next line requires the table to have as many
        // rows as there are ids, so neither may hold a company the other lacks.
        EXPECT_EQ(ids, caso.ids);
        EXPECT_EQ(empresas.RecordCount(), caso.ids.size());
    }
}

// Activates company 1, which has everything, and then company 2, which has almost nothing. The
// second half shows that the record is rebuilt rather than topped up.
TEST_F(AppCore, ActivationFillsTheRecordAndTheTilesByProfile) {
    TDadosBasico d = logar(QStringLiteral("cliente@alfa.demo"));
    std::unique_ptr<TPerfilUsuario> perfil;
    const auto a = ativar(d, 1, perfil);
    EXPECT_EQ(d.EmpresaAtivaID, QStringLiteral("1"));
    // The database holds bare digits; the record holds them punctuated, 11222333000181 becoming
    // 11.222.333/0001-81.
    EXPECT_EQ(d.EmpresaAtivaCNPJ, QStringLiteral("11.222.333/0001-81"));
    // Reached through the company's city code 3550308, whose row in turn leads to state 35, SP.
    EXPECT_EQ(d.EmpresaAtivaMunicipio, QStringLiteral("São Paulo"));
    EXPECT_EQ(d.EmpresaAtivaUF, QStringLiteral("SP"));
    EXPECT_EQ(d.UsuarioPerfil, QStringLiteral("10"));
    // Comes from the company link, not from the user: T on the link to company 1 gives true, R on
    // the link to company 2 gives false below.
    EXPECT_TRUE(d.UsuarioLogadoVisuArquivos);
    EXPECT_EQ(d.EmpresaAtivaAmbiente, QStringLiteral("H"));
    EXPECT_TRUE(d.EmpresaAtivaUsaCC);
    EXPECT_TRUE(d.ConfigNaoExibirTelaEstoque);
    EXPECT_EQ(d.COnfigPathXMLFornecedor, QStringLiteral("/tmp/xml"));
    EXPECT_EQ(a.titulo, QStringLiteral("Empresa Ativa."));
    // The two lines of the description are parted by a lone carriage return, not a line feed, and
    // two blanks stand before the city.
    EXPECT_EQ(a.descricao, QStringLiteral("[ 1 ] Alfa Comércio\r11.222.333/0001-81  São Paulo - SP"));
    // The certificate ended at 09:00 and agora is 10:00 of the same day, so the comparison goes by
    // time and not just by date.
    EXPECT_EQ(a.avisoCertificado, QStringLiteral("Certificado digital vencido!"));
    EXPECT_EQ(a.dataCertificado, QStringLiteral("Data validade: 17/12/2026"));

    ASSERT_TRUE(perfil);
    EXPECT_TRUE(perfil->ConsultaDFeAcesso);
    EXPECT_TRUE(perfil->RelacaoItensAcesso);
    // Access and editing are separate rights: the row for option 4 grants the first with S and
    // denies the second with N.
    EXPECT_FALSE(perfil->RelacaoItensEditar);
    EXPECT_FALSE(perfil->CentroCustoAcesso) << "a lower-case s is no access";
    EXPECT_TRUE(perfil->CentroCustoEditar);
    // Tile i follows option i + 1. Profile 10 has valid access for options 1 and 4, hence true at
    // indices 0 and 3. Option 11 has the lower-case s and stays false at index 10.
    const std::array<bool, 11> esperado{true,  false, false, true,  false, false,
                                        false, false, false, false, false};
    EXPECT_EQ(a.blocosHabilitados, esperado);
    // A window's copy of the rights outlives the profile the next activation replaces.
    const TPerfilUsuario copia(*perfil);

    // The next company has no configuration and no profile: nothing of the first one stays.
    const auto b = ativar(d, 2, perfil);
    EXPECT_EQ(d.EmpresaAtivaID, QStringLiteral("2"));
    EXPECT_TRUE(d.EmpresaAtivaAmbiente.isEmpty());
    EXPECT_FALSE(d.EmpresaAtivaUsaCC);
    EXPECT_FALSE(d.UsuarioLogadoVisuArquivos);
    EXPECT_TRUE(d.COnfigPathXMLFornecedor.isEmpty());
    EXPECT_TRUE(d.UsuarioPerfil.isEmpty());
    EXPECT_FALSE(perfil);
    // For a client, having no profile means that no tile is enabled, not that all of them are.
    EXPECT_EQ(b.blocosHabilitados, (std::array<bool, 11>{}));
    EXPECT_TRUE(b.avisoCertificado.isEmpty());
    EXPECT_EQ(copia.ID, 10);
    // Option numbers start at 1 and array indices at 0, so option 4 is compared with element 3.
    for (int opcao = 1; opcao <= TPerfilUsuario::opcoes; ++opcao)
        EXPECT_EQ(copia.acesso(opcao), esperado[static_cast<size_t>(opcao - 1)]) << opcao;
    EXPECT_FALSE(copia.RelacaoItensEditar);
    EXPECT_TRUE(copia.CentroCustoEditar);

    // Opening a company stamps it with this program's version.
    TFDMemTable versao;
    // Read back from the server, because the record in memory would not show whether the stamp
    // reached the database. Company 2 was seeded with 6.40.
    TRestEntityTarvelin(servidor->config(), QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"))
        .get(versao, QStringLiteral("SELECT EMP_VERSAO FROM dbo.EMPRESA WHERE EMP_ID = 2"));
    versao.First();
    EXPECT_EQ(versao.FieldByName(QStringLiteral("EMP_VERSAO"))->AsString(), QStringLiteral("6.50"));
}

// A server that refuses the version stamp: the company still opens, and the refusal is reported
// and logged instead of being dropped.
TEST(AtivacaoSemCarimbo, ARefusedVersionStampIsReported) {
    TempDir pasta;
    AppServerProcess recusa({QStringLiteral("--seed"), pasta.write(QStringLiteral("cenario.sql"), cenario()),
                             QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    auto registro = std::make_shared<RegistroMemoria>();
    // The log travels inside the configuration, so whatever the calls below report ends up in
    // registro.
    const TRestServerConfig config = recusa.config(registro);
    const auto login = LoginUsuario::verificar(config, QStringLiteral("cliente@alfa.demo"),
                                               QStringLiteral("s3nha"), chaveCifra);
    // Must stop the test on failure, since the record is dereferenced in the calls that follow.
    ASSERT_TRUE(login.dados);
    TFDMemTable empresas;
    QStringList ids;
    EmpresasUsuario::carregar(config, *login.dados, empresas, ids, agora);
    ASSERT_TRUE(empresas.Locate(QStringLiteral("EMP_ID"), 2));
    // Guards the premise: if the seeded version equalled the program's, the test would not show
    // that a needed stamp was refused.
    ASSERT_NE(EmpresasUsuario::empresaAtual(empresas).versao, QStringLiteral("6.50"));

    const auto a =
        EmpresasUsuario::ativar(config, *login.dados, EmpresasUsuario::empresaAtual(empresas), agora);
    EXPECT_EQ(a.dados.EmpresaAtivaID, QStringLiteral("2")) << "the company opens all the same";
    EXPECT_TRUE(a.avisoVersao.startsWith(QStringLiteral("Não foi possível registrar a versão do sistema")))
        << a.avisoVersao.toStdString();
    EXPECT_TRUE(a.avisoVersao.contains(QStringLiteral("Erro: gravação recusada pelo servidor.")))
        << a.avisoVersao.toStdString();
    // The log holds the very text shown to the user, so one can be matched with the other.
    EXPECT_TRUE(registro->tudo().contains(a.avisoVersao)) << registro->tudo().toStdString();
}

// Staff access does not depend on a profile: company 1 has a link with profile 10, company 4 has
// no link for this user, and both enable every tile.
TEST_F(AppCore, StaffGetEveryTileWithOrWithoutAProfile) {
    TDadosBasico d = logar(QStringLiteral("suporte@firma.demo"));
    std::unique_ptr<TPerfilUsuario> perfil;
    std::array<bool, 11> todos;
    todos.fill(true);
    EXPECT_EQ(ativar(d, 1, perfil).blocosHabilitados, todos);
    ASSERT_TRUE(perfil) << "linked with a profile";
    // For a client the same profile 10 gives no access to CentroCusto and has no row for option
    // 10. For staff the rights of the object are granted whatever its rows say.
    EXPECT_TRUE(perfil->CentroCustoAcesso && perfil->PerfilEditar);
    EXPECT_EQ(ativar(d, 4, perfil).blocosHabilitados, todos);
    EXPECT_FALSE(perfil) << "no link row: no profile object";
}

// Covers two ways an activation can be stopped: a link that ended after the list was loaded, and a
// profile that has no rights at all.
TEST_F(AppCore, AnEndedAccessOrAProfileWithoutRightsFailsTheActivation) {
    TDadosBasico d = logar(QStringLiteral("cliente@alfa.demo"));
    // The list was loaded before the link ended.
    TFDMemTable empresas;
    QStringList ids;
    // Two days earlier is 2026-12-15 10:00, when the link ending on 2026-12-16 at 23:59 was still
    // running. The list therefore offers company 4, and the activation with the real agora has to
    // check the date again.
    EmpresasUsuario::carregar(servidor->config(), d, empresas, ids, agora.addDays(-2));
    ASSERT_TRUE(empresas.Locate(QStringLiteral("EMP_ID"), 4));
    const TDadosBasico antes = d;
    // A plain try block instead of EXPECT_THROW, because the message carried by the exception is
    // checked as well.
    try {
        (void)EmpresasUsuario::ativar(servidor->config(), d, EmpresasUsuario::empresaAtual(empresas), agora);
        ADD_FAILURE() << "an ended access was activated";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), EmpresasUsuario::mensagemFalhaAtivacao);
    }
    EXPECT_EQ(d.EmpresaAtivaID, antes.EmpresaAtivaID) << "a failed activation leaves the record as it was";
    EXPECT_TRUE(d.EmpresaAtivaID.isEmpty());

    // Profile 11 of company 2 exists but has no row of rights. The constructor throws rather than
    // building an object that denies everything.
    EXPECT_THROW(TPerfilUsuario(servidor->config(), QStringLiteral("2"), QStringLiteral("11")), Exception);
}

TEST(CertificadoTest, WarningsByTimeLeft) {
    struct Caso {
        QDateTime vencimento;
        const char* aviso;
    };
    // One hour more than 20 days gives no warning and 19 days gives the early one. One hour past
    // the end counts as expired, and an invalid date, meaning none is recorded, stays silent.
    const Caso casos[] = {
        {agora.addDays(20).addSecs(3600), ""},
        {agora.addDays(19), "Certificado digital próximo da validade!"},
        {agora.addSecs(-3600), "Certificado digital vencido!"},
        {QDateTime(), ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.vencimento.toString(Qt::ISODate).toStdString());
        const auto [aviso, data] = EmpresasUsuario::avisoCertificado(caso.vencimento, agora);
        EXPECT_EQ(aviso, QString::fromUtf8(caso.aviso));
        // Date and warning come together or not at all, so the caller needs to test just one of
        // them.
        EXPECT_EQ(data.isEmpty(), aviso.isEmpty());
    }
    // 17/12/2026 plus 19 days crosses the year: 14 days reach 31/12 and five more give 05/01/2027.
    EXPECT_EQ(EmpresasUsuario::avisoCertificado(agora.addDays(19), agora).second,
              QStringLiteral("Data validade: 05/01/2027"));
}

TEST(ConfiguracaoTLSTest, ChoiceOfTheFileAndWhatIsUsed) {
    struct Caso {
        const char* conteudo; // nullptr: no file
        TSSLType escolha;
        TSSLType usado;
    };
    // The keys are tried in the order 1.2, 1.1, 1.0, all. A missing version key counts as TRUE, so
    // switching off 1.2 alone chooses 1.1. LT_all must be written to count, and with nothing
    // chosen the result is 1.2 again. A value other than the exact TRUE, such as true, switches
    // its key off.
    const Caso casos[] = {
        {nullptr, TSSLType::LT_TLSv1_2, TSSLType::LT_TLSv1_2},
        {"[OUTRA]\nX=1\n", TSSLType::LT_TLSv1_2, TSSLType::LT_TLSv1_2},
        {"[CONEXAO]\nLT_TLSv1_2=FALSE\n", TSSLType::LT_TLSv1_1, TSSLType::LT_TLSv1_2},
        {"[CONEXAO]\nLT_TLSv1_2=FALSE\nLT_TLSv1_1=FALSE\n", TSSLType::LT_TLSv1, TSSLType::LT_TLSv1_2},
        {"[CONEXAO]\nLT_TLSv1_2=FALSE\nLT_TLSv1_1=FALSE\nLT_TLSv1_0=FALSE\nLT_all=TRUE\n", TSSLType::LT_all,
         TSSLType::LT_all},
        {"[CONEXAO]\nLT_TLSv1_2=FALSE\nLT_TLSv1_1=FALSE\nLT_TLSv1_0=FALSE\n", TSSLType::LT_TLSv1_2,
         TSSLType::LT_TLSv1_2},
        {"[CONEXAO]\nLT_TLSv1_2=true\n", TSSLType::LT_TLSv1_1, TSSLType::LT_TLSv1_2}, // exact, case-sensitive
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.conteudo ? caso.conteudo : "(sem arquivo)");
        TempDir pasta;
        // A null content leaves the folder empty, which differs from the second row, where the
        // file exists without the section.
        if (caso.conteudo)
            pasta.write(QStringLiteral("configuração.ini"), QByteArray(caso.conteudo));
        const TSSLType escolha = ConfiguracaoTLS::escolhaDoArquivo(pasta.path());
        EXPECT_EQ(escolha, caso.escolha);
        // The choice read from the file and the version used are kept apart: 1.0 and 1.1 are
        // raised to 1.2, while LT_all passes unchanged.
        EXPECT_EQ(ConfiguracaoTLS::efetivo(escolha), caso.usado);
    }
}

// The path is built from the access key and the issuer's name. In this key the digits 2308 after
// the leading 35 give 2023/Agosto, and the nine digits 000001234 after model 55 and series 001
// give the file name.
TEST(CopiaXmlFornecedorTest, FolderOfYearMonthAndIssuerNeverLeavesTheRoot) {
    const QString chave = QStringLiteral("35230811222333000181550010000012341123456789");
    struct Caso {
        const char* emitente;
        const char* relativo;
    };
    // The issuer must end up as a single folder name in upper case. A slash becomes a hyphen, a
    // backslash or line break an underscore, and a name consisting of two dots is replaced by an
    // underscore, since it would otherwise climb to the parent folder.
    const Caso casos[] = {
        {"ABC / FILIAL", "2023/Agosto/ABC - FILIAL/000001234.xml"},
        {"../../etc", "2023/Agosto/..-..-ETC/000001234.xml"},
        {"..", "2023/Agosto/_/000001234.xml"},
        {"a\\b\nc", "2023/Agosto/A_B_C/000001234.xml"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.emitente);
        EXPECT_EQ(CopiaXmlFornecedor::arquivoDaNota(QStringLiteral("/raiz"), chave,
                                                    QString::fromUtf8(caso.emitente)),
                  QStringLiteral("/raiz/") + QString::fromUtf8(caso.relativo));
    }
    // A key that is not an access key gives an empty path, which callers have to treat as nothing
    // to write.
    EXPECT_TRUE(CopiaXmlFornecedor::arquivoDaNota(QStringLiteral("/raiz"), QStringLiteral("../../x"),
                                                  QStringLiteral("ABC"))
                    .isEmpty());
}

// Goes the whole way: a note and its XML are stored through the server, copied to a folder, and
// found marked on the second copy.
TEST_F(AppCore, SupplierXmlIsCopiedAndMarkedIntegrated) {
    const QString chave = QStringLiteral("35230811222333000181550010000012341123456789");
    TFDMemTable nfe;
    nfe.FieldDefs().Add(QStringLiteral("NFE_ID"), TFieldType::ftInteger);
    nfe.FieldDefs().Add(QStringLiteral("NFE_FK_EMPRESA"), TFieldType::ftInteger);
    nfe.FieldDefs().Add(QStringLiteral("NFE_CHAVE"), TFieldType::ftString, 44);
    nfe.FieldDefs().Add(QStringLiteral("NFE_RAZAO_EMIT"), TFieldType::ftString, 60);
    nfe.FieldDefs().Add(QStringLiteral("NFE_INTEGRADO"), TFieldType::ftString, 2);
    nfe.CreateDataSet();
    TRestEntityTarvelin nfes(servidor->config(), QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
    // The condition 1=2 matches no row, so the table starts empty and holds just the note appended
    // below when it is sent with put.
    nfes.get(nfe, QStringLiteral(
                      "SELECT NFE_ID,NFE_FK_EMPRESA,NFE_CHAVE,NFE_RAZAO_EMIT,NFE_INTEGRADO FROM dbo.NFE "
                      "WHERE 1=2"));
    // Links the two tables: the XML row below refers to this id, and without the match the copy
    // would find no content for the note.
    const int idNota = 9001;
    nfe.Append();
    nfe.FieldByName(QStringLiteral("NFE_ID"))->SetAsInteger(idNota);
    nfe.FieldByName(QStringLiteral("NFE_FK_EMPRESA"))->SetAsInteger(1);
    nfe.FieldByName(QStringLiteral("NFE_CHAVE"))->SetAsString(chave);
    // Contains slashes and a leading step up on purpose. The expected folder below is the single
    // name ..-FORNECEDOR-SA.
    nfe.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->SetAsString(QStringLiteral("../Fornecedor/SA"));
    // N marks the note as not yet integrated, which makes it eligible for the first copy.
    nfe.FieldByName(QStringLiteral("NFE_INTEGRADO"))->SetAsString(QStringLiteral("N"));
    nfe.Post();
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(nfes.put(nfe)));

    TFDMemTable xml;
    xml.FieldDefs().Add(QStringLiteral("NFEXML_ID"), TFieldType::ftInteger);
    xml.FieldDefs().Add(QStringLiteral("NFEXML_FK_NFE"), TFieldType::ftInteger);
    xml.FieldDefs().Add(QStringLiteral("NFEXML_TP_ARQUIVO"), TFieldType::ftString, 1);
    xml.FieldDefs().Add(QStringLiteral("NFEXML_ARQUIVO"), TFieldType::ftBlob);
    xml.CreateDataSet();
    TRestEntityTarvelin xmls(servidor->config(), QStringLiteral("NFE_XML"), QStringLiteral("NFEXML_ID"));
    xmls.get(xml, QStringLiteral(
                      "SELECT NFEXML_ID,NFEXML_FK_NFE,NFEXML_TP_ARQUIVO,NFEXML_ARQUIVO FROM dbo.NFE_XML "
                      "WHERE 1=2"));
    xml.Append();
    xml.FieldByName(QStringLiteral("NFEXML_ID"))->SetAsInteger(9002);
    xml.FieldByName(QStringLiteral("NFEXML_FK_NFE"))->SetAsInteger(idNota);
    xml.FieldByName(QStringLiteral("NFEXML_TP_ARQUIVO"))->SetAsString(QStringLiteral("1"));
    // Stored as UTF-8 bytes with accented letters, so the comparison with the file also shows that
    // no text conversion took place on the way.
    xml.FieldByName(QStringLiteral("NFEXML_ARQUIVO"))
        ->SetAsBytes(QStringLiteral("<nfeProc>ação</nfeProc>").toUtf8());
    xml.Post();
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(xmls.put(xml)));

    TempDir pasta;
    EXPECT_EQ(CopiaXmlFornecedor::copiar(servidor->config(), QStringLiteral("1"), pasta.path()).gravados, 1);
    const QString arquivo = pasta.file(QStringLiteral("2023/Agosto/..-FORNECEDOR-SA/000001234.xml"));
    EXPECT_EQ(TempDir::read(arquivo), QStringLiteral("<nfeProc>ação</nfeProc>").toUtf8());
    QStringList todos;
    // Walks all subfolders and hidden files too, so a stray temporary file or a second copy
    // elsewhere under the folder would fail the test.
    for (QDirIterator it(pasta.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        todos << it.next();
    EXPECT_EQ(todos, QStringList({arquivo}));

    // Same company and same folder: nothing is written again, because the first copy changed the
    // mark on the server.
    EXPECT_EQ(CopiaXmlFornecedor::copiar(servidor->config(), QStringLiteral("1"), pasta.path()).gravados, 0)
        << "marked integrated";
    EXPECT_EQ(CopiaXmlFornecedor::copiar(servidor->config(), QStringLiteral("1"),
                                         pasta.file(QStringLiteral("nao-existe")))
                  .gravados,
              0);
}

// A server that takes the reads but refuses every write: the files are still written, and each mark
// the server refused is reported and logged instead of being dropped.
TEST(CopiaXmlFornecedorRecusada, ARefusedMarkIsReported) {
    const QString chave = QStringLiteral("35230811222333000181550010000012341123456789");
    const QString xml = QStringLiteral("<nfeProc>recusada</nfeProc>");
    TempDir dados;
    // The seed gives the XML in Base64, the text form in which the script supplies the binary
    // column. The file written later must hold the decoded bytes.
    const QString semente = dados.write(
        QStringLiteral("nota.sql"),
        (QStringLiteral("INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_CHAVE, NFE_RAZAO_EMIT, NFE_INTEGRADO) "
                        "VALUES (77, 1, '%1', 'Fornecedor', 'N');\n"
                        "INSERT INTO NFE_XML VALUES (78, 77, '1', '%2');\n")
             .arg(chave, QString::fromLatin1(xml.toUtf8().toBase64())))
            .toUtf8());
    AppServerProcess servidor(
        {QStringLiteral("--seed"), semente, QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    auto registro = std::make_shared<RegistroMemoria>();
    TempDir pasta;

    const auto r = CopiaXmlFornecedor::copiar(servidor.config(registro), QStringLiteral("1"), pasta.path());
    // The count is of files written, so a note whose mark was refused is still included.
    EXPECT_EQ(r.gravados, 1);
    EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("2023/Agosto/FORNECEDOR/000001234.xml"))),
              xml.toUtf8());
    // Stops the test when the list is empty, since first() below needs an element.
    ASSERT_EQ(r.naoMarcadas.size(), 1);
    EXPECT_TRUE(r.naoMarcadas.first().contains(chave));
    EXPECT_TRUE(r.naoMarcadas.first().contains(QStringLiteral("Erro: gravação recusada pelo servidor.")))
        << r.naoMarcadas.first().toStdString();
    EXPECT_TRUE(r.aviso().contains(QStringLiteral("não puderam ser marcadas como integradas")))
        << r.aviso().toStdString();
    EXPECT_TRUE(registro->tudo().contains(chave)) << registro->tudo().toStdString();

    // The note was not marked, so the next copy offers it again rather than losing it.
    EXPECT_EQ(CopiaXmlFornecedor::copiar(servidor.config(), QStringLiteral("1"), pasta.path()).gravados, 1);
}

TEST(CopiaXmlFornecedorRecusada, AFailedReadIsReportedNotTakenForNoNotes) {
    auto servidor = std::make_unique<AppServerProcess>();
    auto registro = std::make_shared<RegistroMemoria>();
    const TRestServerConfig config = servidor->config(registro);
    servidor.reset(); // the address now leads nowhere
    TempDir pasta;
    const auto r = CopiaXmlFornecedor::copiar(config, QStringLiteral("1"), pasta.path());
    EXPECT_EQ(r.gravados, 0);
    EXPECT_TRUE(r.falhaLeitura.startsWith(QStringLiteral("Não foi possível ler as notas")))
        << r.falhaLeitura.toStdString();
    // With nothing written and no refused marks, the message for the user is the read failure
    // alone.
    EXPECT_EQ(r.aviso(), r.falhaLeitura);
    // One failure makes one log line, so the error is not reported again at a second level.
    EXPECT_EQ(registro->linhas().size(), 1);
}

} // namespace
