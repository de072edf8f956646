#pragma once

#include <QByteArray>
#include <QString>

#include "XmlOwners.h"

#include <libxml/tree.h>

#include <memory>
#include <vector>

// The little of libxml2 the stand-in needs to read requests and ledger documents and to copy
// elements of the latter into its answers.
namespace sefaz::xml {

inline constexpr const char* nfeNamespace = "http://www.portalfiscal.inf.br/nfe";
inline constexpr const char* cteNamespace = "http://www.portalfiscal.inf.br/cte";

using Document = ::xml::DocPtr;

// Reads XML held in memory. Nothing is fetched, no entity is expanded and a document type
// declaration is refused outright: SOAP messages carry none, and one is only good for entity tricks.
// Null when the text is not a well-formed document.
Document parse(const QByteArray& bytes);

// Whether the node is an element with this local name in the NF-e namespace (or `ns`).
bool is(const xmlNode* node, const char* localName, const char* ns = nfeNamespace);
// The first such element at or below `from`, in document order.
xmlNode* find(xmlNode* from, const char* localName, const char* ns = nfeNamespace);
// The first such element among the children of `parent`.
xmlNode* child(xmlNode* parent, const char* localName, const char* ns = nfeNamespace);
// The child elements, whatever their names, in order.
std::vector<xmlNode*> children(xmlNode* parent);

// The text inside an element, as written (no trimming: the services accept no stray blanks).
QString text(const xmlNode* element);
QString childText(xmlNode* parent, const char* localName, const char* ns = nfeNamespace);
QString attribute(const xmlNode* element, const char* name);

// The element with everything in it, as XML text that stands on its own: the namespaces it uses
// that were declared further up are declared on it.
QByteArray serialize(const xmlNode* element);

// Text made safe to put between tags.
QByteArray escape(const QString& text);

} // namespace sefaz::xml
