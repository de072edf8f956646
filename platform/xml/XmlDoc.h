#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>

// libxml2 documents owned once, parsed the safe way, and the few whole-document operations the
// fiscal layers need. Parsing never expands entities, loads a DTD or touches the network.
namespace xml {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Collects the errors libxml2 reports during one operation on this thread.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool any() const { return m_code != 0; }
    int code() const { return m_code; }
    // The last error's message, trimmed.
    const QString& message() const { return m_message; }
    // " --> code - message" when an error was seen, else empty.
    QString suffix() const;

    static void record(void* self, const xmlError* error);

private:
    int m_code = 0;
    QString m_message;
    void* m_previousContext = nullptr;
    xmlStructuredErrorFunc m_previousHandler = nullptr;
};

// Parses UTF-8 bytes; null when they are not well-formed. Call inside an ErrorCapture to learn why.
DocPtr parse(const QByteArray& utf8);

// Inclusive Canonical XML 1.0 without comments of the whole document; empty on failure.
QByteArray canonicalize(xmlDoc* doc);

// The document as bytes, with its XML declaration, no indentation, empty elements written as an
// opening and a closing tag.
QByteArray serialize(xmlDoc* doc);

// First element, in document order from `from` (itself first), whose local name is `name`.
xmlNode* findElement(xmlNode* from, const char* name);

// Refuses network access for every document and schema the process loads (schemas include other
// schema files; those may only come from disk).
void forbidNetwork();

} // namespace xml
