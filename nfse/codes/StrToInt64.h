#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace nfse {

// The strict integer reading of texts that carry codes: leading spaces (the space character only)
// are skipped, one "+" or "-" may follow, then decimal digits or, introduced by "$", "x", "X", "0x"
// or "0X", hexadecimal digits (at most 16 significant ones, read as the 64-bit pattern). Nothing may
// follow the last digit. Raises EConvertError "'<text>' is not a valid integer value" otherwise,
// also for a decimal value outside the signed 64-bit range.
std::int64_t StrToInt64(const QString& text);

// The same reading without raising; with `hexadecimal` false the prefixes are not accepted.
std::optional<std::int64_t> lerInt64(QStringView text, bool hexadecimal = true);

} // namespace nfse
