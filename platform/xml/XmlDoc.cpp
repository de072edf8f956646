#include "XmlDoc.h"

#include "XmlOwners.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libxml/HTMLparser.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace xml {

namespace {

QString fromXml(const xmlChar* s) {
    return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

// Collects the errors libxml2 reports during one operation on this thread.
class ErrorCapture {
public:
    ErrorCapture()
        : m_previousContext(xmlStructuredErrorContext)
        , m_previousHandler(xmlStructuredError) {
        xmlSetStructuredErrorFunc(this, [](void* self, xmlErrorPtr error) { record(self, error); });
    }
    ~ErrorCapture() { xmlSetStructuredErrorFunc(m_previousContext, m_previousHandler); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool any() const { return m_code != 0; }
    // " --> code - message" of the last error seen, else empty.
    QString suffix() const {
        return any() ? QStringLiteral(" --> %1 - %2").arg(m_code).arg(m_message) : QString();
    }

    static void record(void* self, xmlErrorPtr error) {
        auto* capture = static_cast<ErrorCapture*>(self);
        if (!error)
            return;
        capture->m_code = error->code;
        capture->m_message = QString::fromUtf8(error->message).trimmed();
    }

private:
    int m_code = 0;
    QString m_message;
    void* m_previousContext = nullptr;
    xmlStructuredErrorFunc m_previousHandler = nullptr;
};

// Whether `node` lies inside the subtree rooted at `top` (namespace declarations and attributes
// count as inside their element), as the canonical form of a document subset asks.
int dentroDaSubarvore(void* top, xmlNodePtr node, xmlNodePtr parent) {
    // A namespace declaration is passed as a node whose type field says so; its element is `parent`.
    const xmlNode* n = (!node || node->type == XML_NAMESPACE_DECL) ? parent : node;
    for (; n; n = n->parent)
        if (n == top)
            return 1;
    return 0;
}

QByteArray canonicalOf(xmlDoc* doc, xmlNode* top) {
    if (!doc)
        return QByteArray();
    BufferPtr buffer(xmlBufferCreate());
    if (!buffer)
        return QByteArray();
    xmlOutputBufferPtr out = xmlOutputBufferCreateBuffer(buffer.get(), nullptr);
    if (!out)
        return QByteArray();
    const ErrorCapture errors; // a failure is reported by the empty result, not on the console
    const int result = top ? xmlC14NExecute(doc, dentroDaSubarvore, top, XML_C14N_1_0, nullptr, 0, out)
                           : xmlC14NExecute(doc, nullptr, nullptr, XML_C14N_1_0, nullptr, 0, out);
    // Closing flushes into the buffer and frees the output, not the buffer.
    if (xmlOutputBufferClose(out) < 0 || result < 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                      xmlBufferLength(buffer.get()));
}

xmlNode* findFrom(xmlNode* from, const char* name) {
    if (!from)
        return nullptr;
    if (from->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(from->name), name) == 0)
        return from;
    for (xmlNode* child = from->children; child; child = child->next)
        if (xmlNode* found = findFrom(child, name))
            return found;
    return nullptr;
}

void lineBreaksToSpacesIn(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content &&
            (std::strchr(reinterpret_cast<char*>(n->content), '\n') ||
             std::strchr(reinterpret_cast<char*>(n->content), '\r'))) {
            QByteArray t(reinterpret_cast<const char*>(n->content));
            t.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
            xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(t.constData()),
                                 static_cast<int>(t.size()));
        }
        if (n->type == XML_ELEMENT_NODE)
            lineBreaksToSpacesIn(n->children);
    }
}

} // namespace

// Node handles hold the library's node pointer under a type of their own, converted back here only.
static xmlNode* raw(Node::Library* n) {
    return reinterpret_cast<xmlNode*>(n);
}

struct NodeAccess {
    static xmlNode* of(const Node& n) { return raw(n.m_node); }
    static Node wrap(xmlNode* n) { return Node(reinterpret_cast<Node::Library*>(n)); }
};

bool Node::isElement() const {
    return m_node && raw(m_node)->type == XML_ELEMENT_NODE;
}

QByteArray Node::localName() const {
    return m_node && raw(m_node)->name ? QByteArray(reinterpret_cast<const char*>(raw(m_node)->name))
                                       : QByteArray();
}

