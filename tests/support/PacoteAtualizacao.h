#pragma once

// Update packages and their publisher, made at test time: a key pair whose public half an
// installation trusts, and zip archives written entry by entry exactly as given (names, types and
// modes), as a crafted package would be.

#include "CompressaoOwners.h"
#include "OpenSslOwners.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <memory>
#include <vector>

// A publisher key pair made for the test: the public half as the installation holds it, the private
// half to sign packages.
class Publicador {
public:
    Publicador() {
        m_chave.reset(EVP_RSA_gen(2048));
        const ossl::BioPtr bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PUBKEY(bio.get(), m_chave.get());
        m_publica = QString::fromLatin1(ossl::drain(bio.get()));
    }
    QString chavePublica() const { return m_publica; }
    QByteArray assinar(const QByteArray& dados) const {
        const ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
        size_t tamanho = 0;
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, m_chave.get());
        EVP_DigestSign(ctx.get(), nullptr, &tamanho,
                       reinterpret_cast<const unsigned char*>(dados.constData()),
                       static_cast<size_t>(dados.size()));
        QByteArray saida(static_cast<qsizetype>(tamanho), '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(saida.data()), &tamanho,
                       reinterpret_cast<const unsigned char*>(dados.constData()),
                       static_cast<size_t>(dados.size()));
        saida.resize(static_cast<qsizetype>(tamanho));
        return saida;
    }

private:
    ossl::KeyPtr m_chave;
    QString m_publica;
};

struct Entrada {
    QString nome;
    QByteArray conteudo;
    mode_t modo = S_IFREG | 0644; // with its type, as a Unix archiver records it
    // The system that made the entry: a Windows archiver (ZIP_OPSYS_DOS) records no Unix mode at all,
    // only its own attributes, and `modo` is then left out.
    zip_uint8_t sistema = ZIP_OPSYS_UNIX;
};

// Writes a zip with the entries exactly as given (names, types and modes), as a crafted package would.
inline QByteArray zipCom(const std::vector<Entrada>& entradas) {
    TempDir dir;
    const QString caminho = dir.file(QStringLiteral("p.zip"));
    int erro = 0;
    ZipPtr arquivo(zip_open(QFile::encodeName(caminho).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro));
    zip_t* z = arquivo.get();
    std::vector<QByteArray> guardados;
    guardados.reserve(entradas.size());
    for (const Entrada& e : entradas) {
        guardados.push_back(e.conteudo);
        zip_source_t* src = zip_source_buffer(z, guardados.back().constData(),
                                              static_cast<zip_uint64_t>(guardados.back().size()), 0);
        const zip_int64_t i = zip_file_add(z, e.nome.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0) << e.nome.toStdString();
        // DOS attributes: 0x10 a folder, 0x20 an archived file.
        const zip_uint32_t atributos = e.sistema == ZIP_OPSYS_UNIX ? static_cast<zip_uint32_t>(e.modo) << 16
                                       : e.nome.endsWith(u'/')     ? 0x10U
                                                                   : 0x20U;
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, e.sistema, atributos);
    }
    EXPECT_EQ(zip_close(z), 0);
    arquivo.release(); // closed: nothing left to discard
    return TempDir::read(caminho);
}
