#pragma once

#include <QByteArray>
#include <QString>

// Writes `data` to `path` through a temporary file in the same folder and a rename, so a crash or a
// full disk never leaves half a file behind. Creates the folder when missing. Throws Exception.
void saveFileAtomically(const QString& path, const QByteArray& data);
