#include "CertificateFactory.h"
#include "FiscalNFSeX.h"
#include "HttpClient.h"
#include "ISSDSF.Provider.h"
#include "NfseProcess.h"
#include "Pkcs12.h"
#include "TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

constexpr int kTeresina = 2211001;
constexpr int kCampinas = 3509502;
const QString kCnpj = QStringLiteral("11222333000181");
// Expected back as xmlns:lot in the envelope. No request goes to them: the address comes from
// ProRecepcionar or HomRecepcionar.
const QString kNsProducao = QStringLiteral("http://issdsf.producao.test/WsNFe2/LoteRps.jws");
const QString kNsHomologacao = QStringLiteral("http://issdsf.homologacao.test/WsNFe2/LoteRps.jws");

// Whether xmlsec1, a verifier that shares none of our code, accepts the signature of the whole
// message, trusting only the test authority.
bool verificaComXmlsec(const QString& xml, QString& erro) {
    // findExecutable gives an empty string when the program is not on the path. That counts as a
    // failure, so the signature check cannot pass by being left out.
    const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
    if (xmlsec.isEmpty()) {
        erro = QStringLiteral("xmlsec1 is installed by scripts/install-deps.sh");
        return false;
    }
    TempDir dir;
    const QString ca = dir.write(QStringLiteral("ca.pem"), fabrica().caPem());
    const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
    QProcess p;
    p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca, file});
    // Waits at most 30 seconds. waitForFinished also returns false when the program could not be
    // started, so this text covers that case too.
    if (!p.waitForFinished(30000)) {
        erro = QStringLiteral("xmlsec1 did not finish");
        return false;
    }
    erro = QString::fromLocal8Bit(p.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash must be ruled out as
    // well. The error text is filled on success too.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Teresina (layout 1.00) and Campinas (1.01) sent to the stand-in's ISSDSF dialect, with the
// program's own ISSDSF schemas.
class ISSDSF : public ::testing::Test {
protected:
    // Writes one table with both cities, so the municipality code alone decides which section a
    // component uses. Teresina's version is an empty text, so its section gets no Versao line,
    // while Campinas has Versao=1.01.
    QString tabela(bool comHomologacao = true) const {
        QByteArray ini;
        for (const auto& [codigo, nome, versao] :
             {std::tuple{kTeresina, "Teresina", ""}, std::tuple{kCampinas, "Campinas", "1.01"}}) {
            const QByteArray c = QByteArray::number(codigo);
            ini += "[" + c + "]\nNome=" + nome + "\nUF=XX\nProvedor=ISSDSF\n";
            if (*versao)
                ini += QByteArray("Versao=") + versao + "\n";
            ini += "ProRecepcionar=" +
                   m_nfse.url(QStringLiteral("/issdsf/") + QString::number(codigo)).toUtf8() +
                   "\nProNameSpace=" + kNsProducao.toUtf8() + "\nHomNameSpace=" + kNsHomologacao.toUtf8() +
                   "\n";
            // Without this line the homologation namespace is still there but no address is, the
            // state the second half of HomologacaoUsaSeuNamespaceEEndereco depends on.
            if (comHomologacao)
                ini += "HomRecepcionar=" + m_nfse.url(QStringLiteral("/issdsf/%1/hom").arg(codigo)).toUtf8() +
                       "\n";
            ini += "\n";
        }
        return m_dir.write(QStringLiteral("FiscalNFSeXServicos.ini"), ini);
    }

    // Paths, environment, issuer and certificate are set before the municipality code, which comes
    // last and so finds them in place. A test may still change the issuer afterwards, since it is
    // read when the message is built.
    std::unique_ptr<TFiscalNFSeX> componente(int municipio = kTeresina, bool homologacao = false,
                                             bool comHomologacao = true) {
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        conf.Arquivos().SetIniServicos(tabela(comHomologacao));
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        conf.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_NFSE_SCHEMAS "/"));
        // Given with punctuation; the expected message holds 11222333000181 and 0012345, so
        // building the message strips it and keeps the leading zeros of the registration.
        conf.Geral().Emitente.CNPJ = QStringLiteral("11.222.333/0001-81");
        conf.Geral().Emitente.InscMun = QStringLiteral("001.234-5");
        conf.WebServices().Salvar = true;
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.WebServices().Ambiente =
            homologacao ? TpcnTipoAmbiente::taHomologacao : TpcnTipoAmbiente::taProducao;
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        conf.Geral().SetCodigoMunicipio(municipio);
        return c;
    }

    // Returns a reference to the result inside the component, valid only while that component
    // lives; the tests therefore keep the component in a local variable.
    static const TNFSeConsultaNFSeResponse& consultar(TFiscalNFSeX& c, const QDateTime& ini = inicio(),
                                                      const QDateTime& fim = final_()) {
        c.ConsultarNFSePorPeriodo(ini, fim, 3, QStringLiteral("42"), TtpPeriodo::tpEmissao);
        return c.WebService().ConsultaNFSe;
    }
    // A valid date with a null time gives midnight in QDateTime, so both ends of the period are
    // plain days.
    static QDateTime inicio() { return QDateTime(QDate(2023, 6, 1), QTime()); }
    static QDateTime final_() { return QDateTime(QDate(2023, 7, 15), QTime()); }

    void nota(const QString& numero, const QString& serie, const QString& emissao) {
        m_nfse.addNote(kCnpj, numero + serie,
                       {{QStringLiteral("Numero"), numero},
                        {QStringLiteral("Serie"), serie},
                        {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + numero},
                        {QStringLiteral("DataEmissao"), emissao},
                        {QStringLiteral("ValorServicos"), QStringLiteral("1500.00")},
                        {QStringLiteral("Aliquota"), QStringLiteral("2.00")},
                        {QStringLiteral("Discriminacao"), QStringLiteral("Serviço de manutenção")},
                        {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("99888777000166")},
                        {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Ação Tomadora")},
                        {QStringLiteral("PrestadorRazaoSocial"), QStringLiteral("Prestadora")}});
    }

    // Sorted by name, so whole lists can be compared. A folder that does not exist gives an empty
    // list, the same as one without files.
    QStringList arquivos(const QString& pasta) const {
        return QDir(m_dir.file(pasta)).entryList(QDir::Files, QDir::Name);
    }
    static QStringList codigos(const TNFSeEventoCollection& itens) {
        QStringList out;
        for (int i = 0; i < itens.Count(); ++i)
            out << itens[i].Codigo;
        return out;
    }

    // GoogleTest builds a new fixture for each test, which is what empties notes and requests
    // between tests.
    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

TEST_F(ISSDSF, MensagemAssinadaVaiEmCData) {
    struct Caso {
        int municipio;
        const char* cidade; // its TOM code
    };
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-06-10T10:00:00"));
    for (const Caso caso : {Caso{kTeresina, "1219"}, Caso{kCampinas, "6291"}}) {
        SCOPED_TRACE(caso.cidade);
        auto c = componente(caso.municipio);
        ASSERT_TRUE(dynamic_cast<TFiscalNFSeProviderISSDSF*>(c->Provider().get()));
        EXPECT_EQ(c->Provider()->ConfigGeral().Layout, TLayout::loProprio);
        EXPECT_EQ(c->Configuracoes().Geral().Layout(), TLayout::loProprio);
        const TNFSeConsultaNFSeResponse& r = consultar(*c);
        // The text after the ASSERT is evaluated only when it fails, so Erros()[0] is not reached
        // with an empty list.
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        EXPECT_TRUE(r.Sucesso);

        // Page, batch number and period kind do not reach the message; the version is always 1.
        const QString mensagem =
            QStringLiteral("<ns1:ReqConsultaNotas xmlns:ns1=\"http://localhost:8080/WsNFe2/lote\" "
                           "xmlns:tipos=\"http://localhost:8080/WsNFe2/tp\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xsi:schemaLocation=\"http://localhost:8080/WsNFe2/lote "
                           "http://localhost:8080/WsNFe2/xsd/ReqConsultaNotas.xsd\"><Cabecalho><CodCidade>") +
            QLatin1String(caso.cidade) +
            QStringLiteral("</CodCidade><CPFCNPJRemetente>11222333000181</CPFCNPJRemetente>"
                           "<InscricaoMunicipalPrestador>0012345</InscricaoMunicipalPrestador>"
                           "<dtInicio>2023-06-01</dtInicio><dtFim>2023-07-15</dtFim><Versao>1</Versao>"
                           "</Cabecalho><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">");
        // The values inside the signature are not compared as text. The start fixes content and
        // order up to Signature, the end fixes Signature as the last child, and the empty URI
        // means, by XML Signature, that the whole document is covered.
        EXPECT_TRUE(r.ArquivoEnvio.startsWith(mensagem)) << r.ArquivoEnvio.toStdString();
        EXPECT_TRUE(r.ArquivoEnvio.contains(QStringLiteral("<Reference URI=\"\">")));
        EXPECT_TRUE(r.ArquivoEnvio.endsWith(QStringLiteral("</Signature></ns1:ReqConsultaNotas>")));

        // The stand-in answered, so it found the signature good; xmlsec1 agrees.
        const QList<QJsonObject> pedidos = m_nfse.requests();
        ASSERT_EQ(pedidos.size(), caso.municipio == kTeresina ? 1 : 2);
        EXPECT_EQ(pedidos.last().value(QStringLiteral("status")).toInt(), 200);
        EXPECT_EQ(pedidos.last().value(QStringLiteral("path")).toString(),
                  QStringLiteral("/issdsf/%1").arg(caso.municipio));
        const QString corpo = pedidos.last().value(QStringLiteral("body")).toString();
        EXPECT_TRUE(corpo.contains(QStringLiteral("xmlns:lot=\"") + kNsProducao + u'"'));
        // The message must stand in the CDATA section character by character: a value changed on
        // the way would no longer match the digest in the signature.
        EXPECT_TRUE(
            corpo.contains(QStringLiteral("<soapenv:Header/><soapenv:Body><lot:consultarNota><mensagemXml>"
                                          "<![CDATA[") +
                           r.ArquivoEnvio + QStringLiteral("]]></mensagemXml></lot:consultarNota>")))
            << corpo.toStdString();
        if (caso.municipio == kTeresina) {
            QString erro;
            EXPECT_TRUE(verificaComXmlsec(r.ArquivoEnvio, erro)) << erro.toStdString();
        }
    }
}

TEST_F(ISSDSF, SemDataNadaESentido) {
    struct Caso {
        QDateTime inicio, fim;
        const char* codigo;
        const char* descricao;
    };
    // With both dates missing the result is X115 alone, so the first date is looked at first and
    // the check stops there instead of gathering errors.
    const Caso casos[] = {
        {QDateTime(), final_(), "X115", "Data Inicial não informada."},
        {inicio(), QDateTime(), "X116", "Data Final não informada."},
        {QDateTime(), QDateTime(), "X115", "Data Inicial não informada."},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.codigo);
        auto c = componente();
        const TNFSeConsultaNFSeResponse& r = consultar(*c, caso.inicio, caso.fim);
        ASSERT_EQ(r.Erros().Count(), 1);
        EXPECT_EQ(r.Erros()[0].Codigo, QLatin1String(caso.codigo));
        EXPECT_EQ(r.Erros()[0].Descricao, QString::fromUtf8(caso.descricao));
        EXPECT_TRUE(r.ArquivoEnvio.isEmpty());
    }
    // Requests and files would have piled up over the loop, so one look speaks for the three
    // cases. Saving is on in componente, so the empty folder means there was nothing to save.
    EXPECT_TRUE(m_nfse.requests().isEmpty());
    EXPECT_TRUE(arquivos(QStringLiteral("trocas")).isEmpty());
}

// The period is taken by whole days. Note 12, at 18:00 on 15 July, counts although final_ is
// midnight of that day; note 13, on 16 July, does not, which leaves three.
TEST_F(ISSDSF, NotasDoPeriodoEmArquivos) {
    nota(QStringLiteral("10"), QStringLiteral("A"), QStringLiteral("2023-06-03T09:00:00"));
    nota(QStringLiteral("11"), QString(), QStringLiteral("2023-07-04T09:00:00"));
    nota(QStringLiteral("12"), QStringLiteral("B"), QStringLiteral("2023-07-15T18:00:00"));
    nota(QStringLiteral("13"), QStringLiteral("A"), QStringLiteral("2023-07-16T09:00:00")); // outside
    auto c = componente();
    const TNFSeConsultaNFSeResponse& r = consultar(*c);
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);
    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 3);
    const TNFSe& n = notas[2].NFSe();
    EXPECT_EQ(n.Numero, QStringLiteral("12"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("CV12"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 7, 15), QTime(18, 0)));
    EXPECT_EQ(n.Servico.ItemServico[0].Descricao, QStringLiteral("Serviço de manutenção"));
    // The layout's only service text is the items': the note's description is taken from them.
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Serviço de manutenção"));
    EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorServicos, 1500);
    // nota sets no tax amount; the expected 30 is 1500.00 at a rate of 2.00 percent.
    EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIss, 30);
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Ação Tomadora"));
    // nota names no city for the taker, yet code, name and state are expected. The state does not
    // come from the table, where tabela writes UF=XX for both cities.
    EXPECT_EQ(n.Tomador.Endereco.CodigoMunicipio, QString::number(kTeresina));
    EXPECT_EQ(n.Tomador.Endereco.xMunicipio, QStringLiteral("Teresina"));
    EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("PI"));
    EXPECT_TRUE(n.Prestador.IdentificacaoPrestador.CpfCnpj.isEmpty());
    // File names are number, underscore and series; without a series, as for note 11, the
    // underscore goes too.
    EXPECT_EQ(arquivos(QStringLiteral("notas")),
              (QStringList{QStringLiteral("10_A-nfse.xml"), QStringLiteral("11-nfse.xml"),
                           QStringLiteral("12_B-nfse.xml")}));
    EXPECT_TRUE(TempDir::read(notas[2].NomeArq).contains("<NumeroNota>12</NumeroNota>"));
    // First and last day of the period run together, 20230601 and 20230715. Request and answer
    // give two files each.
    const QString prefixo = QStringLiteral("2023060120230715");
    EXPECT_EQ(arquivos(QStringLiteral("trocas")),
              (QStringList{prefixo + QStringLiteral("-con-nfse-soap.xml"),
                           prefixo + QStringLiteral("-con-nfse.xml"),
                           prefixo + QStringLiteral("-lista-nfse-con-soap.xml"),
                           prefixo + QStringLiteral("-lista-nfse-con.xml")}));
}

