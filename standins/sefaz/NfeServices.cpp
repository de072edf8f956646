#include "NfeServices.h"

#include "FiscalText.h"

#include "Inflate.h"

#include "Xml.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace sefaz {

namespace {

constexpr std::size_t documentsPerAnswer = 50;
const QByteArray verAplic = "STANDIN_1.0";

const char* const falhaSchema = "Rejeicao: Falha no schema XML";
const char* const versaoNaoSuportada = "Rejeicao: Cabecalho - Versao do arquivo XML nao suportada";
const char* const ambienteDiverge = "Rejeicao: Ambiente informado diverge do Ambiente de recebimento";
const char* const cnpjBaseDifere =
    "Rejeicao: CNPJ-Base consultado difere do CNPJ-Base do Certificado Digital";

const char* const soap12Namespace = "http://www.w3.org/2003/05/soap-envelope";
// What tells the NF-e distribution from the CT-e one: their addresses, wrappers, layout versions and
// the access-key elements of a request by key.
struct DistFamily {
    Family family;
    const char* wsdl;
    const char* operation; // the body's element and its "...Result"
    const char* dadosMsg;
    const char* nameSpace; // of retDistDFeInt
    const char* versao;
    const char* documentNamespace; // of distDFeInt and its elements
    const char* consCh;
    const char* ch;
    DocumentKind complete; // the document handed out by key
    bool offsetInDhResp;   // the CT-e layout writes the answer's moment without its UTC offset
};

const DistFamily distNFe{Family::NFe,
                         "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe",
                         "nfeDistDFeInteresse",
                         "nfeDadosMsg",
                         "http://www.portalfiscal.inf.br/nfe",
                         "1.01",
                         xml::nfeNamespace,
                         "consChNFe",
                         "chNFe",
                         DocumentKind::NfeProc,
                         true};
const DistFamily distCTe{Family::CTe,
                         "http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe",
                         "cteDistDFeInteresse",
                         "cteDadosMsg",
                         "http://www.portalfiscal.inf.br/cte",
                         "1.00",
                         xml::cteNamespace,
                         "consChCTe",
                         "chCTe",
                         DocumentKind::CteProc,
                         false};
const char* const consultaWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4";

bool isElement(const xmlNode* node, const char* ns, const char* localName) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(ns)) &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(localName));
}

// The message of a request where the service's operation carries it: the SOAP 1.2 body holds the
// operation's elements, in the service's own namespace, one inside the other, and the last of them
// holds the message alone. Null when the request is laid out any other way: a message under another
// service's wrapper is not read.
xmlNode* payload(const xml::Document& doc, const char* wsdl, std::initializer_list<const char*> wrappers,
                 const char* message, const char* messageNamespace = xml::nfeNamespace) {
    xmlNode* envelope = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!isElement(envelope, soap12Namespace, "Envelope"))
        return nullptr;
    xmlNode* at = nullptr;
    for (xmlNode* part : xml::children(envelope))
        if (isElement(part, soap12Namespace, "Body"))
            at = part;
    for (const char* wrapper : wrappers) {
        const std::vector<xmlNode*> inside = xml::children(at);
        if (inside.size() != 1 || !isElement(inside.front(), wsdl, wrapper))
            return nullptr;
        at = inside.front();
    }
    const std::vector<xmlNode*> inside = xml::children(at);
    return inside.size() == 1 && xml::is(inside.front(), message, messageNamespace) ? inside.front()
                                                                                    : nullptr;
}

