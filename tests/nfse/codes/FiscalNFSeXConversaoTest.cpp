/*
 * Pins the link between the enumerations of the invoice and the texts used for them in messages
 * and in the municipality table. One test feeds texts to the converters and checks value and flag,
 * one goes from every value to its text and back, and one resolves provider names. The two long
 * lists at the top follow the order of their enumerations, so a position in a list is the expected
 * ordinal. A value inserted, removed or moved in an enumeration therefore has to be matched in the
 * list and in the counts.
 */
#include "FiscalNFSeXConversao.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace {

using namespace nfse;

// Reduces values of different enumerations to a plain int, so they can share one column of a table
// and one comparison.
template <typename E>
int ord(E valor) {
    return static_cast<int>(valor);
}

// The texts of the nature of the operation, in the order of the enumeration.
constexpr int codigosNatureza[] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  17,  18,  50,  51,
    52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  78,  79,  101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
    118, 121, 200, 201, 300, 301, 400, 501, 511, 512, 515, 521, 522, 539, 541, 549, 551, 601, 611, 612,
    613, 615, 616, 621, 622, 701, 711, 712, 901, 902, 911, 912, 921, 931, 951, 952, 971, 981, 991,
};

// The provider names, in the order of the enumeration.
constexpr QStringView nomesProvedor[] = {
    u"Nenhum",
    u"PadraoNacional",
    u"Abaco",
    u"ABase",
    u"Actcon",
    u"Adm",
    u"ADPM",
    u"AEG",
    u"Agili",
    u"AssessorPublico",
    u"Asten",
    u"Bauhaus",
    u"Betha",
    u"BHISS",
    u"Centi",
    u"CIGA",
    u"Citta",
    u"Conam",
    u"Contass",
    u"Coplan",
    u"CTA",
    u"CTAConsult",
    u"DataSmart",
    u"DBSeller",
    u"DeISS",
    u"Desenvolve",
    u"Digifred",
    u"DSF",
    u"eGoverneISS",
    u"EL",
    u"EloTech",
    u"Equiplano",
    u"eReceita",
    u"Etherium",
    u"Facundo",
    u"FGMaiss",
    u"fintelISS",
    u"Fiorilli",
    u"Fisco",
    u"FISSLex",
    u"Futurize",
    u"GeisWeb",
    u"geNFe",
    u"GestaoISS",
    u"Giap",
    u"Ginfes",
    u"Giss",
    u"GovBR",
    u"GovDigital",
    u"Governa",
    u"Horus",
    u"iiBrasil",
    u"Infisc",
    u"IPM",
    u"ISSBarueri",
    u"ISSCamacari",
    u"ISSCambe",
    u"ISSCuritiba",
    u"ISSDigital",
    u"ISSDSF",
    u"ISSe",
    u"ISSFortaleza",
    u"ISSGoiania",
    u"ISSIntel",
    u"ISSJoinville",
    u"ISSLencois",
    u"ISSNatal",
    u"ISSNet",
    u"ISSPortoVelho",
    u"ISSRecife",
    u"ISSRio",
    u"ISSSalvador",
    u"ISSSaoPaulo",
    u"ISSSJP",
    u"ISSVitoria",
    u"Lexsom",
    u"Libre",
    u"Link3",
    u"MegaSoft",
    u"MetropolisWeb",
    u"Mitra",
    u"ModernizacaoPublica",
    u"NEAInformatica",
    u"NFSeBrasil",
    u"NotaInteligente",
    u"Prescon",
    u"PriMax",
    u"Prodata",
    u"Pronim",
    u"Publica",
    u"PublicSoft",
    u"RLZ",
    u"Saatri",
    u"SafeWeb",
    u"SH3",
    u"Siam",
    u"SiapNet",
    u"Siappa",
    u"SiapSistemas",
    u"Siat",
    u"SigCorp",
    u"Sigep",
    u"SigISS",
    u"SigISSWeb",
    u"SilTecnologia",
    u"Simple",
    u"SimplISS",
    u"Sintese",
    u"SisPMJP",
    u"Sistemas4R",
    u"SmarAPD",
    u"SoftPlan",
    u"SpeedGov",
    u"SSInformatica",
    u"Sudoeste",
    u"SysISS",
    u"SystemPro",
    u"TcheInfo",
    u"Tecnos",
    u"Thema",
    u"Tinus",
    u"Tiplan",
    u"Tributus",
    u"VersaTecnologia",
    u"Virtual",
    u"WebFisco",
    u"WebISS",
};

