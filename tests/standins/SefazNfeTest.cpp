// The SEFAZ stand-in answering the national NF-e distribution and the note situation query from a
// ledger folder, exercised over mutual TLS exactly as the client reaches it.
#include "CertificateFactory.h"
#include "FiscalText.h"
#include "HttpClient.h"
#include "Inflate.h"
#include "Pkcs12.h"
#include "QtPrinters.h"
#include "SefazProcess.h"
#include "TempDir.h"
#include "XmlOwners.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QXmlStreamReader>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <optional>
#include <vector>

namespace {

// The macros must be string literals defined by the build, because QStringLiteral joins the second
// one with the rest of the path at compile time. exemplo is the example ledger's root folder, with
// one subfolder per interested party named after its CNPJ, so it can be handed to --ledger as it
// stands.
const QString exemplo = QStringLiteral(TARVELIN_SEFAZ_EXEMPLO);
const QString schemas = QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe");
const QString distribuicao = QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx");
const QString consulta = QStringLiteral("/ws/NFeConsultaProtocolo4.asmx");

// empresa is the party the requests ask for by default and the name of its ledger folder. Its
// first eight digits are the base CNPJ, which the certificate check compares, so 11222333000262
// passes as a branch while 99888777000166 is refused.
const QByteArray empresa = "11222333000181";
const QByteArray emitente = "45997418000153";
// The keys of the example ledger (see its README).
const QByteArray chaveResumo = "35260345997418000153550010000012011123456780";  // NSU 1, resNFe
const QByteArray chaveCiencia = "35260345997418000153550010000012021234567811"; // NSU 2, resEvento 210210
const QByteArray chaveCancelada =
    "35260445997418000153550010000012501345678124"; // NSU 3 nfeProc, NSU 4 cancellation
const QByteArray chaveForaDePrazo = "35260545997418000153550010000013001456781230"; // NSU 3000000000, resNFe

const QString nfeNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString soapNs = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// ---- Access keys ---------------------------------------------------------------------------

QByteArray digitoVerificador(const QByteArray& key43) {
    // Takes the 43 digits that come before the check digit and returns that digit as text, ready
    // to be appended. Passing a full key of 44 digits would count the old check digit in the sum.
    return QByteArray::number(fiscaltext::mod11CheckDigit(QString::fromLatin1(key43), 9));
}

// Builds a full access key that differs for each numero: 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 digits
// make 43, and the check digit makes 44. For chave("2606", 7) the number is 000000007 and the
// eight-digit code is 10000007. aamm must have exactly four digits, or the fields after it shift.
QByteArray chave(const QByteArray& aamm, int numero) {
    const QByteArray key43 = "35" + aamm + emitente + "55" + "001" +
                             QByteArray::number(numero).rightJustified(9, '0') + "1" +
                             QByteArray::number(10000000 + numero).right(8);
    return key43 + digitoVerificador(key43);
}

// ---- Reading XML back ------------------------------------------------------------------------

// Enough of an element tree to walk the answers and to compare what was copied with its source.
struct Element {
    // The resolved namespace and the written prefix are both kept, so that comparing two elements
    // notices a copy that means the same but was written with another prefix.
    QString ns;
    QString prefix;
    QString name;
    // Keyed by qualified name and sorted by it, so the order in which attributes were written does
    // not affect equality. Namespace declarations are not among them: QXmlStreamReader reports
    // those apart from the attributes.
    QMap<QString, QString> attributes;
    // The element's own character data, without that of its descendants. Pieces before, between
    // and after child elements are joined, so indentation white space counts in a comparison as
    // well.
    QString text;
    std::vector<Element> children;

    // The first direct child with this local name, whatever its namespace, or null. The pointer
    // refers into children, so it lasts only as long as this element stays alive and its children
    // are not changed.
    const Element* child(const QString& n) const {
        for (const Element& c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    // An absent child gives a marker text instead of an empty string. A comparison with an
    // expected value then fails with a readable message, and an absent element cannot pass for an
    // empty one.
    QString childText(const QString& n) const {
        const Element* c = child(n);
        return c ? c->text : QStringLiteral("(ausente)");
    }
    // Direct children only, in document order, as pointers into this element. It is meant for
    // names that repeat, such as procEventoNFe, where child would give only the first.
    std::vector<const Element*> all(const QString& n) const {
        std::vector<const Element*> out;
        for (const Element& c : children)
            if (c.name == n)
                out.push_back(&c);
        return out;
    }
    // Depth first and in document order, starting with the element itself. Where a name occurs at
    // several depths, the first opening tag wins: a Value inside the fault's code is met before
    // one nested deeper in its subcode.
    const Element* find(const QString& n) const {
        if (name == n)
            return this;
        for (const Element& c : children)
            if (const Element* found = c.find(n))
                return found;
        return nullptr;
    }
    // Names of the direct children in document order with duplicates kept, so one comparison
    // checks presence, order and repetition together.
    QStringList childNames() const {
        QStringList out;
        for (const Element& c : children)
            out << c.name;
        return out;
    }
    // Compares all six fields and descends through children, so the order of the children counts.
    // This is what lets a protocol or an event in an answer be compared with its source file in a
    // single expectation.
    bool operator==(const Element&) const = default;
};

// Failure messages show an element as XML-like text.
void PrintTo(const Element& e, std::ostream* os) {
    *os << '<' << (e.prefix.isEmpty() ? e.name : e.prefix + u':' + e.name).toStdString();
    // googletest finds this function by argument-dependent lookup, so it has to stay in the
    // namespace of Element. The values are written without escaping, since the output is only for
    // reading.
    for (auto a = e.attributes.begin(); a != e.attributes.end(); ++a)
        *os << ' ' << a.key().toStdString() << "=\"" << a.value().toStdString() << '"';
    *os << '>' << e.text.toStdString();
    // Children come after all of the element's text, even where the source mixes the two, because
    // Element does not record where its pieces of text stood.
    for (const Element& c : e.children)
        PrintTo(c, os);
    *os << "</" << e.name.toStdString() << '>';
}

// Builds the tree with a stack of the elements still open. A start tag pushes one; its end tag
// pops it and moves it into the element below, or makes it the root when nothing is left. For
// <a><b/></a> the stack grows to a, b; b then moves into a, and a becomes the root. Input that is
// not well formed gives nullopt.
std::optional<Element> parseXml(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    std::vector<Element> open;
    std::optional<Element> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Element e;
            e.ns = reader.namespaceUri().toString();
            e.prefix = reader.prefix().toString();
            e.name = reader.name().toString();
            // The qualified name keeps a prefixed attribute apart from an unprefixed one with the
            // same local name.
            for (const QXmlStreamAttribute& a : reader.attributes())
                e.attributes.insert(a.qualifiedName().toString(), a.value().toString());
            open.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::Characters:
            // Text can only be stored while an element is open; with an empty stack, back() would
            // be undefined behaviour.
            if (!open.empty())
                open.back().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // The reader reports an end tag only after its matching start tag, so the stack holds
            // at least one element here. It has to be moved out before pop_back destroys it.
            Element done = std::move(open.back());
            open.pop_back();
            if (open.empty())
                root = std::move(done);
            else
                open.back().children.push_back(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    // atEnd also becomes true on an error, so a broken document leaves the loop in the normal way
    // and has to be told apart here. For a truncated <a><b> both elements are still on the stack
    // and no root was set.
    if (reader.hasError())
        return std::nullopt;
    return root;
}

// For the test's own source files, where broken XML is a mistake in the fixture and not a result
// to check. The exception ends the running test as a failure instead of letting it compare against
// an empty element.
Element parseFile(const QString& path) {
    const std::optional<Element> e = parseXml(TempDir::read(path));
    if (!e)
        throw std::runtime_error("not XML: " + path.toStdString());
    return *e;
}

// Checks one element of an answer against its official schema.
::testing::AssertionResult validates(const QByteArray& answer, const char* element, const QString& xsd) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network while it reads an
    // answer.
    const xml::DocPtr doc(xmlReadMemory(answer.constData(), static_cast<int>(answer.size()), "resposta.xml",
                                        nullptr, XML_PARSE_NONET));
    if (!doc)
        return ::testing::AssertionFailure() << "the answer is not XML";
    xmlNode* found = nullptr;
    // Walks the tree with an explicit stack, starting at the root, until an element with the
    // wanted local name turns up. Siblings are visited last to first, so the element should occur
    // once in the answer; with several, the one found need not be the first.
    std::vector<xmlNode*> pending{xmlDocGetRootElement(doc.get())};
    while (!pending.empty() && !found) {
        xmlNode* n = pending.back();
        pending.pop_back();
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(element)))
            found = n;
        for (xmlNode* c = n->children; c; c = c->next)
            pending.push_back(c);
    }
    if (!found)
        return ::testing::AssertionFailure() << "no " << element << " in the answer";
    // The official schema describes the message as a document root, but in the answer it sits
    // inside the SOAP envelope. A recursive copy becomes the root of a document of its own, which
    // then owns it; the node in doc stays where it is and is freed with doc.
    const xml::DocPtr alone(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlDocSetRootElement(alone.get(), xmlDocCopyNode(found, alone.get(), 1));
    // The parser context, the schema and the validation context depend on one another in this
    // order. As locals they are released in reverse, so the schema outlives the context that uses
    // it.
    const xml::SchemaParserPtr parserContext(xmlSchemaNewParserCtxt(xsd.toLocal8Bit().constData()));
    const xml::SchemaPtr schema(xmlSchemaParse(parserContext.get()));
    if (!schema)
        return ::testing::AssertionFailure() << "cannot read " << xsd.toStdString();
    const xml::SchemaValidPtr validation(xmlSchemaNewValidCtxt(schema.get()));
    // Zero means valid, a positive value a violation of the schema, and a negative one an internal
    // error of libxml2. Anything but zero counts as a failure here.
    const int result = xmlSchemaValidateDoc(validation.get(), alone.get());
    if (result != 0)
        return ::testing::AssertionFailure() << element << " does not follow " << xsd.toStdString();
    return ::testing::AssertionSuccess();
}

// ---- Talking to the stand-in ----------------------------------------------------------------

class Cliente {
public:
    // Opens the issued PKCS#12 once, so all requests of this client reuse the same certificate.
    // The password must agree with the one given to factory() when the certificate was issued. On
    // failure the constructor throws, so an existing Cliente has a certificate that post can
    // dereference.
    explicit Cliente(const CertificateFactory::Issued& certificado) {
        CertificateWithKey::Error error = CertificateWithKey::Error::None;
        m_certificado = CertificateWithKey::fromPkcs12(certificado.pfx, "1234", error);
        if (!m_certificado)
            throw std::runtime_error("the test certificate cannot be read");
        // The HTTP client takes the CA as a file path, so the PEM is written into this client's
        // own folder and only its path is kept.
        m_ca = m_dir.write(QStringLiteral("ca.pem"), factory().caPem());
    }

