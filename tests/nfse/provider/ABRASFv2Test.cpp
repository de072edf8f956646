#include "CertificateFactory.h"
#include "NFSeNamespaces.h"
#include "NfseProcess.h"
#include "ProvedorAbrasf2Teste.h"
#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace nfse;

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// Key of the only row in the service table and also the code selected at the end of componente();
// the two uses have to agree or the row is not found.
constexpr int kMunicipio = 9990202;
const QString kCnpj = QStringLiteral("11222333000181");
const QString kAbrasf = QLatin1String(ns::AbrasfV2);

class ProvedorABRASFv2 : public ::testing::Test {
protected:
    // Runs once, before the first fixture of the suite exists, so the test provider is already
    // registered when componente() selects the municipality.
    static void SetUpTestSuite() { ProvedorAbrasf2Teste::registrar(); }

    std::unique_ptr<TFiscalNFSeX> componente() {
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        conf.Arquivos().SetIniServicos(m_nfse.writeTable({{kMunicipio, QStringLiteral("Teste")}},
                                                         QStringLiteral("Centi"), QStringLiteral("teste2")));
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        // Leads straight to the folder of the 2.02 schemas. The X800 cases below depend on it:
        // their messages are built in full and then refused by validation.
        conf.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_NFSE_SCHEMAS "/ABRASF/2.02/"));
        conf.Geral().MontarPathSchema = false;
        // Punctuated here, while the expected messages hold only the fourteen digits, so the
        // comparison also covers the cleaning of the number.
        conf.Geral().Emitente.CNPJ = QStringLiteral("11.222.333/0001-81");
        conf.Geral().Emitente.InscMun = QStringLiteral("123");
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        // Selected last, when the table holding this code and the other settings are in place.
        // Callers use Provider() straight afterwards, so the provider must be resolved by the time
        // this function returns.
        conf.Geral().SetCodigoMunicipio(kMunicipio);
        return c;
    }

    // Sorted by name and without subfolders; a folder that does not exist gives an empty list. The
    // order is by character, so 12-2-nfse.xml comes before 12-nfse.xml because the digit 2 sorts
    // before the letter n, although it belongs to the second note.
    QStringList notasSalvas() const {
        return QDir(m_dir.file(QStringLiteral("notas"))).entryList(QDir::Files, QDir::Name);
    }

    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

// Keeps list order and duplicates, so one comparison with a QStringList checks the number of
// items, their order and their codes together.
QStringList codigos(const TNFSeEventoCollection& lista) {
    QStringList c;
    for (int i = 0; i < lista.Count(); ++i)
        c << lista[i].Codigo;
    return c;
}

