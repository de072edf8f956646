#pragma once

// The processed event kept after the authority registers an event: the event as it was signed and
// sent, followed by the authority's result as received. NF-e and CT-e differ only in element names.

#include <QString>

// The text of the n-th element (1-based) of that local name, with any namespace prefix, exactly as
// it stands in `xml`; empty when there is no such element.
QString ElementoDoTexto(const QString& xml, const QString& nome, int n = 1);

// Builds `<raiz versao="V" xmlns="ns"><evento versao="V">infEvento Signature</evento>
// <retorno versao="V">infEvento of the answer</retorno></raiz>` from the signed event as sent and
// the answer's infEvento as received, both kept byte for byte so the signature still verifies.
// Empty when the signed event lacks its infEvento or its Signature.
QString MontarProcEvento(const QString& raiz, const QString& elementoEvento, const QString& elementoRetorno,
                         const QString& versao, const QString& nameSpace, const QString& eventoAssinado,
                         const QString& infEventoResposta);
