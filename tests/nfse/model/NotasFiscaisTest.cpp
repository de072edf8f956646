/*
 * Checks the component's list of notes: searches by NFS-e and RPS number, which notes are visible
 * while an answer is being read, which owners are accepted, and what happens without a provider or
 * with an empty answer. Notes enter through adicionar, which builds small XML texts and loads them
 * with LoadFromString, so the searches work on numbers that went through the reader.
 */
#include "ProvedorAbrasf1Teste.h"

#include "FiscalDFeException.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// A null rps leaves the group out, whereas an empty but non-null one writes the group with an
// empty number. The search test uses both forms.
QString nota(const QString& numero, const QString& rps) {
    QString inf = QStringLiteral("<Numero>") + numero + QStringLiteral("</Numero>");
    if (!rps.isNull())
        inf += QStringLiteral("<IdentificacaoRps><Numero>") + rps +
               QStringLiteral("</Numero></IdentificacaoRps>");
    return QStringLiteral("<CompNfse><Nfse><InfNfse>") + inf + QStringLiteral("</InfNfse></Nfse></CompNfse>");
}

class NotasFiscais : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ProvedorAbrasf1Teste::registrar(); }

    NotasFiscais() {
        // The section name in this text and the code set below must be equal, and the table has to
        // be in place before the code is set.
        m_c.Configuracoes().Arquivos().SetIniServicos(
            m_dir.write(QStringLiteral("t.ini"), "[9990101]\nNome=Teste\nUF=MG\nProvedor=ISSCuritiba\n"));
        m_c.Configuracoes().Geral().SetCodigoMunicipio(9990101);
    }

    // Adds notes of these NFS-e and RPS numbers (a null RPS: no RPS group).
    void adicionar(const QList<std::pair<QString, QString>>& notas) {
        for (const auto& [numero, rps] : notas)
            m_c.NotasFiscais().LoadFromString(nota(numero, rps));
    }
    // Turns a null result into a text, so a failed search can be compared like any other result
    // without following a null pointer.
    static QString numeroDe(const TNotaFiscal* n) {
        return n ? n->NFSe().Numero : QStringLiteral("(nenhuma)");
    }

    TempDir m_dir;
    TFiscalNFSeX m_c;
};

TEST_F(NotasFiscais, BuscasPorNumeroERps) {
    struct Caso {
        const char* busca; // "nfse" or "rps"
        QString numero;
        const char* encontrada;
    };
    // This is 2^32 + 1, which would become 1 if cut to 32 bits. The search for RPS 1 must
    // therefore find nothing, while the full number finds note 40.
    const QString foraDe32Bits = QStringLiteral("4294967297");
    // Numbers are compared by value: 00015 finds 15. A real 0 finds note 0, yet neither abc nor an
    // empty number counts as 0.
    const Caso casos[] = {
        {"nfse", QStringLiteral("00015"), "15"},
        {"nfse", QStringLiteral("15"), "15"},
        {"rps", QStringLiteral("7"), "15"},
        {"nfse", QStringLiteral("3"), "3"},
        {"rps", foraDe32Bits, "40"},
        {"rps", QStringLiteral("1"), "(nenhuma)"},
        // Empty and non-numeric numbers never match, not even each other.
        {"nfse", QString(), "(nenhuma)"},
        {"nfse", QStringLiteral("abc"), "(nenhuma)"},
        {"rps", QString(), "(nenhuma)"},
        {"nfse", QStringLiteral("0"), "0"},
        {"nfse", QStringLiteral("99"), "(nenhuma)"},
    };
    adicionar({{QStringLiteral("15"), QStringLiteral("7")},
               {QStringLiteral("abc"), QString()},
               {QStringLiteral("3"), QString()},
               {QStringLiteral(""), QStringLiteral("")},
               {QStringLiteral("40"), foraDe32Bits},
               {QStringLiteral("0"), QStringLiteral("x")}});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.busca) + " " + caso.numero.toStdString());
        // busca is a plain character pointer, so QByteArray is needed to compare the text and not
        // the address.
        TNotaFiscal* n = QByteArray(caso.busca) == "rps" ? m_c.NotasFiscais().FindByRps(caso.numero)
                                                         : m_c.NotasFiscais().FindByNFSe(caso.numero);
        EXPECT_EQ(numeroDe(n), QString::fromUtf8(caso.encontrada));
    }
}

