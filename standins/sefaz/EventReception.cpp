// The national event reception of the NF-e: a lot of signed events is checked the way the
// authority checks it (schemas of the message and of each event's details, each signature, the
// signer against the TLS client and the author) and each event gets its own status.

#include "NfeServices.h"
#include "OpenSslOwners.h"

#include "Xml.h"
#include "XmlDoc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace sefaz {

namespace {

// Matched against the namespace URI of a node, so the prefix a client picks makes no difference,
// while an envelope in another SOAP version's namespace is not recognised.
const char* const soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";
const char* const eventoWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4";
const QByteArray verAplic = "STANDIN_1.0";

QString schemaFile(const QString& name) {
    return QDir(QStringLiteral(TARVELIN_NFE_SCHEMAS_DIR)).filePath(name);
}

// Default reasons by status. The lot checks give 213, 215 and 297, the rules in eventStatus give
// 135, 494, 573 and 575, and 136, 596, 655 and 656 are reached only through a scripted line. Any
// other scripted status without a text of its own gets the default. The texts go into the answer
// unescaped, so a new one must not contain markup characters.
QByteArray motivoEvento(int cStat) {
    switch (cStat) {
    case 128:
        return "Lote de Evento Processado";
    case 135:
        return "Evento registrado e vinculado a NF-e";
    case 136:
        return "Evento registrado, mas nao vinculado a NF-e";
    case 213:
        return "Rejeicao: CNPJ-Base do Autor difere do CNPJ-Base do Certificado Digital";
    case 215:
        return "Rejeicao: Falha no schema XML";
    case 297:
        return "Rejeicao: Assinatura difere do calculado";
    case 494:
        return "Rejeicao: Chave de Acesso inexistente";
    case 573:
        return "Rejeicao: Duplicidade de Evento";
    case 575:
        return "Rejeicao: O autor do evento diverge do destinatario da NF-e";
    case 596:
        return "Rejeicao: Evento apresentado apos o prazo permitido para o evento";
    case 655:
        return "Rejeicao: Evento de Ciencia da Operacao informado apos a manifestacao final do destinatario";
    case 656:
        return "Rejeicao: Consumo Indevido";
    default:
        return "Rejeicao: Evento nao aceito";
    }
}

// The authority answers in Brasília time.
QByteArray agora() {
    // The clock is moved back three hours while still being a UTC value, and the offset is then
    // appended as text: 02:30 UTC becomes 23:30 of the day before with "-03:00". Changing one of
    // the two means changing the other.
    return QDateTime::currentDateTimeUtc()
               .addSecs(-3 * 3600)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               .toLatin1() +
           "-03:00";
}

// The message is inserted as it stands, so callers pass finished XML with its texts already
// escaped.
QByteArray soapResult(const QByteArray& message) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><nfeRecepcaoEventoNFResult xmlns=\"" +
           QByteArray(eventoWsdl) + "\">" + message +
           "</nfeRecepcaoEventoNFResult></soap:Body></soap:Envelope>";
}

// Here cStat is the status of the lot, not of an event. A lot refused as a whole passes empty
// `eventos`; a processed one passes the joined retEvento elements, each with its own status.
QByteArray retEnvEvento(const QByteArray& idLote, const QString& tpAmb, int cStat,
                        const QByteArray& eventos) {
    return soapResult("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>" +
                      idLote + "</idLote><tpAmb>" + tpAmb.toLatin1() + "</tpAmb><verAplic>" + verAplic +
                      "</verAplic><cOrgao>91</cOrgao><cStat>" + QByteArray::number(cStat) +
                      "</cStat><xMotivo>" + motivoEvento(cStat) + "</xMotivo>" + eventos + "</retEnvEvento>");
}

// Accepts null and answers false, which lets callers test a root or a first child without checking
// it beforehand. A node without a namespace never matches, even when its local name does.
bool isElement(const xmlNode* node, const char* ns, const char* localName) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(ns)) &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(localName));
}