// The header says Sucesso true whatever the content, even next to errors, so a case that expects
// sucesso false shows that the result is not copied from this element.
QString retorno(const QString& conteudo) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns1:RetornoConsultaNotas "
                          "xmlns:ns1=\"http://localhost:8080/WsNFe2/lote\"><Cabecalho><Sucesso>true</Sucesso>"
                          "</Cabecalho>") +
           conteudo + QStringLiteral("</ns1:RetornoConsultaNotas>");
}

// The two keys are written only when their number is not empty, while NumeroNota and NumeroRPS are
// there even without text. The extra part goes in as it is, so it has to be well-formed XML with
// its own escaping done.
QString notaXml(const QString& numero, const QString& rps, const QString& extra = QString()) {
    QString x = QStringLiteral("<Nota><NumeroNota>") + numero + QStringLiteral("</NumeroNota><NumeroRPS>") +
                rps + QStringLiteral("</NumeroRPS>") + extra;
    if (!rps.isEmpty())
        x += QStringLiteral("<ChaveRPS><NumeroRPS>") + rps + QStringLiteral("</NumeroRPS></ChaveRPS>");
    if (!numero.isEmpty())
        x += QStringLiteral("<ChaveNFe><NumeroNFe>") + numero + QStringLiteral("</NumeroNFe></ChaveNFe>");
    return x + QStringLiteral("</Nota>");
}

