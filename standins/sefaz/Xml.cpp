/*
 * Turns bytes into a libxml2 tree, walks it by namespace and local name, and turns parts of it
 * back into text. parse hands out an owning Document; find, child and children return plain
 * pointers into that tree, valid only while the Document lives. The lookups accept a null node and
 * answer null or empty, so calls can be chained without a check at each step.
 */
#include "Xml.h"

#include <libxml/parser.h>

#include <cstring>

namespace sefaz::xml {

namespace {

const char* chars(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

} // namespace

Document parse(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return nullptr;
    Document doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "pedido.xml", nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A DOCTYPE, even an empty one, leaves an internal subset on the document, which is how it is
    // noticed here. Returning null frees the tree.
    if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get()))
        return nullptr;
    return doc;
}

bool is(const xmlNode* node, const char* localName, const char* ns) {
    // Namespaces are compared by URI, so the prefix a sender chose does not matter; an element in
    // no namespace never matches.
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(chars(node->ns->href), ns) == 0 && std::strcmp(chars(node->name), localName) == 0;
}

xmlNode* find(xmlNode* from, const char* localName, const char* ns) {
    if (!from)
        return nullptr;
    if (is(from, localName, ns))
        return from;
    // Depth first: a match deep inside the first child wins over the second child itself.
    for (xmlNode* node = from->children; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            if (xmlNode* found = find(node, localName, ns))
                return found;
    return nullptr;
}

xmlNode* child(xmlNode* parent, const char* localName, const char* ns) {
    for (xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (is(node, localName, ns))
            return node;
    return nullptr;
}

std::vector<xmlNode*> children(xmlNode* parent) {
    std::vector<xmlNode*> out;
    for (xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            out.push_back(node);
    return out;
}

QString text(const xmlNode* element) {
    if (!element)
        return QString();
    const ::xml::Chars content(xmlNodeGetContent(element));
    return QString::fromUtf8(chars(content.get()));
}

QString childText(xmlNode* parent, const char* localName, const char* ns) {
    return text(child(parent, localName, ns));
}

QString attribute(const xmlNode* element, const char* name) {
    if (!element)
        return QString();
    const ::xml::Chars value(xmlGetProp(element, reinterpret_cast<const xmlChar*>(name)));
    // A missing attribute gives a null string, an empty one a string that is empty but not null.
    return QString::fromUtf8(chars(value.get()));
}

QByteArray serialize(const xmlNode* element) {
    // Copied into a document of its own, the element gets the declarations of the namespaces it
    // inherited, so the text is right wherever it is pasted. (Reconciling the namespaces on top
    // would be wrong: it moves the signature's own default namespace up under an invented prefix.)
    Document holder(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(element), holder.get(), 1);
    if (!copy)
        return QByteArray();
    // From here holder owns the copy and frees it; the caller's tree is untouched.
    xmlDocSetRootElement(holder.get(), copy);
    const ::xml::BufferPtr buffer(xmlBufferCreate());
    // The last 0 turns formatting off: added blanks would change the content a signature's digest
    // covers.
    if (xmlNodeDump(buffer.get(), holder.get(), copy, 0, 0) < 0)
        return QByteArray();
    return QByteArray(chars(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

QByteArray escape(const QString& text) {
    QByteArray out;
    // The bytes of a multi-byte UTF-8 character are all above 0x7F, so they pass through
    // unchanged. Quotes stay as they are, so the result suits element content, not attribute
    // values.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace sefaz::xml
