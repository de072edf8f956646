/*
 * Drives the ABRASF 1 provider from query to saved file: the message it builds, the answer it
 * reads and the notes it keeps. Each test prepares the NfseProcess with notes or a scripted answer
 * where needed, obtains a configured component from componente() and runs a query. It then looks
 * at the response object, the list of notes and the notes folder. The process lives as long as the
 * fixture and its recorded requests add up over the cases of a test, whereas the table-driven
 * tests create a new component for each case.
 */
#include "CertificateFactory.h"
#include "NFSeNamespaces.h"
#include "NfseProcess.h"
#include "ProvedorAbrasf1Teste.h"
#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// Built on first use and kept until the program ends, so all the tests share one set of
// certificates and can safely hold references to it.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

constexpr int kMunicipio = 9990101;
// Digits only, the form used to address the company in the NfseProcess. The configuration below
// gives the same number with punctuation.
const QString kCnpj = QStringLiteral("11222333000181");
const QString kAbrasf = QLatin1String(ns::AbrasfV1);

class ProvedorABRASFv1 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProvedorAbrasf1Teste::registrar(); }

    // The caller owns the component, but its paths and table belong to m_dir and m_nfse, so it
    // must not outlive the fixture.
    std::unique_ptr<TFiscalNFSeX> componente() {
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        conf.Arquivos().SetIniServicos(m_nfse.writeTable({{kMunicipio, QStringLiteral("Teste")}},
                                                         QStringLiteral("ISSCuritiba"),
                                                         QStringLiteral("abrasf1")));
        // Exchanged messages and notes go to separate folders, so that notasSalvas counts nothing
        // but notes.
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        conf.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_NFSE_DATA "/ABRASF/1.00/"));
        conf.Geral().MontarPathSchema = false;
        // Punctuated on purpose: the messages are expected to carry 11222333000181.
        conf.Geral().Emitente.CNPJ = QStringLiteral("11.222.333/0001-81");
        conf.Geral().Emitente.InscMun = QStringLiteral("123");
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        // The client certificate comes from the same factory that m_nfse was built with.
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        // Set after the service table, which is where the code is looked up.
        conf.Geral().SetCodigoMunicipio(kMunicipio);
        return c;
    }

    QStringList notasSalvas() const {
        // Sorted by name so that lists can be compared directly. A folder that does not exist
        // gives an empty list, which is also what a test without saved files expects.
        return QDir(m_dir.file(QStringLiteral("notas"))).entryList(QDir::Files, QDir::Name);
    }

    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

