/*
 * Runs an RSA SHA-256 signature check over one table of keys, data and signatures, where three
 * layouts of the right key pass and the other rows fail. Two key holders are made first, so that a
 * signature made properly by the wrong key can be tried. The loop ties the reason text to the
 * verdict: empty on success, filled on refusal.
 */
#include "AssinaturaRsa.h"
#include "PacoteAtualizacao.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

namespace {

// The PEM of a key that is not RSA: a publisher key must be RSA.
QString chaveEcPem() {
    const ossl::KeyPtr chave(EVP_EC_gen("P-256"));
    // A memory BIO takes the PEM, so no file is written. The text is well formed, which leaves the
    // key's type as the cause of refusal.
    const ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), chave.get());
    return QString::fromLatin1(ossl::drain(bio.get()));
}

} // namespace

TEST(AssinaturaRsa, OnlyTheSignatureOfThesePreciseBytesByThisKeyVerifies) {
    const Publicador publicador;
    const Publicador outro;
    const QByteArray dados("pacote de atualização");
    const QByteArray assinatura = publicador.assinar(dados);
    const QString pem = publicador.chavePublica();
    // Offset 40 in the broken key lies past the PEM header line, so the four "!" land in the
    // base64 body, whose alphabet does not include them.
    const struct {
        const char* caso;
        QByteArray dados;
        QByteArray assinatura;
        QString chave;
        bool valida;
    } casos[] = {
        {"the key as written", dados, assinatura, pem, true},
        {"the key on one line", dados, assinatura, QString(pem).remove(u'\n'), true},
        {"the key with CR LF", dados, assinatura, QString(pem).replace(u'\n', QStringLiteral("\r\n")), true},
        {"other bytes", dados + ".", assinatura, pem, false},
        {"another key's signature", dados, outro.assinar(dados), pem, false},
        {"a cut signature", dados, assinatura.left(assinatura.size() - 1), pem, false},
        {"no signature", dados, {}, pem, false},
        {"no key", dados, assinatura, QString(), false},
        {"a key that is not RSA", dados, assinatura, chaveEcPem(), false},
        {"a broken key", dados, assinatura, QString(pem).replace(40, 4, QStringLiteral("!!!!")), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QString motivo;
        EXPECT_EQ(verificarAssinaturaRsaSha256(c.dados, c.assinatura, c.chave, &motivo), c.valida);
        EXPECT_EQ(motivo.isEmpty(), c.valida);
    }
}
