#pragma once

#include <QString>
#include <QStringList>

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

// True when `nome` can stand in SQL as a bare name (a sequence, table or column): ASCII letters,
// digits and underscores, starting with a letter, at most 128 characters.
bool IdentificadorValido(const QString& nome);
// `nome` as it enters SQL; throws Exception when it is not a bare name.
QString Identificador(const QString& nome);

// A sort or search column chosen by the user: `nome` when it is one of `permitidas` (compared
// without regard to case; the list's own spelling is returned). Throws Exception otherwise, so a
// grid can never send a column it did not offer.
QString Coluna(const QString& nome, const QStringList& permitidas);

} // namespace SqlText
