#include "FiscalDFeUtil.h"
#include "IbgeMunicipios.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

TEST(FiscalDFeUtil, SignedTexts) {
    EXPECT_TRUE(XMLContemAssinatura(QStringLiteral("<a><Signature xmlns=\"...\">")));
    EXPECT_FALSE(XMLContemAssinatura(QStringLiteral("<a><ds:Signature>"))); // a prefixed tag is not seen
    EXPECT_FALSE(XMLContemAssinatura(QStringLiteral("<assinatura/>")));
}

TEST(FiscalDFeUtil, MunicipalityDataFromTheBuiltInTable) {
    TempDir dir;
    QString uf = QStringLiteral("x"), nome = QStringLiteral("x");
    DadosDoMunicipio(3550308, uf, dir.path(), nome, false);
    EXPECT_EQ(uf, QStringLiteral("SP"));
    EXPECT_EQ(nome, QStringLiteral("São Paulo"));
    // The cache file is left beside, and a later lookup in that folder reads it.
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("FiscalIBGE.txt"))));

    DadosDoMunicipio(9912345, uf, dir.path(), nome, true); // no such state: nothing, no lookup
    EXPECT_TRUE(uf.isEmpty());
    EXPECT_TRUE(nome.isEmpty());
    DadosDoMunicipio(3599999, uf, dir.path(), nome, true); // valid state, unknown municipality
    EXPECT_TRUE(nome.isEmpty());

    // A cache of another form is ignored; the built-in table answers.
    TempDir other;
    other.write(QStringLiteral("FiscalIBGE.txt"), "lixo sem formato\n");
    const auto bh = ibge::municipioPorCodigo(3106200, other.path());
    ASSERT_TRUE(bh.has_value());
    EXPECT_EQ(bh->nome, QStringLiteral("Belo Horizonte"));
    EXPECT_EQ(bh->uf, QStringLiteral("MG"));
}

} // namespace
