/*
 * Checks company registration, per-company configuration, the certificate picker and their windows
 * against a real server process, mostly by comparing database rows before and after. The Empresas
 * fixture starts the server on a seeded file in a temporary folder and opens the same file
 * directly, so a test acts through the server and verifies through SQL. JanelaEmpresa adds a
 * folder of generated certificates and the company window, whose picker is replaced by a canned
 * choice. Windows work in background tasks: a test queues the dialog answers, clicks, waits for
 * the tasks to end and only then reads fields, messages or rows.
 */
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "CadastroEmpresa.h"
#include "CadastroModel.h"
#include "CertificateFactory.h"
#include "ConfiguracaoSistema.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "Exception.h"
#include "FiscalDFeTokenCrypt.h"
#include "FiscalDFeWinCrypt.h"
#include "Pkcs11Token.h"
#include "QDUtils.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "SoftHsmToken.h"
#include "StoreCertificados.h"
#include "TDFeSSL.h"
#include "TFDMemTableModel.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uCadEmpresa.h"
#include "uCadUsuario.h"
#include "uConfigSistema.h"
#include "uSeletorCertificado.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <memory>

namespace {

// The macro has to expand to a string literal, as QStringLiteral accepts nothing else. Absolute
// counts and ids in the tests rest on this seed: three companies with ids 1 to 3, one profile, two
// profile rights, four user links and no INTEGRACAO row.
const QString seed = QStringLiteral(TARVELIN_SEED_EMPRESAS);
// Key for the certificate password kept in EMPRESA. The company window receives the same key in
// JanelaEmpresa, which is what lets a test decipher the password the window saved.
const QString chave = QStringLiteral("pEr#4731");

// Waits until no task belongs to the window. The count alone is not enough: results still queued
// for the window are delivered by processEvents and may start further tasks, hence the loop. The
// assertion returns from this helper only, so after a timeout of 30 seconds the calling test
// carries on with a failure recorded.
void concluir(const QObject* janela) {
    do {
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }, 30000));
        QCoreApplication::processEvents();
    } while (tarefasEmAndamentoDe(janela) > 0);
}

// Finds a widget at any depth by its object name, so renaming a widget in a window breaks the
// tests that ask for it. The name is printed when nothing of that type is found.
template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    T* w = janela.findChild<T*>(QLatin1String(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// Session of a staff user, whom the windows let edit even with a null profile. The argument
// changes the company id alone; name, CNPJ and city stay those of company 1.
TDadosBasico funcionario(const QString& empresa = QStringLiteral("1")) {
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("1");
    d.UsuarioLogadoNome = QStringLiteral("SUPORTE TARVELIN");
    d.UsuarioFuncionarioVesk = QStringLiteral("S");
    d.EmpresaAtivaID = empresa;
    d.EmpresaAtivaRazao = QStringLiteral("ALFA COMERCIO LTDA");
    d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
    d.EmpresaAtivaMunicipio = QStringLiteral("São Paulo");
    d.EmpresaAtivaUF = QStringLiteral("SP");
    return d;
}

// Built on first use and shared by every test in the process.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// The stored form read back from the database: the blob holds the Base64 text of the PFX.
QByteArray pfxGuardado(const QVariant& blob) {
    return QByteArray::fromBase64(blob.toByteArray());
}

// The members below are destroyed in reverse order: the database handle first, then the server,
// then the folder that holds the file both were using. Keep that order when adding members.
class Empresas : public ::testing::Test {
protected:
    // Called by each test rather than from SetUp, so that a test can add server switches such as a
    // refused table. The server is started on the file before Banco opens it.
    void iniciar(const QStringList& extras = {}) {
        arquivoBanco = pasta->file(QStringLiteral("principal.db"));
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--db"), arquivoBanco, QStringLiteral("--seed"), seed} + extras);
        banco = std::make_unique<Banco>(arquivoBanco);
    }

    // Data for a new company, valid as it stands. Only the serial and the PFX come from the
    // certificate; the CNPJ and the expiry date are fixed, so tests can look the row up by
    // 11222333000262, a branch of company 1's root. The password goes in already ciphered, while
    // the PFX goes in as raw bytes and is turned into Base64 by the save.
    CadastroEmpresa::Dados nova(const CertificateFactory::Issued& cert, const QString& senha) const {
        CadastroEmpresa::Dados d;
        d.inclusao = true;
        d.usuarioLogado = 1;
        d.razao = QStringLiteral("EMPRESA TESTE LTDA");
        d.cnpj = QStringLiteral("11222333000262");
        d.serie = cert.serialHex;
        d.situacao = QStringLiteral("A");
        d.uf = 35;
        d.cidade = 3509502;
        d.inscricaoMunicipal = QStringLiteral("998877");
        d.vencimento = QDateTime(QDate(2027, 5, 4), QTime(0, 0));
        d.senhaCifrada = TQDUtils::Criptografia(QStringLiteral("E"), senha, chave);
        d.pfx = cert.pfx;
        d.nomeArquivo = QStringLiteral("empresa-teste.pfx");
        return d;
    }

    // Runs while the fixture's members still exist, so a task that is finishing can still reach
    // the server and the dialogs.
    void TearDown() override { aguardarTarefas(); }
    // Needs iniciar first, since it reads the server's configuration. The window keeps a pointer
    // to the fixture's dialogs and therefore must not outlive the fixture.
    AmbienteCadastro ambiente() {
        AmbienteCadastro a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        return a;
    }

    // Stands in for the user: answers are queued before the action that asks for them, and each
    // message shown is kept for the test to read.
    DialogosRoteirizados dialogos;
    std::unique_ptr<TempDir> pasta = std::make_unique<TempDir>();
    QString arquivoBanco;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
};

// One save has to create five things: the company, its ADMINISTRADOR profile, that profile's
// rights, the link of the user who registered it, and the integration row.
TEST_F(Empresas, NovaEmpresaGravaSeuPerfilVinculoEIntegracao) {
    iniciar();
    const auto cert = fabrica().company("s3nh@ 1");
    // Throws when the password does not open the file, so a bad certificate stops the test here
    // and is not mistaken for a failed save.
    CadastroEmpresa::verificarPfx(cert.pfx, QStringLiteral("s3nh@ 1"));
    ASSERT_EQ(CadastroEmpresa::gravar(servidor->config(), nova(cert, QStringLiteral("s3nh@ 1"))),
              CadastroEmpresa::Resultado::Gravado);

    const auto empresas =
        banco->linhas(QStringLiteral("SELECT * FROM EMPRESA WHERE EMP_CNPJ = '11222333000262'"));
    ASSERT_EQ(empresas.size(), 1);
    const QVariantMap e = empresas.first();
    const qlonglong id = e.value("EMP_ID").toLongLong();
    // The seed ends at id 3, so 100 shows that the id is not taken as the highest one plus one.
    EXPECT_EQ(id, 100);
    EXPECT_EQ(e.value("EMP_VERSAO_SCHEMA").toString(), "4.00");
    EXPECT_EQ(e.value("EMP_VERSAO_SHEMA_CTE").toString(), "3.00");
    EXPECT_EQ(e.value("EMP_RAZAO").toString(), "EMPRESA TESTE LTDA");
    EXPECT_EQ(e.value("EMP_CERTIFICADO").toString(), cert.serialHex);
    EXPECT_TRUE(e.value("EMP_DATA_VENC_CERT").toString().startsWith("2027-05-04"));
    // The column holds Base64 text, which is decoded before it is compared with the original
    // bytes.
    EXPECT_EQ(pfxGuardado(e.value("EMP_ARQ_CERTIFICADO")), cert.pfx);
    EXPECT_EQ(e.value("EMP_NOME_ARQUIVO").toString(), "empresa-teste.pfx");
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"), e.value("EMP_SENHA_CERTIFICADO").toString(), chave),
              "s3nh@ 1");

    const auto perfis =
        banco->linhas(QStringLiteral("SELECT * FROM PERFIL_USUARIO WHERE PERF_FK_EMPRESA = %1").arg(id));
    ASSERT_EQ(perfis.size(), 1);
    EXPECT_EQ(perfis.first().value("PERF_DESCRICAO").toString(), "ADMINISTRADOR");
    const qlonglong perfil = perfis.first().value("PERF_ID").toLongLong();
    const auto direitos =
        banco->linhas(QStringLiteral("SELECT * FROM PERFIL_USUARIO_DIREITO WHERE PUD_FK_PERFIL_USUARIO = %1 "
                                     "AND PUD_PERMISSAO_ACESSAR = 'S' AND PUD_PERMISSAO_EDITAR = 'S'")
                          .arg(perfil));
    // Compares with the number of program options instead of a constant: one right per option,
    // each with both access and edit granted. Adding an option to the seed keeps this valid.
    EXPECT_EQ(direitos.size(), banco->contarTabela(QStringLiteral("OPCAO_PROGRAMA")));
    const auto vinculos =
        banco->linhas(QStringLiteral("SELECT * FROM USUARIO_EMPRESA WHERE USUEMP_FK_EMPRESA = %1").arg(id));
    ASSERT_EQ(vinculos.size(), 1);
    EXPECT_EQ(vinculos.first().value("USUEMP_FK_USUARIO").toLongLong(), 1);
    EXPECT_EQ(vinculos.first().value("USUEMP_PERMISSAO_ACESSO").toString(), "T");
    // The link has to point at the profile created by this same save, not at the seeded one.
    EXPECT_EQ(vinculos.first().value("USUEMP_FK_PERFIL_USUARIO").toLongLong(), perfil);
    const QVariantMap integracao =
        banco->linha(QStringLiteral("SELECT * FROM INTEGRACAO WHERE INTEG_FK_EMPRESA = %1").arg(id));
    // Three flags checked at once: the joined text equals SSS when each of them holds S, and a
    // blank flag would leave it shorter.
    EXPECT_EQ(integracao.value("INTEG_PRODUTO").toString() + integracao.value("INTEG_FORNECEDOR").toString() +
                  integracao.value("INTEG_RELACAO").toString(),
              "SSS");

    // The same CNPJ again: nothing is written.
    const qlonglong antes = banco->contarTabela(QStringLiteral("EMPRESA"));
    EXPECT_EQ(CadastroEmpresa::gravar(servidor->config(), nova(cert, QStringLiteral("s3nh@ 1"))),
              CadastroEmpresa::Resultado::JaCadastrado);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), antes);
    // One seeded profile plus the one from the first save; the repeated save must not have left a
    // profile behind.
    EXPECT_EQ(banco->contarTabela(QStringLiteral("PERFIL_USUARIO")), 2);
}

