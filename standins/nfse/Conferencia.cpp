/*
 * Checks the parts of a signed or escaped SOAP query and returns an empty string when a part is
 * right, else the reason in Portuguese for the refusal. A dialect first opens the envelope with
 * lerPartes, then passes the texts it got to the header, query or signature checks, each of which
 * parses its text as a document of its own. The functions keep no state between calls beyond their
 * compiled patterns. Prefixing tags is the one step that serves the answers instead of the
 * requests.
 */
#include "Conferencia.h"

#include "OpenSslOwners.h"

#include "XmlDoc.h"

#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace nfse_standin {

namespace {

constexpr char kXmlDSig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kGinfesCabecalho[] = "http://www.ginfes.com.br/cabecalho_v03.xsd";

// Looks at direct children only and returns the first match, or a null node; a null `ns` accepts
// any namespace. Callers pass its result on as the next parent without testing it, so a null node
// must be accepted as `pai`.
xml::Node filho(const xml::Node& pai, const char* nome, const char* ns = nullptr) {
    for (xml::Node n = pai.firstChild(); n; n = n.next())
        if (n.isElement() && n.localName() == nome && (!ns || n.namespaceUri() == ns))
            return n;
    return {};
}

// Counts elements only, so line breaks and comments between them do not upset the checks for an
// exact number.
int elementos(const xml::Node& pai) {
    int n = 0;
    for (xml::Node f = pai.firstChild(); f; f = f.next())
        n += f.isElement() ? 1 : 0;
    return n;
}

// Matching the end of the identifier lets one function serve both DigestMethod (ending in #sha1)
// and SignatureMethod (ending in #rsa-sha1). Null means an algorithm not handled here.
const EVP_MD* digestDe(const QString& algoritmo) {
    if (algoritmo.endsWith(QLatin1String("sha1")))
        return EVP_sha1();
    if (algoritmo.endsWith(QLatin1String("sha256")))
        return EVP_sha256();
    return nullptr;
}

// Base64 in XML is often wrapped over lines: simplified() turns each run of white space into one
// space, and the removal then joins the pieces.
QByteArray semBrancos(const QString& s) {
    return s.simplified().remove(u' ').toLatin1();
}

} // namespace