// Errors do not stop the reading: notes that come next to errors or warnings are still expected in
// the list and on disk.
TEST_F(ISSDSF, RespostasDoServico) {
    struct Caso {
        const char* nome;
        QString mensagem; // empty: the scripted mode below
        const char* modo;
        QStringList erros, alertas;
        bool sucesso;
        QStringList numeros; // of the notes read, in order
        int arquivos;        // of notes written
        std::function<void(const TNFSeConsultaNFSeResponse&, TNotasFiscais&)> mais;
    };
    const QString tres = notaXml(QStringLiteral("1"), QStringLiteral("101")) +
                         notaXml(QStringLiteral("2"), QStringLiteral("102")) +
                         notaXml(QStringLiteral("3"), QStringLiteral("103"));
    // Success and error codes are stated apart, because one does not follow from the other: an
    // empty Notas gives X203 with success, a warning alone gives no success. In the case of the
    // unreadable city code, ABC is not a number; note 20 is lost with X999 and note 21 is still
    // read and written.
    const Caso casos[] = {
        {"erros e notas",
         retorno(
             QStringLiteral("<Erros><Erro><Codigo>1</Codigo><Descricao>Primeiro</Descricao></Erro>"
                            "<Erro><Codigo>2</Codigo><Descricao>Segundo</Descricao><ChaveRPS><NumeroRPS>12"
                            "</NumeroRPS></ChaveRPS></Erro></Erros><Notas>") +
             tres + QStringLiteral("</Notas>")),
         "",
         {QStringLiteral("1"), QStringLiteral("2")},
         {},
         false,
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
         3,
         [](const TNFSeConsultaNFSeResponse& r, TNotasFiscais&) {
             // The first error names no RPS, so there is nothing to point to; the second has
             // NumeroRPS 12 in its ChaveRPS, which becomes the text RPS 12.
             EXPECT_TRUE(r.Erros()[0].Correcao.isEmpty());
             EXPECT_EQ(r.Erros()[1].Correcao, QStringLiteral("RPS 12"));
         }},
        {"alertas sos",
         retorno(QStringLiteral("<Alertas><Alerta><Codigo>A1</Codigo><Descricao>Atenção</Descricao></Alerta>"
                                "</Alertas><Notas>") +
                 notaXml(QStringLiteral("4"), QStringLiteral("104")) + QStringLiteral("</Notas>")),
         "",
         {},
         {QStringLiteral("A1")},
         false,
         {QStringLiteral("4")},
         1,
         {}},
        {"erro sem descricao fora do grupo",
         retorno(QStringLiteral("<Erro><Codigo>E9</Codigo><Descricao></Descricao></Erro>"
                                "<Erro><Outro>ignorado</Outro></Erro><Notas>") +
                 notaXml(QStringLiteral("5"), QStringLiteral("105")) + QStringLiteral("</Notas>")),
         "",
         {QStringLiteral("E9")},
         {},
         false,
         {QStringLiteral("5")},
         1,
         [](const TNFSeConsultaNFSeResponse& r, TNotasFiscais&) {
             // Without a description the whole error is the text.
             EXPECT_EQ(r.Erros()[0].Descricao, QStringLiteral("E9"));
         }},
        // The note without a number is read but gets no file, under any name.
        {"nota sem chaves ao lado de outra",
         retorno(QStringLiteral("<Notas>") + notaXml(QStringLiteral("7"), QStringLiteral("0")) +
                 notaXml(QString(), QString()) + QStringLiteral("</Notas>")),
         "",
         {},
         {},
         true,
         {QStringLiteral("7"), QString()},
         1,
         {}},
        {"mesmo numero duas vezes",
         retorno(QStringLiteral("<Notas>") + notaXml(QStringLiteral("8"), QStringLiteral("108")) +
                 notaXml(QStringLiteral("8"), QStringLiteral("108")) + QStringLiteral("</Notas>")),
         "",
         {},
         {},
         true,
         {QStringLiteral("8"), QStringLiteral("8")},
         2,
         {}},
        {"menor que escapado duas vezes fica texto",
         retorno(QStringLiteral("<Notas>") +
                 notaXml(QStringLiteral("9"), QStringLiteral("109"),
                         QStringLiteral("<DescricaoRPS>valor &lt; 10 &amp; &gt; 5</DescricaoRPS>")) +
                 QStringLiteral("</Notas>")),
         "",
         {},
         {},
         true,
         {QStringLiteral("9")},
         1,
         [](const TNFSeConsultaNFSeResponse&, TNotasFiscais& notas) {
             // After reading, the entities of DescricaoRPS have become plain characters. Had they
             // been decoded before the note was parsed, the bare less-than sign before 10 would
             // have broken the XML.
             EXPECT_EQ(notas[0].NFSe().OutrasInformacoes, QStringLiteral("valor < 10 & > 5"));
             // Without items, the RPS text is the note's description.
             EXPECT_EQ(notas[0].NFSe().Servico.Discriminacao, QStringLiteral("valor < 10 & > 5"));
         }},
        {"codigo TOM ilegivel nao para a leitura",
         retorno(QStringLiteral("<Notas>") +
                 notaXml(QStringLiteral("20"), QStringLiteral("120"),
                         QStringLiteral("<RazaoSocialTomador>T</RazaoSocialTomador><CidadeTomador>ABC"
                                        "</CidadeTomador>")) +
                 notaXml(QStringLiteral("21"), QStringLiteral("121")) + QStringLiteral("</Notas>")),
         "",
         {QStringLiteral("X999")},
         {},
         false,
         {QStringLiteral("21")},
         1,
         {}},
        {"Notas vazio",
         retorno(QStringLiteral("<Notas></Notas>")),
         "",
         {QStringLiteral("X203")},
         {},
         true,
         {},
         0,
         {}},
        {"sem Notas", retorno(QString()), "", {}, {}, true, {}, 0, {}},
        {"sem RetornoConsultaNotas",
         QStringLiteral("<?xml version=\"1.0\"?><Outra><Notas/></Outra>"),
         "",
         {QStringLiteral("X202")},
         {},
         false,
         {},
         0,
         [](const TNFSeConsultaNFSeResponse& r, TNotasFiscais&) {
             EXPECT_EQ(r.Erros()[0].Descricao,
                       QStringLiteral("Lista de NFSe não encontrada! (RetornoConsultaNotas)"));
         }},
        {"erros do servico", QString(), "erros", {QStringLiteral("1305")}, {}, false, {}, 0, {}},
        // An answer that cannot be read is no success.
        {"resposta sem marcacao",
         QString(),
         "text",
         {QStringLiteral("X999")},
         {},
         false,
         {},
         0,
         [](const TNFSeConsultaNFSeResponse& r, TNotasFiscais&) {
             // Plain text is not XML, so the reading fails and is reported like a connection
             // error, although the service did answer.
             EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Conexão: ")));
             EXPECT_EQ(r.ArquivoRetorno, QStringLiteral("Servico indisponivel"));
         }},
        {"mal formada",
         QString(),
         "malformada",
         {QStringLiteral("X999")},
         {},
         false,
         {},
         0,
         [](const TNFSeConsultaNFSeResponse& r, TNotasFiscais&) {
             EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Conexão: ")));
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QDir(m_dir.file(QStringLiteral("notas"))).removeRecursively();
        // A mode and a message are scripted through different files. Whichever an earlier case
        // left has to go, or it could answer in place of the new one.
        QFile::remove(m_nfse.notesFolder() + u'/' + kCnpj + QStringLiteral("/resposta"));
        QFile::remove(m_nfse.notesFolder() + u'/' + kCnpj + QStringLiteral("/resposta.xml"));
        // retorno(QString()) is a full answer without Notas, not an empty text, so that case goes
        // through scriptMessage too.
        if (caso.mensagem.isEmpty())
            m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        else
            m_nfse.scriptMessage(kCnpj, caso.mensagem);
        auto c = componente();
        const TNFSeConsultaNFSeResponse& r = consultar(*c);
        EXPECT_EQ(codigos(r.Erros()), caso.erros);
        EXPECT_EQ(codigos(r.Alertas()), caso.alertas);
        EXPECT_EQ(r.Sucesso, caso.sucesso);
        QStringList numeros;
        for (int i = 0; i < c->NotasFiscais().Count(); ++i)
            numeros << c->NotasFiscais()[i].NFSe().Numero;
        EXPECT_EQ(numeros, caso.numeros);
        // Files and notes may differ in number. The note without a number adds no file, whereas
        // number 8 sent twice gives two files, so the second does not overwrite the first.
        EXPECT_EQ(arquivos(QStringLiteral("notas")).size(), caso.arquivos)
            << arquivos(QStringLiteral("notas")).join(u' ').toStdString();
        if (caso.mais)
            caso.mais(r, c->NotasFiscais());
    }
}

TEST_F(ISSDSF, HomologacaoUsaSeuNamespaceEEndereco) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-06-10T10:00:00"));
    auto c = componente(kTeresina, true);
    const TNFSeConsultaNFSeResponse& r = consultar(*c);
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].value(QStringLiteral("path")).toString(), QStringLiteral("/issdsf/2211001/hom"));
    EXPECT_TRUE(pedidos[0]
                    .value(QStringLiteral("body"))
                    .toString()
                    .contains(QStringLiteral("xmlns:lot=\"") + kNsHomologacao + u'"'));

    // Same environment, but a table without HomRecepcionar. The production address is present and
    // must not be used in its place: the query ends in an error and the count of requests stays at
    // 1.
    auto semEndereco = componente(kTeresina, true, false);
    const TNFSeConsultaNFSeResponse& r2 = consultar(*semEndereco);
    ASSERT_EQ(r2.Erros().Count(), 1);
    EXPECT_EQ(r2.Erros()[0].Descricao,
              QStringLiteral("Erro de Conexão: Não informado a URL de Homologação, favor "
                             "entrar em contato com a Prefeitura ou Provedor."));
    EXPECT_EQ(m_nfse.requests().size(), 1);
}

