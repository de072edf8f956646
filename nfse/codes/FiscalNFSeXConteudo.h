#pragma once

#include "TFiscalXmlDocument.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace nfse {

// The kind of a typed content read from an answer element.
enum class TFiscalTipoCampo {
    tcStr,
    tcInt,
    tcInt64,
    tcDat,
    tcDatHor,
    tcEsp,
    tcDe2,
    tcDe3,
    tcDe4,
    tcDe5,
    tcDe6,
    tcDe7,
    tcDe8,
    tcDe10,
    tcHor,
    tcDatCFe,
    tcHorCFe,
    tcDatVcto,
    tcDatHorCFe,
    tcBool,
    tcStrOrig,
    tcNumStr,
    tcDatUSA
};

// The element's text read as the kind asks: QString, int, qint64, double, QDateTime or bool. Empty
// content reads as 0 for numbers and as a null QDateTime (no date) for dates and times. Unreadable
// dates and times, numbers too large to hold, and decimals written in another form than digits with
// one separator (an exponent, "inf", "nan") raise EConvertError; other unreadable numbers read as 0.
QVariant NodeContent(const TFiscalXmlNode& no, TFiscalTipoCampo tipo);
inline QVariant ObterConteudo(const TFiscalXmlNode& no, TFiscalTipoCampo tipo) {
    return NodeContent(no, tipo);
}
// The text kind of an element: its text trimmed, empty without an element.
inline QString LerConteudoElemento(const TFiscalXmlNode& no) {
    return NodeContent(no, TFiscalTipoCampo::tcStr).toString();
}
// The attribute's value trimmed; empty without an element or attribute.
QString AttributeContent(const TFiscalXmlNode& no, const QString& atributo);
inline QString ObterConteudoAtributo(const TFiscalXmlNode& no, const QString& atributo) {
    return AttributeContent(no, atributo);
}

// The date reader of the typed contents; `tipo` gives the field order. Raises EConvertError.
QDateTime LerDataFiscal(const QString& texto, TFiscalTipoCampo tipo);

// Answer clean-ups, applied before an answer is parsed.
QString RemoveTagPrefixes(const QString& texto, const QStringList& prefixos);
QString RetirarPrefixosConhecidos(const QString& texto);
QString CompactarEspacosEntreTags(const QString& texto);
QString EliminarQuebrasDeLinha(const QString& texto);

// Request wrappers: an XML message carried as text inside a SOAP element. Both keep the message
// readable back exactly: "&" is escaped first, and a "]]>" inside is split over two sections.
QString EscaparMarcacao(const QString& texto);
QString EnvolverEmCData(const QString& texto);

} // namespace nfse
