#pragma once

#include <QString>

// The pieces of SQL text the program builds from values. User text enters SQL only through these;
// the entity layer escapes the finished statement for the path.
namespace SqlText {

// 'text' with every quote doubled. Throws Exception for control characters, which no stored
// value holds and which could only confuse the statement.
QString QuotedStr(const QString& text);

// A LIKE pattern that finds `text` anywhere: '%text%', with the text's own %, _ and [ taken
// literally.
QString LikeContains(const QString& text);

// An id as SQL text: only ever digits.
QString Id(qint64 id);
// An id kept as text (the login record keeps them so) read back as a number. Throws Exception when
// the text is not an integer, so nothing else can reach the statement.
qint64 IdDeTexto(const QString& text);

} // namespace SqlText
