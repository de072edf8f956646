#include "BHISS.Provider.h"
#include "CertificateFactory.h"
#include "FiscalNFSeX.h"
#include "HttpClient.h"
#include "NFSeNamespaces.h"
#include "NfseProcess.h"
#include "Pkcs12.h"
#include "TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

constexpr int kBeloHorizonte = 3106200;
const QString kCnpj = QStringLiteral("11222333000181");

// The program's schema folder as the build leaves it: the BHISS schema there is the build's copy.
const QString kSchemasPrograma = QStringLiteral(TARVELIN_NFSE_SCHEMAS_PROGRAMA "/");

// Belo Horizonte sent to the stand-in's BHISS dialect, with the program's own BHISS schema.
class BHISS : public ::testing::Test {
protected:
    std::unique_ptr<TFiscalNFSeX> componente(const QString& tabela = QString()) {
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        conf.Arquivos().SetIniServicos(
            tabela.isEmpty() ? m_nfse.writeTable({{kBeloHorizonte, QStringLiteral("Belo Horizonte")}},
                                                 QStringLiteral("BHISS"), QStringLiteral("bhiss"))
                             : tabela);
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        // The root of the schema tree, not a version folder: the BHISS files lie in BHISS/1.00
        // below it.
        conf.Arquivos().SetPathSchemas(kSchemasPrograma);
        conf.Geral().Emitente.CNPJ = kCnpj;
        // Reaches the messages as 00123450018: slash and hyphen are removed but the leading zeros
        // stay, so the value has to be handled as text, not as a number.
        conf.Geral().Emitente.InscMun = QStringLiteral("0012345/001-8");
        // Keeps the exchanged messages on disk; the range test checks the four files this leaves
        // in the trocas folder.
        conf.WebServices().Salvar = true;
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        // Last step, after the table and all other settings, because callers use the provider as
        // soon as they have the component.
        conf.Geral().SetCodigoMunicipio(kBeloHorizonte);
        return c;
    }

    // Stores one note under the key number plus series, so 40 with series B becomes 40B. The two
    // are joined without a separator: number 1 with series 1 would share its key with number 11
    // without a series.
    void nota(const QString& numero, const QString& serie, const QString& emissao,
              const QString& descricao = QStringLiteral("Serviço de manutenção")) {
        m_nfse.addNote(kCnpj, numero + serie,
                       {{QStringLiteral("Numero"), numero},
                        {QStringLiteral("Serie"), serie},
                        {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + numero},
                        {QStringLiteral("DataEmissao"), emissao},
                        {QStringLiteral("ValorServicos"), QStringLiteral("1500.00")},
                        {QStringLiteral("Aliquota"), QStringLiteral("0.05")},
                        {QStringLiteral("ValorLiquido"), QStringLiteral("1500.00")},
                        {QStringLiteral("ItemListaServico"), QStringLiteral("14.01")},
                        {QStringLiteral("Discriminacao"), descricao},
                        {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("99888777000166")},
                        {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Ação Tomadora")}});
    }

    // File names only, sorted, without subfolders. A folder that was never created gives an empty
    // list, which the tests without saved notes rely on.
    QStringList arquivos(const QString& pasta) const {
        return QDir(m_dir.file(pasta)).entryList(QDir::Files, QDir::Name);
    }
    // Every file written anywhere under the test's folder.
    QStringList todos() const {
        QStringList out;
        QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(m_dir.path()).relativeFilePath(it.next());
        // QDirIterator promises no order, so the list is sorted to make it stable.
        out.sort();
        return out;
    }

    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

// Follows one range query all the way: message, envelope, notes in the model, note files and saved
// exchanges.
TEST_F(BHISS, FaixaDeNumerosTrazAsNotasEmArquivos) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:00:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-04T09:00:00"));
    nota(QStringLiteral("40"), QStringLiteral("B"), QStringLiteral("2023-07-05T09:00:00"));
    nota(QStringLiteral("51"), QStringLiteral("A"), QStringLiteral("2023-07-06T09:00:00")); // outside
    auto c = componente();
    // Proves that the provider name in the table led to the BHISS class, so the checks that follow
    // are about that provider.
    ASSERT_TRUE(dynamic_cast<TFiscalNFSeProviderBHISS*>(c->Provider().get()));
    // The kind of query is left at its default and only the two numbers are set. Asking for a
    // range through ConsultarNFSePorFaixa is refused by this provider, as the last test shows.
    TInfConsultaNFSe q;
    q.NumeroIniNFSe = QStringLiteral("1");
    q.NumeroFinNFSe = QStringLiteral("50");
    c->ConsultarNFSeGenerico(q);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    // The text after the macro is evaluated only when the assertion fails, which means the list
    // has an item, so index 0 is valid there.
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);

    // Cnpj stands directly under Prestador, without the CpfCnpj element around it that the ABRASF
    // v2 messages have. The final number is written as well.
    EXPECT_EQ(
        r.ArquivoEnvio,
        QStringLiteral("<ConsultarNfseFaixaEnvio xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><Prestador>"
                       "<Cnpj>11222333000181</Cnpj><InscricaoMunicipal>00123450018</InscricaoMunicipal>"
                       "</Prestador><Faixa><NumeroNfseInicial>1</NumeroNfseInicial><NumeroNfseFinal>50"
                       "</NumeroNfseFinal></Faixa><Pagina>1</Pagina></ConsultarNfseFaixaEnvio>"));
    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].value(QStringLiteral("status")).toInt(), 200);
    const QString corpo = pedidos[0].value(QStringLiteral("body")).toString();
    EXPECT_TRUE(corpo.contains(QStringLiteral("xmlns:ws=\"http://ws.bhiss.pbh.gov.br\"")));
    // Header and message travel as two separate XML documents, each in a CDATA section. The
    // message must therefore appear in the body character for character as in ArquivoEnvio, with
    // no escaping.
    EXPECT_TRUE(
        corpo.contains(QStringLiteral("<ws:ConsultarNfsePorFaixaRequest><nfseCabecMsg><![CDATA[<cabecalho "
                                      "versao=\"1.00\" xmlns=\"http://www.abrasf.org.br/nfse.xsd\">"
                                      "<versaoDados>1.00</versaoDados></cabecalho>]]></nfseCabecMsg>"
                                      "<nfseDadosMsg><![CDATA[") +
                       r.ArquivoEnvio + QStringLiteral("]]></nfseDadosMsg>")))
        << corpo.toStdString();

