#pragma once

#include "Exception.h"
#include "XmlDoc.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace nfse {

// A document the XML library could not read: the message is the parser's reason.
class EFiscalXmlException : public Exception {
public:
    using Exception::Exception;
};

using TFiscalXmlNode = xml::Node;

// An answer of a municipal service, parsed once and read by local names. Parsing never expands
// entities, loads a DTD or goes to the network, whatever the answer declares.
class TFiscalXmlDocument {
public:
    TFiscalXmlDocument() = default;

    // Raises EFiscalXmlException when the bytes are not a well-formed document.
    void LoadFromXml(const QByteArray& utf8);
    void LoadFromXml(const QString& texto) { LoadFromXml(texto.toUtf8()); }
    void Clear() { m_doc = xml::Document(); }

    TFiscalXmlNode Root() const { return m_doc ? m_doc.root() : TFiscalXmlNode(); }

    // The first direct child element of `no` with this local name, in any namespace; null when none.
    static TFiscalXmlNode Filho(const TFiscalXmlNode& no, const QString& nome);
    // Every direct child element with this local name, in document order.
    static std::vector<TFiscalXmlNode> Filhos(const TFiscalXmlNode& no, const QString& nome);
    // The element with everything in it, as the answer wrote it (with the namespaces in scope).
    // Raises EFiscalXmlException for an element that uses the entities of a DTD.
    static QString OuterXml(const TFiscalXmlNode& no);

private:
    xml::Document m_doc;
};

} // namespace nfse
