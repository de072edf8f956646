#pragma once

#include <QDateTime>
#include <QStringList>

class Database;

// The firm's back office, as the stand-in plays it: it takes over the complete rows of the
// processing queue and files them as the notes, items, XML files and events the management windows
// list, and it settles the manifestations the management window recorded.
//
// Its rules:
// - A queue row in state "N" is taken; once filed it is marked "S" (closed, integrated), a state
//   none of the client's passes selects, so a row is never taken twice; the consultation's
//   download pop-up then answers that the key is already integrated. Rows in "P" or "F" are the
//   client's, and so are the event rows it closed "S" without XML: all are left alone.
// - A note is found by company, kind and access key, so a document met twice updates its one note.
//   Items and the authorised XML are written only while the note has none; the user's work on them
//   is never overwritten.
// - Each pass files the documents before the events. An event of a note not yet filed waits in the
//   queue until the note is, unless the row carries the note's XML, from which the note is filed.
// - An NF-e event queued twice is filed once: the back office keeps, in a table of its own, the
//   company, note key, type and sequence of each NF-e event it filed.
// - A row that cannot be read (XML that does not parse, a document of the wrong kind) stays "N",
//   is reported, and does not stop the others.
// - Events the management window recorded (`NFE_EVENTOS_INTEGRADO` "N") set the note's
//   manifestation state and are marked "S". A ciência never replaces a concluded manifestation.
class BackOffice {
public:
    explicit BackOffice(Database& db);

    struct Resultado {
        int integrados = 0;    // queue rows filed now
        int aguardando = 0;    // event rows whose note is not filed yet
        int eventos = 0;       // recorded events settled now
        QStringList problemas; // one line per row left because it could not be read
    };

    // One integration over every company's queue; `agora` stamps the rows it writes.
    Resultado integrar(const QDateTime& agora = QDateTime::currentDateTime());

private:
    Database& m_db;
};