// The save spans several tables, so a refusal halfway has to remove the rows already written. Each
// round makes the server refuse one table and then expects the seed's own counts.
TEST_F(Empresas, PassoRecusadoDesfazOQueEstaGravacaoEscreveu) {
    for (const char* tabela : {"USUARIO_EMPRESA", "INTEGRACAO", "PERFIL_USUARIO_DIREITO"}) {
        SCOPED_TRACE(tabela);
        // Every round needs a fresh seed. The handle and the server are released before their
        // folder is replaced, in the same order in which the fixture destroys them.
        banco.reset();
        servidor.reset();
        pasta = std::make_unique<TempDir>();
        iniciar({QStringLiteral("--refuse-table"), QString::fromLatin1(tabela)});
        const auto cert = fabrica().company();
        EXPECT_THROW(CadastroEmpresa::gravar(servidor->config(), nova(cert, QStringLiteral("1234"))),
                     EErroGravacao);
        // Back to the seed in all five tables: 3 companies, 1 profile, 2 rights, 4 links and 0
        // integrations. A higher number means that a row of the failed save survived.
        EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), 3);
        EXPECT_EQ(banco->contarTabela(QStringLiteral("PERFIL_USUARIO")), 1);
        EXPECT_EQ(banco->linha(QStringLiteral("SELECT COUNT(*) AS N FROM PERFIL_USUARIO_DIREITO"))
                      .value("N")
                      .toLongLong(),
                  2);
        EXPECT_EQ(banco->contarTabela(QStringLiteral("USUARIO_EMPRESA")), 4);
        EXPECT_EQ(banco->contarTabela(QStringLiteral("INTEGRACAO")), 0);
    }
}

// The undo refused as well: the row it could not delete is named in the log, for whoever tidies the
// server.
TEST_F(Empresas, DesfazerRecusadoDeixaNoLogALinhaQueFicou) {
    // The first write is accepted and the later ones are refused, including the delete that would
    // undo it. The company row therefore stays in the database.
    iniciar({QStringLiteral("--refuse-writes-after"), QStringLiteral("1")});
    // Handed to the server configuration below, so that what the save logs can be read here.
    const auto registro = std::make_shared<RegistroMemoria>();
    const auto cert = fabrica().company();
    EXPECT_THROW(CadastroEmpresa::gravar(servidor->config(registro), nova(cert, QStringLiteral("1234"))),
                 EErroGravacao);
    const auto empresas =
        banco->linhas(QStringLiteral("SELECT EMP_ID FROM EMPRESA WHERE EMP_CNPJ = '11222333000262'"));
    ASSERT_EQ(empresas.size(), 1);
    // The id comes from the row really left behind, not from a constant. The text is searched
    // rather than compared whole because the reason follows the colon.
    EXPECT_TRUE(registro->tudo().contains(
        QStringLiteral("A linha %1 de EMPRESA gravada por um cadastro que falhou ficou no servidor: ")
            .arg(empresas.first().value("EMP_ID").toLongLong())))
        << registro->tudo().toStdString();
}