QByteArray Node::namespaceUri() const {
    const xmlNode* n = raw(m_node);
    return n && (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->href
               ? QByteArray(reinterpret_cast<const char*>(n->ns->href))
               : QByteArray();
}

Node Node::parent() const {
    xmlNode* p = m_node ? raw(m_node)->parent : nullptr;
    // The document itself is no element's node to walk to.
    return Node(p && p->type != XML_DOCUMENT_NODE ? reinterpret_cast<Library*>(p) : nullptr);
}

Node Node::firstChild() const {
    return Node(m_node ? reinterpret_cast<Library*>(raw(m_node)->children) : nullptr);
}

Node Node::lastChild() const {
    return Node(m_node ? reinterpret_cast<Library*>(raw(m_node)->last) : nullptr);
}

Node Node::next() const {
    return Node(m_node ? reinterpret_cast<Library*>(raw(m_node)->next) : nullptr);
}

Node Node::previous() const {
    return Node(m_node ? reinterpret_cast<Library*>(raw(m_node)->prev) : nullptr);
}

Node Node::find(const char* name) const {
    return Node(reinterpret_cast<Library*>(findFrom(raw(m_node), name)));
}

namespace {

// The text of a node and its descendants in document order. References to entities a DTD declares
// are left out rather than expanded: fiscal documents declare none, and nested declarations in a
// hostile answer would otherwise grow without bound when read.
void juntarTexto(const xmlNode* n, QByteArray& saida) {
    for (; n; n = n->next) {
        switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (n->content)
                saida += reinterpret_cast<const char*>(n->content);
            break;
        case XML_ELEMENT_NODE:
            juntarTexto(n->children, saida);
            break;
        default:
            break;
        }
    }
}

} // namespace

QString Node::text() const {
    const xmlNode* n = raw(m_node);
    if (!n)
        return QString();
    if (n->type != XML_ELEMENT_NODE && n->type != XML_DOCUMENT_NODE) {
        const Chars content(xmlNodeGetContent(n));
        return fromXml(content.get());
    }
    QByteArray texto;
    juntarTexto(n->children, texto);
    return QString::fromUtf8(texto);
}

void Node::setText(const QByteArray& utf8) {
    xmlNode* n = raw(m_node);
    if (!n)
        return;
    const auto* chars = reinterpret_cast<const xmlChar*>(utf8.constData());
    const int size = static_cast<int>(utf8.size());
    if (n->type != XML_ELEMENT_NODE) {
        xmlNodeSetContentLen(n, chars, size); // a text node takes its value as it is
        return;
    }
    // An element would read "&" in the text as the start of an entity reference: give it a plain
    // text child instead.
    while (xmlNode* child = n->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    if (size > 0)
        xmlAddChild(n, xmlNewDocTextLen(n->doc, chars, size));
}

QString Node::attribute(const char* name) const {
    if (!isElement())
        return QString();
    const Chars value(xmlGetProp(raw(m_node), reinterpret_cast<const xmlChar*>(name)));
    return value ? fromXml(value.get()) : QString();
}

QByteArray Node::canonical() const {
    if (!m_node)
        return QByteArray();
    return canonicalOf(raw(m_node)->doc, raw(m_node));
}

bool Node::inDocumentWithDtd() const {
    const xmlDoc* doc = m_node ? raw(m_node)->doc : nullptr;
    return doc && (doc->intSubset || doc->extSubset);
}

static xmlDoc* raw(Document::Library* d) {
    return reinterpret_cast<xmlDoc*>(d);
}

void Document::Free::operator()(Library* doc) const {
    DocFree()(raw(doc));
}

Document Document::parse(const QByteArray& utf8, QString* error) {
    forbidNetwork();
    ErrorCapture errors;
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay references and no DTD is read.
    DocPtr doc(
        xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET));
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        // Empty input is refused before the parser says anything; give it the parser's own words.
        if (error)
            *error = errors.any() ? errors.suffix()
                                  : QStringLiteral(" --> %1 - Document is empty").arg(XML_ERR_DOCUMENT_EMPTY);
        return Document();
    }
    return Document(reinterpret_cast<Library*>(doc.release()));
}

Document Document::parseHtml(const QByteArray& utf8) {
    forbidNetwork();
    // A page's faults are the page's business: mend them quietly. The parser never fetches what a
    // page refers to.
    ErrorCapture errors;
    DocPtr doc(
        htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        return Document();
    return Document(reinterpret_cast<Library*>(doc.release()));
}

bool Document::isHtml() const {
    return m_doc && raw(m_doc.get())->type == XML_HTML_DOCUMENT_NODE;
}

Document Document::copy() const {
    return m_doc ? Document(reinterpret_cast<Library*>(xmlCopyDoc(raw(m_doc.get()), 1))) : Document();
}

Node Document::root() const {
    return NodeAccess::wrap(m_doc ? xmlDocGetRootElement(raw(m_doc.get())) : nullptr);
}

QByteArray Document::canonical() const {
    return m_doc ? canonicalOf(raw(m_doc.get()), nullptr) : QByteArray();
}

QByteArray Document::serialize() const {
    if (!m_doc)
        return QByteArray();
    BufferPtr buffer(xmlBufferCreate());
    if (!buffer)
        return QByteArray();
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_EMPTY);
    if (!ctx)
        return QByteArray();
    xmlSaveDoc(ctx, raw(m_doc.get()));
    xmlSaveClose(ctx); // flushes into the buffer
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                      xmlBufferLength(buffer.get()));
}