    TNotasFiscais& notas = c->NotasFiscais();
    // Notes 1, 2 and 40 lie within 1 to 50 and note 51 does not, which leaves number 40 at index
    // 2.
    ASSERT_EQ(notas.Count(), 3);
    const TNFSe& n = notas[2].NFSe();
    EXPECT_EQ(n.Numero, QStringLiteral("40"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("CV40"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 7, 5), QTime(9, 0)));
    // Accents arrive as HTML entities inside the escaped document.
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Serviço de manutenção"));
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Ação Tomadora"));
    // The fraction 0.05 from the service is held as 5 percent.
    EXPECT_EQ(n.Servico.Valores.Aliquota, 5.0);
    EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 1500.0);
    // nota() stores no place of service, so this text does not come from a field of the fixture.
    EXPECT_EQ(n.Servico.MunicipioPrestacaoServico, QStringLiteral("Belo Horizonte/MG"));
    EXPECT_EQ(n.Prestador.IdentificacaoPrestador.CpfCnpj, kCnpj);
    // The BHISS notes carry a series, which becomes part of the name: number, underscore, series.
    // The order is again by character, which here coincides with the order of the numbers.
    EXPECT_EQ(arquivos(QStringLiteral("notas")),
              (QStringList{QStringLiteral("1_A-nfse.xml"), QStringLiteral("2_A-nfse.xml"),
                           QStringLiteral("40_B-nfse.xml")}));
    EXPECT_EQ(notas[2].NomeArq, m_dir.file(QStringLiteral("notas/40_B-nfse.xml")));
    EXPECT_TRUE(TempDir::read(notas[2].NomeArq).contains("<Numero>40</Numero>"));
    // Start 1, end 50 and page 1, each padded with zeros and run together. Another range or page
    // gives other names, so the exchanges of different queries do not overwrite each other.
    const QString prefixo = QStringLiteral("000000000000001000000000000050000001");
    EXPECT_EQ(arquivos(QStringLiteral("trocas")),
              (QStringList{prefixo + QStringLiteral("-con-nfse-fai-soap.xml"),
                           prefixo + QStringLiteral("-con-nfse-fai.xml"),
                           prefixo + QStringLiteral("-lista-nfse-fai-soap.xml"),
                           prefixo + QStringLiteral("-lista-nfse-fai.xml")}));
}