TEST_F(ProvedorABRASFv2, PedidoDeCadaFormaDeConsulta) {
    struct Caso {
        const char* nome;
        // Called after the component is complete and before the query runs. Changes to the issuer
        // made here still show up in the message, so the provider reads the configuration when it
        // builds the message and not when it is created.
        std::function<void(TInfConsultaNFSe&, TFiscalNFSeXProvider&, TConfiguracoesNFSe&)> prepara;
        QString esperado; // the whole message; empty when none is built
        const char* erro; // the one error item expected; "" for a query the service answered
    };
    using Prov = TFiscalNFSeXProvider;
    using Conf = TConfiguracoesNFSe;
    const QString prestador = QStringLiteral("<Prestador><CpfCnpj><Cnpj>11222333000181</Cnpj></CpfCnpj>"
                                             "<InscricaoMunicipal>123</InscricaoMunicipal></Prestador>");
    // Only the opening tag goes through arg(); the rest is appended afterwards and is taken
    // literally. No case sets a page, yet Pagina 1 is expected in all of them.
    const auto faixa = [&](const QString& criterio) {
        return QStringLiteral("<ConsultarNfseFaixaEnvio xmlns=\"%1\">").arg(kAbrasf) + prestador + criterio +
               QStringLiteral("<Pagina>1</Pagina></ConsultarNfseFaixaEnvio>");
    };
    // Takes the Prestador element as a parameter because two of its cases change the issuer, one
    // to a CPF and one to no document at all.
    const auto prestado = [&](const QString& pessoa, const QString& criterio) {
        return QStringLiteral("<ConsultarNfseServicoPrestadoEnvio xmlns=\"%1\">").arg(kAbrasf) + pessoa +
               criterio + QStringLiteral("<Pagina>1</Pagina></ConsultarNfseServicoPrestadoEnvio>");
    };
    // A valid date with a null time becomes midnight in QDateTime.
    const QDateTime julho1(QDate(2023, 7, 1), QTime());
    // One minute before midnight, while the message is expected to hold the same day and no time:
    // the time part is dropped, and the day must not shift.
    const QDateTime julho31(QDate(2023, 7, 31), QTime(23, 59));
    const Caso casos[] = {
        // The layout's period query is a range without numbers: the official schema refuses it.
        {"periodo",
         [&](TInfConsultaNFSe& q, Prov&, Conf&) {
             // Both dates are set but neither shows in the expected text, which has only an empty
             // NumeroNfseInicial. The message stays readable in ArquivoEnvio even though
             // validation stops it before sending.
             q.tpConsulta = TtpConsulta::tcPorPeriodo;
             q.DataInicial = julho1;
             q.DataFinal = julho31;
         },
         faixa(QStringLiteral("<Faixa><NumeroNfseInicial></NumeroNfseInicial></Faixa>")), "X800"},
        {"faixa",
         [](TInfConsultaNFSe& q, Prov&, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("1");
             q.NumeroFinNFSe = QStringLiteral("30");
         },
         faixa(QStringLiteral(
             "<Faixa><NumeroNfseInicial>1</NumeroNfseInicial><NumeroNfseFinal>30</NumeroNfseFinal>"
             "</Faixa>")),
         ""},
        {"mesmos digitos",
         [](TInfConsultaNFSe& q, Prov&, Conf&) {
             // Both ends are reduced to digits first: 0-07 becomes 007, equal to the final 007, so
             // the range is a single number and NumeroNfseFinal is left out.
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("0-07");
             q.NumeroFinNFSe = QStringLiteral("007");
         },
         faixa(QStringLiteral("<Faixa><NumeroNfseInicial>007</NumeroNfseInicial></Faixa>")), ""},
        {"digitos diferentes",
         [](TInfConsultaNFSe& q, Prov&, Conf&) {
             // The ends are compared as text, not as numbers. 007 and 7 have the same value but
             // different digits, so both elements are written and the leading zeros survive.
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("007");
             q.NumeroFinNFSe = QStringLiteral("7");
         },
         faixa(QStringLiteral(
             "<Faixa><NumeroNfseInicial>007</NumeroNfseInicial><NumeroNfseFinal>7</NumeroNfseFinal>"
             "</Faixa>")),
         ""},
        {"final sempre preenchido",
         [](TInfConsultaNFSe& q, Prov& p, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("7");
             q.NumeroFinNFSe = QStringLiteral("7");
             // With this option the final number is written even when it equals the initial one;
             // without it, 7 to 7 would give NumeroNfseInicial alone, as in the case of equal
             // digits above.
             p.ConfigGeral().ConsultaPorFaixaPreencherNumNfseFinal = true;
         },
         faixa(QStringLiteral(
             "<Faixa><NumeroNfseInicial>7</NumeroNfseInicial><NumeroNfseFinal>7</NumeroNfseFinal>"
             "</Faixa>")),
         ""},
        {"servico prestado por numero e periodo",
         [&](TInfConsultaNFSe& q, Prov&, Conf&) {
             // This query has room for one number only: the initial 1 is sent and the final 9 does
             // not appear anywhere in the message. Number and period can go together.
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             q.NumeroIniNFSe = QStringLiteral("1");
             q.NumeroFinNFSe = QStringLiteral("9");
             q.DataInicial = julho1;
             q.DataFinal = julho31;
         },
         prestado(prestador,
                  QStringLiteral("<NumeroNfse>1</NumeroNfse><PeriodoEmissao><DataInicial>2023-07-01"
                                 "</DataInicial><DataFinal>2023-07-31</DataFinal></PeriodoEmissao>")),
         ""},
        {"servico prestado com uma data",
         [&](TInfConsultaNFSe& q, Prov&, Conf&) {
             // The period needs both dates. With DataFinal unset, PeriodoEmissao is omitted as a
             // whole instead of being sent half filled, and the query goes out by number.
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             q.NumeroIniNFSe = QStringLiteral("1");
             q.DataInicial = julho1;
         },
         prestado(prestador, QStringLiteral("<NumeroNfse>1</NumeroNfse>")), ""},
        {"tomador e intermediario",
         [](TInfConsultaNFSe& q, Prov&, Conf&) {
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             // The length of the cleaned document selects the element: fourteen digits give Cnpj
             // for the Tomador, eleven give Cpf for the Intermediario. The Intermediario has no
             // municipal registration set, so that element is left out.
             q.CNPJTomador = QStringLiteral("99.888.777/0001-66");
             q.IMTomador = QStringLiteral("55");
             q.CNPJInter = QStringLiteral("123.456.789-09");
         },
         prestado(prestador,
                  QStringLiteral("<Tomador><CpfCnpj><Cnpj>99888777000166</Cnpj></CpfCnpj>"
                                 "<InscricaoMunicipal>55</InscricaoMunicipal></Tomador><Intermediario>"
                                 "<CpfCnpj><Cpf>12345678909</Cpf></CpfCnpj></Intermediario>")),
         ""},
        {"emitente com CPF",
         [](TInfConsultaNFSe& q, Prov&, Conf& c) {
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             q.NumeroIniNFSe = QStringLiteral("1");
             // An eleven-digit issuer is written as Cpf, and clearing InscMun removes
             // InscricaoMunicipal altogether; an empty element would not match the expected text.
             c.Geral().Emitente.CNPJ = QStringLiteral("123.456.789-09");
             c.Geral().Emitente.InscMun.clear();
         },
         prestado(QStringLiteral("<Prestador><CpfCnpj><Cpf>12345678909</Cpf></CpfCnpj></Prestador>"),
                  QStringLiteral("<NumeroNfse>1</NumeroNfse>")),
         ""},
        {"emitente sem documento",
         [](TInfConsultaNFSe& q, Prov&, Conf& c) {
             q.tpConsulta = TtpConsulta::tcServicoPrestado;
             q.NumeroIniNFSe = QStringLiteral("1");
             // Without a document CpfCnpj is still written, but empty. The builder does not refuse
             // this itself; the schema does, which is why a full message is expected together with
             // X800.
             c.Geral().Emitente.CNPJ.clear();
         },
         prestado(QStringLiteral("<Prestador><CpfCnpj></CpfCnpj><InscricaoMunicipal>123</InscricaoMunicipal>"
                                 "</Prestador>"),
                  QStringLiteral("<NumeroNfse>1</NumeroNfse>")),
         "X800"},
        {"prefixo",
         [](TInfConsultaNFSe& q, Prov& p, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("3");
             q.NumeroFinNFSe = QStringLiteral("4");
             // With the same prefix for the message and for its types, one namespace declaration
             // covers everything and each element is qualified, so the schema accepts the message
             // just like the unprefixed form.
             p.ConfigMsgDados().Prefixo = QStringLiteral("ns1");
             p.ConfigMsgDados().PrefixoTS = QStringLiteral("ns1");
         },
         QStringLiteral(
             "<ns1:ConsultarNfseFaixaEnvio xmlns:ns1=\"%1\"><ns1:Prestador><ns1:CpfCnpj><ns1:Cnpj>"
             "11222333000181</ns1:Cnpj></ns1:CpfCnpj><ns1:InscricaoMunicipal>123</ns1:InscricaoMunicipal>"
             "</ns1:Prestador><ns1:Faixa><ns1:NumeroNfseInicial>3</ns1:NumeroNfseInicial>"
             "<ns1:NumeroNfseFinal>4</ns1:NumeroNfseFinal></ns1:Faixa><ns1:Pagina>1</ns1:Pagina>"
             "</ns1:ConsultarNfseFaixaEnvio>")
             .arg(kAbrasf),
         ""},
        // Without a namespace of its own the types prefix is not used: the inner elements then
        // fall outside the message's namespace.
        {"prefixo de tipos sem namespace",
         [](TInfConsultaNFSe& q, Prov& p, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             // Equal ends again, so the expected Faixa holds the initial number alone.
             q.NumeroIniNFSe = QStringLiteral("3");
             q.NumeroFinNFSe = QStringLiteral("3");
             p.ConfigMsgDados().Prefixo = QStringLiteral("ns1");
             p.ConfigMsgDados().PrefixoTS = QStringLiteral("tc");
             p.ConfigMsgDados().XmlRps.xmlns.clear();
         },
         QStringLiteral("<ns1:ConsultarNfseFaixaEnvio xmlns:ns1=\"%1\"><ns1:Prestador><CpfCnpj><Cnpj>"
                        "11222333000181</Cnpj></CpfCnpj><InscricaoMunicipal>123</InscricaoMunicipal>"
                        "</ns1:Prestador><ns1:Faixa><NumeroNfseInicial>3</NumeroNfseInicial></ns1:Faixa>"
                        "<ns1:Pagina>1</ns1:Pagina></ns1:ConsultarNfseFaixaEnvio>")
             .arg(kAbrasf),
         "X800"},
        {"prefixo de tipos com namespace proprio",
         [](TInfConsultaNFSe& q, Prov& p, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("3");
             q.NumeroFinNFSe = QStringLiteral("3");
             // Root, Prestador, Faixa and Pagina stay in the message's default namespace, while
             // what lies inside Prestador and Faixa takes the tc prefix. The schema expects those
             // inner elements in the ABRASF namespace, so the message is refused before sending.
             p.ConfigMsgDados().PrefixoTS = QStringLiteral("tc");
             p.ConfigMsgDados().XmlRps.xmlns = QStringLiteral("urn:tipos");
         },
         QStringLiteral(
             "<ConsultarNfseFaixaEnvio xmlns=\"%1\" xmlns:tc=\"urn:tipos\"><Prestador><tc:CpfCnpj><tc:Cnpj>"
             "11222333000181</tc:Cnpj></tc:CpfCnpj><tc:InscricaoMunicipal>123</tc:InscricaoMunicipal>"
             "</Prestador><Faixa><tc:NumeroNfseInicial>3</tc:NumeroNfseInicial></Faixa>"
             "<Pagina>1</Pagina></ConsultarNfseFaixaEnvio>")
             .arg(kAbrasf),
         "X800"},
        // A signer that fails stops the query before anything is sent.
        {"assinatura que falha",
         [](TInfConsultaNFSe& q, Prov& p, Conf&) {
             q.tpConsulta = TtpConsulta::tcPorFaixa;
             q.NumeroIniNFSe = QStringLiteral("1");
             q.NumeroFinNFSe = QStringLiteral("2");
             // Turns signing on and names an element that the message does not contain, so the
             // signer has nothing to sign. The expected text is the unsigned message, which
             // remains in ArquivoEnvio after the failure.
             p.ConfigAssinar().ConsultarNFSePorFaixa = true;
             p.ConfigMsgDados().ConsultarNFSePorFaixa.DocElemento = QStringLiteral("ElementoAusente");
         },
         faixa(QStringLiteral(
             "<Faixa><NumeroNfseInicial>1</NumeroNfseInicial><NumeroNfseFinal>2</NumeroNfseFinal>"
             "</Faixa>")),
         "X801"},
        {"por numero", [](TInfConsultaNFSe& q, Prov&, Conf&) { q.NumeroIniNFSe = QStringLiteral("1"); },
         QString(), "X001"},
        {"servicos tomados",
         [](TInfConsultaNFSe& q, Prov&, Conf&) { q.tpConsulta = TtpConsulta::tcServicoTomado; }, QString(),
         "X001"},
    };
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto c = componente();
        TInfConsultaNFSe q;
        // The provider's settings are reached through the concrete class. The assertion ends the
        // test on a null result, since prepara receives the dereferenced pointer. The pointer is
        // used only while c is alive.
        auto* provedor = dynamic_cast<TFiscalNFSeXProvider*>(c->Provider().get());
        ASSERT_NE(provedor, nullptr);
        caso.prepara(q, *provedor, c->Configuracoes());
        c->ConsultarNFSeGenerico(q);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        // Checked for refused queries too. For the X001 cases the expected string is null, which
        // compares equal to an empty one, so this proves that no message was built.
        EXPECT_EQ(r.ArquivoEnvio, caso.esperado);
        const QString erro = QString::fromUtf8(caso.erro);
        if (erro.isEmpty()) {
            // The stand-in has no notes for the company: the answer's list is empty.
            EXPECT_EQ(codigos(r.Erros()), QStringList{QStringLiteral("X203")});
            ++enviados;
            // Has to be an assertion and not an expectation: last() below needs a list that is not
            // empty.
            ASSERT_EQ(m_nfse.requests().size(), enviados);
            EXPECT_TRUE(
                m_nfse.requests().last().value(QStringLiteral("body")).toString().contains(caso.esperado));
        } else {
            // The list must hold exactly this one item; a second error added after the refusal
            // would fail here.
            EXPECT_EQ(codigos(r.Erros()), QStringList{erro});
            if (erro == u"X001") {
                EXPECT_EQ(r.Erros()[0].Descricao, QStringLiteral("Serviço não implementado pelo Provedor."));
            }
            // Only the fixed start of the text is compared, because what follows comes from the
            // signer.
            if (erro == u"X801") {
                EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro ao Assinar: ")))
                    << r.Erros()[0].Descricao.toStdString();
            }
        }
    }
    // Covers the cases after the last answered one, which the check inside the loop never gets to
    // see: the failing signature and the two X001 queries.
    EXPECT_EQ(m_nfse.requests().size(), enviados);
}