TEST(FiscalNFSeXConversao, TextToValue) {
    using Conversao = std::function<int(bool&, const QString&)>;
    // The converters return different types, so each is wrapped to give an int. The cases below
    // keep pointers to these wrappers, which is why they are named variables and not temporaries.
    const Conversao status = [](bool& f, const QString& t) { return ord(StrToStatusRPS(f, t)); };
    const Conversao natureza = [](bool& f, const QString& t) { return ord(StrToNaturezaOperacao(f, t)); };
    const Conversao condicao = [](bool& f, const QString& t) { return ord(StrToCondicaoPagamento(f, t)); };
    const Conversao versao = [](bool& f, const QString& t) { return ord(StrToVersaoNFSe(f, t)); };
    const Conversao operacao = [](bool& f, const QString& t) { return ord(StrToOperacao(f, t)); };
    // A text that is not recognised still gives a value, such as srNormal, no0, cpAVista, ve100 or
    // toSemDeducao, so only the flag separates status "3" from status "1". Matching is on the
    // whole text: " 2" and "017" fail, and so does "2.2" as a version. Payment condition and
    // operation ignore case, as "a_vista" and "j" show, but a space does not stand for the
    // underscore. Nature "16" fails because the codes jump from 15 to 17.
    struct Caso {
        const char* nome;
        const Conversao* conversao;
        const char* texto;
        int valor;
        bool found;
    } casos[] = {
        {"status", &status, "1", ord(TStatusRPS::srNormal), true},
        {"status", &status, "2", ord(TStatusRPS::srCancelado), true},
        {"status", &status, "", ord(TStatusRPS::srNormal), false},
        {"status", &status, "0", ord(TStatusRPS::srNormal), false},
        {"status", &status, "3", ord(TStatusRPS::srNormal), false},
        {"status", &status, " 2", ord(TStatusRPS::srNormal), false},
        {"natureza", &natureza, "0", ord(TnfseNaturezaOperacao::no0), true},
        {"natureza", &natureza, "1", ord(TnfseNaturezaOperacao::no1), true},
        {"natureza", &natureza, "50", ord(TnfseNaturezaOperacao::no50), true},
        {"natureza", &natureza, "991", ord(TnfseNaturezaOperacao::no991), true},
        {"natureza", &natureza, "16", ord(TnfseNaturezaOperacao::no0), false},
        {"natureza", &natureza, "017", ord(TnfseNaturezaOperacao::no0), false},
        {"natureza", &natureza, "", ord(TnfseNaturezaOperacao::no0), false},
        {"condicao", &condicao, "A_VISTA", ord(TnfseCondicaoPagamento::cpAVista), true},
        {"condicao", &condicao, "a_vista", ord(TnfseCondicaoPagamento::cpAVista), true},
        {"condicao", &condicao, "A VISTA", ord(TnfseCondicaoPagamento::cpAVista), false},
        {"condicao", &condicao, "NA_APRESENTACAO", ord(TnfseCondicaoPagamento::cpNaApresentacao), true},
        {"condicao", &condicao, "a_prazo", ord(TnfseCondicaoPagamento::cpAPrazo), true},
        {"condicao", &condicao, "CARTAO_DEBITO", ord(TnfseCondicaoPagamento::cpCartaoDebito), true},
        {"condicao", &condicao, "CARTAO_CREDITO", ord(TnfseCondicaoPagamento::cpCartaoCredito), true},
        {"condicao", &condicao, "CARTAO DEBITO", ord(TnfseCondicaoPagamento::cpAVista), false},
        {"versao", &versao, "2.02", ord(TVersaoNFSe::ve202), true},
        {"versao", &versao, "1.00", ord(TVersaoNFSe::ve100), true},
        {"versao", &versao, "2.04", ord(TVersaoNFSe::ve204), true},
        {"versao", &versao, "2.2", ord(TVersaoNFSe::ve100), false},
        {"versao", &versao, "202", ord(TVersaoNFSe::ve100), false},
        {"versao", &versao, "", ord(TVersaoNFSe::ve100), false},
        {"operacao", &operacao, "j", ord(TOperacao::toIntermediacao), true},
        {"operacao", &operacao, "A", ord(TOperacao::toSemDeducao), true},
        {"operacao", &operacao, "b", ord(TOperacao::toComDeducaoMateriais), true},
        {"operacao", &operacao, "C", ord(TOperacao::toImuneIsenta), true},
        {"operacao", &operacao, "d", ord(TOperacao::toDevolucaoSimplesRemessa), true},
        {"operacao", &operacao, "E", ord(TOperacao::toSemDeducao), false},
        {"operacao", &operacao, "", ord(TOperacao::toSemDeducao), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.nome) + " '" + c.texto + "'");
        // Starts as the opposite of what is expected, so a converter that forgets to write the
        // flag fails the case.
        bool found = !c.found;
        EXPECT_EQ((*c.conversao)(found, QString::fromUtf8(c.texto)), c.valor);
        EXPECT_EQ(found, c.found);
    }
}

