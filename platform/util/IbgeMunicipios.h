#pragma once

#include <QString>

#include <optional>

struct Municipio {
    int codigo = 0; // IBGE, 7 digits
    QString uf;
    QString nome;
    int tom = 0; // federal revenue (TOM/SIAFI) code, 0 when unknown
};

// The IBGE municipality table: built into the program, kept also as the cache file
// "FiscalIBGE.txt" in the folder the caller names. Nothing is ever downloaded. Safe from any thread.
namespace ibge {

// The municipality of an IBGE code. The cache file of `cacheFolder` is read when present and
// readable, else the built-in table is used and the cache written (a failure to write it is not an
// error).
std::optional<Municipio> municipioPorCodigo(int codigo, const QString& cacheFolder);

constexpr const char* cacheFileName = "FiscalIBGE.txt";

} // namespace ibge
