#pragma once

#include <QString>
#include <QStringList>

// The four positional arguments with which the management window hands one NF-e to Zededa. The
// three ids go into SQL text, so each must be a decimal integer above zero before anything else
// happens; the key is typed into the portal page, so it must be the 44 digits of an access key.
struct ArgumentosZededa {
    QString chave;
    qint64 idEmpresa = 0;
    qint64 idNFe = 0;
    qint64 idUsuario = 0;

    // Reads the arguments that follow the program's name (a missing one reads as empty text; a
    // fifth one is refused). Throws Exception naming the first bad argument; nothing has then been
    // read or sent.
    static ArgumentosZededa ler(const QStringList& argumentos);
};