QString conferirConsulta(const QString& mensagem, const char* nsMensagem, const char* nsTipos) {
    const xml::Document doc = xml::Document::parse(mensagem.toUtf8());
    if (!doc)
        return QStringLiteral("Mensagem não é XML bem formado");
    const xml::Node raiz = doc.root();
    if (raiz.localName() != "ConsultarNfseEnvio" || raiz.namespaceUri() != nsMensagem)
        return QStringLiteral("ConsultarNfseEnvio esperado no namespace ") + QLatin1String(nsMensagem);
    const xml::Node prestador = filho(raiz, "Prestador", nsMensagem);
    const xml::Node cnpj = filho(prestador, "Cnpj", nsTipos);
    static const QRegularExpression cnpj14(QStringLiteral("^\\d{14}$"));
    if (!cnpj || !cnpj14.match(cnpj.text()).hasMatch())
        return QStringLiteral("Prestador/Cnpj de 14 dígitos esperado no namespace ") + QLatin1String(nsTipos);
    // The registration is optional; its length is checked only when it is there.
    if (const xml::Node im = filho(prestador, "InscricaoMunicipal", nsTipos)) {
        const qsizetype n = im.text().size();
        if (n < 1 || n > 15)
            return QStringLiteral("InscricaoMunicipal deve ter de 1 a 15 caracteres");
    }
    // Counts what should be there: 2 elements with a registration, 1 with the Cnpj alone. A
    // repeated Cnpj or a foreign element makes the count differ.
    if (elementos(prestador) != (filho(prestador, "InscricaoMunicipal", nsTipos) ? 2 : 1))
        return QStringLiteral("Prestador com elementos inesperados");
    // The period may be left out, but once present it needs both dates.
    if (const xml::Node periodo = filho(raiz, "PeriodoEmissao", nsMensagem)) {
        static const QRegularExpression data(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        for (const char* nome : {"DataInicial", "DataFinal"}) {
            const xml::Node d = filho(periodo, nome, nsMensagem);
            if (!d || !data.match(d.text()).hasMatch())
                return QLatin1String(nome) + QStringLiteral(" deve ser uma data aaaa-mm-dd");
        }
    }
    return QString();
}

QString conferirCabecalhoV03(const QString& cabecalho) {
    const xml::Document doc = xml::Document::parse(cabecalho.toUtf8());
    const xml::Node raiz = doc ? doc.root() : xml::Node();
    if (!raiz || raiz.localName() != "cabecalho" || raiz.namespaceUri() != kGinfesCabecalho ||
        raiz.attribute("versao") != u"3" || filho(raiz, "versaoDados").text() != u"3")
        return QStringLiteral("Cabeçalho da versão 3 esperado");
    return QString();
}

// Works in a fixed order: read all that is needed from the Signature, remove it, compare the
// digest of what remains, verify SignedInfo with the key of the certificate, then compare that
// certificate with the one of the connection.
QString conferirAssinatura(const QString& mensagem, const httplib::Request& req) {
    xml::Document doc = xml::Document::parse(mensagem.toUtf8());
    if (!doc)
        return QStringLiteral("Mensagem não é XML bem formado");
    // The last child may be white space after the signature, so step back to the last element.
    xml::Node assinatura = doc.root().lastChild();
    while (assinatura && !assinatura.isElement())
        assinatura = assinatura.previous();
    if (!assinatura || assinatura.localName() != "Signature" || assinatura.namespaceUri() != kXmlDSig)
        return QStringLiteral("Assinatura ausente");
    const xml::Node signedInfo = filho(assinatura, "SignedInfo", kXmlDSig);
    const xml::Node reference = filho(signedInfo, "Reference", kXmlDSig);
    const EVP_MD* digest = digestDe(filho(reference, "DigestMethod", kXmlDSig).attribute("Algorithm"));
    const EVP_MD* metodo = digestDe(filho(signedInfo, "SignatureMethod", kXmlDSig).attribute("Algorithm"));
    if (!reference || !digest || !metodo)
        return QStringLiteral("Assinatura sem referência ou com algoritmo desconhecido");
    const QString uri = reference.attribute("URI");
    const QString id = doc.root().attribute("Id");
    // An empty URI means the whole document. Otherwise a root with Id "a1" needs "#a1"; the test
    // for an empty `id` keeps a bare "#" from matching a root without one.
    if (!(uri.isEmpty() || (!id.isEmpty() && uri == u'#' + id)))
        return QStringLiteral("A assinatura deve referir a raiz da mensagem");
    const QByteArray digestInformado = semBrancos(filho(reference, "DigestValue", kXmlDSig).text());
    const QByteArray valor =
        QByteArray::fromBase64(semBrancos(filho(assinatura, "SignatureValue", kXmlDSig).text()));
    const QByteArray der = QByteArray::fromBase64(semBrancos(assinatura.find("X509Certificate").text()));
    // Taken while the signature is still in the document: the removal below changes the tree these
    // nodes belong to.
    const QByteArray signedInfoCanonico = signedInfo.canonical();

    // Enveloped: what was digested is the message without its signature.
    doc.remove(assinatura);
    const QByteArray canonico = doc.canonical();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(canonico.constData(), static_cast<size_t>(canonico.size()), md, &tamanho, digest, nullptr);
    // The comparison is between Base64 texts, hence the white space taken out of DigestValue
    // earlier.
    if (QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(tamanho)).toBase64() !=
        digestInformado)
        return QStringLiteral("DigestValue difere do calculado");

    // d2i_X509 moves the pointer it is given past the bytes read, so it gets a copy and `der`
    // keeps its start.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    const ossl::CertPtr cert(d2i_X509(nullptr, &p, der.size()));
    if (!cert)
        return QStringLiteral("Certificado da assinatura ilegível");
    const ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    // The order guards each call: no context or an empty value stops before OpenSSL is reached.
    // Both calls must give exactly 1, since failure may be 0 or negative. The key from
    // X509_get0_pubkey still belongs to `cert` and must not be freed.
    const bool confere =
        ctx && !valor.isEmpty() &&
        EVP_DigestVerifyInit(ctx.get(), nullptr, metodo, nullptr, X509_get0_pubkey(cert.get())) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(valor.constData()),
                         static_cast<size_t>(valor.size()),
                         reinterpret_cast<const unsigned char*>(signedInfoCanonico.constData()),
                         static_cast<size_t>(signedInfoCanonico.size())) == 1;
    if (!confere)
        return QStringLiteral("Assinatura difere do calculado");

    char sujeito[512];
    // Used only in the last reason below; a name longer than the buffer is cut to fit.
    X509_NAME_oneline(X509_get_subject_name(cert.get()), sujeito, sizeof sujeito);
    if (!req.ssl)
        return QStringLiteral("Conexão sem certificado do cliente");
    // The get1 call hands over a reference of our own, which CertPtr releases. Without this
    // comparison, a valid signature made with a different certificate would pass.
    const ossl::CertPtr cliente(SSL_get1_peer_certificate(req.ssl));
    if (!cliente || X509_cmp(cliente.get(), cert.get()) != 0)
        return QStringLiteral("Assinado por outro certificado que o da conexão: ") +
               QString::fromUtf8(sujeito);
    return QString();
}