    // Sends one request with the client certificate and hands back the HTTP response unexamined,
    // so callers can also look at failures such as a status of 500. It changes nothing in the
    // client, which is why the tests can share the static instances.
    HttpResponse post(const SefazProcess& sefaz, const QString& path, const QByteArray& body) const {
        HttpRequest r;
        r.method = "POST";
        r.url = sefaz.url(path);
        // application/soap+xml is the media type of SOAP 1.2; SOAP 1.1 uses text/xml. It stays the
        // same even in the test that sends a SOAP 1.1 envelope, so there the envelope's namespace
        // alone makes the difference.
        r.headers = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
        r.body = body;
        // Points into this object, not to a copy, so the client must stay alive until performHttp
        // returns.
        r.clientCertificate = &*m_certificado;
        r.caFile = m_ca;
        r.totalTimeoutMs = 30000;
        return performHttp(r);
    }

private:
    TempDir m_dir;
    std::optional<CertificateWithKey> m_certificado;
    QString m_ca;
};

// The company 11222333000181, as most tests ask for it.
const Cliente& cliente() {
    // Built once, on the first call. Several case tables keep its address, which holds because a
    // static object lives until the program ends.
    static const Cliente c(factory().company("1234"));
    return c;
}

// A person, with the CPF 11144477735 in the certificate.
const Cliente& pessoa() {
    static const Cliente c(factory().person("1234"));
    return c;
}

// Puts both strings unescaped inside the SOAP 1.2 body, so callers must pass finished XML. The
// exact spelling matters elsewhere: tests make faulty requests by replacing pieces such as
// <soap12:Body> or the XML declaration, and a change of quotes or spaces here would leave those
// pieces unfound.
QByteArray envelope(const QByteArray& service, const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>" +
           service + body + "</soap12:Body></soap12:Envelope>";
}

// Two namespaces are involved: the operation element and nfeDadosMsg belong to the service's WSDL,
// the message inside to the NF-e. The refusal tests alter one or the other on purpose. inner is
// everything below distDFeInt, in the order the schema wants.
QByteArray distDFeInt(const QByteArray& inner) {
    return envelope(
        "", "<nfeDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
            "<nfeDadosMsg><distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">" +
                inner + "</distDFeInt></nfeDadosMsg></nfeDistDFeInteresse>");
}

// The schema takes an NSU only as fifteen digits, so 350 becomes 000000000000350. A bare 1 is
// refused with 215, as the "short NSU" case shows. Longer numbers are not cut.
QByteArray nsu15(quint64 nsu) {
    return QByteArray::number(nsu).rightJustified(15, '0');
}

QByteArray porUltNsu(quint64 ult, const QByteArray& party = empresa, const QByteArray& tpAmb = "2") {
    return distDFeInt("<tpAmb>" + tpAmb + "</tpAmb><cUFAutor>35</cUFAutor><CNPJ>" + party +
                      "</CNPJ><distNSU><ultNSU>" + nsu15(ult) + "</ultNSU></distNSU>");
}

// Asks for exactly one NSU. Unlike porUltNsu this does not count towards the hourly limit, and the
// party is fixed to empresa.
QByteArray porNsu(quint64 nsu, const QByteArray& tpAmb = "2") {
    return distDFeInt("<tpAmb>" + tpAmb + "</tpAmb><cUFAutor>35</cUFAutor><CNPJ>" + empresa +
                      "</CNPJ><consNSU><NSU>" + nsu15(nsu) + "</NSU></consNSU>");
}

QByteArray porChave(const QByteArray& key) {
    return distDFeInt("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CNPJ>" + empresa +
                      "</CNPJ><consChNFe><chNFe>" + key + "</chNFe></consChNFe>");
}

// Here nfeDadosMsg stands directly in the SOAP body, with no operation element around it as in the
// distribution; adding one gets the request refused with 215. xServ is a parameter only so that a
// test can send a value the schema rejects.
QByteArray consSitNFe(const QByteArray& key, const QByteArray& xServ = "CONSULTAR") {
    return envelope(
        "", "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4\">"
            "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
            "<xServ>" +
                xServ + "</xServ><chNFe>" + key + "</chNFe></consSitNFe></nfeDadosMsg>");
}

struct DocZip {
    // Kept as text and not as a number, so that a lost leading zero shows up in the comparisons.
    QByteArray nsu; // as written
    QString schema;
    QByteArray xml;
};

// What the tests need from one distribution answer. When the answer could not be unwrapped the
// fields stay empty, so the comparisons of status and position that follow fail as well instead of
// passing by chance.
struct RetDist {
    QString tpAmb;
    QString cStat;
    QString xMotivo;
    QByteArray ultNSU;
    QByteArray maxNSU;
    // Tells whether loteDistDFeInt was present at all. An empty docs alone could not tell an
    // absent lot from one without documents.
    bool lote = false;
    std::vector<DocZip> docs;

