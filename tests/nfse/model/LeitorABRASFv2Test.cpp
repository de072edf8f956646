/*
 * Reads NFS-e and RPS texts through TNotaFiscal::LerXML and checks the model they fill, from one
 * complete note down to single-field variations and text that cannot be read. The suite registers
 * a test provider once; each test then gets its own component, whose municipality table leads from
 * one code to that provider. A test takes a text from a fixture file, sometimes filling
 * placeholders or altering it first, reads it into a new note and compares the fields of NFSe().
 * Several values are derived while reading, so an expected value can differ from what the XML
 * says.
 */
#include "ProvedorAbrasf2Teste.h"

#include "Exception.h"
#include "FiscalNFSeXConteudo.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace nfse;

// Must match the section name of the INI text written in the constructor below; the two are kept
// equal by hand.
constexpr int kMunicipio = 9990202;

class LeitorABRASFv2 : public ::testing::Test {
protected:
    // GoogleTest runs this once before the suite's first fixture is constructed, so the provider
    // is already registered when the constructor sets the municipality.
    static void SetUpTestSuite() { ProvedorAbrasf2Teste::registrar(); }

    LeitorABRASFv2() {
        // The table goes in before the municipality code, so that the code set next is looked up
        // in this temporary table.
        m_c.Configuracoes().Arquivos().SetIniServicos(
            m_dir.write(QStringLiteral("t.ini"), "[9990202]\nNome=Teste\nUF=MG\nProvedor=Centi\n"));
        m_c.Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
    }

    // A fresh note that read the text.
    TNotaFiscal& ler(const QString& texto) {
        // The note is created through the component's own list, so the reference must not be kept
        // past m_c. Calling this in a loop adds one more note each time.
        TNotaFiscal& n = m_c.NotasFiscais().New();
        n.LerXML(texto);
        return n;
    }

    // Declared before m_c and therefore destroyed after it: the INI file stays on disk for the
    // component's whole life.
    TempDir m_dir;
    TFiscalNFSeX m_c;
};

