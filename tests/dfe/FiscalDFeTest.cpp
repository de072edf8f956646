#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

#include <thread>

namespace {

// A component whose services table is the text given.
class Componente : public TFiscalDFe {
public:
    explicit Componente(const QString& tabela = QString(), const QString& schemaDoServico = QString())
        : m_schema(schemaDoServico) {
        if (!tabela.isEmpty())
            Configuracoes().WebServices().Params = tabela.split(u'\n');
    }
    QString NomeSchemaDoServico(const QString&) const override { return m_schema; }
    QString GetNomeModeloDFe() const override { return QStringLiteral("NFe"); }

private:
    QString m_schema;
};

QString erro(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFiscalDFeException& e) {
        return e.message();
    }
    return QStringLiteral("(sem erro)");
}

const QString tabela = QStringLiteral(
    "; tabela de teste\n"
    "[NFe_SP_P]\nX_1.00=url-100\nX_3.10=url-310\nX_4.00=url-400\nX=url-sem-versao\nWSDL=W\nSoapAction=A\n"
    "[NFe_SC_P]\nX_1.00=url-100\nX_3.10=url-310\nX_4.00=url-400\nX=url-sem-versao\n"
    "[NFe_RS_P]\nx_4.00=url-minusculo\n"
    "[NFe_PR_P]\nX_4.00=\nUsar=NFe_SVRS_P\n"
    "[NFe_AC_P]\nUsar=NFe_SVRS_P\n"
    "[NFe_SVRS_P]\nX_4.00=url-svrs\nWSDL=W\nSoapAction=A\n"
    "[NFe_MG_P]\nUsar=NFe_ES_P\n[NFe_ES_P]\nUsar=NFe_MG_P\n"
    "[NFe_GO_P]\nY_1.00=outro\n"
    "[W]\nX_4.00=ns-400\nX_3.10=ns-310\n"
    "[A]\nX_4.00=acao-400\n");

TEST(ServicesTable, VersionsAndRedirections) {
    Componente c(tabela);
    struct Case {
        const char* uf;
        double versao;
        const char* url;
        double versaoFinal;
        const char* servico;
        const char* acao;
    } cases[] = {
        {"SC", 3.50, "url-310", 3.10, "", ""},
        {"SC", 0.50, "url-sem-versao", 0.50, "", ""},
        {"SP", 4.00, "url-400", 4.00, "ns-400", "acao-400"},
        // The working version passes through the three look-ups: no action at or below 3.10 leaves 0,
        // and the requested version is kept.
        {"SP", 3.50, "url-310", 3.50, "ns-310", ""},
        {"RS", 4.00, "url-minusculo", 4.00, "", ""},          // key names ignore case
        {"PR", 4.00, "url-svrs", 4.00, "ns-400", "acao-400"}, // an empty URL follows "Usar"
        {"AC", 4.00, "url-svrs", 4.00, "ns-400", "acao-400"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.uf);
        double versao = k.versao;
        QString url, servico, acao;
        c.LerServicoDeParams(QStringLiteral("NFe"), QString::fromLatin1(k.uf), TpcnTipoAmbiente::taProducao,
                             QStringLiteral("X"), versao, url, servico, acao);
        EXPECT_EQ(url, QString::fromLatin1(k.url));
        EXPECT_DOUBLE_EQ(versao, k.versaoFinal);
        EXPECT_EQ(servico, QString::fromLatin1(k.servico));
        EXPECT_EQ(acao, QString::fromLatin1(k.acao));
    }

    double v = 4.00;
    QString url;
    auto ler = [&](const char* uf, TpcnTipoAmbiente amb = TpcnTipoAmbiente::taProducao) {
        return erro([&] {
            c.LerServicoDeParams(QStringLiteral("NFe"), QString::fromLatin1(uf), amb, QStringLiteral("X"), v,
                                 url);
        });
    };
    EXPECT_EQ(ler("MG"),
              QStringLiteral(
                  "Redirecionamento circular detectado: Sessão \"NFe_MG_P\" no arquivo \"FiscalServicos\""));
    EXPECT_EQ(ler("SP", TpcnTipoAmbiente::taHomologacao),
              QStringLiteral("Sessão \"NFe_SP_H\", não encontrada no arquivo \"FiscalServicos\""));
    EXPECT_EQ(
        ler("GO"),
        QStringLiteral(
            "URL para o serviço \"X\" não encontrada na sessão \"NFe_GO_P\" no arquivo \"FiscalServicos\""));
    EXPECT_EQ(erro([&] {
                  c.LerServicoDeParams(QString(), QStringLiteral("SP"), TpcnTipoAmbiente::taProducao,
                                       QStringLiteral("X"), v, url);
              }),
              QStringLiteral("ModeloDFe não pode ser vazio"));
    EXPECT_EQ(erro([&] {
                  c.LerServicoDeParams(QStringLiteral("NFe"), QString(), TpcnTipoAmbiente::taProducao,
                                       QStringLiteral("X"), v, url);
              }),
              QStringLiteral("UF não pode ser vazia"));
}

