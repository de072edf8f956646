#pragma once

// Whether one event document of the distribution already has its processing row.
//
// A processing row keeps no NSU, and the note's key with the event code does not tell one event
// from another: a note can have several events of one type (correction letters numbered 1, 2, …),
// and a code the server's event table lacks is stored empty. What does tell them apart is the
// event document the row keeps, so a document met again is matched against the documents stored
// for its key.

#include "Rest.Conexao.Tarvelin.h"

#include <QByteArray>
#include <QString>

namespace EventoArquivado {

// The document's canonical form (Canonical XML, without comments), in which two copies of one
// document are equal whatever their declaration, line breaks or packing; empty when `xml` is not a
// well-formed document.
QByteArray formaCanonica(const QByteArray& xml);

// The document held in the stored bytes of an NFPROC_XML_EVENTO value: either the event's XML or a
// zip archive holding it.
QByteArray documentoArmazenado(const QByteArray& armazenado);

// The NFPROC_ID of the company's row of type `tipo` for `chave` whose stored event is the document
// `xml`; 0 when there is none. Throws when the server cannot be read.
qint64 linhaDoEvento(const TRestServerConfig& servidor, const QString& idEmpresa, const QString& tipo,
                     const QString& chave, const QString& xml);

} // namespace EventoArquivado
