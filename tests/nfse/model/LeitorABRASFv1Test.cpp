/*
 * Reads notes and RPS documents through the whole component and compares the filled model, then
 * checks the steps of that reading one by one. The fixture writes a one-municipality table and
 * selects it, which gives the component its provider; LerXML then treats the text, decides whether
 * it is a note or an RPS, and fills the model. Reading also writes to the provider's
 * configuration, which notes of the same component share, so the order of reads can matter. The
 * later tests cover itemised descriptions, broken input, the text kept by each entry point, and
 * the service table of the installation.
 */
#include "ProvedorAbrasf1Teste.h"

#include "BHISS.Provider.h"
#include "Exception.h"
#include "InstallationSettings.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace nfse;

// Has to match the section name in the table written by the constructor below.
constexpr int kMunicipio = 9990101;

class LeitorABRASFv1 : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built, so the registration is in place when
    // the constructor selects the municipality.
    static void SetUpTestSuite() { ProvedorAbrasf1Teste::registrar(); }

    LeitorABRASFv1() {
        // The table must be written and named before the code is set, since the lookup happens in
        // that call. Its ProLinkURL is the template for notes that carry no link of their own.
        m_c.Configuracoes().Arquivos().SetIniServicos(m_dir.write(
            QStringLiteral("t.ini"), "[9990101]\nNome=Teste\nUF=MG\nProvedor=ISSCuritiba\n"
                                     "ProLinkURL=https://nfse.example/%NumeroNFSe%/%CodVerif%\n"));
        m_c.Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taProducao;
        m_c.Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
    }

    // A fresh note that read the fixture.
    TNotaFiscal& ler(const QString& fixture) {
        // The note belongs to the component's list and is returned by reference; earlier notes
        // stay in the list, so each read starts on an untouched model.
        TNotaFiscal& n = m_c.NotasFiscais().New();
        n.LerXML(fixtureNFSe(fixture));
        return n;
    }

    TempDir m_dir;
    TFiscalNFSeX m_c;
};

