#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Text and number routines the fiscal messages rely on. None depends on the process locale.
namespace fiscaltext {

// Accented Latin letters become their plain letters by a fixed table (á -> a, Ç -> C, ñ -> n ...);
// every other character is kept.
QString removeAccents(const QString& text);

// The bytes read in the Windows code page of the older tables and answers (Windows-1252): 0x80 to
// 0x9F are its letters and marks (0x80 is "€", 0x93 and 0x94 the curly quotes), the five bytes it
// leaves undefined keep their value, every other byte is the Latin-1 character of that value.
QString fromWindows1252(const QByteArray& bytes);

// The text of a table an installation keeps (UTF-8, with or without its byte-order mark, or the
// Windows code page of the older tables), with its lines ended by "\n" alone.
QString textoDeTabela(QByteArray dados);

// "&", "<", ">", the double quote and the apostrophe as "&amp;", "&lt;", "&gt;", "&quot;", "&#39;".
QString escapeXml(const QString& text);

// The number with exactly `decimals` decimals, "." as separator, no thousands separator.
QString formatDecimal(double value, int decimals);

// At most `maxChars` characters of outside text, for a message: a longer text is cut and ends in
// "...", so a hostile answer cannot flood a message, a dialog or a log line.
QString excerpt(const QString& text, qsizetype maxChars = 200);

// True when the text is not empty and holds only the digits 0 to 9.
bool isDigits(const QString& text);

// The digits of the text, every other character dropped.
QString onlyDigits(const QString& text);

// Check digits of the federal taxpayer numbers, by the Receita Federal rules. The text must be
// exactly the 14 (CNPJ) or 11 (CPF) digits.
bool isValidCnpj(const QString& digits);
bool isValidCpf(const QString& digits);

// The weighted sum of the digits modulo 11: weights 2, 3, ... up to `maxWeight`, then 2 again,
// counted from the rightmost digit. The view must hold only the digits 0 to 9.
int mod11Remainder(QStringView digits, int maxWeight);
// The mod-11 check digit of the digits: 11 minus the remainder, or 0 when that is 0 or 1.
int mod11CheckDigit(QStringView digits, int maxWeight);

// True when the text has the form of an access key: exactly 44 digits. Only such a key may become
// part of a file name or a query.
bool hasAccessKeyForm(const QString& text);

// The IBGE code of a federal unit by its abbreviation (exact, upper case); -1 when there is none.
int ufCode(const QString& abbreviation);
// The abbreviation of a federal unit by its IBGE code; empty when there is none.
QString ufAbbreviation(int code);

} // namespace fiscaltext
