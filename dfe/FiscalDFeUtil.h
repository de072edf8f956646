#pragma once

#include "FiscalDFeSSLTypes.h"

#include <QString>

// True when the first 50 characters declare UTF-8 ("encoding" and then "utf-8", any case): such a
// text is already in its final encoding.
bool XMLDeclaraUTF8(const QString& xml);
// The text with a UTF-8 declaration in front, unless it declares UTF-8 already.
QString ComDeclaracaoUTF8(const QString& xml);

// The XML-DSig namespace and the algorithm identifiers the signatures use.
namespace xmldsig {
constexpr const char* ns = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* enveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
} // namespace xmldsig

// The empty signature block inserted into a document before it is signed: no blanks between
// elements, self-closed elements with a blank before "/>", empty elements as two tags.
QString ModeloAssinaturaXML(const QString& URI, bool comX509, const QString& IdSignature, TSSLDgst digest);

// The value of the id attribute of the element to sign: the text between the double quotes that
// follow `IdAttr` + "=" after the first "<" + docElement. Empty when there is no such attribute.
// Throws EFiscalDFeException when a quote is missing.
QString ExtrairURIDoElemento(const QString& XML, const QString& docElement, const QString& IdAttr);

// True when the text already carries an XML signature ("<signature" in any letter case); such a
// text is never encoded again.
bool XMLContemAssinatura(const QString& xml);

// The state and name of an IBGE municipality code, from the municipality table (its cache file
// "FiscalIBGE.txt" lives in `pasta`, or in the program's own folder when `pasta` is blank). Both
// results are empty when the code's state prefix is not valid or the code is unknown; with
// `levantarErro`, a lookup that fails (rather than finding nothing) raises EFiscalDFeException.
void DadosDoMunicipio(int codigo, QString& uf, const QString& pasta, QString& municipio, bool levantarErro);