TEST_F(ProvedorABRASFv1, PedidoDeCadaFormaDeConsulta) {
    // prepara changes the query and, for the prefix cases, the provider's message settings. The
    // remaining fields say what must be built and how the query must end.
    struct Caso {
        const char* nome;
        std::function<void(TInfConsultaNFSe&, TConfigMsgDados&)> prepara;
        QString criterios; // the message after Prestador; empty when nothing is built
        QString raiz;      // the root's start tag, when not the default one
        const char* erro;  // the one error item expected, "" for a query sent
    };
    const QString prestador = QStringLiteral("<Prestador><Cnpj>11222333000181</Cnpj>"
                                             "<InscricaoMunicipal>123</InscricaoMunicipal></Prestador>");
    const Caso casos[] = {
        {"periodo",
         [](TInfConsultaNFSe& q, TConfigMsgDados&) {
             // The period is sent as dates only, so the 23:59 of the final date does not appear in
             // the message.
             q.tpConsulta = TtpConsulta::tcPorPeriodo;
             q.DataInicial = QDateTime(QDate(2023, 7, 1), QTime());
             q.DataFinal = QDateTime(QDate(2023, 7, 31), QTime(23, 59));
         },
         QStringLiteral("<PeriodoEmissao><DataInicial>2023-07-01</DataInicial><DataFinal>2023-07-31"
                        "</DataFinal></PeriodoEmissao>"),
         QString(), ""},
        {"numero",
         [](TInfConsultaNFSe& q, TConfigMsgDados&) {
             // Punctuation is removed but leading zeros stay: 00.015 is sent as 00015. The initial
             // date is set as well, to show that a number leaves the period out.
             q.NumeroIniNFSe = QStringLiteral("00.015");
             q.DataInicial = QDateTime(QDate(2023, 7, 1), QTime());
         },
         QStringLiteral("<NumeroNfse>00015</NumeroNfse>"), QString(), ""},
        {"tomador",
         [](TInfConsultaNFSe& q, TConfigMsgDados&) {
             // The 14 digits left after removing the punctuation put the taker's document in a
             // Cnpj element; the intermediary case below has 11 and gets Cpf.
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             q.CNPJTomador = QStringLiteral("99.888.777/0001-66");
             q.IMTomador = QStringLiteral("55");
         },
         QStringLiteral("<Tomador><CpfCnpj><Cnpj>99888777000166</Cnpj></CpfCnpj>"
                        "<InscricaoMunicipal>55</InscricaoMunicipal></Tomador>"),
         QString(), ""},
        // The generic query carries no intermediary's name, which the schema requires.
        {"intermediario",
         [](TInfConsultaNFSe& q, TConfigMsgDados&) {
             // The query type does not name the intermediary; it is the filled CNPJInter that
             // brings the group into the message.
             q.tpConsulta = TtpConsulta::tcPorCodigoVerificacao;
             q.CNPJInter = QStringLiteral("123.456.789-09");
             q.RazaoInter = QStringLiteral("Inter & Cia");
             q.IMInter = QStringLiteral("77");
         },
         QStringLiteral("<IntermediarioServico><CpfCnpj><Cpf>12345678909</Cpf></CpfCnpj>"
                        "<InscricaoMunicipal>77</InscricaoMunicipal></IntermediarioServico>"),
         QString(), "X800"},
        {"prefixo",
         [](TInfConsultaNFSe& q, TConfigMsgDados& m) {
             // With a single prefix, groups and inner fields alike are written with ns1.
             q.NumeroIniNFSe = QStringLiteral("9");
             m.Prefixo = QStringLiteral("ns1");
             m.PrefixoTS = QStringLiteral("ns1");
         },
         QStringLiteral("<ns1:NumeroNfse>9</ns1:NumeroNfse>"),
         QStringLiteral("<ns1:ConsultarNfseEnvio xmlns:ns1=\"%1\">").arg(kAbrasf), ""},
        {"dois namespaces",
         [](TInfConsultaNFSe& q, TConfigMsgDados& m) {
             // With two prefixes the groups keep ns1 and the fields inside Prestador take tc,
             // whose namespace comes from XmlRps.xmlns. The message is built in full but ends in
             // X800.
             q.NumeroIniNFSe = QStringLiteral("9");
             m.Prefixo = QStringLiteral("ns1");
             m.PrefixoTS = QStringLiteral("tc");
             m.XmlRps.xmlns = QStringLiteral("urn:tipos");
         },
         QStringLiteral("<ns1:NumeroNfse>9</ns1:NumeroNfse>"),
         QStringLiteral("<ns1:ConsultarNfseEnvio xmlns:ns1=\"%1\" xmlns:tc=\"urn:tipos\">").arg(kAbrasf),
         "X800"},
        {"faixa", [](TInfConsultaNFSe& q, TConfigMsgDados&) { q.tpConsulta = TtpConsulta::tcPorFaixa; },
         QString(), QString(), "X001"},
        {"tomados",
         [](TInfConsultaNFSe& q, TConfigMsgDados&) { q.tpConsulta = TtpConsulta::tcServicoTomado; },
         QString(), QString(), "X001"},
    };
    // Counts the queries that should have reached the service, to be compared with the requests it
    // recorded.
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new component for each case, because prepara may change the provider's settings and
        // they would otherwise leak into the next one.
        auto c = componente();
        TInfConsultaNFSe q;
        caso.prepara(q, c->Provider()->ConfigMsgDados());
        c->ConsultarNFSeGenerico(q);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        const QString erro = QString::fromUtf8(caso.erro);
        // These query types stop before any message is built, so there is nothing to compare and
        // the rest of the loop body is skipped.
        if (erro == u"X001") {
            ASSERT_EQ(r.Erros().Count(), 1);
            EXPECT_EQ(r.Erros()[0].Codigo, erro);
            EXPECT_EQ(r.Erros()[0].Descricao, QStringLiteral("Serviço não implementado pelo Provedor."));
            EXPECT_TRUE(r.ArquivoEnvio.isEmpty());
            continue;
        }
        const bool prefixado = !caso.raiz.isEmpty();
        const QString raiz =
            prefixado ? caso.raiz : QStringLiteral("<ConsultarNfseEnvio xmlns=\"%1\">").arg(kAbrasf);
        const QString p = prefixado ? QStringLiteral("ns1:") : QString();
        // Inner fields take tc only when the expected root declares it; otherwise they share the
        // prefix of the groups. For "prefixo" both are ns1, for "periodo" both are empty.
        const QString t = caso.raiz.contains(QLatin1String("xmlns:tc")) ? QStringLiteral("tc:") : p;
        // Compared as one exact string, so the order of the elements and the absence of spaces
        // between them are part of the expectation.
        const QString esperado =
            raiz + u'<' + p + QStringLiteral("Prestador><") + t + QStringLiteral("Cnpj>11222333000181</") +
            t + QStringLiteral("Cnpj><") + t + QStringLiteral("InscricaoMunicipal>123</") + t +
            QStringLiteral("InscricaoMunicipal></") + p + QStringLiteral("Prestador>") + caso.criterios +
            QStringLiteral("</") + p + QStringLiteral("ConsultarNfseEnvio>");
        // The built message stays available even when the query is refused with X800, so this
        // check covers both outcomes.
        EXPECT_EQ(r.ArquivoEnvio, esperado);
        if (erro.isEmpty()) {
            // The stand-in has no notes for the company: the answer's list is empty.
            ASSERT_EQ(r.Erros().Count(), 1);
            EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X203"));
            ++enviados;
            // Exactly one new request per query sent. ASSERT stops the test before last() could be
            // called on an empty list.
            ASSERT_EQ(m_nfse.requests().size(), enviados);
            // Looks for the message inside the body, which leaves room for whatever wraps it in
            // transit.
            EXPECT_TRUE(m_nfse.requests().last().value(QStringLiteral("body")).toString().contains(esperado));
        } else {
            ASSERT_EQ(r.Erros().Count(), 1);
            EXPECT_EQ(r.Erros()[0].Codigo, erro);
        }
    }
    // Repeated after the loop so that a refused query at the end of the table cannot have sent
    // something unnoticed.
    EXPECT_EQ(m_nfse.requests().size(), enviados);
}