// An edit that brings neither a file nor a password must leave the stored ones alone instead of
// blanking them.
TEST_F(Empresas, EdicaoSemArquivoESemSenhaGuardaCertificadoESenha) {
    iniciar();
    const auto cert = fabrica().company("1234");
    const QByteArray guardado = cert.pfx.toBase64();
    const QString senhaCifrada = TQDUtils::Criptografia(QStringLiteral("E"), QStringLiteral("1234"), chave);
    {
        // Gives company 1 a real certificate and password straight in the file, without going
        // through the save under test. The block closes this handle before the server is asked to
        // write.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(arquivoBanco.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "UPDATE EMPRESA SET EMP_ARQ_CERTIFICADO = ?, EMP_SENHA_CERTIFICADO = ? "
                                     "WHERE EMP_ID = 1",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the statement does not
        // depend on how long the buffer lives.
        sqlite3_bind_blob(st, 1, guardado.constData(), int(guardado.size()), SQLITE_TRANSIENT);
        const QByteArray s = senhaCifrada.toUtf8();
        sqlite3_bind_text(st, 2, s.constData(), int(s.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // The PFX, its file name and the password are deliberately left unset: this is what the window
    // sends when the user changes only the other fields.
    CadastroEmpresa::Dados d;
    d.id = 1;
    d.usuarioLogado = 1;
    d.razao = QStringLiteral("ALFA COMERCIO E SERVICOS LTDA");
    d.cnpj = QStringLiteral("11222333000181");
    d.serie = QStringLiteral("SERIE-ALFA");
    d.situacao = QStringLiteral("A");
    d.uf = 35;
    d.cidade = 3550308;
    const qlonglong antes = banco->contarTabela(QStringLiteral("EMPRESA"));
    ASSERT_EQ(CadastroEmpresa::gravar(servidor->config(), d), CadastroEmpresa::Resultado::Gravado);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), antes);
    const QVariantMap e = banco->linha(QStringLiteral("SELECT * FROM EMPRESA WHERE EMP_ID = 1"));
    EXPECT_EQ(e.value("EMP_RAZAO").toString(), "ALFA COMERCIO E SERVICOS LTDA");
    // Compared as stored, in Base64, since the column must come out byte for byte the same.
    EXPECT_EQ(e.value("EMP_ARQ_CERTIFICADO").toByteArray(), guardado);
    EXPECT_EQ(e.value("EMP_SENHA_CERTIFICADO").toString(), senhaCifrada);
    // The file name and the CNAE are not in the data sent, so the values expected here are the
    // seed's. They show that the update touches no column it was given no value for.
    EXPECT_EQ(e.value("EMP_NOME_ARQUIVO").toString(), "alfa.pfx");
    EXPECT_EQ(e.value("EMP_CNAE").toString(), "4711001");
    EXPECT_EQ(e.value("EMP_VERSAO_SCHEMA").toString(), "4.00");
}

// Each kind of bad file has to be refused with a message that tells the user what is wrong with
// it.
TEST(CadastroEmpresaPfx, ArquivoRecusadoComAMensagemDoCertificado) {
    const auto cert = fabrica().company("1234");
    CertificateFactory::Options semChave;
    // Produces a file that opens with its password but carries no private key, so only the key
    // check can refuse it.
    semChave.withoutKey = true;
    const auto soCertificado = fabrica().issue(semChave, "1234");
    // The message column holds a fragment of the expected text, so wording around it may change
    // without breaking the test.
    const struct {
        const char* caso;
        QByteArray pfx;
        QString senha;
        const char* mensagem;
    } casos[] = {
        {"não é PFX", QByteArray("PNG não é certificado"), QStringLiteral("1234"), "não são válidos"},
        {"senha errada", cert.pfx, QStringLiteral("errada"), "Senha informada está errada"},
        {"sem chave", soCertificado.pfx, QStringLiteral("1234"), "Chave Privada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A try block in place of EXPECT_THROW, because the message has to be read. ADD_FAILURE is
        // reached only when the file was accepted.
        try {
            CadastroEmpresa::verificarPfx(c.pfx, c.senha);
            ADD_FAILURE() << "aceito";
        } catch (const Exception& e) {
            EXPECT_TRUE(mensagemDe(e).contains(QString::fromUtf8(c.mensagem))) << mensagemDe(e).toStdString();
        }
    }
    // The counterpart of the cases above: the same certificate with its right password passes, so
    // the refusals come from what each case altered.
    EXPECT_NO_THROW(CadastroEmpresa::verificarPfx(cert.pfx, QStringLiteral("1234")));
}

// Text typed by the user ends up inside an SQL statement, so quotes and LIKE wildcards must be
// searched for as ordinary characters.
TEST_F(Empresas, PesquisaPorCnpjComMascaraEPorTextoHostil) {
    iniciar();
    // Field 1 searches the CNPJ and ignores the mask: 555.666 finds company 2. Field 0 searches
    // text. Treated as a wildcard, the percent sign would bring all three companies, as the empty
    // text does; taken literally it finds company 3 alone. A quote left as it is would end the SQL
    // string early.
    const struct {
        int campo;
        const char* texto;
        QList<qlonglong> ids;
    } casos[] = {
        {1, "11.222.333/0001-81", {1}},
        {1, "555.666", {2}},
        {0, "'", {3}},
        {0, "%", {3}},
        {0, "_", {3}},
        {0, "", {1, 2, 3}},
        {0, "50%_A", {3}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        TFDMemTable lista;
        TRestEntityTarvelin entidade(servidor->config(), QString(), QString());
        entidade.ler(lista, CadastroEmpresa::sqlLista(1, c.campo, QString::fromUtf8(c.texto), 0));
        QList<qlonglong> ids;
        // Rows whose id is not above zero are skipped. The lists are compared in order, so the
        // expected 1, 2, 3 also fixes the sorting.
        for (lista.First(); !lista.Eof(); lista.Next())
            if (const qlonglong id = lista.FieldByName(QStringLiteral("EMP_ID"))->AsLargeInt(); id > 0)
                ids << id;
        EXPECT_EQ(ids, c.ids);
    }
    // The user under profile 12 sees only the company linked to him.
    TFDMemTable lista;
    TRestEntityTarvelin entidade(servidor->config(), QString(), QString());
    entidade.ler(lista, CadastroEmpresa::sqlLista(2, 0, QString(), 1));
    EXPECT_EQ(lista.RecordCount(), 1);
}

namespace cfg = ConfiguracaoSistema;

// Loading the configuration of a company that has none creates the row with its defaults. A second
// load must find that row and not add another.
TEST_F(Empresas, ConfiguracaoCriadaUmaVezComSeusPadroes) {
    iniciar();
    const auto c = cfg::carregar(servidor->config(), 2, 1);
    EXPECT_TRUE(c.criada);
    const auto linhas = banco->linhas(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 2"));
    ASSERT_EQ(linhas.size(), 1);
    const QVariantMap r = linhas.first();
    EXPECT_EQ(r.value("CONFIG_AMBIENTE_WEBSERVICE").toString(), "H");
    EXPECT_EQ(r.value("CONFIG_ULT_NSU").toDouble(), 0);
    EXPECT_EQ(r.value("CONFIG_UTL_NSU_CTE").toDouble(), 0);
    // Joined so that one comparison covers the three flags, each of which defaults to N.
    EXPECT_EQ(r.value("CONFIG_USAR_CAPICOM").toString() + r.value("CONFIG_USAR_CENTRO_CUSTO").toString() +
                  r.value("CONFIG_RELACAO_PROD_DESC").toString(),
              "NNN");
    EXPECT_FALSE(cfg::carregar(servidor->config(), 2, 1).criada);
    // Company 1's row comes from the seed and company 2's was created by the first load; the
    // second load added none.
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CONFIGURACAO")), 2);
}

// The save receives both the typed values and what was loaded earlier, so it can tell a counter
// the user changed from one that changed in the database meanwhile.
TEST_F(Empresas, ConfiguracaoGravadaGuardaDataEContadorQueOUsuarioNaoMudou) {
    iniciar();
    const auto lida = cfg::carregar(servidor->config(), 1, 1);
    ASSERT_FALSE(lida.criada);
    EXPECT_EQ(lida.nsuNFe, 1200);
    EXPECT_EQ(lida.nsuCTe, 340);
    ASSERT_TRUE(lida.dataInicio.has_value());
    // A consultation moves the NF-e counter on while the window is open.
    Banco(arquivoBanco)
        .linhas(QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_ULT_NSU = 1250 WHERE CONFIG_FK_EMP = 1"));
    // The NF-e counter is typed just as it was loaded, the CT-e counter is emptied and the folder
    // holds only blanks.
    cfg::Valores v;
    v.nsuNFe = QStringLiteral("1200");
    v.nsuCTe = QString();
    v.pastaFornecedor = QStringLiteral("   ");
    v.producao = true;
    // Company 1, saved by user 7. The loaded values go along as the basis for deciding what the
    // user changed.
    const auto ativa = cfg::gravar(servidor->config(), 1, 7, v, lida);
    EXPECT_EQ(ativa.ambiente, "P");
    const QVariantMap r = banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"));
    // Loaded as 1200 and typed as 1200, so it counts as untouched and the 1250 written meanwhile
    // stays. The CT-e counter went from 340 to empty, which is a change and is stored as 0.
    EXPECT_EQ(r.value("CONFIG_ULT_NSU").toDouble(), 1250);
    EXPECT_EQ(r.value("CONFIG_UTL_NSU_CTE").toDouble(), 0);
    EXPECT_TRUE(r.value("CONFIG_DATA_INICIO_CONSULTA").toString().startsWith("2026-03-01"));
    EXPECT_EQ(r.value("CONFIG_PATH_GRAVAR_XML_ENT").toString(), "");
    EXPECT_EQ(r.value("CONFIG_FK_USUARIO").toLongLong(), 7);
}

// An NSU is digits only, fifteen at most. Exponents, signs, decimals and inner blanks are refused
// as a whole, never read up to the first odd character.
TEST_F(Empresas, ConfiguracaoRecusaNsuInvalidoSemGravar) {
    iniciar();
    const auto lida = cfg::carregar(servidor->config(), 1, 1);
    const auto antes = banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"));
    for (const char* nsu : {"1e5", "1234567890123456", "-5", "12.5", " 1 2"}) {
        SCOPED_TRACE(nsu);
        cfg::Valores v;
        v.nsuNFe = QString::fromLatin1(nsu);
        EXPECT_THROW(cfg::gravar(servidor->config(), 1, 1, v, lida), Exception);
        // The whole row is compared, so a save that wrote other columns before refusing the NSU
        // would show up here.
        EXPECT_EQ(banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1")), antes);
    }
    // Fifteen nines is the largest value accepted; one digit more is among the refused cases
    // above.
    EXPECT_EQ(cfg::lerNsu(QStringLiteral("999999999999999"), QStringLiteral("x")), 999999999999999LL);
    cfg::Valores longo;
    // An overlong folder is refused like a bad counter, not shortened to fit its column.
    longo.pastaFornecedor = QString(201, u'a');
    EXPECT_THROW(cfg::gravar(servidor->config(), 1, 1, longo, lida), Exception);
}

// The five folder lists share the same functions and differ in their table, so each goes through
// the same add, refuse and remove sequence.
TEST_F(Empresas, ListasDePastasAdicionamRecusamERemovemSoASua) {
    iniciar();
    const auto config = servidor->config();
    const struct {
        cfg::Lista lista;
        const char* tabela;
    } listas[] = {{cfg::Lista::CopiaNFe, "CONFIGURACAO_DIR_NFE"},
                  {cfg::Lista::CopiaCTe, "CONFIGURACAO_DIR_CTE"},
                  {cfg::Lista::NFeSaida, "CONFIGURACAO_NFE_SAIDA_DIR"},
                  {cfg::Lista::CTeSaida, "CONFIGURACAO_DIR_CTE_SAIDA"},
                  {cfg::Lista::Servicos, "CONFIGURACAO_DIR_SERVICOS"}};
    for (const auto& l : listas) {
        SCOPED_TRACE(l.tabela);
        const QString tabela = QString::fromLatin1(l.tabela);
        const qlonglong antes = banco->contarTabela(tabela);
        // Blanks around the path are trimmed before it is stored. That is why the same path
        // without blanks counts as a duplicate just below.
        cfg::adicionarPasta(config, l.lista, 1, 1, QStringLiteral("  /dados/novo  "));
        EXPECT_EQ(banco->contarTabela(tabela), antes + 1);
        try {
            cfg::adicionarPasta(config, l.lista, 1, 1, QStringLiteral("/dados/novo"));
            ADD_FAILURE() << "duplicada aceita";
        } catch (const Exception& e) {
            EXPECT_EQ(mensagemDe(e), cfg::mensagemDuplicada(l.lista));
        }
        // Once trimmed, this path is empty, and an empty path is refused.
        EXPECT_THROW(cfg::adicionarPasta(config, l.lista, 1, 1, QStringLiteral("   ")), Exception);
        EXPECT_THROW(cfg::adicionarPasta(config, l.lista, 1, 1, QString(201, u'p')), Exception);
        EXPECT_EQ(banco->contarTabela(tabela), antes + 1);
        const auto pastas = cfg::lerPastas(config, l.lista, 1);
        ASSERT_FALSE(pastas.isEmpty());
        // The folder just added is expected last in the list, and its id is used for the removal.
        EXPECT_EQ(pastas.last().caminho, "/dados/novo");
        // The same id in another list or company is not touched.
        EXPECT_THROW(cfg::removerPasta(config, l.lista, 2, pastas.last().id), EErroGravacao);
        // With the right company the removal takes exactly one row, which brings the table back to
        // its starting count.
        cfg::removerPasta(config, l.lista, 1, pastas.last().id);
        EXPECT_EQ(banco->contarTabela(tabela), antes);
    }
    // The seeded folders are still there once every list has been exercised, so no removal reached
    // a row it did not own.
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CONFIGURACAO_DIR_NFE")), 1);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CONFIGURACAO_NFE_SAIDA_DIR")), 1);
}

// Follows one window through loading, adding a folder, two refused saves and a good one.
TEST_F(Empresas, JanelaDeConfiguracaoMostraGravaEVolta) {
    iniciar();
    // Not const: the window writes the saved environment back into this object, which is read
    // again at the end. It is declared before the window so that it outlives it.
    TDadosBasico dados = funcionario();
    TfrmConfigSistema janela(ambiente());
    janela.preparar(dados, nullptr);
    // The fields are filled by a background task, so nothing can be read from the window before
    // this wait.
    concluir(&janela);
    EXPECT_EQ(janela.estado(), TfrmConfigSistema::TState::tsEdit);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtNSUNFe")->text(), "1200");
    EXPECT_TRUE(filho<QCheckBox>(janela, "cbkAmbienteWebService")->isChecked());
    EXPECT_EQ(filho<QTableWidget>(janela, "gridCopiaNFe")->rowCount(), 1);
    // The CT-e copy list's browse button fills its field.
    dialogos.responderPasta(QStringLiteral("/dados/copia-cte-2"));
    // The folder answer has to be queued before this click, which asks for it at once.
    filho<QToolButton>(janela, "EllipsesEditButton5")->click();
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDirCopiaXMLCTe")->text(), "/dados/copia-cte-2");
    filho<QPushButton>(janela, "btnAddCopiaCTe")->click();
    concluir(&janela);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CONFIGURACAO_DIR_CTE")), 2);
    EXPECT_EQ(filho<QTableWidget>(janela, "gridCopiaCTe")->rowCount(), 2);

    // Saves a picture of the window only when the variable names a folder; normal runs skip it.
    if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
        EXPECT_TRUE(janela.grab().save(destino + QStringLiteral("/configuracao.png")));
    }

    // The text is not a valid NSU, so the save has to fail with an error message and leave the
    // stored 340 alone.
    filho<QLineEdit>(janela, "edtUltimoNSUCte")->setText(QStringLiteral("1e5"));
    filho<QPushButton>(janela, "btnSalvar")->click();
    concluir(&janela);
    ASSERT_FALSE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro)
                    .last()
                    .startsWith("Ocorreu um erro ao tentar atualizar os dados. \r"));
    EXPECT_EQ(
        banco->linha(QStringLiteral("SELECT CONFIG_UTL_NSU_CTE FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"))
            .value("CONFIG_UTL_NSU_CTE")
            .toDouble(),
        340);
    // Sixteen digits are refused whole, not cut to fifteen.
    filho<QLineEdit>(janela, "edtUltimoNSUCte")->setText(QStringLiteral("1234567890123456"));
    // The field itself must accept all sixteen characters. If it cut the text to fifteen digits,
    // the save would take a wrong but valid number.
    EXPECT_EQ(filho<QLineEdit>(janela, "edtUltimoNSUCte")->text().size(), 16);
    filho<QPushButton>(janela, "btnSalvar")->click();
    concluir(&janela);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), 2);
    filho<QLineEdit>(janela, "edtUltimoNSUCte")->clear();
    filho<QCheckBox>(janela, "cbkAmbienteWebService")->setChecked(false);
    filho<QPushButton>(janela, "btnSalvar")->click();
    concluir(&janela);
    EXPECT_EQ(dados.EmpresaAtivaAmbiente, "H");
    // The whole list is compared: these two messages in this order, and none from the two refused
    // saves.
    EXPECT_EQ(
        dialogos.mensagens(TipoMensagem::Informacao),
        QStringList({QStringLiteral("Dados gravado com sucesso!"),
                     QStringLiteral("Para que as alterações tenha efeito, ative a empresa novamente!")}));
    const QVariantMap r = banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"));
    EXPECT_EQ(r.value("CONFIG_AMBIENTE_WEBSERVICE").toString(), "H");
    EXPECT_EQ(r.value("CONFIG_UTL_NSU_CTE").toDouble(), 0);
    // The NF-e counter was never edited, so it keeps its seeded 1200 while the emptied CT-e
    // counter becomes 0.
    EXPECT_EQ(r.value("CONFIG_ULT_NSU").toDouble(), 1200);
}

