/*
 * Text helpers for fiscal XML and a municipality lookup. ComDeclaracaoUTF8 builds on
 * XMLDeclaraUTF8; for signing, ExtrairURIDoElemento supplies an id in the form ModeloAssinaturaXML
 * takes as its URI, without the "#". The functions work on plain text rather than a parsed
 * document and keep no state between calls.
 */
#include "FiscalDFeUtil.h"

#include "FiscalDFeException.h"
#include "IbgeMunicipios.h"
#include "InstallationSettings.h"
#include "pcnAuxiliar.h"

bool XMLDeclaraUTF8(const QString& xml) {
    // The second search starts where "encoding" was found, so an earlier "utf-8" does not count.
    // In the usual declaration "encoding" is at index 20 and "utf-8" at 30, well inside the 50
    // characters.
    const QString inicio = xml.left(50).toLower();
    const qsizetype enc = inicio.indexOf(QLatin1String("encoding"));
    return enc >= 0 && inicio.indexOf(QLatin1String("utf-8"), enc) >= 0;
}

QString ComDeclaracaoUTF8(const QString& xml) {
    return XMLDeclaraUTF8(xml) ? xml : QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + xml;
}

bool XMLContemAssinatura(const QString& xml) {
    return xml.contains(QLatin1String("<signature"), Qt::CaseInsensitive);
}

void DadosDoMunicipio(int codigo, QString& uf, const QString& pasta, QString& municipio, bool levantarErro) {
    // Cleared before any return, so the caller's old values never survive a failed lookup.
    uf.clear();
    municipio.clear();
    // The first two of a code's seven digits are the state: 3550308 / 100000 gives 35.
    if (!CodigoUFValido(codigo / 100000))
        return;
    const QString folder = pasta.trimmed().isEmpty() ? InstallationSettings::programFolder() : pasta;
    try {
        if (const auto found = ibge::municipioPorCodigo(codigo, folder)) {
            uf = found->uf;
            municipio = found->nome;
        }
    } catch (const std::exception& e) {
        // Without levantarErro a failed lookup looks the same to the caller as an unknown code:
        // both texts stay empty.
        if (levantarErro)
            throw EFiscalDFeException(mensagemDe(e));
    }
}

QString ModeloAssinaturaXML(const QString& URI, bool comX509, const QString& IdSignature, TSSLDgst digest) {
    // SHA-1 is the starting choice and stays for any digest other than SHA-256 and SHA-512.
    QString signatureMethod = QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    QString digestMethod = QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1");
    if (digest == TSSLDgst::dgstSHA256) {
        signatureMethod = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256");
        digestMethod = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha256");
    } else if (digest == TSSLDgst::dgstSHA512) {
        signatureMethod = QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha512");
        digestMethod = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha512");
    }
    // IdSignature goes in directly after the xmlns attribute, so a non-empty one must bring its
    // own leading blank. A URI of NFe35 becomes "#NFe35", while an empty one leaves URI="", which
    // in XML-DSig means the whole document.
    QString xml =
        QStringLiteral("<Signature xmlns=\"%1\"").arg(QLatin1String(xmldsig::ns)) + IdSignature +
        QStringLiteral(">") + QStringLiteral("<SignedInfo>") +
        QStringLiteral("<CanonicalizationMethod Algorithm=\"%1\" />").arg(QLatin1String(xmldsig::c14n)) +
        QStringLiteral("<SignatureMethod Algorithm=\"%1\" />").arg(signatureMethod) +
        QStringLiteral("<Reference URI=\"%1\">").arg(URI.isEmpty() ? QString() : u'#' + URI) +
        QStringLiteral("<Transforms>") +
        QStringLiteral("<Transform Algorithm=\"%1\" />").arg(QLatin1String(xmldsig::enveloped)) +
        QStringLiteral("<Transform Algorithm=\"%1\" />").arg(QLatin1String(xmldsig::c14n)) +
        QStringLiteral("</Transforms>") +
        QStringLiteral("<DigestMethod Algorithm=\"%1\" />").arg(digestMethod) +
        QStringLiteral("<DigestValue></DigestValue>") + QStringLiteral("</Reference>") +
        QStringLiteral("</SignedInfo>") + QStringLiteral("<SignatureValue></SignatureValue>") +
        QStringLiteral("<KeyInfo>");
    if (comX509)
        xml += QStringLiteral("<X509Data><X509Certificate></X509Certificate></X509Data>");
    xml += QStringLiteral("</KeyInfo></Signature>");
    return xml;
}

QString ExtrairURIDoElemento(const QString& XML, const QString& docElement, const QString& IdAttr) {
    // When docElement is not found, indexOf gives -1 and max turns it into 0, so the search covers
    // the whole text.
    const qsizetype inicio =
        docElement.isEmpty() ? 0 : std::max<qsizetype>(0, XML.indexOf(u'<' + docElement));
    const qsizetype at = XML.indexOf(IdAttr + u'=', inicio);
    if (at < 0)
        return QString();
    // In <infNFe Id="NFe35"> with IdAttr "Id", the attribute is at 8, the opening quote at 11 and
    // the closing one at 17; mid(12, 5) returns NFe35.
    const qsizetype abre = XML.indexOf(u'"', at + 2);
    if (abre < 0)
        throw EFiscalDFeException(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
    const qsizetype fecha = XML.indexOf(u'"', abre + 1);
    if (fecha < 0)
        throw EFiscalDFeException(QStringLiteral("Não encontrei inicio do URI: aspas final"));
    return XML.mid(abre + 1, fecha - abre - 1);
}