void Document::remove(Node node) {
    xmlNode* n = NodeAccess::of(node);
    if (!n || !m_doc || n->doc != raw(m_doc.get()))
        return;
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

Node Document::appendCopiesOfChildren(Node parent, Node source) {
    xmlNode* destino = NodeAccess::of(parent);
    xmlNode* origem = NodeAccess::of(source);
    if (!destino || !origem || !m_doc || destino->doc != raw(m_doc.get()))
        return Node();
    xmlNode* first = nullptr;
    for (xmlNode* n = origem->children; n; n = n->next) {
        xmlNode* copy = xmlDocCopyNode(n, raw(m_doc.get()), 1);
        if (!copy)
            continue;
        // xmlAddChild may merge a text node into its neighbour and free the copy.
        xmlNode* added = xmlAddChild(destino, copy);
        if (!first && added && added->type == XML_ELEMENT_NODE)
            first = added;
    }
    return NodeAccess::wrap(first);
}

void Document::lineBreaksToSpaces() {
    if (m_doc)
        lineBreaksToSpacesIn(xmlDocGetRootElement(raw(m_doc.get())));
}

namespace {

// A schema as compiled from its file, and the file as it was then.
struct CompiledSchema {
    QString path; // absolute
    qint64 size = -1;
    qint64 modifiedNs = -1;
    std::shared_ptr<xmlSchema> schema;
};

// Compiling a schema set costs more than validating a document against it, and the same few sets
// are used over and over: each is compiled once and kept while its file stays as it was (same size
// and modification time), and compiled again when it changes. A compiled schema is only read while
// validating; every validation has a context of its own, so threads share the schema, never a
// context. Nothing is ever freed: libxml2 cleans itself up at exit, and a schema freed after that
// would crash.
class SchemaCache {
public:
    static SchemaCache& instance() {
        static auto* cache = new SchemaCache;
        return *cache;
    }

    // The compiled schema of the file; null with `error` set when it does not compile.
    std::shared_ptr<xmlSchema> get(const QString& schemaPath, QString& error) {
        CompiledSchema wanted;
        wanted.path = QFileInfo(schemaPath).absoluteFilePath();
        struct stat info {};
        const bool known = ::stat(QFile::encodeName(wanted.path).constData(), &info) == 0;
        if (known) {
            wanted.size = info.st_size;
            wanted.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            const std::lock_guard lock(m_mutex);
            const auto it = m_compiled.constFind(wanted.path);
            if (it != m_compiled.constEnd() && it->size == wanted.size && it->modifiedNs == wanted.modifiedNs)
                return it->schema;
        }
        wanted.schema = compile(schemaPath, error);
        if (wanted.schema && known) {
            const std::lock_guard lock(m_mutex);
            m_compiled.insert(wanted.path, wanted);
        }
        return wanted.schema;
    }

private:
    static std::shared_ptr<xmlSchema> compile(const QString& path, QString& error) {
        ErrorCapture errors;
        const QByteArray file = QFile::encodeName(path);
        const SchemaParserPtr parser(xmlSchemaNewParserCtxt(file.constData()));
        if (!parser) {
            error = QStringLiteral("Error: não foi possivel criar um contexto de validação para o Schema") +
                    errors.suffix();
            return nullptr;
        }
        xmlSchemaSetParserStructuredErrors(parser.get(), ErrorCapture::record, &errors);
        std::shared_ptr<xmlSchema> schema(xmlSchemaParse(parser.get()), SchemaFree());
        if (!schema)
            error = QStringLiteral("Erro: Schema inválido") + errors.suffix();
        return schema;
    }

    std::mutex m_mutex;
    QHash<QString, CompiledSchema> m_compiled; // by absolute path
};

} // namespace

QString validate(const Document& doc, const QString& schemaPath) {
    forbidNetwork();
    if (!doc)
        return QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    QString error;
    const std::shared_ptr<xmlSchema> schema = SchemaCache::instance().get(schemaPath, error);
    if (!schema)
        return error;
    ErrorCapture errors;
    const SchemaValidPtr valid(xmlSchemaNewValidCtxt(schema.get()));
    if (!valid)
        return QStringLiteral("Erro: Não foi possivel criar um contexto para o Schema") + errors.suffix();
    ErrorCapture validation;
    xmlSchemaSetValidStructuredErrors(valid.get(), ErrorCapture::record, &validation);
    if (xmlSchemaValidateDoc(valid.get(), raw(doc.m_doc.get())) == 0)
        return QString();
    return validation.any() ? validation.suffix()
                            : QStringLiteral("Erro indefinido, ao validar o Documento com o Schema");
}

QString validate(const QByteArray& utf8, const QString& schemaPath) {
    QString error;
    const Document doc = Document::parse(utf8, &error);
    if (!doc)
        return QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") + error;
    return validate(doc, schemaPath);
}

void forbidNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // The built-in schema types are made on first use without a lock; made here, once, before
        // any thread can compile a schema.
        xmlSchemaInitTypes();
        static const xmlExternalEntityLoader fallback = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(
            [](const char* url, const char* id, xmlParserCtxtPtr ctxt) -> xmlParserInputPtr {
                if (url && (std::strncmp(url, "http:", 5) == 0 || std::strncmp(url, "https:", 6) == 0 ||
                            std::strncmp(url, "ftp:", 4) == 0))
                    return nullptr;
                return fallback(url, id, ctxt);
            });
    });
}

} // namespace xml