// A user who may open the configuration but not change it sees the values with the controls
// disabled.
TEST_F(Empresas, JanelaDeConfiguracaoSemDireitoMostraENaoGrava) {
    iniciar();
    TDadosBasico dados = funcionario();
    dados.UsuarioLogadoID = QStringLiteral("2");
    dados.UsuarioFuncionarioVesk = QStringLiteral("N");
    const TPerfilUsuario perfil(servidor->config(), QStringLiteral("1"), QStringLiteral("12"));
    // The case depends on the profile having access; without it the test would be about something
    // else.
    ASSERT_TRUE(perfil.ConfigSistemaAcesso);
    TfrmConfigSistema janela(ambiente());
    janela.preparar(dados, &perfil);
    concluir(&janela);
    EXPECT_EQ(filho<QLineEdit>(janela, "edtNSUNFe")->text(), "1200");
    EXPECT_EQ(filho<QLineEdit>(janela, "edtDirXMLPorFornecedor")->text(), "/dados/fornecedores");
    EXPECT_FALSE(filho<QWidget>(janela, "recPersonalizacao")->isEnabled());
    EXPECT_FALSE(filho<QPushButton>(janela, "btnAddNFeSaida")->isEnabled());
    const auto antes = banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1"));
    // Called directly because a click on a disabled button does nothing. This way the check inside
    // the methods is exercised as well as the disabled state.
    janela.btnSalvarClick();
    janela.adicionar(ConfiguracaoSistema::Lista::NFeSaida);
    concluir(&janela);
    // value(0) gives an empty string when no message was shown, so the comparison fails instead of
    // reading past the list.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).value(0),
              "Usuário logado não tem permissão para alterar a configuração.");
    EXPECT_EQ(banco->linha(QStringLiteral("SELECT * FROM CONFIGURACAO WHERE CONFIG_FK_EMP = 1")), antes);
    EXPECT_EQ(banco->contarTabela(QStringLiteral("CONFIGURACAO_NFE_SAIDA_DIR")), 1);
}

