#include "TFiscalXmlDocument.h"

namespace nfse {

void TFiscalXmlDocument::LoadFromXml(const QByteArray& utf8) {
    QString erro;
    xml::Document doc = xml::Document::parse(utf8, &erro);
    if (!doc)
        throw EFiscalXmlException(QStringLiteral("Falha ao interpretar o XML%1").arg(erro));
    m_doc = std::move(doc);
}

TFiscalXmlNode TFiscalXmlDocument::Filho(const TFiscalXmlNode& no, const QString& nome) {
    const QByteArray local = nome.toUtf8();
    for (TFiscalXmlNode filho = no.firstChild(); filho; filho = filho.next())
        if (filho.isElement() && filho.localName() == local)
            return filho;
    return {};
}

std::vector<TFiscalXmlNode> TFiscalXmlDocument::Filhos(const TFiscalXmlNode& no, const QString& nome) {
    const QByteArray local = nome.toUtf8();
    std::vector<TFiscalXmlNode> lista;
    for (TFiscalXmlNode filho = no.firstChild(); filho; filho = filho.next())
        if (filho.isElement() && filho.localName() == local)
            lista.push_back(filho);
    return lista;
}

QString TFiscalXmlDocument::OuterXml(const TFiscalXmlNode& no) {
    if (!no)
        return QString();
    QByteArray xml = no.canonical();
    // Entities are never expanded, so an element that holds references to a DTD's entities has
    // no faithful text: refused, and said so, rather than passed on as an empty answer.
    if (xml.isEmpty() && no.inDocumentWithDtd())
        throw EFiscalXmlException(
            QStringLiteral("XML recusado: o documento declara um DTD (<!DOCTYPE>) e o elemento <%1> usa "
                           "entidades dele; DTD e entidades externas não são aceitos por segurança.")
                .arg(QString::fromUtf8(no.localName())));
    return QString::fromUtf8(xml);
}

} // namespace nfse
