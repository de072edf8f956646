#pragma once

#include <QString>

// Text and number routines the fiscal messages rely on. None depends on the process locale.
namespace fiscaltext {

// Accented Latin letters become their plain letters by a fixed table (á -> a, Ç -> C, ñ -> n ...);
// every other character is kept.
QString removeAccents(const QString& text);

// "&", "<", ">", the double quote and the apostrophe as "&amp;", "&lt;", "&gt;", "&quot;", "&#39;".
QString escapeXml(const QString& text);

// The number with exactly `decimals` decimals, "." as separator, no thousands separator.
QString formatDecimal(double value, int decimals);

// True when the text is not empty and holds only the digits 0 to 9.
bool isDigits(const QString& text);

// The digits of the text, every other character dropped.
QString onlyDigits(const QString& text);

// Check digits of the federal taxpayer numbers, by the Receita Federal rules. The text must be
// exactly the 14 (CNPJ) or 11 (CPF) digits.
bool isValidCnpj(const QString& digits);
bool isValidCpf(const QString& digits);

} // namespace fiscaltext
