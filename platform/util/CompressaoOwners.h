#pragma once

// Owners of what libzip and zlib hand out, so every path frees or ends it once.

#include <zip.h>
#include <zlib.h>

#include <memory>

// An archive that was not closed is discarded: nothing half-written reaches the disk.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// A source that no archive took over yet; once one does, release() it.
struct ZipSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

// A zlib stream, ended on every path out. It stays where it was set up (zlib keeps a pointer back to
// it), so it is neither copied nor moved. `ok()` is false when zlib could not set it up.
class ZlibInflate {
public:
    explicit ZlibInflate(int windowBits)
        : m_ok(inflateInit2(&m_z, windowBits) == Z_OK) {}
    ~ZlibInflate() {
        if (m_ok)
            inflateEnd(&m_z);
    }
    ZlibInflate(const ZlibInflate&) = delete;
    ZlibInflate& operator=(const ZlibInflate&) = delete;

    bool ok() const { return m_ok; }
    z_stream& operator*() { return m_z; }
    z_stream* operator->() { return &m_z; }

private:
    z_stream m_z{};
    bool m_ok;
};

class ZlibDeflate {
public:
    ZlibDeflate(int level, int windowBits)
        : m_ok(deflateInit2(&m_z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK) {}
    ~ZlibDeflate() {
        if (m_ok)
            deflateEnd(&m_z);
    }
    ZlibDeflate(const ZlibDeflate&) = delete;
    ZlibDeflate& operator=(const ZlibDeflate&) = delete;

    bool ok() const { return m_ok; }
    z_stream& operator*() { return m_z; }
    z_stream* operator->() { return &m_z; }

private:
    z_stream m_z{};
    bool m_ok;
};
