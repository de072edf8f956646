#pragma once

#include <QString>

// Outside text (an issuer's name, a note number) made into exactly one file or folder name: path
// separators and control characters become "_", and a name that would mean "here" or "up" ("." or
// "..", also with trailing dots or blanks) is replaced, so the result can never leave its folder.
QString safePathComponent(const QString& name);
