// The NFS-e pass end to end: the company's municipality sends its query to the municipal stand-in,
// the notes land in the company's folders and in SERVICOS on the application-server stand-in.
#include "ConsultaNFSe.h"
#include "ConsultaFixture.h"
#include "Pkcs11Token.h"
#include "QDUtils.h"
#include "SoftHsmToken.h"
#include "StoreCertificados.h"

#include "CertificateFactory.h"
#include "NfseProcess.h"
#include "PaginacaoNFSe.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"
#include "TabelasConsulta.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// Every column the pass writes, in the data model's order, SERV_XML as its size.
const QStringList kColunas = {QStringLiteral("SERV_ID"),
                              QStringLiteral("SERV_FK_EMPRESA"),
                              QStringLiteral("SERV_TIPO"),
                              QStringLiteral("SERV_NUMERO"),
                              QStringLiteral("SERV_CODIGO_VERIFICACAO"),
                              QStringLiteral("SERV_PROTOCOLO"),
                              QStringLiteral("SERV_VALOR"),
                              QStringLiteral("SERV_NOME_DEST_EMIT"),
                              QStringLiteral("SERV_CNPJ_DEST_EMIT"),
                              QStringLiteral("SERV_DESCRICAO"),
                              QStringLiteral("SERV_COD_MUNICIPIO"),
                              QStringLiteral("SERV_COD_TRIBUTACAO_MUNICIPIO"),
                              QStringLiteral("SERV_OUTRAS_INFORMACOES"),
                              QStringLiteral("SERV_SITUACAO"),
                              QStringLiteral("SERV_INTEGRADO"),
                              QStringLiteral("XML"),
                              QStringLiteral("SERV_DATA_DOCUMENTO")};

struct Municipio {
    const char* provedor;
    const char* versao;
    const char* dialeto;
    int codigo;
    // The message the stand-in receives.
    const char* mensagem = "";
    const char* maisLinhas = "";
    // What the provider's reader takes from the stand-in's note.
    const char* descricao = "Manutenção de equipamentos";
    const char* tributacao = "";
};

// A program folder whose schemas include the fintelISS copy of municipality `codigo`, made by the
// build's generator.
QString programaComSchemaFintel(const TempDir& dir, int codigo) {
    // For code 3525904 the copy lands in Schemas/NFSe/fintelISS/2.00/3525904 under this folder.
    // The code is filled into the literal alone, before the folder is put in front, so a percent
    // sign in the temporary path cannot be taken for a placeholder.
    const QString pasta = dir.file(QStringLiteral("programa"));
    QProcess p;
    p.start(QStringLiteral(TARVELIN_NFSE_SCHEMA_MUNICIPIO),
            {QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFSe/ABRASF/2.02/nfse_v2_02.xsd"),
             pasta + QStringLiteral("/Schemas/NFSe/fintelISS/2.00/%1/nfseV202.xsd").arg(codigo)});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return pasta;
}

// Interrupts the run at the first failure the server layer reports.
class ParadaNaFalha : public RegistroMemoria {
public:
    // Null until the test sets it through Rodada::antes, since the consultation comes into being
    // inside rodar. Until then lines are only recorded.
    TConsultaDFe* consulta = nullptr;

protected:
    void gravarLinha(const QString& linha) override {
        // The line is kept first, so the message that caused the stop can still be read.
        RegistroMemoria::gravarLinha(linha);
        if (consulta)
            consulta->interromper();
    }
};

// One company per scenario, its municipality's provider answered by the stand-in.
class ConsultaNFSeTest : public ::testing::Test {
public:
    // The stand-in's certificates, and the client certificates it accepts, come from `autoridade`.
    explicit ConsultaNFSeTest(const CertificateFactory& autoridade = fabrica())
        : nfse{autoridade} {}

    // Must be called before rodar, which uses both the municipality and the server set here.
    // Without a list it seeds a single company, number 1 with kCnpj.
    void iniciar(const Municipio& m, QList<EmpresaDaConsulta> empresas = {}, const QStringList& opcoes = {},
                 const QString& maisSql = {}) {
        municipio = m;
        if (empresas.isEmpty())
            empresas << empresa(1, kCnpj);
        servidor = servidorCom(dir, empresas, opcoes, maisSql);
    }

    static EmpresaDaConsulta empresa(int id, const QString& cnpj,
                                     const QString& inscricao = QStringLiteral("0012345")) {
        EmpresaDaConsulta e;
        e.id = id;
        e.cnpj = cnpj;
        e.serie = QStringLiteral("0A1B2C");
        e.inscricaoMunicipal = inscricao;
        e.certificadoNoBanco = QStringLiteral("S");
        e.pfx = fabrica().company("1234").pfx;
        e.senhaPfx = QStringLiteral("1234");
        return e;
    }

    QString pastaDados(int id) const { return dir.file(QStringLiteral("dados-%1").arg(id)); }
    // Company 1 with the default CNPJ gives dados-1/11222333000181/NFSe. The data folder goes by
    // the company's number, so companies that share a CNPJ still keep their files apart.
    QString pastaNFSe(int id, const QString& cnpj = kCnpj) const {
        return pastaDados(id) + u'/' + cnpj + QStringLiteral("/NFSe");
    }

    // A null ibge and an empty one differ: null takes the scenario's code, while an empty text is
    // passed on as it is. registro stays the property of the test. antes is called after the login
    // is adopted and before the set-up.
    struct Rodada {
        int empresa = 1;
        QString cnpj = kCnpj;
        QString ibge; // null: the scenario's municipality
        IRegistro* registro = nullptr;
        QString pastaPrograma = pastaDoBuild();
        std::function<void(TConsultaDFe&)> antes;
    };

    // One run of the set-up and the pass on `hoje`; the log it wrote.
    QString rodar(const QDate& hoje) { return rodar(hoje, Rodada()); }
    QString rodar(const QDate& hoje, int empresa, const QString& cnpj,
                  const QString& pastaPrograma = pastaDoBuild()) {
        Rodada r;
        r.empresa = empresa;
        r.cnpj = cnpj;
        r.pastaPrograma = pastaPrograma;
        return rodar(hoje, r);
    }
    QString rodar(const QDate& hoje, const Rodada& r) {
        QDir().mkpath(pastaDados(r.empresa));
        const QString tabela = pastaDados(r.empresa) + QStringLiteral("/FiscalNFSeXServicos.ini");
        // QFile::copy does not overwrite. Without the removal, a later run in the same folder
        // would keep the provider and address of the earlier one.
        QFile::remove(tabela);
        QFile::copy(nfse.writeTable({{municipio.codigo, QStringLiteral("Teste")}},
                                    QLatin1String(municipio.provedor), QLatin1String(municipio.dialeto),
                                    QLatin1String(municipio.versao),
                                    // Layout 1.00 of Betha names the query's own address.
                                    "ProConsultarNFSe=" +
                                        nfse.url(QStringLiteral("/%1/%2")
                                                     .arg(QLatin1String(municipio.dialeto))
                                                     .arg(municipio.codigo))
                                            .toUtf8() +
                                        '\n' + QByteArray(municipio.maisLinhas)),
                    tabela);
        // Declared before t, so the pass outlives the consultation that holds its address.
        TConsultaNFSe passe;
        // The empty deleter lets a shared_ptr refer to a register the test owns, usually a local
        // variable, without deleting it when the last reference goes.
        std::shared_ptr<IRegistro> registro(r.registro, [](IRegistro*) {});
        ConsultaDeTeste t(*servidor, pastaDados(r.empresa), r.pastaPrograma, [&](TConsultaDFe::Ambiente& a) {
            a.arquivoCA = nfse.caFile();
            a.pastaCertificados = dir.file(QStringLiteral("certificados"));
            a.moduloPKCS11 = moduloPKCS11;
            a.nfse = &passe;
            // Only a run with a register replaces the server configuration; otherwise the one set
            // by the constructor of ConsultaDeTeste stays.
            if (r.registro)
                a.servidor = servidor->config(registro);
        });
        // The date decides the queried period, from the first day of the month before up to hoje.
        // The hour is the same for each run.
        t.relogio.momento = QDateTime(hoje, QTime(14, 20));
        TDadosBasico login = loginDe(r.empresa, r.cnpj);
        login.EmpresaAtivaCodIBGE = r.ibge.isNull() ? QString::number(municipio.codigo) : r.ibge;
        t.consulta->adotar(login);
        if (r.antes)
            r.antes(*t.consulta);
        // A refused set-up has written its reason to the log and must not be followed by a query.
        if (passe.configurarNFSe(t.consulta->contexto())) {
            // Checked here so that each accepted set-up in these tests is covered, whatever the
            // provider.
            auto& conf = passe.NFSeConsultaNew.Configuracoes();
            EXPECT_EQ(conf.WebServices().Ambiente, TpcnTipoAmbiente::taProducao);
            EXPECT_EQ(conf.WebServices().TimeOut(), 90000);
            passe.consultaNFSe(t.consulta->contexto());
        }
        return t.consulta->LogConsulta();
    }

