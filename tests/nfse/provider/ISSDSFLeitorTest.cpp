/*
 * Reads sample notes through the ISSDSF provider and compares the resulting model field by field.
 * A shared fixture builds the provider once per test, and its ler helper passes a text to LerXML
 * and returns the form that was recognised. The text is either a full note or an RPS, and the two
 * forms fill the model by different rules. Most special cases are made by editing the complete
 * note's text, so each differs from a known good reading in one respect.
 */
#include "DonoNFSeTeste.h"
#include "ISSDSF.Provider.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// Throws when the file can't be opened; returning empty text would look like a reader failure
// instead. The bytes are decoded as UTF-8 because the samples hold accented names that are
// compared later.
QString fixture(const char* nome) {
    QFile f(QStringLiteral(TARVELIN_NFSE_FIXTURES "/issdsf/") + QLatin1String(nome));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("fixture ausente: ") + nome);
    return QString::fromUtf8(f.readAll());
}

// The ISSDSF reader as the provider runs it: one note's text into a note model.
class LeitorISSDSF : public ::testing::Test {
protected:
    // GoogleTest constructs this class anew for each test, so no provider state passes from one
    // test to another.
    LeitorISSDSF() {
        m_dono.fabrica = [](DonoNFSeTeste& d) {
            return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderISSDSF>(&d);
        };
        // No municipality is chosen here, so the provider is created by this direct call. The
        // factory has to be assigned first.
        m_dono.SetProvider();
    }

    // The note is supplied by the caller, so a test can fill fields beforehand and see whether
    // reading overwrites them. The treated text is not passed on.
    TtpXML ler(const QString& xml, TNFSe& nota) {
        // Starts with a form that no test here expects, so a reader that leaves it unwritten is
        // noticed.
        TtpXML tipo = TtpXML::txmlEspelho;
        QString tratado;
        EXPECT_TRUE(m_dono.Provider->LerXML(xml, nota, tipo, tratado));
        return tipo;
    }

    DonoNFSeTeste m_dono;
};

TEST_F(LeitorISSDSF, NotaCompleta) {
    TNFSe n;
    EXPECT_EQ(ler(fixture("nota.xml"), n), TtpXML::txmlNFSe);
    EXPECT_EQ(n.Numero, QStringLiteral("123"));
    EXPECT_EQ(n.NumeroLote, QStringLiteral("77"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("AB12CD34"));
    // The text has only a date, 2023-08-03, so the time is midnight. The competence takes the same
    // value.
    EXPECT_EQ(n.DataEmissaoRps, QDateTime(QDate(2023, 8, 3), QTime(0, 0)));
    EXPECT_EQ(n.Competencia, n.DataEmissaoRps);
    // Comes from the processing stamp 2023-08-04T10:20:30-03:00 and is expected as a local
    // 10:20:30.
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 8, 4), QTime(10, 20, 30)));
    // The sample holds a lower-case "c", which counts as cancelled. That concerns the RPS alone:
    // the note's own status stays normal.
    EXPECT_EQ(n.StatusRps, TStatusRPS::srCancelado);
    EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
    EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Prestadora Exemplo Ltda"));
    EXPECT_EQ(n.Prestador.Contato.Telefone, QStringLiteral("8632221111"));
    // The layout carries no issuer CNPJ.
    EXPECT_TRUE(n.Prestador.IdentificacaoPrestador.CpfCnpj.isEmpty());
    EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("A-12"));
    // The RPS number keeps its prefix, while the identifier has just the 12 of "A-12".
    EXPECT_EQ(n.InfID.ID, QStringLiteral("12"));
    EXPECT_EQ(n.SeriePrestacao, QStringLiteral("99"));
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Tomadora Ação S.A."));
    EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("99888777000166"));
    // The sample gives the city as TOM code 1219. The reader translates it to the seven-digit code
    // and takes the name and state from the same lookup.
    EXPECT_EQ(n.Tomador.Endereco.CodigoMunicipio, QStringLiteral("2211001"));
    EXPECT_EQ(n.Tomador.Endereco.xMunicipio, QStringLiteral("Teresina"));
    EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("PI"));
    EXPECT_EQ(n.Tomador.Contato.Telefone, QStringLiteral("8630304040"));
    // Written as "r" in the sample and stored in upper case. This kind means that the tax is
    // withheld, which decides the amounts below.
    EXPECT_EQ(n.TipoRecolhimento, QStringLiteral("R"));
    // One activity code, 620230, fills both of these fields.
    EXPECT_EQ(n.Servico.CodigoCnae, QStringLiteral("620230"));
    EXPECT_EQ(n.Servico.CodigoTributacaoMunicipio, QStringLiteral("620230"));
    // Translated from 6291, the place of service in the sample, in the same way as the taker's
    // city.
    EXPECT_EQ(n.Servico.CodigoMunicipio, QStringLiteral("3509502"));
    EXPECT_EQ(n.Servico.Tributacao, TTributacao::ttTributavel);
    EXPECT_EQ(n.OutrasInformacoes, QStringLiteral("Manutenção mensal"));
    EXPECT_EQ(n.Link, QStringLiteral("https://nfse.test/nota?n=123&cv=AB12CD34"));
    // Stops here on a wrong count, since the checks below index both items.
    ASSERT_EQ(n.Servico.ItemServico.Count(), 2);
    EXPECT_EQ(n.Servico.ItemServico[1].Descricao, QStringLiteral("Visita técnica"));
    EXPECT_EQ(n.Servico.ItemServico[0].Tributavel, TnfseSimNao::snSim);
    EXPECT_EQ(n.Servico.ItemServico[1].Tributavel, TnfseSimNao::snNao);
    const TValores& v = n.Servico.Valores;
    EXPECT_DOUBLE_EQ(v.Aliquota, 2.5);
    EXPECT_DOUBLE_EQ(v.ValorServicos, 1000);
    EXPECT_EQ(v.IssRetido, TnfseSituacaoTributaria::stRetencao);
    // Worked out from the rate: 2.5% of 1000 is 25. As the tax is withheld, the same 25 is also
    // the retained amount, and the net value is 1000 - 25 = 975.
    EXPECT_DOUBLE_EQ(v.ValorIss, 25);
    EXPECT_DOUBLE_EQ(v.ValorIssRetido, 25);
    EXPECT_DOUBLE_EQ(v.ValorLiquidoNfse, 975);
    EXPECT_DOUBLE_EQ(v.BaseCalculo, 1000);
    // Rendered in a named municipality, which the layout never compares with the issuer's.
    EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no2);
}