// The store folder of the tests: the company, a branch of its root, another root and an expired
// certificate, all without a password, as a store's files are read.
struct Store {
    Store() {
        // Issues one certificate, writes it into the folder and returns its serial, by which the
        // tests choose it. The file is closed when the lambda returns, so its bytes are on disk
        // before anyone lists the folder.
        const auto emitir = [&](const char* nome, const QString& cn, int diasDepois,
                                const QByteArray& cnpj = {}) {
            CertificateFactory::Options o;
            o.commonName = cn;
            o.daysAfter = diasDepois;
            o.otherNameCnpj = cnpj;
            const auto c = fabrica().issue(o, "");
            QFile f(pasta.file(QString::fromLatin1(nome) + QStringLiteral(".pfx")));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.pfx);
            return c.serialHex;
        };
        // The common name carries the company name and the CNPJ separated by a colon. The window
        // splits it: this one fills the CNPJ field with 11.222.333/0001-81.
        empresa = emitir("empresa", "EMPRESA TESTE LTDA:11222333000181", 365);
        filial = emitir("filial", "EMPRESA TESTE LTDA FILIAL:11222333000262", 365);
        outraRaiz = emitir("outra", "OUTRA RAIZ SA:99888777000100", 365);
        // A negative number of days puts the end of validity in the past, so this certificate is
        // already expired when issued.
        vencido = emitir("vencido", "EMPRESA VENCIDA LTDA:44555666000181", -2);
        longo = emitir("longo", "EMPRESA LONGA LTDA:77888999000181", 365);
    }
    TempDir pasta;
    QString empresa, filial, outraRaiz, vencido, longo;
};

// The installation's cipher for the passwords of the store folder.
void definirCifra() {
    // The registration is static and lasts beyond the test that makes it, until it is replaced.
    // Its key is not the one that ciphers the password in EMPRESA.
    StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
        return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
    });
}

// Picks the row of the picker whose serial column reads `serie` ("protegido" for a protected file)
// with the password typed, as a user does; the serial chosen, empty when the picker stayed open.
QString escolherNoSeletor(TfrmSeletorCertificado& seletor, const QString& serie, const QString& senha) {
    auto* grade = seletor.findChild<QTableWidget*>(QStringLiteral("gridCertificados"));
    // Column 2 holds the serial. If several rows read the same text, the last one ends up
    // selected.
    for (int r = 0; r < grade->rowCount(); ++r)
        if (grade->item(r, 2)->text() == serie)
            grade->selectRow(r);
    seletor.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(senha);
    seletor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return seletor.serieEscolhida();
}

// Opens the company window on a staff session. The members declared here are destroyed before
// those of the base, so the window goes while its server and dialogs still exist.
class JanelaEmpresa : public Empresas {
protected:
    // The server must be running and the cipher and the picker registered before the window is
    // built, since the window may use any of them from then on.
    void SetUp() override {
        iniciar();
        definirCifra();
        // Takes the place of the picker dialog: notes how many certificates were offered and
        // returns the serial the test has set. An empty serial means the user cancelled.
        TDFeWinCrypt::DefinirSeletor([this](const TListaCertificados& lista) {
            listados = lista.Count();
            return escolha;
        });
        janela = std::make_unique<TfrmCadEmpresa>(
            ambiente(), ContaEmail{},
            TfrmCadEmpresa::Chaves{QStringLiteral("Chave"), chave, store.pasta.path(), {}});
        janela->ChamaForm(funcionario(), nullptr);
    }
    // The picker lambda holds a pointer to this fixture, so it is unregistered before the fixture
    // goes away. The base then waits for the tasks still running.
    void TearDown() override {
        TDFeWinCrypt::DefinirSeletor({});
        StoreCertificados::DefinirCifra({});
        Empresas::TearDown();
    }
    // The choice is stored before the click because the window calls the picker during it.
    void escolher(const QString& serie) {
        escolha = serie;
        filho<QPushButton>(*janela, "btnSelCertificado")->click();
    }
    // Setting the text of a combo box does not emit textActivated, which Qt reserves for the
    // user's own choice. It is emitted by hand so that the window reacts to the state before a
    // city is selected.
    void localizar(const char* uf, const char* cidade) {
        auto* boxUf = filho<QComboBox>(*janela, "edtUF");
        boxUf->setCurrentText(QString::fromLatin1(uf));
        Q_EMIT boxUf->textActivated(QString::fromLatin1(uf));
        filho<QComboBox>(*janela, "edtCidade")->setCurrentText(QString::fromUtf8(cidade));
    }
    QString campo(const char* nome) { return filho<QLineEdit>(*janela, nome)->text(); }
    // Waits for the work the click started, so the result can be read on the next statement.
    void clicar(const char* nome) {
        filho<QPushButton>(*janela, nome)->click();
        concluir(janela.get());
    }
    // Text of the latest dialog of any kind, or empty when none was shown.
    QString ultimo() const {
        const auto c = dialogos.chamadas();
        return c.isEmpty() ? QString() : c.last().texto;
    }