// Every value has its own text, the text leads back to the value, and the ordinal one past the last
// value has none: the enumerations have 2, 99, 5 and 9 values.
TEST(FiscalNFSeXConversao, ValueToTextRoundTripsEveryValue) {
    // Holds each enumeration as a pair of functions over int, so the same loop can walk all four
    // by ordinal.
    struct Enumeracao {
        const char* nome;
        int tamanho;
        std::function<QString(int)> paraTexto;
        std::function<int(bool&, const QString&)> paraValor;
    } enumeracoes[] = {
        {"status", 2, [](int i) { return StatusRPSToStr(TStatusRPS(i)); },
         [](bool& f, const QString& t) { return ord(StrToStatusRPS(f, t)); }},
        {"natureza", 99, [](int i) { return NaturezaOperacaoToStr(TnfseNaturezaOperacao(i)); },
         [](bool& f, const QString& t) { return ord(StrToNaturezaOperacao(f, t)); }},
        {"condicao", 5, [](int i) { return CondicaoPagamentoToStr(TnfseCondicaoPagamento(i)); },
         [](bool& f, const QString& t) { return ord(StrToCondicaoPagamento(f, t)); }},
        {"versao", 9, [](int i) { return VersaoNFSeToStr(TVersaoNFSe(i)); },
         [](bool& f, const QString& t) { return ord(StrToVersaoNFSe(f, t)); }},
    };
    for (const Enumeracao& e : enumeracoes) {
        for (int i = 0; i < e.tamanho; ++i) {
            SCOPED_TRACE(std::string(e.nome) + " " + std::to_string(i));
            const QString texto = e.paraTexto(i);
            // An empty text is what a value without an entry gives, so it ends the test before the
            // way back is tried.
            ASSERT_FALSE(texto.isEmpty());
            // Starts false, so the check below passes only if the lookup itself reports success.
            bool found = false;
            EXPECT_EQ(e.paraValor(found, texto), i);
            EXPECT_TRUE(found);
        }
        // Ties the size to the converter: with status, ordinal 2 must give an empty text. If a
        // value with a text were added at the end of an enumeration, this line would fail until
        // the size is raised.
        EXPECT_EQ(e.paraTexto(e.tamanho), QString()) << e.nome;
    }
    // Checked before the loop, which indexes the list up to 98.
    ASSERT_EQ(std::size(codigosNatureza), 99u);
    // The round trip above would still pass if two codes were swapped in both directions;
    // comparing with the list catches that. Position and code part ways after 15: ordinal 16 has
    // the text "17" and ordinal 18 has "50".
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(NaturezaOperacaoToStr(TnfseNaturezaOperacao(i)), QString::number(codigosNatureza[i]));

    // The loops work with ordinals alone. These checks name the enumerators, so they also fail if
    // a name is moved to another position while the texts keep their order.
    EXPECT_EQ(StatusRPSToStr(TStatusRPS::srNormal), QStringLiteral("1"));
    EXPECT_EQ(StatusRPSToStr(TStatusRPS::srCancelado), QStringLiteral("2"));
    EXPECT_EQ(NaturezaOperacaoToStr(TnfseNaturezaOperacao::no0), QStringLiteral("0"));
    EXPECT_EQ(NaturezaOperacaoToStr(TnfseNaturezaOperacao::no971), QStringLiteral("971"));
    EXPECT_EQ(CondicaoPagamentoToStr(TnfseCondicaoPagamento::cpCartaoCredito),
              QStringLiteral("CARTAO_CREDITO"));
    EXPECT_EQ(CondicaoPagamentoToStr(TnfseCondicaoPagamento::cpCartaoDebito),
              QStringLiteral("CARTAO_DEBITO"));
    EXPECT_EQ(VersaoNFSeToStr(TVersaoNFSe::ve103), QStringLiteral("1.03"));
    // The operation is not part of the round trip, so its order is pinned here: ordinal 4 means
    // that four values come before this one.
    EXPECT_EQ(ord(TOperacao::toIntermediacao), 4);
}

