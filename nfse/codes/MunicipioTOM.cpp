#include "MunicipioTOM.h"

#include "StrToInt64.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace nfse {

namespace {

struct ParIbgeTom {
    int ibge;
    int tom;
};

struct GrupoUf {
    int primeiro;
    int ultimo;
    const ParIbgeTom* pares;
    int quantidade;
};

// gruposUf: one sorted array of pairs per state, with the state's first and last IBGE code;
// ibgePorTom: the IBGE code of every TOM value 0 to 9997, 0 where no municipality has it.
#include "MunicipioTOMTabela.inc"

} // namespace

QString IBGEToCodMunicipioTOM(int codigoIbge) {
    const auto* grupo =
        std::find_if(std::begin(gruposUf), std::end(gruposUf), [codigoIbge](const GrupoUf& g) {
            return codigoIbge >= g.primeiro && codigoIbge <= g.ultimo;
        });
    if (grupo != std::end(gruposUf)) {
        const ParIbgeTom* fim = grupo->pares + grupo->quantidade;
        const auto* par = std::lower_bound(grupo->pares, fim, codigoIbge,
                                           [](const ParIbgeTom& p, int codigo) { return p.ibge < codigo; });
        if (par != fim && par->ibge == codigoIbge)
            return QStringLiteral("%1").arg(par->tom, 4, 10, QLatin1Char('0'));
    }
    if (codigoIbge >= 1 && codigoIbge <= 9999)
        return QString::number(codigoIbge);
    return {};
}

QString CodMunicipioTOMToIBGE(const QString& codigoTom) {
    // The whole 64-bit value is range-checked: a larger number must not alias a small code.
    const std::int64_t tom = StrToInt64(codigoTom);
    if (tom < 0 || tom >= static_cast<std::int64_t>(std::size(ibgePorTom)) || ibgePorTom[tom] == 0)
        return QStringLiteral("-1");
    return QString::number(ibgePorTom[tom]);
}

} // namespace nfse
