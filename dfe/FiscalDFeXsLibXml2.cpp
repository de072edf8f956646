/*
 * Signs XML documents with an enveloped XML-DSig signature, verifies such signatures and validates
 * documents against a schema. Signing removes an earlier signature, digests the canonical form of
 * the referenced element, appends a signature template and fills it in, with SignedInfo signed
 * only once its digest is in place. Verification goes the same way on a copy of the document
 * without its signature, then checks SignedInfo against the certificate embedded in the signature.
 * Both sides share localizarAssinatura and canonizarNo, so a change to either affects the
 * signatures produced as well as those accepted.
 */
#include "FiscalDFeXsLibXml2.h"

#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "Pkcs12.h"
#include "TDFeSSL.h"
#include "XmlDoc.h"

namespace {

const char* const declaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The namespace is compared too, so an element called Signature from another vocabulary is not
// taken for one; the prefix plays no part.
bool ehAssinatura(const xml::Node& n) {
    return n.isElement() && n.localName() == "Signature" && n.namespaceUri() == xmldsig::ns;
}

// The local name of an element given as "prefix:name" or "name".
QByteArray nomeLocal(const QString& name) {
    // Field -1 is the last one, so "ns:infDoc" gives "infDoc" and a name without a colon comes
    // back whole.
    return name.section(u':', -1).toUtf8();
}

// Looks first among the siblings that follow infElement, then falls back to the last element child
// of the root. Returns a null node when neither place holds a signature.
xml::Node localizarAssinatura(const xml::Document& doc, const QString& infElement) {
    const xml::Node root = doc.root();
    if (!root)
        return xml::Node();
    if (!infElement.isEmpty()) {
        if (const xml::Node assinado = root.find(nomeLocal(infElement).constData())) {
            if (const xml::Node pai = assinado.parent()) {
                // Walks backwards from the parent's last child, so the last of several signatures
                // wins, and stops at the signed element: a signature standing before it is not
                // matched here.
                for (xml::Node n = pai.lastChild(); n && n != assinado; n = n.previous())
                    if (ehAssinatura(n))
                        return n;
            }
            for (xml::Node n = assinado.next(); n; n = n.next())
                if (ehAssinatura(n))
                    return n;
        }
    }
    xml::Node last = root.lastChild();
    // Steps over trailing text and comments, such as the line break before the root's closing tag.
    while (last && !last.isElement())
        last = last.previous();
    return ehAssinatura(last) ? last : xml::Node();
}

// Inclusive Canonical XML 1.0 of one element with every namespace in scope where it stands, or of
// the whole document when no element (or the root) is named.
QByteArray canonizarNo(const xml::Document& doc, const xml::Node& node) {
    const xml::Node root = doc.root();
    if (!root)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
    const QByteArray canon = (!node || node == root) ? doc.canonical() : node.canonical();
    // An element's canonical form holds at least its own tags, so empty output can only mean
    // failure.
    if (canon.isEmpty())
        throw EFiscalDFeException(QStringLiteral("Erro ao aplicar transformação C14N"));
    return canon;
}

// A name that is not found throws here, whereas canonizarNo takes a null node as the whole
// document. Without this check a mistyped element name would get the entire document digested.
QByteArray canonizarElemento(const xml::Document& doc, const QString& nome) {
    const xml::Node root = doc.root();
    if (!root)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
    const xml::Node node = root.find(nomeLocal(nome).constData());
    if (!node)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó de Assinatura"));
    return canonizarNo(doc, node);
}

// Callers count on this reaching deeper than direct children: DigestValue, for instance, sits
// inside Reference, which sits inside SignedInfo.
xml::Node filho(const xml::Node& assinatura, const char* nome, const char* erro) {
    const xml::Node n = assinatura.find(nome);
    if (!n)
        throw EFiscalDFeException(QString::fromUtf8(erro));
    return n;
}

// Serves both DigestMethod and SignatureMethod by looking at the end of the URI: "#sha256" and
// "#rsa-sha256" both give dgstSHA256. When ok comes back false the returned SHA1 is only a filler
// and must not be used.
TSSLDgst digestPorAlgoritmo(const QString& uri, bool& ok) {
    ok = true;
    if (uri.endsWith(QLatin1String("#sha1")) || uri.endsWith(QLatin1String("#rsa-sha1")))
        return TSSLDgst::dgstSHA1;
    if (uri.endsWith(QLatin1String("#sha256")) || uri.endsWith(QLatin1String("#rsa-sha256")))
        return TSSLDgst::dgstSHA256;
    if (uri.endsWith(QLatin1String("#sha512")) || uri.endsWith(QLatin1String("#rsa-sha512")))
        return TSSLDgst::dgstSHA512;
    ok = false;
    return TSSLDgst::dgstSHA1;
}

CertificateWithKey::Digest paraCripto(TSSLDgst d) {
    switch (d) {
    case TSSLDgst::dgstSHA256:
        return CertificateWithKey::Digest::SHA256;
    case TSSLDgst::dgstSHA512:
        return CertificateWithKey::Digest::SHA512;
    // The values passed in come from digestPorAlgoritmo, so only SHA1 arrives here.
    default:
        return CertificateWithKey::Digest::SHA1;
    }
}

QString conteudo(const xml::Node& node) {
    // Indented documents put white space around the value, which would break the textual
    // comparison of DigestValue.
    return node.text().trimmed();
}

// Depth-first search over the node, its descendants and its following siblings, in document order;
// the first match is returned.
xml::Node elementoComId(const xml::Node& node, const char* attr, const QString& id) {
    for (xml::Node n = node; n; n = n.next()) {
        if (!n.isElement())
            continue;
        if (n.attribute(attr) == id)
            return n;
        if (const xml::Node f = elementoComId(n.firstChild(), attr, id))
            return f;
    }
    return xml::Node();
}

// The document to verify; null with the reason in `msgErro` when it does not parse.
xml::Document lerDocumento(const QString& conteudo, QString& msgErro) {
    // Cleared first so that a message from an earlier call does not survive a successful parse.
    msgErro.clear();
    QString erro;
    xml::Document doc = xml::Document::parse(conteudo.toUtf8(), &erro);
    if (!doc)
        msgErro = QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") + erro;
    return doc;
}

} // namespace

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& dfeSSL)
    : TDFeSSLXmlSignClass(dfeSSL) {}

