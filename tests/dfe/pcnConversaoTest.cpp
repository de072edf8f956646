/*
 * Checks the conversions between the codes found in fiscal documents and the enumerations that
 * stand for them. The code readers report an unknown text through an ok flag and still return a
 * fallback value, while the schema reader throws. Event codes are read by converters registered
 * per document model, and the last test registers two of its own under one name to see which is
 * kept.
 */
#include "pcnConversao.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(pcnConversao, GenericSearches) {
    enum class V { A, B, C };
    bool ok = false;
    // Both the first and the third row match the text when case is ignored; the third one's value
    // comes back.
    EXPECT_EQ((BuscarValorPorTexto<V>(QStringLiteral("x"), {{"x", V::A}, {"y", V::B}, {"X", V::C}}, ok)),
              V::C);
    EXPECT_TRUE(ok); // a later equal text wins, case ignored
    EXPECT_EQ((BuscarValorPorTexto<V>(QStringLiteral("z"), {{"x", V::B}, {"y", V::A}}, ok)), V::B);
    EXPECT_FALSE(ok); // the first row's value, not the first ordinal
    // The last matching row wins in this direction too, so y is returned and not x.
    EXPECT_EQ(BuscarTextoPorValor(V::A, {{"x", V::A}, {"y", V::A}}), QStringLiteral("y"));
    EXPECT_EQ(BuscarTextoPorValor(V::C, {{"x", V::A}}), QString());
}

TEST(pcnConversao, EnumerationTexts) {
    bool ok = true;
    // An unknown text comes back as taProducao, the same value that 1 gives. A caller that ignores
    // ok would take an empty or wrong code for production.
    struct Case {
        const char* text;
        TpcnTipoAmbiente value;
        bool found;
    } ambientes[] = {{"1", TpcnTipoAmbiente::taProducao, true},
                     {"2", TpcnTipoAmbiente::taHomologacao, true},
                     {"", TpcnTipoAmbiente::taProducao, false},
                     {"3", TpcnTipoAmbiente::taProducao, false}};
    for (const Case& c : ambientes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextoParaAmbiente(QString::fromLatin1(c.text), ok), c.value);
        EXPECT_EQ(ok, c.found);
    }
    // Codes are compared as text and not as numbers, so 1 does not match 01. The value is the same
    // as for 01 because mdRodoviario is also the fallback; ok alone tells them apart.
    EXPECT_EQ(TextoParaModal(QStringLiteral("1"), ok), TpcteModal::mdRodoviario);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TextoParaModal(QStringLiteral("01"), ok), TpcteModal::mdRodoviario);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TextoParaModal(QStringLiteral("06"), ok), TpcteModal::mdMultimodal);
    EXPECT_EQ(TextoParaTipoAutor(QStringLiteral("5"), ok), TpcnTipoAutor::taFisco);
    // The author codes have a gap: 5 is known but 4 is not, and falls back to taEmpresaEmitente.
    EXPECT_EQ(TextoParaTipoAutor(QStringLiteral("4"), ok), TpcnTipoAutor::taEmpresaEmitente);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TextoParaTipoNF(QStringLiteral("1"), ok), TpcnTipoNFe::tnSaida);
    EXPECT_EQ(TextoParaSituacaoDFe(QStringLiteral("3"), ok), TSituacaoDFe::snCancelado);
    EXPECT_EQ(AmbienteParaTexto(TpcnTipoAmbiente::taHomologacao), QStringLiteral("2"));
    EXPECT_EQ(TipoEmissaoParaTexto(TpcnTipoEmissao::teSVCAN), QStringLiteral("6"));

    EXPECT_EQ(SiglaParaCUF(QStringLiteral("SP")), 35);
    // Unlike the generic search, this lookup respects case. Its failure value is -1, with no ok
    // flag to look at.
    EXPECT_EQ(SiglaParaCUF(QStringLiteral("sp")), -1);
    EXPECT_EQ(CUFParaSigla(35), QStringLiteral("SP"));
    EXPECT_EQ(CUFParaSigla(99), QString());
}