// The period goes as ABRASF's ConsultarNfseEnvio in the service's ConsultarNfse operation, a number
// as the service's range message in ConsultarNfsePorFaixa; both in the BHISS messages' namespace,
// each valid in the program's BHISS schema, and the service takes each request only with its own
// operation's action.
TEST_F(BHISS, CadaConsultaNaSuaOperacao) {
    // The two notes separate the queries: number 7 lies inside the July period and 8 outside it,
    // so the period must bring 7 alone and the query by number 8 alone. Neither has a series.
    nota(QStringLiteral("7"), QString(), QStringLiteral("2023-07-15T10:00:00"));
    nota(QStringLiteral("8"), QString(), QStringLiteral("2023-09-01T10:00:00"));
    const QString servico = QLatin1String(ns::BhissServico);
    struct Consulta {
        const char* nome;
        bool periodo;
        const char* operacao; // the right one; the other query's is the wrong one
        const char* mensagem; // what the message holds after Prestador
        const char* resposta; // the answer element the service names after the operation
        QStringList numeros;  // of the notes that arrive
    };
    // Exactly two entries, the period first. The search for the wrong action further down uses
    // indexes 0 and 1 directly, so a third query or another order would need a change there.
    const Consulta consultas[] = {
        {"periodo",
         true,
         "ConsultarNfse",
         "<ConsultarNfseEnvio xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><Prestador>"
         "<Cnpj>11222333000181</Cnpj><InscricaoMunicipal>00123450018</InscricaoMunicipal></Prestador>"
         "<PeriodoEmissao><DataInicial>2023-07-01</DataInicial><DataFinal>2023-07-31</DataFinal>"
         "</PeriodoEmissao></ConsultarNfseEnvio>",
         "ConsultarNfseResposta",
         {QStringLiteral("7")}},
        {"por numero",
         false,
         "ConsultarNfsePorFaixa",
         "<ConsultarNfseFaixaEnvio xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><Prestador>"
         "<Cnpj>11222333000181</Cnpj><InscricaoMunicipal>00123450018</InscricaoMunicipal></Prestador>"
         "<Faixa><NumeroNfseInicial>8</NumeroNfseInicial><NumeroNfseFinal>8</NumeroNfseFinal></Faixa>"
         "<Pagina>1</Pagina></ConsultarNfseFaixaEnvio>",
         "ConsultarNfseFaixaResposta",
         {QStringLiteral("8")}},
    };
    CertificateWithKey::Error erro = CertificateWithKey::Error::None;
    // Loaded once for the requests sent without the component, which have to present the same
    // company certificate that the component uses.
    const auto certificado = CertificateWithKey::fromPkcs12(fabrica().company().pfx, "1234", erro);
    ASSERT_TRUE(certificado);
    for (const Consulta& consulta : consultas) {
        SCOPED_TRACE(consulta.nome);
        // The log is never cleared, and each query adds four requests: its own and three replays.
        // The first query starts from 0 and the second from 4, so only the difference of one is
        // meaningful.
        const int antes = m_nfse.requests().size();
        auto c = componente();
        if (consulta.periodo)
            c->ConsultarNFSePorPeriodo(QDateTime(QDate(2023, 7, 1), QTime()),
                                       QDateTime(QDate(2023, 7, 31), QTime()), 1, QString(),
                                       TtpPeriodo::tpEmissao);
        else
            c->ConsultarNFSePorNumero(QStringLiteral("8"), 1);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        EXPECT_TRUE(r.Sucesso);
        EXPECT_EQ(r.ArquivoEnvio, QString::fromUtf8(consulta.mensagem));
        EXPECT_TRUE(r.ArquivoEnvio.contains(QStringLiteral(" xmlns=\"") + QLatin1String(ns::BhissMensagens)));
        QStringList numeros;
        for (int i = 0; i < c->NotasFiscais().Count(); ++i)
            numeros << c->NotasFiscais()[i].NFSe().Numero;
        // Content and order must match exactly, so a note from the other query would also be
        // noticed.
        EXPECT_EQ(numeros, consulta.numeros);

        const QList<QJsonObject> pedidos = m_nfse.requests();
        ASSERT_EQ(pedidos.size(), antes + 1);
        const QString operacao = QString::fromUtf8(consulta.operacao);
        // SOAP 1.1 allows the action to be quoted, so quotes are removed before the comparison.
        // The value is the service namespace, a slash and the operation.
        EXPECT_EQ(pedidos.last()
                      .value(QStringLiteral("headers"))
                      .toObject()
                      .value(QStringLiteral("SOAPAction"))
                      .toString()
                      .remove(u'"'),
                  servico + u'/' + operacao);
        const QString corpo = pedidos.last().value(QStringLiteral("body")).toString();
        // The wrapper element is the operation's name followed by Request; the action above has no
        // such suffix.
        EXPECT_TRUE(
            corpo.contains(QStringLiteral("<ws:") + operacao + QStringLiteral("Request><nfseCabecMsg>")))
            << corpo.toStdString();

        // The same envelope sent again: accepted under its own action, refused under the other's;
        // its message moved to ABRASF 1.00's namespace is refused, as the service would.
        const QString outra =
            QString::fromUtf8(consulta.periodo ? consultas[1].operacao : consultas[0].operacao);
        QString corpoAbrasf1 = corpo;
        // replace() changes a string in place, so the message is copied first. Only the namespace
        // inside the data section moves; the header document keeps the BHISS one, which pins the
        // refusal to the message.
        corpoAbrasf1.replace(
            QStringLiteral("<nfseDadosMsg><![CDATA[") + r.ArquivoEnvio,
            QStringLiteral("<nfseDadosMsg><![CDATA[") +
                QString(r.ArquivoEnvio)
                    .replace(QLatin1String(ns::BhissMensagens), QLatin1String(ns::AbrasfV1)));
        // If the replacement found nothing, the third request below would just repeat the first,
        // and its expected refusal would prove nothing.
        ASSERT_NE(corpoAbrasf1, corpo);
        struct Acao {
            const char* nome;
            QString operacao;
            QString corpo;
            int status;
            QByteArray texto; // found in the answer
        };
        // The accepted answer holds its document escaped, hence the search for an escaped angle
        // bracket before the element name. For the period query under the wrong action, the
        // refusal must mention ConsultarNfsePorFaixaRequest, the element that action calls for but
        // the body does not have.
        const Acao acoes[] = {
            {"acao certa", operacao, corpo, 200, QByteArray("&lt;") + consulta.resposta},
            {"acao errada", outra, corpo, 500, outra.toUtf8() + "Request"},
            {"namespace do ABRASF 1.00", operacao, corpoAbrasf1, 500,
             QByteArray("esperado no namespace ") + ns::BhissMensagens},
        };
        for (const Acao& acao : acoes) {
            SCOPED_TRACE(acao.nome);
            HttpRequest h;
            // Built by hand because the component offers no way here to pair an envelope with
            // another operation's action.
            h.method = "POST";
            h.url = m_nfse.url(QStringLiteral("/bhiss/3106200"));
            h.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                         {"SOAPAction", (servico + u'/' + acao.operacao).toUtf8()}};
            h.body = acao.corpo.toUtf8();
            // Holds only a pointer, so the certificate must outlive the call; it is declared
            // outside both loops.
            h.clientCertificate = &*certificado;
            h.caFile = m_nfse.caFile();
            h.totalTimeoutMs = 30000;
            const HttpResponse resposta = performHttp(h);
            EXPECT_EQ(resposta.status, acao.status) << resposta.body.toStdString();
            EXPECT_TRUE(resposta.body.contains(acao.texto)) << resposta.body.toStdString();
        }
    }
}

