#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sefaz {

// The kinds of document the national distribution hands out, told apart by their root element.
enum class DocumentKind {
    ResNFe,
    ResEvento,
    NfeProc,
    ProcEventoNFe,
    ResCTe,
    CteProc,
    CteOSProc,
    GTVeProc,
    ProcEventoCTe,
};

// The two national distributions number their documents apart: NF-e documents sit in the party's
// folder, CT-e documents in its "CTe" subfolder.
enum class Family { NFe, CTe };

struct LedgerDocument {
    quint64 nsu = 0;
    QString path;
    QByteArray bytes; // the file as it is: what goes, compressed, to the interested party
    DocumentKind kind = DocumentKind::ResNFe;
    QString key; // the access key the document is about
    std::shared_ptr<xmlDoc> xml;
};

// One folder of the ledger as it stood when last read: its documents in ascending NSU, and the
// documents about each access key.
struct LedgerFolder {
    std::vector<LedgerDocument> documents;
    QHash<QString, std::vector<const LedgerDocument*>> byKey;

    const std::vector<const LedgerDocument*>& about(const QString& key) const;
};

// Every folder of the ledger read at one moment. Never changed once made: a request holds on to
// the one it started with while the ledger is read again for the next.
class LedgerView {
public:
    // The documents of one interested party; nothing when it has no folder.
    const LedgerFolder* documentsOf(const QString& party, Family family = Family::NFe) const;
    // The documents about an access key in the NF-e folders of every interested party, folder by
    // folder, each in ascending NSU.
    const std::vector<const LedgerDocument*>& about(const QString& key) const;
    // Whether any party's folder, NF-e or CT-e, holds a document about a CT-e of this key.
    bool holdsCTe(const QString& key) const;

private:
    friend class Ledger;
    std::map<QString, LedgerFolder> m_nfe;
    std::map<QString, LedgerFolder> m_cte;
    QHash<QString, std::vector<const LedgerDocument*>> m_byKey;
    QSet<QString> m_cteKeys;
};

// The documents the tax authority holds for each interested party, kept as plain files so that a
// demo or a test can set up any situation by hand: one folder per CNPJ or CPF (digits only), and in
// it "<NSU>-<anything>.xml" files, the CT-e ones in a "CTe" subfolder with their own NSUs. A
// "<key>.fora-de-prazo" file there says the note of that key is no longer available for download; a
// "<key>.nfeProc.xml" file is the full note behind a summary, which the authority hands out by key
// only once the party has manifested on it (it is never part of the party's sequence of NSUs).
// Editing the folder while the stand-in runs takes effect at the next request: the kernel tells of
// every change to the folders (inotify), and the ledger is read again only after one, so that a
// request costs what it hands out and not the size of the ledger. Where the kernel cannot watch,
// the ledger is read again on every request.
class Ledger {
public:
    explicit Ledger(QString root);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // The ledger as it stands now.
    std::shared_ptr<const LedgerView> view() const;
    bool outOfTime(const QString& party, const QString& key) const;
    // The full note behind a summary of the party, as written; nothing when the ledger holds none.
    std::optional<QByteArray> noteBehindSummary(const QString& party, const QString& key) const;

    // The value of the "schema" attribute of a docZip holding such a document.
    static const char* schemaOf(DocumentKind kind);

private:
    bool changedSinceRead() const;
    void watch(const QString& folder) const;
    std::shared_ptr<const LedgerView> read() const;

    QString m_root;
    int m_watcher = -1;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<const LedgerView> m_view;
};

} // namespace sefaz
