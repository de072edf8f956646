/*
 * Answers municipality lookups from a hash keyed by IBGE code. A lookup turns the folder into a
 * cache path, takes the table already held for that path or loads it under one mutex, then
 * searches the shared, unchanging table after the lock is released. The built-in text and the
 * cache file go through the same parser.
 */
#include "IbgeMunicipios.h"

#include "SaveFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

namespace ibge {
namespace {

using Table = QHash<int, Municipio>;

// Rows "ibge;tom;uf;nome" after a header line.
std::shared_ptr<const Table> parse(const QByteArray& data) {
    auto table = std::make_shared<Table>();
    const QList<QByteArray> lines = data.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = QString::fromUtf8(lines[i]).trimmed().split(u';');
        bool ok = false;
        const int codigo = f.value(0).toInt(&ok);
        // A blank last line splits into one empty field and is dropped here; the size test also
        // makes f[1] to f[3] valid indexes below.
        if (f.size() != 4 || !ok || codigo < 1000000 || codigo > 9999999)
            continue;
        // A repeated code replaces the earlier row, and a tom that is not a number becomes 0.
        table->insert(codigo, Municipio{codigo, f[2], f[3], f[1].toInt()});
    }
    return table;
}

std::shared_ptr<const Table> builtIn() {
    static const std::shared_ptr<const Table> table = [] {
        QFile f(QStringLiteral(":/data/municipios_ibge_tom.csv"));
        return parse(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }();
    return table;
}

std::mutex cacheMutex;
QHash<QString, std::shared_ptr<const Table>> loadedCaches; // by cache file path

std::shared_ptr<const Table> tableFor(const QString& cacheFolder) {
    const QString path = QDir(cacheFolder).filePath(QLatin1String(cacheFileName));
    // Held while the file is read or written, so two threads cannot load the same path at once.
    const std::lock_guard lock(cacheMutex);
    if (const auto it = loadedCaches.constFind(path); it != loadedCaches.constEnd())
        return *it;
    std::shared_ptr<const Table> table;
    QFile cache(path);
    if (cache.open(QIODevice::ReadOnly)) {
        table = parse(cache.readAll());
        if (table->isEmpty())
            table.reset(); // a cache of another format or damaged: the built-in table serves
    }
    if (!table) {
        table = builtIn();
        QFile source(QStringLiteral(":/data/municipios_ibge_tom.csv"));
        if (source.open(QIODevice::ReadOnly)) {
            try {
                saveFileAtomically(path, source.readAll());
            } catch (...) {
                // A read-only folder only costs the cache.
            }
        }
    }
    // The fallback is remembered too, so this process does not look at the file again.
    loadedCaches.insert(path, table);
    return table;
}

} // namespace

std::optional<Municipio> municipioPorCodigo(int codigo, const QString& cacheFolder) {
    const auto table = tableFor(cacheFolder);
    const auto it = table->constFind(codigo);
    if (it == table->constEnd())
        return std::nullopt;
    return *it;
}

} // namespace ibge