TEST(pcnConversao, EventCodesAndNames) {
    EXPECT_EQ(TipoEventoParaTexto(TpcnTpEvento::teNaoMapeado), QStringLiteral("-99999"));
    // Event codes stay text, since a number would lose the leading zeros.
    EXPECT_EQ(TipoEventoParaTexto(TpcnTpEvento::teCTeAutorizado), QStringLiteral("000000"));
    EXPECT_EQ(TipoEventoParaTexto(TpcnTpEvento::teManifDestCiencia), QStringLiteral("210210"));
    EXPECT_EQ(TipoEventoParaTexto(TpcnTpEvento::tePrestDesacordo), QStringLiteral("610110"));
    EXPECT_EQ(TipoEventoParaTexto(TpcnTpEvento::teCancInsucessoEntregaCTe), QStringLiteral("110191"));

    EXPECT_EQ(TipoEventoParaNome(TpcnTpEvento::tePrestDesacordo), QStringLiteral("PrestDesacordo"));
    // The name is not derived from the enumerator: teCancSubst gives the long form.
    EXPECT_EQ(TipoEventoParaNome(TpcnTpEvento::teCancSubst), QStringLiteral("CancelamentoPorSubstituicao"));
    EXPECT_EQ(TipoEventoParaNome(TpcnTpEvento::teautorizadoServMultimodal),
              QStringLiteral("AutorizadoServMultimodal"));
    // Walks the enumeration by ordinal up to teCancInsucessoEntregaCTe and counts the values
    // without a name. A new enumerator inside that span that has no name raises the count above 9;
    // one placed after the end is not visited.
    int semNome = 0;
    for (int v = 0; v <= static_cast<int>(TpcnTpEvento::teCancInsucessoEntregaCTe); ++v)
        semNome += TipoEventoParaNome(static_cast<TpcnTpEvento>(v)).isEmpty() ? 1 : 0;
    EXPECT_EQ(semNome, 9);
    EXPECT_EQ(TipoEventoParaNome(TpcnTpEvento::teComprEntrega), QString());
}

TEST(pcnConversao, SchemaAttributes) {
    // The text is cut at the underscore and gets sch in front if it lacks it: resNFe_v1.01.xsd
    // becomes resNFe, then schresNFe. The name is then matched without regard to case, as
    // RESEVENTO shows.
    struct Case {
        const char* text;
        TSchemaDFe value;
    } ok[] = {{"resNFe_v1.01.xsd", TSchemaDFe::schresNFe},
              {"procCTe_v4.00.xsd", TSchemaDFe::schprocCTe},
              {"schprocGTVe", TSchemaDFe::schprocGTVe},
              {"RESEVENTO", TSchemaDFe::schresEvento},
              {"procEventoNFe_v1.00.xsd", TSchemaDFe::schprocEventoNFe}};
    for (const Case& c : ok) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextoParaSchemaDFe(QString::fromLatin1(c.text)), c.value);
    }
    // The message quotes the name after the prefix was added, so an empty text shows as sch. The
    // test for an existing prefix does respect case, which is why SCHresNFe gets a second one.
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"xyz_v1.00.xsd", "\"schxyz\" não é um valor TSchemaDFe válido."},
               {"", "\"sch\" não é um valor TSchemaDFe válido."},
               {"SCHresNFe", "\"schSCHresNFe\" não é um valor TSchemaDFe válido."}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            TextoParaSchemaDFe(QString::fromLatin1(b.text));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(b.message));
        }
    }
}

// Ignores its text and succeeds with a value different from the one segundo returns, so the result
// reveals which of the two was called.
TpcnTpEvento primeiro(const QString&, bool& ok) {
    ok = true;
    return TpcnTpEvento::teCCe;
}

TpcnTpEvento segundo(const QString&, bool& ok) {
    ok = true;
    return TpcnTpEvento::teGTV;
}

TEST(pcnConversao, RegistryKeepsTheFirstConverterOfAModel) {
    // Order matters: the two names differ only in case and count as one model, so the second
    // registration is ignored. The lookup below uses a third spelling.
    RegistrarConversaoTipoEvento(primeiro, QStringLiteral("Teste"));
    RegistrarConversaoTipoEvento(segundo, QStringLiteral("TESTE"));
    bool ok = false;
    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("1"), QStringLiteral("teste"), ok), TpcnTpEvento::teCCe);
    EXPECT_TRUE(ok);
    // This holds as long as nothing in the same test program registers a converter for MDFe.
    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("1"), QStringLiteral("MDFe"), ok),
              TpcnTpEvento::teNaoMapeado);
    EXPECT_FALSE(ok);
}

} // namespace
