#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// XML documents owned once, parsed the safe way, and the few operations the fiscal layers need:
// canonical forms, in-place edits for signing, serialisation and schema validation. Parsing never
// expands entities, loads a DTD or touches the network. The XML library stays behind this header.
namespace xml {

class Document;
struct NodeAccess;
[[nodiscard]] QString validate(const Document& doc, const QString& schemaPath);

// A node of a Document: valid while its document lives and the node stays in it. A default handle
// is null and converts to false; moving through a null handle gives null again.
class Node {
public:
    Node() = default;
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const Node&) const = default;

    bool isElement() const;
    QByteArray localName() const;
    // The namespace the node is in; empty when none.
    QByteArray namespaceUri() const;

    Node parent() const;
    Node firstChild() const;
    Node lastChild() const;
    Node next() const;
    Node previous() const;
    // The first element, in document order from this node (itself first), whose local name is `name`.
    Node find(const char* name) const;

    // All the text inside, as written.
    QString text() const;
    // Replaces what the node holds with this text (escaped when written).
    void setText(const QByteArray& utf8);
    // The attribute's value; empty when the node has none of that name.
    QString attribute(const char* name) const;

    // Inclusive Canonical XML 1.0 without comments of this element and everything in it, carrying
    // every namespace (and xml: attribute) in scope from its ancestors, as the standard defines the
    // canonical form of a document subset. Empty on failure.
    QByteArray canonical() const;
    // The node's document carries a document type declaration (<!DOCTYPE>), where entities live.
    bool inDocumentWithDtd() const;

    struct Library; // the library's own node type; never defined here

private:
    friend struct NodeAccess;
    explicit Node(Library* node)
        : m_node(node) {}
    Library* m_node = nullptr;
};

class Document {
public:
    Document() = default;

    // Parses UTF-8 bytes. A null document when they are not a well-formed document with a root
    // element; then `error`, when given, receives " --> code - message" of the last problem seen.
    static Document parse(const QByteArray& utf8, QString* error = nullptr);
    // Parses a web page's HTML (UTF-8) the way a browser forgives it: unclosed and misnested tags
    // are mended, tag names read in lower case, and the html, head and body elements are supplied
    // when the text lacks them. Null only for empty input. Nothing is fetched.
    static Document parseHtml(const QByteArray& utf8);
    // The document came from parseHtml.
    bool isHtml() const;

    explicit operator bool() const { return m_doc != nullptr; }
    Document copy() const;
    Node root() const;

    // Inclusive Canonical XML 1.0 without comments of the whole document; empty on failure.
    QByteArray canonical() const;
    // The document as bytes, with its XML declaration, no indentation, empty elements written as an
    // opening and a closing tag.
    QByteArray serialize() const;

    // Takes the node and everything in it out of the document.
    void remove(Node node);
    // Appends copies of the children of `source` (of any document) to `parent`; returns the first
    // element copied, null when none was.
    Node appendCopiesOfChildren(Node parent, Node source);
    // Each line break inside a text value (CR, LF or CRLF) becomes one space.
    void lineBreaksToSpaces();

    struct Library; // the library's own document type; never defined here

private:
    friend QString validate(const Document& doc, const QString& schemaPath);
    struct Free {
        void operator()(Library* doc) const;
    };
    explicit Document(Library* doc)
        : m_doc(doc) {}
    std::unique_ptr<Library, Free> m_doc;
};

// Validates the document against the XML Schema in the file `schemaPath`. Empty when valid, else the
// reason: " --> code - message" of the last validation error, or the schema's own problem. Schemas
// include other schema files; those may only come from disk.
[[nodiscard]] QString validate(const Document& doc, const QString& schemaPath);
// The same for bytes, which must first parse; when they don't, the reason begins
// "Erro: Falha ao interpretar o XML".
[[nodiscard]] QString validate(const QByteArray& utf8, const QString& schemaPath);

// Refuses network access for every document and schema the process loads.
void forbidNetwork();

} // namespace xml