// Assinar, Validar and VerificarAssinatura each call this before touching any XML; the flag makes
// the setup run once per object.
void TDFeSSLXmlSignLibXml2::InicializarLibXml2() {
    if (m_libXml2Inicializada)
        return;
    xml::forbidNetwork();
    m_libXml2Inicializada = true;
}

void TDFeSSLXmlSignLibXml2::AjustarValoresPadrao(QString& SignatureNode, QString& SelectionNamespaces) {
    SignatureNode = QStringLiteral("Signature");
    SelectionNamespaces = QString::fromLatin1(xmldsig::ns);
}

// The order of steps is binding: remove the old signature, normalise line breaks, digest, append
// the template, fill DigestValue, sign SignedInfo. Each step fixes bytes that a later one depends
// on.
QString TDFeSSLXmlSignLibXml2::Assinar(const QString& ConteudoXML, const QString& docElement,
                                       const QString& infElement, const QString& SignatureNode,
                                       const QString& SelectionNamespaces, const QString& IdSignature,
                                       const QString& IdAttr) {
    InicializarLibXml2();
    QString node = SignatureNode, selection = SelectionNamespaces;
    AjustarValoresPadrao(node, selection);

    QString xmlTexto = ConteudoXML;
    const bool temUtf8 = XMLDeclaraUTF8(xmlTexto);
    // The text is parsed as UTF-8 bytes, so a declaration that does not say so is replaced by one
    // that does.
    if (!temUtf8) {
        if (xmlTexto.trimmed().startsWith(QLatin1String("<?xml"))) {
            // In <?xml version="1.0"?><a/> the "?>" is at 19, so 21 characters are cut and <a/>
            // remains.
            const qsizetype end = xmlTexto.indexOf(QLatin1String("?>"));
            xmlTexto.remove(0, end + 2);
        }
        xmlTexto.prepend(QLatin1String(declaracaoUtf8));
    }
    const QString uri =
        ExtrairURIDoElemento(xmlTexto, docElement, IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr);

    QString erro;
    xml::Document doc = xml::Document::parse(xmlTexto.toUtf8(), &erro);
    if (!doc)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") + erro);

    doc.remove(localizarAssinatura(doc, infElement));
    // The document is sent on one line: a line break inside a value is signed and sent as a space,
    // so the words on either side of it stay apart.
    doc.lineBreaksToSpaces();

    // The URI only decides between the whole document and one element; the element itself is found
    // through infElement, which must therefore name the one carrying that Id. This has to happen
    // before the signature is appended, since verification digests the document without it.
    const QByteArray canonico =
        uri.isEmpty() ? canonizarNo(doc, xml::Node()) : canonizarElemento(doc, infElement);

    const xml::Node destino =
        docElement.isEmpty() ? doc.root() : doc.root().find(nomeLocal(docElement).constData());
    // The template is wrapped in <a> to parse as a document of its own, and only the children of
    // that wrapper are copied.
    const QByteArray modelo =
        (QStringLiteral("<a>") + ModeloAssinaturaXML(uri, true, IdSignature, FpDFeSSL.SSLDgst) +
         QStringLiteral("</a>"))
            .toUtf8();
    const xml::Document modeloDoc = xml::Document::parse(modelo);
    if (!destino || !modeloDoc || !modeloDoc.root().firstChild())
        throw EFiscalDFeException(QStringLiteral("Nenhum elemento encontrado"));
    const xml::Node assinatura = doc.appendCopiesOfChildren(destino, modeloDoc.root());

    filho(assinatura, "DigestValue", "Node DigestValue não encontrado")
        .setText(FpDFeSSL.CalcHash(canonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, false));

    // DigestValue is part of SignedInfo, so it had to be filled in first. SignedInfo is
    // canonicalised where it stands in doc, because the namespaces in scope there enter the signed
    // bytes, and the verifier sees them too.
    const QByteArray signedInfoCanonico =
        canonizarNo(doc, filho(assinatura, "SignedInfo", "Node SignedInfo não encontrado"));
    filho(assinatura, "SignatureValue", "Node SignatureValue não encontrado")
        .setText(FpDFeSSL.CalcHash(signedInfoCanonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, true));

    // The certificate lies outside SignedInfo, so adding it after signing does not disturb
    // SignatureValue.
    filho(assinatura, "X509Certificate", "Node X509Certificate não encontrado")
        .setText(FpDFeSSL.DadosCertificado().DERBase64.toLatin1());

    QString resultado = QString::fromUtf8(doc.serialize());
    // Only an input that already declared UTF-8 gets its declaration back; one with another
    // encoding or none returns without it.
    if (!temUtf8 && resultado.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = resultado.indexOf(QLatin1String("?>"));
        resultado.remove(0, end + 2);
    }
    // What is dropped here must not belong to the signed content, which is why line breaks inside
    // values became spaces before the digest was taken.
    resultado.remove(u'\r');
    resultado.remove(u'\n');
    return resultado;
}

