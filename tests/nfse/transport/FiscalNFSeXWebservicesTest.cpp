/*
 * Checks that the NFS-e response and parameter objects start out empty and return to that state on
 * Clear(). One helper holds the expected blank response and is applied to a newly built one, to
 * the same one after it was filled and cleared, and to the one a web services object owns, so all
 * three are held to the same defaults.
 */
#include "FiscalNFSeXWebservices.h"

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// Takes the response by const reference, so the const accessors are exercised too. A new response
// field is covered only once its default is added here.
void esperaLimpa(const TNFSeConsultaNFSeResponse& r) {
    EXPECT_EQ(r.Metodo, TMetodo::tmConsultarNFSe);
    const TInfConsultaNFSe& i = r.InfConsultaNFSe();
    EXPECT_EQ(i.Pagina, 1);
    EXPECT_EQ(i.tpConsulta, TtpConsulta::tcPorNumero);
    EXPECT_EQ(i.tpPeriodo, TtpPeriodo::tpEmissao);
    EXPECT_EQ(i.tpDocumento, TtpDocumento::tdNFSe);
    EXPECT_EQ(i.tpRetorno, TtpRetorno::trXml);
    EXPECT_TRUE(i.NumeroIniNFSe.isEmpty() && i.CNPJPrestador.isEmpty() && i.CodVerificacao.isEmpty());
    EXPECT_TRUE(i.DataInicial.isNull() && i.DataFinal.isNull());
    EXPECT_EQ(r.Erros().Count(), 0);
    EXPECT_EQ(r.Alertas().Count(), 0);
    EXPECT_EQ(r.Resumos().Count(), 0);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_TRUE(r.ArquivoEnvio.isEmpty() && r.ArquivoRetorno.isEmpty());
    EXPECT_TRUE(r.EnvelopeEnvio.isEmpty() && r.EnvelopeRetorno.isEmpty());
    EXPECT_TRUE(r.Situacao.isEmpty() && r.NumeroNota.isEmpty());
}

TEST(TNFSeConsultaNFSeResponse, NovaELimpaTemOsPadroes) {
    TNFSeConsultaNFSeResponse r;
    esperaLimpa(r);

    // Only a field moved off its default here can prove that Clear() resets it.
    r.Metodo = TMetodo::tmConsultarNFSePorFaixa;
    r.InfConsultaNFSe().Pagina = 3;
    r.InfConsultaNFSe().DataInicial = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    TNFSeEventoCollectionItem& e = r.Erros().New();
    EXPECT_TRUE(e.Codigo.isEmpty() && e.Descricao.isEmpty() && e.Correcao.isEmpty());
    e.Codigo = QStringLiteral("X801");
    r.Alertas().New();
    r.Resumos().New().NumeroNota = QStringLiteral("1");
    EXPECT_EQ(r.Erros().Count(), 1);
    r.Sucesso = true;
    // One name is written and the other read: SetXmlEnvio must reach ArquivoEnvio, and XmlRetorno
    // must read ArquivoRetorno.
    r.SetXmlEnvio(QStringLiteral("<a/>"));
    EXPECT_EQ(r.ArquivoEnvio, QStringLiteral("<a/>"));
    r.ArquivoRetorno = QStringLiteral("<b/>");
    EXPECT_EQ(r.XmlRetorno(), QStringLiteral("<b/>"));
    r.EnvelopeEnvio = r.EnvelopeRetorno = r.Situacao = r.NumeroNota = QStringLiteral("x");

    r.Clear();
    esperaLimpa(r);
    EXPECT_TRUE(r.XmlEnvio().isEmpty());
}

TEST(TNFSeParamsResponse, ClearEsvaziaTudo) {
    TNFSeParamsResponse p;
    // Filled first, since strings that were empty all along would pass the checks without Clear()
    // doing anything.
    p.Xml = p.TagEnvio = p.Prefixo = p.Prefixo2 = p.NameSpace = p.NameSpace2 = p.IdAttr = p.Versao =
        QStringLiteral("x");
    p.Clear();
    EXPECT_TRUE(p.Xml.isEmpty() && p.TagEnvio.isEmpty() && p.Prefixo.isEmpty() && p.Prefixo2.isEmpty() &&
                p.NameSpace.isEmpty() && p.NameSpace2.isEmpty() && p.IdAttr.isEmpty() && p.Versao.isEmpty());
}

TEST(TWebServices, ConsultaNFSeComecaLimpa) {
    FiscalNFSeXWebservices::TWebServices ws;
    esperaLimpa(ws.ConsultaNFSe);
}

} // namespace