TEST(ServicesTable, BuiltInTablesAndTheirOverride) {
    TFiscalDFe nfe;
    nfe.Configuracoes().WebServices().ResourceName = QStringLiteral("FiscalNFeServicos");
    nfe.Configuracoes().Arquivos().SetIniServicos(QStringLiteral("/nao/existe/FiscalNFeServicos.ini"));
    EXPECT_EQ(nfe.LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("AN"), TpcnTipoAmbiente::taHomologacao,
                                 QStringLiteral("NFeDistribuicaoDFe"), 4.00),
              QStringLiteral("https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
    EXPECT_EQ(nfe.LerURLDeParams(QStringLiteral("NFe"), QStringLiteral("AC"), TpcnTipoAmbiente::taProducao,
                                 QStringLiteral("NfeConsultaProtocolo"), 4.00),
              QStringLiteral("https://nfe.svrs.rs.gov.br/ws/NfeConsulta/NfeConsulta4.asmx")); // through SVRS
    EXPECT_DOUBLE_EQ(nfe.LerVersaoDeParams(QStringLiteral("NFe"), QStringLiteral("AN"),
                                           TpcnTipoAmbiente::taProducao, QStringLiteral("RecepcaoEvento"),
                                           4.00),
                     1.00);

    TempDir dir;
    const QString ini = dir.write(QStringLiteral("FiscalCTeServicos.ini"),
                                  "[CTe_SP_P]\nRecepcaoEvento_4.00=https://local/ws\n");
    TFiscalDFe cte;
    cte.Configuracoes().WebServices().ResourceName = QStringLiteral("FiscalCTeServicos");
    cte.Configuracoes().Arquivos().SetIniServicos(ini);
    EXPECT_EQ(cte.LerURLDeParams(QStringLiteral("CTe"), QStringLiteral("SP"), TpcnTipoAmbiente::taProducao,
                                 QStringLiteral("RecepcaoEvento"), 4.00),
              QStringLiteral("https://local/ws"));

    TFiscalDFe semTabela; // "FiscalServicos" has no built-in table
    semTabela.Configuracoes().Arquivos().SetIniServicos(QStringLiteral("/nao/existe.ini"));
    EXPECT_EQ(erro([&] { semTabela.CarregarIniServicos(); }),
              QStringLiteral("Recurso \"FiscalServicos\" não encontrado"));
}

TEST(ServicesTable, CodePageOfTheFile) {
    // A table that is not UTF-8 is in the Windows code page: 0x80 to 0x9F are its letters and
    // marks (Latin-1 would make them control characters); the five bytes it leaves undefined keep
    // their value. A UTF-8 table, with or without its mark, is read as UTF-8.
    QByteArray todos;
    QString esperado;
    const char16_t cp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int b = 0x80; b <= 0x9F; ++b) {
        todos += char(b);
        esperado += QChar(cp1252[b - 0x80]);
    }
    struct Caso {
        const char* nome;
        QByteArray valor; // the bytes of the value in the file
        QString lido;
    };
    const Caso casos[] = {
        {"euro", "\x80 10,00", QStringLiteral("€ 10,00")},
        {"aspas", "\x93Prefeitura\x94 S\xE3o Jos\xE9", QStringLiteral("“Prefeitura” São José")},
        {"0x80 a 0x9F", todos, esperado},
        {"UTF-8", "\xE2\x82\xAC \xE2\x80\x9CS\xC3\xA3o\xE2\x80\x9D", QStringLiteral("€ “São”")},
        {"UTF-8 com marca", "\xEF\xBB\xBFx", QStringLiteral("x")},
    };
    TempDir dir;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const bool marca = caso.valor.startsWith("\xEF\xBB\xBF");
        const QByteArray texto = marca ? QByteArray("\xEF\xBB\xBF[S]\r\nNome=") + caso.valor.mid(3) + "\r\n"
                                       : QByteArray("[S]\r\nNome=") + caso.valor + "\r\n";
        TFiscalDFe c;
        c.Configuracoes().Arquivos().SetIniServicos(dir.write(QStringLiteral("tabela.ini"), texto));
        c.Configuracoes().WebServices().LerParams();
        EXPECT_EQ(c.Configuracoes().WebServices().Params,
                  (QStringList{QStringLiteral("[S]"), QStringLiteral("Nome=") + caso.lido, QString()}));
    }
}