// envEvento where the service's operation carries it: Envelope, Body, nfeDadosMsg, envEvento.
xmlNode* envEventoOf(const xml::Document& doc) {
    xmlNode* envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!isElement(envelope, soap12Namespace, "Envelope"))
        return nullptr;
    xmlNode* body = nullptr;
    // With several Body elements the last one is taken. With none, body stays null and the search
    // relies on xml::children giving no elements for it.
    for (xmlNode* part : xml::children(envelope))
        if (isElement(part, soap12Namespace, "Body"))
            body = part;
    const std::vector<xmlNode*> dados = xml::children(body);
    if (dados.size() != 1 || !isElement(dados.front(), eventoWsdl, "nfeDadosMsg"))
        return nullptr;
    const std::vector<xmlNode*> inside = xml::children(dados.front());
    // Exactly one element may sit in nfeDadosMsg; a second one beside envEvento makes the request
    // as unreadable as a missing one.
    return inside.size() == 1 && xml::is(inside.front(), "envEvento") ? inside.front() : nullptr;
}

::xml::Node childNamed(const ::xml::Node& parent, const char* name) {
    // Looks at direct children only and returns the first match by local name, without comparing
    // the namespace. A missing element comes back as a null node, and callers chain on that: a
    // null parent leads to a null child and in the end to an empty text.
    for (::xml::Node n = parent.firstChild(); n; n = n.next())
        if (n.isElement() && n.localName() == name)
            return n;
    return {};
}

// SHA-1 gives 20 bytes, so the result is 28 Base64 characters with no line breaks, ready to be
// compared with a DigestValue as text.
QByteArray sha1Base64(const QByteArray& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), md, &size, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(md), static_cast<qsizetype>(size)).toBase64();
}

// Whether the Signature beside infEvento signs it: the reference names its Id, the digest is that of
// its canonical form, and the signature value verifies with the key of the certificate it carries,
// which comes back in `der`.
bool signatureVerifies(const ::xml::Node& evento, const ::xml::Node& infEvento, QByteArray& der) {
    const ::xml::Node signature = childNamed(evento, "Signature");
    if (!signature || signature.namespaceUri() != "http://www.w3.org/2000/09/xmldsig#")
        return false;
    const ::xml::Node signedInfo = childNamed(signature, "SignedInfo");
    const ::xml::Node reference = childNamed(signedInfo, "Reference");
    // Ties the signature to the very element whose fields the caller reads: an Id of "ID1" needs
    // the URI "#ID1". Without this a valid signature over some other element could stand beside
    // infEvento.
    if (!reference || reference.attribute("URI") != u'#' + infEvento.attribute("Id"))
        return false;
    // The steps below compute SHA-1 and nothing else, so a signature that declares another
    // algorithm is refused here instead of being checked with the wrong hash.
    if (childNamed(signedInfo, "SignatureMethod").attribute("Algorithm") !=
            QLatin1String("http://www.w3.org/2000/09/xmldsig#rsa-sha1") ||
        childNamed(reference, "DigestMethod").attribute("Algorithm") !=
            QLatin1String("http://www.w3.org/2000/09/xmldsig#sha1"))
        return false;
    // The digests are compared as Base64 text, not as bytes. Blanks around the value are
    // tolerated, but a line break inside it makes the comparison fail.
    const QByteArray digest = childNamed(reference, "DigestValue").text().trimmed().toLatin1();
    if (digest.isEmpty() || sha1Base64(infEvento.canonical()) != digest)
        return false;
    // The certificate lies deeper than a direct child of Signature, hence find() and not
    // childNamed(). Line breaks and blanks are dropped before decoding. `der` is filled before the
    // signature is verified, so its content means something to the caller only when the result is
    // true.
    der = QByteArray::fromBase64(
        signature.find("X509Certificate").text().remove(u'\n').remove(u'\r').remove(u' ').toLatin1());
    // d2i_X509 moves the pointer it is given past the bytes it reads, so it gets a separate one;
    // `der` stays whole for the caller to compare with the connected certificate.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    const ossl::CertPtr cert(d2i_X509(nullptr, &p, der.size()));
    if (!cert)
        return false;
    const QByteArray value = QByteArray::fromBase64(
        childNamed(signature, "SignatureValue").text().remove(u'\n').remove(u'\r').remove(u' ').toLatin1());
    // The signature value covers the canonical SignedInfo, not infEvento itself. SignedInfo
    // contains the digest checked above, and that link is what makes the signature cover the
    // event.
    const QByteArray signedBytes = signedInfo.canonical();
    const ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    // The terms run left to right: the context must exist and be initialised before it verifies.
    // EVP_DigestVerify may return 0 or a negative number on failure, so only an exact 1 counts as
    // a match.
    return ctx && !value.isEmpty() && !signedBytes.isEmpty() &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(cert.get())) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(value.constData()),
                            static_cast<size_t>(value.size()),
                            reinterpret_cast<const unsigned char*>(signedBytes.constData()),
                            static_cast<size_t>(signedBytes.size())) == 1;
}

