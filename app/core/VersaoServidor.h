#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QString>

// The newest program version the application server offers, and whether it is another one than
// this program's.
class VersaoServidor {
public:
    // The server's newest version above 4.99; empty when there is none. Throws EErroLeitura when the
    // read fails (the caller then skips the check).
    static QString ler(const TRestServerConfig& servidor);

    // True when `doServidor` names another version than `nossa`; a number is compared as a number,
    // so "6.5" and "6.50" are the same.
    static bool diferente(const QString& doServidor, const QString& nossa);
};
