#include "Zip.h"

#include "Exception.h"

#include <QFile>

#include <zip.h>

#include <memory>

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

QString zipMessage(zip_t* z) {
    return QString::fromLocal8Bit(zip_strerror(z));
}

} // namespace

void zipSingleFile(const QString& archivePath, const QString& entryName, const QString& sourceFile) {
    QFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly))
        throw Exception(source.errorString());
    const QByteArray data = source.readAll();

    int error = 0;
    ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString message = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw Exception(message);
    }
    // libzip reads the buffer when the archive is closed; `data` outlives that.
    zip_source_t* src =
        zip_source_buffer(archive.get(), data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
    if (!src)
        throw Exception(zipMessage(archive.get()));
    const zip_int64_t index =
        zip_file_add(archive.get(), entryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        throw Exception(zipMessage(archive.get()));
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
        throw Exception(zipMessage(archive.get()));
    if (zip_close(archive.get()) < 0)
        throw Exception(zipMessage(archive.get()));
    archive.release(); // closed: nothing left to discard
}
