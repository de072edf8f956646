#include "Inflate.h"

#include <zip.h>
#include <zlib.h>

#include <memory>

namespace {

// windowBits 15 + 32 lets zlib recognise both gzip and zlib headers.
std::optional<QByteArray> inflar(const QByteArray& dados, qsizetype limite, bool& excedeu) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    z.avail_in = static_cast<uInt>(dados.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return std::nullopt;
        }
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
        if (out.size() > limite) {
            excedeu = true;
            inflateEnd(&z);
            return std::nullopt;
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return std::nullopt; // the stream ended early
        }
    }
    inflateEnd(&z);
    return out;
}

std::optional<QByteArray> primeiraEntradaZip(const QByteArray& dados, qsizetype limite, bool& excedeu) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src =
        zip_source_buffer_create(dados.constData(), static_cast<zip_uint64_t>(dados.size()), 0, &error);
    if (!src)
        return std::nullopt;
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(src);
        return std::nullopt;
    }
    std::unique_ptr<zip_t, void (*)(zip_t*)> owner(archive, [](zip_t* z) { zip_discard(z); });
    zip_stat_t st;
    if (zip_get_num_entries(archive, 0) < 1 || zip_stat_index(archive, 0, 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    if (st.size > static_cast<zip_uint64_t>(limite)) {
        excedeu = true;
        return std::nullopt;
    }
    zip_file_t* f = zip_fopen_index(archive, 0, 0);
    if (!f)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(st.size), '\0');
    const zip_int64_t n = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (n != static_cast<zip_int64_t>(st.size))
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
    z_stream z{};
    // windowBits 15 + 16 writes the gzip header and trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(dados.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.constData()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}
