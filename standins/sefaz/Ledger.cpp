/*
 * Turns a directory tree of XML files into an immutable, indexed snapshot that callers share
 * through a shared_ptr. A request enters at view(), which empties the inotify queue and either
 * hands back the stored snapshot or has read() build a new one. read() goes party by party:
 * readFolder() picks files by name, readDocumentOnce() parses or reuses them, and indexed() groups
 * them by key. The indexes hold plain pointers into the snapshot's own vectors, so they last only
 * as long as the snapshot does. outOfTime() and noteBehindSummary() bypass all this and look at
 * the disk on each call.
 */
#include "Ledger.h"

#include "Xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iostream>

namespace sefaz {

namespace {

// An empty string does not count, and only ASCII 0 to 9 pass, not the digits of other scripts.
bool onlyDigits(const QString& s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The NSU a file name starts with; nothing for files that are not ledger documents.
std::optional<quint64> nsuOf(const QString& fileName) {
    const qsizetype dash = fileName.indexOf(u'-');
    // No dash gives -1 and a leading dash gives 0; both mean there is no number. This also keeps
    // "<key>.nfeProc.xml" files out of the sequence, as a name of that form has no dash.
    if (dash <= 0 || !fileName.endsWith(QLatin1String(".xml")))
        return std::nullopt;
    const QByteArray digits = fileName.left(dash).toLatin1();
    quint64 nsu = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), nsu);
    // The number must fill everything before the dash and fit 64 bits: "000000000000012-note.xml"
    // gives 12, while "12a-note.xml" stops at the "a" and is refused.
    if (error != std::errc() || end != digits.constData() + digits.size())
        return std::nullopt;
    return nsu;
}

void warn(const QString& path, const char* why) {
    std::cerr << "sefaz: ledger file " << path.toStdString() << " ignored: " << why << "\n";
}

// The key of a CT-e, a CT-e OS or a GTV-e: its infCte Id without "CTe", else its protocol's chCTe.
QString cteKey(xmlNode* root) {
    const char* ns = xml::cteNamespace;
    QString key = xml::attribute(xml::find(root, "infCte", ns), "Id");
    if (key.startsWith(QLatin1String("CTe")))
        return key.mid(3);
    return xml::childText(xml::find(root, "infProt", ns), "chCTe", ns);
}

// Kind and key come from the root element alone, never from the file name. Whatever cannot be
// opened, parsed or recognised is reported on stderr and left out, so one bad file does not stop
// the rest of the folder from being read.
std::optional<LedgerDocument> readDocument(const QString& path, quint64 nsu, Family family) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        warn(path, "cannot be read");
        return std::nullopt;
    }
    LedgerDocument d;
    d.nsu = nsu;
    d.path = path;
    d.bytes = f.readAll();
    xml::Document parsed = xml::parse(d.bytes);
    if (!parsed) {
        warn(path, "not well-formed XML");
        return std::nullopt;
    }
    xmlNode* root = xmlDocGetRootElement(parsed.get());
    if (family == Family::NFe && xml::is(root, "resNFe")) {
        d.kind = DocumentKind::ResNFe;
        d.key = xml::childText(root, "chNFe");
    } else if (family == Family::NFe && xml::is(root, "resEvento")) {
        d.kind = DocumentKind::ResEvento;
        d.key = xml::childText(root, "chNFe");
    } else if (family == Family::NFe && xml::is(root, "nfeProc")) {
        d.kind = DocumentKind::NfeProc;
        d.key = xml::attribute(xml::find(root, "infNFe"), "Id");
        if (d.key.startsWith(QLatin1String("NFe")))
            d.key = d.key.mid(3);
        else
            d.key = xml::childText(xml::find(root, "infProt"), "chNFe");
    } else if (family == Family::NFe && xml::is(root, "procEventoNFe")) {
        d.kind = DocumentKind::ProcEventoNFe;
        // The search starts from "evento" because the authority's answer, "retEvento", has an
        // "infEvento" of its own.
        d.key = xml::childText(xml::find(xml::child(root, "evento"), "infEvento"), "chNFe");
    } else if (xml::is(root, "resCTe", xml::cteNamespace)) {
        // From here on the family is not checked: a CT-e document is also accepted in an NF-e
        // folder, whereas an NF-e document in a "CTe" folder falls through to the warning. read()
        // relies on this when it collects the CT-e keys.
        d.kind = DocumentKind::ResCTe;
        d.key = xml::childText(root, "chCTe", xml::cteNamespace);
    } else if (xml::is(root, "cteProc", xml::cteNamespace)) {
        d.kind = DocumentKind::CteProc;
        d.key = cteKey(root);
    } else if (xml::is(root, "cteOSProc", xml::cteNamespace)) {
        d.kind = DocumentKind::CteOSProc;
        d.key = cteKey(root);
    } else if (xml::is(root, "GTVeProc", xml::cteNamespace)) {
        d.kind = DocumentKind::GTVeProc;
        d.key = cteKey(root);
    } else if (xml::is(root, "procEventoCTe", xml::cteNamespace)) {
        d.kind = DocumentKind::ProcEventoCTe;
        const char* ns = xml::cteNamespace;
        d.key = xml::childText(xml::find(xml::child(root, "eventoCTe", ns), "infEvento", ns), "chCTe", ns);
    } else if (family == Family::NFe) {
        warn(path, "not a resNFe, resEvento, nfeProc or procEventoNFe in the NF-e namespace, nor a CT-e "
                   "document");
        return std::nullopt;
    } else {
        warn(path, "not a resCTe, cteProc, cteOSProc, GTVeProc or procEventoCTe in the CT-e namespace");
        return std::nullopt;
    }
    // The tree passes from its single owner to a shared one, because the cache and successive
    // views all keep the same tree. It must therefore be treated as read-only.
    d.xml = std::shared_ptr<xmlDoc>(parsed.release(), ::xml::DocFree());
    return d;
}

