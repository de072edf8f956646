#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <memory>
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

// The documents the tax authority holds for each interested party, kept as plain files so that a
// demo or a test can set up any situation by hand: one folder per CNPJ or CPF (digits only), and in
// it "<NSU>-<anything>.xml" files, the CT-e ones in a "CTe" subfolder with their own NSUs. A
// "<key>.fora-de-prazo" file there says the note of that key is no longer available for download. Read again
// on every request: editing the folder while the stand-in runs takes effect at once.
class Ledger {
public:
    explicit Ledger(QString root)
        : m_root(std::move(root)) {}

    // The documents of one interested party in ascending NSU; nothing when it has no folder.
    std::optional<std::vector<LedgerDocument>> documentsOf(const QString& party,
                                                           Family family = Family::NFe) const;
    // The NF-e documents of every interested party, folder by folder.
    std::vector<LedgerDocument> everyDocument() const;
    bool outOfTime(const QString& party, const QString& key) const;

    // The value of the "schema" attribute of a docZip holding such a document.
    static const char* schemaOf(DocumentKind kind);

private:
    QString m_root;
};

} // namespace sefaz