// Each case names a fixture, the kind of document it must be taken for, and a check of the model.
// The kind decides which of the two stored XML texts is filled.
TEST_F(LeitorABRASFv1, CadaFormaDeNotaPreencheOModelo) {
    struct Caso {
        const char* fixture;
        TtpXML tipo;
        std::function<void(const TNFSe&)> confere;
    };
    const Caso casos[] = {
        {"compnfse.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.Numero, QStringLiteral("15"));
             EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("AB12"));
             EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 7, 15), QTime(10, 20, 30)));
             // Only the date part is compared, so a time of day in the field would not matter
             // here.
             EXPECT_EQ(n.Competencia.date(), QDate(2023, 7, 1));
             EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("7"));
             EXPECT_EQ(n.SeriePrestacao, QStringLiteral("A"));
             EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no2);
             EXPECT_EQ(n.OptanteSimplesNacional, TnfseSimNao::snSim);
             EXPECT_EQ(n.Servico.Valores.Aliquota, 5.0);
             // 999.00 disagrees with the amounts: the net value is recomputed.
             EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 990.0);
             EXPECT_EQ(n.Servico.Valores.IssRetido, TnfseSituacaoTributaria::stNormal);
             EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("14.01"));
             EXPECT_FALSE(n.Servico.xItemListaServico.isEmpty());
             EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Manutenção de máquinas"));
             // Name and state are joined with a slash; the next case shows that the slash remains
             // when both are empty.
             EXPECT_EQ(n.Servico.MunicipioPrestacaoServico, QStringLiteral("Belo Horizonte/MG"));
             EXPECT_EQ(n.Servico.MunicipioIncidencia, 3106200);
             EXPECT_EQ(n.Prestador.IdentificacaoPrestador.CpfCnpj, QStringLiteral("01222333000181"));
             EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Silva & Filhos"));
             EXPECT_EQ(n.Prestador.Endereco.xMunicipio, QStringLiteral("Belo Horizonte"));
             EXPECT_EQ(n.Prestador.Endereco.UF, QStringLiteral("MG"));
             EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("12345678909"));
             EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("José Tomador"));
             EXPECT_EQ(n.OrgaoGerador.Uf, QStringLiteral("MG"));
             EXPECT_EQ(n.Link, QStringLiteral("https://nfse.example/ver?n=15&c=AB12"));
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
         }},
        {"nfse-raiz.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.Numero, QStringLiteral("21"));
             // Tomador instead of TomadorServico; a punctuated CNPJ keeps its digits.
             EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("11222333000181"));
             EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Tomadora"));
             EXPECT_EQ(n.Servico.MunicipioPrestacaoServico, QStringLiteral("/"));
             // This is the normalised form of an empty code, as the rows for
             // NormatizarItemListaServico show.
             EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("00.01"));
             // No link in the note: the municipality's template.
             EXPECT_EQ(n.Link, QStringLiteral("https://nfse.example/21/"));
         }},
        {"infnfse-raiz.xml", TtpXML::txmlNFSe, [](const TNFSe& n) { EXPECT_TRUE(n.Numero.isEmpty()); }},
        {"tccompnfse.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.Numero, QStringLiteral("31"));
             // The status follows the cancellation date and not Sucesso, which is false in this
             // same note.
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
             EXPECT_FALSE(n.NfseCancelamento.Sucesso);
             EXPECT_EQ(n.NfseCancelamento.DataHora, QDateTime(QDate(2023, 8, 1), QTime(9, 0)));
             EXPECT_EQ(n.NfseCancelamento.Pedido.CodigoCancelamento, QStringLiteral("2"));
             EXPECT_EQ(n.NfseCancelamento.Pedido.IdentificacaoNfse.Cnpj, QStringLiteral("11222333000181"));
             EXPECT_EQ(n.NfseSubstituidora, QStringLiteral("32"));
         }},
        {"cancelamento-datahora-confirmacao.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
             EXPECT_EQ(n.NfseCancelamento.DataHora, QDateTime(QDate(2023, 8, 2), QTime(10, 0)));
         }},
        {"cancelamento-datahora-minuscula.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snCancelado);
             EXPECT_EQ(n.NfseCancelamento.DataHora, QDateTime(QDate(2023, 8, 3), QTime(11, 0)));
         }},
        {"cancelamento-sem-data.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // Without a valid date a cancellation does not count, and the note stays normal.
             EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
             EXPECT_FALSE(n.NfseCancelamento.DataHora.isValid());
         }},
        {"rps.xml", TtpXML::txmlRPS,
         [](const TNFSe& n) {
             EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("88"));
             EXPECT_EQ(n.IdentificacaoRps.Serie, QStringLiteral("U"));
             // The status of the RPS is a field of its own, apart from SituacaoNfse.
             EXPECT_EQ(n.StatusRps, TStatusRPS::srCancelado);
             EXPECT_EQ(n.Servico.ItemListaServico, QStringLiteral("07.01"));
             EXPECT_EQ(n.Prestador.IdentificacaoPrestador.CpfCnpj, QStringLiteral("11222333000181"));
             EXPECT_TRUE(n.Numero.isEmpty());
             // An RPS gets no link, although the municipality has a template that would give one.
             EXPECT_TRUE(n.Link.isEmpty());
         }},
        {"discriminacao-json.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // Guards the indexing below. A fatal assertion returns only from this lambda, so the
             // remaining cases still run.
             ASSERT_EQ(n.Servico.ItemServico.Count(), 2);
             EXPECT_EQ(n.Servico.ItemServico[0].Descricao, QStringLiteral("Peça"));
             EXPECT_DOUBLE_EQ(n.Servico.ItemServico[0].ValorUnitario, 2.1235);
             EXPECT_EQ(n.Servico.ItemServico[0].Quantidade, 3.0);
             // 3 × 2.1235 is 6.3705; the total is held at two decimals, while the unit price keeps
             // its four.
             EXPECT_DOUBLE_EQ(n.Servico.ItemServico[0].ValorTotal, 6.37);
             EXPECT_EQ(n.Servico.ItemServico[1].Descricao, QStringLiteral("Mão de obra"));
         }},
        {"discriminacao-json-invalido.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // Broken JSON in the description costs only the items: nothing is thrown, and the
             // rest of the note is read.
             EXPECT_EQ(n.Numero, QStringLiteral("52"));
             EXPECT_EQ(n.Servico.ItemServico.Count(), 0);
         }},
        {"discriminacao-tabulada.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             ASSERT_EQ(n.Servico.ItemServico.Count(), 2);
             const TItemServicoCollectionItem& i = n.Servico.ItemServico[0];
             EXPECT_EQ(i.Descricao, QStringLiteral("Consultoria"));
             EXPECT_EQ(i.ItemListaServico, QStringLiteral("17.01"));
             EXPECT_EQ(i.Quantidade, 2.5);
             EXPECT_EQ(i.ValorUnitario, 100.0);
             EXPECT_EQ(i.ValorTotal, 250.0);
             EXPECT_EQ(i.BaseCalculo, 250.0);
             // The INSS base repeats the calculation base, here 2.5 × 100 = 250.
             EXPECT_EQ(i.ValorBCINSS, 250.0);
             EXPECT_EQ(i.Aliquota, 5.0);
             EXPECT_EQ(n.Servico.ItemServico[1].Descricao, QStringLiteral("Treino"));
             // A thousands separator and a decimal comma are no number here.
             EXPECT_EQ(n.Servico.ItemServico[1].Quantidade, 0.0);
         }},
        {"injecao.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // The description holds escaped text that looks like closing tags and a second
             // number. It must remain text, so the number stays 61 and not 999. The "&lt;b&gt;"
             // left in the expected value shows that the text is unescaped exactly once.
             EXPECT_EQ(n.Numero, QStringLiteral("61"));
             EXPECT_EQ(n.Servico.Discriminacao,
                       QStringLiteral("Pintura </Discriminacao></Servico><Numero>999</Numero> &lt;b&gt;"));
             EXPECT_EQ(n.Servico.Valores.ValorServicos, 100.0);
         }},
        {"escapada.xml", TtpXML::txmlNFSe,
         [](const TNFSe& n) {
             // The whole document arrives escaped and is unescaped before it is parsed;
             // TratamentoDoTexto checks that step alone.
             EXPECT_EQ(n.Numero, QStringLiteral("71"));
             EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Araújo & Cia"));
             EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Serviço"));
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.fixture);
        TNotaFiscal& n = ler(QString::fromUtf8(caso.fixture));
        // Exactly one of the two texts is kept, depending on the kind of document; the other must
        // stay empty.
        if (caso.tipo == TtpXML::txmlNFSe) {
            EXPECT_FALSE(n.XmlNfse().isEmpty());
            EXPECT_TRUE(n.XmlRps.isEmpty());
        } else {
            EXPECT_TRUE(n.XmlNfse().isEmpty());
            EXPECT_FALSE(n.XmlRps.isEmpty());
        }
        caso.confere(n.NFSe());
    }
}

