// State registrations: each state's published rule written out again here as a table (the
// positions each check digit weighs, their weights, how the sum becomes a digit), registrations
// made by that table, and IEValida held to agree with it on them and on their near misses.

#include "pcnAuxiliar.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <random>
#include <vector>

namespace {

enum class Reducao {
    Onze,       // 11 - (sum mod 11); 10 and 11 give 0
    OnzeDezUm,  // 11 - (sum mod 11); 10 gives 0, 11 gives 1
    Decuplo,    // (10 x sum) mod 11; 10 gives 0
    UltimoSP,   // the units of (sum mod 11)
    Dez,        // 10 - (sum mod 10); 10 gives 0
    Nove,       // sum mod 9
    Amazonas,   // a sum below 11 gives 11 - sum; otherwise as Onze
    Amapa,      // by the range of the number, see below
    Goias,      // remainder 1 gives 1 only inside one range of numbers
    Algarismos, // the digits of every product added; 10 - (that mod 10); 10 gives 0
};

struct Digito {
    int posicao;
    std::vector<int> lidas; // the positions weighed, in order
    std::vector<int> pesos; // one weight for each
    Reducao reducao;
};

struct Forma {
    Forma(QString uf_, int tamanho_, std::vector<QString> prefixos_, std::vector<Digito> digitos_,
          QString letra_ = {})
        : uf(std::move(uf_))
        , tamanho(tamanho_)
        , prefixos(std::move(prefixos_))
        , digitos(std::move(digitos_))
        , letra(std::move(letra_)) {}