TEST_F(LeitorABRASFv2, NotaCompletaPreencheOModelo) {
    TNotaFiscal& nota = ler(fixtureAbrasf2(QStringLiteral("compnfse.xml")));
    const TNFSe& n = nota.NFSe();
    EXPECT_TRUE(nota.XmlNfse().contains(QLatin1String("<Numero>41</Numero>")));
    EXPECT_EQ(n.InfID.ID, QStringLiteral("nfse-41"));
    EXPECT_EQ(n.Numero, QStringLiteral("41"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("K7Q2"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 8, 1), QTime(10, 20, 30)));
    // QTime() is an invalid time, which QDateTime turns into midnight when the date is valid, so
    // 2023-07-31 00:00 is expected.
    EXPECT_EQ(n.DataEmissaoRps, QDateTime(QDate(2023, 7, 31), QTime()));
    // Only the date is compared, so a change in the time part would not show here.
    EXPECT_EQ(n.Competencia.date(), QDate(2023, 8, 1));
    EXPECT_EQ(n.NfseSubstituida, QStringLiteral("39"));
    EXPECT_EQ(n.NfseSubstituidora, QStringLiteral("45"));
    EXPECT_EQ(n.ChaveAcesso, QStringLiteral("31062002211222333000181000000000004123081234567890"));
    // No address of its own: the first web address of the other information, whole.
    EXPECT_EQ(n.Link, QStringLiteral("http://nfse.example/ver?n=41&c=K7Q2"));
    EXPECT_EQ(n.InformacoesComplementares, QStringLiteral("Linha 1;Linha 2"));
    EXPECT_EQ(n.ValorCredito, 1.5);

    // ValoresNfse keeps its net value of 990, while Servico.Valores further down ends at 940. Code
    // that reads a net value has to pick the group it means.
    EXPECT_EQ(n.ValoresNfse.BaseCalculo, 1000.0);
    EXPECT_EQ(n.ValoresNfse.Aliquota, 5.0);
    EXPECT_EQ(n.ValoresNfse.ValorIss, 50.0);
    EXPECT_EQ(n.ValoresNfse.ValorLiquidoNfse, 990.0);
    const TValores& v = n.Servico.Valores;
    EXPECT_EQ(v.ValorServicos, 1000.0);
    EXPECT_EQ(v.Aliquota, 5.0);
    EXPECT_EQ(v.IssRetido, TnfseSituacaoTributaria::stRetencao);
    // 5 percent of 1000 is 50, and because the tax is marked as retained the whole amount counts
    // as retained.
    EXPECT_EQ(v.ValorIssRetido, 50.0);
    // The municipality's 990.00 gives way to the amounts: 1000 - 50 retained - 10 discount.
    EXPECT_EQ(v.ValorLiquidoNfse, 940.0);

    EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("7"));
    EXPECT_EQ(n.IdentificacaoRps.Serie, QStringLiteral("A"));
    // The RPS series A is not carried over to SeriePrestacao.
    EXPECT_TRUE(n.SeriePrestacao.isEmpty());
    EXPECT_EQ(n.Servico.ResponsavelRetencao, TnfseResponsavelRetencao::rtTomador);
    EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("14.01"));
    // Only the presence of a description is checked, so its wording may change without touching
    // this test.
    EXPECT_FALSE(n.Servico.xItemListaServico.isEmpty());
    EXPECT_EQ(n.Servico.CodigoCnae, QStringLiteral("3314710"));
    EXPECT_EQ(n.Servico.CodigoTributacaoMunicipio, QStringLiteral("140101"));
    // The model holds plain characters: markup signs and accents come out decoded, not as XML
    // entities.
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Manutenção: a < b & c > d"));
    EXPECT_EQ(n.Servico.MunicipioPrestacaoServico, QStringLiteral("Belo Horizonte/MG"));
    EXPECT_EQ(n.Servico.ExigibilidadeISS, TnfseExigibilidadeISS::exiIsencao);
    EXPECT_EQ(n.Servico.MunicipioIncidencia, 3106200);

    EXPECT_EQ(n.Prestador.IdentificacaoPrestador.Cnpj(), QStringLiteral("11222333000181"));
    EXPECT_EQ(n.Prestador.IdentificacaoPrestador.InscricaoMunicipal, QStringLiteral("123"));
    EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Silva & Filhos"));
    EXPECT_EQ(n.Prestador.NomeFantasia, QStringLiteral("Silva"));
    EXPECT_EQ(n.Prestador.Endereco.xMunicipio, QStringLiteral("Belo Horizonte"));
    EXPECT_EQ(n.Prestador.Endereco.UF, QStringLiteral("MG"));
    EXPECT_EQ(n.Prestador.Contato.Email, QStringLiteral("silva@example.com"));
    EXPECT_EQ(n.OrgaoGerador.Uf, QStringLiteral("MG"));

    EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("12345678909"));
    EXPECT_EQ(n.Tomador.IdentificacaoTomador.InscricaoMunicipal, QStringLiteral("77"));
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("José Tomador"));
    EXPECT_EQ(n.Tomador.Endereco.xMunicipio, QStringLiteral("São Paulo"));
    EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("SP"));
    EXPECT_EQ(n.Tomador.Contato.Email, QStringLiteral("jose@example.com"));

    EXPECT_EQ(n.Intermediario.Identificacao.CpfCnpj, QStringLiteral("99888777000166"));
    EXPECT_EQ(n.Intermediario.Identificacao.InscricaoMunicipal, QStringLiteral("55"));
    // Here the model is expected to hold the literal characters of the entity, unlike the
    // Prestador name above, which has a plain ampersand.
    EXPECT_EQ(n.Intermediario.RazaoSocial, QStringLiteral("Inter &amp; Cia"));
    EXPECT_EQ(n.Intermediario.CodigoMunicipio, QStringLiteral("3550308"));
    EXPECT_EQ(n.ConstrucaoCivil.CodigoObra, QStringLiteral("OB1"));
    EXPECT_EQ(n.ConstrucaoCivil.Art, QStringLiteral("ART9"));
    EXPECT_EQ(n.RegimeEspecialTributacao, TnfseRegimeEspecialTributacao::retMicroempresarioEmpresaPP);
    EXPECT_EQ(n.OptanteSimplesNacional, TnfseSimNao::snSim);
    EXPECT_EQ(n.IncentivadorCultural, TnfseSimNao::snNao);
    // Having the number of a substitute note (45) does not by itself change the status.
    EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
}