// The second number has 13 digits once its punctuation is gone, one short of a CNPJ. The schema
// check stops both cases before sending, and the error names the element.
TEST_F(ISSDSF, MensagemQueOSchemaRecusaNaoESentida) {
    struct Caso {
        const char* nome;
        const char* cnpj;
    };
    for (const Caso caso : {Caso{"sem CNPJ", ""}, Caso{"CNPJ curto", "11.222.333/0001-8"}}) {
        SCOPED_TRACE(caso.nome);
        auto c = componente();
        c->Configuracoes().Geral().Emitente.CNPJ = QString::fromUtf8(caso.cnpj);
        const TNFSeConsultaNFSeResponse& r = consultar(*c);
        ASSERT_EQ(codigos(r.Erros()), QStringList{QStringLiteral("X800")});
        EXPECT_TRUE(r.Erros()[0].Descricao.contains(QStringLiteral("CPFCNPJRemetente")))
            << r.Erros()[0].Descricao.toStdString();
    }
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

// The stand-in takes only a message whose signature still holds: the same request with one thing
// changed is refused before any answer.
TEST_F(ISSDSF, StandinRecusaMensagemAlterada) {
    // This query serves to obtain a signed request. No note was added, and its result is not
    // looked at.
    auto c = componente();
    consultar(*c);
    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    const QString original = pedidos[0].value(QStringLiteral("body")).toString();
    const QString valor = original.section(QStringLiteral("<SignatureValue>"), 1).section(u'<', 0, 0);
    // An empty value would make the case that swaps it send the request unchanged.
    ASSERT_FALSE(valor.isEmpty());

    struct Caso {
        const char* nome;
        QString de, para;
        int status;
        const char* motivo;
    };
    // The untouched case shows that the request can be sent again and accepted, so the later
    // refusals are due to the change. A changed date fails on the digest, a changed signature
    // value on the signature itself, and the service namespace, which lies outside the signed
    // message, on the operation.
    const Caso casos[] = {
        {"intacta", QString(), QString(), 200, ""},
        {"data alterada", QStringLiteral("<dtFim>2023-07-15<"), QStringLiteral("<dtFim>2023-07-16<"), 500,
         "Assinatura: DigestValue"},
        {"valor trocado", valor, QString(valor).replace(0, 4, QStringLiteral("AAAA")), 500,
         "Assinatura: SignatureValue"},
        {"sem assinatura",
         original.section(QStringLiteral("<Signature"), 1).section(QStringLiteral("</Signature>"), 0, 0),
         QString(), 500, "Mensagem sem assinatura"},
        {"namespace de homologacao", kNsProducao, kNsHomologacao, 500, "Esperado lot:consultarNota"},
    };
    CertificateWithKey::Error erro = CertificateWithKey::Error::None;
    const auto certificado = CertificateWithKey::fromPkcs12(fabrica().company().pfx, "1234", erro);
    ASSERT_TRUE(certificado);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QString corpo = original;
        if (!caso.de.isEmpty()) {
            // If the text to change were not found, the request would go out intact and the case
            // would test nothing.
            ASSERT_TRUE(corpo.contains(caso.de));
            corpo.replace(caso.de, caso.para);
            // The removed text lies between the name of the opening tag and the closing tag, so a
            // stump of the element remains; it goes too, or the body would not be well-formed.
            if (caso.para.isEmpty())
                corpo.remove(QStringLiteral("<Signature</Signature>"));
        }
        // Sent by hand, because the component would build and sign a new message and the altered
        // one would not arrive.
        HttpRequest r;
        r.method = "POST";
        r.url = m_nfse.url(QStringLiteral("/issdsf/2211001"));
        r.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", ""}};
        r.body = corpo.toUtf8();
        r.clientCertificate = &*certificado;
        r.caFile = m_nfse.caFile();
        r.totalTimeoutMs = 30000;
        const HttpResponse resposta = performHttp(r);
        EXPECT_EQ(resposta.status, caso.status);
        // A refusal starts with its reason. The untouched case has an empty reason, which any body
        // starts with, so there the status alone decides.
        EXPECT_TRUE(resposta.body.startsWith(caso.motivo)) << resposta.body.toStdString();
    }
}

} // namespace
