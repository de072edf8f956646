#include "FiscalDFeXsLibXml2.h"

#include "FiscalDFeException.h"
#include "FiscalDFeUtil.h"
#include "Pkcs12.h"
#include "TDFeSSL.h"
#include "XmlDoc.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <QFile>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <mutex>

namespace {

const char* const declaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

QString texto(const xmlChar* s) {
    return QString::fromUtf8(reinterpret_cast<const char*>(s));
}

bool ehAssinatura(const xmlNode* n) {
    return n && n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(n->name), "Signature") == 0 && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), xmldsig::ns) == 0;
}

// The local name of an element given as "prefix:name" or "name".
QByteArray nomeLocal(const QString& name) {
    return name.section(u':', -1).toUtf8();
}

xmlNode* localizarAssinatura(xmlDoc* doc, const QString& infElement) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root)
        return nullptr;
    if (!infElement.isEmpty()) {
        if (xmlNode* assinado = xml::findElement(root, nomeLocal(infElement).constData())) {
            if (assinado->parent && assinado->parent->name) {
                for (xmlNode* n = assinado->parent->last; n && n != assinado; n = n->prev)
                    if (ehAssinatura(n))
                        return n;
            }
            for (xmlNode* n = assinado->next; n; n = n->next)
                if (ehAssinatura(n))
                    return n;
        }
    }
    xmlNode* last = xmlLastElementChild(root);
    return ehAssinatura(last) ? last : nullptr;
}

// Inclusive Canonical XML 1.0 of one element: a copy of it becomes the root of a new document that
// also declares the namespaces of the source document's root, as the element inherits them.
QByteArray canonizarNo(xmlDoc* doc, xmlNode* node) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
    QByteArray canon;
    if (!node || node == root) {
        canon = xml::canonicalize(doc);
    } else {
        xml::DocPtr copia(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
        xmlNode* no = copia ? xmlDocCopyNode(node, copia.get(), 1) : nullptr;
        if (!no)
            throw EFiscalDFeException(QStringLiteral("Erro ao selecionar os elementos do XML."));
        xmlDocSetRootElement(copia.get(), no);
        for (xmlNs* ns = root->nsDef; ns; ns = ns->next) {
            bool declarado = false;
            for (xmlNs* d = no->nsDef; d; d = d->next)
                declarado = declarado || xmlStrEqual(d->prefix, ns->prefix);
            if (!declarado)
                xmlNewNs(no, ns->href, ns->prefix);
        }
        canon = xml::canonicalize(copia.get());
    }
    if (canon.isEmpty())
        throw EFiscalDFeException(QStringLiteral("Erro ao aplicar transformação C14N"));
    return canon;
}

QByteArray canonizarElemento(xmlDoc* doc, const QString& nome) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
    xmlNode* node = xml::findElement(root, nomeLocal(nome).constData());
    if (!node)
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao localizar o nó de Assinatura"));
    return canonizarNo(doc, node);
}

// Line breaks inside text are taken out before anything is digested, so the signed document can be
// written on one line and still verify.
void retirarQuebras(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE && n->content &&
            (std::strchr(reinterpret_cast<char*>(n->content), '\n') ||
             std::strchr(reinterpret_cast<char*>(n->content), '\r'))) {
            QByteArray t(reinterpret_cast<const char*>(n->content));
            t.replace("\r", "").replace("\n", "");
            xmlNodeSetContentLen(n, reinterpret_cast<const xmlChar*>(t.constData()),
                                 static_cast<int>(t.size()));
        }
        retirarQuebras(n->children);
    }
}

xmlNode* filho(xmlNode* assinatura, const char* nome, const char* erro) {
    xmlNode* n = xml::findElement(assinatura, nome);
    if (!n)
        throw EFiscalDFeException(QString::fromUtf8(erro));
    return n;
}

void definirTexto(xmlNode* node, const QByteArray& value) {
    xmlNodeSetContentLen(node, reinterpret_cast<const xmlChar*>(value.constData()),
                         static_cast<int>(value.size()));
}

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
    default:
        return CertificateWithKey::Digest::SHA1;
    }
}

QString conteudo(xmlNode* node) {
    xmlChar* c = xmlNodeGetContent(node);
    const QString s = texto(c).trimmed();
    xmlFree(c);
    return s;
}

QString atributo(xmlNode* node, const char* nome) {
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(nome));
    const QString s = v ? texto(v) : QString();
    xmlFree(v);
    return s;
}

xmlNode* elementoComId(xmlNode* node, const QByteArray& attr, const QString& id) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && atributo(n, attr.constData()) == id)
            return n;
        if (xmlNode* f = elementoComId(n->children, attr, id))
            return f;
    }
    return nullptr;
}

