#pragma once

#include <QString>

#include <string_view>

// The firm's server collation for text columns: no accents, no case, no trailing blanks.
namespace collation {

// A text as the collation sees it: accents taken off, trailing blanks dropped, case folded.
QString fold(const QString& s);

// Orders two UTF-8 texts as the collation does (negative, zero, positive). Plain ASCII on both
// sides, what almost every key and code column holds, is compared in place; anything else goes
// through fold(). Both ways give the same order.
int compare(std::string_view a, std::string_view b);
// The same order, always through fold().
int compareFolded(std::string_view a, std::string_view b);

} // namespace collation