// Accepts ASCII digits only, not the digits of other scripts, and refuses an empty text. Callers
// use it before a value becomes part of a file name, which keeps separators and dots out of the
// path.
bool digitsOnly(const QString& s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// A document counts as held if the ledger view knows it or if a `.situacao` file named after its
// key lies in the ledger folder. The view is asked first, so a file saying 217 does not hide a
// document the view has.
bool NfeServices::holds(const LedgerView& view, const QString& key, Family family) const {
    if (family == Family::CTe ? view.holdsCTe(key) : !view.about(key).empty())
        return true;
    if (!digitsOnly(key))
        return false;
    // The file counts unless its whole trimmed content is "217"; even an empty file makes the
    // document held. A file that is missing or cannot be opened means not held.
    QFile scripted(QDir(m_o.ledger).filePath(key + QStringLiteral(".situacao")));
    return scripted.open(QIODevice::ReadOnly) && scripted.readAll().trimmed() != "217";
}

// Decides the status of one event, in this order: scripted line, document held, duplicate, author.
// A result of 0 tells the caller to send no answer. It changes m_scriptUsed and m_registered, so
// callers must hold m_mutex. `motivo` is set only by a scripted line that carries a text, and is
// escaped already.
int NfeServices::eventStatus(const QString& author, const QString& key, const QString& type, int sequence,
                             Family family, QByteArray* motivo) {
    // A status scripted for this key in the author's folder: one line per request, in turn.
    if (digitsOnly(author) && digitsOnly(key)) {
        const QString path =
            QDir(QDir(m_o.ledger).filePath(author)).filePath(key + QStringLiteral(".evento"));
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            // Blank lines are dropped before counting, so they do not use up a turn.
            QList<QByteArray> lines;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines << line.trimmed();
            // The position is kept per file for the life of this object, while the file is read
            // again on each call, so lines appended later are still served. Events of different
            // types or sequences for the same author and key draw on the same lines. Once they are
            // used up, the rules below decide.
            int& used = m_scriptUsed[path];
            if (used < lines.size()) {
                // "falha" (or any line that is not a status) reads as 0: no answer. A text after
                // the status is the reason the answer gives.
                const QByteArray line = lines[used++];
                const qsizetype blank = line.indexOf(' ');
                // For the line "596 Fora do prazo" the blank is at 3: the first three characters
                // give 596 and the text from position 4 becomes the reason. A line without a blank
                // is read whole and leaves `motivo` untouched.
                const int scripted = line.left(blank < 0 ? line.size() : blank).toInt();
                if (motivo && blank > 0)
                    *motivo = xml::escape(QString::fromUtf8(line.mid(blank + 1).trimmed()));
                // A scripted success is remembered like a real one. If the script has a single
                // line "135" and the document is held, sending the same event again is answered as
                // a duplicate.
                if (scripted >= 134 && scripted <= 136)
                    m_registered.insert(key + u'|' + type + u'|' + QString::number(sequence));
                return scripted;
            }
        }
    }
    // The authority registers events only about documents it holds.
    const std::shared_ptr<const LedgerView> view = m_ledger.view();
    if (!holds(*view, key, family))
        return family == Family::CTe ? 217 : 494;
    // The identity is key, type and sequence, without the author: the same event from another
    // author is a duplicate too, while sequence 2 after sequence 1 is a new event.
    const QString id = key + u'|' + type + u'|' + QString::number(sequence);
    if (m_registered.count(id) != 0)
        return family == Family::CTe ? 631 : 573;
    if (family == Family::NFe) {
        // The ledger keeps documents in folders named after their owner, so the author matches
        // when at least one document about this key lies in the folder bearing the author's
        // number.
        bool mine = false;
        for (const LedgerDocument* d : view->about(key))
            if (QFileInfo(d->path).dir().dirName() == author)
                mine = true;
        // Known by its scripted situation alone, the note has no recipient to compare with.
        if (!mine && !view->about(key).empty())
            return 575;
    }
    // Reached only after each check has passed, so a refused event leaves no trace and can be sent
    // again without counting as a duplicate.
    m_registered.insert(id);
    return 135;
}