TEST_F(NotasFiscais, ListaVaziaNaoAchaNada) {
    EXPECT_EQ(m_c.NotasFiscais().FindByNFSe(QStringLiteral("1")), nullptr);
    EXPECT_EQ(m_c.NotasFiscais().FindByRps(QStringLiteral("1")), nullptr);
}

TEST_F(NotasFiscais, NotaDaRespostaEmLeituraNaoEAchada) {
    adicionar({{QStringLiteral("15"), QString()}});
    TNotasFiscais& lista = m_c.NotasFiscais();
    {
        // The answer lasts as long as this object. When the inner block ends it is destroyed, and
        // from then on note 16 can be found.
        TNotasFiscais::Resposta resposta(lista);
        adicionar({{QStringLiteral("16"), QString()}});
        // The note from before the answer is found; the one the answer added is not.
        EXPECT_EQ(numeroDe(lista.FindByNFSe(QStringLiteral("15"))), QStringLiteral("15"));
        EXPECT_EQ(lista.FindByNFSe(QStringLiteral("16")), nullptr);
    }
    EXPECT_EQ(numeroDe(lista.FindByNFSe(QStringLiteral("16"))), QStringLiteral("16"));
}

TEST_F(NotasFiscais, DonoPrecisaSerOComponente) {
    TFiscalDFe outro(std::make_unique<TConfiguracoesNFSe>());
    // The unary plus turns each lambda into a plain function pointer, giving both the same type so
    // that they fit in one list.
    for (auto criar :
         {+[](TFiscalDFe* d) { TNotasFiscais l(d); }, +[](TFiscalDFe* d) { TNotaFiscal n(d); }}) {
        for (TFiscalDFe* dono : {static_cast<TFiscalDFe*>(nullptr), &outro}) {
            try {
                criar(dono);
                ADD_FAILURE();
            } catch (const EFiscalNFSeException& e) {
                EXPECT_EQ(e.message(), QStringLiteral("AOwner deve ser do tipo TFiscalNFSeX"));
            }
        }
    }
}

TEST_F(NotasFiscais, SemProvedorNaoLe) {
    // The fixture's component already has a provider, so this test needs one without a
    // municipality.
    TFiscalNFSeX semProvedor;
    try {
        semProvedor.NotasFiscais().LoadFromString(nota(QStringLiteral("1"), QString()));
        ADD_FAILURE();
    } catch (const EFiscalNFSeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhum provedor selecionado"));
    }
    // The note was added before the reading failed.
    EXPECT_EQ(semProvedor.NotasFiscais().Count(), 1);
}

TEST_F(NotasFiscais, RespostaVaziaDaX201ESemSucesso) {
    adicionar({{QStringLiteral("1"), QString()}});
    // A cast to a reference throws if the provider is of another type, so a wrong configuration
    // ends the test here.
    auto& provedor = dynamic_cast<ProvedorAbrasf1Teste&>(*m_c.Provider());
    TNFSeConsultaNFSeResponse& r = m_c.WebService().ConsultaNFSe;
    // Set beforehand so that the false expected below can only come from reading the answer.
    r.Sucesso = true;
    provedor.LerResposta(r);
    ASSERT_EQ(r.Erros().Count(), 1);
    EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X201"));
    EXPECT_EQ(r.Erros()[0].Descricao, QStringLiteral("WebService retornou um XML vazio."));
    EXPECT_FALSE(r.Sucesso);
    // The list is emptied whatever the answer.
    EXPECT_EQ(m_c.NotasFiscais().Count(), 0);
}

} // namespace
