/*
 * Finds whether an event document is already stored for a company, row type and key. The document
 * sought and each stored value are reduced to canonical XML, and equal bytes mean the same event.
 * A stored value is unpacked first when it is an archive. Nothing is written here; the caller gets
 * a row id or 0.
 */
#include "EventoArquivado.h"

#include "Inflate.h"
#include "JsonRows.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TFDMemTable.h"
#include "XmlDoc.h"

namespace EventoArquivado {

namespace {

// An event document is a few kilobytes; a stored value that inflates past this is not one.
constexpr qsizetype limiteDocumento = 16 * 1024 * 1024;

} // namespace

QByteArray formaCanonica(const QByteArray& xml) {
    const xml::Document doc = xml::Document::parse(xml);
    return doc ? doc.canonical() : QByteArray();
}

QByteArray documentoArmazenado(const QByteArray& armazenado) {
    // Bytes that give no unpacked document go on as they are, to be parsed as plain XML.
    if (const auto dentro = descompactar(armazenado, limiteDocumento))
        return *dentro;
    return armazenado;
}

qint64 linhaDoEvento(const TRestServerConfig& servidor, const QString& idEmpresa, const QString& tipo,
                     const QString& chave, const QString& xml) {
    const QByteArray procurado = formaCanonica(xml.toUtf8());
    // Without this exit, the empty form of a malformed document would equal that of a stored value
    // that does not parse, and an unrelated row would match.
    if (procurado.isEmpty())
        return 0;
    TFDMemTable t;
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_PROCESSAMENTO"), QStringLiteral("NFPROC_ID"));
    entidade.ler(t, QStringLiteral("SELECT NFPROC_ID,NFPROC_XML_EVENTO FROM dbo.NFE_PROCESSAMENTO WHERE "
                                   "NFPROC_FK_EMPRESA = ") +
                        SqlText::Id(SqlText::IdDeTexto(idEmpresa)) + QStringLiteral(" AND NFPROC_TIPO = ") +
                        SqlText::QuotedStr(tipo) + QStringLiteral(" AND NFPROC_CHAVE = ") +
                        SqlText::QuotedStr(chave) +
                        QStringLiteral(" AND NFPROC_XML_EVENTO IS NOT NULL ORDER BY NFPROC_ID"));
    // Rows come by ascending id, so among equal copies the lowest id is returned.
    for (t.First(); !t.Eof(); t.Next()) {
        const qint64 id = t.FieldByName(QStringLiteral("NFPROC_ID"))->AsLargeInt();
        const auto armazenado = bytesDoBlob(*t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO")));
        if (id > 0 && armazenado && formaCanonica(documentoArmazenado(*armazenado)) == procurado)
            return id;
    }
    return 0;
}

} // namespace EventoArquivado
