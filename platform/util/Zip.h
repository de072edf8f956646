#pragma once

#include <QString>

// Writes a new zip archive at `archivePath` holding the file `sourceFile` under `entryName`, with
// Deflate compression. Throws Exception with libzip's reason when the archive cannot be written;
// no half-written archive is left behind.
void zipSingleFile(const QString& archivePath, const QString& entryName, const QString& sourceFile);
