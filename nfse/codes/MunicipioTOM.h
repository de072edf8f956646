#pragma once

#include <QString>

// A municipality's IBGE code and its TOM code (the federal revenue's code, which some municipal
// NFS-e services expect), both ways, from tables compiled into the program. Safe from any thread.
namespace nfse {

// The TOM code as four digits ("0033"). A code without an entry gives its own decimal text when it
// lies in 1 to 9999, else the empty text.
QString IBGEToCodMunicipioTOM(int codigoIbge);

// The seven-digit IBGE code of a TOM code ("0033" and "33" alike), or "-1" when no municipality has
// it. Raises EConvertError when the text is not an integer (StrToInt64).
QString CodMunicipioTOMToIBGE(const QString& codigoTom);

} // namespace nfse
