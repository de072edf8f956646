#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QString>
#include <QStringList>

// Copies the XML of the company's newly received NF-e into its supplier-XML folder, one sub-folder
// per year, month and issuer, and marks each copied note as integrated on the server.
class CopiaXmlFornecedor {
public:
    struct Resultado {
        int gravados = 0; // files written
        // Why the notes could not be read (nothing was copied); empty when they were.
        QString falhaLeitura;
        // One line per copied note whose integrated mark the server did not take: its file is
        // written, but the note will be offered again by the next copy.
        QStringList naoMarcadas;
        // The text to show or log when the read failed or some mark was refused; empty when all went
        // well.
        QString aviso() const;
    };

    // Does nothing when `pasta` does not exist or the company id is not a number. A failed read and
    // each refused mark are logged and reported in the result; a refused mark does not stop the copy
    // of the other notes.
    static Resultado copiar(const TRestServerConfig& servidor, const QString& idEmpresa,
                            const QString& pasta);

    // Where the note of `chave` from `emitente` goes under `pasta`; empty when the key is not 44 digits.
    static QString arquivoDaNota(const QString& pasta, const QString& chave, const QString& emitente);
};
