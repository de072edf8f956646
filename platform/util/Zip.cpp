#include "Zip.h"

#include "CompressaoOwners.h"
#include "Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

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
    ZipSourcePtr src(
        zip_source_buffer(archive.get(), data.constData(), static_cast<zip_uint64_t>(data.size()), 0));
    if (!src)
        throw Exception(zipMessage(archive.get()));
    const zip_int64_t index =
        zip_file_add(archive.get(), entryName.toUtf8().constData(), src.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        throw Exception(zipMessage(archive.get()));
    src.release(); // the archive holds it now
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
        throw Exception(zipMessage(archive.get()));
    if (zip_close(archive.get()) < 0)
        throw Exception(zipMessage(archive.get()));
    archive.release(); // closed: nothing left to discard
}

namespace {

struct Entrada {
    zip_uint64_t indice;
    QString nome;
    bool pasta;
    bool executavel;
    qint64 tamanho;
};

QString recusa(const QString& nome, const QString& motivo) {
    return QStringLiteral("Pacote recusado: a entrada \"%1\" %2.").arg(nome.left(200), motivo);
}

// A name that stays inside the destination: relative, forward slashes only, no "..".
bool nomeSeguro(const QString& nome) {
    if (nome.isEmpty() || nome.startsWith(u'/') || nome.contains(u'\\') || nome.contains(u'\0'))
        return false;
    if (nome.size() >= 2 && nome[1] == u':')
        return false;
    for (const QString& parte : nome.split(u'/')) {
        if (parte == QLatin1String(".."))
            return false;
        for (const QChar c : parte)
            if (c.unicode() < 0x20)
                return false;
    }
    return true;
}

std::vector<Entrada> entradasVerificadas(zip_t* z, const LimitesExtracao& limites) {
    const zip_int64_t total = zip_get_num_entries(z, 0);
    if (total < 0)
        throw Exception(QStringLiteral("Pacote recusado: arquivo zip inválido."));
    if (total > limites.maxEntradas)
        throw Exception(QStringLiteral("Pacote recusado: mais de %1 entradas.").arg(limites.maxEntradas));
    std::vector<Entrada> entradas;
    qint64 soma = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(total); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, i, ZIP_FL_ENC_GUESS, &st) < 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw Exception(QStringLiteral("Pacote recusado: arquivo zip inválido."));
        const QString nome = QString::fromUtf8(st.name);
        if (!nomeSeguro(nome))
            throw Exception(recusa(nome, QStringLiteral("sairia da pasta de instalação")));
        const bool pasta = nome.endsWith(u'/');
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        if (zip_file_get_external_attributes(z, i, 0, &sistema, &atributos) < 0)
            throw Exception(QStringLiteral("Pacote recusado: arquivo zip inválido."));
        bool executavel = false;
        if (sistema == ZIP_OPSYS_UNIX) {
            const mode_t modo = static_cast<mode_t>(atributos >> 16);
            const mode_t tipo = modo & S_IFMT;
            // Archivers that keep no type leave it zero; only plain files and folders are accepted.
            if (tipo != 0 && tipo != S_IFREG && tipo != S_IFDIR)
                throw Exception(recusa(nome, QStringLiteral("não é um arquivo comum")));
            if ((tipo == S_IFDIR) != pasta && tipo != 0)
                throw Exception(recusa(nome, QStringLiteral("não é um arquivo comum")));
            executavel = (modo & S_IXUSR) != 0;
        }
        const qint64 tamanho = static_cast<qint64>(std::min<zip_uint64_t>(st.size, 1ULL << 62));
        soma += tamanho;
        if (tamanho > limites.maxBytes || soma > limites.maxBytes)
            throw Exception(
                QStringLiteral("Pacote recusado: conteúdo maior que %1 bytes.").arg(limites.maxBytes));
        entradas.push_back({i, nome, pasta, executavel, tamanho});
    }
    return entradas;
}

} // namespace

QStringList extrairZip(const QString& arquivo, const QString& destino, const LimitesExtracao& limites) {
    int error = 0;
    ZipPtr z(zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!z)
        throw Exception(QStringLiteral("Pacote recusado: arquivo zip inválido."));
    const std::vector<Entrada> entradas = entradasVerificadas(z.get(), limites);
    const QDir raiz(destino);
    QStringList escritos;
    for (const Entrada& e : entradas) {
        const QString alvo = raiz.filePath(e.nome);
        if (e.pasta) {
            if (!QDir().mkpath(alvo))
                throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(alvo));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(alvo).absolutePath()))
            throw Exception(QStringLiteral("Não foi possível criar a pasta de %1.").arg(alvo));
        ZipFilePtr f(zip_fopen_index(z.get(), e.indice, 0));
        if (!f)
            throw Exception(QStringLiteral("Pacote recusado: ") + zipMessage(z.get()));
        QFile saida(alvo);
        if (!saida.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(saida.errorString());
        char buffer[65536];
        qint64 lidos = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(f.get(), buffer, sizeof buffer);
            if (n < 0)
                throw Exception(QStringLiteral("Pacote recusado: ") +
                                QString::fromLocal8Bit(zip_file_strerror(f.get())));
            if (n == 0)
                break;
            lidos += n;
            // The declared size was checked against the bounds; more bytes than declared is a lie.
            if (lidos > e.tamanho)
                throw Exception(recusa(e.nome, QStringLiteral("é maior do que declara")));
            if (saida.write(buffer, n) != n)
                throw Exception(saida.errorString());
        }
        if (!saida.flush())
            throw Exception(saida.errorString());
        QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (e.executavel)
            p |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // A program that keeps no executable bit would not start after the update.
        if (!saida.setPermissions(p))
            throw Exception(QStringLiteral("Não foi possível ajustar as permissões de %1: %2")
                                .arg(alvo, saida.errorString()));
        saida.close();
        escritos << e.nome;
    }
    return escritos;
}