// The document to validate or verify; null with the reason in `msgErro` when it does not parse.
xml::DocPtr lerDocumento(const QString& conteudo, QString& msgErro) {
    msgErro.clear();
    xml::ErrorCapture errors;
    xml::DocPtr doc = xml::parse(conteudo.toUtf8());
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        msgErro = QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") + errors.suffix();
        return nullptr;
    }
    return doc;
}

} // namespace

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& dfeSSL)
    : TDFeSSLXmlSignClass(dfeSSL) {}

void TDFeSSLXmlSignLibXml2::InicializarLibXml2() {
    if (m_libXml2Inicializada)
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xml::forbidNetwork();
    });
    m_libXml2Inicializada = true;
}

void TDFeSSLXmlSignLibXml2::AjustarValoresPadrao(QString& SignatureNode, QString& SelectionNamespaces) {
    SignatureNode = QStringLiteral("Signature");
    SelectionNamespaces = QString::fromLatin1(xmldsig::ns);
}

QString TDFeSSLXmlSignLibXml2::Assinar(const QString& ConteudoXML, const QString& docElement,
                                       const QString& infElement, const QString& SignatureNode,
                                       const QString& SelectionNamespaces, const QString& IdSignature,
                                       const QString& IdAttr) {
    InicializarLibXml2();
    QString node = SignatureNode, selection = SelectionNamespaces;
    AjustarValoresPadrao(node, selection);

    QString xmlTexto = ConteudoXML;
    const bool temUtf8 = XMLDeclaraUTF8(xmlTexto);
    if (!temUtf8) {
        if (xmlTexto.trimmed().startsWith(QLatin1String("<?xml"))) {
            const qsizetype end = xmlTexto.indexOf(QLatin1String("?>"));
            xmlTexto.remove(0, end + 2);
        }
        xmlTexto.prepend(QLatin1String(declaracaoUtf8));
    }
    const QString uri =
        ExtrairURIDoElemento(xmlTexto, docElement, IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr);

    xml::ErrorCapture errors;
    xml::DocPtr doc = xml::parse(xmlTexto.toUtf8());
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw EFiscalDFeException(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\"") +
                                  errors.suffix());

    if (xmlNode* antiga = localizarAssinatura(doc.get(), infElement)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }
    retirarQuebras(xmlDocGetRootElement(doc.get()));

    const QByteArray canonico =
        uri.isEmpty() ? canonizarNo(doc.get(), nullptr) : canonizarElemento(doc.get(), infElement);

    xmlNode* destino = docElement.isEmpty() ? xmlDocGetRootElement(doc.get())
                                            : xml::findElement(xmlDocGetRootElement(doc.get()),
                                                               nomeLocal(docElement).constData());
    const QByteArray modelo =
        (QStringLiteral("<a>") + ModeloAssinaturaXML(uri, true, IdSignature, FpDFeSSL.SSLDgst) +
         QStringLiteral("</a>"))
            .toUtf8();
    xml::DocPtr modeloDoc = xml::parse(modelo);
    if (!destino || !modeloDoc || !xmlDocGetRootElement(modeloDoc.get())->children)
        throw EFiscalDFeException(QStringLiteral("Nenhum elemento encontrado"));
    xmlNode* assinatura = nullptr;
    for (xmlNode* n = xmlDocGetRootElement(modeloDoc.get())->children; n; n = n->next) {
        xmlNode* copia = xmlDocCopyNode(n, doc.get(), 1);
        xmlAddChild(destino, copia);
        if (!assinatura && copia->type == XML_ELEMENT_NODE)
            assinatura = copia;
    }

    xmlNode* digestValue = filho(assinatura, "DigestValue", "Node DigestValue não encontrado");
    definirTexto(digestValue,
                 FpDFeSSL.CalcHash(canonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, false));

    xmlNode* signedInfo = filho(assinatura, "SignedInfo", "Node SignedInfo não encontrado");
    const QByteArray signedInfoCanonico = canonizarNo(doc.get(), signedInfo);
    xmlNode* signatureValue = filho(assinatura, "SignatureValue", "Node SignatureValue não encontrado");
    definirTexto(signatureValue,
                 FpDFeSSL.CalcHash(signedInfoCanonico, FpDFeSSL.SSLDgst, TSSLHashOutput::outBase64, true));

    xmlNode* certificado = filho(assinatura, "X509Certificate", "Node X509Certificate não encontrado");
    definirTexto(certificado, FpDFeSSL.DadosCertificado().DERBase64.toLatin1());

    QString resultado = QString::fromUtf8(xml::serialize(doc.get()));
    if (!temUtf8 && resultado.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = resultado.indexOf(QLatin1String("?>"));
        resultado.remove(0, end + 2);
    }
    resultado.remove(u'\r');
    resultado.remove(u'\n');
    return resultado;
}

