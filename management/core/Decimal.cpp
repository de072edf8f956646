/*
 * Turns text and doubles into whole ten-thousandths and back, rounding in integer arithmetic
 * alone. Both double conversions pass through decimal text, so the parser's rules on range and
 * places also decide which doubles are accepted. Unacceptable input yields nothing rather than a
 * rounded value.
 */
#include "Decimal.h"

#include <QLocale>

#include <algorithm>

namespace {

// No value goes past 10^13 (the largest share the allocation accepts), so sums of shares stay far
// from the integer's limit.
constexpr std::int64_t limite = std::int64_t{100000000000000000};

// Rounds units to whole hundredths; `par` decides a tie.
std::int64_t arredondar(std::int64_t unidades, bool par) {
    constexpr std::int64_t passo = 100; // one hundredth in ten-thousandths
    const bool negativo = unidades < 0;
    // The magnitude is rounded and the sign restored last, so negative amounts mirror positive
    // ones.
    const std::int64_t a = negativo ? -unidades : unidades;
    std::int64_t q = a / passo;
    const std::int64_t resto = a % passo;
    // With 2250 units, q is 22 and resto 50: `par` keeps the even 22 (2200), otherwise 23 (2300).
    if (resto > passo / 2 || (resto == passo / 2 && (!par || q % 2 != 0)))
        ++q;
    const std::int64_t r = q * passo;
    return negativo ? -r : r;
}

} // namespace

std::optional<Decimal> Decimal::deTexto(const QString& texto) {
    const QString t = texto.trimmed();
    qsizetype i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negativo = t[i] == u'-';
        ++i;
    }
    std::int64_t inteiro = 0;
    std::int64_t fracao = 0;
    int lugares = 0;
    int digitos = 0;
    bool separador = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'.' || c == u',') {
            if (separador)
                return std::nullopt;
            separador = true;
            continue;
        }
        // isDigit also accepts digits of other scripts, which the subtraction below would misread.
        if (!c.isDigit() || c.unicode() > u'9')
            return std::nullopt;
        const int d = c.unicode() - u'0';
        ++digitos;
        if (separador) {
            if (++lugares > casas)
                return std::nullopt;
            fracao = fracao * 10 + d;
        } else {
            inteiro = inteiro * 10 + d;
            // Checked at each digit, so neither the next multiplication by ten nor the final
            // scaling can overflow.
            if (inteiro > limite / escala)
                return std::nullopt;
        }
    }
    if (digitos == 0)
        return std::nullopt;
    // Pads the fraction to four places: "1,5" gives fracao 5, then 5000, hence 15000 units.
    for (int k = lugares; k < casas; ++k)
        fracao *= 10;
    const std::int64_t u = inteiro * escala + fracao;
    return deUnidades(negativo ? -u : u);
}

std::optional<Decimal> Decimal::deDouble(double valor) {
    // NaN differs from itself; infinities fail the range tests.
    if (!(valor == valor) || valor > static_cast<double>(limite / escala) ||
        valor < -static_cast<double>(limite / escala))
        return std::nullopt;
    // Format 'f' avoids exponents, which deTexto refuses.
    return deTexto(QString::number(valor, 'f', QLocale::FloatingPointShortest));
}

Decimal Decimal::RoundTo2() const {
    return deUnidades(arredondar(m_unidades, true));
}

Decimal Decimal::SimpleRound2() const {
    return deUnidades(arredondar(m_unidades, false));
}

QString Decimal::texto(int lugares) const {
    lugares = std::clamp(lugares, 0, casas);
    const bool negativo = m_unidades < 0;
    const std::int64_t a = negativo ? -m_unidades : m_unidades;
    QString s = QString::number(a / escala);
    if (lugares > 0) {
        // Zero padding keeps leading zeros: 10050 units give "0050", so two places read "1.00".
        QString f = QStringLiteral("%1").arg(a % escala, casas, 10, QLatin1Char('0'));
        s += u'.' + f.left(lugares);
    }
    return negativo && a != 0 ? u'-' + s : s;
}

double Decimal::paraDouble() const {
    return texto().toDouble();
}
