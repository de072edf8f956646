#include "XmlDoc.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>

namespace xml {

ErrorCapture::ErrorCapture()
    : m_previousContext(xmlStructuredErrorContext)
    , m_previousHandler(xmlStructuredError) {
    xmlSetStructuredErrorFunc(this, [](void* self, xmlErrorPtr error) { record(self, error); });
}

ErrorCapture::~ErrorCapture() {
    xmlSetStructuredErrorFunc(m_previousContext, m_previousHandler);
}

void ErrorCapture::record(void* self, const xmlError* error) {
    auto* capture = static_cast<ErrorCapture*>(self);
    if (!error)
        return;
    capture->m_code = error->code;
    capture->m_message = QString::fromUtf8(error->message).trimmed();
}

QString ErrorCapture::suffix() const {
    if (!any())
        return QString();
    return QStringLiteral(" --> %1 - %2").arg(m_code).arg(m_message);
}

DocPtr parse(const QByteArray& utf8) {
    forbidNetwork();
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay references and no DTD is read.
    return DocPtr(
        xmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET));
}

QByteArray canonicalize(xmlDoc* doc) {
    xmlChar* out = nullptr;
    const int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
    QByteArray bytes;
    if (size > 0 && out)
        bytes = QByteArray(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return bytes;
}

QByteArray serialize(xmlDoc* doc) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_EMPTY);
    QByteArray bytes;
    if (ctx) {
        xmlSaveDoc(ctx, doc);
        xmlSaveClose(ctx);
        bytes = QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return bytes;
}

xmlNode* findElement(xmlNode* from, const char* name) {
    if (!from)
        return nullptr;
    if (from->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(from->name), name) == 0)
        return from;
    for (xmlNode* child = from->children; child; child = child->next)
        if (xmlNode* found = findElement(child, name))
            return found;
    return nullptr;
}

void forbidNetwork() {
    static std::once_flag once;
    std::call_once(once, [] {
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
