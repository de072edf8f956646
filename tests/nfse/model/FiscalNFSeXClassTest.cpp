/*
 * Pins down the note model itself, with no XML and no provider: the values a new note starts with,
 * what Clear resets, and how LinkNFSe turns a template into a link. Clear resets only part of the
 * note, so a reused note still carries old data. LinkNFSe takes its values from the note but also
 * reads and writes the parameter object passed to it, so that object holds state between calls.
 */
#include "FiscalNFSeXClass.h"

#include <gtest/gtest.h>

namespace {

using namespace nfse;

TEST(TNFSe, ValoresIniciais) {
    const TNFSe n;
    EXPECT_EQ(n.NaturezaOperacao, TnfseNaturezaOperacao::no1);
    EXPECT_EQ(n.OptanteSimplesNacional, TnfseSimNao::snNao);
    EXPECT_EQ(n.OptanteMEISimei, TnfseSimNao::snNao);
    EXPECT_EQ(n.IncentivadorCultural, TnfseSimNao::snNao);
    EXPECT_EQ(n.EmpreitadaGlobal, TEmpreitadaGlobal::EgOutros);
    EXPECT_EQ(n.Servico.Valores.IssRetido, TnfseSituacaoTributaria::stNormal);
    // Unlike the yes/no fields checked above, DeducaoMateriais and Producao start at yes.
    EXPECT_EQ(n.DeducaoMateriais, TnfseSimNao::snSim);
    EXPECT_EQ(n.Producao, TnfseSimNao::snSim);
    EXPECT_TRUE(n.Numero.isEmpty());
    EXPECT_TRUE(n.Servico.Discriminacao.isEmpty());
    EXPECT_TRUE(n.DataEmissao.isNull());
    TNFSe m;
    // New appends the item and returns a reference to it, which is why this needs a note that is
    // not const.
    EXPECT_EQ(m.Servico.ItemServico.New().Unidade, QStringLiteral("UN"));
}

// Gives the fields values other than their defaults first, so that both keeping and resetting can
// be seen. Code that reuses a note must not take Clear for a blank note: description, net value,
// parties and link survive it.
TEST(TNFSe, ClearLimpaOQueOLeitorReescreveEGuardaORestante) {
    TNFSe n;
    n.IdentificacaoRps.Numero = QStringLiteral("7");
    n.IdentificacaoRps.Tipo = TTipoRPS::trCupom;
    n.Servico.Discriminacao = QStringLiteral("Consultoria");
    n.Servico.Valores.ValorLiquidoNfse = 10.5;
    n.Prestador.IdentificacaoPrestador.SetCnpj(QStringLiteral("11222333000181"));
    n.Tomador.RazaoSocial = QStringLiteral("Cliente");
    n.Link = QStringLiteral("http://x");
    n.Numero = QStringLiteral("15");
    n.CodigoVerificacao = QStringLiteral("AB");
    n.OutrasInformacoes = QStringLiteral("obs");
    n.DataEmissao = QDateTime(QDate(2024, 1, 2), QTime(3, 4));
    n.SituacaoNfse = TStatusNFSe::snCancelado;
    n.Servico.ItemServico.New();
    n.Servico.Deducao.New();
    n.Clear();
    EXPECT_EQ(n.IdentificacaoRps.Numero, QStringLiteral("7"));
    // The reset goes field by field, not by whole groups: the RPS number above stays while the
    // type beside it returns to trRPS.
    EXPECT_EQ(n.IdentificacaoRps.Tipo, TTipoRPS::trRPS);
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Consultoria"));
    EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 10.5);
    EXPECT_EQ(n.Prestador.IdentificacaoPrestador.Cnpj(), QStringLiteral("11222333000181"));
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Cliente"));
    EXPECT_EQ(n.Link, QStringLiteral("http://x"));
    EXPECT_TRUE(n.Numero.isEmpty());
    EXPECT_TRUE(n.CodigoVerificacao.isEmpty());
    EXPECT_TRUE(n.OutrasInformacoes.isEmpty());
    EXPECT_TRUE(n.DataEmissao.isNull());
    EXPECT_EQ(n.SituacaoNfse, TStatusNFSe::snNormal);
    // The item and deduction lists are emptied although the description in the same Servico is
    // kept.
    EXPECT_EQ(n.Servico.ItemServico.Count(), 0);
    EXPECT_EQ(n.Servico.Deducao.Count(), 0);
}

