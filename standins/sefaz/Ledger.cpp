#include "Ledger.h"

#include "Xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <iostream>

namespace sefaz {

namespace {

bool onlyDigits(const QString& s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The NSU a file name starts with; nothing for files that are not ledger documents.
std::optional<quint64> nsuOf(const QString& fileName) {
    const qsizetype dash = fileName.indexOf(u'-');
    if (dash <= 0 || !fileName.endsWith(QLatin1String(".xml")))
        return std::nullopt;
    const QByteArray digits = fileName.left(dash).toLatin1();
    quint64 nsu = 0;
    const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), nsu);
    if (error != std::errc() || end != digits.constData() + digits.size())
        return std::nullopt;
    return nsu;
}

void warn(const QString& path, const char* why) {
    std::cerr << "sefaz: ledger file " << path.toStdString() << " ignored: " << why << "\n";
}

std::optional<LedgerDocument> readDocument(const QString& path, quint64 nsu) {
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
    if (xml::is(root, "resNFe")) {
        d.kind = DocumentKind::ResNFe;
        d.key = xml::childText(root, "chNFe");
    } else if (xml::is(root, "resEvento")) {
        d.kind = DocumentKind::ResEvento;
        d.key = xml::childText(root, "chNFe");
    } else if (xml::is(root, "nfeProc")) {
        d.kind = DocumentKind::NfeProc;
        d.key = xml::attribute(xml::find(root, "infNFe"), "Id");
        if (d.key.startsWith(QLatin1String("NFe")))
            d.key = d.key.mid(3);
        else
            d.key = xml::childText(xml::find(root, "infProt"), "chNFe");
    } else if (xml::is(root, "procEventoNFe")) {
        d.kind = DocumentKind::ProcEventoNFe;
        d.key = xml::childText(xml::find(xml::child(root, "evento"), "infEvento"), "chNFe");
    } else {
        warn(path, "not a resNFe, resEvento, nfeProc or procEventoNFe in the NF-e namespace");
        return std::nullopt;
    }
    d.xml = std::shared_ptr<xmlDoc>(parsed.release(), xml::DocumentFree());
    return d;
}

std::vector<LedgerDocument> readFolder(const QDir& folder) {
    std::vector<LedgerDocument> out;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (const auto nsu = nsuOf(name))
            if (auto d = readDocument(folder.filePath(name), *nsu))
                out.push_back(std::move(*d));
    }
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

} // namespace

std::optional<std::vector<LedgerDocument>> Ledger::documentsOf(const QString& party) const {
    const QDir root(m_root);
    if (!onlyDigits(party) || !QFileInfo(root.filePath(party)).isDir())
        return std::nullopt;
    return readFolder(QDir(root.filePath(party)));
}

std::vector<LedgerDocument> Ledger::everyDocument() const {
    std::vector<LedgerDocument> out;
    const QDir root(m_root);
    for (const QString& party : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!onlyDigits(party))
            continue;
        auto documents = readFolder(QDir(root.filePath(party)));
        std::move(documents.begin(), documents.end(), std::back_inserter(out));
    }
    return out;
}

bool Ledger::outOfTime(const QString& party, const QString& key) const {
    return onlyDigits(party) && onlyDigits(key) &&
           QFile::exists(QDir(QDir(m_root).filePath(party)).filePath(key + QStringLiteral(".fora-de-prazo")));
}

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
    }
    return "";
}

} // namespace sefaz
