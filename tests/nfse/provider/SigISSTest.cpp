/*
 * Runs a query by period through the whole component for three SigISS table rows and checks that
 * it is refused locally, with no request sent and no file written. Each case writes a service
 * table, fills in the configuration, selects the municipality and then inspects the provider and
 * the response. One process object serves all the cases, so its request list covers the whole run.
 * A second test covers a version for which no provider is created.
 */
#include "CertificateFactory.h"
#include "FiscalNFSeX.h"
#include "NfseProcess.h"
#include "SigISS.Provider.h"
#include "TempDir.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// Built on first use and shared, so the process object and the company PFX come from the same
// factory.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// Every file under the folder.
QStringList todos(const QString& pasta) {
    QStringList out;
    QDirIterator it(pasta, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// SigISS municipalities point at a live stand-in, so a request, had one been made, would be seen.
TEST(SigISS, ConsultaPorPeriodoParaNoNumeroSemEnviar) {
    struct Caso {
        int municipio;
        const char* provedor; // as the table spells it
        const char* versao;
        bool v103;
    };
    // The version decides the class: empty and 1.00 give the base provider, 1.03 the derived one.
    // The spelling SigIss must be accepted as well.
    const Caso casos[] = {
        {3170107, "SigISS", "", false},
        {4118204, "SigIss", "1.00", false},
        {3547809, "SigISS", "1.03", true},
    };
    NfseProcess nfse(fabrica());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.municipio);
        TempDir dir;
        TFiscalNFSeX c;
        auto& conf = c.Configuracoes();
        conf.Arquivos().SetIniServicos(
            nfse.writeTable({{caso.municipio, QStringLiteral("Municipio")}}, QString::fromUtf8(caso.provedor),
                            QStringLiteral("teste"), QString::fromUtf8(caso.versao)));
        conf.Arquivos().SetPathSalvar(dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = dir.file(QStringLiteral("notas"));
        // No schema folder at all: nothing is validated.
        conf.Arquivos().SetPathSchemas(dir.file(QStringLiteral("sem-schemas/")));
        conf.Geral().Emitente.CNPJ = QStringLiteral("11222333000181");
        conf.Geral().Emitente.WSUser = QStringLiteral("usuario-sigiss");
        conf.Geral().Emitente.WSSenha = QStringLiteral("senha-sigiss");
        conf.Geral().Salvar = true;
        conf.WebServices().Salvar = true;
        conf.WebServices().SetArquivoCA(nfse.caFile());
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        conf.Geral().SetCodigoMunicipio(caso.municipio);
        ASSERT_TRUE(c.Provider());
        EXPECT_EQ(dynamic_cast<TFiscalNFSeProviderSigISS103*>(c.Provider().get()) != nullptr, caso.v103);
        // This must hold for 1.03 too, so that provider has to remain a TFiscalNFSeProviderSigISS.
        ASSERT_TRUE(dynamic_cast<TFiscalNFSeProviderSigISS*>(c.Provider().get()));
        EXPECT_EQ(c.Provider()->ConfigGeral().Layout, TLayout::loProprio);
        EXPECT_EQ(c.Configuracoes().Geral().Layout(), TLayout::loProprio);
        EXPECT_FALSE(c.Provider()->ConfigSchemas().Validar);

        // The second pass shows that the response is reset between calls: a kept error would make
        // the count 2.
        for (int vez = 1; vez <= 2; ++vez) {
            SCOPED_TRACE(vez);
            c.NotasFiscais().Clear();
            c.ConsultarNFSePorPeriodo(QDateTime(QDate(2023, 6, 1), QTime()),
                                      QDateTime(QDate(2023, 7, 15), QTime()), 1, QString(),
                                      TtpPeriodo::tpEmissao);
            const TNFSeConsultaNFSeResponse& r = c.WebService().ConsultaNFSe;
            // Stops the test here if the list is empty, since the next lines index its first
            // entry.
            ASSERT_EQ(r.Erros().Count(), 1);
            EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X108"));
            EXPECT_EQ(r.Erros()[0].Descricao, QStringLiteral("Número da NFSe não informado."));
            EXPECT_TRUE(r.Erros()[0].Correcao.isEmpty());
            EXPECT_FALSE(r.Sucesso);
            EXPECT_TRUE(r.ArquivoEnvio.isEmpty());
            EXPECT_EQ(c.NotasFiscais().Count(), 0);
        }
        EXPECT_TRUE(todos(dir.path()).isEmpty()) << todos(dir.path()).join(u' ').toStdString();
    }
    EXPECT_TRUE(nfse.requests().isEmpty());
}

// Same municipality code as the first case above, but version 1.01 is not rounded to 1.00 or 1.03.
TEST(SigISS, OutraVersaoFicaSemProvedor) {
    NfseProcess nfse(fabrica());
    TFiscalNFSeX c;
    c.Configuracoes().Arquivos().SetIniServicos(
        nfse.writeTable({{3170107, QStringLiteral("Uberaba")}}, QStringLiteral("SigISS"),
                        QStringLiteral("teste"), QStringLiteral("1.01")));
    c.Configuracoes().Geral().SetCodigoMunicipio(3170107);
    // Selecting the municipality does not throw; the missing provider is reported only when a
    // query is made.
    EXPECT_FALSE(c.Provider());
    try {
        c.ConsultarNFSePorPeriodo(QDateTime(QDate(2023, 6, 1), QTime()),
                                  QDateTime(QDate(2023, 7, 15), QTime()), 1, QString(),
                                  TtpPeriodo::tpEmissao);
        ADD_FAILURE() << "consultou sem provedor";
    } catch (const std::exception& e) {
        EXPECT_EQ(mensagemDe(e), QStringLiteral("Nenhum provedor selecionado"));
    }
    EXPECT_TRUE(nfse.requests().isEmpty());
}

} // namespace