// The BHISS schema is the official ABRASF 1.00 file, shipped unchanged, with only its own namespace
// moved to the BHISS messages' by the build: both queries validate against it (the range one through
// our range schema, which includes it), and not against the official file.
TEST_F(BHISS, MensagensValidamNaCopiaDoSchemaOficial) {
    // The literal is repeated here because the expected messages in these tests spell it out. If
    // the constant changed, this line would say so before the longer comparisons fail.
    EXPECT_EQ(QLatin1String(ns::BhissMensagens), QLatin1String("http://www.abrasf.org.br/nfse.xsd"));
    EXPECT_NE(QLatin1String(ns::BhissMensagens), QLatin1String(ns::AbrasfV1));

    const QString oficial = QStringLiteral(TARVELIN_NFSE_SCHEMAS "/ABRASF/1.00/nfse.xsd");
    const QByteArray original = TempDir::read(oficial);
    // The digest of the ABRASF 1.00 nfse.xsd as published.
    EXPECT_EQ(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex(),
              "a87c4868eff1c6f377fb05e485c1b8d729917775fa46db7296ecb43111e150ee");
    const QString copia = kSchemasPrograma + QStringLiteral("BHISS/1.00/nfse.xsd");
    // Rebuilds the expected copy from the official bytes with two exact replacements, the target
    // namespace and the default one. The result is compared byte by byte, so any other difference
    // in the copy, even in line endings, fails the test.
    QByteArray esperada = original;
    esperada.replace("targetNamespace=\"" + QByteArray(ns::AbrasfV1) + '"',
                     "targetNamespace=\"" + QByteArray(ns::BhissMensagens) + '"');
    esperada.replace(" xmlns=\"" + QByteArray(ns::AbrasfV1) + '"',
                     " xmlns=\"" + QByteArray(ns::BhissMensagens) + '"');
    // Makes sure that at least one replacement took effect; otherwise an unchanged copy would pass
    // as the right one.
    EXPECT_NE(esperada, original);
    EXPECT_EQ(TempDir::read(copia), esperada);

    const QString prestador =
        QStringLiteral("<Prestador><Cnpj>11222333000181</Cnpj><InscricaoMunicipal>00123450018</"
                       "InscricaoMunicipal></Prestador>");
    struct Caso {
        const char* nome;
        QString mensagem; // in the BHISS namespace
        // File name inside BHISS/1.00. The period query goes against the copied schema itself, the
        // range query against the one that includes it.
        const char* schema;
    };
    const QString nsBhiss = QLatin1String(ns::BhissMensagens);
    const Caso casos[] = {
        {"periodo",
         QStringLiteral("<ConsultarNfseEnvio xmlns=\"") + nsBhiss + QStringLiteral("\">") + prestador +
             QStringLiteral("<PeriodoEmissao><DataInicial>2023-07-01</DataInicial><DataFinal>2023-07-31"
                            "</DataFinal></PeriodoEmissao></ConsultarNfseEnvio>"),
         "nfse.xsd"},
        {"faixa",
         QStringLiteral("<ConsultarNfseFaixaEnvio xmlns=\"") + nsBhiss + QStringLiteral("\">") + prestador +
             QStringLiteral("<Faixa><NumeroNfseInicial>8</NumeroNfseInicial><NumeroNfseFinal>8"
                            "</NumeroNfseFinal></Faixa><Pagina>1</Pagina></ConsultarNfseFaixaEnvio>"),
         "ConsultarNfseFaixaEnvio.xsd"},
    };
    // Used only for its validator; this test stores no notes and sends no request.
    auto c = componente();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QString erro;
        EXPECT_TRUE(c->SSL().Validar(
            caso.mensagem, kSchemasPrograma + QStringLiteral("BHISS/1.00/") + QLatin1String(caso.schema),
            erro))
            << erro.toStdString();
        EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
        // The same message in ABRASF 1.00's namespace is not a BHISS message.
        QString outra = caso.mensagem;
        // The namespace occurs once, on the root, so this moves the whole message and leaves its
        // content alone.
        outra.replace(nsBhiss, QLatin1String(ns::AbrasfV1));
        // Emptied so that the check for a reason below can be met only by the second validation,
        // not by text left over from the first.
        erro.clear();
        EXPECT_FALSE(c->SSL().Validar(
            outra, kSchemasPrograma + QStringLiteral("BHISS/1.00/") + QLatin1String(caso.schema), erro));
        EXPECT_FALSE(erro.isEmpty());
    }
    // The official file alone does not take the BHISS period message.
    QString erro;
    // Relies on the period being the first entry of the table. The same message was accepted by
    // the copy above, so the namespace makes the difference.
    EXPECT_FALSE(c->SSL().Validar(casos[0].mensagem, oficial, erro));
}

