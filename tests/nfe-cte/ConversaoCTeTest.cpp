/*
 * Checks the CT-e conversion functions by passing them literal codes and comparing the enum
 * values, texts and version numbers that come back. The calls that read text report through the
 * reference argument ok whether the text was recognised, and they return a value even when it was
 * not. Each test reuses one ok, so a check on it speaks of the last call that received it.
 */
#include "QtPrinters.h"
#include "pcteConversaoCTe.h"

#include <gtest/gtest.h>

namespace {

TEST(ConversaoCTe, LayoutsVersionsAndModels) {
    bool ok = false;
    EXPECT_EQ(TextoParaVersaoCTe(QStringLiteral("3.00"), ok), TVersaoCTe::ve300);
    EXPECT_TRUE(ok);
    // The text must match exactly: "3.0" is not taken for "3.00". It yields ve200 with ok false,
    // so the returned value alone does not show the failure.
    EXPECT_EQ(TextoParaVersaoCTe(QStringLiteral("3.0"), ok), TVersaoCTe::ve200);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(VersaoCTeParaNumero(TVersaoCTe::ve400), 4);
    EXPECT_EQ(LayOutCTeParaSchema(TLayOutCTe::LayCTeEventoAN), TSchemaCTe::schEventoCTe);
    EXPECT_EQ(LayOutCTeParaSchema(TLayOutCTe::LayCTeRecepcaoSinc), TSchemaCTe::schCTe);
    EXPECT_EQ(LayOutCTeParaServico(TLayOutCTe::LayCTeDistDFeInt), QStringLiteral("CTeDistribuicaoDFe"));
    EXPECT_EQ(ServicoParaLayOutCTe(QStringLiteral("recepcaoevento"), ok), TLayOutCTe::LayCTeEvento);
    EXPECT_EQ(SchemaCTeParaTexto(TSchemaCTe::schEventoCTe), QStringLiteral("EventoCTe"));
    EXPECT_EQ(SchemaCTeParaTexto(TSchemaCTe::schdistDFeInt), QStringLiteral("distDFeInt"));
    EXPECT_EQ(ModeloCTeParaTexto(TModeloCTe::moGTVe), QStringLiteral("64"));
    EXPECT_EQ(TextoParaModeloCTe(QStringLiteral("67"), ok), TModeloCTe::moCTeOS);
    EXPECT_EQ(ModeloCTeParaPrefixo(TModeloCTe::moCTe), QStringLiteral("CTe"));
    EXPECT_EQ(ModeloCTeParaPrefixo(TModeloCTe::moCTeOS), QStringLiteral("CTeOS"));
}

TEST(ConversaoCTe, FieldCodes) {
    bool ok = false;
    EXPECT_EQ(TomadorParaTexto(TpcteTomador::tmOutros), QStringLiteral("4"));
    EXPECT_EQ(TextoParaTomador(QStringLiteral("0"), ok), TpcteTomador::tmRemetente);
    EXPECT_EQ(EspecieParaTexto(TEspecie::teNumerario), QStringLiteral("1"));
    // The fallback teNumerario is also the meaning of code "1", so ok is what tells an unknown "9"
    // from a real "1".
    EXPECT_EQ(TextoParaEspecie(QStringLiteral("9"), ok), TEspecie::teNumerario);
    EXPECT_FALSE(ok);
    EXPECT_EQ(MotivoInsucessoParaTexto(TtpMotivo::tmRecusa), QStringLiteral("2"));
    EXPECT_EQ(TextoParaMotivoInsucesso(QStringLiteral("4"), ok), TtpMotivo::tmOutro);
}

TEST(ConversaoCTe, EventCodes) {
    bool ok = false;
    EXPECT_EQ(TextoParaTipoEventoCTe(QStringLiteral("610110"), ok), TpcnTpEvento::tePrestDesacordo);
    EXPECT_TRUE(ok);
    // 210210 is an NF-e event code, which the CT-e conversion does not accept.
    EXPECT_EQ(TextoParaTipoEventoCTe(QStringLiteral("210210"), ok), TpcnTpEvento::teNaoMapeado);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("610110"), QStringLiteral("cte"), ok),
              TpcnTpEvento::tePrestDesacordo);
}

} // namespace