bool digits(const QString& s, qsizetype length) {
    return s.size() == length &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// NSUs travel as 15 digits; a larger number keeps all of its digits.
QByteArray nsuText(quint64 nsu) {
    return QByteArray::number(nsu).rightJustified(15, '0');
}

// The authority answers in Brasília time.
QByteArray now() {
    return QDateTime::currentDateTimeUtc()
               .addSecs(-3 * 3600)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               .toLatin1() +
           "-03:00";
}

QByteArray soap(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

// ---- Distribution ----------------------------------------------------------------------------

struct DistRequest {
    enum class Mode { FromNsu, OneNsu, ByKey };
    QString party; // CNPJ or CPF
    Mode mode = Mode::FromNsu;
    quint64 nsu = 0;
    QString key;
};

// Reads distDFeInt as its schema lays it out; nothing when the request does not follow it.
// `tpAmb` gets the environment as soon as it is known, for the answer to echo even a rejection.
std::optional<DistRequest> readDistRequest(const DistFamily& f, xmlNode* dist, QString& tpAmb) {
    if (!dist)
        return std::nullopt;
    const std::vector<xmlNode*> items = xml::children(dist);
    std::size_t at = 0;
    const auto next = [&](const char* name) -> xmlNode* {
        return at < items.size() && xml::is(items[at], name, f.documentNamespace) ? items[at++] : nullptr;
    };
    // The one element the choice allows inside distNSU, consNSU or consChNFe (consChCTe).
    const auto only = [&f](xmlNode* parent, const char* name) -> QString {
        const std::vector<xmlNode*> inner = xml::children(parent);
        return inner.size() == 1 && xml::is(inner.front(), name, f.documentNamespace)
                   ? xml::text(inner.front())
                   : QString();
    };

    const QString amb = xml::text(next("tpAmb"));
    if (amb != QLatin1String("1") && amb != QLatin1String("2"))
        return std::nullopt;
    tpAmb = amb;
    if (xmlNode* uf = next("cUFAutor"); uf && !digits(xml::text(uf), 2))
        return std::nullopt;
    DistRequest r;
    if (xmlNode* cnpj = next("CNPJ")) {
        r.party = xml::text(cnpj);
        if (!digits(r.party, 14))
            return std::nullopt;
    } else if (xmlNode* cpf = next("CPF")) {
        r.party = xml::text(cpf);
        if (!digits(r.party, 11))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    QString nsu;
    if (xmlNode* n = next("distNSU")) {
        r.mode = DistRequest::Mode::FromNsu;
        nsu = only(n, "ultNSU");
    } else if (xmlNode* c = next("consNSU")) {
        r.mode = DistRequest::Mode::OneNsu;
        nsu = only(c, "NSU");
    } else if (xmlNode* k = next(f.consCh)) {
        r.mode = DistRequest::Mode::ByKey;
        r.key = only(k, f.ch);
        if (!fiscaltext::hasAccessKeyForm(r.key))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (r.mode != DistRequest::Mode::ByKey) {
        if (!digits(nsu, 15))
            return std::nullopt;
        r.nsu = nsu.toULongLong();
    }
    if (at != items.size())
        return std::nullopt;
    return r;
}

QByteArray retDistDFeInt(const DistFamily& f, const QString& tpAmb, int cStat, const char* xMotivo,
                         quint64 ultNsu, quint64 maxNsu,
                         const std::vector<const LedgerDocument*>& documents = {}) {
    QByteArray x = QByteArray("<retDistDFeInt xmlns=\"") + f.nameSpace + "\" versao=\"" + f.versao +
                   "\"><tpAmb>" + tpAmb.toLatin1() + "</tpAmb><verAplic>" + verAplic + "</verAplic><cStat>" +
                   QByteArray::number(cStat) + "</cStat><xMotivo>" + xMotivo + "</xMotivo><dhResp>" +
                   (f.offsetInDhResp ? now() : now().left(19)) + "</dhResp><ultNSU>" + nsuText(ultNsu) +
                   "</ultNSU><maxNSU>" + nsuText(maxNsu) + "</maxNSU>";
    if (!documents.empty()) {
        x += "<loteDistDFeInt>";
        for (const LedgerDocument* d : documents)
            x += "<docZip NSU=\"" + nsuText(d->nsu) + "\" schema=\"" + Ledger::schemaOf(d->kind) + "\">" +
                 compactarGzip(d->bytes).toBase64() + "</docZip>";
        x += "</loteDistDFeInt>";
    }
    x += "</retDistDFeInt>";
    const QByteArray operation(f.operation);
    return soap("<" + operation + "Response xmlns=\"" + f.wsdl + "\"><" + operation + "Result>" + x + "</" +
                operation + "Result></" + operation + "Response>");
}

// ---- Situation of a note -------------------------------------------------------------------

const char* motivo(int cStat) {
    switch (cStat) {
    case 100:
        return "Autorizado o uso da NF-e";
    case 101:
        return "Cancelamento de NF-e homologado";
    case 110:
        return "Uso Denegado";
    case 150:
        return "Autorizado o uso da NF-e, autorizacao concedida fora de prazo";
    case 151:
        return "Cancelamento de NF-e homologado fora de prazo";
    case 217:
        return "Rejeicao: NF-e nao consta na base de dados da SEFAZ";
    case 239:
        return versaoNaoSuportada;
    case 252:
        return ambienteDiverge;
    default:
        return falhaSchema;
    }
}

// Reads consSitNFe; false when it does not follow its schema. `tpAmb` and `key` get what could be
// read, for the answer to echo.
bool readConsSitRequest(xmlNode* cons, QString& tpAmb, QString& key) {
    if (!cons)
        return false;
    const std::vector<xmlNode*> items = xml::children(cons);
    if (items.size() != 3 || !xml::is(items[0], "tpAmb") || !xml::is(items[1], "xServ") ||
        !xml::is(items[2], "chNFe"))
        return false;
    const QString amb = xml::text(items[0]);
    if (amb != QLatin1String("1") && amb != QLatin1String("2"))
        return false;
    tpAmb = amb;
    const QString chave = xml::text(items[2]);
    if (!fiscaltext::hasAccessKeyForm(chave))
        return false;
    key = chave;
    return xml::text(items[1]) == QLatin1String("CONSULTAR");
}

QByteArray retConsSitNFe(const QString& tpAmb, int cStat, const QString& key, const QByteArray& rest = {}) {
    const QByteArray uf = key.isEmpty() ? QByteArray("35") : key.left(2).toLatin1();
    QByteArray x = "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>" +
                   tpAmb.toLatin1() + "</tpAmb><verAplic>" + verAplic + "</verAplic><cStat>" +
                   QByteArray::number(cStat) + "</cStat><xMotivo>" + motivo(cStat) + "</xMotivo><cUF>" + uf +
                   "</cUF><dhRecbto>" + now() + "</dhRecbto>";
    if (!key.isEmpty())
        x += "<chNFe>" + key.toLatin1() + "</chNFe>" + rest;
    x += "</retConsSitNFe>";
    return soap("<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4\">" + x +
                "</nfeResultMsg>");
}

xmlNode* rootOf(const LedgerDocument& d) {
    return xmlDocGetRootElement(d.xml.get());
}

// A registered cancellation of the note: its event type and the authority's answer to it.
std::optional<int> cancellationStatus(const LedgerDocument& procEvento) {
    xmlNode* root = rootOf(procEvento);
    const QString type = xml::childText(xml::find(xml::child(root, "evento"), "infEvento"), "tpEvento");
    if (type != QLatin1String("110111") && type != QLatin1String("110112"))
        return std::nullopt;
    const int cStat = xml::childText(xml::find(xml::child(root, "retEvento"), "infEvento"), "cStat").toInt();
    if (cStat != 135 && cStat != 155)
        return std::nullopt;
    return cStat;
}

// A summary tells the situation but carries no protocol; the authority has it, so it is written out
// from the summary's own fields.
QByteArray protocolFromSummary(const LedgerDocument& resNFe, const QString& tpAmb, int cStat) {
    xmlNode* res = rootOf(resNFe);
    QByteArray x = "<protNFe versao=\"4.00\"><infProt><tpAmb>" + tpAmb.toLatin1() + "</tpAmb><verAplic>" +
                   verAplic + "</verAplic><chNFe>" + resNFe.key.toLatin1() + "</chNFe><dhRecbto>" +
                   xml::escape(xml::childText(res, "dhRecbto")) + "</dhRecbto><nProt>" +
                   xml::escape(xml::childText(res, "nProt")) + "</nProt>";
    if (const QString digVal = xml::childText(res, "digVal"); !digVal.isEmpty())
        x += "<digVal>" + xml::escape(digVal) + "</digVal>";
    x += "<cStat>" + QByteArray::number(cStat) + "</cStat><xMotivo>" + motivo(cStat) +
         "</xMotivo></infProt></protNFe>";
    return x;
}

} // namespace

NfeServices::Service NfeServices::serviceAt(const QString& path) {
    if (path.endsWith(QLatin1String("/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"), Qt::CaseInsensitive))
        return Service::Distribuicao;
    if (path.endsWith(QLatin1String("/NFeConsultaProtocolo4.asmx"), Qt::CaseInsensitive))
        return Service::ConsultaProtocolo;
    if (path.endsWith(QLatin1String("/NFeRecepcaoEvento4.asmx"), Qt::CaseInsensitive))
        return Service::RecepcaoEvento;
    if (path.endsWith(QLatin1String("/CTeDistribuicaoDFe.asmx"), Qt::CaseInsensitive))
        return Service::CteDistribuicao;
    // The states publish the CT-e event reception with and without ".asmx".
    const QString last = path.section(u'/', -1);
    if (last.compare(QLatin1String("CTeRecepcaoEventoV4"), Qt::CaseInsensitive) == 0 ||
        last.compare(QLatin1String("CTeRecepcaoEventoV4.asmx"), Qt::CaseInsensitive) == 0)
        return Service::CteRecepcaoEvento;
    return Service::None;
}

NfeServices::NfeServices(NfeServicesOptions options)
    : m_o(std::move(options))
    , m_ledger(m_o.ledger) {}

QByteArray NfeServices::answer(Service service, const QByteArray& request, const CertificateHolder& holder) {
    switch (service) {
    case Service::Distribuicao:
        return distribuicao(request, holder, false);
    case Service::CteDistribuicao:
        return distribuicao(request, holder, true);
    case Service::CteRecepcaoEvento:
        return recepcaoEventoCTe(request, holder);
    case Service::ConsultaProtocolo:
        return consultaProtocolo(request);
    case Service::RecepcaoEvento:
        return recepcaoEvento(request, holder);
    case Service::None:
        break;
    }
    return QByteArray();
}

QByteArray NfeServices::distribuicao(const QByteArray& body, const CertificateHolder& holder, bool cte) {
    const DistFamily& f = cte ? distCTe : distNFe;
    // Checked in the authority's order: the version of the message, its schema, the environment,
    // then whether the certificate's holder may ask for the party.
    QString tpAmb = m_o.ambiente;
    const xml::Document doc = xml::parse(body);
    xmlNode* dist = payload(doc, f.wsdl, {f.operation, f.dadosMsg}, "distDFeInt", f.documentNamespace);
    if (const QString versao = xml::attribute(dist, "versao");
        !versao.isEmpty() && versao != QLatin1String(f.versao))
        return retDistDFeInt(f, tpAmb, 239, versaoNaoSuportada, 0, 0);
    const std::optional<DistRequest> request = readDistRequest(f, dist, tpAmb);
    if (!request || xml::attribute(dist, "versao").isEmpty())
        return retDistDFeInt(f, tpAmb, 215, falhaSchema, 0, 0);
    if (tpAmb != m_o.ambiente)
        return retDistDFeInt(f, m_o.ambiente, 252, ambienteDiverge, 0, 0);
    // A company asks for itself and its branches (the first eight digits of the CNPJ); a person
    // for their own CPF only.
    const bool holderMayAsk = request->party.size() == 14
                                  ? holder.cnpj.size() == 14 && holder.cnpj.left(8) == request->party.left(8)
                                  : !holder.cpf.isEmpty() && holder.cpf == request->party;
    if (!holderMayAsk)
        return retDistDFeInt(f, tpAmb, 593, cnpjBaseDifere, 0, 0);

    // One request at a time: the party's reading position and clock move with each answer.
    const std::lock_guard lock(m_mutex);
    const std::shared_ptr<const LedgerView> view = m_ledger.view();
    const LedgerFolder* documents = view->documentsOf(request->party, f.family);
    const quint64 maxNsu = documents && !documents->documents.empty() ? documents->documents.back().nsu : 0;
    // Each service keeps its own reading position and clock for the party.
    Party& party = m_parties[(cte ? QStringLiteral("CTe|") : QString()) + request->party];
    const Clock::time_point at = Clock::now();

    // Whoever has read everything must wait an hour before asking for more; asking sooner is
    // refused without moving anything.
    const bool tooSoon = m_o.consumoIndevido && request->mode == DistRequest::Mode::FromNsu &&
                         party.caughtUp && at - *party.caughtUp < std::chrono::minutes(m_o.hourMinutes);
    const bool esgotado = m_o.consumoIndevidoApos >= 0 && m_distribuicoes++ >= m_o.consumoIndevidoApos;
    if (m_o.alwaysConsumoIndevido || tooSoon || esgotado)
        return retDistDFeInt(
            f, tpAmb, 656,
            "Rejeicao: Consumo Indevido (Deve ser utilizado o ultNSU nas solicitacoes subsequentes. "
            "Tente apos 1 hora)",
            party.ultNsu, maxNsu);

    const LedgerFolder none;
    const std::vector<LedgerDocument>& ledger = documents ? documents->documents : none.documents;
    const auto byNsu = [](const LedgerDocument& d, quint64 nsu) { return d.nsu < nsu; };
    switch (request->mode) {
    case DistRequest::Mode::FromNsu: {
        std::vector<const LedgerDocument*> page;
        for (auto it = std::upper_bound(ledger.begin(), ledger.end(), request->nsu,
                                        [](quint64 nsu, const LedgerDocument&d) { return nsu < d.nsu; });
             it != ledger.end() && page.size() < documentsPerAnswer; ++it)
            page.push_back(&*it);
        party.ultNsu = page.empty() ? std::min(request->nsu, maxNsu) : page.back()->nsu;
        if (party.ultNsu == maxNsu)
            party.caughtUp = at;
        if (page.empty())
            return retDistDFeInt(f, tpAmb, 137, "Nenhum documento localizado", party.ultNsu, maxNsu);
        return retDistDFeInt(f, tpAmb, 138, "Documento(s) localizado(s)", party.ultNsu, maxNsu, page);
    }
    case DistRequest::Mode::OneNsu:
        if (const auto it = std::lower_bound(ledger.begin(), ledger.end(), request->nsu, byNsu);
            it != ledger.end() && it->nsu == request->nsu)
            return retDistDFeInt(f, tpAmb, 138, "Documento(s) localizado(s)", it->nsu, maxNsu, {&*it});
        return retDistDFeInt(f, tpAmb, 137, "Nenhum documento localizado", std::min(request->nsu, maxNsu),
                             maxNsu);
    case DistRequest::Mode::ByKey:
        break;
    }

    // By access key only the complete note is handed out, and only to a party entitled to it.
    if (!documents)
        return retDistDFeInt(f, tpAmb, 137, "Nenhum documento localizado", 0, 0);
    const std::vector<const LedgerDocument*>& about = documents->about(request->key);
    for (const LedgerDocument* d : about)
        if (d->kind == f.complete)
            return retDistDFeInt(f, tpAmb, 138, "Documento(s) localizado(s)", d->nsu, maxNsu, {d});
    // A note cancelled at the authority (a cancellation event in any party's folder) is no longer
    // handed out.
    if (!cte) {
        for (const LedgerDocument* d : view->about(request->key))
            if (d->kind == DocumentKind::ProcEventoNFe && cancellationStatus(*d))
                return retDistDFeInt(
                    f, tpAmb, 653, "Rejeicao: NF-e Cancelada, arquivo indisponivel para download", 0, maxNsu);
    }
    if (m_ledger.outOfTime(request->party, request->key))
        return retDistDFeInt(
            f, tpAmb, 632,
            "Rejeicao: Solicitacao fora de prazo, a NF-e nao esta mais disponivel para download", 0, maxNsu);
    // The full note behind a summary the party holds is released once the party has manifested on
    // the note (ciência or confirmação), as the authority releases it.
    if (!cte && !about.empty() && manifested(request->key)) {
        if (std::optional<QByteArray> note = m_ledger.noteBehindSummary(request->party, request->key)) {
            LedgerDocument released;
            released.nsu = about.front()->nsu;
            released.kind = DocumentKind::NfeProc;
            released.key = request->key;
            released.bytes = std::move(*note);
            return retDistDFeInt(f, tpAmb, 138, "Documento(s) localizado(s)", released.nsu, maxNsu,
                                 {&released});
        }
    }
    if (about.empty())
        return retDistDFeInt(f, tpAmb, 640,
                             "Rejeicao: CNPJ/CPF do interessado nao possui permissao para consultar DF-e", 0,
                             maxNsu);
    return retDistDFeInt(f, tpAmb, 137, "Nenhum documento localizado", 0, maxNsu);
}

bool NfeServices::manifested(const QString& key) const {
    // Registered events are kept as "key|type|sequence", so those about one key sit together.
    const QString prefix = key + u'|';
    for (auto it = m_registered.lower_bound(prefix); it != m_registered.end() && it->startsWith(prefix); ++it)
        if (it->section(u'|', 1, 1) == QLatin1String("210210") ||
            it->section(u'|', 1, 1) == QLatin1String("210200"))
            return true;
    return false;
}

QByteArray NfeServices::consultaProtocolo(const QByteArray& body) {
    QString tpAmb = m_o.ambiente;
    QString key;
    const xml::Document doc = xml::parse(body);
    xmlNode* cons = payload(doc, consultaWsdl, {"nfeDadosMsg"}, "consSitNFe");
    if (const QString versao = xml::attribute(cons, "versao");
        !versao.isEmpty() && versao != QLatin1String("4.00"))
        return retConsSitNFe(tpAmb, 239, key);
    if (!readConsSitRequest(cons, tpAmb, key) || xml::attribute(cons, "versao").isEmpty())
        return retConsSitNFe(tpAmb, 215, key);
    if (tpAmb != m_o.ambiente)
        return retConsSitNFe(m_o.ambiente, 252, key);

    // A status scripted for the key, DIR/<key>.situacao: the status to answer, or "falha" for a
    // service that breaks down on the request.
    if (QFile scripted(QDir(m_o.ledger).filePath(key + QStringLiteral(".situacao")));
        scripted.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int cStat = scripted.readAll().trimmed().toInt(&ok);
        return ok && cStat > 0 ? retConsSitNFe(tpAmb, cStat, key) : QByteArray();
    }

    // The authority knows every note, whoever it was sent to: the whole ledger is searched.
    const std::shared_ptr<const LedgerView> view = m_ledger.view();
    const LedgerDocument* proc = nullptr;
    const LedgerDocument* summary = nullptr;
    std::vector<const LedgerDocument*> events;
    QSet<QString> eventIds; // the same event may sit in several parties' folders
    for (const LedgerDocument* document : view->about(key)) {
        const LedgerDocument& d = *document;
        if (d.kind == DocumentKind::NfeProc && !proc) {
            proc = &d;
        } else if (d.kind == DocumentKind::ResNFe && !summary) {
            summary = &d;
        } else if (d.kind == DocumentKind::ProcEventoNFe) {
            const QString id = xml::attribute(xml::find(xml::child(rootOf(d), "evento"), "infEvento"), "Id");
            if (id.isEmpty() || !eventIds.contains(id)) {
                eventIds.insert(id);
                events.push_back(&d);
            }
        }
    }
    std::optional<int> cancelled;
    for (const LedgerDocument* e : events)
        if (const auto status = cancellationStatus(*e))
            cancelled = status;

    int cStat = 217;
    QByteArray protocol;
    if (proc) {
        xmlNode* prot = xml::find(rootOf(*proc), "protNFe");
        const int given = xml::childText(xml::child(prot, "infProt"), "cStat").toInt();
        if (given == 100 || given == 150)
            cStat = cancelled ? (*cancelled == 155 ? 151 : 101) : given;
        else if (given == 110 || given == 301 || given == 302 || given == 303)
            cStat = 110;
        if (cStat != 217)
            protocol = xml::serialize(prot);
    } else if (summary) {
        const QString situation = xml::childText(rootOf(*summary), "cSitNFe");
        if (situation == QLatin1String("2")) {
            cStat = 110;
            protocol = protocolFromSummary(*summary, tpAmb, 110);
        } else if (situation == QLatin1String("1") || situation == QLatin1String("3")) {
            cStat = situation == QLatin1String("3") || cancelled ? 101 : 100;
            protocol = protocolFromSummary(*summary, tpAmb, 100);
        }
    }
    if (cStat == 217)
        return retConsSitNFe(tpAmb, 217, key);
    for (const LedgerDocument* e : events)
        protocol += xml::serialize(rootOf(*e));
    {
        // And the events registered here since start-up, a recipient's manifestations among them.
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_processed.find(key); it != m_processed.end())
            for (const QByteArray& processed : it->second)
                protocol += processed;
    }
    return retConsSitNFe(tpAmb, cStat, key, protocol);
}

} // namespace sefaz