QString resposta(const QString& conteudo) {
    return QStringLiteral("<ConsultarNfseResposta xmlns=\"") + kAbrasf + QStringLiteral("\">") + conteudo +
           QStringLiteral("</ConsultarNfseResposta>");
}

// extra goes inside InfNfse after the number. The entry declares no namespace of its own and takes
// the default one from the root written by resposta.
QString comp(const QString& numero, const QString& extra = QString()) {
    return QStringLiteral("<CompNfse><Nfse><InfNfse><Numero>") + numero + QStringLiteral("</Numero>") +
           extra + QStringLiteral("</InfNfse></Nfse></CompNfse>");
}

TEST_F(ProvedorABRASFv1, LeituraDeCadaResposta) {
    // codigos and notas are compared in order, so they also fix the sequence in which errors and
    // notes are added.
    struct Caso {
        const char* nome;
        QString mensagem; // the scripted answer message; empty for the mode below
        const char* modo;
        QStringList codigos;
        bool sucesso;
        QStringList notas;
    };
    // A missing ListaNfse adds X202 after the provider's own messages and is a failure; a list
    // without notes gives X203 and still counts as success. An entry without InfNfse ends the
    // reading: of notes 1 and 3 around it, only 1 is kept. An unreadable value drops just its own
    // note: 2 is lost, 1 and 3 stay, and X999 marks the failure. Two notes with the same number
    // are both kept.
    const Caso casos[] = {
        {"erros do provedor",
         QString(),
         "erros",
         {QStringLiteral("E160"), QStringLiteral("X202")},
         false,
         {}},
        {"duas mensagens uma vazia",
         resposta(QStringLiteral("<ListaMensagemRetorno><MensagemRetorno><Codigo>E1</Codigo><Mensagem>Um"
                                 "</Mensagem></MensagemRetorno><MensagemRetorno><Codigo>E2</Codigo><Mensagem>"
                                 "</Mensagem></MensagemRetorno></ListaMensagemRetorno>")),
         "",
         {QStringLiteral("E1"), QStringLiteral("X202")},
         false,
         {}},
        {"sem ListaNfse", resposta(QString()), "", {QStringLiteral("X202")}, false, {}},
        {"mensagens na raiz",
         resposta(QStringLiteral(
             "<MensagemRetorno><Codigo>E5</Codigo><Mensagem>Raiz</Mensagem></MensagemRetorno>")),
         "",
         {QStringLiteral("E5"), QStringLiteral("X202")},
         false,
         {}},
        {"lista de lote com tcMensagemRetorno",
         resposta(
             QStringLiteral("<ListaMensagemRetornoLote><tcMensagemRetorno><Codigo>E6</Codigo><Mensagem>Lote"
                            "</Mensagem></tcMensagemRetorno></ListaMensagemRetornoLote>")),
         "",
         {QStringLiteral("E6"), QStringLiteral("X202")},
         false,
         {}},
        // Names are matched letter for letter: this list is not the message list.
        {"lista em outra caixa",
         resposta(
             QStringLiteral("<LISTAMENSAGEMRETORNO><MensagemRetorno><Codigo>E7</Codigo><Mensagem>X</Mensagem>"
                            "</MensagemRetorno></LISTAMENSAGEMRETORNO>")),
         "",
         {QStringLiteral("X202")},
         false,
         {}},
        {"lista sem notas", resposta(QStringLiteral("<ListaNfse/>")), "", {QStringLiteral("X203")}, true, {}},
        {"entrada sem InfNfse",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("1")) +
                  QStringLiteral("<CompNfse><Nfse/></CompNfse>") + comp(QStringLiteral("3")) +
                  QStringLiteral("</ListaNfse>")),
         "",
         {QStringLiteral("X203")},
         true,
         {QStringLiteral("1")}},
        {"valor ilegivel numa nota",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("1")) +
                  comp(QStringLiteral("2"), QStringLiteral("<DataEmissao>31/31/2023</DataEmissao>")) +
                  comp(QStringLiteral("3")) + QStringLiteral("</ListaNfse>")),
         "",
         {QStringLiteral("X999")},
         false,
         {QStringLiteral("1"), QStringLiteral("3")}},
        {"mesmo numero duas vezes",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("16")) + comp(QStringLiteral("16")) +
                  QStringLiteral("</ListaNfse>")),
         "",
         {},
         true,
         {QStringLiteral("16"), QStringLiteral("16")}},
        {"malformada", QString(), "malformada", {QStringLiteral("X999")}, false, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A scripted message stays on disk, and the cases with an empty mensagem write none.
        // Without this removal they could get the answer of the case before.
        QFile::remove(m_nfse.notesFolder() + u'/' + kCnpj + QStringLiteral("/resposta.xml"));
        // Called even with an empty mode, which replaces the one left by the previous case.
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        if (!caso.mensagem.isEmpty())
            m_nfse.scriptMessage(kCnpj, caso.mensagem);
        // The folder is shared by all cases, so it is emptied for the file count below to cover
        // this case alone.
        QDir(m_dir.file(QStringLiteral("notas"))).removeRecursively();
        auto c = componente();
        c->ConsultarNFSePorNumero(QStringLiteral("1"), 1);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        QStringList codigos;
        // A message with an empty text leaves no error: in "duas mensagens uma vazia" E1 is kept
        // and E2 is not.
        for (int i = 0; i < r.Erros().Count(); ++i)
            codigos << r.Erros()[i].Codigo;
        EXPECT_EQ(codigos, caso.codigos);
        EXPECT_EQ(r.Sucesso, caso.sucesso);
        QStringList notas;
        for (int i = 0; i < c->NotasFiscais().Count(); ++i) {
            notas << c->NotasFiscais()[i].NFSe().Numero;
            // Every note left in the list must be confirmed and have its file, also when the
            // answer as a whole was a failure.
            EXPECT_TRUE(c->NotasFiscais()[i].Confirmada);
            EXPECT_TRUE(QFile::exists(c->NotasFiscais()[i].NomeArq));
        }
        EXPECT_EQ(notas, caso.notas);
        // Two notes numbered 16 must give two files, so the second may not overwrite the first.
        // The file names are printed if the count is wrong.
        EXPECT_EQ(notasSalvas().size(), caso.notas.size()) << notasSalvas().join(u',').toStdString();
    }
}

