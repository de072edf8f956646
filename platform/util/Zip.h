#pragma once

#include <QString>

// Writes a new zip archive at `archivePath` holding the file `sourceFile` under `entryName`, with
// Deflate compression. Throws Exception with libzip's reason when the archive cannot be written;
// no half-written archive is left behind.
void zipSingleFile(const QString& archivePath, const QString& entryName, const QString& sourceFile);

#include <QStringList>

// Bounds of an extraction, so that a crafted archive cannot fill the disk.
struct LimitesExtracao {
    qint64 maxBytes = 512LL * 1024 * 1024; // uncompressed bytes of all entries together
    int maxEntradas = 10000;
};

// Extracts every entry of the zip archive at `arquivo` into the existing folder `destino`, keeping
// the paths inside the archive, and returns the relative paths of the files written. The whole
// archive is refused first (Exception with the reason, nothing written) when any entry has an
// absolute path, a drive, a backslash or a ".." step, is a link, a device or anything other than a
// file or a folder, or when the entries or their sizes pass `limites`; an entry that turns out
// larger than it declared stops the extraction with an Exception (what was written stays for the
// caller to remove). A file keeps the executable bit the archive gives it; a file whose permissions
// cannot be set stops the extraction with an Exception too.
QStringList extrairZip(const QString& arquivo, const QString& destino, const LimitesExtracao& limites);