// With empty content this is a well-formed answer without a ListaNfse, which one case below uses
// to get X202.
QString resposta(const QString& conteudo) {
    return QStringLiteral("<ConsultarNfseFaixaResposta xmlns=\"") + kAbrasf + QStringLiteral("\">") +
           conteudo + QStringLiteral("</ConsultarNfseFaixaResposta>");
}

// One CompNfse of the answer; `declaracao` false leaves its InfNfse without the declaration.
QString comp(const QString& numero, const QString& emissao = QStringLiteral("2023-08-01T10:00:00"),
             bool declaracao = true) {
    // The arguments go into the XML unescaped, so they must be plain text. A note with the
    // declaration always has the same Competencia; only number and issue date vary.
    return QStringLiteral("<CompNfse><Nfse><InfNfse><Numero>") + numero +
           QStringLiteral("</Numero><DataEmissao>") + emissao + QStringLiteral("</DataEmissao>") +
           (declaracao
                ? QStringLiteral("<DeclaracaoPrestacaoServico><InfDeclaracaoPrestacaoServico>"
                                 "<Competencia>2023-08-01</Competencia></InfDeclaracaoPrestacaoServico>"
                                 "</DeclaracaoPrestacaoServico>")
                : QString()) +
           QStringLiteral("</InfNfse></Nfse></CompNfse>");
}