    // Sorted by number so that expected lists do not depend on the order of filing. The stored XML
    // appears as its length, in the last column but one, ready to be compared with the size of the
    // file.
    QStringList servicos(int empresaId = 1) const {
        return linhasDe(*servidor,
                        QStringLiteral("SELECT S.*, LENGTH(SERV_XML) AS XML FROM SERVICOS S WHERE "
                                       "SERV_FK_EMPRESA = %1 ORDER BY SERV_NUMERO")
                            .arg(empresaId),
                        kColunas);
    }
    // HEX carries the blob as plain text and fromHex restores its exact bytes, so it can be
    // compared with a file byte for byte. The number goes into the SQL without quotes and must be
    // numeric. The company is not part of the condition, so this suits tests that use one company.
    // No row gives an empty array.
    QByteArray xmlGravado(const QString& numero) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral("SELECT HEX(SERV_XML) AS XML FROM SERVICOS WHERE SERV_NUMERO = ") + numero);
        t.First();
        return t.IsEmpty() ? QByteArray()
                           : QByteArray::fromHex(t.FieldByName(QStringLiteral("XML"))->AsString().toLatin1());
    }

    void nota(const QString& cnpj, const QString& numero, const QMap<QString, QString>& mais = {}) {
        QMap<QString, QString> campos = {
            {QStringLiteral("Numero"), numero},
            {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + numero},
            {QStringLiteral("DataEmissao"), QStringLiteral("2024-02-10T09:30:00")},
            {QStringLiteral("ValorServicos"), QStringLiteral("1500.00")},
            {QStringLiteral("ValorIss"), QStringLiteral("75.00")},
            {QStringLiteral("Aliquota"), QStringLiteral("0.05")},
            {QStringLiteral("ValorLiquido"), QStringLiteral("1500.00")},
            {QStringLiteral("ItemListaServico"), QStringLiteral("14.01")},
            {QStringLiteral("Discriminacao"), QStringLiteral("Manutenção de equipamentos")},
            {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("99888777000166")},
            {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Ação Tomadora Ltda")},
            {QStringLiteral("PrestadorInscricaoMunicipal"), QStringLiteral("0012345")}};
        for (auto it = mais.begin(); it != mais.end(); ++it)
            campos[it.key()] = it.value();
        nfse.addNote(cnpj, numero, campos);
    }

    // Paths relative to pasta, subfolders included. They are sorted because QDirIterator promises
    // no order, and a folder that does not exist gives an empty list.
    static QStringList arquivos(const QString& pasta) {
        QStringList out;
        QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(pasta).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // A file that cannot be opened reads as empty, so a missing file ends in a failed comparison
    // and not in an error of its own.
    static QByteArray conteudo(const QString& arquivo) {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static inline const QString kCnpj = QStringLiteral("11222333000181");
    TempDir dir;
    NfseProcess nfse;
    // The installation's PKCS#11 module; empty: none.
    QString moduloPKCS11;
    Municipio municipio{};
    // Declared after dir, so the server is destroyed before the folder that holds its seed file.
    std::unique_ptr<AppServerProcess> servidor;
};

const Municipio kGinfes{"Ginfes", "", "ginfes", 3543402};

// Every log line from `primeira` on, in order.
QStringList linhasDesde(const QString& log, const QString& primeira) {
    // The log begins with a line break, so the first part of the split is empty. An empty primeira
    // therefore matches at index 0 and returns the whole log. Otherwise the entire line must
    // match, and a line that is not found gives an empty list, which makes the caller's comparison
    // fail.
    const QStringList linhas = log.split(QStringLiteral("\r\n"));
    const qsizetype i = linhas.indexOf(primeira);
    return i < 0 ? QStringList{} : linhas.mid(i);
}

TEST_F(ConsultaNFSeTest, CadaProvedorConsultaOPeriodoEArquivaAsNotas) {
    // The same note has to come out of each dialect as the same kind of row and file. The two
    // versions of the first provider differ in their root element, ConsultarNfseEnvio against
    // ConsultarNfseServicoPrestadoEnvio, so the message shows which layout was chosen.
    const Municipio municipios[] = {
        {"Betha", "1.00", "betha", 1200203, "ConsultarNfseEnvio"},
        {"Betha", "2.02", "betha202", 1301852, "ConsultarNfseServicoPrestadoEnvio"},
        // In the BHISS messages' namespace, not ABRASF 1.00's.
        {"BHISS", "", "bhiss", 3106200, "<ConsultarNfseEnvio xmlns=\"http://www.abrasf.org.br/nfse.xsd\">"},
        {"Ginfes", "", "ginfes", 3543402, "ConsultarNfseEnvio"},
        {"ISSCuritiba", "", "isscuritiba", 4106902, "ConsultarNfseEnvio"},
        {"ISSFortaleza", "", "issfortaleza", 2304400, "ConsultarNfseEnvio"},
        {"fintelISS", "2.00", "fintel", 3525904, "ConsultarNfseServicoPrestadoEnvio"},
        {"ISSDSF", "", "issdsf", 2211001, "ReqConsultaNotas",
         "ProNameSpace=http://issdsf.producao.test/WsNFe2/LoteRps.jws\n", "Manutenção de equipamentos",
         "620230"},
    };
    // One company for each municipality, with its own CNPJ: i + 10 is padded to four digits, so
    // the first is 11222333000010 and the second 11222333000011. Notes are stored by CNPJ, so no
    // municipality sees those of another.
    QList<EmpresaDaConsulta> empresas;
    for (int i = 0; i < int(std::size(municipios)); ++i)
        empresas << empresa(i + 1, QStringLiteral("1122233300%1").arg(i + 10, 4, 10, QChar(u'0')));
    iniciar(municipios[0], empresas);
    for (int i = 0; i < int(std::size(municipios)); ++i) {
        const Municipio& m = municipios[i];
        SCOPED_TRACE(m.dialeto);
        municipio = m;
        const int id = i + 1;
        const QString cnpj = empresas[i].cnpj;
        nota(cnpj, QStringLiteral("7"));
        // Issued on 31 January at 23:00, one hour before the period opens on 1 February. It must
        // appear neither in the log nor among the files or rows.
        nota(cnpj, QStringLiteral("8"),
             {{QStringLiteral("DataEmissao"), QStringLiteral("2024-01-31T23:00:00")}});
        // The list of requests grows over the whole test, so this marks where those of the present
        // municipality begin.
        const qsizetype antes = nfse.requests().size();
        const QString log =
            rodar(QDate(2024, 3, 5), id, cnpj,
                  m.codigo == 3525904 ? programaComSchemaFintel(dir, m.codigo) : pastaDoBuild());

        // The whole rest of the log is compared, so an extra line fails as well. The closing date
        // is written without a leading zero, 5/03/2024, while the opening one has it.
        EXPECT_EQ(linhasDesde(log, QString::fromLatin1(m.provedor).toUpper()),
                  (QStringList{QString::fromLatin1(m.provedor).toUpper(),
                               QStringLiteral("PERIODO DE CONSULTA NFS-E: DE 01/02/2024 ATÉ 5/03/2024"),
                               QStringLiteral("AGUARDE... CONSULTANDO NOTAS..."),
                               QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"),
                               QStringLiteral("INCLUINDO DADOS DA NFS-E. 7"),
                               QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7")}))
            << log.toStdString();
        const QList<QJsonObject> pedidos = nfse.requests().mid(antes);
        ASSERT_EQ(pedidos.size(), 1);
        EXPECT_TRUE(pedidos[0]
                        .value(QStringLiteral("path"))
                        .toString()
                        .startsWith(QStringLiteral("/%1/%2").arg(QLatin1String(m.dialeto)).arg(m.codigo)));
        // Bare dates are searched for, so one check serves dialects whose elements have different
        // names.
        const QString corpo = pedidos[0].value(QStringLiteral("body")).toString();
        EXPECT_TRUE(corpo.contains(QStringLiteral("2024-02-01")) &&
                    corpo.contains(QStringLiteral("2024-03-05")))
            << corpo.toStdString();
        EXPECT_TRUE(corpo.contains(QLatin1String(m.mensagem))) << corpo.toStdString();

        const QStringList xml = arquivos(pastaNFSe(id, cnpj) + QStringLiteral("/XML"));
        ASSERT_EQ(xml.size(), 1) << xml.join(u' ').toStdString();
        // The case of the name is left open here. The file is opened below by the name that was
        // found, as some file systems tell cases apart.
        EXPECT_EQ(xml[0].toLower(), QStringLiteral("7-nfse.xml"));
        EXPECT_FALSE(arquivos(pastaNFSe(id, cnpj) + QStringLiteral("/Salvar")).isEmpty());
        const QByteArray arquivo = conteudo(pastaNFSe(id, cnpj) + QStringLiteral("/XML/") + xml[0]);
        // The first placeholder fills both SERV_ID and SERV_FK_EMPRESA: ids are drawn one for each
        // filed note and each company files one, so the third company gets id 3. The amount
        // 1500.00 reads back as 1500, and the stored XML must be as long as the file.
        EXPECT_EQ(
            servicos(id),
            QStringList{QStringLiteral("%1|%1|P|7|CV7||1500|Ação Tomadora Ltda|99888777000166|%2|%3|%4||A|N|"
                                       "%5|2024-02-10 09:30:00")
                            .arg(id)
                            .arg(QString::fromUtf8(m.descricao))
                            .arg(m.codigo)
                            .arg(QLatin1String(m.tributacao))
                            .arg(arquivo.size())});
    }
}

// The certificate store holding the company's certificate as a password-protected file imported
// once, or on a token of the installation's PKCS#11 module: a provider that signs its query signs
// with it, loaded by serial number, the file with no password given, the token with the PIN kept as
// the company's password.
TEST(ConsultaNFSeCertificadoGuardado, ArquivoProtegidoDaPastaAssinaAConsulta) {
    enum class Onde { PastaProtegida, Token };
    // Both ways of keeping the certificate go through the same run and must meet the same
    // expectations.
    for (const Onde onde : {Onde::PastaProtegida, Onde::Token}) {
        SCOPED_TRACE(onde == Onde::Token ? "token" : "arquivo protegido na pasta");
        // Null means the file case. Further down this pointer chooses the authority, the serial
        // number and where the key is found.
        const SoftHsmToken* token = nullptr;
        if (onde == Onde::Token) {
            QString porQue;
            token = SoftHsmToken::shared(&porQue);
            // Without a software token only this half is left out, with a line saying why. The
            // file half comes first in the list and has already run.
            if (!token) {
                std::cout << "token case skipped, no software token: " << porQue.toStdString() << '\n';
                continue;
            }
            // Ends an earlier login on the token, so that it cannot hide a wrong PIN in this run.
            Pkcs11Token::logout(token->module(), token->certificate().serialHex);
        }
        // The authority is known only at run time, so the fixture is built by hand instead of by
        // TEST_F. TestBody must be defined because it is pure virtual in the base class. The
        // framework does not call SetUp or TearDown on such an object; the fixture does its work
        // in its constructor and in iniciar.
        struct Caso : ConsultaNFSeTest {
            explicit Caso(const CertificateFactory& autoridade)
                : ConsultaNFSeTest(autoridade) {}
            void TestBody() override {}
        } t(token ? token->factory() : fabrica());
        // The cipher is shared by the whole class, so it has to be in place before the import and
        // during the run. It is taken away after the run so that later tests do not inherit it.
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, QStringLiteral("Ch4ve#01"));
        });
        EmpresaDaConsulta e = ConsultaNFSeTest::empresa(1, ConsultaNFSeTest::kCnpj);
        // With N the pass has to look for the certificate by serial number in the store or on the
        // token.
        e.certificadoNoBanco = QStringLiteral("N");
        QByteArray certPem;
        if (token) {
            e.pfx.clear();
            e.serie = token->certificate().serialHex;
            e.senhaPfx = QString::fromLatin1(SoftHsmToken::pin);
            certPem = token->certificate().certPem;
            t.moduloPKCS11 = token->module();
        } else {
            const auto pfx = fabrica().company("Sênha çom acentos €");
            // The file goes into the same folder that rodar names as pastaCertificados, and the
            // returned serial number is all the run gets to find it. Accents and the euro sign in
            // the password show that its text survives being stored and read back.
            e.serie = StoreCertificados(t.dir.file(QStringLiteral("certificados")))
                          .importar(pfx.pfx, QStringLiteral("Sênha çom acentos €"));
            certPem = pfx.certPem;
        }
        t.iniciar({"ISSDSF", "", "issdsf", 2211001, "ReqConsultaNotas",
                   "ProNameSpace=http://issdsf.producao.test/WsNFe2/LoteRps.jws\n", "", "620230"},
                  {e});
        t.nota(ConsultaNFSeTest::kCnpj, QStringLiteral("7"));
        const QString log = t.rodar(QDate(2024, 3, 5));
        StoreCertificados::DefinirCifra({});
        EXPECT_TRUE(log.contains(QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7"))) << log.toStdString();
        const QList<QJsonObject> pedidos = t.nfse.requests();
        ASSERT_EQ(pedidos.size(), 1) << log.toStdString();
        // Removes the header, the footer and the line breaks of the PEM. What is left in der is
        // base64 text, not binary, in the form an X509Certificate element carries.
        QByteArray der = certPem;
        der.replace("-----BEGIN CERTIFICATE-----", "")
            .replace("-----END CERTIFICATE-----", "")
            .replace("\n", "");
        const QString corpo = pedidos[0].value(QStringLiteral("body")).toString();
        // The element name is matched without its opening bracket, so a namespace prefix makes no
        // difference. Finding this very certificate proves which one signed.
        EXPECT_TRUE(corpo.contains(QStringLiteral("X509Certificate>") + QString::fromLatin1(der)))
            << corpo.toStdString();
        EXPECT_EQ(t.servicos().size(), 1);
    }
}

TEST_F(ConsultaNFSeTest, SigISSNaoConsultaPorPeriodo) {
    iniciar({"SigISS", "", "teste", 3170107});
    // A note is waiting, so the empty results below come from the refusal to query by period and
    // not from a lack of notes.
    nota(kCnpj, QStringLiteral("7"));
    const QString log = rodar(QDate(2024, 3, 5));
    EXPECT_EQ(linhasDesde(log, QStringLiteral("AGUARDE... CONSULTANDO NOTAS...")),
              (QStringList{QStringLiteral("AGUARDE... CONSULTANDO NOTAS..."),
                           QStringLiteral("ERRO NFS-E: X108 - NÚMERO DA NFSE NÃO INFORMADO."),
                           QStringLiteral("NÃO HÁ NOTAS DE SERVIÇOS PRESTADAS!")}));
    EXPECT_TRUE(nfse.requests().isEmpty());
    EXPECT_TRUE(servicos().isEmpty());
}

TEST_F(ConsultaNFSeTest, PeriodoDoPrimeiroDiaDoMesAnteriorAteHoje) {
    struct Caso {
        QDate hoje;
        const char* linha;
        const char* inicio;
        const char* fim;
    };
    // The second case crosses the year: for 20 January 2024 the month before is December 2023, so
    // the period opens on 2023-12-01 and the year must go back with the month.
    const Caso casos[] = {
        {QDate(2024, 3, 5), "PERIODO DE CONSULTA NFS-E: DE 01/02/2024 ATÉ 5/03/2024", "2024-02-01",
         "2024-03-05"},
        {QDate(2024, 1, 20), "PERIODO DE CONSULTA NFS-E: DE 01/12/2023 ATÉ 20/01/2024", "2023-12-01",
         "2024-01-20"},
    };
    iniciar(kGinfes);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.linha);
        const qsizetype antes = nfse.requests().size();
        const QString log = rodar(caso.hoje);
        EXPECT_TRUE(linhasDesde(log, QString()).contains(QString::fromUtf8(caso.linha))) << log.toStdString();
        const QList<QJsonObject> pedidos = nfse.requests().mid(antes);
        ASSERT_EQ(pedidos.size(), 1);
        const QString corpo = pedidos[0].value(QStringLiteral("body")).toString();
        // The message travels escaped inside the SOAP envelope, hence &gt; and &lt;. Matching them
        // together with the name ties each date to its own element, so swapped dates would fail.
        EXPECT_TRUE(corpo.contains(QStringLiteral("DataInicial&gt;%1&lt;").arg(QLatin1String(caso.inicio))));
        EXPECT_TRUE(corpo.contains(QStringLiteral("DataFinal&gt;%1&lt;").arg(QLatin1String(caso.fim))));
        EXPECT_TRUE(
            linhasDesde(log, QString()).contains(QStringLiteral("NÃO HÁ NOTAS DE SERVIÇOS PRESTADAS!")));
    }
}

// One note as the Ginfes answer writes it.
QString infNfseGinfes(const QString& numero, const QString& cnpj, const QString& discriminacao,
                      bool cancelada = false) {
    // The number goes in unchanged, so a test can send an odd one, while the description is
    // escaped. The form of arg with several texts replaces them in one pass, so a percent sign in
    // one of them is not read as a placeholder. Number 7 also gives the code CV7, and the fixed
    // date lies inside the period of a run in early March.
    QString nfse =
        QStringLiteral("<tc:Nfse><tc:InfNfse><tc:Numero>%1</tc:Numero><tc:CodigoVerificacao>CV%1"
                       "</tc:CodigoVerificacao><tc:DataEmissao>2024-02-12T08:00:00</tc:DataEmissao>"
                       "<tc:NaturezaOperacao>1</tc:NaturezaOperacao><tc:OptanteSimplesNacional>2"
                       "</tc:OptanteSimplesNacional><tc:IncentivadorCultural>2</tc:IncentivadorCultural>"
                       "<tc:OutrasInformacoes>Pedido 4471</tc:OutrasInformacoes><tc:Servico><tc:Valores>"
                       "<tc:ValorServicos>980.40</tc:ValorServicos><tc:IssRetido>2</tc:IssRetido>"
                       "<tc:ValorLiquidoNfse>980.40</tc:ValorLiquidoNfse></tc:Valores>"
                       "<tc:ItemListaServico>1401</tc:ItemListaServico><tc:CodigoTributacaoMunicipio>"
                       "452000101</tc:CodigoTributacaoMunicipio><tc:Discriminacao>%3</tc:Discriminacao>"
                       "<tc:CodigoMunicipio>3543402</tc:CodigoMunicipio></tc:Servico>"
                       "<tc:PrestadorServico><tc:IdentificacaoPrestador><tc:Cnpj>%2</tc:Cnpj>"
                       "</tc:IdentificacaoPrestador></tc:PrestadorServico><tc:TomadorServico>"
                       "<tc:IdentificacaoTomador><tc:CpfCnpj><tc:Cpf>12345678909</tc:Cpf></tc:CpfCnpj>"
                       "</tc:IdentificacaoTomador><tc:RazaoSocial>José da Silva</tc:RazaoSocial>"
                       "</tc:TomadorServico></tc:InfNfse></tc:Nfse>")
            .arg(numero, cnpj, discriminacao.toHtmlEscaped());
    // The cancellation is a sibling of the note inside CompNfse and repeats the note's number; the
    // note itself stays unchanged.
    if (cancelada)
        nfse += QStringLiteral("<tc:NfseCancelamento><tc:Confirmacao><tc:Pedido><tc:InfPedidoCancelamento>"
                               "<tc:IdentificacaoNfse><tc:Numero>%1</tc:Numero></tc:IdentificacaoNfse>"
                               "<tc:CodigoCancelamento>1</tc:CodigoCancelamento></tc:InfPedidoCancelamento>"
                               "</tc:Pedido><tc:DataHoraCancelamento>2024-02-20T10:00:00"
                               "</tc:DataHoraCancelamento></tc:Confirmacao></tc:NfseCancelamento>")
                    .arg(numero);
    return QStringLiteral("<ns2:CompNfse>") + nfse + QStringLiteral("</ns2:CompNfse>");
}

TEST_F(ConsultaNFSeTest, CadaNotaDaRespostaTemSeuDestino) {
    iniciar(kGinfes);
    // 200 characters, accented ones among them: the row keeps 60 characters, not 60 bytes.
    const QString longa = QStringLiteral("Instalação elétrica ").repeated(10);
    // Four notes with four fates. 8 names another issuer and is only logged, ../1 is refused for
    // its number, 7 is filed as active and 9 as cancelled. They arrive as 8, ../1, 7, 9, but the
    // log is expected to take them as 7, 8, ../1, 9.
    nfse.scriptMessage(
        kCnpj,
        QStringLiteral("<ns2:ConsultarNfseResposta "
                       "xmlns:ns2=\"http://www.ginfes.com.br/servico_consultar_nfse_resposta_v03.xsd\" "
                       "xmlns:tc=\"http://www.ginfes.com.br/tipos_v03.xsd\"><ns2:ListaNfse>") +
            infNfseGinfes(QStringLiteral("8"), QStringLiteral("99888777000166"), QStringLiteral("De outro")) +
            infNfseGinfes(QStringLiteral("../1"), kCnpj, QStringLiteral("Número forjado")) +
            infNfseGinfes(QStringLiteral("7"), kCnpj, longa) +
            infNfseGinfes(QStringLiteral("9"), kCnpj, QStringLiteral("Cancelada"), true) +
            QStringLiteral("</ns2:ListaNfse></ns2:ConsultarNfseResposta>"));
    const QString log = rodar(QDate(2024, 3, 5));
    // In the component's list order.
    EXPECT_EQ(linhasDesde(log, QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7")),
              (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"),
                           QStringLiteral("INCLUINDO DADOS DA NFS-E. 7"),
                           QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7"),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 8"),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: ../1"),
                           QStringLiteral("NÚMERO DE NFS-E INVÁLIDO, NOTA IGNORADA: ../1"),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 9"),
                           QStringLiteral("INCLUINDO DADOS DA NFS-E. 9"),
                           QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 9")}))
        << log.toStdString();
    const QString xml = pastaNFSe(1) + QStringLiteral("/XML/");
    // Ids 1 and 2 show that the two notes left aside drew none. 980.40 reads back as 980,4. The
    // long description is cut to its first 60 characters in the row, while the stored XML keeps
    // the size of the whole file.
    EXPECT_EQ(servicos(),
              (QStringList{QStringLiteral("1|1|P|7|CV7||980,4|José da Silva|12345678909|%1|3543402|452000101|"
                                          "Pedido 4471|A|N|%2|2024-02-12 08:00:00")
                               .arg(longa.left(60))
                               .arg(conteudo(xml + QStringLiteral("7-nfse.xml")).size()),
                           QStringLiteral("2|1|P|9|CV9||980,4|José da Silva|12345678909|Cancelada|3543402|"
                                          "452000101|Pedido 4471|C|N|%1|2024-02-12 08:00:00")
                               .arg(conteudo(xml + QStringLiteral("9-nfse.xml")).size())}));
    // Equal sizes are not enough here: the row and the file must hold the same bytes.
    EXPECT_EQ(xmlGravado(QStringLiteral("7")), conteudo(xml + QStringLiteral("7-nfse.xml")));
    // Nothing was written outside the company's NFS-e folders.
    for (const QString& arquivo : arquivos(pastaDados(1)))
        EXPECT_TRUE(arquivo == u"FiscalNFSeXServicos.ini" ||
                    arquivo.startsWith(kCnpj + QStringLiteral("/NFSe/")))
            << arquivo.toStdString();
}

TEST_F(ConsultaNFSeTest, RodadasSeguintesSoMarcamACancelamento) {
    iniciar(kGinfes);
    nota(kCnpj, QStringLiteral("7"));
    nota(kCnpj, QStringLiteral("8"));
    rodar(QDate(2024, 3, 5));
    // Must stop the test if it fails, since the steps below count on both rows being there.
    ASSERT_EQ(servicos().size(), 2);
    // The firm took note 7 over meanwhile.
    {
        TFDMemTable t;
        TabelasConsulta::declararServico(t);
        // Table and key names are needed this time because the entity also writes the row back.
        TRestEntityTarvelin e(servidor->config(), QStringLiteral("SERVICOS"), QStringLiteral("SERV_ID"));
        e.ler(t, QStringLiteral("SELECT * FROM dbo.SERVICOS WHERE SERV_NUMERO = 7"));
        t.First();
        t.Edit();
        t.FieldByName(QStringLiteral("SERV_INTEGRADO"))->SetAsString(QStringLiteral("S"));
        t.Post();
        // Note 7 was filed first, so its SERV_ID is 1.
        e.atualizar(t, QStringLiteral("1"));
    }
    const QByteArray antes = xmlGravado(QStringLiteral("7"));
    nota(kCnpj, QStringLiteral("7"),
         {{QStringLiteral("Situacao"), QStringLiteral("cancelada")},
          {QStringLiteral("DataCancelamento"), QStringLiteral("2024-02-20T10:00:00")}});
    const QString log = rodar(QDate(2024, 3, 6));
    // Only note 7 has more than its heading: it gets the update line and a write. Note 8 is known
    // and unchanged, so it is named and left as it is.
    EXPECT_EQ(linhasDesde(log, QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7")),
              (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"),
                           QStringLiteral("ATUALIZANDO SITUAÇÃO NFS-E. CANCELADA. 7"),
                           QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7"),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 8")}))
        << log.toStdString();
    const QString arquivo = pastaNFSe(1) + QStringLiteral("/XML/7-nfse.xml");
    const QByteArray depois = xmlGravado(QStringLiteral("7"));
    EXPECT_NE(depois, antes);
    // The cancellation must reach both places, the stored XML and the file on disk.
    EXPECT_TRUE(depois.contains("NfseCancelamento"));
    EXPECT_TRUE(conteudo(arquivo).contains("NfseCancelamento"));
    QStringList linhas = servicos();
    ASSERT_EQ(linhas.size(), 2);
    // C is the new state. The N beside it means that the S set above was undone along with the
    // change, so the row counts again as not taken over. Note 8 keeps its A.
    EXPECT_TRUE(linhas[0].contains(QStringLiteral("|C|N|"))) << linhas[0].toStdString();
    EXPECT_TRUE(linhas[1].contains(QStringLiteral("|A|N|"))) << linhas[1].toStdString();

    // Reported normal again: the cancellation stays.
    nota(kCnpj, QStringLiteral("7"));
    // Only the two headings are expected, which shows that a normal report after a cancellation
    // writes nothing. The rows must equal those read after the second run.
    const QString terceira = rodar(QDate(2024, 3, 7));
    EXPECT_EQ(linhasDesde(terceira, QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7")),
              (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"),
                           QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 8")}));
    EXPECT_EQ(servicos(), linhas);
}

TEST_F(ConsultaNFSeTest, ParadaEntreNotasDeixaAsArquivadas) {
    // Note 7 is already filed; drawing an id for note 8 fails, and that failure asks for the stop.
    iniciar(kGinfes, {}, {QStringLiteral("--fail-sequence"), QStringLiteral("GERA_ID_SERVICOS")},
            QStringLiteral("INSERT INTO SERVICOS (SERV_ID, SERV_FK_EMPRESA, SERV_TIPO, SERV_NUMERO, "
                           "SERV_SITUACAO, SERV_INTEGRADO) VALUES (50, 1, 'P', 7, 'A', 'S');\n"));
    for (const char* numero : {"7", "8", "9"})
        nota(kCnpj, QLatin1String(numero));
    // Has to outlive the run. The address of the consultation is known only inside rodar, so antes
    // passes it on before the first request is made.
    ParadaNaFalha parada;
    Rodada r;
    r.registro = &parada;
    r.antes = [&parada](TConsultaDFe& c) { parada.consulta = &c; };
    const QString log = rodar(QDate(2024, 3, 5), r);
    const QStringList linhas = linhasDesde(log, QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"));
    // Seven lines: the heading of 7, which is already filed; heading, insertion and stop message
    // of 8; the error of its failed write; the heading of 9; and the closing stop line. The stop
    // message comes before the error because the register asks for the stop while the failure is
    // still being reported.
    ASSERT_EQ(linhas.size(), 7) << log.toStdString();
    EXPECT_EQ(linhas.mid(1, 3), (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 8"),
                                             QStringLiteral("INCLUINDO DADOS DA NFS-E. 8"),
                                             QStringLiteral("PROCESSO-INTERROMPIDO...")}));
    EXPECT_TRUE(linhas[4].startsWith(QStringLiteral("ERRO AO GRAVAR SERVIÇO. "))) << linhas[4].toStdString();
    EXPECT_EQ(linhas.mid(5),
              (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 9"),
                           QStringLiteral("PROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE")}));
    // Only the seeded row may remain. Its empty parts are the columns the seed did not fill.
    EXPECT_EQ(servicos(), QStringList{QStringLiteral("50|1|P|7||||||||||A|S||")});
}

TEST_F(ConsultaNFSeTest, GravacaoRecusadaEntraNaRodadaSeguinte) {
    iniciar(kGinfes, {}, {QStringLiteral("--refuse-write"), QStringLiteral("1")});
    nota(kCnpj, QStringLiteral("7"));
    const QString primeira = rodar(QDate(2024, 3, 5));
    const QStringList linhas = linhasDesde(primeira, QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7"));
    // The error is the last line, and the test goes on to index it, hence ASSERT.
    ASSERT_EQ(linhas.size(), 2) << primeira.toStdString();
    EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("ERRO AO GRAVAR SERVIÇO. "))) << linhas[1].toStdString();
    EXPECT_TRUE(servicos().isEmpty());

    // With no row stored, the note counts as new again, and the insertion line is expected a
    // second time.
    const QString segunda = rodar(QDate(2024, 3, 5));
    EXPECT_EQ(linhasDesde(segunda, QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7")),
              (QStringList{QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: 7"),
                           QStringLiteral("INCLUINDO DADOS DA NFS-E. 7"),
                           QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 7")}));
    EXPECT_EQ(servicos().size(), 1);
}

TEST_F(ConsultaNFSeTest, FalhaDoMunicipioLogaCadaErro) {
    struct Caso {
        const char* roteiro;
        const char* erro; // start of the error line
    };
    // The second script is expected only by the prefix of its line, which leaves the wording of
    // the parsing error open.
    const Caso casos[] = {
        {"erros", "ERRO NFS-E: E160 - PRESTADOR NÃO ENCONTRADO"},
        {"malformada", "ERRO NFS-E: "},
    };
    iniciar(kGinfes);
    nota(kCnpj, QStringLiteral("7"));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.roteiro);
        nfse.scriptAnswer(kCnpj, QLatin1String(caso.roteiro));
        const QStringList linhas =
            linhasDesde(rodar(QDate(2024, 3, 5)), QStringLiteral("AGUARDE... CONSULTANDO NOTAS..."));
        ASSERT_GE(linhas.size(), 3) << linhas.join(u'\n').toStdString();
        EXPECT_TRUE(linhas[1].startsWith(QString::fromUtf8(caso.erro))) << linhas[1].toStdString();
        // Takes what lies between the first and the last line: of four lines, mid(1, 2) gives the
        // second and the third. Each of them must be an error line, whatever their number.
        for (const QString& linha : linhas.mid(1, linhas.size() - 2))
            EXPECT_TRUE(linha.startsWith(QStringLiteral("ERRO NFS-E: "))) << linha.toStdString();
        EXPECT_EQ(linhas.last(), QStringLiteral("NÃO HÁ NOTAS DE SERVIÇOS PRESTADAS!"));
    }
    EXPECT_TRUE(servicos().isEmpty());
}

TEST_F(ConsultaNFSeTest, ConfiguracaoRecusadaNaoConsulta) {
    struct Caso {
        const char* nome;
        const char* provedor;
        const char* serie;
        const char* inscricao;
        const char* ibge; // null: the municipality's
        const char* linha;
        const char* causa = nullptr; // the line before, when the component gave its reason
    };
    // Each row spoils one thing and leaves the rest valid, so the last line of the log belongs to
    // the check under test.
    const Caso casos[] = {
        {"no registration", "Ginfes", "0A1B2C", "", nullptr,
         "INSCRIÇÃO MUNICIPAL NÃO INFORMADA. OPÇÃO DE CONSULTA NFS-E CANCELADA."},
        {"refused provider", "Abaco", "0A1B2C", "0012345", nullptr, "PROVEDOR NFS-E NÃO HOMOLOGADO."},
        {"empty IBGE code", "Ginfes", "0A1B2C", "0012345", "", "PROVEDOR NFS-E NÃO HOMOLOGADO."},
        {"unknown municipality", "Ginfes", "0A1B2C", "0012345", "9999999", "PROVEDOR NFS-E NÃO HOMOLOGADO.",
         "CÓDIGO DO MUNICÍPIO [9999999] NÃO ENCONTRADO."},
        {"no certificate serial", "Ginfes", "", "0012345", nullptr,
         "ANTES DE INICIAR A CONSULTA, É NECESSÁRIO INFORMAR ALGUMAS INFORMAÇÕES SOBRE A EMPRESA."},
    };
    QList<EmpresaDaConsulta> empresas;
    // All companies share one CNPJ and differ only in the registration and serial number their
    // case needs.
    for (int i = 0; i < int(std::size(casos)); ++i) {
        EmpresaDaConsulta e = empresa(i + 1, kCnpj, QString::fromUtf8(casos[i].inscricao));
        e.serie = QString::fromUtf8(casos[i].serie);
        empresas << e;
    }
    iniciar(kGinfes, empresas);
    nota(kCnpj, QStringLiteral("7"));
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const Caso& caso = casos[i];
        SCOPED_TRACE(caso.nome);
        // Only the provider's name changes; dialect and code remain those of a municipality that
        // would be accepted.
        municipio = {caso.provedor, "", "ginfes", 3543402};
        Rodada r;
        r.empresa = i + 1;
        if (caso.ibge)
            r.ibge = QString::fromUtf8(caso.ibge);
        const QStringList linhas = linhasDesde(rodar(QDate(2024, 3, 5), r), QString());
        // The refusal must be the very last line, which also shows that no query was begun.
        EXPECT_EQ(linhas.last(), QString::fromUtf8(caso.linha));
        if (caso.causa) {
            // value() gives an empty text for an index out of range, so a log with a single line
            // fails the comparison instead of aborting the program.
            EXPECT_EQ(linhas.value(linhas.size() - 2), QString::fromUtf8(caso.causa))
                << linhas.join(u'\n').toStdString();
        }
        // A refused set-up must not create the company's NFS-e folder either.
        EXPECT_FALSE(QFileInfo::exists(pastaNFSe(i + 1)));
    }
    EXPECT_TRUE(nfse.requests().isEmpty());
    EXPECT_TRUE(servicos().isEmpty());
}

TEST_F(ConsultaNFSeTest, FintelISSLeCadaPaginaAnunciada) {
    iniciar({"fintelISS", "2.00", "fintel", 3525904});
    // Every answer announces a page 2: the pass reads it once and stops, as the page does not move on.
    nfse.scriptMessage(
        kCnpj,
        QStringLiteral(
            "<ConsultarNfseServicoPrestadoResposta xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><ListaNfse>"
            "<CompNfse><Nfse><InfNfse><Numero>12</Numero><CodigoVerificacao>CV12</CodigoVerificacao>"
            "<DataEmissao>2024-02-10T09:30:00</DataEmissao><ValoresNfse><ValorLiquidoNfse>100.00"
            "</ValorLiquidoNfse></ValoresNfse><PrestadorServico><IdentificacaoPrestador><CpfCnpj><Cnpj>"
            "11222333000181</Cnpj></CpfCnpj></IdentificacaoPrestador></PrestadorServico>"
            "<DeclaracaoPrestacaoServico><InfDeclaracaoPrestacaoServico><Servico><Valores><ValorServicos>"
            "100.00</ValorServicos></Valores><IssRetido>2</IssRetido><ItemListaServico>14.01"
            "</ItemListaServico><Discriminacao>Página</Discriminacao><CodigoMunicipio>3525904"
            "</CodigoMunicipio><ExigibilidadeISS>1</ExigibilidadeISS></Servico></"
            "InfDeclaracaoPrestacaoServico>"
            "</DeclaracaoPrestacaoServico></InfNfse></Nfse></CompNfse><ProximaPagina>2</ProximaPagina>"
            "</ListaNfse></ConsultarNfseServicoPrestadoResposta>"));
    Rodada r;
    // This provider's schema is kept by municipality, so the run needs a program folder that has
    // the copy for this code.
    r.pastaPrograma = programaComSchemaFintel(dir, 3525904);
    const QString log = rodar(QDate(2024, 3, 5), r);
    const QList<QJsonObject> pedidos = nfse.requests();
    // The first request asks for page 1 and the second for page 2. The second answer names page 2
    // again, and that must not lead to a third request.
    ASSERT_EQ(pedidos.size(), 2) << log.toStdString();
    for (int i = 0; i < 2; ++i) {
        const QString corpo = pedidos[i].value(QStringLiteral("body")).toString();
        EXPECT_TRUE(corpo.contains(QStringLiteral("ConsultarNfseServicoPrestadoEnvio")));
        EXPECT_TRUE(corpo.contains(QStringLiteral("&lt;Pagina&gt;%1&lt;/Pagina&gt;").arg(i + 1)))
            << corpo.toStdString();
        // The pages are asked for by period alone, so no element for a note's number may be sent.
        EXPECT_FALSE(corpo.contains(QStringLiteral("NumeroNfse"))) << corpo.toStdString();
    }
    EXPECT_TRUE(linhasDesde(log, QString()).contains(QStringLiteral("GRAVANDO NOTA FISCAL SERVIÇO. 12")))
        << log.toStdString();
    // Both pages bring note 12, and it is stored once.
    EXPECT_EQ(servicos().size(), 1);
}

TEST_F(ConsultaNFSeTest, FintelISSPaginasSemFimTemLimite) {
    // A service that always announces a next page: every page's notes are filed once, and the
    // pass stops at the first page that brings no new note, or at the limit of pages, with a line.
    iniciar({"fintelISS", "2.00", "fintel", 3525904});
    nota(kCnpj, QStringLiteral("12"));
    struct Caso {
        const char* roteiro;
        int pedidos;
        int notasNoLog;
        qsizetype servicos;
        QString motivo;
    };
    // In the first script page 2 repeats the notes of page 1, so the run ends after two requests
    // without asking for page 3. In the second each page brings one new note, so requests,
    // headings and rows all reach the limit. Rows are counted over both cases, so note 12, filed
    // in the first, has to be among the notes of the second.
    const Caso casos[] = {
        {"paginas-repetidas", 2, 1, 1, nfse::PaginacaoSemNotasNovas(2, 3)},
        {"paginas-novas", nfse::kMaxPaginasPorConsulta, nfse::kMaxPaginasPorConsulta,
         nfse::kMaxPaginasPorConsulta, nfse::PaginacaoNoLimite(nfse::kMaxPaginasPorConsulta + 1)},
    };
    Rodada r;
    r.pastaPrograma = programaComSchemaFintel(dir, 3525904);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.roteiro);
        nfse.scriptAnswer(kCnpj, QLatin1String(caso.roteiro));
        const qsizetype antes = nfse.requests().size();
        const QString log = rodar(QDate(2024, 3, 5), r);
        EXPECT_EQ(nfse.requests().size() - antes, caso.pedidos);
        const QStringList linhas = log.split(QStringLiteral("\r\n"));
        // Each note listed writes one such heading, so the number of matching lines is the number
        // of notes the pass went through.
        EXPECT_EQ(linhas.filter(QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: ")).size(), caso.notasNoLog)
            << log.toStdString();
        // The reason is built by the same functions that define it for the pass and is raised to
        // capitals, as the log writes it.
        EXPECT_TRUE(linhas.contains(caso.motivo.toUpper())) << log.toStdString();
        EXPECT_EQ(servicos().size(), caso.servicos);
    }
}

TEST(ProvedorAceito, PelaListaEmQualquerCaixa) {
    // Names are compared whole and without regard to case: IsSdSf is accepted, while "Betha " with
    // a trailing space is not, so the name is not trimmed first. An empty name is refused.
    const std::pair<const char*, bool> casos[] = {
        {"Betha", true},
        {"BETHAV2", true},
        {"bhiss", true},
        {"Ginfes", true},
        {"ISSCuritiba", true},
        {"IsSdSf", true},
        {"ISSFortaleza", true},
        {"fintelISS_Itatiba", true},
        {"fintelISS", true},
        {"fintelISS_PontaGrossa", true},
        {"SigISS", true},
        {"rj", true},
        {"SP", true},
        {"Abaco", false},
        {"", false},
        {"Betha ", false},
        {"ISSNet", false},
    };
    for (const auto& [nome, aceito] : casos)
        EXPECT_EQ(TConsultaNFSe::provedorAceito(QLatin1String(nome)), aceito) << nome;
}

} // namespace

namespace {

QString respostaGinfes(const QString& notas) {
    // Declares the prefixes ns2 and tc that the notes from infNfseGinfes use; without this wrapper
    // they could not be read on their own.
    return QStringLiteral("<ns2:ConsultarNfseResposta "
                          "xmlns:ns2=\"http://www.ginfes.com.br/servico_consultar_nfse_resposta_v03.xsd\" "
                          "xmlns:tc=\"http://www.ginfes.com.br/tipos_v03.xsd\"><ns2:ListaNfse>") +
           notas + QStringLiteral("</ns2:ListaNfse></ns2:ConsultarNfseResposta>");
}

} // namespace

TEST_F(ConsultaNFSeTest, NotaForjadaNaoTomaOArquivoNemOXmlDeOutra) {
    iniciar(kGinfes);
    // Numbers that a careless name reduces to "7", and another issuer's own note 7.
    QString forjadas;
    // These four carry the company's own CNPJ, so only the form of the number can refuse them. The
    // note added after them is the reverse: a plain 7 with another issuer.
    for (const char* numero : {"../7", "7/", "+7", "7/.."})
        forjadas += infNfseGinfes(QLatin1String(numero), kCnpj, QStringLiteral("Forjada"));
    forjadas +=
        infNfseGinfes(QStringLiteral("7"), QStringLiteral("99888777000166"), QStringLiteral("De outro"));
    // The company's own note comes last in the answer, so a forged one filed before it would
    // already hold the name 7-nfse.xml or the row of note 7.
    nfse.scriptMessage(kCnpj, respostaGinfes(forjadas + infNfseGinfes(QStringLiteral("7"), kCnpj,
                                                                      QStringLiteral("Própria"))));
    rodar(QDate(2024, 3, 5));
    const QString xml = pastaNFSe(1) + QStringLiteral("/XML/");
    const QByteArray gravado = xmlGravado(QStringLiteral("7"));
    // The description is the only text in which these notes plainly differ, so it tells whose XML
    // was stored.
    EXPECT_TRUE(gravado.contains("Própria")) << gravado.toStdString();
    EXPECT_FALSE(gravado.contains("Forjada") || gravado.contains("De outro")) << gravado.toStdString();
    const QByteArray arquivo = conteudo(xml + QStringLiteral("7-nfse.xml"));
    EXPECT_EQ(arquivo, gravado);
    // Refused notes leave no file behind.
    EXPECT_EQ(arquivos(xml), QStringList{QStringLiteral("7-nfse.xml")});
    ASSERT_EQ(servicos().size(), 1);

    // A later answer with the forged notes alone changes neither the file nor the row.
    nfse.scriptMessage(kCnpj, respostaGinfes(forjadas));
    rodar(QDate(2024, 3, 6));
    EXPECT_EQ(conteudo(xml + QStringLiteral("7-nfse.xml")), arquivo);
    EXPECT_EQ(arquivos(xml), QStringList{QStringLiteral("7-nfse.xml")});
    EXPECT_EQ(xmlGravado(QStringLiteral("7")), gravado);
    EXPECT_EQ(servicos().size(), 1);
}

TEST_F(ConsultaNFSeTest, RespostaComEntidadesDeUmDtdERecusadaComOMotivo) {
    // One entity points to an outside resource and the other is plain text inside the document.
    // Both must be refused, so the refusal rests on the declaration of a DTD and not on what the
    // entity refers to.
    const char* dtds[] = {
        "<!DOCTYPE ns2:ConsultarNfseResposta [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>",
        "<!DOCTYPE ns2:ConsultarNfseResposta [<!ENTITY e \"interna\">]>",
    };
    iniciar(kGinfes);
    for (const char* dtd : dtds) {
        SCOPED_TRACE(dtd);
        QString resposta = respostaGinfes(infNfseGinfes(QStringLiteral("7"), kCnpj, QStringLiteral("X")));
        // Puts a reference to the declared entity in place of a text inside the note, so the
        // entity is used and not merely declared.
        resposta.replace(QStringLiteral("Pedido 4471"), QStringLiteral("&e;"));
        // A DOCTYPE has to stand before the root element, so it is put in front of the whole
        // answer.
        nfse.scriptMessage(kCnpj, QLatin1String(dtd) + resposta);
        const QString log = rodar(QDate(2024, 3, 5));
        // The log has to give the real reason, not report the refused document as empty.
        EXPECT_FALSE(log.contains(QStringLiteral("XML VAZIO"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("XML RECUSADO: O DOCUMENTO DECLARA UM DTD")))
            << log.toStdString();
        EXPECT_TRUE(servicos().isEmpty());
    }
}

TEST_F(ConsultaNFSeTest, ValorForaDoLimiteRecusaANotaComLinhaNoLog) {
    // Too long to hold, or a number in another form than a decimal: read as 0 it would pass for an
    // amount.
    const std::pair<QString, const char*> casos[] = {
        {QString(401, u'9'), "VALOR FORA DO LIMITE EM <VALORLIQUIDONFSE>: NÚMERO DE 401 DÍGITOS"},
        {QStringLiteral("1e999"), "VALOR FORA DO PADRÃO DECIMAL EM <VALORLIQUIDONFSE>: 1E999."},
        {QStringLiteral("9.804E2"), "VALOR FORA DO PADRÃO DECIMAL EM <VALORLIQUIDONFSE>: 9.804E2."},
        {QStringLiteral("inf"), "VALOR FORA DO PADRÃO DECIMAL EM <VALORLIQUIDONFSE>: INF."},
        {QStringLiteral("NaN"), "VALOR FORA DO PADRÃO DECIMAL EM <VALORLIQUIDONFSE>: NAN."},
    };
    iniciar(kGinfes);
    for (const auto& [valor, linha] : casos) {
        SCOPED_TRACE(valor.left(20).toStdString());
        QString fora = infNfseGinfes(QStringLiteral("7"), kCnpj, QStringLiteral("Enorme"));
        // The search text includes the opening bracket of the closing tag, so the whole amount is
        // replaced. Only the net value changes; the service value stays 980.40.
        fora.replace(QStringLiteral("<tc:ValorLiquidoNfse>980.40<"),
                     QStringLiteral("<tc:ValorLiquidoNfse>") + valor + u'<');
        // Note 8 comes after the refused one in the same answer and is sound, so it shows that one
        // bad amount does not cost the other notes.
        nfse.scriptMessage(kCnpj, respostaGinfes(fora + infNfseGinfes(QStringLiteral("8"), kCnpj,
                                                                      QStringLiteral("Normal"))));
        const QString log = rodar(QDate(2024, 3, 5));
        // The value of 401 digits is reported by its length, while the short ones are quoted in
        // capitals, 1e999 as 1E999.
        EXPECT_TRUE(log.contains(QString::fromUtf8(linha))) << log.toStdString();
        const QStringList linhas = servicos();
        // One row holds for all five cases: note 8 is filed in the first and found again in the
        // others, and note 7 is stored in none.
        ASSERT_EQ(linhas.size(), 1) << linhas.join(u'\n').toStdString();
        EXPECT_TRUE(linhas[0].startsWith(QStringLiteral("1|1|P|8|"))) << linhas[0].toStdString();
    }
}

// The note a file holds: "number", or "number/series" for a note with a series.
QString notaNoArquivo(const QByteArray& xml) {
    // The optional group accepts the element with or without a namespace prefix. Only the first
    // match in the file is used.
    static const QRegularExpression numero(QStringLiteral("<(?:\\w+:)?Numero>([^<]*)<"));
    static const QRegularExpression serie(QStringLiteral("<(?:\\w+:)?Serie>([^<]*)<"));
    const QString texto = QString::fromUtf8(xml);
    const QString s = serie.match(texto).captured(1);
    // Number 12 with series A gives "12/A"; without a series, or with an empty one, the result is
    // just "12".
    return numero.match(texto).captured(1) + (s.isEmpty() ? QString() : u'/' + s);
}

TEST_F(ConsultaNFSeTest, CadaNotaTemSeuArquivoEOsNomesAntigosContinuamValendo) {
    // Inside this test the name hides the fixture's own Rodada; the runs below use the form of
    // rodar that takes company and CNPJ.
    struct Rodada {
        QStringList notas; // "number" or "number/series", the notes the answer brings
        // Before the run, each file takes the name an older version gave it: number and series
        // run together.
        bool nomesAntigos = false;
    };
    struct Caso {
        const char* nome;
        QList<Rodada> rodadas;
        QMap<QString, QString> arquivos; // file name -> the note it holds
    };
    // The underscore keeps number and series apart. Run together, 1 of series 23 and a plain 123
    // would both be 123-nfse.xml, and one would take the other's file.
    const QMap<QString, QString> doisDe123 = {{QStringLiteral("1_23-nfse.xml"), QStringLiteral("1/23")},
                                              {QStringLiteral("123-nfse.xml"), QStringLiteral("123")}};
    const QMap<QString, QString> doisDe121 = {{QStringLiteral("12_1-nfse.xml"), QStringLiteral("12/1")},
                                              {QStringLiteral("121-nfse.xml"), QStringLiteral("121")}};
    // An old name is kept as long as nothing else claims it: 121-nfse.xml may go on holding 12 of
    // series 1. Once a plain 121 arrives, the older file moves to 12_1-nfse.xml and the name
    // passes to the note it now belongs to. The last two cases check this with and without the
    // older note in the answer.
    const Caso casos[] = {
        {"1 of series 23 and 123 without one, in one answer", {{{"1/23", "123"}}}, doisDe123},
        {"1 of series 23, then 123 without one in the next run", {{{"1/23"}}, {{"123"}}}, doisDe123},
        {"an older version's 12A stays the file of 12 of series A",
         {{{"12/A"}}, {{"12/A"}, true}},
         {{QStringLiteral("12A-nfse.xml"), QStringLiteral("12/A")}}},
        {"an older version's 121 stays the file of 12 of series 1",
         {{{"12/1"}}, {{"12/1"}, true}},
         {{QStringLiteral("121-nfse.xml"), QStringLiteral("12/1")}}},
        {"an older version's 121 of 12 of series 1 makes way for 121 without series",
         {{{"12/1"}}, {{"121"}, true}},
         doisDe121},
        {"the same, both notes in the answer", {{{"12/1"}}, {{"12/1", "121"}, true}}, doisDe121},
    };
    QList<EmpresaDaConsulta> empresas;
    // A CNPJ and a company of its own for each case, so files and rows of one case do not count in
    // another.
    for (int i = 0; i < int(std::size(casos)); ++i)
        empresas << empresa(i + 1, QStringLiteral("1122233300%1").arg(i + 10, 4, 10, QChar(u'0')));
    iniciar(kGinfes, empresas);
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const Caso& caso = casos[i];
        SCOPED_TRACE(caso.nome);
        const int id = i + 1;
        const QString cnpj = empresas[i].cnpj;
        const QString xml = pastaNFSe(id, cnpj) + QStringLiteral("/XML/");
        QSet<QString> notas;
        for (const Rodada& rodada : caso.rodadas) {
            if (rodada.nomesAntigos)
                for (const QString& arquivo : arquivos(xml)) {
                    // The file's content, not its name, tells which note it is. For 12_1-nfse.xml
                    // the note reads 12/1, and dropping the slash gives 121-nfse.xml. A file that
                    // already has that name is left alone.
                    const QString antigo =
                        notaNoArquivo(conteudo(xml + arquivo)).remove(u'/') + QStringLiteral("-nfse.xml");
                    ASSERT_TRUE(antigo == arquivo || QFile::rename(xml + arquivo, xml + antigo))
                        << arquivo.toStdString();
                }
            QDir(nfse.notesFolder() + u'/' + cnpj).removeRecursively();
            for (const QString& n : rodada.notas) {
                const QStringList partes = n.split(u'/');
                QMap<QString, QString> campos = {{QStringLiteral("Numero"), partes[0]}};
                if (partes.size() > 1)
                    campos[QStringLiteral("Serie")] = partes[1];
                // The slash is replaced because the text names the stored note, where it would act
                // as a folder separator. The copy is needed since replace changes its string, and
                // the bare number goes in as Numero.
                nota(cnpj, QString(n).replace(u'/', u'_'), campos);
                // A set of bare numbers: 12/A seen in two runs counts once, while 12/1 and 121
                // count as 12 and 121. Its size is the number of rows expected at the end.
                notas.insert(partes[0]);
            }
            rodar(QDate(2024, 3, 5), id, cnpj);
        }
        QStringList esperados, achados;
        // QMap runs through its keys in order and arquivos() returns a sorted list, so the two
        // lists can be compared as they are.
        for (auto it = caso.arquivos.begin(); it != caso.arquivos.end(); ++it)
            esperados << it.key() + QStringLiteral(": ") + it.value();
        for (const QString& arquivo : arquivos(xml))
            achados << arquivo + QStringLiteral(": ") + notaNoArquivo(conteudo(xml + arquivo));
        EXPECT_EQ(achados, esperados);
        EXPECT_EQ(servicos(id).size(), notas.size());
    }
}

TEST_F(ConsultaNFSeTest, UmByteInvalidoNaRespostaUTF8NaoEstragaAsOutrasLetras) {
    iniciar(kGinfes);
    // The Ginfes envelope as the service writes it, the message escaped in `return`, and one stray
    // 0xFF after the note's text: a byte no text can hold, so the body is scripted as bytes.
    const QString mensagem =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
        respostaGinfes(infNfseGinfes(QStringLiteral("7"), kCnpj, QStringLiteral("Manutenção BYTE-FF")));
    // The inner document is escaped, so it travels as the text of the return element and keeps its
    // own XML declaration.
    QByteArray corpo =
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                        "<ns1:ConsultarNfseV3Response xmlns:ns1=\"http://producao.ginfes.com.br\">"
                        "<return>") +
         mensagem.toHtmlEscaped() +
         QStringLiteral("</return></ns1:ConsultarNfseV3Response></s:Body></s:Envelope>"))
            .toUtf8();
    // Done on the UTF-8 bytes, after the conversion. The space before the marker goes as well, so
    // the stray byte follows the last letter directly.
    corpo.replace(" BYTE-FF", "\xff");
    nfse.scriptBody(kCnpj, corpo);
    const QString log = rodar(QDate(2024, 3, 5));
    EXPECT_TRUE(log.contains(QStringLiteral("A RESPOSTA DECLARADA EM UTF-8 TINHA BYTES INVÁLIDOS")))
        << log.toStdString();
    const QStringList linhas = servicos();
    // The damaged byte must not cost the note: the row is expected in spite of the warning in the
    // log.
    ASSERT_EQ(linhas.size(), 1) << log.toStdString();
    // Part 9 is SERV_DESCRICAO, counting the columns from 0. The replacement character stands for
    // the one bad byte, and the accented letters are whole, which they would not be if the answer
    // had been read again in a single-byte encoding.
    EXPECT_EQ(linhas[0].split(u'|').value(9), QStringLiteral("Manutenção") + QChar(0xFFFD))
        << linhas[0].toStdString();
    const QByteArray xml = xmlGravado(QStringLiteral("7"));
    // The same text as bytes: c3 a7 is ç, c3 a3 is ã and ef bf bd is the replacement character in
    // UTF-8. The bracket right after it shows that nothing else was added.
    EXPECT_TRUE(xml.contains("Manuten\xc3\xa7\xc3\xa3o\xef\xbf\xbd<")) << xml.toStdString();
    // The file gets the repaired text too, so both copies hold the same valid UTF-8.
    EXPECT_EQ(conteudo(pastaNFSe(1) + QStringLiteral("/XML/7-nfse.xml")), xml);
}
