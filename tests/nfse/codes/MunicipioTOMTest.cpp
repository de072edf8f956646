/*
 * Checks the tables that translate municipality codes between IBGE and TOM. The forward lookup
 * takes a number and the reverse one a text; an unknown code gives an empty text forward and "-1"
 * in reverse, while a text that is not a number raises an error. Several tests first list the
 * pairs by walking the reverse lookup, then compare counts and limits by state. The forward lookup
 * is scanned or queried separately, so that an error in one direction is not hidden by the other.
 * The last test goes through the data file row by row.
 */
#include "MunicipioTOM.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>
#include <vector>

namespace {

using nfse::CodMunicipioTOMToIBGE;
using nfse::IBGEToCodMunicipioTOM;

struct Par {
    int ibge;
    int tom;
};

// Pads with zeros to four digits, the form the forward lookup gives for a known municipality: 33
// becomes "0033".
QString tom4(int tom) {
    return QStringLiteral("%1").arg(tom, 4, 10, QLatin1Char('0'));
}

// Every pair the reverse index holds, by walking the TOM values 0 to 9997.
std::vector<Par> paresPeloIndice() {
    // The pairs come out in rising TOM order, not by IBGE code, so later steps search for the
    // smallest and largest code and cannot take the first and last.
    std::vector<Par> pares;
    for (int tom = 0; tom <= 9997; ++tom) {
        const QString ibge = CodMunicipioTOMToIBGE(QString::number(tom));
        if (ibge != u"-1")
            pares.push_back({ibge.toInt(), tom});
    }
    return pares;
}

TEST(MunicipioTOM, StateGroupsAndIndex) {
    const std::vector<Par> pares = paresPeloIndice();
    EXPECT_EQ(pares.size(), 5570u);
    // The walk tries 9998 values, 0 included; 5570 have a municipality and the other 4428 answer
    // "-1".
    EXPECT_EQ(9998 - static_cast<int>(pares.size()), 4428);
    EXPECT_EQ(CodMunicipioTOMToIBGE(QStringLiteral("0")), QStringLiteral("-1"));

    struct Grupo {
        int uf;
        int primeiro;
        int ultimo;
        int entradas;
    } grupos[] = {
        {11, 1100015, 1101807, 52},  {12, 1200013, 1200807, 22},  {13, 1300029, 1304401, 62},
        {14, 1400027, 1400704, 15},  {15, 1500107, 1508407, 144}, {16, 1600055, 1600808, 16},
        {17, 1700251, 1722107, 139}, {21, 2100055, 2114007, 217}, {22, 2200053, 2211704, 224},
        {23, 2300101, 2314102, 184}, {24, 2400109, 2415008, 167}, {25, 2500106, 2517407, 223},
        {26, 2600054, 2616506, 185}, {27, 2700102, 2709400, 102}, {28, 2800100, 2807600, 75},
        {29, 2900108, 2933604, 417}, {31, 3100104, 3172202, 853}, {32, 3200102, 3205309, 78},
        {33, 3300100, 3306305, 92},  {35, 3500105, 3557303, 645}, {41, 4100103, 4128807, 399},
        {42, 4200051, 4220000, 295}, {43, 4300034, 4323804, 497}, {50, 5000203, 5008404, 79},
        {51, 5100102, 5108956, 141}, {52, 5200050, 5222302, 246}, {53, 5300108, 5300108, 1},
    };
    // An IBGE code has seven digits and the first two are the state, so dividing by 100000 gives
    // it: 3106200 becomes 31.
    std::map<int, std::vector<int>> porUf;
    for (const Par& p : pares)
        porUf[p.ibge / 100000].push_back(p.ibge);
    // Must stand before the loop, because porUf[g.uf] adds an empty entry for a state that is
    // missing and would change the size.
    EXPECT_EQ(porUf.size(), std::size(grupos));
    int total = 0;
    for (const Grupo& g : grupos) {
        SCOPED_TRACE(g.uf);
        const std::vector<int>& codigos = porUf[g.uf];
        // Stops the test here when a state has no codes, since the minimum and maximum below are
        // dereferenced.
        ASSERT_FALSE(codigos.empty());
        EXPECT_EQ(static_cast<int>(codigos.size()), g.entradas);
        EXPECT_EQ(*std::min_element(codigos.begin(), codigos.end()), g.primeiro);
        EXPECT_EQ(*std::max_element(codigos.begin(), codigos.end()), g.ultimo);
        // The forward direction holds the same codes and nothing else in and around the group.
        int adiante = 0;
        // The margin of 100 on each side catches codes just outside the group: for state 53 the
        // scan runs from 5300008 to 5300208 and must find exactly one. Numbers this large stay
        // clear of the short inputs that the forward lookup gives back unchanged.
        for (int c = g.primeiro - 100; c <= g.ultimo + 100; ++c) {
            if (!IBGEToCodMunicipioTOM(c).isEmpty())
                ++adiante;
        }
        EXPECT_EQ(adiante, g.entradas);
        total += g.entradas;
    }
    EXPECT_EQ(total, 5570);
}

// Rows by state from Minas Gerais on: IBGE range, TOM range and the odd codes of the main block.
TEST(MunicipioTOM, RowsFromMinasGeraisToTheFederalDistrict) {
    const std::vector<Par> pares = paresPeloIndice();
    // The block limits count only odd TOM values, and two states may share a block. States 50 and
    // 51 both use 8979 to 9199, which has 111 odd numbers, and their 56 and 55 codes fill it. The
    // smallest and largest TOM may lie outside the block, as 31 does for state 52.
    struct Estado {
        int uf;
        int linhas;
        int primeiroIbge;
        int ultimoIbge;
        int menorTom;
        int maiorTom;
        int blocoDe;
        int blocoAte;
        int noBloco;
    } estados[] = {
        {31, 323, 3145505, 3172202, 672, 5443, 4001, 5443, 268},
        {32, 78, 3200102, 3205309, 758, 6011, 5601, 5733, 66},
        {33, 92, 3300100, 3306305, 770, 6009, 5801, 5929, 65},
        {35, 645, 3500105, 3557303, 790, 7273, 6101, 7273, 582},
        {41, 399, 4100103, 4128807, 830, 9983, 7401, 7999, 300},
        {42, 295, 4200051, 4220000, 886, 9991, 8001, 8397, 199},
        {43, 497, 4300034, 4323804, 952, 9829, 8399, 8977, 274},
        {50, 79, 5000203, 5008404, 141, 9997, 8979, 9199, 56},
        {51, 141, 5100102, 5108956, 89, 9937, 8979, 9199, 55},
        {52, 246, 5200050, 5222302, 31, 9995, 9201, 9799, 204},
        {53, 1, 5300108, 5300108, 9701, 9701, 9201, 9799, 1},
    };
    int linhas = 0;
    for (const Estado& e : estados) {
        SCOPED_TRACE(e.uf);
        std::vector<Par> doEstado;
        for (const Par& p : pares) {
            // The lower limit cuts only state 31, whose count here is 323 and not the 853 of the
            // whole state; the codes of the later states are all higher.
            if (p.ibge / 100000 == e.uf && p.ibge >= 3145505)
                doEstado.push_back(p);
        }
        // A fatal check, because the iterators found below are dereferenced and an empty list
        // would give none to read.
        ASSERT_EQ(static_cast<int>(doEstado.size()), e.linhas);
        linhas += e.linhas;
        const auto [menorIbge, maiorIbge] = std::minmax_element(
            doEstado.begin(), doEstado.end(), [](const Par& a, const Par& b) { return a.ibge < b.ibge; });
        const auto [menorTom, maiorTom] = std::minmax_element(
            doEstado.begin(), doEstado.end(), [](const Par& a, const Par& b) { return a.tom < b.tom; });
        EXPECT_EQ(menorIbge->ibge, e.primeiroIbge);
        EXPECT_EQ(maiorIbge->ibge, e.ultimoIbge);
        EXPECT_EQ(menorTom->tom, e.menorTom);
        EXPECT_EQ(maiorTom->tom, e.maiorTom);
        const auto noBloco = std::count_if(doEstado.begin(), doEstado.end(), [&e](const Par& p) {
            return p.tom % 2 == 1 && p.tom >= e.blocoDe && p.tom <= e.blocoAte;
        });
        EXPECT_EQ(noBloco, e.noBloco);
    }
    EXPECT_EQ(linhas, 2796);
}

TEST(MunicipioTOM, ExplicitPairsBothWays) {
    const Par pares[] = {
        {5300108, 9701}, {1100015, 33},   {1100106, 1},    {5003157, 9997}, {4220000, 1192}, {2111300, 921},
        {2211001, 1219}, {3170206, 5403}, {3303500, 5869}, {3509502, 6291}, {5002704, 9051}, {5204557, 31},
        {3145505, 4909}, {3172202, 5421}, {3200102, 5601}, {3205309, 5705}, {3300100, 5801}, {3306305, 5925},
        {3500105, 6101}, {3557303, 2959}, {4100103, 7401}, {4128807, 7949}, {4200051, 9939}, {4300034, 1118},
        {4323804, 5785}, {5000203, 9003}, {5008404, 9187}, {5100102, 9001}, {5108956, 119},  {5200050, 1050},
        {5222302, 1068}, {3145802, 4915}, {3145851, 672},  {3304557, 6001}, {3550308, 7107}, {4106902, 7535},
        {4205407, 8105}, {4314902, 8801}, {5103403, 9067}, {5208707, 9373},
    };
    for (const Par& p : pares) {
        SCOPED_TRACE(p.ibge);
        // The forward result is always compared with the padded text, while the way back must
        // accept both forms: TOM 1 is tried as "0001" and as "1".
        EXPECT_EQ(IBGEToCodMunicipioTOM(p.ibge), tom4(p.tom));
        EXPECT_EQ(CodMunicipioTOMToIBGE(tom4(p.tom)), QString::number(p.ibge));
        EXPECT_EQ(CodMunicipioTOMToIBGE(QString::number(p.tom)), QString::number(p.ibge));
    }
}

TEST(MunicipioTOM, FallBacks) {
    // A number from 1 to 9999 is taken as a TOM code already and returned as it is, without
    // padding and without a check that it exists: 9999 comes back although the pairs end at 9997.
    // Zero, negative numbers, 10000 and unknown seven-digit codes give an empty text. The smallest
    // int is written as a subtraction because 2147483648 does not fit an int.
    struct Adiante {
        int ibge;
        const char* tom;
    } adiante[] = {
        {33, "33"},    {6291, "6291"},        {1, "1"},         {9999, "9999"}, {0, ""},
        {-5, ""},      {10000, ""},           {1100014, ""},    {1100016, ""},  {5300109, ""},
        {1000000, ""}, {-2147483647 - 1, ""}, {2147483647, ""},
    };
    for (const Adiante& c : adiante) {
        SCOPED_TRACE(c.ibge);
        EXPECT_EQ(IBGEToCodMunicipioTOM(c.ibge), QString::fromUtf8(c.tom));
    }

    // 4294967329 is 2^32 + 33, so cutting it to 32 bits before the range check would wrongly find
    // the municipality of TOM 33. Hexadecimal is accepted: "$21" is 2 × 16 + 1 = 33.
    struct Atras {
        const char* tom;
        const char* ibge;
    } atras[] = {
        {"0", "-1"},          {"0319", "-1"},       {"9998", "-1"},
        {"99999", "-1"},      {"-3", "-1"},         {"-5", "-1"},
        {"4294967329", "-1"}, {"4294967296", "-1"}, {"3145505", "-1"},
        {"$21", "1100015"},   {"0x21", "1100015"},  {"  33", "1100015"},
        {"+0033", "1100015"}, {"31", "5204557"},    {"-9223372036854775808", "-1"},
    };
    for (const Atras& c : atras) {
        SCOPED_TRACE(c.tom);
        EXPECT_EQ(CodMunicipioTOMToIBGE(QString::fromUtf8(c.tom)), QString::fromUtf8(c.ibge));
    }

    // Leading blanks are allowed but a trailing one is not, so "33 " fails where "  33" passes.
    // The message quotes the text as given, blanks included.
    for (const char* texto : {"", "12a", "33 ", "   ", "abc", "$", "0x", "-"}) {
        SCOPED_TRACE(texto);
        const QString t = QString::fromUtf8(texto);
        try {
            CodMunicipioTOMToIBGE(t);
            ADD_FAILURE() << "no error raised";
        } catch (const EConvertError& e) {
            EXPECT_EQ(mensagemDe(e), QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
    }
}

// Every row of the data file the tables are generated from, there and back.
TEST(MunicipioTOM, EveryRowOfTheDataFileBothWays) {
    QFile arquivo(QStringLiteral(TARVELIN_MUNICIPIOS_CSV));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    const QStringList linhas = QString::fromUtf8(arquivo.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One heading line and 5570 rows; the loop starts at 1 to skip the heading.
    ASSERT_EQ(linhas.size(), 5571);
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QStringList campos = linhas[i].split(u';');
        ASSERT_EQ(campos.size(), 4) << linhas[i].toStdString();
        const QString& ibge = campos[0];
        const QString& tom = campos[1];
        SCOPED_TRACE(linhas[i].toStdString());
        // Compared as text, so the TOM column must hold its leading zeros.
        EXPECT_EQ(IBGEToCodMunicipioTOM(ibge.toInt()), tom);
        EXPECT_EQ(CodMunicipioTOMToIBGE(tom), ibge);
        EXPECT_EQ(IBGEToCodMunicipioTOM(CodMunicipioTOMToIBGE(tom).toInt()), tom);
    }
}

} // namespace