// One field at a time in the same note: dates, amounts, rates, item codes, retained tax and the
// taker abroad.
TEST_F(LeitorABRASFv2, CadaFormaDeValor) {
    // One row of the table: valores overrides some of the defaults in padrao, and confere checks
    // the single aspect that the row is about.
    struct Caso {
        const char* nome;
        QMap<QString, QString> valores; // placeholders of modelo.xml; the others keep their default
        std::function<void(const TNFSe&)> confere;
    };
    // A key absent both here and from the case would stay in the text as its %name% marker.
    // ValorCredito and the like take bare text, while IssRetido, ItemListaServico and
    // EnderecoExterior take a whole element, so their empty default leaves the element out
    // altogether.
    const QMap<QString, QString> padrao{
        {QStringLiteral("DataEmissao"), QStringLiteral("2023-08-01T10:20:30")},
        {QStringLiteral("ValorLiquidoNfse"), QString()},
        {QStringLiteral("ValorCredito"), QString()},
        {QStringLiteral("Competencia"), QStringLiteral("2023-08-01")},
        {QStringLiteral("ValorServicos"), QStringLiteral("100.00")},
        {QStringLiteral("ValorIss"), QString()},
        {QStringLiteral("Aliquota"), QString()},
        {QStringLiteral("DescontoIncondicionado"), QString()},
        {QStringLiteral("IssRetido"), QString()},
        {QStringLiteral("ItemListaServico"), QString()},
        {QStringLiteral("EnderecoExterior"), QString()}};
    // Shared by the two zoned date cases. The zone and the fraction are dropped without converting
    // the hour: both 10:20:30-03:00 and 10:20:30.527Z give 10:20:30.
    const QDateTime emissao(QDate(2023, 8, 1), QTime(10, 20, 30));
    // Returns a check that runs later, in the loop, so the expected value is captured by copy. The
    // amounts show that the last separator marks the decimals: 1.234,56 gives 1234.56 and
    // 1.234.567 gives 1234.567. Empty text and text without digits give 0 instead of an error.
    const auto credito = [](double esperado) {
        return [esperado](const TNFSe& n) { EXPECT_DOUBLE_EQ(n.ValorCredito, esperado); };
    };
    // Rates are normalised to a percentage: the fractions 0.05 and 0.5 become 5 and 50, while 5.00
    // is already a percentage and stays 5.
    const auto aliquota = [](double esperado) {
        return [esperado](const TNFSe& n) { EXPECT_DOUBLE_EQ(n.Servico.Valores.Aliquota, esperado); };
    };
    // Item codes are brought to the form NN.NN. 1401 only gains the dot, 14 is completed to 14.01,
    // and 7 is padded as well, to 07.01. Without an item element the code comes from
    // CodigoTributacaoMunicipio (14.01-01 gives 14.01), and with neither the result is 00.01.
    const auto item = [](const char* esperado) {
        return [esperado](const TNFSe& n) {
            EXPECT_EQ(n.Servico.ItemListaServico, QString::fromUtf8(esperado));
        };
    };
    // The two-argument arg fills the markers in one pass, so the name goes into both tags and a
    // percent sign inside the value would not be taken for a marker.
    const auto tag = [](const char* nome, const char* valor) {
        return QStringLiteral("<%1>%2</%1>").arg(QString::fromUtf8(nome), QString::fromUtf8(valor));
    };
    // Only the country code varies, because it decides whether the foreign address is used: 249
    // takes it, while 1058 and 0 leave the national address in place.
    const auto exterior = [](const char* pais) {
        return QStringLiteral(
                   "<EnderecoExterior><EnderecoCompletoExterior>10 Rue X, Paris</EnderecoCompletoExterior>"
                   "<CodigoPais>%1</CodigoPais></EnderecoExterior>")
            .arg(QString::fromUtf8(pais));
    };
    // Checks the three results together because they depend on each other: the tax is deducted
    // from the net value only when it is marked as retained.
    const auto retencao = [](TnfseSituacaoTributaria situacao, double retido, double liquido) {
        return [=](const TNFSe& n) {
            EXPECT_EQ(n.Servico.Valores.IssRetido, situacao);
            EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIssRetido, retido);
            EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorLiquidoNfse, liquido);
        };
    };
    // Base amounts for the retention cases. Without retention the net value is 1000 - 10 = 990,
    // with retention it is 1000 - 50 - 10 = 940. The 990 given in the text therefore cannot
    // explain the 940 result.
    const QMap<QString, QString> mil{{QStringLiteral("ValorServicos"), QStringLiteral("1000.00")},
                                     {QStringLiteral("ValorIss"), QStringLiteral("50.00")},
                                     {QStringLiteral("DescontoIncondicionado"), QStringLiteral("10.00")},
                                     {QStringLiteral("ValorLiquidoNfse"), QStringLiteral("990.00")}};
    // Takes the map by value, so mil itself stays unchanged for the rows that follow.
    const auto com = [](QMap<QString, QString> base, const QString& chave, const QString& valor) {
        base.insert(chave, valor);
        return base;
    };
    // Each row changes as little as possible, so a failure points to one conversion rule. When
    // ValorServicos is empty, the net value of the note takes its place: 990 in that row.
    const Caso casos[] = {
        {"data com fuso",
         {{QStringLiteral("DataEmissao"), QStringLiteral("2023-08-01T10:20:30-03:00")}},
         [&](const TNFSe& n) { EXPECT_EQ(n.DataEmissao, emissao); }},
        {"data com fracao e Z",
         {{QStringLiteral("DataEmissao"), QStringLiteral("2023-08-01T10:20:30.527Z")}},
         [&](const TNFSe& n) { EXPECT_EQ(n.DataEmissao, emissao); }},
        {"competencia sem dia",
         {{QStringLiteral("Competencia"), QStringLiteral("2023-08")}},
         [](const TNFSe& n) { EXPECT_EQ(n.Competencia, QDateTime(QDate(2023, 8, 1), QTime())); }},
        {"decimal com virgula",
         {{QStringLiteral("ValorCredito"), QStringLiteral("1.234,56")}},
         credito(1234.56)},
        {"decimal com ponto",
         {{QStringLiteral("ValorCredito"), QStringLiteral("1234.56")}},
         credito(1234.56)},
        {"dois pontos", {{QStringLiteral("ValorCredito"), QStringLiteral("1.234.567")}}, credito(1234.567)},
        {"sem valor", {}, credito(0)},
        {"sem digitos", {{QStringLiteral("ValorCredito"), QStringLiteral("abc")}}, credito(0)},
        {"aliquota fracao", {{QStringLiteral("Aliquota"), QStringLiteral("0.05")}}, aliquota(5)},
        {"aliquota meia", {{QStringLiteral("Aliquota"), QStringLiteral("0.5")}}, aliquota(50)},
        {"aliquota percentual", {{QStringLiteral("Aliquota"), QStringLiteral("5.00")}}, aliquota(5)},
        {"item 1401", {{QStringLiteral("ItemListaServico"), tag("ItemListaServico", "1401")}}, item("14.01")},
        {"item 14.01",
         {{QStringLiteral("ItemListaServico"), tag("ItemListaServico", "14.01")}},
         item("14.01")},
        {"item 14", {{QStringLiteral("ItemListaServico"), tag("ItemListaServico", "14")}}, item("14.01")},
        {"item 7", {{QStringLiteral("ItemListaServico"), tag("ItemListaServico", "7")}}, item("07.01")},
        {"item pelo codigo do municipio",
         {{QStringLiteral("ItemListaServico"), tag("CodigoTributacaoMunicipio", "14.01-01")}},
         item("14.01")},
        {"sem item", {}, item("00.01")},
        {"ISS retido", com(mil, QStringLiteral("IssRetido"), tag("IssRetido", "1")),
         retencao(TnfseSituacaoTributaria::stRetencao, 50, 940)},
        {"ISS nao retido", com(mil, QStringLiteral("IssRetido"), tag("IssRetido", "2")),
         retencao(TnfseSituacaoTributaria::stNormal, 0, 990)},
        {"sem IssRetido", mil, retencao(TnfseSituacaoTributaria::stNenhum, 0, 990)},
        {"sem valor dos servicos",
         {{QStringLiteral("ValorServicos"), QString()},
          {QStringLiteral("ValorLiquidoNfse"), QStringLiteral("990.00")}},
         [](const TNFSe& n) { EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorServicos, 990); }},
        {"tomador no exterior",
         {{QStringLiteral("EnderecoExterior"), exterior("249")}},
         [](const TNFSe& n) {
             // A taker abroad gets the state EX, and the full foreign address goes into the single
             // Endereco field.
             EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("EX"));
             EXPECT_EQ(n.Tomador.Endereco.Endereco, QStringLiteral("10 Rue X, Paris"));
             EXPECT_EQ(n.Tomador.Endereco.CodigoPais, 249);
         }},
        {"endereco exterior do Brasil",
         {{QStringLiteral("EnderecoExterior"), exterior("1058")}},
         [](const TNFSe& n) { EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("SP")); }},
        {"endereco exterior sem pais",
         {{QStringLiteral("EnderecoExterior"), exterior("0")}},
         [](const TNFSe& n) { EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("SP")); }},
    };
    // Read once and then copied for each case, because replace works in place and would use up the
    // markers.
    const QString modelo = fixtureAbrasf2(QStringLiteral("modelo.xml"));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QString texto = modelo;
        QMap<QString, QString> valores = padrao;
        // insert replaces the value of an existing key, so what the case gives wins over the
        // default.
        for (auto it = caso.valores.begin(); it != caso.valores.end(); ++it)
            valores.insert(it.key(), it.value());
        // Values go in as they are, without escaping, which is what lets a case supply whole
        // elements. For the first decimal case %ValorCredito% becomes 1.234,56.
        for (auto it = valores.begin(); it != valores.end(); ++it)
            texto.replace(u'%' + it.key() + u'%', it.value());
        TNotaFiscal& nota = ler(texto);
        // The number is the same in every case. It proves that the note was really read, since
        // otherwise a case expecting 0 could pass on an untouched model.
        EXPECT_EQ(nota.NFSe().Numero, QStringLiteral("31"));
        caso.confere(nota.NFSe());
    }
}