TEST_F(LeitorISSDSF, FormaRps) {
    TNFSe n;
    // A leftover value, there to be cleared by the reading.
    n.Tomador.RazaoSocial = QStringLiteral("anterior");
    EXPECT_EQ(ler(fixture("rps.xml"), n), TtpXML::txmlRPS);
    EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("58"));
    // In this form the date and time belong to the RPS, so the note's own issue date stays
    // invalid.
    EXPECT_EQ(n.DataEmissaoRps, QDateTime(QDate(2023, 8, 4), QTime(10, 20, 30)));
    EXPECT_FALSE(n.DataEmissao.isValid());
    // Only a capital N is a normal RPS.
    EXPECT_EQ(n.StatusRps, TStatusRPS::srCancelado);
    // Every element is assigned in this form, the empty taker name too.
    EXPECT_TRUE(n.Tomador.RazaoSocial.isEmpty());
    EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("99888777000166"));
    EXPECT_EQ(n.Tomador.Endereco.xMunicipio, QStringLiteral("Campinas"));
    EXPECT_EQ(n.ConstrucaoCivil.Endereco.CodigoMunicipio, QStringLiteral("4455"));
    EXPECT_EQ(n.Servico.Operacao, TOperacao::toComDeducaoMateriais);
    EXPECT_EQ(n.Servico.Tributacao, TTributacao::ttNaoIncidencianoMunic);
    // Retention follows the kind as stored, upper-cased.
    EXPECT_EQ(n.TipoRecolhimento, QStringLiteral("A"));
    EXPECT_EQ(n.Servico.Valores.IssRetido, TnfseSituacaoTributaria::stNormal);
    // The deductions are indexed below, so a different count has to end the test here.
    ASSERT_EQ(n.Servico.Deducao.Count(), 2);
    EXPECT_EQ(n.Servico.Deducao[0].DeducaoPor, TDeducaoPor::dpValor);
    EXPECT_EQ(n.Servico.Deducao[0].TipoDeducao, TTipoDeducao::tdMateriais);
    EXPECT_EQ(n.Servico.Deducao[0].NumeroNFReferencia, QStringLiteral("9"));
    EXPECT_EQ(n.Servico.Deducao[1].DeducaoPor, TDeducaoPor::dpPercentual);
    EXPECT_EQ(n.Servico.Deducao[1].TipoDeducao, TTipoDeducao::tdNenhum);
    EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorDeducoes, 200);
    EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorServicos, 2000);
    // Nothing is derived from an RPS.
    EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIss, 0);
    EXPECT_DOUBLE_EQ(n.Servico.Valores.BaseCalculo, 0);
    EXPECT_TRUE(n.InfID.ID.isEmpty());
}