TEST_F(ProvedorABRASFv2, LeituraDeCadaResposta) {
    // The digit is also the day of the month in the issue date, so it must stay a single digit
    // from 1 to 9. All three notes fall inside both the range 1 to 30 and the August period
    // queried below. The description holds markup characters to prove that they do not break the
    // answer.
    for (const char* n : {"3", "5", "8"})
        m_nfse.addNote(kCnpj, QString::fromUtf8(n),
                       {{QStringLiteral("Numero"), QString::fromUtf8(n)},
                        {QStringLiteral("Serie"), QStringLiteral("A")},
                        {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + QString::fromUtf8(n)},
                        {QStringLiteral("DataEmissao"), QStringLiteral("2023-08-0%1T10:20:30").arg(n)},
                        {QStringLiteral("ValorServicos"), QStringLiteral("100.00")},
                        {QStringLiteral("Discriminacao"), QStringLiteral("a < b & c")}});
    struct Caso {
        const char* nome;
        const char* modo; // the stand-in's script
        QString mensagem; // or the answer message itself
        bool servicoPrestado;
        QStringList erros;
        // Within an ordinary message list the code decides: AL000 lands here while E9 stays an
        // error. E10 has an empty Mensagem and is expected in neither list.
        QStringList alertas;
        // Not the same as an empty error list: X203 is reported with the flag still true, whereas
        // X202, X999 and the service's own errors make it false.
        bool sucesso;
        // Notes may arrive together with a failure, as in the case with E9, where note 1 is still
        // read and saved.
        QStringList notas;
    };
    const QStringList tres{QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("8")};
    // Two cases differ in how reading goes on after a bad second note. Without its declaration,
    // note 2 ends the reading: note 3 is lost, X203 is reported and the flag stays true. With an
    // unreadable date only note 2 is skipped: 1 and 3 arrive, with X999 and the flag false.
    const Caso casos[] = {
        {"varias notas", "", QString(), false, {}, {}, true, tres},
        {"servico prestado", "", QString(), true, {}, {}, true, tres},
        {"prefixo ns2", "ns2", QString(), false, {}, {}, true, tres},
        {"alerta", "alerta", QString(), false, {}, {QStringLiteral("L000")}, true, tres},
        {"CompNfse sem Nfse no meio", "sem-nfse", QString(), false, {}, {}, true, tres},
        {"erros do provedor",
         "erros",
         QString(),
         false,
         {QStringLiteral("E160"), QStringLiteral("X202")},
         {},
         false,
         {}},
        {"lista vazia", "vazia", QString(), false, {QStringLiteral("X203")}, {}, true, {}},
        {"malformada", "malformada", QString(), false, {QStringLiteral("X999")}, {}, false, {}},
        {"alerta pelo codigo e erro na lista",
         "",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("1")) +
                  QStringLiteral(
                      "<ListaMensagemRetorno><MensagemRetorno><Codigo>E9</Codigo><Mensagem>Erro</Mensagem>"
                      "</MensagemRetorno><MensagemRetorno><Codigo>AL000</Codigo><Mensagem>Alerta"
                      "</Mensagem></MensagemRetorno><MensagemRetorno><Codigo>E10</Codigo><Mensagem>"
                      "</Mensagem></MensagemRetorno></ListaMensagemRetorno></ListaNfse>")),
         false,
         {QStringLiteral("E9")},
         {QStringLiteral("AL000")},
         false,
         {QStringLiteral("1")}},
        {"sem declaracao",
         "",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("1")) +
                  comp(QStringLiteral("2"), QStringLiteral("2023-08-01"), false) + comp(QStringLiteral("3")) +
                  QStringLiteral("</ListaNfse>")),
         false,
         {QStringLiteral("X203")},
         {},
         true,
         {QStringLiteral("1")}},
        {"data ilegivel numa nota",
         "",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("1")) +
                  comp(QStringLiteral("2"), QStringLiteral("2023-13-45T10:00:00")) +
                  comp(QStringLiteral("3")) + QStringLiteral("</ListaNfse>")),
         false,
         {QStringLiteral("X999")},
         {},
         false,
         {QStringLiteral("1"), QStringLiteral("3")}},
        {"mesmo numero duas vezes",
         "",
         resposta(QStringLiteral("<ListaNfse>") + comp(QStringLiteral("16")) + comp(QStringLiteral("16")) +
                  QStringLiteral("</ListaNfse>")),
         false,
         {},
         {},
         true,
         {QStringLiteral("16"), QStringLiteral("16")}},
        {"sem ListaNfse", "", resposta(QString()), false, {QStringLiteral("X202")}, {}, false, {}},
        // A list without message children is itself the one message; a lone message at the root
        // is read too; every message of the alert list is an alert, whatever its code.
        {"mensagens sem lista de itens",
         "",
         resposta(
             QStringLiteral("<MensagemRetorno><Codigo>E4</Codigo><Mensagem>Raiz</Mensagem></MensagemRetorno>"
                            "<ListaMensagemAlertaRetorno><Codigo>A1</Codigo><Mensagem>Aviso</Mensagem>"
                            "</ListaMensagemAlertaRetorno><ListaNfse>") +
             comp(QStringLiteral("1")) +
             QStringLiteral("<ListaMensagemRetorno><Codigo>E5</Codigo><Mensagem>Lista</Mensagem>"
                            "</ListaMensagemRetorno></ListaNfse>")),
         false,
         {QStringLiteral("E4"), QStringLiteral("E5")},
         {QStringLiteral("A1")},
         false,
         {QStringLiteral("1")}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Drops the message scripted by the previous case, which could otherwise answer this one
        // too. When there is none, remove() just returns false.
        QFile::remove(m_nfse.notesFolder() + u'/' + kCnpj + QStringLiteral("/resposta.xml"));
        // Called for the empty mode as well, so that the mode of the previous case does not carry
        // over.
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        if (!caso.mensagem.isEmpty())
            m_nfse.scriptMessage(kCnpj, caso.mensagem);
        // The file count below must include this case's notes only, so the folder is emptied by
        // removing it; saving has to create it again.
        QDir(m_dir.file(QStringLiteral("notas"))).removeRecursively();
        auto c = componente();
        if (caso.servicoPrestado)
            c->ConsultarNFSeServicoPrestadoPorPeriodo(QDateTime(QDate(2023, 8, 1), QTime()),
                                                      QDateTime(QDate(2023, 8, 31), QTime()), 1,
                                                      TtpPeriodo::tpEmissao);
        else
            c->ConsultarNFSePorFaixa(QStringLiteral("1"), QStringLiteral("30"), 1);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        EXPECT_EQ(codigos(r.Erros()), caso.erros);
        EXPECT_EQ(codigos(r.Alertas()), caso.alertas);
        EXPECT_EQ(r.Sucesso, caso.sucesso);
        QStringList notas;
        // A note that reached the model must be confirmed and have its file on disk, whatever
        // errors came with it.
        for (int i = 0; i < c->NotasFiscais().Count(); ++i) {
            TNotaFiscal& nota = c->NotasFiscais()[i];
            notas << nota.NFSe().Numero;
            EXPECT_TRUE(nota.Confirmada);
            EXPECT_TRUE(QFile::exists(nota.NomeArq)) << nota.NomeArq.toStdString();
            EXPECT_TRUE(nota.NomeArq.endsWith(QStringLiteral("-nfse.xml")));
        }
        EXPECT_EQ(notas, caso.notas);
        // Compares counts, not names: the two notes numbered 16 must give two files, so the second
        // may not overwrite the first.
        EXPECT_EQ(notasSalvas().size(), caso.notas.size()) << notasSalvas().join(u',').toStdString();
        // An assertion because the loop below indexes caso.notas with the positions of the
        // summaries.
        ASSERT_EQ(r.Resumos().Count(), caso.notas.size());
        for (int i = 0; i < r.Resumos().Count(); ++i) {
            EXPECT_EQ(r.Resumos()[i].NumeroNota, caso.notas[i]);
            EXPECT_TRUE(r.Resumos()[i].Data.isValid());
        }
    }
}

