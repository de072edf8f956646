// State registrations (inscrição estadual): the form and check digits each state publishes for its
// own registrations.

#include "pcnAuxiliar.h"

#include "FiscalText.h"

#include <initializer_list>

namespace {

int algarismo(QStringView d, qsizetype i) {
    return d[i].unicode() - u'0';
}

bool confere(QStringView d, qsizetype i, int digito) {
    return algarismo(d, i) == digito;
}

// The digits weighed from `pesoInicial` on the left, one less for each digit to the right.
int somaDecrescente(QStringView d, int pesoInicial) {
    int soma = 0;
    int peso = pesoInicial;
    for (const QChar c : d)
        soma += (c.unicode() - u'0') * peso--;
    return soma;
}

// The digits weighed one by one by the given weights.
int somaComPesos(QStringView d, std::initializer_list<int> pesos) {
    int soma = 0;
    qsizetype i = 0;
    for (const int peso : pesos)
        soma += algarismo(d, i++) * peso;
    return soma;
}

// 11 minus the remainder by 11, 0 when that would be 10 or 11.
int onzeMenosResto(int soma) {
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

// The same with the weights 2, 3, ... up to `pesoMaximo` and back to 2, counted from the right.
int digitoCiclico(QStringView d, int pesoMaximo = 9) {
    return fiscaltext::mod11CheckDigit(d, pesoMaximo);
}

// 11 minus the remainder by 11, with 10 and 11 becoming 0 and 1.
int onzeMenosRestoSemDezena(int soma) {
    const int digito = 11 - soma % 11;
    return digito > 9 ? digito - 10 : digito;
}

// The remainder by 11 of ten times the sum, 0 when it is 10.
int restoDoDecuplo(int soma) {
    const int resto = soma * 10 % 11;
    return resto == 10 ? 0 : resto;
}

// Eight digits and one check digit weighed 9 down to 2, the most common form.
bool noveDigitos(QStringView d, QStringView prefixo = {}) {
    return d.size() == 9 && d.startsWith(prefixo) && confere(d, 8, digitoCiclico(d.left(8)));
}

bool ac(QStringView d) {
    return d.size() == 13 && d.startsWith(u"01") && confere(d, 11, digitoCiclico(d.left(11))) &&
           confere(d, 12, digitoCiclico(d.left(12)));
}

bool al(QStringView d) {
    // The third digit is the kind of company: normal, rural producer, substitute, street
    // micro-company, micro-company.
    return d.size() == 9 && d.startsWith(u"24") && QStringView(u"03578").contains(d[2]) &&
           confere(d, 8, restoDoDecuplo(somaDecrescente(d.left(8), 9)));
}

bool ap(QStringView d) {
    if (d.size() != 9 || !d.startsWith(u"03"))
        return false;
    // Each range of numbers adds its own constant to the sum and has its own digit for a result of 11.
    const int numero = d.left(8).toInt();
    int constante = 0;
    int seOnze = 0;
    if (numero >= 3000001 && numero <= 3017000) {
        constante = 5;
    } else if (numero >= 3017001 && numero <= 3019022) {
        constante = 9;
        seOnze = 1;
    } else if (numero < 3019023) {
        return false;
    }
    int digito = 11 - (constante + somaDecrescente(d.left(8), 9)) % 11;
    if (digito == 10)
        digito = 0;
    else if (digito == 11)
        digito = seOnze;
    return confere(d, 8, digito);
}

bool am(QStringView d) {
    if (d.size() != 9)
        return false;
    const int soma = somaDecrescente(d.left(8), 9);
    return confere(d, 8, soma < 11 ? 11 - soma : onzeMenosResto(soma));
}

bool ba(QStringView d) {
    if (d.size() != 8 && d.size() != 9)
        return false;
    const qsizetype n = d.size() - 2;
    // The digit that tells the modulus: the first of eight, the second of nine.
    const bool modulo10 = QStringView(u"0123458").contains(d[d.size() == 8 ? 0 : 1]);
    const auto digito = [modulo10](int soma) {
        return modulo10 ? (10 - soma % 10) % 10 : onzeMenosResto(soma);
    };
    // The last digit comes first, from the number alone; the one before it from the number followed
    // by the last digit.
    const int ultimo = digito(somaDecrescente(d.left(n), static_cast<int>(n) + 1));
    const int penultimo = digito(somaDecrescente(d.left(n), static_cast<int>(n) + 2) + ultimo * 2);
    return confere(d, n, penultimo) && confere(d, n + 1, ultimo);
}

bool df(QStringView d) {
    return d.size() == 13 && d.startsWith(u"07") && confere(d, 11, digitoCiclico(d.left(11))) &&
           confere(d, 12, digitoCiclico(d.left(12)));
}

bool go(QStringView d) {
    if (d.size() != 9)
        return false;
    const QStringView prefixo = d.left(2);
    if (prefixo != u"10" && prefixo != u"11" && prefixo != u"15")
        return false;
    const int numero = d.left(8).toInt();
    // This one registration was issued with either digit.
    if (numero == 11094402)
        return confere(d, 8, 0) || confere(d, 8, 1);
    const int resto = somaDecrescente(d.left(8), 9) % 11;
    int digito = 11 - resto;
    if (resto == 0)
        digito = 0;
    else if (resto == 1)
        digito = numero >= 10103105 && numero <= 10119997 ? 1 : 0;
    return confere(d, 8, digito);
}

bool mt(QStringView d) {
    // Eleven digits; the older registrations of nine and ten are read with zeros on their left.
    // Nothing shorter was ever issued: padding "0" or "19" would pass the check digit.
    if (d.size() < 9 || d.size() > 11)
        return false;
    const QString n = d.toString().rightJustified(11, u'0');
    return confere(n, 10, digitoCiclico(QStringView(n).left(10)));
}

bool mg(QStringView d) {
    if (d.size() != 13)
        return false;
    // First digit: a 0 goes between the municipality (three digits) and the rest; the twelve digits
    // are weighed 1, 2, 1, 2 ... and the digits of every product are added.
    const QString comZero = d.left(3).toString() + u'0' + d.mid(3, 8).toString();
    int soma = 0;
    for (qsizetype i = 0; i < comZero.size(); ++i) {
        const int produto = algarismo(comZero, i) * (i % 2 == 0 ? 1 : 2);
        soma += produto / 10 + produto % 10;
    }
    return confere(d, 11, (10 - soma % 10) % 10) && confere(d, 12, digitoCiclico(d.left(12), 11));
}

bool pr(QStringView d) {
    return d.size() == 10 && confere(d, 8, digitoCiclico(d.left(8), 7)) &&
           confere(d, 9, digitoCiclico(d.left(9), 7));
}

bool pe(QStringView d) {
    if (d.size() == 9)
        return confere(d, 7, digitoCiclico(d.left(7))) && confere(d, 8, digitoCiclico(d.left(8)));
    // The older form of fourteen digits.
    return d.size() == 14 &&
           confere(d, 13, onzeMenosRestoSemDezena(somaComPesos(d, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool rj(QStringView d) {
    return d.size() == 8 && confere(d, 7, digitoCiclico(d.left(7), 7));
}

bool rn(QStringView d) {
    if ((d.size() != 9 && d.size() != 10) || !d.startsWith(u"20"))
        return false;
    const qsizetype n = d.size() - 1;
    return confere(d, n, restoDoDecuplo(somaDecrescente(d.left(n), static_cast<int>(n) + 1)));
}

bool rs(QStringView d) {
    return d.size() == 10 && confere(d, 9, digitoCiclico(d.left(9)));
}

bool ro(QStringView d) {
    // The older form: the municipality's three digits, five of the company's and the check digit, which
    // weighs only the company's.
    if (d.size() == 9)
        return confere(d, 8, onzeMenosRestoSemDezena(somaDecrescente(d.mid(3, 5), 6)));
    return d.size() == 14 &&
           confere(d, 13, onzeMenosRestoSemDezena(fiscaltext::mod11Remainder(d.left(13), 9)));
}

bool rr(QStringView d) {
    if (d.size() != 9 || !d.startsWith(u"24"))
        return false;
    int soma = 0;
    for (int i = 0; i < 8; ++i)
        soma += algarismo(d, i) * (i + 1);
    return confere(d, 8, soma % 9);
}

// The last digit of the remainder by 11.
int restoSP(int soma) {
    return soma % 11 % 10;
}

bool sp(QStringView d) {
    const auto primeiro = [](QStringView v) {
        return confere(v, 8, restoSP(somaComPesos(v, {1, 3, 4, 5, 6, 7, 8, 10})));
    };
    // A rural producer's registration: "P", eight digits, the check digit, three digits.
    if (d.startsWith(u'P'))
        return d.size() == 13 && fiscaltext::isDigits(d.mid(1).toString()) && primeiro(d.mid(1));
    return d.size() == 12 && primeiro(d) &&
           confere(d, 11, restoSP(somaComPesos(d, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool to(QStringView d) {
    if (d.size() == 9)
        return noveDigitos(d);
    // The older form of eleven digits: the third and fourth are the kind of company (rural producer,
    // industry and trade, rudimentary company, old register) and do not enter the check digit.
    if (d.size() != 11)
        return false;
    const QStringView tipo = d.mid(2, 2);
    if (tipo != u"01" && tipo != u"02" && tipo != u"03" && tipo != u"99")
        return false;
    const QString semTipo = d.left(2).toString() + d.mid(4, 6).toString();
    return confere(d, 10, digitoCiclico(semTipo));
}

struct Regra {
    const char* uf;
    bool (*valida)(QStringView digitos);
};

const Regra regras[] = {
    {"AC", ac},
    {"AL", al},
    {"AP", ap},
    {"AM", am},
    {"BA", ba},
    {"CE", [](QStringView d) { return noveDigitos(d); }},
    {"DF", df},
    {"ES", [](QStringView d) { return noveDigitos(d); }},
    {"GO", go},
    {"MA", [](QStringView d) { return noveDigitos(d, u"12"); }},
    {"MT", mt},
    {"MS", [](QStringView d) { return noveDigitos(d, u"28"); }},
    {"MG", mg},
    {"PA", [](QStringView d) { return noveDigitos(d, u"15"); }},
    {"PB", [](QStringView d) { return noveDigitos(d); }},
    {"PR", pr},
    {"PE", pe},
    {"PI", [](QStringView d) { return noveDigitos(d); }},
    {"RJ", rj},
    {"RN", rn},
    {"RS", rs},
    {"RO", ro},
    {"RR", rr},
    {"SC", [](QStringView d) { return noveDigitos(d); }},
    {"SP", sp},
    {"SE", [](QStringView d) { return noveDigitos(d); }},
    {"TO", to},
};

} // namespace

bool IEValida(const QString& ie, const QString& uf) {
    const QString sigla = uf.trimmed().toUpper();
    const Regra* regra = nullptr;
    for (const Regra& r : regras)
        if (sigla == QLatin1String(r.uf))
            regra = &r;
    if (!regra)
        return false;
    QString texto = ie.trimmed().toUpper();
    // A contributor exempt from registration is written so, in every state.
    if (texto == QLatin1String("ISENTO"))
        return true;
    texto.remove(u'.').remove(u'-').remove(u'/').remove(u' ');
    // Only the rural producers of SP have a letter in their registration.
    const bool rural = regra->valida == sp && texto.startsWith(u'P');
    if (!rural && !fiscaltext::isDigits(texto))
        return false;
    return regra->valida(texto);
}
