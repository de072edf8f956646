#pragma once

#include <QByteArray>
#include <QString>

// Writes `data` to `path` through a temporary file in the same folder and a rename, so a crash or a
// full disk never leaves half a file behind. Creates the folder when missing. Throws Exception.
void saveFileAtomically(const QString& path, const QByteArray& data);

// Like saveFileAtomically, but never replaces a file: when `path` is taken the data goes to a free
// name beside it, a counter before the extension ("name-2.xml", "name-3.xml", …) one past a taken
// number, even when another writer picks names in the same folder at the same moment. The cost does
// not grow with the names already there. Returns the path written.
QString saveNewFileAtomically(const QString& path, const QByteArray& data);

// Like saveFileAtomically, but the file is owner-only (0600) from its first byte: for files that
// hold secrets, even enciphered ones.
void saveFilePrivately(const QString& path, const QByteArray& data);