TEST(TNFSe, CnpjECpfCnpjSaoOMesmoCampo) {
    TIdentificacao id;
    id.CpfCnpj = QStringLiteral("12345678909");
    // Cnpj returns the shared field as it stands; an eleven-digit CPF comes back unchanged, with
    // no check of its length.
    EXPECT_EQ(id.Cnpj(), QStringLiteral("12345678909"));
}

TEST(TNFSe, LinkNFSe) {
    TNFSe n;
    n.Numero = QStringLiteral("15");
    n.CodigoVerificacao = QStringLiteral("AB-12");
    n.ChaveAcesso = QStringLiteral("K");
    n.Servico.Valores.ValorLiquidoNfse = 1234.5;
    n.Prestador.IdentificacaoPrestador.CpfCnpj = QStringLiteral("11222333000181");
    n.Prestador.IdentificacaoPrestador.InscricaoMunicipal = QStringLiteral("99");
    // The time is set so that the cases can show it is dropped: a mask with hours and minutes
    // gives 00:00, not 14:30.
    n.DataEmissao = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    struct Caso {
        const char* modelo;
        const char* esperado;
    };
    // 1234.5 becomes "1234,5", with a decimal comma and neither grouping nor padding. The
    // municipality name is lowercased and loses the space and the accented letter, so "São Paulo"
    // gives "sopaulo". An empty date mask falls back to day/month/year, and a date mark with no
    // closing "%" stays in the text as it is.
    const Caso casos[] = {
        {"n=%NumeroNFSe%&c=%CodVerif%&a=%CodVerifSoAlfanum%", "n=15&c=AB-12&a=AB12"},
        {"%ChaveAcesso%|%ValorServico%|%Cnpj%|%InscMunic%", "K|1234,5|11222333000181|99"},
        {"m=%xMunicipio%", "m=sopaulo"},
        {"d=%DataEmissao:YYYYMMDD%;%DataEmissao:YYYYMMDD%", "d=20240305;20240305"},
        {"d=%DataEmissao:dd/mm/yyyy hh:nn%", "d=05/03/2024 00:00"},
        {"d=%DataEmissao:%", "d=05/03/2024"},
        {"d=%DataEmissao:YYYY", "d=%DataEmissao:YYYY"},
        {"", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.modelo);
        TLinkNFSeParam p;
        p.ProLinkURL = QString::fromUtf8(c.modelo);
        p.xMunicipio = QStringLiteral("São Paulo");
        EXPECT_EQ(n.LinkNFSe(&p), QString::fromUtf8(c.esperado));
    }
    TLinkNFSeParam p;
    // Environment 2 takes the HomLinkURL template; the cases above leave the field at its default
    // and get ProLinkURL.
    p.Ambiente = 2;
    p.ProLinkURL = QStringLiteral("pro");
    p.HomLinkURL = QStringLiteral("hom %NumeroNFSe%");
    // A value already in the parameters wins over the note, so the link shows 99 and not 15.
    p.NumNFSe = QStringLiteral("99");
    EXPECT_EQ(n.LinkNFSe(&p), QStringLiteral("hom 99"));
    EXPECT_EQ(p.CodVerificacao, QStringLiteral("AB-12")); // filled values stay in the parameters
    // Null parameters give an empty link instead of a failure.
    EXPECT_EQ(n.LinkNFSe(nullptr), QString());
}

} // namespace