    Store store;
    QString escolha;
    int listados = 0;
    std::unique_ptr<TfrmCadEmpresa> janela;
};

// Walks through a new registration: certificate, city, file to store, two refused passwords, the
// save, and then a duplicate.
TEST_F(JanelaEmpresa, NovaEmpresaDoCertificadoComSeuArquivo) {
    clicar("btnNovo");
    escolher(store.filial);
    // One for each file in the store folder, the expired one included: expiry does not hide a
    // certificate from the list.
    EXPECT_EQ(listados, 5);
    EXPECT_EQ(campo("edtRazao"), "EMPRESA TESTE LTDA FILIAL");
    EXPECT_EQ(campo("edtCNPJ"), "11.222.333/0002-62");
    EXPECT_EQ(campo("edtSerieCertificado"), store.filial);
    localizar("SP", "Campinas");

    // The file to store: a PFX with its own password, checked before the save.
    const auto arquivo = fabrica().company("s3nh@ 1");
    const QString caminho = pasta->file(QStringLiteral("empresa-teste.pfx"));
    {
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(arquivo.pfx);
    }
    dialogos.responderArquivo(caminho);
    clicar("btnSelArquivo");
    EXPECT_EQ(dialogos.chamadas().last().extra, "Certificado digital (*.pfx *.p12)");
    EXPECT_EQ(campo("edtArquivoCertificado"), "empresa-teste.pfx");
    // The password is tried against the chosen file before anything is saved.
    filho<QLineEdit>(*janela, "edtSenha")->setText(QStringLiteral("errada"));
    clicar("btnGravar");
    EXPECT_TRUE(ultimo().contains("Senha informada está errada")) << ultimo().toStdString();
    // Twenty-five characters, one over the limit of 24. The message is about the length and not
    // about a wrong password, so the length is checked first.
    filho<QLineEdit>(*janela, "edtSenha")->setText(QString(25, u'x'));
    clicar("btnGravar");
    EXPECT_TRUE(ultimo().contains("no máximo 24")) << ultimo().toStdString();
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), 3);

    if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
        EXPECT_TRUE(janela->grab().save(destino + QStringLiteral("/empresa-dados.png")));
    }
    filho<QLineEdit>(*janela, "edtSenha")->setText(QStringLiteral("s3nh@ 1"));
    clicar("btnGravar");
    concluir(janela.get());
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0), "Dados gravado com sucesso!");
    EXPECT_TRUE(janela->naLista());
    const QVariantMap e =
        banco->linha(QStringLiteral("SELECT * FROM EMPRESA WHERE EMP_CNPJ = '11222333000262'"));
    // The codes behind the texts chosen in the combo boxes: SP is 35 and Campinas is 3509502.
    EXPECT_EQ(e.value("EMP_FK_CIDADE").toLongLong(), 3509502);
    EXPECT_EQ(e.value("EMP_FK_UF").toLongLong(), 35);
    // The stored file is the one picked from disk, a different certificate from the one that
    // filled the form. Each must reach its own column.
    EXPECT_EQ(pfxGuardado(e.value("EMP_ARQ_CERTIFICADO")), arquivo.pfx);
    EXPECT_EQ(TQDUtils::Criptografia(QStringLiteral("D"), e.value("EMP_SENHA_CERTIFICADO").toString(), chave),
              "s3nh@ 1");
    // The list was read again and shows the new company.
    EXPECT_EQ(janela->modelo()->rowCount(), 4);

    // The company's own certificate: its CNPJ is ALFA's, already registered.
    clicar("btnNovo");
    escolher(store.empresa);
    localizar("SP", "Campinas");
    clicar("btnGravar");
    // A CNPJ already registered is shown as a warning, not as an error, and leaves the count at
    // four.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Aviso).value(0), "Empresa já cadastrada no sistema!");
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), 4);
}

// When editing, a certificate is accepted if the first eight digits of its CNPJ match the
// company's, and the company keeps its own CNPJ.
TEST_F(JanelaEmpresa, EdicaoAceitaFilialRecusaOutraRaizEGuardaOCnpj) {
    clicar("btnSearch");
    ASSERT_EQ(janela->modelo()->rowCount(), 3);
    EXPECT_EQ(janela->modelo()->data(janela->modelo()->index(0, 3), Qt::DisplayRole).toString(),
              "11.222.333/0001-81");
    if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
        EXPECT_TRUE(janela->grab().save(destino + QStringLiteral("/empresas.png")));
    }
    filho<QTableView>(*janela, "GridListaEmpresa")->selectRow(0);
    clicar("btnEditar");
    EXPECT_EQ(campo("edtID"), "1");
    // The password is not brought back to the form, even for a company that is being edited.
    EXPECT_EQ(campo("edtSenha"), "");
    EXPECT_EQ(filho<QComboBox>(*janela, "edtCidade")->currentText(), "São Paulo");
    // Root 99888777 against the company's 11222333: refused, with the form left as it was.
    escolher(store.outraRaiz);
    EXPECT_EQ(ultimo(), "Erro.\rO certificado não pertence a empresa selecionada!");
    EXPECT_EQ(campo("edtRazao"), "ALFA COMERCIO LTDA");
    // Same root 11222333, branch 0002 instead of 0001. The name and the serial are taken from the
    // certificate, but the CNPJ stays at 0001-81.
    escolher(store.filial);
    EXPECT_EQ(campo("edtRazao"), "EMPRESA TESTE LTDA FILIAL");
    EXPECT_EQ(campo("edtCNPJ"), "11.222.333/0001-81");
    clicar("btnGravar");
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0), "Dados gravado com sucesso!")
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    const QVariantMap e = banco->linha(QStringLiteral("SELECT * FROM EMPRESA WHERE EMP_ID = 1"));
    EXPECT_EQ(e.value("EMP_CERTIFICADO").toString(), store.filial);
    EXPECT_EQ(e.value("EMP_CNPJ").toString(), "11222333000181");
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), 3);
}

TEST_F(JanelaEmpresa, VencidoRecusadoELongoNaoCortado) {
    clicar("btnNovo");
    // The answer to the question about using an expired certificate, queued before the choice that
    // raises it.
    dialogos.responder(Resposta::Nao);
    escolher(store.vencido);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Confirmacao).value(0),
              "Certificado digital selecionado está vencido!\rDeseja usá-lo para obter os dados da empresa?");
    // Declining must leave the form empty, with no field filled in before the question was asked.
    EXPECT_EQ(campo("edtRazao"), "");
    EXPECT_EQ(campo("edtSerieCertificado"), "");
    escolher(store.longo);
    EXPECT_EQ(campo("edtRazao"), "EMPRESA LONGA LTDA");
    // A razão over the column's 60 characters, as a certificate may bring it: the field widens for
    // it, and the save refuses it, never cut.
    Cadastro::definirTexto(filho<QLineEdit>(*janela, "edtRazao"), QString(61, u'R'),
                           CadastroEmpresa::tamanhoRazao);
    EXPECT_EQ(campo("edtRazao").size(), 61);
    localizar("SP", "Campinas");
    clicar("btnGravar");
    EXPECT_TRUE(ultimo().contains("no máximo 60")) << ultimo().toStdString();
    EXPECT_EQ(banco->contarTabela(QStringLiteral("EMPRESA")), 3);
    // An empty serial stands for cancelling the picker, which must not clear what is already in
    // the form.
    escolha.clear();
    filho<QPushButton>(*janela, "btnSelCertificado")->click();
    EXPECT_EQ(campo("edtRazao").size(), 61);
}

