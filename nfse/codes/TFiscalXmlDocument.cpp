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
    return QString::fromUtf8(no.canonical());
}

} // namespace nfse
