/*
 * Unpacks and packs byte arrays wholly in memory, with zlib for streams and libzip for archives.
 * The first four bytes decide the route: a zip entry signature leads to the archive reader,
 * anything else to the stream reader. Both take the same limit and flag, so the caller sees one
 * behaviour; a failure to unpack gives no value, a failure to pack an empty array.
 */
#include "Inflate.h"

#include "CompressaoOwners.h"

namespace {

// windowBits 15 + 32 lets zlib recognise both gzip and zlib headers.
std::optional<QByteArray> inflar(const QByteArray& dados, qsizetype limite, bool& excedeu) {
    ZlibInflate z(15 + 32);
    if (!z.ok())
        return std::nullopt;
    QByteArray out;
    char buffer[65536];
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    z->avail_in = static_cast<uInt>(dados.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z->next_out = reinterpret_cast<Bytef*>(buffer);
        z->avail_out = sizeof buffer;
        rc = inflate(&*z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return std::nullopt;
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z->avail_out));
        // Output arrives in pieces of at most 65536 bytes, so memory passes the limit by no more
        // than one piece before the data is refused.
        if (out.size() > limite) {
            excedeu = true;
            return std::nullopt;
        }
        // A full buffer may hide pending output, so that case goes round once more; if nothing was
        // pending, zlib reports an error and the test above ends the loop.
        if (rc == Z_OK && z->avail_in == 0 && z->avail_out != 0)
            return std::nullopt; // the stream ended early
    }
    return out;
}

std::optional<QByteArray> primeiraEntradaZip(const QByteArray& dados, qsizetype limite, bool& excedeu) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes: it reads them in place, so dados must outlive the
    // archive.
    ZipSourcePtr src(
        zip_source_buffer_create(dados.constData(), static_cast<zip_uint64_t>(dados.size()), 0, &error));
    zip_error_fini(&error);
    if (!src)
        return std::nullopt;
    zip_error_init(&error);
    const ZipPtr archive(zip_open_from_source(src.get(), ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive)
        return std::nullopt;
    src.release(); // the archive holds it now
    zip_stat_t st;
    if (zip_get_num_entries(archive.get(), 0) < 1 || zip_stat_index(archive.get(), 0, 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    // The declared size is checked before the buffer is allocated: with a limit of 1000, an entry
    // of 1001 bytes costs no memory.
    if (st.size > static_cast<zip_uint64_t>(limite)) {
        excedeu = true;
        return std::nullopt;
    }
    const ZipFilePtr f(zip_fopen_index(archive.get(), 0, 0));
    if (!f)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(st.size), '\0');
    // A short read and the -1 of a failed one both differ from the declared size.
    if (zip_fread(f.get(), out.data(), st.size) != static_cast<zip_int64_t>(st.size))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> descompactar(const QByteArray& dados, qsizetype limite, bool* excedeuLimite) {
    bool excedeu = false;
    auto out = dados.startsWith("PK\x03\x04") ? primeiraEntradaZip(dados, limite, excedeu)
                                              : inflar(dados, limite, excedeu);
    if (excedeuLimite)
        *excedeuLimite = excedeu;
    return out;
}

QByteArray compactarGzip(const QByteArray& dados) {
    // windowBits 15 + 16 writes the gzip header and trailer.
    ZlibDeflate z(Z_DEFAULT_COMPRESSION, 15 + 16);
    if (!z.ok())
        return {};
    // deflateBound gives the worst-case size, so a single Z_FINISH call has room to end the
    // stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&*z, static_cast<uLong>(dados.size()))), '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    z->avail_in = static_cast<uInt>(dados.size());
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    if (deflate(&*z, Z_FINISH) != Z_STREAM_END)
        return {};
    out.truncate(static_cast<qsizetype>(z->total_out));
    return out;
}