TEST_F(LeitorABRASFv2, PrefixosCancelamentoERps) {
    // tipo tells which raw text the note must have kept after reading, XmlNfse or XmlRps.
    struct Caso {
        const char* fixture;
        TtpXML tipo;
        std::function<void(const TNFSe&)> confere;
    };
    const Caso casos[] = {
        // A known prefix is still an NFS-e.
        {"ns2.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.Numero, QStringLiteral("52"));
             EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("9"));
             EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Com prefixo"));
         }},
        // Any other prefix reads as an RPS, which finds nothing under the root.
        {"ns9.xml", TtpXML::txmlRPS,
         [](const TNFSe& n) {
             // Reading such a text raises no error; the sign that nothing was found is a model
             // with empty fields.
             EXPECT_TRUE(n.Numero.isEmpty());
             EXPECT_TRUE(n.IdentificacaoRps.Numero.isEmpty());
             EXPECT_TRUE(n.Servico.Discriminacao.isEmpty());
         }},
        // Cancelled by the confirmation's inner date alone, which the outer (empty) one replaces.
        {"cancelamento-inf.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // The status is cancelled and Sucesso is true although DataHora ends up invalid, so
             // the date cannot serve as the test for a cancellation.
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
             EXPECT_FALSE(n.NfseCancelamento.DataHora.isValid());
             EXPECT_TRUE(n.NfseCancelamento.Sucesso);
             EXPECT_EQ(n.NfseCancelamento.Pedido.IdentificacaoNfse.Numero, QStringLiteral("60"));
             EXPECT_EQ(n.NfseCancelamento.Pedido.IdentificacaoNfse.Cnpj, QStringLiteral("11222333000181"));
             EXPECT_EQ(n.NfseCancelamento.Pedido.CodigoCancelamento, QStringLiteral("2"));
         }},
        {"rps.xml", TtpXML::txmlRPS,
         [](const TNFSe& n) {
             EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("3"));
             EXPECT_EQ(n.IdentificacaoRps.Serie, QStringLiteral("C"));
             // A cancelled RPS sets both statuses, so callers that look only at SituacaoNfse see
             // the cancellation too.
             EXPECT_EQ(n.StatusRps, TStatusRPS::srCancelado);
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
             EXPECT_EQ(n.DataEmissaoRps.date(), QDate(2023, 8, 10));
             EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("07.01"));
             EXPECT_EQ(n.Servico.Valores.IssRetido, TnfseSituacaoTributaria::stNenhum);
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorLiquidoNfse, 200);
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.fixture);
        TNotaFiscal& nota = ler(fixtureAbrasf2(QString::fromUtf8(caso.fixture)));
        caso.confere(nota.NFSe());
        // The raw text shows how LerXML classified the document. It is the only check of the kind,
        // as ns9.xml leaves the fields checked above empty.
        if (caso.tipo == TtpXML::txmlNFSe)
            EXPECT_FALSE(nota.XmlNfse().isEmpty());
        else
            EXPECT_FALSE(nota.XmlRps.isEmpty());
    }
}

TEST_F(LeitorABRASFv2, TextoQueNaoSeLe) {
    // One note serves all three attempts, so a failed reading must leave it able to try again.
    TNotaFiscal& n = m_c.NotasFiscais().New();
    // Written out instead of using EXPECT_THROW because the message matters too. An exception of
    // an unrelated type would pass this handler and fail the test.
    try {
        n.LerXML(QString());
        ADD_FAILURE() << "texto vazio aceito";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo xml não carregado."));
    }
    // The elements are never closed, so the failure comes from parsing the XML and not from any
    // field.
    EXPECT_THROW(n.LerXML(QStringLiteral("<CompNfse><Nfse>")), EFiscalXmlException);
    QString data = fixtureAbrasf2(QStringLiteral("ns2.xml"));
    // Month 13 and day 45 keep the XML well formed, so only the date conversion can fail. The
    // replacement depends on ns2.xml containing exactly this date; without it nothing changes and
    // the expected exception does not come.
    data.replace(QLatin1String("2023-08-05T08:00:00"), QLatin1String("2023-13-45T08:00:00"));
    EXPECT_THROW(n.LerXML(data), EConvertError);
}

} // namespace
