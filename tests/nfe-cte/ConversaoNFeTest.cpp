/*
 * Checks the NF-e conversions between service names, layouts, schemas, versions, models and event
 * codes. Text goes in with a reference argument ok that reports recognition, and a fallback enum
 * value comes back when there is no match. The tests also chain conversions, from service name
 * through layout to schema name and from event code to event type and back, so tables that
 * disagree with each other show up.
 */
#include "QtPrinters.h"
#include "pcnConversaoNFe.h"

#include <gtest/gtest.h>

namespace {

TEST(ConversaoNFe, ServicesLayoutsAndSchemas) {
    bool ok = false;
    EXPECT_EQ(ServicoNFeParaLayout(QStringLiteral("RecepcaoEvento"), ok),
              TLayOut::LayNFeEventoAN); // the last equal row
    EXPECT_TRUE(ok);
    EXPECT_EQ(ServicoNFeParaLayout(QStringLiteral("NFEDISTRIBUICAODFE"), ok), TLayOut::LayDistDFeInt);
    // An unknown name still returns a real layout, LayNfeRecepcao, so a caller has to look at ok
    // before using it.
    EXPECT_EQ(ServicoNFeParaLayout(QStringLiteral("Outro"), ok), TLayOut::LayNfeRecepcao);
    EXPECT_FALSE(ok);

    // The component's chain from a service name to its schema name.
    auto schemaDoServico = [](const QString& servico) {
        bool found = false;
        const TLayOut layout = ServicoNFeParaLayout(servico, found);
        // Without the test of found, an unknown name such as "Nada" would continue with the
        // fallback layout and give the schema of an unrelated service instead of an empty text.
        return found ? SchemaNFeParaTexto(LayoutParaSchemaNFe(layout)) : QString();
    };
    EXPECT_EQ(schemaDoServico(QStringLiteral("NfeConsultaProtocolo")), QStringLiteral("consSitNFe"));
    EXPECT_EQ(schemaDoServico(QStringLiteral("RecepcaoEvento")), QStringLiteral("envEvento"));
    EXPECT_EQ(schemaDoServico(QStringLiteral("NFeDistribuicaoDFe")), QStringLiteral("distDFeInt"));
    EXPECT_EQ(schemaDoServico(QStringLiteral("Nada")), QString());

    EXPECT_EQ(LayoutParaServicoNFe(TLayOut::LayNfeConsulta), QStringLiteral("NfeConsultaProtocolo"));
    EXPECT_EQ(SchemaNFeParaTexto(TSchemaNFe::schErro), QStringLiteral("Erro"));
    EXPECT_EQ(SchemaEventoNFeParaTexto(TSchemaNFe::schManifDestCiencia), QStringLiteral("e210210"));
    // schenvEvento is the envelope and not one particular event, so it has no name of the form "e"
    // plus event code, and the result is empty.
    EXPECT_EQ(SchemaEventoNFeParaTexto(TSchemaNFe::schenvEvento), QString());
}

TEST(ConversaoNFe, ModelsAndVersions) {
    bool ok = false;
    EXPECT_EQ(TextoParaVersaoDF(QStringLiteral("4.00"), ok), TpcnVersaoDF::ve400);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TextoParaVersaoDF(QStringLiteral("4.0"), ok), TpcnVersaoDF::ve200);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(VersaoDFParaNumero(TpcnVersaoDF::ve310), 3.10);
    EXPECT_EQ(TextoParaModeloDF(QStringLiteral("65"), ok), TpcnModeloDF::moNFCe);
    EXPECT_EQ(TextoParaModeloDF(QStringLiteral("57"), ok), TpcnModeloDF::moNFe);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ModeloDFParaTexto(TpcnModeloDF::moNFe), QStringLiteral("55"));
    EXPECT_EQ(ModeloDFParaPrefixo(TpcnModeloDF::moNFCe), QStringLiteral("NFCe"));
    EXPECT_EQ(ModeloDFParaPrefixo(TpcnModeloDF::moNFe), QStringLiteral("NFe"));
    EXPECT_EQ(TextoParaAutorizacao(QStringLiteral("1"), ok), TAutorizacao::taPermite);
}

TEST(ConversaoNFe, EventCodesThroughTheRegistry) {
    bool ok = false;
    EXPECT_EQ(TextoParaTipoEventoNFe(QStringLiteral("110112"), ok), TpcnTpEvento::teCancSubst);
    EXPECT_EQ(TextoParaTipoEventoNFe(QStringLiteral("610601"), ok), TpcnTpEvento::teCTeCancelado);
    // 610110 is a CT-e event code, so the NF-e table leaves it unmapped, although it does hold
    // 610601.
    EXPECT_EQ(TextoParaTipoEventoNFe(QStringLiteral("610110"), ok), TpcnTpEvento::teNaoMapeado);
    EXPECT_FALSE(ok);

    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("210240"), QStringLiteral("NFE"), ok),
              TpcnTpEvento::teManifDestOperNaoRealizada);
    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("210210"), QStringLiteral("nfe"), ok),
              TpcnTpEvento::teManifDestCiencia);
    EXPECT_TRUE(ok);
    // The document name selects the table, whatever its letter case: the same 610110 is found when
    // "cte" is passed.
    EXPECT_EQ(TextoParaTipoEvento(QStringLiteral("610110"), QStringLiteral("NFe"), ok),
              TpcnTpEvento::teNaoMapeado);
    // Every NF-e code agrees with the code the event type writes back.
    for (const char* code :
         {"110110", "110111", "210200", "210210", "210220", "210240", "110150", "610601"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TipoEventoParaTexto(TextoParaTipoEventoNFe(QString::fromLatin1(code), ok)),
                  QString::fromLatin1(code));
    }
}

} // namespace