bool TDFeSSLXmlSignLibXml2::Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) {
    InicializarLibXml2();
    xml::DocPtr doc = lerDocumento(ConteudoXML, MsgErro);
    if (!doc)
        return false;
    xml::ErrorCapture errors;
    const QByteArray path = QFile::encodeName(ArqSchema);
    std::unique_ptr<xmlSchemaParserCtxt, void (*)(xmlSchemaParserCtxtPtr)> parser(
        xmlSchemaNewParserCtxt(path.constData()), xmlSchemaFreeParserCtxt);
    if (!parser) {
        MsgErro = QStringLiteral("Error: não foi possivel criar um contexto de validação para o Schema") +
                  errors.suffix();
        return false;
    }
    xmlSchemaSetParserStructuredErrors(
        parser.get(), [](void* self, xmlErrorPtr e) { xml::ErrorCapture::record(self, e); }, &errors);
    std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> schema(xmlSchemaParse(parser.get()), xmlSchemaFree);
    if (!schema) {
        MsgErro = QStringLiteral("Erro: Schema inválido") + errors.suffix();
        return false;
    }
    std::unique_ptr<xmlSchemaValidCtxt, void (*)(xmlSchemaValidCtxtPtr)> valid(
        xmlSchemaNewValidCtxt(schema.get()), xmlSchemaFreeValidCtxt);
    if (!valid) {
        MsgErro = QStringLiteral("Erro: Não foi possivel criar um contexto para o Schema") + errors.suffix();
        return false;
    }
    xml::ErrorCapture validation;
    xmlSchemaSetValidStructuredErrors(
        valid.get(), [](void* self, xmlErrorPtr e) { xml::ErrorCapture::record(self, e); }, &validation);
    if (xmlSchemaValidateDoc(valid.get(), doc.get()) == 0)
        return true;
    MsgErro = validation.any() ? validation.suffix()
                               : QStringLiteral("Erro indefinido, ao validar o Documento com o Schema");
    return false;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro,
                                                const QString& infElement, const QString&, const QString&,
                                                const QString&, const QString& IdAttr) {
    InicializarLibXml2();
    xml::DocPtr doc = lerDocumento(ConteudoXML, MsgErro);
    if (!doc)
        return false;
    try {
        xmlNode* assinatura = localizarAssinatura(doc.get(), infElement);
        if (!assinatura) {
            MsgErro = QStringLiteral("Assinatura não encontrada no XML.");
            return false;
        }
        xmlNode* reference = filho(assinatura, "Reference", "Node Reference não encontrado");
        xmlNode* digestMethod = filho(assinatura, "DigestMethod", "Node DigestMethod não encontrado");
        xmlNode* signatureMethod =
            filho(assinatura, "SignatureMethod", "Node SignatureMethod não encontrado");
        bool okDigest = false, okSign = false;
        const TSSLDgst digest = digestPorAlgoritmo(atributo(digestMethod, "Algorithm"), okDigest);
        const TSSLDgst metodo = digestPorAlgoritmo(atributo(signatureMethod, "Algorithm"), okSign);
        if (!okDigest || !okSign) {
            MsgErro = QStringLiteral("Algoritmo de assinatura não suportado.");
            return false;
        }

        // The enveloped-signature transform: what is digested is the document without this signature.
        xml::DocPtr semAssinatura(xmlCopyDoc(doc.get(), 1));
        if (xmlNode* copia = localizarAssinatura(semAssinatura.get(), infElement)) {
            xmlUnlinkNode(copia);
            xmlFreeNode(copia);
        }
        const QString uri = atributo(reference, "URI");
        xmlNode* referenciado = nullptr;
        if (!uri.isEmpty()) {
            referenciado =
                elementoComId(xmlDocGetRootElement(semAssinatura.get()),
                              (IdAttr.isEmpty() ? QStringLiteral("Id") : IdAttr).toUtf8(), uri.mid(1));
            if (!uri.startsWith(u'#') || !referenciado) {
                MsgErro = QStringLiteral("Elemento referenciado pela assinatura não encontrado: ") + uri;
                return false;
            }
        }
        const QByteArray canonico = canonizarNo(semAssinatura.get(), referenciado);
        const QByteArray digestCalculado = crypto::digest(canonico, paraCripto(digest)).toBase64();
        if (digestCalculado !=
            conteudo(filho(assinatura, "DigestValue", "Node DigestValue não encontrado")).toLatin1()) {
            MsgErro = QStringLiteral("O conteúdo assinado foi alterado (DigestValue não confere).");
            return false;
        }
        const QByteArray signedInfo =
            canonizarNo(doc.get(), filho(assinatura, "SignedInfo", "Node SignedInfo não encontrado"));
        const QByteArray valor = QByteArray::fromBase64(
            conteudo(filho(assinatura, "SignatureValue", "Node SignatureValue não encontrado")).toLatin1());
        const QByteArray der = QByteArray::fromBase64(
            conteudo(filho(assinatura, "X509Certificate", "Node X509Certificate não encontrado")).toLatin1());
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
