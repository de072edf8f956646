#pragma once

#include <QString>

namespace nfse {

// Writes the copy of an ABRASF schema that one municipality's service validates against: the
// official file `origem` as it is (`opcao` empty), with its own namespace (target and default)
// replaced by the municipality's ("--namespace=URI"), or with no namespace at all
// ("--sem-namespace"). The schemas it imports are copied beside it. Empty on success, else why not.
QString GerarSchemaMunicipio(const QString& origem, const QString& destino, const QString& opcao);

} // namespace nfse
