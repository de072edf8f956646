#pragma once

#include <QString>

namespace nfse {

// A paged query asks at most this many pages: a service that keeps announcing a next page is not
// asked forever.
constexpr int kMaxPaginasPorConsulta = 100;

// Why a paged query stopped while its service still announced page `proxima`: the page received
// brought no note that an earlier page had not, or the query reached its limit of pages.
inline QString PaginacaoSemNotasNovas(int pagina, int proxima) {
    return QStringLiteral("Consulta encerrada na página %1: ela não trouxe notas novas, e o serviço "
                          "ainda anunciava a página %2.")
        .arg(pagina)
        .arg(proxima);
}

inline QString PaginacaoNoLimite(int proxima) {
    return QStringLiteral(
               "Consulta encerrada no limite de %1 páginas; o serviço ainda anunciava a página %2.")
        .arg(kMaxPaginasPorConsulta)
        .arg(proxima);
}

} // namespace nfse