TEST(Schemas, ChosenByNameAndVersion) {
    TempDir dir;
    for (const char* f :
         {"evento_v1.00.xsd", "evento_v1.10.xsd", "consSitNFe_v4.00.xsd", "tipos.xsd", "leiame.txt"})
        dir.write(QStringLiteral("schemas/") + QLatin1String(f), "<xs:schema/>");
    Componente c;
    c.Configuracoes().Arquivos().SetPathSchemas(dir.file(QStringLiteral("schemas")));
    const QString pasta = dir.file(QStringLiteral("schemas/"));
    struct Case {
        const char* nome;
        double versao;
        const char* arquivo;
        double versaoFinal;
    } cases[] = {
        {"evento", 1.05, "evento_v1.00.xsd", 1.00},
        {"evento", 1.10, "evento_v1.10.xsd", 1.10},
        {"EVENTO", 1.10, "evento_v1.10.xsd", 1.10},
        {"evento", 0.50, "", 0},
        {"tipos", 0, "tipos.xsd", 0},
        {"consSitNFe", 9.99, "consSitNFe_v4.00.xsd", 4.00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.nome) + " " + std::to_string(k.versao));
        double v = k.versao;
        const QString path = c.LocalizarArquivoSchema(QString::fromLatin1(k.nome), v);
        EXPECT_EQ(path, *k.arquivo ? pasta + QLatin1String(k.arquivo) : QString());
        EXPECT_DOUBLE_EQ(v, k.versaoFinal);
    }
    EXPECT_EQ(c.VersaoDoNomeSchema(QStringLiteral("evento_v1.10.xsd")), QStringLiteral("1.10"));
    EXPECT_EQ(c.VersaoSchemaParaTexto(4), QStringLiteral("4.00"));
    EXPECT_EQ(c.VersaoSchemaParaTexto(-1), QString());

    // The schema on disk decides the version of a service's layout.
    Componente comSchema(tabela, QStringLiteral("evento"));
    comSchema.Configuracoes().Arquivos().SetPathSchemas(dir.file(QStringLiteral("schemas")));
    double v = 1.05;
    QString url;
    comSchema.LerServicoDeParams(QStringLiteral("NFe"), QStringLiteral("SP"), TpcnTipoAmbiente::taProducao,
                                 QStringLiteral("X"), v, url);
    EXPECT_DOUBLE_EQ(v, 1.00);

    TempDir vazio;
    Componente semXsd;
    semXsd.Configuracoes().Arquivos().SetPathSchemas(vazio.path());
    double v2 = 1;
    EXPECT_EQ(erro([&] { semXsd.LocalizarArquivoSchema(QStringLiteral("evento"), v2); }),
              QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") + vazio.path() + u'/');
}

