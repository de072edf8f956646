#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// When a saved file's content reaches the disk. Either way a power cut never leaves a file half
// written under a name that held a whole one, and the file has its name before the save returns.
enum class Sincronia {
    // Synced before it takes its name: the save returns once the content is on the disk.
    Imediata,
    // Left to the next sincronizar(): a run that writes many files syncs them together, before it
    // records that they were written.
    Adiada,
};

// Writes `data` to `path` through a temporary file in the same folder and a rename, so a crash or a
// full disk never leaves half a file behind. Creates the folder when missing. Throws Exception.
void saveFileAtomically(const QString& path, const QByteArray& data,
                        Sincronia sincronia = Sincronia::Imediata);

// Like saveFileAtomically, but never replaces a file: when `path` is taken the data goes to a free
// name beside it, a counter before the extension ("name-2.xml", "name-3.xml", …) one past a taken
// number, even when another writer picks names in the same folder at the same moment. The cost does
// not grow with the names already there. Returns the path written.
QString saveNewFileAtomically(const QString& path, const QByteArray& data,
                              Sincronia sincronia = Sincronia::Imediata);

// Like saveFileAtomically, but the file is owner-only (0600) from its first byte: for files that
// hold secrets, even enciphered ones.
void saveFilePrivately(const QString& path, const QByteArray& data);

// Puts on the disk every file saved with Sincronia::Adiada so far, by any thread, and their names:
// one sync of each file system they were saved on. Throws Exception when a sync fails; the files
// stay due for the next call.
void sincronizar();

// How many syncs this process asked of the disk (each fsync, fdatasync or syncfs), for tests that
// count them.
std::uint64_t sincronizacoesFeitas();

// How many times this process tried to give a new file its name (taken or not), for tests and
// benchmarks that count them.
std::uint64_t nomesTentados();

// Whether a file of this program's own saving is whole: there, not empty, and a well-formed XML
// document when it is one. A power cut can leave a file saved without a sync empty or cut short
// under its name; a reader that expects one of its own files takes such a one for missing.
bool arquivoInteiro(const QString& path);
// The same, giving the file's bytes when it is whole, read once.
std::optional<QByteArray> lerArquivoInteiro(const QString& path);

// A power cut, simulated for tests. While it is armed, every save of this process is recorded with
// whether its bytes were synced; `aposGravar` is called after each save with the path written (a
// test stops the run there by throwing something that is no std::exception, as a cut stops it).
// cortar() then does to the files what a cut does: every file saved since armar() whose bytes no
// sync reached is left empty. It answers their paths and disarms.
namespace CorteSimulado {
void armar(std::function<void(const QString& path)> aposGravar = {});
QStringList cortar();
void desarmar();
} // namespace CorteSimulado