// The fixture notes as the service sends them: their texts, the issuer, the dates and amounts
// reach the model as written.
TEST_F(ProvedorABRASFv2, NotasDoServicoChegamAoModelo) {
    m_nfse.addNote(kCnpj, QStringLiteral("a"),
                   {{QStringLiteral("Numero"), QStringLiteral("12")},
                    {QStringLiteral("Serie"), QStringLiteral("A")},
                    {QStringLiteral("CodigoVerificacao"), QStringLiteral("XY9")},
                    {QStringLiteral("DataEmissao"), QStringLiteral("2023-08-02T09:08:07")},
                    {QStringLiteral("ValorServicos"), QStringLiteral("1000.00")},
                    {QStringLiteral("ValorIss"), QStringLiteral("50.00")},
                    {QStringLiteral("Aliquota"), QStringLiteral("0.05")},
                    {QStringLiteral("ItemListaServico"), QStringLiteral("1401")},
                    {QStringLiteral("Discriminacao"), QStringLiteral("Peças <novas> & usadas: \"ação\"")},
                    {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("12345678909")},
                    {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("José & Maria")},
                    {QStringLiteral("Situacao"), QStringLiteral("cancelada")},
                    {QStringLiteral("DataCancelamento"), QStringLiteral("2023-08-03T11:00:00")}});
    // Two notes of one RPS number in one answer stay two notes.
    m_nfse.addNote(kCnpj, QStringLiteral("b"),
                   {{QStringLiteral("Numero"), QStringLiteral("12")},
                    {QStringLiteral("Serie"), QStringLiteral("A")},
                    {QStringLiteral("Discriminacao"), QStringLiteral("Segunda")}});
    auto c = componente();
    c->ConsultarNFSePorFaixa(QStringLiteral("12"), QStringLiteral("12"), 1);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    EXPECT_EQ(r.Erros().Count(), 0);
    // Guards the access to indexes 0 and 1 below.
    ASSERT_EQ(c->NotasFiscais().Count(), 2);
    const TNFSe& n = c->NotasFiscais()[0].NFSe();
    EXPECT_EQ(n.Numero, QStringLiteral("12"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("XY9"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 8, 2), QTime(9, 8, 7)));
    EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("12"));
    EXPECT_EQ(n.IdentificacaoRps.Serie, QStringLiteral("A"));
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Peças <novas> & usadas: \"ação\""));
    // The fixture has 1401 without a separator; the model holds it as 14.01.
    EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("14.01"));
    // Sent as the fraction 0.05 and held as a percentage: 0.05 times 100 is 5.
    EXPECT_EQ(n.Servico.Valores.Aliquota, 5.0);
    // The fixture gives no net value. The expected 1000 equals the service value, so the ISS of 50
    // is not deducted from it.
    EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 1000.0);
    EXPECT_EQ(n.Prestador.IdentificacaoPrestador.Cnpj(), kCnpj);
    EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("12345678909"));
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("José & Maria"));
    EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
    EXPECT_EQ(c->NotasFiscais()[1].NFSe().Servico.Discriminacao, QStringLiteral("Segunda"));
    // The layout gives a note no series: the second note of the same number is named by its place.
    EXPECT_EQ(notasSalvas(), (QStringList{QStringLiteral("12-2-nfse.xml"), QStringLiteral("12-nfse.xml")}));
}

} // namespace