TEST(Gravar, FoldersAndDeclarations) {
    TempDir dir;
    Componente c;
    c.Configuracoes().Arquivos().SetPathSalvar(dir.file(QStringLiteral("docs")));
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        const char* nome;
        QString conteudo;
        const char* pasta;
        const char* arquivo;
        QByteArray esperado;
    } cases[] = {
        {"a.xml", QStringLiteral("<a>ação</a>"), "", "docs/a.xml", decl + "<a>ação</a>"},
        {"b.xml", QString::fromUtf8(decl) + QStringLiteral("<b/>"), "", "docs/b.xml", decl + "<b/>"},
        {"c.xml", QString(), "", "docs/c.xml", decl},
        {"d.xml", QStringLiteral("<d><-><-></d>"), "outra", "outra/d.xml", decl + "<d></d>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nome);
        EXPECT_TRUE(c.Gravar(QString::fromLatin1(k.nome), k.conteudo,
                             *k.pasta ? dir.file(QLatin1String(k.pasta)) : QString()));
        EXPECT_EQ(TempDir::read(dir.file(QLatin1String(k.arquivo))), k.esperado);
    }
    EXPECT_TRUE(c.Gravar(dir.file(QStringLiteral("propria/e.xml")), QStringLiteral("<e/>"),
                         dir.file(QStringLiteral("ignorada"))));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("propria/e.xml"))));
    EXPECT_EQ(erro([&] { c.Gravar(QString(), QStringLiteral("<x/>")); }),
              QStringLiteral("Erro ao salvar.\r\nNome de arquivo não informado"));
}

// A service whose exchanges all fall in the same second.
class TrocaNoMesmoSegundo : public TDFeWebService {
public:
    explicit TrocaNoMesmoSegundo(TFiscalDFe& dono)
        : TDFeWebService(dono) {
        FPArqEnv = QStringLiteral("ped-teste");
        FPArqResp = QStringLiteral("teste");
    }
    void troca(const QString& pedido, const QString& resposta) {
        FPDadosMsg = pedido;
        FPEnvelopeSoap = QStringLiteral("<soap>") + pedido + QStringLiteral("</soap>");
        GravarArquivosEnvio();
        FPRetWS = resposta;
        FPRetornoWS = QStringLiteral("<soap>") + resposta + QStringLiteral("</soap>");
        GravarArquivosResposta();
    }

protected:
    QString PrefixoArquivo() override { return QStringLiteral("20240110100000"); }
};