// `textos` is filled as the parts are read, so after a failure it may hold only the first ones;
// use it only when the result is empty. `nsOperacao` is reported, not checked: the caller decides
// which namespace it accepts.
QString lerPartes(const QByteArray& envelope, const char* nsSoap, const char* operacao,
                  const QStringList& partes, QStringList& textos, QString& nsOperacao, const char* nsPartes) {
    textos.clear();
    const xml::Document doc = xml::Document::parse(envelope);
    const xml::Node raiz = doc ? doc.root() : xml::Node();
    if (!raiz || raiz.localName() != "Envelope" || raiz.namespaceUri() != nsSoap)
        return QStringLiteral("Envelope SOAP esperado no namespace ") + QLatin1String(nsSoap);
    const xml::Node body = filho(raiz, "Body", nsSoap);
    if (!body || elementos(body) != 1 || !filho(body, operacao))
        return QStringLiteral("Body deve conter só ") + QLatin1String(operacao);
    const xml::Node op = filho(body, operacao);
    nsOperacao = QString::fromUtf8(op.namespaceUri());
    // Here the message is an element inside the operation, not text, so `textos` stays empty.
    if (partes.isEmpty())
        return elementos(op) == 1 ? QString()
                                  : QLatin1String(operacao) + QStringLiteral(" deve conter só a mensagem");
    xml::Node n = op.firstChild();
    for (const QString& parte : partes) {
        while (n && !n.isElement())
            n = n.next();
        // elementos(n) must be 0 because the part carries its XML as text, escaped or in CDATA;
        // markup placed there directly would show up as child elements.
        if (!n || n.localName() != parte.toUtf8() ||
            n.namespaceUri() != QByteArray(nsPartes ? nsPartes : "") || elementos(n) != 0)
            return QLatin1String(operacao) + QStringLiteral(" deve conter ") + partes.join(u',') +
                   QStringLiteral(" como texto, nesta ordem");
        textos << n.text();
        n = n.next();
    }
    // Only white space and the like may follow the last part; one more element is refused.
    while (n && !n.isElement())
        n = n.next();
    if (n)
        return QLatin1String(operacao) + QStringLiteral(" com elementos a mais");
    return QString();
}

// Turns <Nota> into <ns2:Nota> and </Nota> into </ns2:Nota>. The XML declaration is left alone, as
// "?" is not a letter, and so are attributes, so the caller must declare the prefix itself.
QString prefixar(const QString& xml, const QString& prefixo) {
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z_])"));
    QString r = xml;
    r.replace(tag, QStringLiteral("<\\1") + prefixo + QStringLiteral(":\\2"));
    return r;
}

} // namespace nfse_standin