// A file read before and unchanged since (same size and modification time) is not parsed again:
// every change reads the whole ledger again, and a ledger of thousands of documents would otherwise
// cost each change thousands of parses. An edited file is read again at once.
std::optional<LedgerDocument> readDocumentOnce(const QString& path, quint64 nsu, Family family) {
    struct Entry {
        qint64 size;
        QDateTime modified;
        LedgerDocument document;
    };
    // The cache is common to all Ledger objects in the process, hence a mutex of its own beside
    // each ledger's m_mutex. It is not held while parsing, so two threads may parse the same file
    // and the later insert simply replaces the earlier one.
    static QMutex mutex;
    static QHash<QString, Entry> cache;
    const QFileInfo info(path);
    const QString id = path + u'|' + QString::number(static_cast<int>(family)) + u'|' + QString::number(nsu);
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(id);
        if (it != cache.constEnd() && it->size == info.size() && it->modified == info.lastModified())
            return it->document;
    }
    auto d = readDocument(path, nsu, family);
    // Only successes are remembered: a broken file is tried, and warned about, again at each
    // reading of the ledger.
    if (d) {
        QMutexLocker lock(&mutex);
        cache.insert(id, {info.size(), info.lastModified(), *d});
    }
    return d;
}

// Returns the folder's documents in strictly ascending NSU, which the binary searches over them
// depend on. A folder that does not exist lists no files and gives an empty result.
std::vector<LedgerDocument> readFolder(const QDir& folder, Family family = Family::NFe) {
    std::vector<LedgerDocument> out;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (const auto nsu = nsuOf(name))
            if (auto d = readDocumentOnce(folder.filePath(name), *nsu, family))
                out.push_back(std::move(*d));
    }
    // Name order is not number order: "10-a.xml" comes before "9-a.xml". The sort is stable so
    // that among files with equal NSUs the first by name stays first and is the one kept: of
    // "007-b.xml" and "7-a.xml", the former.
    std::stable_sort(out.begin(), out.end(),
                     [](const LedgerDocument& a, const LedgerDocument& b) { return a.nsu < b.nsu; });
    // An NSU names one document; a second file with the same number is a mistake in the folder.
    const auto repeated =
        std::unique(out.begin(), out.end(), [](const LedgerDocument& a, const LedgerDocument& b) {
            if (a.nsu != b.nsu)
                return false;
            warn(b.path, "its NSU is already used by another file");
            return true;
        });
    out.erase(repeated, out.end());
    return out;
}

// The index is filled only once the vector is in its final place, since growing it would leave the
// pointers dangling. Moving the folder keeps them valid, as the vector's storage moves along; a
// copy would still point into the original.
LedgerFolder indexed(std::vector<LedgerDocument> documents) {
    LedgerFolder folder;
    folder.documents = std::move(documents);
    for (const LedgerDocument& d : folder.documents)
        folder.byKey[d.key].push_back(&d);
    return folder;
}

// Lets both about() methods return a reference even for an unknown key.
const std::vector<const LedgerDocument*> noDocuments;

bool isCTe(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::ResCTe:
    case DocumentKind::CteProc:
    case DocumentKind::CteOSProc:
    case DocumentKind::GTVeProc:
    case DocumentKind::ProcEventoCTe:
        return true;
    case DocumentKind::ResNFe:
    case DocumentKind::ResEvento:
    case DocumentKind::NfeProc:
    case DocumentKind::ProcEventoNFe:
        return false;
    }
    return false;
}

// Opening, reading and closing a file unwritten are not in the mask, otherwise each reading of the
// ledger would announce itself as a change and force the next one.
constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

const std::vector<const LedgerDocument*>& LedgerFolder::about(const QString& key) const {
    const auto it = byKey.constFind(key);
    return it == byKey.constEnd() ? noDocuments : *it;
}

// Null means the party has no folder at all. read() adds both families for each party, so a party
// without a "CTe" subfolder still gets an empty LedgerFolder here.
const LedgerFolder* LedgerView::documentsOf(const QString& party, Family family) const {
    const std::map<QString, LedgerFolder>& folders = family == Family::CTe ? m_cte : m_nfe;
    const auto it = folders.find(party);
    return it == folders.end() ? nullptr : &it->second;
}