// Works in two passes. The first checks the events one after another, and the first failure
// refuses the whole lot with a lot status. Only when all have passed does the second pass ask
// eventStatus for each, so a lot with one bad signature registers nothing.
QByteArray NfeServices::recepcaoEvento(const QByteArray& body, const CertificateHolder& holder) {
    // `env` points into this tree, so `request` has to live until the lot has been serialized.
    const xml::Document request = xml::parse(body);
    xmlNode* env = envEventoOf(request);
    // The lot number is echoed even in refusals, limited to 15 characters, with "0" standing in
    // when there is none to read.
    const QByteArray idLoteTexto =
        env ? xml::escape(xml::childText(env, "idLote")).left(15) : QByteArray("0");
    const QByteArray idLote = idLoteTexto.isEmpty() ? QByteArray("0") : idLoteTexto;
    QString tpAmb = m_o.ambiente;
    if (!env)
        return retEnvEvento(idLote, tpAmb, 215, QByteArray());

    // The lot as a document of its own, namespaces and all, for the schema and signature checks.
    const ::xml::Document lote = ::xml::Document::parse(xml::serialize(env));
    if (!lote || !::xml::validate(lote, schemaFile(QStringLiteral("envEvento_v1.00.xsd"))).isEmpty())
        return retEnvEvento(idLote, tpAmb, 215, QByteArray());

    // What the second pass needs of an event once the first has accepted it. `author` holds a CNPJ
    // or, when that element is absent or empty, a CPF.
    struct Evento {
        QString key, type, author;
        int sequence = 0;
        QByteArray signedEvent; // the evento element as sent
    };
    std::vector<Evento> eventos;
    for (::xml::Node evento = lote.root().firstChild(); evento; evento = evento.next()) {
        if (!evento.isElement() || evento.localName() != "evento")
            continue;
        const ::xml::Node inf = childNamed(evento, "infEvento");
        Evento e;
        e.key = childNamed(inf, "chNFe").text();
        e.type = childNamed(inf, "tpEvento").text();
        e.sequence = childNamed(inf, "nSeqEvento").text().toInt();
        e.author = childNamed(inf, "CNPJ").text();
        if (e.author.isEmpty())
            e.author = childNamed(inf, "CPF").text();
        // From here on answers repeat the environment stated in the event read last; the
        // configured one serves only lots refused before this point.
        tpAmb = childNamed(inf, "tpAmb").text();

        // The details follow the schema of their event type.
        const ::xml::Node det = childNamed(inf, "detEvento");
        // The canonical form writes out the namespaces the element uses, so the details can be
        // parsed as a document of their own.
        const ::xml::Document detalhe = ::xml::Document::parse(det.canonical());
        // Type 210210 leads to e210210_v1.00.xsd. The type must be all digits before the file is
        // looked up, and a type with no schema file is refused with the same 215 as details that
        // break their schema.
        const QString arquivo = schemaFile(QStringLiteral("e%1_v1.00.xsd").arg(e.type));
        if (!digitsOnly(e.type) || !QFile::exists(arquivo) || !detalhe ||
            !::xml::validate(detalhe, arquivo).isEmpty())
            return retEnvEvento(idLote, tpAmb, 215, QByteArray());

        QByteArray der;
        if (!signatureVerifies(evento, inf, der))
            return retEnvEvento(idLote, tpAmb, 297, QByteArray());
        // The signer is the one who connected, and speaks for the author's company.
        if (der != holder.der)
            return retEnvEvento(idLote, tpAmb, 297, QByteArray());
        // A 14-character author is a CNPJ and needs only the same first eight digits:
        // 12345678000100 may be sent with a certificate of 12345678000200. Any other author is
        // compared in full with the certificate's CPF. The emptiness tests keep a certificate
        // without that number from matching an empty author.
        const bool sameBase = e.author.size() == 14
                                  ? holder.cnpj.left(8) == e.author.left(8) && !holder.cnpj.isEmpty()
                                  : holder.cpf == e.author && !holder.cpf.isEmpty();
        if (!sameBase)
            return retEnvEvento(idLote, tpAmb, 213, QByteArray());
        // Kept in canonical form so that the event carries its own namespaces when it is later
        // placed inside procEventoNFe.
        e.signedEvent = evento.canonical();
        eventos.push_back(e);
    }

    QByteArray itens;
    // Taken only after the parsing and signature work, then held for the whole lot. It covers the
    // script positions, the registered and processed events and the protocol counter, so two lots
    // never interleave.
    const std::lock_guard lock(m_mutex);
    static qint64 protocolo = 0;
    for (const Evento& e : eventos) {
        QByteArray motivo;
        // When this gives 0, events handled earlier in the same lot stay registered although the
        // client hears nothing, so sending the lot again can meet duplicates.
        const int cStat = eventStatus(e.author, e.key, e.type, e.sequence, Family::NFe, &motivo);
        // A scripted "falha": the service breaks down and the request gets no answer at all.
        if (cStat == 0)
            return QByteArray();
        const bool registrado = cStat == 135 || cStat == 136;
        QByteArray inf = "<retEvento versao=\"1.00\"><infEvento";
        // Three fixed digits, the last six of the current second and a six-digit counter: at
        // second 1700000042 with the counter at 7 this gives 891000042000007. The counter advances
        // for refused events too, whose number is then not used. Padding does not cut, so past
        // 999999 the number grows longer.
        const QByteArray nProt =
            "891" + QByteArray::number(QDateTime::currentSecsSinceEpoch() % 1000000).rightJustified(6, '0') +
            QByteArray::number(++protocolo).rightJustified(6, '0');
        if (registrado)
            inf += " Id=\"ID" + nProt + "\"";
        // `motivo` goes in as it is because eventStatus has already escaped it; when empty, the
        // standard reason for the status is used.
        inf += "><tpAmb>" + tpAmb.toLatin1() + "</tpAmb><verAplic>" + verAplic +
               "</verAplic><cOrgao>91</cOrgao><cStat>" + QByteArray::number(cStat) + "</cStat><xMotivo>" +
               (motivo.isEmpty() ? motivoEvento(cStat) : motivo) + "</xMotivo><chNFe>" + e.key.toLatin1() +
               "</chNFe><tpEvento>" + e.type.toLatin1() + "</tpEvento><nSeqEvento>" +
               QByteArray::number(e.sequence) + "</nSeqEvento><dhRegEvento>" + agora() + "</dhRegEvento>";
        if (registrado)
            inf += "<nProt>" + nProt + "</nProt>";
        inf += "</infEvento></retEvento>";
        itens += inf;
        // Only registered events are kept, filed under the document's key: the signed event
        // followed by the same retEvento the client receives, protocol number included.
        if (registrado)
            m_processed[e.key].push_back(
                "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">" +
                e.signedEvent + inf + "</procEventoNFe>");
    }
    // The lot is answered 128 whatever its events got; a client has to read the status inside each
    // retEvento.
    return retEnvEvento(idLote, tpAmb, 128, itens);
}