bool TDFeSSLXmlSignLibXml2::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) {
    InicializarLibXml2();
    // The validator returns its errors as text, so an empty message is the success result.
    MsgErro = xml::validate(ConteudoXML.toUtf8(), ArqSchema);
    return MsgErro.isEmpty();
}

// True means that content, signature and embedded certificate agree with one another; the key
// comes from that certificate and not from the one loaded in the facade. Failures return false
// with the reason in MsgErro, including exceptions thrown by the helpers.
bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro,
                                                const QString& infElement, const QString&, const QString&,
                                                const QString&, const QString& IdAttr) {
    InicializarLibXml2();
    const xml::Document doc = lerDocumento(ConteudoXML, MsgErro);
    if (!doc)
        return false;
    try {
        const xml::Node assinatura = localizarAssinatura(doc, infElement);
        if (!assinatura) {
            MsgErro = QStringLiteral("Assinatura não encontrada no XML.");
            return false;
        }
        const xml::Node reference = filho(assinatura, "Reference", "Node Reference não encontrado");
        const xml::Node digestMethod = filho(assinatura, "DigestMethod", "Node DigestMethod não encontrado");
        const xml::Node signatureMethod =
            filho(assinatura, "SignatureMethod", "Node SignatureMethod não encontrado");
        bool okDigest = false, okSign = false;
        // The two algorithms are read separately because they may differ, for example a SHA1
        // digest under an RSA-SHA256 signature.
        const TSSLDgst digest = digestPorAlgoritmo(digestMethod.attribute("Algorithm"), okDigest);
        const TSSLDgst metodo = digestPorAlgoritmo(signatureMethod.attribute("Algorithm"), okSign);
        if (!okDigest || !okSign) {
            MsgErro = QStringLiteral("Algoritmo de assinatura não suportado.");
            return false;
        }

        // The enveloped-signature transform: what is digested is the document without this signature.
        xml::Document semAssinatura = doc.copy();
        // Searched again because assinatura is a node of doc, not of the copy. The original stays
        // intact, as SignedInfo must later be canonicalised in its place there.
        semAssinatura.remove(localizarAssinatura(semAssinatura, infElement));
        const QString uri = reference.attribute("URI");
        xml::Node referenciado;
        // An empty URI leaves referenciado null, which canonizarNo takes as the whole document.
        // Otherwise "#ID35" is looked up as "ID35".
        if (!uri.isEmpty()) {
            referenciado = elementoComId(
                semAssinatura.root(), (IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr).toUtf8().constData(),
                uri.mid(1));
            if (!uri.startsWith(u'#') || !referenciado) {
                MsgErro = QStringLiteral("Elemento referenciado pela assinatura não encontrado: ") + uri;
                return false;
            }
        }
        const QByteArray canonico = canonizarNo(semAssinatura, referenciado);
        const QByteArray digestCalculado = crypto::digest(canonico, paraCripto(digest)).toBase64();
        // Compares Base64 text, not decoded bytes, so the stored value must match character for
        // character once trimmed.
        if (digestCalculado !=
            conteudo(filho(assinatura, "DigestValue", "Node DigestValue não encontrado")).toLatin1()) {
            MsgErro = QStringLiteral("O conteúdo assinado foi alterado (DigestValue não confere).");
            return false;
        }
        const QByteArray signedInfo =
            canonizarNo(doc, filho(assinatura, "SignedInfo", "Node SignedInfo não encontrado"));
        const QByteArray valor = QByteArray::fromBase64(
            conteudo(filho(assinatura, "SignatureValue", "Node SignatureValue não encontrado")).toLatin1());
        const QByteArray der = QByteArray::fromBase64(
            conteudo(filho(assinatura, "X509Certificate", "Node X509Certificate não encontrado")).toLatin1());
        // Uses the algorithm of SignatureMethod; the one of DigestMethod applied only to the
        // reference above.
        if (!crypto::verifySignature(der, signedInfo, valor, paraCripto(metodo))) {
            MsgErro = QStringLiteral("A assinatura não confere com o certificado (SignatureValue inválido).");
            return false;
        }
        return true;
    } catch (const EFiscalDFeException& e) {
        MsgErro = e.message();
        return false;
    } catch (const std::exception& e) {
        MsgErro = mensagemDe(e);
        return false;
    }
}