    QString uf;
    int tamanho; // digits, the letter apart
    std::vector<QString> prefixos;
    std::vector<Digito> digitos; // in the order they are worked out
    QString letra;
    // Shorter registrations of the state, read with zeros on their left: the fewest digits one has.
    int menorTamanho = 0;
    std::function<bool(const QString&)> condicao;
    std::function<bool(const QString&)> excecao;
};

std::vector<int> de(int primeira, int ultima) {
    std::vector<int> v;
    for (int i = primeira; i <= ultima; ++i)
        v.push_back(i);
    return v;
}

const std::vector<int> p9a2{9, 8, 7, 6, 5, 4, 3, 2};

std::vector<QString> combinar(const QString& primeiros, const QString& segundos) {
    std::vector<QString> v;
    for (const QChar a : primeiros)
        for (const QChar b : segundos)
            v.push_back(QString(a) + b);
    return v;
}

std::vector<QString> letras(const QString& s) {
    std::vector<QString> v;
    for (const QChar c : s)
        v.push_back(QString(c));
    return v;
}

const QString todos = QStringLiteral("0123456789");

const std::vector<Forma>& formas() {
    static const std::vector<Forma> todas = [] {
        const Digito ultimoDe9{8, de(0, 7), p9a2, Reducao::Onze};
        const std::vector<Digito> treze{{11, de(0, 10), {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze},
                                        {12, de(0, 11), {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}};
        const auto simples = [&](const char* uf, std::vector<QString> prefixos = {QString()}) {
            return Forma{QString::fromLatin1(uf), 9, std::move(prefixos), {ultimoDe9}};
        };
        std::vector<Forma> f{
            {"AC", 13, {"01"}, treze},
            {"AL", 9, {"240", "243", "245", "247", "248"}, {{8, de(0, 7), p9a2, Reducao::Decuplo}}},
            {"AP", 9, {"03"}, {{8, de(0, 7), p9a2, Reducao::Amapa}}},
            {"AM", 9, {""}, {{8, de(0, 7), p9a2, Reducao::Amazonas}}},
            {"BA",
             8,
             letras("0123458"),
             {{7, de(0, 5), {7, 6, 5, 4, 3, 2}, Reducao::Dez},
              {6, {0, 1, 2, 3, 4, 5, 7}, {8, 7, 6, 5, 4, 3, 2}, Reducao::Dez}}},
            {"BA",
             8,
             letras("679"),
             {{7, de(0, 5), {7, 6, 5, 4, 3, 2}, Reducao::Onze},
              {6, {0, 1, 2, 3, 4, 5, 7}, {8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            {"BA",
             9,
             combinar(todos, "0123458"),
             {{8, de(0, 6), {8, 7, 6, 5, 4, 3, 2}, Reducao::Dez},
              {7, {0, 1, 2, 3, 4, 5, 6, 8}, p9a2, Reducao::Dez}}},
            {"BA",
             9,
             combinar(todos, "679"),
             {{8, de(0, 6), {8, 7, 6, 5, 4, 3, 2}, Reducao::Onze},
              {7, {0, 1, 2, 3, 4, 5, 6, 8}, p9a2, Reducao::Onze}}},
            simples("CE"),
            {"DF", 13, {"07"}, treze},
            simples("ES"),
            {"GO", 9, {"10", "11", "15"}, {{8, de(0, 7), p9a2, Reducao::Goias}}},
            simples("MA", {"12"}),
            {"MT", 11, {""}, {{10, de(0, 9), {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            {"MT", 11, {"00"}, {{10, de(0, 9), {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            simples("MS", {"28"}),
            {"MG",
             13,
             {""},
             {{11, de(0, 10), {1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2}, Reducao::Algarismos},
              {12, de(0, 11), {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            simples("PA", {"15"}),
            simples("PB"),
            {"PR",
             10,
             {""},
             {{8, de(0, 7), {3, 2, 7, 6, 5, 4, 3, 2}, Reducao::Onze},
              {9, de(0, 8), {4, 3, 2, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            {"PE",
             9,
             {""},
             {{7, de(0, 6), {8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}, {8, de(0, 7), p9a2, Reducao::Onze}}},
            {"PE", 14, {""}, {{13, de(0, 12), {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::OnzeDezUm}}},
            simples("PI"),
            {"RJ", 8, {""}, {{7, de(0, 6), {2, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            {"RN", 9, {"20"}, {{8, de(0, 7), p9a2, Reducao::Decuplo}}},
            {"RN", 10, {"20"}, {{9, de(0, 8), {10, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Decuplo}}},
            {"RS", 10, {""}, {{9, de(0, 8), {2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::Onze}}},
            {"RO", 9, {""}, {{8, de(3, 7), {6, 5, 4, 3, 2}, Reducao::OnzeDezUm}}},
            {"RO", 14, {""}, {{13, de(0, 12), {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::OnzeDezUm}}},
            {"RR", 9, {"24"}, {{8, de(0, 7), {1, 2, 3, 4, 5, 6, 7, 8}, Reducao::Nove}}},
            simples("SC"),
            {"SP",
             12,
             {""},
             {{8, de(0, 7), {1, 3, 4, 5, 6, 7, 8, 10}, Reducao::UltimoSP},
              {11, de(0, 10), {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}, Reducao::UltimoSP}}},
            {"SP", 12, {""}, {{8, de(0, 7), {1, 3, 4, 5, 6, 7, 8, 10}, Reducao::UltimoSP}}, "P"},
            simples("SE"),
            simples("TO"),
            {"TO", 11, {""}, {{10, {0, 1, 4, 5, 6, 7, 8, 9}, p9a2, Reducao::Onze}}},
        };
        for (Forma& forma : f) {
            if (forma.uf == QLatin1String("MT"))
                forma.menorTamanho = 9;
            if (forma.uf == QLatin1String("TO") && forma.tamanho == 11)
                forma.condicao = [](const QString& d) {
                    const QString tipo = d.mid(2, 2);
                    return tipo == "01" || tipo == "02" || tipo == "03" || tipo == "99";
                };
            if (forma.uf == QLatin1String("AP"))
                forma.condicao = [](const QString& d) { return d.left(8).toInt() >= 3000001; };
            if (forma.uf == QLatin1String("GO"))
                forma.excecao = [](const QString& d) {
                    return d == QLatin1String("110944020") || d == QLatin1String("110944021");
                };
        }
        return f;
    }();
    return todas;
}

// The digit the reduction gives, or -1 when the sum leads to none.
int reduzir(Reducao r, int soma, const QString& d) {
    const int numero = d.left(8).toInt();
    switch (r) {
    case Reducao::Onze: {
        const int x = 11 - soma % 11;
        return x >= 10 ? 0 : x;
    }
    case Reducao::OnzeDezUm:
        return (11 - soma % 11) % 10;
    case Reducao::Decuplo:
        return (soma * 10) % 11 % 10;
    case Reducao::UltimoSP:
        return (soma % 11) % 10;
    case Reducao::Dez:
        return soma % 10 == 0 ? 0 : 10 - soma % 10;
    case Reducao::Nove:
        return soma % 9;
    case Reducao::Amazonas:
        if (soma < 11)
            return 11 - soma <= 9 ? 11 - soma : -1;
        return reduzir(Reducao::Onze, soma, d);
    case Reducao::Amapa: {
        // {first number, last number, added to the sum, the digit when the result is 11}
        struct Faixa {
            int de, ate, p, seOnze;
        };
        static const Faixa faixas[] = {
            {3000001, 3017000, 5, 0}, {3017001, 3019022, 9, 1}, {3019023, 99999999, 0, 0}};
        for (const Faixa& f : faixas) {
            if (numero < f.de || numero > f.ate)
                continue;
            const int x = 11 - (soma + f.p) % 11;
            return x == 11 ? f.seOnze : x == 10 ? 0 : x;
        }
        return -1;
    }
    case Reducao::Goias: {
        const int resto = soma % 11;
        if (resto == 1)
            return numero >= 10103105 && numero <= 10119997 ? 1 : 0;
        return resto == 0 ? 0 : 11 - resto;
    }
    case Reducao::Algarismos:
        return (10 - soma % 10) % 10;
    }
    return -1;
}

int calcular(const Digito& dg, const QString& d) {
    int soma = 0;
    for (size_t i = 0; i < dg.lidas.size(); ++i) {
        const int produto = d[dg.lidas[i]].digitValue() * dg.pesos[i];
        soma += dg.reducao == Reducao::Algarismos ? produto / 10 + produto % 10 : produto;
    }
    return reduzir(dg.reducao, soma, d);
}

bool aceita(const Forma& f, QString ie) {
    if (!f.letra.isEmpty()) {
        if (!ie.startsWith(f.letra))
            return false;
        ie = ie.mid(f.letra.size());
    }
    for (const QChar c : ie)
        if (!c.isDigit() || c.unicode() > u'9')
            return false;
    if (ie.size() > f.tamanho || ie.size() < (f.menorTamanho > 0 ? f.menorTamanho : f.tamanho))
        return false;
    ie = ie.rightJustified(f.tamanho, u'0');
    if (f.excecao && f.excecao(ie))
        return true;
    bool prefixo = false;
    for (const QString& p : f.prefixos)
        prefixo = prefixo || ie.startsWith(p);
    if (!prefixo || (f.condicao && !f.condicao(ie)))
        return false;
    for (const Digito& dg : f.digitos)
        if (calcular(dg, ie) != ie[dg.posicao].digitValue())
            return false;
    return true;
}

// The second reading: some form of the state accepts the text once its separators are gone.
bool valida(const QString& uf, const QString& ie) {
    if (ie == QLatin1String("ISENTO"))
        return true;
    QString limpo = ie;
    limpo.remove(QRegularExpression(QStringLiteral("[./ -]")));
    for (const Forma& f : formas())
        if (f.uf == uf && aceita(f, limpo))
            return true;
    return false;
}

// A registration of the form, made by the table; -1 digits are drawn again.
QString gerar(const Forma& f, std::mt19937& sorte) {
    for (;;) {
        const QString prefixo = f.prefixos[sorte() % f.prefixos.size()];
        QString d = prefixo;
        while (d.size() < f.tamanho)
            d += QChar(u'0' + static_cast<char16_t>(sorte() % 10));
        if (f.condicao && !f.condicao(d))
            continue;
        if (f.excecao && f.excecao(d))
            continue;
        bool feito = true;
        for (const Digito& dg : f.digitos) {
            const int v = calcular(dg, d);
            if (v < 0) {
                feito = false;
                break;
            }
            d[dg.posicao] = QChar(u'0' + static_cast<char16_t>(v));
        }
        if (feito)
            return f.letra + d;
    }
}

const QStringList ufs{"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                      "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

TEST(InscricaoEstadual, EveryStateHasAForm) {
    QSet<QString> cobertas;
    for (const Forma& f : formas())
        cobertas.insert(f.uf);
    EXPECT_EQ(cobertas.size(), 27);
    for (const QString& uf : ufs)
        EXPECT_TRUE(cobertas.contains(uf)) << qPrintable(uf);
}

// The examples the states publish with their rules, worked by hand.
TEST(InscricaoEstadual, PublishedExamples) {
    const std::pair<const char*, const char*> validas[] = {
        {"AC", "01.004.823/001-12"}, {"AL", "240000048"},          {"AP", "030123459"},
        {"AM", "04.145.871-0"},      {"BA", "123456-63"},          {"BA", "612345-57"},
        {"BA", "1000003-06"},        {"CE", "06000001-5"},         {"DF", "07300001001-09"},
        {"ES", "99999999-0"},        {"GO", "10.987.654-7"},       {"GO", "110944020"},
        {"GO", "110944021"},         {"MA", "12000038-5"},         {"MT", "0013000001-9"},
        {"MT", "130000019"},         {"MS", "283126787"},          {"MG", "062.307.904/0081"},
        {"PA", "15-999999-5"},       {"PB", "06000001-5"},         {"PR", "123.45678-50"},
        {"PE", "0321418-40"},        {"PE", "18.1.001.0000004-9"}, {"PI", "012345679"},
        {"RJ", "99.999.99-3"},       {"RN", "20.040.040-1"},       {"RN", "20.0.040.040-0"},
        {"RS", "224/3658792"},       {"RO", "101.62521-3"},        {"RO", "0000000062521-3"},
        {"RR", "24006628-1"},        {"SC", "251.040.852"},        {"SP", "110.042.490.114"},
        {"SP", "P-01100424.3/002"},  {"SE", "27123456-3"},         {"TO", "29.01.022783-6"},
    };
    for (const auto& [uf, ie] : validas) {
        EXPECT_TRUE(IEValida(QString::fromLatin1(ie), QString::fromLatin1(uf))) << uf << ' ' << ie;
        EXPECT_TRUE(valida(QString::fromLatin1(uf), QString::fromLatin1(ie))) << uf << ' ' << ie;
    }
    const std::pair<const char*, const char*> invalidas[] = {
        {"AC", "0100482300113"}, // wrong second digit
        {"AC", "0200482300112"}, // not opened by 01
        {"AL", "241000048"},     // company kind 1 does not exist
        {"AP", "030000000"},     // below the first range
        {"BA", "123456-64"},     // wrong digit
        {"BA", "12345663-1"},    // ten digits
        {"DF", "0830000100109"}, // not opened by 07
        {"GO", "120000003"},     // not a Goiás range
        {"MG", "0623079040082"}, // wrong second digit
        {"MG", "0623079040091"}, // wrong first digit
        {"MT", "001300000019"},  // twelve digits
        {"PE", "032141841"},     // wrong second digit
        {"RR", "250066281"},     // not opened by 24
        {"SP", "110042490115"},  // wrong second digit
        {"SP", "P011004244002"}, // wrong digit of a rural producer
        {"SP", "X011004243002"}, // another letter
        {"SP", "11004249011A"},  // a letter among the digits
        {"TO", "29040227836"},   // company kind 04 does not exist
        {"SC", ""},              // nothing
        {"SC", "251O40852"},     // a letter O for a zero
        {"XX", "251040852"},     // no such state
        {"EX", "ISENTO"},        // abroad there is no state registration
        {"", "ISENTO"},
    };
    for (const auto& [uf, ie] : invalidas)
        EXPECT_FALSE(IEValida(QString::fromLatin1(ie), QString::fromLatin1(uf))) << uf << ' ' << ie;
}

// Mato Grosso's registrations have eleven digits, the older ones nine or ten read with zeros on their
// left. Shorter texts whose padded form would pass the check digit are no registration.
TEST(InscricaoEstadual, MatoGrossoOnlyAtItsPublishedLengths) {
    const struct {
        const char* ie;
        bool valida;
    } casos[] = {
        {"0", false},        {"00", false},         {"19", false},        {"1234560", false},
        {"12345679", false}, {"130000019", true},   {"0130000019", true}, {"00130000019", true},
        {"000000019", true}, {"00000000019", true},
    };
    for (const auto& c : casos) {
        const QString ie = QString::fromLatin1(c.ie);
        SCOPED_TRACE(c.ie);
        // Every case passes the check digit once padded to eleven: only its length decides.
        EXPECT_TRUE(IEValida(ie.rightJustified(11, u'0'), QStringLiteral("MT")));
        EXPECT_EQ(IEValida(ie, QStringLiteral("MT")), c.valida);
        EXPECT_EQ(valida(QStringLiteral("MT"), ie), c.valida);
    }
}

TEST(InscricaoEstadual, ExemptIsValidInEveryState) {
    for (const QString& uf : ufs) {
        EXPECT_TRUE(IEValida(QStringLiteral("ISENTO"), uf)) << qPrintable(uf);
        EXPECT_TRUE(IEValida(QStringLiteral(" isento "), uf.toLower())) << qPrintable(uf);
        EXPECT_FALSE(IEValida(QStringLiteral("ISENTA"), uf)) << qPrintable(uf);
    }
}

// Registrations made by the table are valid in their state; in every other state, and with any
// digit changed, a digit left out or added, two digits swapped or a letter put in, IEValida says
// what the table says.
TEST(InscricaoEstadual, AgreesWithTheTableOnMadeRegistrationsAndTheirNearMisses) {
    std::mt19937 sorte(20260514);
    int recusadas = 0;
    for (const Forma& f : formas()) {
        for (int n = 0; n < 25; ++n) {
            const QString ie = gerar(f, sorte);
            ASSERT_TRUE(valida(f.uf, ie)) << qPrintable(f.uf + u' ' + ie);
            EXPECT_TRUE(IEValida(ie, f.uf)) << qPrintable(f.uf + u' ' + ie);
            for (const QString& uf : ufs)
                EXPECT_EQ(IEValida(ie, uf), valida(uf, ie)) << qPrintable(uf + u' ' + ie);

            QStringList quase;
            for (const Digito& dg : f.digitos)
                for (int v = 0; v <= 9; ++v) {
                    QString x = ie;
                    x[dg.posicao + f.letra.size()] = QChar(u'0' + v);
                    if (x != ie)
                        quase << x;
                }
            quase << ie.chopped(1) << ie + u'7' << ie.mid(1) << QStringLiteral("1") + ie;
            for (qsizetype i = f.letra.size(); i + 1 < ie.size(); ++i) {
                QString x = ie;
                std::swap(x[i], x[i + 1]);
                if (x != ie)
                    quase << x;
            }
            QString comLetra = ie;
            comLetra[ie.size() / 2] = u'A';
            quase << comLetra;
            QString semZeros = ie;
            while (semZeros.startsWith(u'0'))
                semZeros.remove(0, 1);
            quase << semZeros;
            for (const QString& x : quase) {
                const bool esperado = valida(f.uf, x);
                recusadas += esperado ? 0 : 1;
                EXPECT_EQ(IEValida(x, f.uf), esperado)
                    << qPrintable(f.uf + u' ' + ie + QStringLiteral(" -> ") + x);
            }
        }
    }
    // The near misses are mostly refused: the check digits catch them.
    EXPECT_GT(recusadas, 10000);
}

} // namespace