// Variations of the complete note, each a few replacements of its text.
TEST_F(LeitorISSDSF, Variacoes) {
    // Each case lists text replacements, an optional step that prepares the note, and a check that
    // receives the note and the form recognised.
    struct Caso {
        const char* nome;
        QList<QPair<QString, QString>> trocas;
        std::function<void(TNFSe&)> antes;
        std::function<void(const TNFSe&, TtpXML)> conferir;
    };
    // Decodes as UTF-8 because some of the replaced texts have accents and must match the decoded
    // sample exactly.
    auto troca = [](const char* de, const char* para) {
        return QPair<QString, QString>(QString::fromUtf8(de), QString::fromUtf8(para));
    };
    // The number appears in two places, and both have to go: what remains in ChaveNFe would still
    // select the full-note form.
    const QList<QPair<QString, QString>> semNumero = {
        troca("<NumeroNota>123</NumeroNota>", ""),
        troca("<ChaveNFe><NumeroNFe>123</NumeroNFe></ChaveNFe>", "")};
    // Several cases fix how the nature of the operation is chosen. Operation A gives no1 without a
    // place of service, against no2 with one in the unedited note. Operation C gives no3 with
    // taxation C and no4 with F, and D with K gives no5.
    const Caso casos[] = {
        {"sem numero algum e a forma RPS",
         semNumero,
         {},
         [](const TNFSe& n, TtpXML t) {
             // With no mention of a note number left anywhere, the text is taken for an RPS.
             EXPECT_EQ(t, TtpXML::txmlRPS);
             EXPECT_TRUE(n.Numero.isEmpty());
         }},
        {"NumeroNota so numa descricao escolhe a forma NFS-e",
         semNumero + QList{troca("Manutenção mensal", "ver NumeroNota anterior")},
         {},
         [](const TNFSe& n, TtpXML t) {
             // The form is chosen by searching the whole text, so the word inside a description is
             // enough, although no number can then be read.
             EXPECT_EQ(t, TtpXML::txmlNFSe);
             EXPECT_TRUE(n.Numero.isEmpty());
         }},
        {"NumeroNota vazio e NumeroNFe direto",
         {troca("<NumeroNota>123</NumeroNota>", "<NumeroNota></NumeroNota><NumeroNFe>456</NumeroNFe>")},
         {},
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.Numero, QStringLiteral("456")); }},
        {"NumeroNFe so dentro de ChaveNFe nao e visto",
         {troca("<NumeroNota>123</NumeroNota>", "")},
         {},
         [](const TNFSe& n, TtpXML t) {
             // The nested element is enough to select the form, but the number itself is looked
             // for only directly in the note.
             EXPECT_EQ(t, TtpXML::txmlNFSe);
             EXPECT_TRUE(n.Numero.isEmpty());
         }},
        {"SituacaoRPS X e normal",
         {troca("<SituacaoRPS>c</SituacaoRPS>", "<SituacaoRPS>X</SituacaoRPS>")},
         [](TNFSe& n) { n.StatusRps = TStatusRPS::srCancelado; },
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.StatusRps, TStatusRPS::srNormal); }},
        {"SituacaoRPS ausente deixa a situacao",
         {troca("<SituacaoRPS>c</SituacaoRPS>", "")},
         [](TNFSe& n) { n.StatusRps = TStatusRPS::srCancelado; },
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.StatusRps, TStatusRPS::srCancelado); }},
        {"codigo TOM desconhecido",
         {troca("<CidadeTomador>1219</CidadeTomador>", "<CidadeTomador>9998</CidadeTomador>")},
         [](TNFSe& n) { n.Tomador.Endereco.UF = QStringLiteral("MA"); },
         [](const TNFSe& n, TtpXML) {
             // A numeric code that isn't found gives "-1" and an empty name, without an error. The
             // state is not touched, so the "MA" set beforehand remains.
             EXPECT_EQ(n.Tomador.Endereco.CodigoMunicipio, QStringLiteral("-1"));
             EXPECT_TRUE(n.Tomador.Endereco.xMunicipio.isEmpty());
             EXPECT_EQ(n.Tomador.Endereco.UF, QStringLiteral("MA"));
         }},
        {"recolhimento A nao retem",
         {troca("<TipoRecolhimento>r</TipoRecolhimento>", "<TipoRecolhimento>A</TipoRecolhimento>")},
         {},
         [](const TNFSe& n, TtpXML) {
             // The tax is still 25, but nothing is withheld under kind A, so the net value stays
             // at the full 1000.
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIss, 25);
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIssRetido, 0);
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorLiquidoNfse, 1000);
         }},
        {"operacao C e tributacao C",
         {troca("<Operacao>A</Operacao>", "<Operacao>C</Operacao>"),
          troca("<Tributacao>T</Tributacao>", "<Tributacao>C</Tributacao>")},
         {},
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no3); }},
        {"operacao C e tributacao F",
         {troca("<Operacao>A</Operacao>", "<Operacao>C</Operacao>"),
          troca("<Tributacao>T</Tributacao>", "<Tributacao>F</Tributacao>")},
         {},
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no4); }},
        {"operacao D e tributacao K",
         {troca("<Operacao>A</Operacao>", "<Operacao>D</Operacao>"),
          troca("<Tributacao>T</Tributacao>", "<Tributacao>K</Tributacao>")},
         {},
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no5); }},
        {"operacao A sem municipio de prestacao",
         {troca("<MunicipioPrestacao>6291</MunicipioPrestacao>", "")},
         {},
         [](const TNFSe& n, TtpXML) { EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no1); }},
        {"tomador sem nome nao e lido",
         {troca("<RazaoSocialTomador>Tomadora Ação S.A.</RazaoSocialTomador>", "")},
         {},
         [](const TNFSe& n, TtpXML) {
             // The taker's name gates the whole block: without it, the document and city present
             // in the text are ignored.
             EXPECT_TRUE(n.Tomador.IdentificacaoTomador.CpfCnpj.isEmpty());
             EXPECT_TRUE(n.Tomador.Endereco.CodigoMunicipio.isEmpty());
         }},
        {"data em oito digitos e sem processamento",
         {troca("<DataEmissaoRPS>2023-08-03</DataEmissaoRPS>", "<DataEmissaoRPS>20230803</DataEmissaoRPS>"),
          troca("<DataProcessamento>2023-08-04T10:20:30-03:00</DataProcessamento>", "")},
         {},
         [](const TNFSe& n, TtpXML) {
             EXPECT_EQ(n.DataEmissaoRps, QDateTime(QDate(2023, 8, 3), QTime(0, 0)));
             // Without a processing stamp, the note's issue date falls back to the RPS date, here
             // read from the compact form 20230803.
             EXPECT_EQ(n.DataEmissao, n.DataEmissaoRps);
         }},
        {"sem atividade nao le valores",
         {troca("<CodigoAtividade>620230</CodigoAtividade>", "")},
         {},
         [](const TNFSe& n, TtpXML) {
             // The activity code gates the rate, and with a rate of 0 there is no tax to subtract
             // from 1000. The nature is no1 even though the text still has operation A and a place
             // of service.
             EXPECT_DOUBLE_EQ(n.Servico.Valores.Aliquota, 0);
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorIss, 0);
             EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorLiquidoNfse, 1000);
             EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no1);
         }},
    };
    const QString base = fixture("nota.xml");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case edits its own copy, so replacements never build up from one case to the next.
        QString xml = base;
        for (const auto& [de, para] : caso.trocas) {
            // A replacement that finds nothing would leave the note unchanged and the case would
            // test something else, so the test stops. Replacements run in order, each on the
            // result of the one before.
            ASSERT_TRUE(xml.contains(de)) << de.toStdString();
            xml.replace(de, para);
        }
        TNFSe n;
        // The preparing step may be empty, and calling an empty std::function throws. It runs
        // before the reading so that its values can be kept or overwritten.
        if (caso.antes)
            caso.antes(n);
        const TtpXML tipo = ler(xml, n);
        caso.conferir(n, tipo);
    }
}

TEST_F(LeitorISSDSF, TextosQueNaoSaoNotas) {
    struct Caso {
        const char* nome;
        QString xml;
        const char* mensagem; // the start of the reason
    };
    // Letters in the city code are an error, unlike the unknown number 9998 in the variations,
    // which reads without one.
    QString letras = fixture("nota.xml");
    letras.replace(QStringLiteral("<CidadeTomador>1219</"), QStringLiteral("<CidadeTomador>12A9</"));
    const Caso casos[] = {
        {"vazio", QString(), "Arquivo xml não carregado."},
        {"codigo TOM com letras", letras, "'12A9'"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TNFSe n;
        TtpXML tipo;
        QString tratado;
        try {
            m_dono.Provider->LerXML(caso.xml, n, tipo, tratado);
            // Reached only if the reading succeeded. It records a failure without throwing, so the
            // handler below doesn't see it.
            ADD_FAILURE() << "leu";
        } catch (const std::exception& e) {
            // Only the start of the message is compared. For the bad code that start is the
            // offending text in quotes, '12A9'.
            EXPECT_TRUE(mensagemDe(e).startsWith(QString::fromUtf8(caso.mensagem)))
                << mensagemDe(e).toStdString();
        }
    }
}

} // namespace
