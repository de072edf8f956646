/*
 * Writes an XML Signature block from values that were computed elsewhere; nothing is signed or
 * hashed here. Clear and Assign handle the four stored texts and leave Gerador, with its options
 * and output, alone. GerarXML empties the writer's text and alerts, then emits the block in the
 * order that the signature standard requires: SignedInfo, SignatureValue, KeyInfo.
 */
#include "pcnSignature.h"

#include "FiscalDFeUtil.h"

void TSignature::Clear() {
    URI.clear();
    DigestValue.clear();
    SignatureValue.clear();
    X509Certificate.clear();
}

void TSignature::Assign(const TSignature& source) {
    URI = source.URI;
    DigestValue = source.DigestValue;
    SignatureValue = source.SignatureValue;
    X509Certificate = source.X509Certificate;
}

bool TSignature::GerarXML() {
    Gerador.ArquivoFormatoXML.clear();
    Gerador.ListaDeAlertas.clear();
    // An empty value is then written as an opening and a closing tag, not as one self-closed tag.
    Gerador.Opcoes.TagVaziaNoFormatoResumido = false;
    Gerador.IgnorarTagIdentacao =
        QStringLiteral("|Reference URI|SignatureMethod|Transform Algorithm=\"%1\"|/Transforms|/Reference|")
            .arg(QLatin1String(xmldsig::c14n));
    const QString c14n = QLatin1String(xmldsig::c14n);
    Gerador.wGrupo(QStringLiteral("Signature xmlns=\"%1\"").arg(QLatin1String(xmldsig::ns)),
                   QStringLiteral("XS01"));
    Gerador.wGrupo(QStringLiteral("SignedInfo"), QStringLiteral("XS02"));
    // The trailing slash in the tag makes the element close itself. Identar is false because no
    // closing call follows to bring the level back.
    Gerador.wGrupo(QStringLiteral("CanonicalizationMethod Algorithm=\"%1\" /").arg(c14n),
                   QStringLiteral("XS03"), false);
    // The algorithms are fixed, so the stored digest and signature must have been produced with
    // these same ones.
    Gerador.wGrupo(
        QStringLiteral("SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" /"),
        QStringLiteral("XS05"), false);
    // URI goes in unchanged; a reference to an element of the same document must already begin
    // with "#".
    Gerador.wGrupo(QStringLiteral("Reference URI=\"%1\"").arg(URI), QStringLiteral("XS07"));
    Gerador.wGrupo(QStringLiteral("Transforms"), QStringLiteral("XS10"));
    Gerador.wGrupo(QStringLiteral("Transform Algorithm=\"%1\" /").arg(QLatin1String(xmldsig::enveloped)),
                   QStringLiteral("SX12"), false);
    Gerador.wGrupo(QStringLiteral("Transform Algorithm=\"%1\" /").arg(c14n), QStringLiteral("SX12"), false);
    Gerador.wGrupo(QStringLiteral("/Transforms"));
    Gerador.wGrupo(QStringLiteral("DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" /"),
                   QStringLiteral("XS15"), false);
    // Parsing is off so that the value is written exactly as stored. With a minimum of 0 an empty
    // value raises no alert.
    Gerador.wCampo(TpcnTipoCampo::tcStr, QStringLiteral("XS17"), QStringLiteral("DigestValue"), 0, 999, 1,
                   DigestValue, QStringLiteral("Digest Value"), false);
    Gerador.wGrupo(QStringLiteral("/Reference"));
    Gerador.wGrupo(QStringLiteral("/SignedInfo"));
    Gerador.wCampo(TpcnTipoCampo::tcStr, QStringLiteral("XS18"), QStringLiteral("SignatureValue"), 0, 999, 1,
                   SignatureValue, QStringLiteral("Signature Value"), false);
    Gerador.wGrupo(QStringLiteral("KeyInfo"), QStringLiteral("XS19"));
    Gerador.wGrupo(QStringLiteral("X509Data"), QStringLiteral("XS20"));
    Gerador.wCampo(TpcnTipoCampo::tcStr, QStringLiteral("XS21"), QStringLiteral("X509Certificate"), 0, 999, 1,
                   X509Certificate, QStringLiteral("X509 Certificate"), false);
    Gerador.wGrupo(QStringLiteral("/X509Data"));
    Gerador.wGrupo(QStringLiteral("/KeyInfo"));
    Gerador.wGrupo(QStringLiteral("/Signature"));
    return Gerador.ListaDeAlertas.isEmpty();
}
