/*
 * Checks the descriptions of the service list, both the built-in table and one read from an
 * installation's file. The built-in table is probed with every number from -1 to 10000, and the
 * keys that answer are compared with a set built from ranges. Texts that follow no common pattern
 * are compared one by one, the others by their form. A code without a description gives an empty
 * text, not an error, and the tests rely on that to tell which keys exist.
 */
#include "FiscalNFSeXConversao.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using nfse::ItemListaServicoDescricao;

// The keys of the service list as ranges: group × 100 + item.
std::set<int> chavesEsperadas() {
    // Both ends belong to the range, so {101, 109} stands for nine keys. Gaps are deliberate: 1519
    // is absent between {1501, 1518} and {1520, 1520}.
    const std::pair<int, int> faixas[] = {
        {101, 109},   {201, 201},   {301, 305},   {401, 423},   {501, 509},   {601, 606},   {701, 722},
        {801, 802},   {901, 903},   {1001, 1010}, {1101, 1104}, {1201, 1217}, {1301, 1305}, {1401, 1414},
        {1501, 1518}, {1520, 1520}, {1601, 1602}, {1701, 1725}, {1801, 1801}, {1901, 1901}, {2001, 2003},
        {2101, 2101}, {2201, 2201}, {2301, 2301}, {2401, 2401}, {2501, 2505}, {2601, 2601}, {2701, 2701},
        {2798, 2798}, {2801, 2801}, {2901, 2901}, {3001, 3001}, {3101, 3101}, {3201, 3201}, {3301, 3301},
        {3401, 3401}, {3501, 3501}, {3601, 3601}, {3701, 3701}, {3801, 3801}, {3901, 3901}, {4001, 4001},
        {4030, 4030}, {6491, 6491},
    };
    std::set<int> chaves;
    for (const auto& [de, ate] : faixas) {
        for (int k = de; k <= ate; ++k)
            chaves.insert(k);
    }
    return chaves;
}

// Rows whose text is not simply the law's text without diacritics and with a full stop.
const std::pair<int, const char*> linhasProprias[] = {
    {101, "Analise e desenvolvimento de sistemas."},
    {102, "Programacao."},
    {407, "Servicos farmaceuticos."},
    {1102, "Vigilancia, seguranca ou monitoramento de bens, pessoas e semoventes"},
    {1304, "Reprografia, Microfilmagem e digitalizacao."},
    {301, "(VETADO)"},
    {714, "(VETADO)"},
    {715, "(VETADO)"},
    {1301, "(VETADO)"},
    {1707, "(VETADO)"},
    {1520, "Engenharia, agronomia, arquitetura, urbanismo e congêneres."},
    {2798, "Licenciamento ou cessão de direito de uso de programas de computação, inclusive distribuição."},
    {4030, "Medicina e biomedicina"},
    {6491,
     "Fornecimento de mão-de-obra, mesmo em caráter temporário, inclusive de empregados ou trabalhadores, "
     "avulsos ou temporários, contratados pelo prestador de serviço."},
};