// ---- The CT-e event reception -----------------------------------------------------------------
// One signed eventoCTe per request, in a SOAP 1.2 envelope under either prefix the states use, with
// the cteCabecMsg header; checked like the NF-e events and answered with retEventoCTe.

namespace {

const char* const cteNamespace = "http://www.portalfiscal.inf.br/cte";
const char* const eventoCteWsdl = "http://www.portalfiscal.inf.br/cte/wsdl/CTeRecepcaoEventoV4";

// The CT-e schemas sit in a folder beside the NF-e ones. The path is joined by the compiler, so
// the macro has to be a string literal.
QString cteSchemaFile(const QString& name) {
    return QDir(QStringLiteral(TARVELIN_NFE_SCHEMAS_DIR "/../CTe")).filePath(name);
}

// Counterpart of motivoEvento with the CT-e's own numbers: a missing document is 217 here and 494
// there, a duplicate 631 here and 573 there. These texts are also inserted unescaped.
QByteArray motivoEventoCTe(int cStat) {
    switch (cStat) {
    case 134:
        return "Evento registrado e vinculado ao CT-e com alerta para situacao do documento";
    case 135:
        return "Evento registrado e vinculado a CT-e";
    case 136:
        return "Evento registrado, mas nao vinculado a CT-e";
    case 213:
        return "Rejeicao: CNPJ-Base do Autor difere do CNPJ-Base do Certificado Digital";
    case 215:
        return "Rejeicao: Falha no schema XML";
    case 217:
        return "Rejeicao: CT-e nao consta na base de dados da SEFAZ";
    case 242:
        return "Rejeicao: Elemento cteCabecMsg inexistente no SOAP Header";
    case 252:
        return "Rejeicao: Ambiente informado diverge do Ambiente de recebimento";
    case 297:
        return "Rejeicao: Assinatura difere do calculado";
    case 631:
        return "Rejeicao: Duplicidade de evento";
    default:
        return "Rejeicao: Evento nao aceito";
    }
}

// `resto` is finished XML placed after the reason. Refusals made before the event reaches
// eventStatus leave the last three arguments empty, so they carry no document key and no Id. A
// non-empty `motivo` replaces the standard reason and must already be escaped.
QByteArray retEventoCTe(const QString& tpAmb, const QString& cOrgao, int cStat, const QByteArray& resto = {},
                        const QByteArray& id = {}, const QByteArray& motivo = {}) {
    QByteArray inf = "<infEvento";
    if (!id.isEmpty())
        inf += " Id=\"" + id + "\"";
    inf += "><tpAmb>" + tpAmb.toLatin1() + "</tpAmb><verAplic>" + verAplic + "</verAplic><cOrgao>" +
           cOrgao.toLatin1() + "</cOrgao><cStat>" + QByteArray::number(cStat) + "</cStat><xMotivo>" +
           (motivo.isEmpty() ? motivoEventoCTe(cStat) : motivo) + "</xMotivo>" + resto + "</infEvento>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><cteRecepcaoEventoResult xmlns=\"" +
           QByteArray(eventoCteWsdl) + "\"><retEventoCTe xmlns=\"" + cteNamespace + "\" versao=\"4.00\">" +
           inf + "</retEventoCTe></cteRecepcaoEventoResult></soap:Body></soap:Envelope>";
}

// The single element child of a SOAP part in the service's namespace, or null.
xmlNode* onlyChild(xmlNode* part, const char* ns, const char* name) {
    // A second element beside the expected one gives null as well, so the caller treats an
    // ambiguous part like a missing one.
    const std::vector<xmlNode*> inside = xml::children(part);
    return inside.size() == 1 && isElement(inside.front(), ns, name) ? inside.front() : nullptr;
}

// A state code the CT-e schemas accept as a receiving body, else the national one.
QString orgaoDe(const QString& cOrgao) {
    // The result is written into the answer and also starts the protocol number, so it has to be
    // exactly two digits: "35" stays, an empty text becomes "91".
    return cOrgao.size() == 2 && digitsOnly(cOrgao) ? cOrgao : QStringLiteral("91");
}

} // namespace