TEST(Gravar, ExchangesInOneSecondKeepEveryFile) {
    TempDir dir;
    Componente c;
    c.Configuracoes().Arquivos().SetPathSalvar(dir.path());
    c.Configuracoes().WebServices().Salvar = true;
    // A file already holding the third name is left alone and skipped.
    dir.write(QStringLiteral("20240110100000-teste-3.xml"), "<antigo/>");
    TrocaNoMesmoSegundo servico(c);
    for (int i = 1; i <= 3; ++i)
        servico.troca(QStringLiteral("<p>%1</p>").arg(i), QStringLiteral("<r>%1</r>").arg(i));

    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Case {
        const char* arquivo;
        QByteArray conteudo;
    } cases[] = {
        {"20240110100000-ped-teste.xml", decl + "<p>1</p>"},
        {"20240110100000-ped-teste-2.xml", decl + "<p>2</p>"},
        {"20240110100000-ped-teste-3.xml", decl + "<p>3</p>"},
        {"20240110100000-ped-teste-soap.xml", decl + "<soap><p>1</p></soap>"},
        {"20240110100000-ped-teste-soap-2.xml", decl + "<soap><p>2</p></soap>"},
        {"20240110100000-ped-teste-soap-3.xml", decl + "<soap><p>3</p></soap>"},
        {"20240110100000-teste.xml", decl + "<r>1</r>"},
        {"20240110100000-teste-2.xml", decl + "<r>2</r>"},
        {"20240110100000-teste-3.xml", "<antigo/>"},
        {"20240110100000-teste-4.xml", decl + "<r>3</r>"},
        {"20240110100000-teste-soap.xml", decl + "<soap><r>1</r></soap>"},
        {"20240110100000-teste-soap-2.xml", decl + "<soap><r>2</r></soap>"},
        {"20240110100000-teste-soap-3.xml", decl + "<soap><r>3</r></soap>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.arquivo);
        EXPECT_EQ(TempDir::read(dir.file(QLatin1String(k.arquivo))), k.conteudo);
    }
    // Nothing else is left behind: no temporary file, no extra name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases));
    // Saved files are readable as any file the program writes, not private like a temporary one.
    struct stat info {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(dir.file(QStringLiteral("20240110100000-teste-2.xml"))).constData(), &info),
        0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(Gravar, ComponentsSavingAtOnceNeverOverwriteEachOther) {
    TempDir dir;
    constexpr int porComponente = 25;
    const auto salvar = [&](const QString& quem) {
        Componente c;
        c.Configuracoes().Arquivos().SetPathSalvar(dir.path());
        for (int i = 0; i < porComponente; ++i)
            c.GravarSemSobrescrever(QStringLiteral("20240110100000-ret.xml"),
                                    QStringLiteral("<r>%1 %2</r>").arg(quem).arg(i));
    };
    std::thread a(salvar, QStringLiteral("a"));
    std::thread b(salvar, QStringLiteral("b"));
    a.join();
    b.join();
    QSet<QByteArray> conteudos;
    const QStringList arquivos = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& nome : arquivos)
        conteudos.insert(TempDir::read(dir.file(nome)));
    EXPECT_EQ(arquivos.size(), 2 * porComponente);
    EXPECT_EQ(conteudos.size(), 2 * porComponente); // every save is there, none written over another
}

TEST(Configuracoes, SettersAndTheirRules) {
    TFiscalDFe c;
    TConfiguracoes& cfg = c.Configuracoes();
    cfg.WebServices().SetUF(QStringLiteral("sp"));
    cfg.WebServices().SetUF(QStringLiteral("XX"));
    EXPECT_EQ(cfg.WebServices().UF(), QStringLiteral("SP"));
    EXPECT_EQ(cfg.WebServices().UFCodigo(), 35);
    cfg.WebServices().SetUF(QStringLiteral("MG"));
    EXPECT_EQ(cfg.WebServices().UFCodigo(), 31);
    cfg.WebServices().SetTentativas(0);
    EXPECT_EQ(cfg.WebServices().Tentativas(), 5);
    cfg.WebServices().SetTentativas(-3);
    EXPECT_EQ(cfg.WebServices().Tentativas(), 5);
    cfg.WebServices().SetIntervaloTentativas(200);
    EXPECT_EQ(cfg.WebServices().IntervaloTentativas(), 1000u);
    EXPECT_EQ(cfg.WebServices().AmbienteCodigo(), 2);

    cfg.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    cfg.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    cfg.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(cfg.Geral().SSLLib(), TSSLLib::libWinCrypt);
    EXPECT_EQ(c.SSL().SSLCryptLib(), TSSLCryptLib::cryWinCrypt); // mirrored at once
    cfg.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinINet);
    EXPECT_EQ(cfg.Geral().SSLLib(), TSSLLib::libCustom);
    EXPECT_THROW(cfg.Geral().SetSSLCryptLib(TSSLCryptLib::cryCapicom), EFiscalDFeException);
    EXPECT_EQ(cfg.Geral().SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
    EXPECT_EQ(cfg.Geral().SSLLib(), TSSLLib::libCustom);
    EXPECT_THROW(cfg.Geral().SetSSLLib(TSSLLib::libCapicom), EFiscalDFeException);
    cfg.Geral().SetSSLLib(TSSLLib::libWinCrypt);
    EXPECT_EQ(cfg.Geral().SSLHttpLib(), TSSLHttpLib::httpWinHttp);

    cfg.Certificados().SetNumeroSerie(QStringLiteral(" 00 ab12 cd "));
    EXPECT_EQ(cfg.Certificados().NumeroSerie(), QStringLiteral("00AB12CD"));
    EXPECT_EQ(c.SSL().NumeroSerie(), QStringLiteral("00AB12CD"));
    cfg.Certificados().SetSenha(QStringLiteral("segredo"));
    EXPECT_EQ(cfg.Certificados().Senha(), QStringLiteral("segredo"));
    EXPECT_EQ(c.SSL().Senha(), QStringLiteral("segredo"));
    cfg.WebServices().SetTimeOut(1234);
    EXPECT_EQ(c.SSL().TimeOut, 1234);
    EXPECT_TRUE(c.SSL().ArquivoCA.isEmpty()) << "the system bundle only, unless the caller says";
    cfg.WebServices().SetArquivoCA(QStringLiteral("/etc/tarvelin/icp-brasil.pem"));
    EXPECT_EQ(c.SSL().ArquivoCA, QStringLiteral("/etc/tarvelin/icp-brasil.pem"));
    cfg.Certificados().SetPastaCertificados(QStringLiteral("/srv/certificados"));
    EXPECT_EQ(c.SSL().PastaCertificados, QStringLiteral("/srv/certificados"));

    cfg.Geral().SetFormatoAlerta(QStringLiteral("sem marcas"));
    EXPECT_EQ(cfg.Geral().FormatoAlerta(),
              QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%."));
    cfg.Geral().SetFormatoAlerta(QStringLiteral("%MSG%!"));
    EXPECT_EQ(cfg.Geral().FormatoAlerta(), QStringLiteral("%MSG%!"));
}

TEST(Configuracoes, StorageFolders) {
    TempDir dir;
    const QDateTime data(QDate(2023, 8, 4), QTime(10, 0));
    const QString base = dir.path();
    {
        TFiscalDFe c;
        TArquivosConf& a = c.Configuracoes().Arquivos();
        a.SetSepararPorMes(true);
        EXPECT_EQ(a.GetPath(base, QString(), QString(), QString(), data), base + QStringLiteral("/202308"));
    }
    {
        TFiscalDFe c;
        TArquivosConf& a = c.Configuracoes().Arquivos();
        a.SetSepararPorDia(true);
        EXPECT_TRUE(a.SepararPorMes());
        a.SepararPorCNPJ = true;
        a.AdicionarLiteral = true;
        EXPECT_EQ(
            a.GetPath(base, QStringLiteral("Down"), QStringLiteral("11.222.333/0001-81"), QString(), data),
            base + QStringLiteral("/11222333000181/202308/04/Down"));
        a.SepararPorCNPJ = false; // the order is fixed by the first request
        EXPECT_EQ(a.GetPath(base, QStringLiteral("Down"), QStringLiteral("1"), QString(), data),
                  base + QStringLiteral("/1/202308/04/Down"));
        EXPECT_TRUE(QDir(base + QStringLiteral("/1/202308/04/Down")).exists());
    }
    {
        TFiscalDFe c; // no model name
        TArquivosConf& a = c.Configuracoes().Arquivos();
        a.SepararPorModelo = true;
        EXPECT_EQ(a.GetPath(base, QString(), QString(), QString(), data), base + u'/');
    }
    {
        TFiscalDFe c;
        TArquivosConf& a = c.Configuracoes().Arquivos();
        a.SetPathSalvar(dir.file(QStringLiteral("Docs")));
        EXPECT_EQ(a.GetPathDownload(QStringLiteral("Fornecedor"), QString(), QString(), data),
                  dir.file(QStringLiteral("Docs/")));
        EXPECT_EQ(a.DownloadDFe.PathDownload, dir.file(QStringLiteral("Docs/")));
    }
    {
        // The default folders sit in the data folder the caller gives, else beside the program:
        // never in the working folder, which depends on how the program was started.
        TFiscalDFe c;
        TArquivosConf& a = c.Configuracoes().Arquivos();
        a.SetPastaDados(dir.file(QStringLiteral("dados")));
        EXPECT_EQ(a.PathSalvar(), dir.file(QStringLiteral("dados/Docs/")));
        EXPECT_EQ(a.PathSchemas(), dir.file(QStringLiteral("dados/Schemas/")));
        TFiscalDFe semPasta;
        const QString anterior = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        EXPECT_EQ(semPasta.Configuracoes().Arquivos().PathSalvar(),
                  QCoreApplication::applicationDirPath() + QStringLiteral("/Docs/"));
        QDir::setCurrent(anterior);
    }
}

} // namespace