TEST_F(ProvedorABRASFv1, UmNumeroEmDuasSeriesSaoDuasNotasEDoisArquivos) {
    // The notes share the number 15 and differ in series and description, so one query by number
    // returns both.
    for (const char* serie : {"A", "B"})
        m_nfse.addNote(
            kCnpj, QString::fromUtf8(serie),
            {{QStringLiteral("Numero"), QStringLiteral("15")},
             {QStringLiteral("Serie"), QString::fromUtf8(serie)},
             {QStringLiteral("Discriminacao"), QStringLiteral("Serie ") + QString::fromUtf8(serie)}});
    auto c = componente();
    c->ConsultarNFSePorNumero(QStringLiteral("15"), 1);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    EXPECT_EQ(r.Erros().Count(), 0);
    ASSERT_EQ(c->NotasFiscais().Count(), 2);
    EXPECT_EQ(r.Resumos().Count(), 2);
    // The series becomes part of the file name, which keeps the two notes apart. A note without
    // one is named by its number alone, as 5-nfse.xml in the next test.
    EXPECT_EQ(notasSalvas(), (QStringList{QStringLiteral("15_A-nfse.xml"), QStringLiteral("15_B-nfse.xml")}));
    // Checks the content as well, since two files with the right names could still hold the same
    // note.
    EXPECT_TRUE(TempDir::read(m_dir.file(QStringLiteral("notas/15_B-nfse.xml"))).contains("Serie B"));
    EXPECT_EQ(r.Situacao, QStringLiteral("4"));
    // The response has room for one series only and ends with that of the second note.
    EXPECT_EQ(r.SerieRps, QStringLiteral("B"));
}

TEST_F(ProvedorABRASFv1, SemSalvarNomeiaEConfirmaSemGravar) {
    m_nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("5")}});
    auto c = componente();
    // Switched off after componente() has configured the paths, so the name can still be worked
    // out.
    c->Configuracoes().Arquivos().Salvar = false;
    c->ConsultarNFSePorNumero(QStringLiteral("5"), 1);
    ASSERT_EQ(c->NotasFiscais().Count(), 1);
    // NomeArq tells where the note would be saved, so a filled name does not prove that the file
    // exists.
    EXPECT_EQ(c->NotasFiscais()[0].NomeArq, m_dir.file(QStringLiteral("notas/5-nfse.xml")));
    EXPECT_TRUE(c->NotasFiscais()[0].Confirmada);
    EXPECT_TRUE(notasSalvas().isEmpty());
}

} // namespace