// The user window opened by "Vincular usuário a empresa" offers "Novo" and "Editar" by the active
// profile's right to change users, as the main window's own user window does; staff always. A
// client's administrator (the profile every new company gets) links and edits its users there.
TEST_F(JanelaEmpresa, UsuariosDaEmpresaSeguemODireitoDoPerfilAtivo) {
    // The client's own company, registered by the client: its ADMINISTRADOR profile has every right.
    CadastroEmpresa::Dados propria = nova(fabrica().company("1234"), QStringLiteral("1234"));
    // Registered by user 2 rather than by staff, as a client would do it.
    propria.usuarioLogado = 2;
    ASSERT_EQ(CadastroEmpresa::gravar(servidor->config(), propria), CadastroEmpresa::Resultado::Gravado);
    // The profile's id is assigned by the server, so it is looked up through the CNPJ of the new
    // company.
    const QVariantMap admin = banco->linha(QStringLiteral(
        "SELECT P.PERF_ID, P.PERF_FK_EMPRESA FROM PERFIL_USUARIO P INNER JOIN EMPRESA E ON(E.EMP_ID = "
        "P.PERF_FK_EMPRESA) WHERE E.EMP_CNPJ = '11222333000262' AND P.PERF_DESCRICAO = 'ADMINISTRADOR'"));
    ASSERT_FALSE(admin.isEmpty());
    const TPerfilUsuario administrador(servidor->config(), admin.value("PERF_FK_EMPRESA").toString(),
                                       admin.value("PERF_ID").toString());
    // A profile of ALFA that may change companies but not users.
    banco->executar(QStringLiteral(
        "INSERT INTO PERFIL_USUARIO (PERF_ID, PERF_DESCRICAO, PERF_FK_EMPRESA) VALUES (14, 'GESTOR', 1);"
        "INSERT INTO PERFIL_USUARIO_DIREITO VALUES (14, 6, 'S', 'S');"
        "INSERT INTO PERFIL_USUARIO_DIREITO VALUES (14, 7, 'S', 'N');"));
    const TPerfilUsuario gestor(servidor->config(), QStringLiteral("1"), QStringLiteral("14"));
    // Both asserts guard the premise of the case: a profile that may edit companies, and so gets
    // as far as the link button, but may not edit users.
    ASSERT_TRUE(gestor.EmpresaEditar);
    ASSERT_FALSE(gestor.UsuarioEditar);
    // The same restricted profile, this time marked as staff, which must override the denied
    // right.
    TPerfilUsuario gestorFuncionario(servidor->config(), QStringLiteral("1"), QStringLiteral("14"));
    gestorFuncionario.SetFuncionarioVesk();

    TDadosBasico cliente = funcionario();
    cliente.UsuarioLogadoID = QStringLiteral("2");
    cliente.UsuarioLogadoNome = QStringLiteral("USUARIO CONSULTA");
    cliente.UsuarioFuncionarioVesk = QStringLiteral("N");
    // The two client cases differ only in the profile. The two staff cases must both be allowed,
    // with no profile and with one that denies the right.
    const struct {
        const char* nome;
        TDadosBasico dados;
        const TPerfilUsuario* perfil;
        bool habilitados;
    } casos[] = {
        {"cliente com o direito", cliente, &administrador, true},
        {"cliente sem o direito", cliente, &gestor, false},
        {"funcionário sem perfil", funcionario(), nullptr, true},
        {"funcionário com perfil", funcionario(), &gestorFuncionario, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        janela->ChamaForm(c.dados, c.perfil);
        clicar("btnSearch");
        ASSERT_GT(janela->modelo()->rowCount(), 0);
        filho<QTableView>(*janela, "GridListaEmpresa")->selectRow(0);
        auto* vincular = filho<QPushButton>(*janela, "btnRelacaoUsuarioEmpresa");
        // Linking is open in all four cases, so any difference between them has to come from
        // inside the user window.
        ASSERT_TRUE(vincular->isEnabled());

        // Read while the user window waits on screen, then closed as the user closes it.
        bool aberta = false;
        bool novo = false;
        bool editar = false;
        // The click further down does not return until the user window is closed, so the window
        // can be inspected only from within its event loop. A zero interval fires whenever that
        // loop is idle, until the window is visible.
        QTimer espera;
        QObject::connect(&espera, &QTimer::timeout, janela.get(), [&] {
            auto* usuarios = janela->findChild<TfrmCadUsuario*>();
            if (!usuarios || !usuarios->isVisible())
                return;
            // Stopped first, so that the work below cannot make the timer fire again and run this
            // twice.
            espera.stop();
            aberta = true;
            novo = filho<QPushButton>(*usuarios, "btnNovo")->isEnabled();
            editar = filho<QPushButton>(*usuarios, "btnEditar")->isEnabled();
            if (const QString destino = qEnvironmentVariable("TARVELIN_CAPTURAS"); !destino.isEmpty()) {
                // The position of the case in the table numbers the pictures, from 0 to 3.
                EXPECT_TRUE(usuarios->grab().save(
                    destino + QStringLiteral("/vincular-usuarios-%1.png").arg(&c - std::begin(casos))));
            }
            // Ends the wait inside the click; without it the test would hang here.
            usuarios->close();
        });
        espera.start(0);
        vincular->click();
        espera.stop();
        // Stays false when the window never opened. The last dialog then usually tells why, so its
        // text is printed.
        ASSERT_TRUE(aberta) << ultimo().toStdString();
        EXPECT_EQ(novo, c.habilitados);
        EXPECT_EQ(editar, c.habilitados);
    }
}

// Drives the real picker without running it modally: buttons are clicked in code and the outcome
// is read from the dialog.
TEST(SeletorCertificado, ListaOsCertificadosECancelarNaoEscolhe) {
    definirCifra();
    Store store;
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    // The folder has to be set before the store is read, as the list is built from it.
    ssl.PastaCertificados = store.pasta.path();
    ssl.LerCertificadosStore();
    TfrmSeletorCertificado seletor(ssl.ListaCertificados(), store.pasta.path());
    auto* grade = seletor.findChild<QTableWidget*>(QStringLiteral("gridCertificados"));
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(seletor.windowTitle(), QStringLiteral("Selecione um Certificado"));
    auto* instrucao = seletor.findChild<QLabel*>(QStringLiteral("lblInstrucao"));
    ASSERT_NE(instrucao, nullptr);
    EXPECT_EQ(instrucao->text(), QStringLiteral("Selecione o Certificado que deseja utilizar:"));
    EXPECT_EQ(grade->rowCount(), 5);
    QStringList series;
    for (int r = 0; r < grade->rowCount(); ++r)
        series << grade->item(r, 2)->text();
    EXPECT_TRUE(series.contains(store.filial));
    seletor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(seletor.result(), QDialog::Rejected);
    EXPECT_EQ(seletor.serieEscolhida(), "");

    // A password-protected file appears once its password is typed.
    const auto protegido = fabrica().company("segredo");
    QFile f(store.pasta.file(QStringLiteral("protegido.pfx")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(protegido.pfx);
    // Closed here so that the whole file is on disk before the picker tries to open it.
    f.close();
    seletor.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("segredo"));
    seletor.findChild<QPushButton*>(QStringLiteral("btnAbrir"))->click();
    // The five files of the store plus the one just unlocked. The new row goes to the end, hence
    // row 5 below, and the typed password is cleared from the field.
    EXPECT_EQ(grade->rowCount(), 6);
    EXPECT_EQ(seletor.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->text(), "");
    grade->selectRow(5);
    seletor.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(seletor.serieEscolhida(), protegido.serialHex);
}

// One row of the picker's grid, its cells joined by "|".
QString linhaDaGrade(const QTableWidget& grade, int linha) {
    QStringList l;
    for (int c = 0; c < grade.columnCount(); ++c)
        l << grade.item(linha, c)->text();
    return l.join(u'|');
}

// A protected file dropped into the folder is listed by its file name, since its contents cannot
// be read yet. Choosing it with the right password imports it, after which it opens without one.
TEST(SeletorCertificado, ArquivoProtegidoListadoPeloNomeEImportadoAoSerEscolhido) {
    definirCifra();
    TempDir pasta;
    // The password has characters outside ASCII, so an encoding slip between the field and the PFX
    // would make it fail.
    const auto solto = fabrica().company("çenha €1");
    const auto importado = fabrica().company("outra");
    pasta.write(QStringLiteral("solto.pfx"), solto.pfx);
    // Imported files are readable with no password typed, which is why this one shows its full
    // data in the grid while the other shows only its name.
    StoreCertificados(pasta.path()).importar(importado.pfx, QStringLiteral("outra"));

    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.PastaCertificados = pasta.path();
    ssl.LerCertificadosStore();
    TfrmSeletorCertificado seletor(ssl.ListaCertificados(), pasta.path());
    auto* grade = seletor.findChild<QTableWidget*>(QStringLiteral("gridCertificados"));
    ASSERT_EQ(grade->rowCount(), 2);
    const auto linha = [&](int r) { return linhaDaGrade(*grade, r); };
    EXPECT_EQ(grade->horizontalHeaderItem(4)->text(), "Tipo");
    EXPECT_EQ(linha(0),
              QStringLiteral("EMPRESA TESTE LTDA|11222333000181|%1|%2|A1")
                  .arg(importado.serialHex, ssl.ListaCertificados()[0].DataVenc.toString("dd/MM/yyyy")));
    // The serial column reads protegido in place of a serial, and the fields that would need the
    // password stay blank.
    EXPECT_EQ(linha(1), "solto.pfx||protegido||A1");

    // Hidden files are included so that a temporary file left by a failed import would be noticed
    // too.
    const auto arquivos = [&] { return QDir(pasta.path()).entryList(QDir::Files | QDir::Hidden); };
    const QStringList antes = arquivos();
    auto* mensagem = seletor.findChild<QLabel*>(QStringLiteral("lblMensagem"));
    EXPECT_EQ(escolherNoSeletor(seletor, QStringLiteral("protegido"), QString()), "");
    EXPECT_EQ(mensagem->text(), "Informe a senha do arquivo protegido.");
    EXPECT_EQ(escolherNoSeletor(seletor, QStringLiteral("protegido"), QStringLiteral("errada")), "");
    EXPECT_EQ(mensagem->text(), "solto.pfx: Senha do certificado incorreta. Nada foi gravado.");
    // Neither the empty nor the wrong password may change the folder: the same names as before the
    // attempts.
    EXPECT_EQ(arquivos(), antes);
    EXPECT_NE(seletor.result(), QDialog::Accepted);

    EXPECT_EQ(escolherNoSeletor(seletor, QStringLiteral("protegido"), QStringLiteral("çenha €1")),
              solto.serialHex);
    EXPECT_EQ(seletor.result(), QDialog::Accepted);
    // The chosen file is no longer among the protected ones, so the next listing can read it
    // without a password.
    EXPECT_TRUE(StoreCertificados(pasta.path()).protegidos().isEmpty());
    StoreCertificados::DefinirCifra({});
}

// The picker lists the folder's files as A1 and the certificates of the installation's tokens as
// A3, with their data read before any PIN is entered; choosing the token's returns its serial.
TEST(SeletorCertificado, ListaOsArquivosDaPastaEOsCertificadosDoToken) {
    QString porQue;
    const SoftHsmToken* token = SoftHsmToken::shared(&porQue);
    if (!token)
        GTEST_SKIP() << "no software token: " << porQue.toStdString();
    // The token is shared by the tests of the process, so a session opened by an earlier one is
    // closed first. Otherwise the check that listing needs no PIN would prove nothing.
    Pkcs11Token::logout(token->module(), token->certificate().serialHex);
    definirCifra();
    TempDir pasta;
    const auto arquivo = fabrica().company("outra");
    StoreCertificados(pasta.path()).importar(arquivo.pfx, QStringLiteral("outra"));

    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.PastaCertificados = pasta.path();
    // Set before the store is read, like the folder; this is what adds the token's certificates to
    // the list.
    ssl.ModuloPKCS11 = token->module();
    ssl.LerCertificadosStore();
    TfrmSeletorCertificado seletor(ssl.ListaCertificados(), pasta.path());
    auto* grade = seletor.findChild<QTableWidget*>(QStringLiteral("gridCertificados"));
    ASSERT_EQ(grade->rowCount(), 2);
    const auto linha = [&](int r) { return linhaDaGrade(*grade, r); };
    EXPECT_EQ(linha(0),
              QStringLiteral("EMPRESA TESTE LTDA|11222333000181|%1|%2|A1")
                  .arg(arquivo.serialHex, ssl.ListaCertificados()[0].DataVenc.toString("dd/MM/yyyy")));
    EXPECT_EQ(linha(1), QStringLiteral("EMPRESA TESTE LTDA|11222333000181|%1|%2|A3")
                            .arg(token->certificate().serialHex,
                                 ssl.ListaCertificados()[1].DataVenc.toString("dd/MM/yyyy")));
    // Listing asked for no PIN.
    EXPECT_EQ(TDFeTokenCrypt::SeriesComPINDefinido(), QString());
    // The password is left empty: a token's certificate can be chosen without one, unlike a
    // protected file.
    EXPECT_EQ(escolherNoSeletor(seletor, token->certificate().serialHex, QString()),
              token->certificate().serialHex);
    StoreCertificados::DefinirCifra({});
}

// Joins the two halves tested apart: the company window with the real picker, on a file that was
// copied into the folder and is still protected.
TEST_F(JanelaEmpresa, NovaEmpresaDeUmArquivoProtegidoDaPasta) {
    CertificateFactory::Options o;
    o.commonName = QStringLiteral("EMPRESA PROTEGIDA LTDA:11222333000262");
    const auto protegido = fabrica().issue(o, "Prótegido 9");
    store.pasta.write(QStringLiteral("trazido-a-mao.pfx"), protegido.pfx);
    // Replaces the canned choice registered in SetUp with the real picker, driven as a user would.
    // TearDown unregisters it in the same way.
    TDFeWinCrypt::DefinirSeletor([&](const TListaCertificados& lista) {
        TfrmSeletorCertificado seletor(lista, store.pasta.path());
        return escolherNoSeletor(seletor, QStringLiteral("protegido"), QStringLiteral("Prótegido 9"));
    });
    clicar("btnNovo");
    filho<QPushButton>(*janela, "btnSelCertificado")->click();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro), QStringList());
    EXPECT_EQ(campo("edtSerieCertificado"), protegido.serialHex);
    EXPECT_EQ(campo("edtRazao"), "EMPRESA PROTEGIDA LTDA");
    localizar("SP", "Campinas");
    clicar("btnGravar");
    concluir(janela.get());
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0), "Dados gravado com sucesso!")
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    const QVariantMap e =
        banco->linha(QStringLiteral("SELECT * FROM EMPRESA WHERE EMP_CNPJ = '11222333000262'"));
    EXPECT_EQ(e.value("EMP_CERTIFICADO").toString(), protegido.serialHex);

    // The consultation's loading of that serial, with no password given, finds it.
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.PastaCertificados = store.pasta.path();
    ssl.SetNumeroSerie(e.value("EMP_CERTIFICADO").toString());
    // Works with no password because choosing the file in the picker imported it into the folder
    // under the installation's cipher. The folder and the serial have to be set before this call.
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), protegido.serialHex);
}

} // namespace
