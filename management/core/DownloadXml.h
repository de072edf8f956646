#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "Tarefas.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The authorised XML of a note written into a folder the user chose: "<key>-NFe.xml", written
// atomically. The key comes from server data, so only a 44-digit access key names a file.
namespace DownloadXml {

// What a download did: whether it ended without an error, how many files it wrote and how many
// notes it left out because their key is no access key.
struct Resultado {
    bool ok = true;
    int gravados = 0;
    int semChave = 0;
};

// True when `chave` can name a file: 44 digits.
bool chaveValida(const QString& chave);

// folder/<key>-NFe.xml, replacing a file already there. Throws Exception when it cannot be written.
// The key must be valid (chaveValida).
QString gravar(const QString& pasta, const QString& chave, const QByteArray& xml);

// The line added to the success message when notes were left out for their key; empty when none.
QString avisoSemChave(int semChave);

// A note of the received list whose authorised XML is asked for.
struct Nota {
    qint64 id = 0;
    QString chave;
};

// The read of a note's authorised XML (file type "1") in NFE_XML.
QString sqlXmlNota(qint64 nfeId);

// Whether the note has its authorised XML on the server, and the field that holds it in `campo`.
// A read that fails counts as no XML (the cause goes to the server's log).
bool getXMLNota(const TRestServerConfig& servidor, qint64 nfeId, QByteArray& campo);

// The pause between a file written and the read of the next note.
inline constexpr std::chrono::milliseconds intervaloEntreArquivos{200};

// Writes the authorised XML of each note into `pasta` (a worker's work), pausing
// intervaloEntreArquivos after each file written before the next note. A note whose XML cannot be
// read or is absent is skipped; a note whose key is no access key is counted and skipped; an XML that
// cannot be decoded or written ends the walk as a failure, keeping the files written. A stop request
// ends the walk before the next note, cutting a pause short; the files written stay.
Resultado DownloadXMLSelecionados(const TRestServerConfig& servidor, const QString& pasta,
                                  const QList<Nota>& notas, const PedidoDeParada& parada);

// Writes one issued note's authorised XML, the field `campo` of its row (none: the note has no XML,
// nothing is written and the download still succeeds), into `pasta` (a worker's work).
Resultado DownloadXMLNota(const TRestServerConfig& servidor, const QString& pasta, const QString& chave,
                          const std::optional<QByteArray>& campo);

} // namespace DownloadXml
