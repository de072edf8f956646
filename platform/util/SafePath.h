#pragma once

#include <QString>

// Outside text (an issuer's name, a note number) made into exactly one file or folder name: path
// separators and control characters become "_", and a name that would mean "here" or "up" ("." or
// "..", also with trailing dots or blanks) is replaced, so the result can never leave its folder.
// A name longer than a file system takes for one component is cut to fit, on a character boundary.
QString safePathComponent(const QString& name);

// The most bytes (in UTF-8) that the common file systems take for one file or folder name.
inline constexpr qsizetype maxPathComponentBytes = 255;
