#pragma once

#include <QString>

// Copies the XML of the company's newly received NF-e into its supplier-XML folder, one sub-folder
// per year, month and issuer, and marks each copied note as integrated on the server.
class CopiaXmlFornecedor {
public:
    // Does nothing when `pasta` does not exist or the read fails. Returns the number of files written.
    static int copiar(const QString& idEmpresa, const QString& pasta);

    // Where the note of `chave` from `emitente` goes under `pasta`; empty when the key is not 44 digits.
    static QString arquivoDaNota(const QString& pasta, const QString& chave, const QString& emitente);
};