// Checks one event in a fixed order and answers at the first failure: header, body, schema,
// details, environment, signature, company. Only then does eventStatus decide, so an event refused
// earlier uses up no scripted line.
QByteArray NfeServices::recepcaoEventoCTe(const QByteArray& body, const CertificateHolder& holder) {
    QString tpAmb = m_o.ambiente;
    const xml::Document request = xml::parse(body);
    xmlNode* envelope = request ? xmlDocGetRootElement(request.get()) : nullptr;
    xmlNode* header = nullptr;
    xmlNode* soapBody = nullptr;
    // If the root is not a SOAP 1.2 Envelope, both pointers stay null, and the missing header then
    // decides the answer: 242, not a schema error.
    for (xmlNode* part :
         xml::children(isElement(envelope, soap12Namespace, "Envelope") ? envelope : nullptr)) {
        if (isElement(part, soap12Namespace, "Header"))
            header = part;
        else if (isElement(part, soap12Namespace, "Body"))
            soapBody = part;
    }
    xmlNode* cabec = onlyChild(header, eventoCteWsdl, "cteCabecMsg");
    // The header is only checked for presence and shape: cUF must have two characters and
    // versaoDados must not be empty. Neither value is used afterwards.
    if (!cabec || xml::childText(cabec, "cUF", eventoCteWsdl).size() != 2 ||
        xml::childText(cabec, "versaoDados", eventoCteWsdl).isEmpty())
        return retEventoCTe(tpAmb, QStringLiteral("91"), 242);
    xmlNode* dados = onlyChild(soapBody, eventoCteWsdl, "cteDadosMsg");
    const std::vector<xmlNode*> inside = xml::children(dados);
    if (inside.size() != 1 || !isElement(inside.front(), cteNamespace, "eventoCTe"))
        return retEventoCTe(tpAmb, QStringLiteral("91"), 215);

    // The event as a document of its own, namespaces and all, for the schema and signature checks.
    const ::xml::Document evento = ::xml::Document::parse(xml::serialize(inside.front()));
    // Runs before any field is read, so the code below works on an event that already has the
    // structure the schema demands.
    if (!evento || !::xml::validate(evento, cteSchemaFile(QStringLiteral("eventoCTe_v4.00.xsd"))).isEmpty())
        return retEventoCTe(tpAmb, QStringLiteral("91"), 215);
    const ::xml::Node inf = childNamed(evento.root(), "infEvento");
    const QString key = childNamed(inf, "chCTe").text();
    const QString type = childNamed(inf, "tpEvento").text();
    const int sequence = childNamed(inf, "nSeqEvento").text().toInt();
    const QString cOrgao = orgaoDe(childNamed(inf, "cOrgao").text());
    QString author = childNamed(inf, "CNPJ").text();
    if (author.isEmpty())
        author = childNamed(inf, "CPF").text();
    tpAmb = childNamed(inf, "tpAmb").text();

    // The details follow the schema of their group: evPrestDesacordo_v4.00.xsd for the disagreement.
    const ::xml::Node det = childNamed(inf, "detEvento");
    ::xml::Node grupo = det.firstChild();
    // Blank text or comments may come before the group, so the first child that is an element is
    // the one whose name selects the schema.
    while (grupo && !grupo.isElement())
        grupo = grupo.next();
    const QString arquivo =
        grupo ? cteSchemaFile(QString::fromUtf8(grupo.localName()) + QStringLiteral("_v4.00.xsd"))
              : QString();
    const ::xml::Document detalhe = grupo ? ::xml::Document::parse(grupo.canonical()) : ::xml::Document();
    // `grupo` is tested first because without it there is neither a file name nor a document to
    // validate.
    if (!grupo || !QFile::exists(arquivo) || !detalhe || !::xml::validate(detalhe, arquivo).isEmpty())
        return retEventoCTe(tpAmb, cOrgao, 215);
    // The refusal states the service's own environment, whereas the answers after this point
    // repeat the event's, which by then is the same.
    if (tpAmb != m_o.ambiente)
        return retEventoCTe(m_o.ambiente, cOrgao, 252);

    QByteArray der;
    // The order matters: signatureVerifies fills `der`, so the comparison with the connected
    // certificate has to come second.
    if (!signatureVerifies(evento.root(), inf, der) || der != holder.der)
        return retEventoCTe(tpAmb, cOrgao, 297);
    const bool sameBase = author.size() == 14
                              ? !holder.cnpj.isEmpty() && holder.cnpj.left(8) == author.left(8)
                              : !holder.cpf.isEmpty() && holder.cpf == author;
    if (!sameBase)
        return retEventoCTe(tpAmb, cOrgao, 213);

    // The same mutex as for the NF-e, since eventStatus uses the same script positions and
    // registered events for both. The counter below belongs to this function alone and runs apart
    // from the NF-e one.
    const std::lock_guard lock(m_mutex);
    static qint64 protocolo = 0;
    QByteArray motivo;
    const int cStat = eventStatus(author, key, type, sequence, Family::CTe, &motivo);
    if (cStat == 0)
        return QByteArray();
    // Unlike the NF-e reception this includes 134, registered with an alert, which here can come
    // only from a scripted line.
    const bool registrado = cStat >= 134 && cStat <= 136;
    QByteArray resto = "<chCTe>" + key.toLatin1() + "</chCTe><tpEvento>" + type.toLatin1() + "</tpEvento>";
    // The description is taken from the event's own group and is sent only for a registered event.
    // The pieces of `resto` are appended in the order they appear in the answer, so this has to
    // stay between type and sequence.
    if (registrado)
        resto += "<xEvento>" + xml::escape(childNamed(grupo, "descEvento").text()) + "</xEvento>";
    resto += "<nSeqEvento>" + QByteArray::number(sequence) + "</nSeqEvento><dhRegEvento>" + agora() +
             "</dhRegEvento>";
    QByteArray id;
    if (registrado) {
        // Receiving body, a "1", six digits of the current second and a six-digit counter: body 35
        // at second 1700000042 with the counter at 7 gives 351000042000007. The counter advances
        // only for registered events.
        const QByteArray nProt =
            cOrgao.toLatin1() + "1" +
            QByteArray::number(QDateTime::currentSecsSinceEpoch() % 1000000).rightJustified(6, '0') +
            QByteArray::number(++protocolo).rightJustified(6, '0');
        resto += "<nProt>" + nProt + "</nProt>";
        id = "ID" + nProt;
    }
    // For a refused event `id` is still empty, which leaves the Id attribute out.
    return retEventoCTe(tpAmb, cOrgao, cStat, resto, id, motivo);
}

} // namespace sefaz