// Runs the same period query against three answers that bring no note and checks codes, the start
// of the first description, and that neither the model nor the folder receives anything.
TEST_F(BHISS, RespostasSemNotas) {
    struct Caso {
        const char* modo;
        QStringList codigos;
        // Only the start is compared, since the text after the connection error's prefix depends
        // on what the parser reports.
        const char* descricao; // of the first item, from its start
    };
    const Caso casos[] = {
        {"erros", {QStringLiteral("E160"), QStringLiteral("X202")}, "Prestador não encontrado"},
        {"vazia", {QStringLiteral("X203")}, "Não foi retornado nenhuma NFSe."},
        {"malformada", {QStringLiteral("X999")}, "Erro de Conexão: "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.modo);
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        auto c = componente();
        c->ConsultarNFSePorPeriodo(QDateTime(QDate(2023, 7, 1), QTime()),
                                   QDateTime(QDate(2023, 7, 31), QTime()), 1, QString(),
                                   TtpPeriodo::tpEmissao);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        QStringList codigos;
        for (int i = 0; i < r.Erros().Count(); ++i)
            codigos << r.Erros()[i].Codigo;
        EXPECT_EQ(codigos, caso.codigos);
        // Stops here on an empty list, because the next check reads the first item.
        ASSERT_FALSE(codigos.isEmpty());
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QString::fromUtf8(caso.descricao)))
            << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(c->NotasFiscais().Count(), 0);
        EXPECT_TRUE(arquivos(QStringLiteral("notas")).isEmpty());
    }
}