TEST(ItemListaServico, KeySetAndTexts) {
    std::set<int> chaves;
    // The scan runs past both ends of the key range, so a stray row such as 0 or 9999 would show
    // up as an extra key.
    for (int k = -1; k <= 10000; ++k) {
        if (!ItemListaServicoDescricao(QString::number(k)).isEmpty())
            chaves.insert(k);
    }
    // The count comes first because it is easier to read in a failure than two printed sets; the
    // set comparison then finds a key swapped for another, which leaves the count at 208.
    EXPECT_EQ(chaves.size(), 208u);
    EXPECT_EQ(chaves, chavesEsperadas());

    // Collects the keys already compared word for word, so that the loop below skips them. Their
    // texts may lack the full stop or hold diacritics, as 4030 and 1520 do, and would fail its
    // checks.
    std::set<int> proprias;
    for (const auto& [chave, texto] : linhasProprias) {
        SCOPED_TRACE(chave);
        EXPECT_EQ(ItemListaServicoDescricao(QString::number(chave)), QString::fromUtf8(texto));
        proprias.insert(chave);
    }
    for (int chave : chaves) {
        if (proprias.count(chave))
            continue;
        SCOPED_TRACE(chave);
        const QString texto = ItemListaServicoDescricao(QString::number(chave));
        EXPECT_TRUE(texto.endsWith(u'.'));
        EXPECT_FALSE(texto.endsWith(QStringLiteral("..")));
        // Printable ASCII only, 0x20 to 0x7E: a letter that kept its diacritic, or a stray control
        // character, fails here.
        EXPECT_TRUE(std::all_of(texto.begin(), texto.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x7F;
        })) << texto.toStdString();
    }
    // Spot checks against the law: diacritics stripped, punctuation kept.
    EXPECT_EQ(ItemListaServicoDescricao(QStringLiteral("4001")),
              QStringLiteral("Obras de arte sob encomenda."));
    EXPECT_TRUE(
        ItemListaServicoDescricao(QStringLiteral("1401"))
            .startsWith(QStringLiteral("Lubrificacao, limpeza, lustracao, revisao, carga e recarga")));
    EXPECT_TRUE(ItemListaServicoDescricao(QStringLiteral("1505"))
                    .contains(QStringLiteral("Cadastro de Emitentes de Cheques sem Fundos - CCF")));
}

// The code is read as a plain decimal number, so leading zeros do not matter: "000407" finds 407.
// The dotted form is refused and not joined into 101. "$65" would be 101 if hexadecimal were
// accepted, which makes it a sharp test that it is not.
TEST(ItemListaServico, CodeForms) {
    struct Caso {
        const char* codigo;
        const char* texto;
    } casos[] = {
        {"101", "Analise e desenvolvimento de sistemas."},
        {"0101", "Analise e desenvolvimento de sistemas."},
        {"000407", "Servicos farmaceuticos."},
        {"1.01", ""},
        {"01.01", ""},
        {"1105", ""},
        {"0", ""},
        {"", ""},
        {"abc", ""},
        {"101 ", ""},
        {"$65", ""},
        {"-101", ""},
        {"10101", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(ItemListaServicoDescricao(QString::fromUtf8(c.codigo)), QString::fromUtf8(c.texto));
    }
}

// An installation's own table: the first line that holds the code gives its description.
TEST(ItemListaServico, DescricaoDaTabelaDaInstalacao) {
    const TempDir dir;
    // The byte order mark is a literal of its own because a hexadecimal escape takes in all the
    // hex digits that follow; joined to the text, "\xBF" would swallow "0101". The mark and the
    // CRLF line ends must not reach the description.
    const QString tabela =
        dir.write(QStringLiteral("TabServicos.txt"), "\xEF\xBB\xBF"
                                                     "0101 Analise de sistemas da casa\r\n"
                                                     "Item 1401: Conserto de maquinas\r\n"
                                                     "1401 Uma segunda linha do mesmo item\r\n"
                                                     "   0701   Engenharia civil   \r\n");
    // The bytes E7, E3 and E1 do not form valid UTF-8 here, so the right accents come out only if
    // the file is read in the older code page.
    const QString antiga =
        dir.write(QStringLiteral("antiga.txt"), "1401 Lubrifica\xE7\xE3o de m\xE1quinas\n");
    struct Caso {
        const char* codigo;
        QString arquivo;
        const char* texto;
    };
    // The description is the line with the code taken out and the outer blanks trimmed, which is
    // why "Item 1401: Conserto" leaves "Item : Conserto". An empty code gives no text although
    // every line contains the empty string, and a file that does not exist gives an empty text
    // too.
    const Caso casos[] = {
        {"0101", tabela, "Analise de sistemas da casa"},
        // The code may stand anywhere in its line; only the first line holding it counts.
        {"1401", tabela, "Item : Conserto de maquinas"},
        {"0701", tabela, "Engenharia civil"},
        {"0702", tabela, ""},
        {"", tabela, ""},
        {"0101", dir.file(QStringLiteral("nenhuma.txt")), ""},
        // The Windows code page of the older tables.
        {"1401", antiga, "Lubrificação de máquinas"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(nfse::ItemListaServicoDescricaoExt(QString::fromUtf8(c.codigo), c.arquivo),
                  QString::fromUtf8(c.texto));
    }
}

} // namespace