// DetalharServico lives in the provider's configuration, not in the note, and each read sets it
// again. After two reads it describes the last note only, so it has to be used before another note
// is read.
TEST_F(LeitorABRASFv1, DescricaoEstruturadaLigaODetalhamento) {
    ler(QStringLiteral("discriminacao-tabulada.xml"));
    EXPECT_TRUE(m_c.Provider()->ConfigGeral().DetalharServico);
    ler(QStringLiteral("compnfse.xml"));
    EXPECT_FALSE(m_c.Provider()->ConfigGeral().DetalharServico);
}

// Descriptions written to trip the reading of tabulated items: fields missing, names inside values,
// repeated markers, a value with no closing "]". Each field is looked for after the "]" of the value
// read before it, so what one item lacks comes from the text after it, and what lies behind is
// skipped.
TEST_F(LeitorABRASFv1, ItensTabuladosDeDescricoesHostis) {
    // Fields left out of a row are expected as empty text or zero, which is also what the reader
    // must leave for a field it does not find.
    struct Item {
        const char* descricao;
        const char* itemServico = "";
        double quantidade = 0, unitario = 0, servico = 0, base = 0, aliquota = 0;
    };
    struct Caso {
        const char* discriminacao;
        std::vector<Item> itens;
    };
    // In the row with Aliquota=2, item "a" takes the rate that stands after "b"; the search goes
    // on behind it, so "b" is lost and "c" comes next. One character after a field name is skipped
    // whatever it is, so ":" or "|" work and "==x" gives "=x". A lone comma is a decimal mark, but
    // "1.234,56" and "1.5.0" give 0. An empty description ends the reading. The text counts as
    // tabulated only where "[{" or "{[" occurs somewhere, which "[Descricao=a]" lacks.
    const Caso casos[] = {
        {"[{Descricao=a]Descricao=b]Descricao=c]}", {{"a"}, {"b"}, {"c"}}},
        {"Descricao=a]{[Descricao=b]}", {{"a"}, {"b"}}},
        {"{[Descricao=Consultoria][ItemServico=17.01][Quantidade=2.5][ValorUnitario=100][ValorServico=250]"
         "[ValorBaseCalculo=250][Aliquota=5][Descricao=Treino][Quantidade=1]}",
         {{"Consultoria", "17.01", 2.5, 100, 250, 250, 5}, {"Treino", "", 1}}},
        // The first item's code and quantity come from the second item, whose own description is
        // then behind the search and never read.
        {"{[Descricao=a][Quantidade=1][Descricao=b][ItemServico=07.01][Quantidade=2]}", {{"a", "07.01", 2}}},
        {"[{Descricao=a]Descricao=b]Aliquota=2]Descricao=c]}", {{"a", "", 0, 0, 0, 0, 2}, {"c"}}},
        {"[{Quantidade=3][Descricao=a]}", {{"a"}}},
        {"[{Descricao=Aliquota=9][Aliquota=3]}", {{"Aliquota=9", "", 0, 0, 0, 0, 3}}},
        {"[[{{Descricao==x]]]]}}", {{"=x"}}},
        {"[{Descricao:x]Quantidade 2.5]ValorUnitario|3,25]}", {{"x", "", 2.5, 3.25}}},
        {"[{Descricao=a][Quantidade=1.234,56][ValorServico=1.5.0][Aliquota= 5 ]}",
         {{"a", "", 0, 0, 0, 0, 5}}},
        // A value with no "]" after it runs to the end of the text.
        {"]{[Descricao=abc}", {{"abc}"}}},
        {"[{Descricao=a]ItemServico=b Descricao=c}", {{"a", "b Descricao=c}"}}},
        {"[{Descricao=][Descricao=b]}", {}},
        {"[{}]Descricao", {}},
        {"[{}]Descricao=", {}},
        {"[{}]", {}},
        {"[Descricao=a]", {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.discriminacao);
        TNotaFiscal& n = m_c.NotasFiscais().New();
        // The descriptions go into the XML unescaped, so a new row must not contain "<" or "&"
        // unless it is escaped by hand.
        n.LerXML(QStringLiteral("<CompNfse><Nfse><InfNfse><Numero>53</Numero><Servico><Discriminacao>") +
                 QString::fromUtf8(caso.discriminacao) +
                 QStringLiteral("</Discriminacao></Servico></InfNfse></Nfse></CompNfse>"));
        const TItemServicoCollection& lidos = n.NFSe().Servico.ItemServico;
        // Fatal because the loop indexes the expected items by the count that was read.
        ASSERT_EQ(lidos.Count(), static_cast<int>(caso.itens.size()));
        for (int i = 0; i < lidos.Count(); ++i) {
            SCOPED_TRACE(i);
            const Item& e = caso.itens[static_cast<size_t>(i)];
            EXPECT_EQ(lidos[i].Descricao, QString::fromUtf8(e.descricao));
            EXPECT_EQ(lidos[i].ItemListaServico, QString::fromUtf8(e.itemServico));
            EXPECT_EQ(lidos[i].Quantidade, e.quantidade);
            EXPECT_EQ(lidos[i].ValorUnitario, e.unitario);
            EXPECT_EQ(lidos[i].ValorTotal, e.servico);
            EXPECT_EQ(lidos[i].BaseCalculo, e.base);
            // There is no separate field for the INSS base in the text; it must always follow the
            // calculation base.
            EXPECT_EQ(lidos[i].ValorBCINSS, e.base);
            EXPECT_EQ(lidos[i].Aliquota, e.aliquota);
        }
    }
}

// Both failures have to come before the reader touches the model, so the number set beforehand
// survives. Empty text and malformed XML are told apart by exception type: the first gives a plain
// message, the second EFiscalXmlException.
TEST_F(LeitorABRASFv1, TextoVazioOuQuebradoNaoTocaOModelo) {
    TNotaFiscal& n = m_c.NotasFiscais().New();
    n.NFSe().Numero = QStringLiteral("antes");
    try {
        n.LerXML(QString());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo xml não carregado."));
    }
    EXPECT_THROW(n.LerXML(QStringLiteral("<CompNfse><Nfse>")), EFiscalXmlException);
    EXPECT_EQ(n.NFSe().Numero, QStringLiteral("antes"));
}

// The two ways of giving XML to a note differ in what they keep. LerXML stores the treated text,
// whereas SetXmlNfse stores the text exactly as given; both fill the model.
TEST_F(LeitorABRASFv1, SetterGuardaOTextoDadoELerGuardaOTratado) {
    const QString escapada = fixtureNFSe(QStringLiteral("escapada.xml"));
    TNotaFiscal& lida = m_c.NotasFiscais().New();
    lida.LerXML(escapada);
    EXPECT_TRUE(lida.XmlNfse().startsWith(QStringLiteral("<CompNfse>")));
    TNotaFiscal& posta = m_c.NotasFiscais().New();
    posta.SetXmlNfse(escapada);
    EXPECT_EQ(posta.XmlNfse(), escapada);
    // The setter also reads: the number comes from the parsed note although the stored text is
    // still escaped.
    EXPECT_EQ(posta.NFSe().Numero, QStringLiteral("71"));
    // An RPS given to the setter: the given text as XmlNfse, the treated one as XmlRps.
    TNotaFiscal& rps = m_c.NotasFiscais().New();
    rps.SetXmlNfse(fixtureNFSe(QStringLiteral("rps.xml")));
    EXPECT_EQ(rps.XmlNfse(), fixtureNFSe(QStringLiteral("rps.xml")));
    EXPECT_FALSE(rps.XmlRps.isEmpty());
}

TEST(TNFSeRClass, NormalizacoesDeCodigoEAliquota) {
    // The code becomes four digits with a dot in the middle. One or two digits are taken as the
    // group and get sub-item 01, so "7" gives "07.01"; three digits get a leading zero, so "702"
    // gives "07.02"; digits beyond the fourth are dropped, so "140101" gives "14.01".
    const std::pair<const char*, const char*> itens[] = {
        {"1.01", "01.01"}, {"14.01", "14.01"},  {"1401", "14.01"}, {"7", "07.01"},
        {"", "00.01"},     {"140101", "14.01"}, {"702", "07.02"},  {"14", "14.01"},
    };
    for (const auto& [codigo, esperado] : itens)
        EXPECT_EQ(TNFSeRClass::NormatizarItemListaServico(QString::fromUtf8(codigo)),
                  QString::fromUtf8(esperado))
            << codigo;
    // A fraction is turned into a percentage, 0.05 into 5. The value 1 stays 1, so it means one
    // percent and not one hundred, and zero stays zero.
    const std::pair<double, double> aliquotas[] = {{0.05, 5}, {0.02, 2}, {2, 2}, {1, 1}, {0, 0}};
    for (const auto& [lida, esperada] : aliquotas)
        EXPECT_DOUBLE_EQ(TNFSeRClass::NormatizarAliquota(lida), esperada) << lida;
}

// The kind is decided from the text and not from a parsed tree: the first row closes InfNfse
// twice, the second mixes letter cases, and both still count as notes. A prefixed InfNfse without
// a CompNfse around it counts as an RPS.
TEST_F(LeitorABRASFv1, TipoDoDocumento) {
    struct Caso {
        const char* texto;
        TtpXML tipo;
    };
    const Caso casos[] = {
        {"<ns2:CompNfse><ns2:InfNfse/></ns2:InfNfse></ns2:CompNfse>", TtpXML::txmlNFSe},
        {"<CompNfse><INFNFSE></infnfse></CompNfse>", TtpXML::txmlNFSe},
        {"<x:InfNfse></x:InfNfse>", TtpXML::txmlRPS},
        {"<Rps><InfRps/></Rps>", TtpXML::txmlRPS},
    };
    for (const Caso& caso : casos) {
        TNFSeR_ABRASFv1 leitor(*m_c.Provider());
        EXPECT_EQ(leitor.DefinirTipoXml(QString::fromUtf8(caso.texto)), caso.tipo) << caso.texto;
    }
}

TEST_F(LeitorABRASFv1, TratamentoDoTexto) {
    struct Caso {
        const char* entrada;
        const char* saida;
    };
    // XML itself defines just five named entities, so "&atilde;" has to become its character
    // before parsing, and a bare "&" has to be escaped, or the parser would reject the document.
    // Whether to unescape depends on the whole text: "&amp;amp;" is left alone in the first row,
    // which already has markup, and reduced by one level in the second, which has none.
    const Caso casos[] = {
        // Markup with escaped text inside stays as it is.
        {"<a>1 &lt; 2 &amp;amp; x</a>", "<a>1 &lt; 2 &amp;amp; x</a>"},
        // A wholly escaped document is unescaped once.
        {"&lt;a&gt;A &amp;amp; B&lt;/a&gt;", "<a>A &amp; B</a>"},
        {"<a>Jo&atilde;o &Ccedil;</a>", "<a>João Ç</a>"},
        // A bare ampersand is text.
        {"<a>P & D</a>", "<a>P &amp; D</a>"},
    };
    TNFSeR_ABRASFv1 leitor(*m_c.Provider());
    TNFSeR_BHISS bhiss(*m_c.Provider());
    for (const Caso& caso : casos)
        EXPECT_EQ(leitor.TratarXml(QString::fromUtf8(caso.entrada)), QString::fromUtf8(caso.saida))
            << caso.entrada;
    // The BHISS reader has a treatment of its own: the pair "&>" inside the text becomes a single
    // space.
    EXPECT_EQ(bhiss.TratarXml(QStringLiteral("<a>x&>y</a>")), QStringLiteral("<a>x y</a>"));
}

// With the installation's own table switched on, the description of the service item comes from
// "TabServicos.txt" beside the program (empty when that file is missing); switched off, from the
// built-in list.
TEST_F(LeitorABRASFv1, DescricaoDoServicoPelaTabelaDaInstalacao) {
    const QString arquivo =
        QDir(InstallationSettings::programFolder()).filePath(QStringLiteral("TabServicos.txt"));
    // Deletes the table when the test ends, also when a fatal assertion leaves early. The file
    // lies beside the program, where a leftover would be found by later runs.
    struct Remove {
        QString arquivo;
        ~Remove() { QFile::remove(arquivo); }
    } remove{arquivo};
    {
        // The inner block closes the file, so its content is written out before the first note is
        // read.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each line is the code as four digits without a dot, a space, and the description.
        f.write("0101 Analise\n1401 Conserto feito na casa\n");
    }
    const QString embutida = ItemListaServicoDescricao(QStringLiteral("1401"));
    // If the built-in text were empty, the first case could not be told from the one with the file
    // missing.
    ASSERT_FALSE(embutida.isEmpty());
    struct Caso {
        bool tabelaExterna;
        bool arquivoPresente;
        QString descricao;
    };
    // The row without the file has to come last, because the file is deleted and not written
    // again. Its empty result also shows that the table from the row before is not reused.
    const Caso casos[] = {
        {false, true, embutida},
        {true, true, QStringLiteral("Conserto feito na casa")},
        {true, false, QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tabelaExterna);
        if (!caso.arquivoPresente)
            QFile::remove(arquivo);
        // Set before the read, since the description is looked up while the note is being read.
        m_c.Provider()->ConfigGeral().TabServicosExt = caso.tabelaExterna;
        const TNotaFiscal& n = ler(QStringLiteral("compnfse.xml"));
        // The code itself does not depend on the table; only the description changes.
        EXPECT_EQ(n.NFSe().Servico.ItemListaServico, QStringLiteral("14.01"));
        EXPECT_EQ(n.NFSe().Servico.xItemListaServico, caso.descricao);
    }
}

} // namespace