// The note's number normally becomes part of a file name, so this test sends numbers that contain
// path separators and parent folders. The notes must still reach the model, but unconfirmed and
// without a file.
TEST_F(BHISS, NumeroDaRespostaNaoSaiDaPasta) {
    m_nfse.scriptMessage(
        kCnpj, QStringLiteral("<?xml version=\"1.0\"?><ConsultarNfseFaixaResposta "
                              "xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><ListaNfse>"
                              "<CompNfse><Nfse><InfNfse><Numero>../x</Numero></InfNfse></Nfse></CompNfse>"
                              "<CompNfse><Nfse><InfNfse><Numero>/..</Numero></InfNfse></Nfse></CompNfse>"
                              "</ListaNfse></ConsultarNfseFaixaResposta>"));
    auto c = componente();
    c->ConsultarNFSePorNumero(QStringLiteral("1"), 1);
    ASSERT_EQ(c->NotasFiscais().Count(), 2);
    // The model keeps the number exactly as received; it is neither cleaned nor shortened.
    EXPECT_EQ(c->NotasFiscais()[0].NFSe().Numero, QStringLiteral("../x"));
    // Neither number is a note's: no file is written for them, under any name.
    EXPECT_TRUE(arquivos(QStringLiteral("notas")).isEmpty())
        << arquivos(QStringLiteral("notas")).join(u' ').toStdString();
    EXPECT_TRUE(c->NotasFiscais()[0].NomeArq.isEmpty());
    EXPECT_FALSE(c->NotasFiscais()[0].Confirmada);
    // Looks at the whole temporary folder, not just at notas. A name such as ../x joined to the
    // notes folder would put the file beside it, where its relative path no longer starts with one
    // of the two expected folders.
    for (const QString& f : todos())
        EXPECT_TRUE(f.startsWith(QStringLiteral("notas/")) || f.startsWith(QStringLiteral("trocas/")))
            << f.toStdString();
}

// The table has an address for production only. The query must end in a single X999 with the full
// explanation, and nothing may be sent, least of all to the production address.
TEST_F(BHISS, HomologacaoSemEnderecoDaX999) {
    const QString tabela = m_dir.write(
        QStringLiteral("t.ini"), "[3106200]\nNome=Belo Horizonte\nUF=MG\nProvedor=BHISS\nProRecepcionar=" +
                                     m_nfse.url(QStringLiteral("/bhiss/3106200")).toUtf8() + "\n");
    auto c = componente(tabela);
    // componente() has already selected the municipality by now, so the code is set a second time
    // below to have the choice made again for the new environment.
    c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
    c->Configuracoes().Geral().SetCodigoMunicipio(kBeloHorizonte);
    c->ConsultarNFSePorNumero(QStringLiteral("1"), 1);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 1);
    EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X999"));
    EXPECT_EQ(r.Erros()[0].Descricao,
              QStringLiteral("Erro de Conexão: Não informado a URL de Homologação, favor entrar "
                             "em contato com a Prefeitura ou Provedor."));
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

// A range asked for through ConsultarNFSePorFaixa is turned down with X001 before any work is
// done: no message is built and no request leaves.
TEST_F(BHISS, FaixaETomadosSaoRecusados) {
    auto c = componente();
    c->ConsultarNFSePorFaixa(QStringLiteral("1"), QStringLiteral("9"), 1);
    ASSERT_EQ(c->WebService().ConsultaNFSe.Erros().Count(), 1);
    EXPECT_EQ(c->WebService().ConsultaNFSe.Erros()[0].Codigo, QStringLiteral("X001"));
    EXPECT_TRUE(c->WebService().ConsultaNFSe.ArquivoEnvio.isEmpty());
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

} // namespace
