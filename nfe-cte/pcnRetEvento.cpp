/*
 * Turns the XML group a TLeitor currently holds into plain values: LerRetEvento returns the fields
 * of an event result and LerAssinaturaDoEvento fills a signature. Both read the reader's current
 * extraction, so the caller has to select the group first.
 */
#include "pcnRetEvento.h"

TRetEventoLido LerRetEvento(TLeitor& l, const QString& tpDFe) {
    TRetEventoLido r;
    bool ok = false;
    r.Id = l.rAtributoTexto(QStringLiteral("Id"));
    r.tpAmb = TextoParaAmbiente(l.rTexto(QStringLiteral("tpAmb")), ok);
    r.verAplic = l.rTexto(QStringLiteral("verAplic"));
    r.cOrgao = l.rInteiro(QStringLiteral("cOrgao"));
    r.cStat = l.rInteiro(QStringLiteral("cStat"));
    r.xMotivo = l.rTexto(QStringLiteral("xMotivo"));
    r.chDFe = l.rTexto(QStringLiteral("ch") + tpDFe);
    r.tpEvento = l.rTexto(QStringLiteral("tpEvento"));
    r.xEvento = l.rTexto(QStringLiteral("xEvento"));
    r.nSeqEvento = l.rInteiro(QStringLiteral("nSeqEvento"));
    r.CNPJDest = l.rTexto(QStringLiteral("CNPJDest"));
    // The CPF element is tried only when CNPJDest came back empty, so a CNPJ wins.
    if (r.CNPJDest.isEmpty())
        r.CNPJDest = l.rTexto(QStringLiteral("CPFDest"));
    r.emailDest = l.rTexto(QStringLiteral("emailDest"));
    r.cOrgaoAutor = l.rInteiro(QStringLiteral("cOrgaoAutor"));
    r.dhRegEvento = l.rDataHora(QStringLiteral("dhRegEvento"));
    r.nProt = l.rTexto(QStringLiteral("nProt"));
    return r;
}

void LerAssinaturaDoEvento(TLeitor& l, TSignature& signature) {
    if (l.rExtrai(2, QStringLiteral("Signature")).isEmpty())
        return;
    // URI is an attribute of Reference, so the reader is narrowed to it first. Signature is then
    // extracted again because SignatureValue and X509Certificate lie outside Reference.
    l.rExtrai(3, QStringLiteral("Reference"));
    signature.URI = l.rAtributoTexto(QStringLiteral("URI"));
    l.rExtrai(2, QStringLiteral("Signature"));
    signature.DigestValue = l.rTexto(QStringLiteral("DigestValue"));
    signature.SignatureValue = l.rTexto(QStringLiteral("SignatureValue"));
    signature.X509Certificate = l.rTexto(QStringLiteral("X509Certificate"));
}
