/*
 * Fills certificate records from the distinguished names of subject and issuer, by text search
 * rather than by parsing the name's structure. Each setter stores the raw name and rebuilds the
 * fields derived from it, and the list hands out records that it owns.
 */
#include "TDadosCertificado.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

const char* nomeDigest(TSSLDgst dgst) {
    switch (dgst) {
    case TSSLDgst::dgstMD2:
        return "dgstMD2";
    case TSSLDgst::dgstMD4:
        return "dgstMD4";
    case TSSLDgst::dgstMD5:
        return "dgstMD5";
    case TSSLDgst::dgstRMD160:
        return "dgstRMD160";
    case TSSLDgst::dgstSHA:
        return "dgstSHA";
    case TSSLDgst::dgstSHA1:
        return "dgstSHA1";
    case TSSLDgst::dgstSHA256:
        return "dgstSHA256";
    case TSSLDgst::dgstSHA512:
        return "dgstSHA512";
    }
    return "";
}

void TDadosCertificado::SetSubjectName(const QString& value) {
    // An unchanged name returns early, so derived fields that a caller has since edited survive a
    // repeated set.
    if (value == m_subjectName)
        return;
    m_subjectName = value;
    RazaoSocial.clear();
    CNPJ.clear();
    const qsizetype cn = value.indexOf(QLatin1String("CN="));
    if (cn < 0)
        return;
    const qsizetype start = cn + 3;
    const qsizetype colon = value.indexOf(u':', start);
    // With "CN=ACME LTDA:<digits>", start is 3 and the colon is at 12, so the name is the 9
    // characters between them.
    if (colon >= 0) {
        RazaoSocial = value.mid(start, colon - start);
        // ICP-Brasil puts the holder's CNPJ (or CPF) after a colon in the common name.
        const QString digits = fiscaltext::onlyDigits(value.mid(colon + 1, 14));
        // The 14 characters taken fit a CNPJ; after an 11-digit CPF they run on into the next
        // text, whose non-digits are dropped. Digits that fail both checks leave CNPJ empty.
        if (CNPJValido(digits) || CPFValido(digits))
            CNPJ = digits;
    } else {
        const qsizetype comma = value.indexOf(u',', start);
        RazaoSocial = comma >= 0 ? value.mid(start, comma - start) : value.mid(start);
    }
}

void TDadosCertificado::SetIssuerName(const QString& value) {
    if (value == m_issuerName)
        return;
    m_issuerName = value;
    Certificadora.clear();
    const qsizetype cn = value.indexOf(QLatin1String("CN="));
    if (cn < 0)
        return;
    const qsizetype start = cn + 3;
    // "CN=AC EXEMPLO RFB G5" gives "AC EXEMPLO"; the comma is tried only when no "RFB" follows.
    qsizetype end = value.indexOf(QLatin1String("RFB"), start);
    if (end < 0)
        end = value.indexOf(u',', start);
    Certificadora = (end >= 0 ? value.mid(start, end - start) : value.mid(start)).trimmed();
}

void TDadosCertificado::Clear() {
    ThumbPrint.clear();
    Certificadora.clear();
    CNPJ.clear();
    DataVenc = QDateTime();
    NumeroSerie.clear();
    RazaoSocial.clear();
    Tipo = TSSLTipoCertificado::tpcDesconhecido;
    DERBase64.clear();
    // The raw names must go too, or setting the same name again would return early and leave the
    // derived fields blank.
    m_subjectName.clear();
    m_issuerName.clear();
}

TDadosCertificado& TListaCertificados::New() {
    // Each record has its own allocation, so the returned reference stays valid while the list
    // grows, until Clear or the list's end.
    m_items.push_back(std::make_unique<TDadosCertificado>());
    return *m_items.back();
}
