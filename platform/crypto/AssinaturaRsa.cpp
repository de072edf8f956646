/*
 * Checks a signature in three steps, each ending the check on failure: the key text is rebuilt as
 * regular PEM, OpenSSL parses it into an RSA key, and that key verifies the SHA-256 signature over
 * the data.
 */
#include "AssinaturaRsa.h"

#include "OpenSslOwners.h"

#include <openssl/pem.h>

#include <QRegularExpression>

namespace {

using ossl::MdCtxPtr;

// The PEM again with its body in lines of 64, whatever breaks (or none) the setting kept.
QByteArray pemNormalizado(const QString& texto) {
    static const QRegularExpression corpo(
        QStringLiteral("-----BEGIN PUBLIC KEY-----(.*)-----END PUBLIC KEY-----"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = corpo.match(texto);
    if (!m.hasMatch())
        return {};
    QString base64 = m.captured(1);
    // A backslash followed by n, kept as two characters, goes first and as a pair: n is itself a
    // base64 letter, so dropping only the backslash would corrupt the body.
    base64.remove(QStringLiteral("\\n")).remove(QRegularExpression(QStringLiteral("\\s")));
    QByteArray saida("-----BEGIN PUBLIC KEY-----\n");
    // A body of 392 characters gives six lines of 64 and a last one of 8.
    for (qsizetype i = 0; i < base64.size(); i += 64)
        saida += base64.mid(i, 64).toLatin1() + '\n';
    return saida + "-----END PUBLIC KEY-----\n";
}

// Returns false so that a caller can set the reason and leave in one statement.
bool falha(QString* motivo, const QString& texto) {
    if (motivo)
        *motivo = texto;
    return false;
}

} // namespace

bool verificarAssinaturaRsaSha256(const QByteArray& dados, const QByteArray& assinatura,
                                  const QString& chavePublicaPem, QString* motivo) {
    const QByteArray pem = pemNormalizado(chavePublicaPem);
    if (pem.isEmpty())
        return falha(motivo, QStringLiteral("Chave pública do publicador não configurada ou inválida."));
    // The BIO reads from the bytes of `pem` without copying them, so `pem` must outlive it.
    ossl::BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    ossl::KeyPtr chave(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!chave || EVP_PKEY_base_id(chave.get()) != EVP_PKEY_RSA)
        return falha(motivo, QStringLiteral("Chave pública do publicador não configurada ou inválida."));
    if (assinatura.isEmpty())
        return falha(motivo, QStringLiteral("Pacote sem assinatura."));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.get()) != 1)
        return falha(motivo, QStringLiteral("Não foi possível verificar a assinatura."));
    const int r = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
                                   static_cast<size_t>(assinatura.size()),
                                   reinterpret_cast<const unsigned char*>(dados.constData()),
                                   static_cast<size_t>(dados.size()));
    // A mismatch gives 0 and other errors may give a negative value, which would pass as true in a
    // plain boolean test.
    if (r != 1)
        return falha(motivo, QStringLiteral("Assinatura do pacote não confere."));
    return true;
}