const std::vector<const LedgerDocument*>& LedgerView::about(const QString& key) const {
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.constEnd() ? noDocuments : *it;
}

bool LedgerView::holdsCTe(const QString& key) const {
    return m_cteKeys.contains(key);
}

// If inotify cannot be set up the descriptor is -1, and view() then reads the ledger on every
// call.
Ledger::Ledger(QString root)
    : m_root(std::move(root))
    , m_watcher(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

Ledger::~Ledger() {
    if (m_watcher >= 0)
        ::close(m_watcher);
}

// Whether the kernel told of any change since the last look; every waiting notice is taken.
bool Ledger::changedSinceRead() const {
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    // The descriptor is non-blocking, so the loop ends with a failed read once the queue is empty.
    // What the events say is not looked at: any of them leads to a full reading.
    while (::read(m_watcher, buffer, sizeof buffer) > 0)
        changed = true;
    return changed;
}

// Watched before it is listed, so that a change made while it is being read is told of and read at
// the next request.
void Ledger::watch(const QString& folder) const {
    if (m_watcher >= 0)
        inotify_add_watch(m_watcher, QFile::encodeName(folder).constData(), watchedEvents);
}

// Called by view() with m_mutex held.
std::shared_ptr<const LedgerView> Ledger::read() const {
    auto view = std::make_shared<LedgerView>();
    const QDir root(m_root);
    for (const QString& party : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!onlyDigits(party))
            continue;
        const QDir folder(root.filePath(party));
        watch(folder.path());
        // This fails quietly while there is no "CTe" subfolder. Its creation is reported by the
        // watch on the party's folder, and the reading that follows adds the watch.
        watch(folder.filePath(QStringLiteral("CTe")));
        view->m_nfe.emplace(party, indexed(readFolder(folder)));
        view->m_cte.emplace(party,
                            indexed(readFolder(QDir(folder.filePath(QStringLiteral("CTe"))), Family::CTe)));
    }
    // Indexed only after all folders are in the maps, whose elements stay where they are. Map
    // order makes the documents about one key come party by party.
    for (const auto& [party, folder] : view->m_nfe)
        for (const LedgerDocument& d : folder.documents) {
            view->m_byKey[d.key].push_back(&d);
            // An NF-e folder can hold both sorts, so the kind decides; the "CTe" folders below
            // hold nothing but CT-e documents.
            if (isCTe(d.kind))
                view->m_cteKeys.insert(d.key);
        }
    for (const auto& [party, folder] : view->m_cte)
        for (const LedgerDocument& d : folder.documents)
            view->m_cteKeys.insert(d.key);
    return view;
}

std::shared_ptr<const LedgerView> Ledger::view() const {
    const std::lock_guard lock(m_mutex);
    // The queue is emptied before the reading, not after: a change made meanwhile stays queued and
    // causes another reading at the next call.
    const bool changed = m_watcher < 0 || changedSinceRead();
    if (m_view && !changed)
        return m_view;
    // Watched again after every change: the root itself may have been removed and made anew.
    const bool watching =
        m_watcher >= 0 &&
        inotify_add_watch(m_watcher, QFile::encodeName(m_root).constData(), watchedEvents) >= 0;
    std::shared_ptr<const LedgerView> view = read();
    // Without a watch on the root a party folder made later would go unnoticed: read again next time.
    m_view = watching ? view : nullptr;
    // The local pointer is returned because m_view may just have been set to null.
    return view;
}

bool Ledger::outOfTime(const QString& party, const QString& key) const {
    // Both values become part of a path, so anything but digits is refused before the disk is
    // touched, which keeps out separators and "..".
    return onlyDigits(party) && onlyDigits(key) &&
           QFile::exists(QDir(QDir(m_root).filePath(party)).filePath(key + QStringLiteral(".fora-de-prazo")));
}

// A file that cannot be opened gives the same empty result as one that does not exist.
std::optional<QByteArray> Ledger::noteBehindSummary(const QString& party, const QString& key) const {
    if (!onlyDigits(party) || !onlyDigits(key))
        return std::nullopt;
    QFile f(QDir(QDir(m_root).filePath(party)).filePath(key + QStringLiteral(".nfeProc.xml")));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a schema.
const char* Ledger::schemaOf(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::ResNFe:
        return "resNFe_v1.01.xsd";
    case DocumentKind::ResEvento:
        return "resEvento_v1.01.xsd";
    case DocumentKind::NfeProc:
        return "procNFe_v4.00.xsd";
    case DocumentKind::ProcEventoNFe:
        return "procEventoNFe_v1.00.xsd";
    case DocumentKind::ResCTe:
        return "resCTe_v1.00.xsd";
    case DocumentKind::CteProc:
        return "procCTe_v4.00.xsd";
    case DocumentKind::CteOSProc:
        return "procCTeOS_v4.00.xsd";
    case DocumentKind::GTVeProc:
        return "procGTVe_v4.00.xsd";
    case DocumentKind::ProcEventoCTe:
        return "procEventoCTe_v4.00.xsd";
    }
    return "";
}

} // namespace sefaz