    // The NSUs in the order of the answer, so that a single comparison checks both which documents
    // came and their sequence.
    QList<QByteArray> nsus() const {
        QList<QByteArray> out;
        for (const DocZip& d : docs)
            out << d.nsu;
        return out;
    }
};

// The body inside the SOAP 1.2 envelope of an answer, checked on the way.
std::optional<Element> soapBody(const HttpResponse& r, const QString& response, const QString& result) {
    // These checks use EXPECT because the ASSERT macros need a function that returns void. A
    // failure is recorded, the function goes on, and callers receive nullopt when there is nothing
    // to read.
    EXPECT_EQ(r.status, 200);
    const std::optional<Element> root = parseXml(r.body);
    EXPECT_TRUE(root) << r.body.toStdString();
    if (!root)
        return std::nullopt;
    EXPECT_EQ(root->name, QStringLiteral("Envelope"));
    EXPECT_EQ(root->ns, soapNs);
    const Element* body = root->child(QStringLiteral("Body"));
    const Element* wrapper = body ? body->child(response) : nullptr;
    // With a result name there are two layers to peel, as in nfeDistDFeInteresseResponse around
    // nfeDistDFeInteresseResult. Without one the message stands directly in the first wrapper, as
    // in nfeResultMsg.
    const Element* inner = wrapper && !result.isEmpty() ? wrapper->child(result) : wrapper;
    EXPECT_TRUE(inner) << r.body.toStdString();
    // The wrapper must hold exactly one message. With none or several there is no telling which to
    // return, so the caller gets nothing.
    if (!inner || inner->children.size() != 1)
        return std::nullopt;
    EXPECT_EQ(inner->children.front().ns, nfeNs);
    // Returned by value, because root and all the pointers into it end with this function.
    return inner->children.front();
}

// Posts the request, validates the answer, unwraps it and decodes the documents. The schema check
// runs for refusals as well as for successes, so a test that calls this also proves that a
// rejection is a well-formed retDistDFeInt. quem decides whose certificate goes into the TLS
// handshake.
RetDist distribuir(const SefazProcess& sefaz, const QByteArray& request, const Cliente& quem = cliente()) {
    const HttpResponse r = quem.post(sefaz, distribuicao, request);
    EXPECT_TRUE(validates(r.body, "retDistDFeInt", schemas + QStringLiteral("/retDistDFeInt_v1.01.xsd")));
    const std::optional<Element> ret = soapBody(r, QStringLiteral("nfeDistDFeInteresseResponse"),
                                                QStringLiteral("nfeDistDFeInteresseResult"));
    RetDist out;
    if (!ret)
        return out;
    EXPECT_EQ(ret->name, QStringLiteral("retDistDFeInt"));
    EXPECT_EQ(ret->attributes.value(QStringLiteral("versao")), QStringLiteral("1.01"));
    EXPECT_EQ(ret->childText(QStringLiteral("verAplic")), QStringLiteral("STANDIN_1.0"));
    out.tpAmb = ret->childText(QStringLiteral("tpAmb"));
    out.cStat = ret->childText(QStringLiteral("cStat"));
    out.xMotivo = ret->childText(QStringLiteral("xMotivo"));
    out.ultNSU = ret->childText(QStringLiteral("ultNSU")).toLatin1();
    out.maxNSU = ret->childText(QStringLiteral("maxNSU")).toLatin1();
    // The lot is optional in the answer, and the tests expect it only with status 138. Without it
    // lote stays false and docs empty.
    if (const Element* lote = ret->child(QStringLiteral("loteDistDFeInt"))) {
        out.lote = true;
        for (const Element& z : lote->children) {
            // Encoders that wrap lines would put breaks into the Base64 text; the answer must
            // carry it in one piece.
            EXPECT_FALSE(z.text.contains(u'\n'));
            // By default Qt skips characters that are not Base64 and decodes the rest. With this
            // option such input is an error, so a damaged docZip is reported instead of giving
            // slightly wrong bytes.
            const auto decoded =
                QByteArray::fromBase64Encoding(z.text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            EXPECT_TRUE(decoded) << "docZip is not standard Base64";
            // 1f 8b are the two bytes every gzip stream begins with. They tell it apart from a
            // zlib or raw deflate stream, which a lenient decompressor might accept.
            EXPECT_TRUE(decoded.decoded.startsWith("\x1f\x8b")) << "docZip is not gzip";
            // Decompression is capped at 16 MiB. If it fails, the document gets a text that equals
            // no ledger file, so the later comparison fails and shows the cause.
            out.docs.push_back({z.attributes.value(QStringLiteral("NSU")).toLatin1(),
                                z.attributes.value(QStringLiteral("schema")),
                                descompactar(decoded.decoded, 16 * 1024 * 1024).value_or("(gzip inválido)")});
        }
    }
    return out;
}

// `valid`: the answer follows the schema (a rejected request may lack the key it could not read).
Element consultar(const SefazProcess& sefaz, const QByteArray& request, bool valid = true) {
    // Asks with the company's certificate whoever the note belongs to, as the situation query is
    // not tied to an interested party.
    const HttpResponse r = cliente().post(sefaz, consulta, request);
    if (valid) {
        EXPECT_TRUE(validates(r.body, "retConsSitNFe", schemas + QStringLiteral("/retConsSitNFe_v4.00.xsd")));
    }
    const std::optional<Element> ret = soapBody(r, QStringLiteral("nfeResultMsg"), QString());
    // An empty element lets the caller go on: childText then gives its marker text and the
    // caller's own expectations fail, without a null pointer to guard against.
    if (!ret)
        return Element();
    EXPECT_EQ(ret->name, QStringLiteral("retConsSitNFe"));
    EXPECT_EQ(ret->attributes.value(QStringLiteral("versao")), QStringLiteral("4.00"));
    EXPECT_EQ(ret->childText(QStringLiteral("verAplic")), QStringLiteral("STANDIN_1.0"));
    return *ret;
}

// Puts the ledger folder first and leaves further options, such as --no-656, in the order given.
QStringList ledgerArgs(const QString& folder, QStringList more = {}) {
    return QStringList{QStringLiteral("--ledger"), folder} + more;
}

QString exemploFile(const QString& name) {
    return exemplo + QStringLiteral("/11222333000181/") + name;
}

// A copy of the example ledger the test may add to.
void copyExemplo(const TempDir& to) {
    // Keeps the party's folder name, so the copy's root can be given to --ledger just like the
    // original. Tests that add documents work on such a copy, and the example folder stays
    // unchanged for the others.
    const QDir from(exemplo + QStringLiteral("/11222333000181"));
    for (const QString& name : from.entryList(QDir::Files))
        to.write(QStringLiteral("11222333000181/") + name, TempDir::read(from.filePath(name)));
}

// A summary whose key, value and protocol all follow from the arguments, so no two documents of a
// ledger have the same bytes and a swapped one is noticed. For numero 41 the value is 41.00 and
// the protocol 135260000000041, which is fifteen digits.
QByteArray resNFe(const QByteArray& key, int numero) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"1.01\"><chNFe>" +
           key + "</chNFe><CNPJ>" + emitente +
           "</CNPJ><xNome>METALURGICA PAULISTA EXEMPLO LTDA</xNome><IE>110042490011</IE>"
           "<dhEmi>2026-06-01T08:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>" +
           QByteArray::number(numero) +
           ".00</vNF><dhRecbto>2026-06-01T08:00:09-03:00</dhRecbto><nProt>1352600" +
           QByteArray::number(numero).rightJustified(8, '0') + "</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

// ---- Distribution ----------------------------------------------------------------------------

TEST(SefazDistribuicao, ExampleLedgerInNsuOrderWithItsSchemas) {
    // From position 0 the five documents fit in a single answer, since a page holds up to fifty.
    // The reading position and the highest NSU therefore come out equal.
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    const RetDist r = distribuir(sefaz, porUltNsu(0));
    EXPECT_EQ(r.tpAmb, QStringLiteral("2"));
    EXPECT_EQ(r.cStat, QStringLiteral("138"));
    EXPECT_EQ(r.xMotivo, QStringLiteral("Documento(s) localizado(s)"));
    EXPECT_EQ(r.ultNSU, "000003000000000");
    EXPECT_EQ(r.maxNSU, "000003000000000");
    // One row for each kind of document in the example. The schema name has to follow the content:
    // summaries and complete documents differ, and so do notes and events.
    struct Expected {
        QByteArray nsu;
        QString schema;
        QString file;
    } expected[] = {
        {"000000000000001", QStringLiteral("resNFe_v1.01.xsd"), QStringLiteral("1-resNFe.xml")},
        {"000000000000002", QStringLiteral("resEvento_v1.01.xsd"), QStringLiteral("2-resEvento.xml")},
        {"000000000000003", QStringLiteral("procNFe_v4.00.xsd"), QStringLiteral("3-nfeProc.xml")},
        {"000000000000004", QStringLiteral("procEventoNFe_v1.00.xsd"), QStringLiteral("4-procEventoNFe.xml")},
        {"000003000000000", QStringLiteral("resNFe_v1.01.xsd"), QStringLiteral("3000000000-resNFe.xml")},
    };
    // Stops the test on a wrong count, because the loop below uses the same index for both arrays.
    ASSERT_EQ(r.docs.size(), std::size(expected));
    for (std::size_t i = 0; i < r.docs.size(); ++i) {
        SCOPED_TRACE(expected[i].file.toStdString());
        EXPECT_EQ(r.docs[i].nsu, expected[i].nsu);
        EXPECT_EQ(r.docs[i].schema, expected[i].schema);
        EXPECT_EQ(r.docs[i].xml, TempDir::read(exemploFile(expected[i].file)));
    }

    // The keys of the example are real access keys: their check digits hold.
    for (const QByteArray& key : {chaveResumo, chaveCiencia, chaveCancelada, chaveForaDePrazo})
        EXPECT_EQ(key.right(1), digitoVerificador(key.left(43))) << key.toStdString();

    // Still recorded like every other request.
    const auto pedidos = sefaz.requests();
    // Must be an ASSERT, as the next lines read the first entry. The single entry also shows that
    // the one call to distribuir made one request.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0][QStringLiteral("path")].toString(), distribuicao);
    EXPECT_EQ(pedidos[0][QStringLiteral("body")].toString().toUtf8(), porUltNsu(0));
    EXPECT_EQ(pedidos[0][QStringLiteral("status")].toInt(), 200);
}

TEST(SefazDistribuicao, OtherServicesKeepTheirScriptedAnswers) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    // A scripted answer is looked up by the last part of the path with .xml added, and default.xml
    // serves paths that have no answer of their own. The two posts below take one route each.
    sefaz.setResponse(QStringLiteral("NFeStatusServico4.asmx.xml"), "<retConsStatServ/>");
    sefaz.setResponse(QStringLiteral("default.xml"), "<padrao/>");
    EXPECT_EQ(cliente().post(sefaz, QStringLiteral("/ws/NFeStatusServico4.asmx"), porUltNsu(0)).body,
              "<retConsStatServ/>");
    // Lacks the folder of the real distribution path, so it falls to the default answer although
    // its file name is the same.
    EXPECT_EQ(cliente().post(sefaz, QStringLiteral("/ws/NFeDistribuicaoDFe.asmx"), porUltNsu(0)).body,
              "<padrao/>");
}

// 120 summaries with gaps between their NSUs and file names of mixed widths: the order is the
// numbers', not the names'; files that are not ledger documents are left out.
TEST(SefazDistribuicao, PagesOfFiftyUntilCaughtUp) {
    TempDir ledger;
    std::map<quint64, QByteArray> files;
    for (int i = 1; i <= 120; ++i) {
        // NSUs run 7, 14, 21 up to 840. With gaps of seven, a page counted by NSU instead of by
        // document would hold about seven documents and not fifty.
        const quint64 nsu = 7 * static_cast<quint64>(i);
        const QByteArray xml = resNFe(chave("2606", i), i);
        // Remembered by NSU, so that each returned document can be checked against what was
        // written for that very number.
        files[nsu] = xml;
        // Odd ones get a bare number, even ones a number padded to fifteen digits: 7-resNFe.xml,
        // then 000000000000014-resumo-2.xml. Sorted as text, the padded names would all come
        // first.
        const QString name = i % 2 ? QStringLiteral("%1-resNFe.xml").arg(nsu)
                                   : QStringLiteral("%1-resumo-%2.xml").arg(nsu, 15, 10, QChar(u'0')).arg(i);
        ledger.write(QStringLiteral("11222333000181/") + name, xml);
    }
    ledger.write(QStringLiteral("11222333000181/leiame.txt"), "notas de junho");
    // Contains a number but does not begin with it. The next one does begin with a number but has
    // nothing after it except the extension. Had 12 been accepted, it would fall between 7 and 14
    // and upset the first page.
    ledger.write(QStringLiteral("11222333000181/copia-9.xml"), resNFe(chave("2606", 999), 999));
    ledger.write(QStringLiteral("11222333000181/12.xml"), resNFe(chave("2606", 998), 998));

    struct Case {
        QStringList options;
        QString afterCatchingUp;
    } cases[] = {{{}, QStringLiteral("656")}, {{QStringLiteral("--no-656")}, QStringLiteral("137")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        SefazProcess sefaz(factory(), ledgerArgs(ledger.path(), c.options));
        // Fifty documents of step seven end at 350, the next fifty at 700, and the remaining
        // twenty at 840. Each page starts from the ult of the one before, just as a client would
        // read on.
        struct Page {
            quint64 from;
            std::size_t count;
            QByteArray ult;
        } pages[] = {{0, 50, "000000000000350"}, {350, 50, "000000000000700"}, {700, 20, "000000000000840"}};
        for (const Page& p : pages) {
            SCOPED_TRACE(p.from);
            const RetDist r = distribuir(sefaz, porUltNsu(p.from));
            EXPECT_EQ(r.cStat, QStringLiteral("138"));
            EXPECT_EQ(r.ultNSU, p.ult);
            EXPECT_EQ(r.maxNSU, "000000000000840");
            ASSERT_EQ(r.docs.size(), p.count);
            // The position asked from is not included, so the first document expected is one step
            // further on.
            quint64 expectedNsu = p.from + 7;
            for (const DocZip& d : r.docs) {
                EXPECT_EQ(d.nsu, nsu15(expectedNsu));
                EXPECT_EQ(d.schema, QStringLiteral("resNFe_v1.01.xsd"));
                EXPECT_EQ(d.xml, files[expectedNsu]);
                expectedNsu += 7;
            }
        }
        // The third page reached the highest NSU, so this is a request from a party that has
        // already read everything. It gets the refusal, or the plain "nothing found" where the
        // limit is switched off.
        const RetDist last = distribuir(sefaz, porUltNsu(840));
        EXPECT_EQ(last.cStat, c.afterCatchingUp);
        EXPECT_EQ(last.ultNSU, "000000000000840");
        EXPECT_EQ(last.maxNSU, "000000000000840");
        EXPECT_FALSE(last.lote);
    }

    // Asking from beyond the last document answers the last one as the reading position.
    SefazProcess sefaz(factory(), ledgerArgs(ledger.path(), {QStringLiteral("--no-656")}));
    // The answer goes back to 840 instead of repeating the 5000 it was asked from, so a client
    // that stores ultNSU returns to a position the ledger really has.
    const RetDist beyond = distribuir(sefaz, porUltNsu(5000));
    EXPECT_EQ(beyond.cStat, QStringLiteral("137"));
    EXPECT_EQ(beyond.xMotivo, QStringLiteral("Nenhum documento localizado"));
    EXPECT_EQ(beyond.ultNSU, "000000000000840");
    EXPECT_EQ(beyond.maxNSU, "000000000000840");
}

TEST(SefazDistribuicao, NsusBeyondThirtyTwoBitsComeBackIntact) {
    TempDir ledger;
    // The example already has 3000000000, which does not fit in a signed 32-bit integer. The two
    // files added below go past the unsigned range too: 4294967296 is 2 to the 32nd, and
    // 900000000000001 uses all fifteen digits.
    copyExemplo(ledger);
    const QByteArray grande = resNFe(chave("2607", 41), 41);
    const QByteArray enorme = resNFe(chave("2607", 42), 42);
    ledger.write(QStringLiteral("11222333000181/4294967296-resNFe.xml"), grande);
    ledger.write(QStringLiteral("11222333000181/900000000000001-resNFe.xml"), enorme);
    // In production, to see the environment echoed.
    SefazProcess sefaz(factory(),
                       ledgerArgs(ledger.path(), {QStringLiteral("--no-656"), QStringLiteral("--ambiente"),
                                                  QStringLiteral("1")}));

    // For a single document ultNSU is that document's own number, while maxNSU still tells the end
    // of the whole ledger, so the two differ here.
    const RetDist one = distribuir(sefaz, porNsu(3000000000, "1"));
    EXPECT_EQ(one.tpAmb, QStringLiteral("1"));
    EXPECT_EQ(one.cStat, QStringLiteral("138"));
    ASSERT_EQ(one.docs.size(), 1u);
    EXPECT_EQ(one.docs[0].nsu, "000003000000000");
    EXPECT_EQ(one.docs[0].xml, TempDir::read(exemploFile(QStringLiteral("3000000000-resNFe.xml"))));
    EXPECT_EQ(one.ultNSU, "000003000000000");
    EXPECT_EQ(one.maxNSU, "900000000000001");

    // Must come back in order of number. Cut to 32 bits, 4294967296 would be 0 and would not come
    // after position 4 at all.
    const RetDist rest = distribuir(sefaz, porUltNsu(4, empresa, "1"));
    EXPECT_EQ(rest.cStat, QStringLiteral("138"));
    EXPECT_EQ(rest.nsus(), (QList<QByteArray>{"000003000000000", "000004294967296", "900000000000001"}));
    ASSERT_EQ(rest.docs.size(), 3u);
    EXPECT_EQ(rest.docs[1].xml, grande);
    EXPECT_EQ(rest.docs[2].xml, enorme);
    EXPECT_EQ(rest.ultNSU, "900000000000001");

    // One below 2 to the 32nd: the document at 3000000000 has to drop out and the one at
    // 4294967296 has to be the first.
    const RetDist after = distribuir(sefaz, porUltNsu(4294967295, empresa, "1"));
    EXPECT_EQ(after.nsus(), (QList<QByteArray>{"000004294967296", "900000000000001"}));

    // Two to the 32nd plus one. Cut to 32 bits this would be 1, an NSU that exists, so getting
    // nothing proves that the whole number is compared.
    const RetDist missing = distribuir(sefaz, porNsu(4294967297, "1"));
    EXPECT_EQ(missing.cStat, QStringLiteral("137"));
    EXPECT_FALSE(missing.lote);
}

TEST(SefazDistribuicao, ByAccessKey) {
    // One process serves all the cases, which works because queries by key are not held back by
    // the hourly limit.
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    struct Case {
        QByteArray key;
        QString cStat;
        QString xMotivo;
        QString file; // the one document handed out
    } cases[] = {
        {chaveCancelada, QStringLiteral("138"), QStringLiteral("Documento(s) localizado(s)"),
         QStringLiteral("3-nfeProc.xml")},
        {chaveForaDePrazo, QStringLiteral("632"),
         QStringLiteral("Rejeicao: Solicitacao fora de prazo, a NF-e nao esta mais disponivel para download"),
         QString()},
        {chaveResumo, QStringLiteral("137"), QStringLiteral("Nenhum documento localizado"), QString()},
        {chaveCiencia, QStringLiteral("137"), QStringLiteral("Nenhum documento localizado"), QString()},
        {chave("2608", 77), QStringLiteral("640"),
         QStringLiteral("Rejeicao: CNPJ/CPF do interessado nao possui permissao para consultar DF-e"),
         QString()},
    };
    // The cancelled note has two documents under its key, but only the complete note is handed out
    // and the cancellation at NSU 4 is not. The other cases give no document: a key known only
    // from a summary or an event finds nothing, one past its period is refused, and a key absent
    // from the company's ledger counts as one it may not consult.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const RetDist r = distribuir(sefaz, porChave(c.key));
        EXPECT_EQ(r.cStat, c.cStat);
        EXPECT_EQ(r.xMotivo, c.xMotivo);
        EXPECT_EQ(r.maxNSU, "000003000000000");
        // No file in the table means that the answer must not carry a lot, and there is nothing
        // more to compare.
        if (c.file.isEmpty()) {
            EXPECT_FALSE(r.lote);
            continue;
        }
        ASSERT_EQ(r.docs.size(), 1u);
        EXPECT_EQ(r.docs[0].nsu, "000000000000003");
        EXPECT_EQ(r.ultNSU, "000000000000003");
        EXPECT_EQ(r.docs[0].schema, QStringLiteral("procNFe_v4.00.xsd"));
        EXPECT_EQ(r.docs[0].xml, TempDir::read(exemploFile(c.file)));
    }
}

TEST(SefazDistribuicao, ConsumoIndevidoWithinTheHourOfCatchingUp) {
    const QString motivo656 = QStringLiteral("Rejeicao: Consumo Indevido (Deve ser utilizado o ultNSU nas "
                                             "solicitacoes subsequentes. Tente apos 1 hora)");
    // second is the status expected when the party asks again right after reading everything. A
    // window of sixty minutes must behave like the default, while a window of zero has already
    // passed by the time of the next request.
    struct Case {
        QStringList options;
        QString second;
    } cases[] = {
        {{}, QStringLiteral("656")},
        {{QStringLiteral("--hour-minutes"), QStringLiteral("60")}, QStringLiteral("656")},
        {{QStringLiteral("--hour-minutes"), QStringLiteral("0")},
         QStringLiteral("137")}, // the hour is already over
        {{QStringLiteral("--no-656")}, QStringLiteral("137")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        // Started anew for each case, since both the options and the memory of who has caught up
        // belong to the process.
        SefazProcess sefaz(factory(), ledgerArgs(exemplo, c.options));
        const RetDist first = distribuir(sefaz, porUltNsu(0));
        EXPECT_EQ(first.cStat, QStringLiteral("138"));
        // This is the condition that starts the hour: the answer took the party to the highest
        // NSU.
        EXPECT_EQ(first.ultNSU, first.maxNSU); // read to the end in one go

        const RetDist again = distribuir(sefaz, porUltNsu(3000000000));
        EXPECT_EQ(again.cStat, c.second);
        EXPECT_EQ(again.ultNSU, "000003000000000");
        EXPECT_EQ(again.maxNSU, "000003000000000");
        // Neither outcome carries a lot. The refusal still tells the reading position, so the
        // client has what it needs for its next request.
        EXPECT_FALSE(again.lote);
        if (c.second == QStringLiteral("656")) {
            EXPECT_EQ(again.xMotivo, motivo656);
            // Starting over from the beginning does not get round it.
            const RetDist restart = distribuir(sefaz, porUltNsu(0));
            EXPECT_EQ(restart.cStat, QStringLiteral("656"));
            EXPECT_FALSE(restart.lote);
        }
        // Neither the queries of a single document nor other parties (here the company's branch)
        // are held back.
        EXPECT_EQ(distribuir(sefaz, porChave(chaveCancelada)).cStat, QStringLiteral("138"));
        // Still answered after a refusal, so the limit covers only reading by position.
        EXPECT_EQ(distribuir(sefaz, porNsu(2)).cStat, QStringLiteral("138"));
        // The branch shares the company's base CNPJ, so the certificate is accepted. It has no
        // folder in the ledger, however, so both numbers are zero and the answer is "nothing
        // found" and not 656.
        const RetDist stranger = distribuir(sefaz, porUltNsu(0, "11222333000262"));
        EXPECT_EQ(stranger.cStat, QStringLiteral("137"));
        EXPECT_EQ(stranger.ultNSU, "000000000000000");
        EXPECT_EQ(stranger.maxNSU, "000000000000000");
    }

    // Finding nothing is catching up too.
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    // The very first request already starts at the end and gets 137. That alone starts the hour,
    // so repeating it is refused.
    EXPECT_EQ(distribuir(sefaz, porUltNsu(3000000000)).cStat, QStringLiteral("137"));
    EXPECT_EQ(distribuir(sefaz, porUltNsu(3000000000)).cStat, QStringLiteral("656"));

    // Forced: refused from the very first request, the position still unknown.
    SefazProcess forced(factory(), ledgerArgs(exemplo, {QStringLiteral("--force-656")}));
    const RetDist refused = distribuir(forced, porUltNsu(0));
    EXPECT_EQ(refused.cStat, QStringLiteral("656"));
    EXPECT_EQ(refused.xMotivo, motivo656);
    // No reading has taken place, so the position is zero, while maxNSU still comes from the
    // ledger.
    EXPECT_EQ(refused.ultNSU, "000000000000000");
    EXPECT_EQ(refused.maxNSU, "000003000000000");
    EXPECT_FALSE(refused.lote);
}

TEST(SefazDistribuicao, MalformedRequestsFailTheSchema) {
    // With the limit off, 215 can only come from the request itself and the last query below is
    // free to answer 137.
    SefazProcess sefaz(factory(), ledgerArgs(exemplo, {QStringLiteral("--no-656")}));
    const QByteArray cnpj = "<CNPJ>11222333000181</CNPJ>";
    struct Case {
        const char* what;
        QByteArray body;
        QString tpAmb;
    } cases[] = {
        {"not XML", "<soap12:Envelope><soap12:Body>nada", QStringLiteral("2")},
        {"no distDFeInt", consSitNFe(chaveResumo), QStringLiteral("2")},
        {"a document type",
         porUltNsu(0).replace("<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                              "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"),
         QStringLiteral("2")},
        {"short CNPJ",
         distDFeInt(
             "<tpAmb>1</tpAmb><CNPJ>1122233300018</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU>"),
         QStringLiteral("1")},
        {"two choices",
         distDFeInt("<tpAmb>1</tpAmb>" + cnpj +
                    "<distNSU><ultNSU>000000000000000</ultNSU></distNSU><consNSU><NSU>000000000000001</NSU></"
                    "consNSU>"),
         QStringLiteral("1")},
        {"short NSU", distDFeInt("<tpAmb>2</tpAmb>" + cnpj + "<consNSU><NSU>1</NSU></consNSU>"),
         QStringLiteral("2")},
        {"no environment", distDFeInt(cnpj + "<consNSU><NSU>000000000000001</NSU></consNSU>"),
         QStringLiteral("2")},
        {"outside the NF-e namespace",
         porUltNsu(0).replace("xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "xmlns=\"urn:outro\""),
         QStringLiteral("2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RetDist r = distribuir(sefaz, c.body);
        EXPECT_EQ(r.cStat, QStringLiteral("215"));
        EXPECT_EQ(r.xMotivo, QStringLiteral("Rejeicao: Falha no schema XML"));
        EXPECT_EQ(r.tpAmb, c.tpAmb);
        // The request failed before any ledger was consulted, so there is no position to report.
        EXPECT_EQ(r.ultNSU, "000000000000000");
        EXPECT_FALSE(r.lote);
    }
    // A CPF is an interested party as well, asking with its own certificate.
    const RetDist cpf = distribuir(
        sefaz,
        distDFeInt(
            "<tpAmb>2</tpAmb><CPF>11144477735</CPF><distNSU><ultNSU>000000000000000</ultNSU></distNSU>"),
        pessoa());
    // The person has no folder in the ledger, so "nothing found" is the right answer. It shows
    // that a CPF passes both the schema and the certificate check.
    EXPECT_EQ(cpf.cStat, QStringLiteral("137"));
}

// ---- Situation of a note -------------------------------------------------------------------

TEST(SefazConsultaProtocolo, SituationFromTheWholeLedger) {
    TempDir ledger;
    copyExemplo(ledger);
    // Notes of another interested party: the authority answers for every note it knows.
    const QByteArray proc = TempDir::read(exemploFile(QStringLiteral("3-nfeProc.xml")));
    // Two new keys under which the example's complete note is stored again. The key is replaced
    // throughout the file, in the note and in its protocol alike, so each copy agrees with itself.
    const QByteArray autorizada = chave("2609", 501);
    const QByteArray denegada = chave("2609", 502);
    const QString autorizadaFile = ledger.write(QStringLiteral("45997418000153/10-nfeProc.xml"),
                                                QByteArray(proc).replace(chaveCancelada, autorizada));
    const QString denegadaFile = ledger.write(
        QStringLiteral("45997418000153/11-nfeProc.xml"),
        QByteArray(proc)
            .replace(chaveCancelada, denegada)
            .replace(
                "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>",
                "<cStat>302</cStat><xMotivo>Uso Denegado: Irregularidade fiscal do destinatario</xMotivo>"));
    SefazProcess sefaz(factory(), ledgerArgs(ledger.path()));

    // Parsed before the table, which keeps a pointer to it, so it has to outlive the cases.
    const Element cancelProc = parseFile(exemploFile(QStringLiteral("4-procEventoNFe.xml")));
    // The status of the answer is not always that of the stored protocol. The denied note holds
    // 302 in its protocol but is answered with 110, and the cancelled one was authorised with 100
    // but is answered with 101 because of its event.
    struct Case {
        QByteArray key;
        QString cStat;
        QString xMotivo;
        QString procFile; // where the protocol is copied from
        std::vector<const Element*> events;
    } cases[] = {
        {chaveCancelada,
         QStringLiteral("101"),
         QStringLiteral("Cancelamento de NF-e homologado"),
         exemploFile(QStringLiteral("3-nfeProc.xml")),
         {&cancelProc}},
        {autorizada, QStringLiteral("100"), QStringLiteral("Autorizado o uso da NF-e"), autorizadaFile, {}},
        {denegada, QStringLiteral("110"), QStringLiteral("Uso Denegado"), denegadaFile, {}},
        {chave("2609", 503),
         QStringLiteral("217"),
         QStringLiteral("Rejeicao: NF-e nao consta na base de dados da SEFAZ"),
         QString(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const Element ret = consultar(sefaz, consSitNFe(c.key));
        EXPECT_EQ(ret.childText(QStringLiteral("tpAmb")), QStringLiteral("2"));
        EXPECT_EQ(ret.childText(QStringLiteral("cStat")), c.cStat);
        EXPECT_EQ(ret.childText(QStringLiteral("xMotivo")), c.xMotivo);
        EXPECT_EQ(ret.childText(QStringLiteral("cUF")), QStringLiteral("35"));
        EXPECT_EQ(ret.childText(QStringLiteral("chNFe")), QString::fromLatin1(c.key));
        // The schema fixes this sequence. Comparing the full list of names also shows that nothing
        // else was added, which separate lookups would miss.
        QStringList order{QStringLiteral("tpAmb"),   QStringLiteral("verAplic"), QStringLiteral("cStat"),
                          QStringLiteral("xMotivo"), QStringLiteral("cUF"),      QStringLiteral("dhRecbto"),
                          QStringLiteral("chNFe")};
        if (!c.procFile.isEmpty())
            order << QStringLiteral("protNFe");
        // One entry for each expected event, after the protocol.
        for (std::size_t i = 0; i < c.events.size(); ++i)
            order << QStringLiteral("procEventoNFe");
        EXPECT_EQ(ret.childNames(), order);
        if (!c.procFile.isEmpty()) {
            // The protocol has to be copied as it stands: the comparison covers namespaces,
            // prefixes, attributes and text. It is taken from the file of this very note, so a
            // protocol of another note would not pass.
            const Element source = parseFile(c.procFile);
            ASSERT_TRUE(ret.child(QStringLiteral("protNFe")));
            EXPECT_EQ(*ret.child(QStringLiteral("protNFe")), *source.child(QStringLiteral("protNFe")));
        }
        const auto events = ret.all(QStringLiteral("procEventoNFe"));
        // Has to stop on a difference, because the loop reads both lists with one index.
        ASSERT_EQ(events.size(), c.events.size());
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(*events[i], *c.events[i]);
    }
}

// Known only by its summary, a note still has its protocol: written from the summary's fields.
TEST(SefazConsultaProtocolo, NoteKnownByItsSummary) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    // There is no complete note in the ledger for this key, so no stored protocol can be copied.
    const Element ret = consultar(sefaz, consSitNFe(chaveResumo));
    EXPECT_EQ(ret.childText(QStringLiteral("cStat")), QStringLiteral("100"));
    // find is needed because infProt lies one level further down, inside protNFe. The protocol
    // number, the time of receipt and the digest below are values the summary must supply.
    const Element* infProt = ret.find(QStringLiteral("infProt"));
    ASSERT_TRUE(infProt);
    EXPECT_EQ(infProt->childText(QStringLiteral("chNFe")), QString::fromLatin1(chaveResumo));
    EXPECT_EQ(infProt->childText(QStringLiteral("nProt")), QStringLiteral("135260000001201"));
    EXPECT_EQ(infProt->childText(QStringLiteral("dhRecbto")), QStringLiteral("2026-03-10T09:15:42-03:00"));
    EXPECT_EQ(infProt->childText(QStringLiteral("digVal")), QStringLiteral("ulQrbrlu8PQ9+q1khtukLrIDCoc="));
    EXPECT_EQ(infProt->childText(QStringLiteral("cStat")), QStringLiteral("100"));
}

TEST(SefazConsultaProtocolo, MalformedRequestsFailTheSchema) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    struct Case {
        QByteArray body;
        // False where the request holds no valid key. The answer then cannot state one, which its
        // schema demands, so consultar is told to skip the validation.
        bool keyReadable;
    } cases[] = {
        {consSitNFe("3526034599741800015355001"), false},
        {consSitNFe(chaveResumo, "SITUACAO"), true},
        {porUltNsu(0), false},
        {"<soap12:Envelope><soap12:Body/></soap12:Envelope>", false},
    };
    // The key in the first case has 25 digits instead of 44. The third is a valid message of the
    // distribution sent to the wrong service, and the last one uses a prefix it does not declare.
    // All of them must end in the same status and without a protocol.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Element ret = consultar(sefaz, c.body, c.keyReadable);
        EXPECT_EQ(ret.childText(QStringLiteral("cStat")), QStringLiteral("215"));
        EXPECT_EQ(ret.childText(QStringLiteral("xMotivo")), QStringLiteral("Rejeicao: Falha no schema XML"));
        EXPECT_FALSE(ret.child(QStringLiteral("protNFe")));
    }
}

} // namespace

// ---- Requests the authority refuses -----------------------------------------------------------

namespace {

const QByteArray soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
// The namespaces of the two services. The tests exchange them to send one service a message
// wrapped for the other.
const QByteArray distWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe";
const QByteArray consWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4";

// Replaces every occurrence and first makes sure there is one. QByteArray::replace changes nothing
// when the text is missing, so without this check a later edit of the request builders would
// quietly turn a faulty request into a correct one.
QByteArray trocado(QByteArray body, const QByteArray& from, const QByteArray& to) {
    EXPECT_TRUE(body.contains(from)) << from.toStdString();
    return body.replace(from, to);
}

} // namespace

// Each request is refused with the status the national authority gives it, checked in the
// authority's order (version, schema, environment, certificate), and moves nothing: a right request
// afterwards still reads from the start.
TEST(SefazRecusas, DistributionRequestsARealServiceRefuses) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    // The base CNPJ 99888777 differs from the certificate's 11222333, so this company is refused.
    // The branch below has the same base and passes.
    const QByteArray outraEmpresa = "99888777000166";
    const QByteArray umaFilial = "11222333000262";
    const QByteArray cpfDaPessoa = "11144477735";
    // Like porUltNsu but with a CPF in the place of the CNPJ, starting from zero.
    const auto porCpf = [](const QByteArray& cpf) {
        return distDFeInt("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CPF>" + cpf +
                          "</CPF><distNSU><ultNSU>000000000000000</ultNSU></distNSU>");
    };
    // quem is the client whose certificate is presented; the pointer refers to one of the two
    // static clients. An empty xMotivo means that the text is not checked, as another case with
    // the same status already covers it.
    struct Case {
        const char* what;
        QByteArray body;
        const Cliente* quem;
        QString cStat;
        QString xMotivo;
    } cases[] = {
        {"production asked of homologation", porUltNsu(0, empresa, "1"), &cliente(), QStringLiteral("252"),
         QStringLiteral("Rejeicao: Ambiente informado diverge do Ambiente de recebimento")},
        {"another company", porUltNsu(0, outraEmpresa), &cliente(), QStringLiteral("593"),
         QStringLiteral("Rejeicao: CNPJ-Base consultado difere do CNPJ-Base do Certificado Digital")},
        {"a person, by a company", porCpf(cpfDaPessoa), &cliente(), QStringLiteral("593"), QString()},
        {"a company, by a person", porUltNsu(0), &pessoa(), QStringLiteral("593"), QString()},
        {"another person", porCpf("12345678909"), &pessoa(), QStringLiteral("593"), QString()},
        {"an older version", trocado(porUltNsu(0), "versao=\"1.01\"", "versao=\"1.00\""), &cliente(),
         QStringLiteral("239"), QStringLiteral("Rejeicao: Cabecalho - Versao do arquivo XML nao suportada")},
        {"an unknown version", trocado(porUltNsu(0), "versao=\"1.01\"", "versao=\"9.99\""), &cliente(),
         QStringLiteral("239"), QString()},
        {"no version", trocado(porUltNsu(0), " versao=\"1.01\"", ""), &cliente(), QStringLiteral("215"),
         QString()},
        {"the version before the environment",
         trocado(porUltNsu(0, outraEmpresa, "1"), "versao=\"1.01\"", "versao=\"1.00\""), &cliente(),
         QStringLiteral("239"), QString()},
        {"the environment before the certificate", porUltNsu(0, outraEmpresa, "1"), &cliente(),
         QStringLiteral("252"), QString()},
        {"no operation element",
         trocado(trocado(porUltNsu(0), "<nfeDistDFeInteresse xmlns=\"" + distWsdl + "\"><nfeDadosMsg>",
                         "<nfeDadosMsg xmlns=\"" + distWsdl + "\">"),
                 "</nfeDadosMsg></nfeDistDFeInteresse>", "</nfeDadosMsg>"),
         &cliente(), QStringLiteral("215"), QStringLiteral("Rejeicao: Falha no schema XML")},
        {"another service's wrapper",
         trocado(porUltNsu(0), "xmlns=\"" + distWsdl + "\"", "xmlns=\"" + consWsdl + "\""), &cliente(),
         QStringLiteral("215"), QString()},
        {"the message outside nfeDadosMsg",
         trocado(trocado(porUltNsu(0), "<nfeDadosMsg>", ""), "</nfeDadosMsg>", ""), &cliente(),
         QStringLiteral("215"), QString()},
        {"outside the SOAP body",
         trocado(trocado(porUltNsu(0), "<soap12:Body>", "<soap12:Header>"), "</soap12:Body>",
                 "</soap12:Header><soap12:Body/>"),
         &cliente(), QStringLiteral("215"), QString()},
    };
    // Two of the cases break several rules at once to pin down the order. With another company,
    // environment 1 and version 1.00 the answer is 239; with the version put right it becomes 252,
    // and 593 appears only when the environment is right as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RetDist r = distribuir(sefaz, c.body, *c.quem);
        EXPECT_EQ(r.cStat, c.cStat);
        if (!c.xMotivo.isEmpty()) {
            EXPECT_EQ(r.xMotivo, c.xMotivo);
        }
        EXPECT_EQ(r.tpAmb, QStringLiteral("2")); // the environment of the service that answers
        // Zero although the company has a ledger: a refusal does not reveal a reading position.
        EXPECT_EQ(r.ultNSU, "000000000000000");
        EXPECT_FALSE(r.lote);
    }

    // Allowed: the company's branch, a person asking for their own CPF, and after all the refusals
    // the company reads from the start.
    EXPECT_EQ(distribuir(sefaz, porUltNsu(0, umaFilial)).cStat, QStringLiteral("137"));
    EXPECT_EQ(distribuir(sefaz, porCpf(cpfDaPessoa), pessoa()).cStat, QStringLiteral("137"));
    // All five documents arrive, so none of the refused requests counted as reading to the end.
    // Nor did the queries of the branch and of the person, whose 137 starts the hour only for
    // themselves.
    const RetDist lido = distribuir(sefaz, porUltNsu(0));
    EXPECT_EQ(lido.cStat, QStringLiteral("138"));
    EXPECT_EQ(lido.docs.size(), 5u);

    // A stand-in started for production refuses homologation, and answers production.
    SefazProcess producao(factory(),
                          ledgerArgs(exemplo, {QStringLiteral("--ambiente"), QStringLiteral("1")}));
    // The mirror image of the first case above, showing that the comparison is made with the
    // environment given at the start and not with a fixed 2.
    const RetDist homologacao = distribuir(producao, porUltNsu(0));
    EXPECT_EQ(homologacao.cStat, QStringLiteral("252"));
    EXPECT_EQ(homologacao.tpAmb, QStringLiteral("1"));
    // The refusal just before did not use up the company's turn, so the documents are handed out.
    const RetDist emProducao = distribuir(producao, porUltNsu(0, empresa, "1"));
    EXPECT_EQ(emProducao.cStat, QStringLiteral("138"));
    EXPECT_EQ(emProducao.tpAmb, QStringLiteral("1"));
}

TEST(SefazRecusas, SituationRequestsARealServiceRefuses) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    struct Case {
        const char* what;
        QByteArray body;
        QString cStat;
        QString xMotivo;
        // Whether the answer states the key and can be validated. A wrong environment is noticed
        // after the key was read; a wrong version or a wrong wrapper is refused before that.
        bool keyRead;
    } cases[] = {
        {"production asked of homologation",
         trocado(consSitNFe(chaveResumo), "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>"), QStringLiteral("252"),
         QStringLiteral("Rejeicao: Ambiente informado diverge do Ambiente de recebimento"), true},
        {"an older version", trocado(consSitNFe(chaveResumo), "versao=\"4.00\"", "versao=\"3.10\""),
         QStringLiteral("239"), QStringLiteral("Rejeicao: Cabecalho - Versao do arquivo XML nao suportada"),
         false},
        {"another service's wrapper",
         trocado(consSitNFe(chaveResumo), "xmlns=\"" + consWsdl + "\"", "xmlns=\"" + distWsdl + "\""),
         QStringLiteral("215"), QStringLiteral("Rejeicao: Falha no schema XML"), false},
        {"an operation element the service does not have",
         trocado(trocado(consSitNFe(chaveResumo), "<nfeDadosMsg xmlns=\"" + consWsdl + "\">",
                         "<nfeConsultaNF xmlns=\"" + consWsdl + "\"><nfeDadosMsg>"),
                 "</nfeDadosMsg>", "</nfeDadosMsg></nfeConsultaNF>"),
         QStringLiteral("215"), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Element ret = consultar(sefaz, c.body, c.keyRead);
        EXPECT_EQ(ret.childText(QStringLiteral("cStat")), c.cStat);
        if (!c.xMotivo.isEmpty()) {
            EXPECT_EQ(ret.childText(QStringLiteral("xMotivo")), c.xMotivo);
        }
        EXPECT_EQ(ret.childText(QStringLiteral("tpAmb")), QStringLiteral("2"));
        EXPECT_FALSE(ret.child(QStringLiteral("protNFe")));
    }
    // The same key with a correct request gets its normal answer, so the statuses above came from
    // the requests and not from the ledger.
    EXPECT_EQ(consultar(sefaz, consSitNFe(chaveResumo)).childText(QStringLiteral("cStat")),
              QStringLiteral("100"));
}

// An envelope of SOAP 1.1 sent to a SOAP 1.2 service gets the fault SOAP 1.2 prescribes, whichever
// service it is sent to, and is not answered as if it had been understood.
TEST(SefazRecusas, EnvelopeOfAnotherSoapVersionGetsAVersionMismatchFault) {
    SefazProcess sefaz(factory(), ledgerArgs(exemplo));
    // Gives the third path below something to answer with. A fault there shows that the envelope
    // is examined before a scripted answer is chosen.
    sefaz.setResponse(QStringLiteral("default.xml"), "<padrao/>");
    const QByteArray soap12 = "http://www.w3.org/2003/05/soap-envelope";
    for (const auto& [path, body] :
         {std::pair{distribuicao, porUltNsu(0)}, std::pair{consulta, consSitNFe(chaveResumo)},
          std::pair{QStringLiteral("/ws/NFeStatusServico4.asmx"), porUltNsu(0)}}) {
        SCOPED_TRACE(path.toStdString());
        // Only the namespace address changes; the prefix remains soap12. What counts is therefore
        // the namespace the prefix stands for and not how it is spelled.
        const HttpResponse r = cliente().post(sefaz, path, QByteArray(body).replace(soap12, soap11));
        // SOAP over HTTP sends a fault of this kind with status 500, which is why soapBody, which
        // expects 200, is not used here.
        EXPECT_EQ(r.status, 500);
        const std::optional<Element> root = parseXml(r.body);
        ASSERT_TRUE(root) << r.body.toStdString();
        EXPECT_EQ(root->ns, soapNs);
        const Element* fault = root->find(QStringLiteral("Fault"));
        ASSERT_TRUE(fault) << r.body.toStdString();
        // The first Value inside the fault is that of its code. The prefix is part of the compared
        // text, so the answer has to use soap for the SOAP 1.2 namespace.
        EXPECT_EQ(fault->find(QStringLiteral("Value"))->text, QStringLiteral("soap:VersionMismatch"));
        EXPECT_TRUE(fault->find(QStringLiteral("Text"))->text.contains(QString::fromLatin1(soap11)));
        // Searched from the root because SOAP 1.2 puts the list of supported envelopes in the
        // header, outside the fault.
        const Element* supported = root->find(QStringLiteral("SupportedEnvelope"));
        ASSERT_TRUE(supported);
        EXPECT_EQ(supported->attributes.value(QStringLiteral("qname")), QStringLiteral("ns:Envelope"));
    }
    // The process goes on serving normally, and the refused distribution request did not count as
    // reading.
    EXPECT_EQ(distribuir(sefaz, porUltNsu(0)).cStat, QStringLiteral("138"));
}

namespace {

// Lots the event reception refuses as a whole before looking at any event: each gets a lot status,
// no event result, and an answer valid against its schema.
TEST(SefazRecepcaoEvento, MalformedLotsAreRefusedWithTheirStatus) {
    TempDir ledger;
    copyExemplo(ledger);
    SefazProcess sefaz(factory(), ledgerArgs(ledger.path()));
    const QByteArray key = chave("2605", 8001);
    // The Id is made of ID, the event type, the key and a two-digit sequence number. It has to
    // agree with the fields inside and with the reference in the signature below, so that a case
    // fails only for the reason it names.
    const QByteArray infEvento =
        "<infEvento Id=\"ID210210" + key +
        "01\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
        "<chNFe>" +
        key +
        "</chNFe><dhEvento>2026-05-10T09:30:00-03:00</dhEvento><tpEvento>210210</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
        "Ciencia da Operacao</descEvento></detEvento></infEvento>";
    // Complete in form, so it passes the schema, but its digest is not that of infEvento. That
    // lets the last case get past the 215 checks and reach the signature check.
    const QByteArray assinatura =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></"
        "CanonicalizationMethod><SignatureMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"></SignatureMethod><Reference "
        "URI=\"#ID210210" +
        key +
        "01\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\">"
        "</Transform><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></Transform>"
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>"
        "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo><SignatureValue>AAAA"
        "</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo>"
        "</Signature>";
    // Wraps one or more finished events in a lot. The message has no operation element around it,
    // like the situation query.
    const auto lote = [](const QByteArray& eventos) {
        return envelope("",
                        "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\">"
                        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>5"
                        "</idLote>" +
                            eventos + "</envEvento></nfeDadosMsg>");
    };
    const auto evento = [](const QByteArray& inner) {
        return "<evento versao=\"1.00\">" + inner + "</evento>";
    };
    // The order of the checks can be read from the cases. A lot with a missing signature or a
    // wrong detail stops at the schema with 215, even though the detail case also has the wrong
    // digest; only a lot in full order gets as far as 297.
    const struct {
        const char* caso;
        QByteArray pedido;
        int cStat;
    } casos[] = {
        {"no envEvento in the body", envelope("", "<nfeDadosMsg/>"), 215},
        {"an event without a signature", lote(evento(infEvento)), 215},
        {"a detail against its schema",
         lote(evento(QByteArray(infEvento).replace("Ciencia da Operacao", "Ciencia") + assinatura)), 215},
        {"a signature whose digest does not match", lote(evento(infEvento + assinatura)), 297},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const HttpResponse r = cliente().post(sefaz, QStringLiteral("/ws/NFeRecepcaoEvento4.asmx"), c.pedido);
        EXPECT_TRUE(validates(r.body, "retEnvEvento", schemas + QStringLiteral("/retEnvEvento_v1.00.xsd")));
        // The message stands directly in this one wrapper, so no second name is given.
        const std::optional<Element> ret =
            soapBody(r, QStringLiteral("nfeRecepcaoEventoNFResult"), QString());
        ASSERT_TRUE(ret);
        EXPECT_EQ(ret->childText(QStringLiteral("cStat")), QString::number(c.cStat));
        // The status belongs to the lot as a whole. A result for a single event would mean that
        // the events had been looked at one by one.
        EXPECT_TRUE(ret->all(QStringLiteral("retEvento")).empty());
    }
}

TEST(SefazRecepcaoEventoCTe, MalformedEventsAreRefusedWithTheirStatus) {
    TempDir ledger;
    copyExemplo(ledger);
    SefazProcess sefaz(factory(), ledgerArgs(ledger.path()));
    // Takes the first 43 digits and calculates the last one anew, so the key's check digit holds
    // whatever the literal ends with. The 57 after the CNPJ is the document model of a CT-e, where
    // the keys of the notes have 55.
    const QByteArray key = QByteArray("35260545997418000153570010000012011123456780").left(43);
    const QByteArray chaveCTe = key + digitoVerificador(key);
    // The sequence number has three digits here, while the Id of an NF-e event has two. The
    // signature refers to this same value.
    const QByteArray id = "ID610110" + chaveCTe + "001";
    const QByteArray infEvento =
        "<infEvento Id=\"" + id + "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chCTe>" +
        chaveCTe +
        "</chCTe><dhEvento>2026-05-10T09:30:00-03:00</dhEvento><tpEvento>610110</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><detEvento versaoEvento=\"4.00\"><evPrestDesacordo><descEvento>"
        "Prestacao do Servico em Desacordo</descEvento><indDesacordoOper>1</indDesacordoOper><xObs>"
        "Carga entregue avariada</xObs></evPrestDesacordo></detEvento></infEvento>";
    // As in the NF-e test, the form is right and the digest is not, so the event fails at the
    // signature and not at the schema.
    const QByteArray assinatura =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></CanonicalizationMethod>"
        "<SignatureMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"></SignatureMethod><Reference "
        "URI=\"#" +
        id +
        "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\">"
        "</Transform><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></Transform>"
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></DigestMethod>"
        "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo><SignatureValue>AAAA"
        "</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo>"
        "</Signature>";
    const QByteArray wsdl = "http://www.portalfiscal.inf.br/cte/wsdl/CTeRecepcaoEventoV4";
    // The CT-e service expects this header block beside the body. It is kept apart from the event
    // so that one case can leave it out.
    const QByteArray cabecalho = "<cteCabecMsg xmlns=\"" + wsdl +
                                 "\"><cUF>35</cUF><versaoDados>4.00</versaoDados>"
                                 "</cteCabecMsg>";
    // The envelope of the CT-e event reception: either prefix, the header, the event in cteDadosMsg.
    const auto pedido = [&](const QByteArray& prefixo, const QByteArray& header, const QByteArray& dados) {
        // An empty header leaves out the Header element entirely instead of sending an empty one.
        // The prefix changes throughout the envelope while its namespace stays that of SOAP 1.2.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + prefixo +
               ":Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:" +
               prefixo + "=\"http://www.w3.org/2003/05/soap-envelope\">" +
               (header.isEmpty() ? QByteArray()
                                 : "<" + prefixo + ":Header>" + header + "</" + prefixo + ":Header>") +
               "<" + prefixo + ":Body><cteDadosMsg xmlns=\"" + wsdl + "\">" + dados + "</cteDadosMsg></" +
               prefixo + ":Body></" + prefixo + ":Envelope>";
    };
    const auto evento = [](const QByteArray& inner) {
        return "<eventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">" + inner +
               "</eventoCTe>";
    };
    // The first case carries a complete event and is still refused with 242, so the header is
    // checked before the signature. The two cases with 297 differ only in the prefix and must be
    // treated alike.
    const struct {
        const char* caso;
        QByteArray pedido;
        int cStat;
    } casos[] = {
        {"no cteCabecMsg header", pedido("soap12", QByteArray(), evento(infEvento + assinatura)), 242},
        {"no eventoCTe in the body", pedido("soap12", cabecalho, "<outro/>"), 215},
        {"an event without a signature", pedido("soap12", cabecalho, evento(infEvento)), 215},
        {"a detail against its schema",
         pedido("soap", cabecalho,
                evento(QByteArray(infEvento).replace("Carga entregue avariada", "Curta") + assinatura)),
         215},
        {"a signature whose digest does not match, prefix soap",
         pedido("soap", cabecalho, evento(infEvento + assinatura)), 297},
        {"a signature whose digest does not match, prefix soap12",
         pedido("soap12", cabecalho, evento(infEvento + assinatura)), 297},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The service is reachable under two paths, and both have to give the same answer to each
        // request.
        for (const QString& caminho : {QStringLiteral("/ws/CTeRecepcaoEventoV4"),
                                       QStringLiteral("/cte/services/CTeRecepcaoEventoV4.asmx")}) {
            const HttpResponse r = cliente().post(sefaz, caminho, c.pedido);
            EXPECT_EQ(r.status, 200);
            EXPECT_TRUE(validates(
                r.body, "retEventoCTe",
                QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/CTe/retEventoCTe_v4.00.xsd")));
            const std::optional<Element> root = parseXml(r.body);
            ASSERT_TRUE(root);
            // Walks down one layer at a time and lets a missing one pass on as null, so a single
            // check reports any gap along with the answer's text. soapBody does not fit here, as
            // it expects the message in the NF-e namespace.
            const Element* body = root->child(QStringLiteral("Body"));
            const Element* result = body ? body->child(QStringLiteral("cteRecepcaoEventoResult")) : nullptr;
            const Element* ret = result ? result->child(QStringLiteral("retEventoCTe")) : nullptr;
            const Element* inf = ret ? ret->child(QStringLiteral("infEvento")) : nullptr;
            ASSERT_TRUE(inf) << r.body.toStdString();
            // In this answer the status is found inside infEvento and not directly below the
            // message as in the NF-e one.
            EXPECT_EQ(inf->childText(QStringLiteral("cStat")), QString::number(c.cStat));
            EXPECT_EQ(inf->child(QStringLiteral("nProt")), nullptr) << "nothing is registered";
        }
    }
}

} // namespace