TEST(FiscalNFSeXConversao, ProviderByName) {
    // The list must have 127 names and the last enumerator the ordinal 126; together they show
    // that list and enumeration have the same length before the loop compares them one by one.
    ASSERT_EQ(std::size(nomesProvedor), 127u);
    EXPECT_EQ(ord(TnfseProvedor::proWebISS), 126);
    for (int i = 0; i < 127; ++i) {
        const QString nome = nomesProvedor[i].toString();
        SCOPED_TRACE(nome.toStdString());
        // The position is the expected ordinal: "Betha" is at index 12, so it must resolve to 12,
        // and so must "BETHA" and "betha". "Nenhum" at index 0 gives the same result as an unknown
        // name, so for that entry the check cannot tell the two apart.
        EXPECT_EQ(ord(StrToProvedor(nome)), i);
        EXPECT_EQ(ord(StrToProvedor(nome.toUpper())), i);
        EXPECT_EQ(ord(StrToProvedor(nome.toLower())), i);
    }

    // Case is ignored but nothing else is: a space before or after the name, or the enumerator's
    // own spelling "proBetha", gives proNenhum. There is no flag here, so that value is the only
    // sign of an unknown name. "ISSDSF" must resolve to its own provider although "DSF" is a name
    // too, which shows that the whole name is compared and not a part of it.
    struct Caso {
        const char* nome;
        TnfseProvedor provedor;
    } casos[] = {
        {"BETHA", TnfseProvedor::proBetha},         {"betha", TnfseProvedor::proBetha},
        {"Betha ", TnfseProvedor::proNenhum},       {" Betha", TnfseProvedor::proNenhum},
        {"Nenhum", TnfseProvedor::proNenhum},       {"", TnfseProvedor::proNenhum},
        {"proBetha", TnfseProvedor::proNenhum},     {"fintelISS", TnfseProvedor::profintelISS},
        {"FINTELiss", TnfseProvedor::profintelISS}, {"FintelIss", TnfseProvedor::profintelISS},
        {"ISSDSF", TnfseProvedor::proISSDSF},       {"SigIss", TnfseProvedor::proSigISS},
        {"Elotech", TnfseProvedor::proEloTech},     {"ISSe", TnfseProvedor::proISSe},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(StrToProvedor(QString::fromUtf8(c.nome)), c.provedor);
    }

    // The names the municipality table writes: the providers the consultation accepts and the
    // table's provider sections.
    const char* nomesDaTabela[] = {
        "Betha",      "BHISS",          "Ginfes",     "ISSCuritiba", "ISSDSF",    "ISSFortaleza", "fintelISS",
        "SigISS",     "SigIss",         "ABase",      "Agili",       "Bauhaus",   "CIGA",         "Citta",
        "Coplan",     "DataSmart",      "Desenvolve", "Elotech",     "Equiplano", "Facundo",      "FGMaiss",
        "Fiorilli",   "FISSLex",        "GeisWeb",    "Horus",       "IPM",       "ISSNet",       "Libre",
        "NFSeBrasil", "PadraoNacional", "PriMax",     "Publica",     "SafeWeb",   "SH3",          "Siam",
        "SigISSWeb",  "SimplISS",       "Sintese",    "SpeedGov",    "TcheInfo",  "WebFisco",
    };
    // The table does not always use the capitals of the list above, for example "SigIss" and
    // "Elotech" for "SigISS" and "EloTech", and depends on the lookup ignoring case. An unknown
    // name raises no error, so the check is that none of these falls back to proNenhum.
    for (const char* nome : nomesDaTabela) {
        SCOPED_TRACE(nome);
        EXPECT_NE(StrToProvedor(QString::fromUtf8(nome)), TnfseProvedor::proNenhum);
    }
}

} // namespace
