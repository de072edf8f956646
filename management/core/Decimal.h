#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// An amount of money, quantity or percentage held exactly, in ten-thousandths (the four places of
// the server's decimal columns), so that sums, limits and the two-place roundings of the cost-centre
// shares never meet the representation error of binary floating point.
class Decimal {
public:
    static constexpr int casas = 4;
    static constexpr std::int64_t escala = 10000;

    constexpr Decimal() = default;
    static constexpr Decimal deUnidades(std::int64_t unidades) {
        Decimal d;
        d.m_unidades = unidades;
        return d;
    }
    static constexpr Decimal deInteiro(std::int64_t valor) { return deUnidades(valor * escala); }

    // Text as the server or a user writes a number: an optional sign, digits, one decimal
    // separator ("." or ","), at most four places. Empty or anything else: nothing.
    static std::optional<Decimal> deTexto(const QString& texto);
    // A number that the in-memory tables carry as a double: taken through the shortest text that
    // reads back as the same double, which is the server's own text for every value of at most
    // fifteen significant digits. Nothing when that text has more than four places.
    static std::optional<Decimal> deDouble(double valor);

    std::int64_t unidades() const { return m_unidades; }
    bool zero() const { return m_unidades == 0; }

    // Rounded to two places, a tie going to the even neighbour (0.125 -> 0.12, 0.135 -> 0.14).
    Decimal RoundTo2() const;
    // Rounded to two places, a tie going away from zero (0.125 -> 0.13, -0.125 -> -0.13).
    Decimal SimpleRound2() const;

    // Plain text with `lugares` places (0 to 4), "." as separator, further places cut (round
    // first): for the server, the number boxes and the tests.
    QString texto(int lugares = casas) const;
    // The value for a numeric field of the in-memory tables, at the boundary of a write.
    double paraDouble() const;

    friend constexpr Decimal operator+(Decimal a, Decimal b) {
        return deUnidades(a.m_unidades + b.m_unidades);
    }
    friend constexpr Decimal operator-(Decimal a, Decimal b) {
        return deUnidades(a.m_unidades - b.m_unidades);
    }
    friend constexpr auto operator<=>(Decimal a, Decimal b) = default;

private:
    std::int64_t m_unidades = 0;
};
