#pragma once

// Owners of what libxml2 hands out, so every path frees it once: for XmlDoc itself and the few
// places that speak libxml2 directly (the SEFAZ stand-in, tests that check an answer on their own).

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace xml {

// Text the library allocated for the caller (xmlNodeGetContent, xmlGetProp, ...).
struct CharsFree {
    void operator()(xmlChar* s) const { xmlFree(s); }
};
using Chars = std::unique_ptr<xmlChar, CharsFree>;

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct BufferFree {
    void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, BufferFree>;

struct SchemaParserFree {
    void operator()(xmlSchemaParserCtxt* c) const { xmlSchemaFreeParserCtxt(c); }
};
using SchemaParserPtr = std::unique_ptr<xmlSchemaParserCtxt, SchemaParserFree>;

struct SchemaFree {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
using SchemaPtr = std::unique_ptr<xmlSchema, SchemaFree>;

struct SchemaValidFree {
    void operator()(xmlSchemaValidCtxt* c) const { xmlSchemaFreeValidCtxt(c); }
};
using SchemaValidPtr = std::unique_ptr<xmlSchemaValidCtxt, SchemaValidFree>;

} // namespace xml
