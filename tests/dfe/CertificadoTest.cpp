/*
 * Loads certificates through TDFeSSL and checks what can be read from them, how each failure is
 * worded and when a loaded certificate is dropped. The certificates come from one shared factory
 * as PFX bytes, and a helper puts them into a new facade together with a password. Nothing is
 * opened at that point: the loading happens at an explicit call or at the first read of a
 * certificate value, so errors surface there. Other tests search a folder by serial number, parse
 * subject and issuer names directly, and use the loaded key for a signature.
 */
#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "Pkcs12.h"
#include "QtPrinters.h"
#include "TDFeSSL.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <memory>

namespace {

// Built at the first call and then kept until the program ends, so the tests here share one
// factory. It is handed out as const, and tests vary a certificate through Options.
const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// Only stores the settings. A wrong password or bytes that are no PFX go unnoticed until the
// certificate is loaded, which loadError relies on.
std::unique_ptr<TDFeSSL> facadeWithPfx(const QByteArray& pfx, const QString& senha) {
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(senha);
    return ssl;
}

// Turns both outcomes into a string so that a table can compare them: the exception's message, or
// "(carregou)" when the loading succeeds. An exception of another type is not caught and fails the
// test.
QString loadError(const QByteArray& pfx, const QString& senha) {
    try {
        facadeWithPfx(pfx, senha)->CarregarCertificado();
    } catch (const EFiscalDFeException& e) {
        return e.message();
    }
    return QStringLiteral("(carregou)");
}

TEST(TDadosCertificado, DerivesHolderAndAuthorityFromTheNames) {
    // The common name is split at the colon. A number whose check digits are right goes to CNPJ,
    // whether it has 14 digits or the 11 of a CPF. With 11222333000182 the check fails and CNPJ
    // stays empty, yet the name still loses the number. Without a CN both fields are empty.
    struct Case {
        const char* subject;
        const char* razao;
        const char* cnpj;
    } cases[] = {
        {"C=BR, O=ICP-Brasil, CN=EMPRESA ALFA LTDA:11222333000181, OU=AR", "EMPRESA ALFA LTDA",
         "11222333000181"},
        {"C=BR, CN=EMPRESA ALFA LTDA:11222333000182, OU=AR", "EMPRESA ALFA LTDA", ""}, // check digit fails
        {"C=BR, O=ICP-Brasil, CN=FULANO DE TAL, OU=Pessoa", "FULANO DE TAL", ""},
        {"C=BR, CN=FULANO DE TAL:11144477735", "FULANO DE TAL", "11144477735"},
        {"C=BR, O=Sem nome comum", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        TDadosCertificado d;
        d.SetSubjectName(QString::fromUtf8(c.subject));
        EXPECT_EQ(d.RazaoSocial, QString::fromUtf8(c.razao));
        EXPECT_EQ(d.CNPJ, QString::fromUtf8(c.cnpj));
    }
    TDadosCertificado d;
    // The ending RFB v5 is cut off, so AC SERASA remains. A name without it is taken whole, up to
    // the comma, and replaces the earlier value.
    d.SetIssuerName(QStringLiteral("C=BR, O=ICP-Brasil, CN=AC SERASA RFB v5"));
    EXPECT_EQ(d.Certificadora, QStringLiteral("AC SERASA"));
    d.SetIssuerName(QStringLiteral("C=BR, CN=AC Qualquer, O=X"));
    EXPECT_EQ(d.Certificadora, QStringLiteral("AC Qualquer"));
}

TEST(TDFeWinCrypt, ReadsACompanyCertificate) {
    const auto issued = factory().company("senha-pfx");
    auto ssl = facadeWithPfx(issued.pfx, QStringLiteral("senha-pfx"));
    EXPECT_EQ(ssl->CertCNPJ(), QStringLiteral("11222333000181")); // loads on first read
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->CertRazaoSocial(), QStringLiteral("EMPRESA TESTE LTDA"));
    EXPECT_EQ(ssl->CertCertificadora(), QStringLiteral("AC TESTE"));
    EXPECT_EQ(ssl->CertNumeroSerie(), issued.serialHex);
    EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA1);
    EXPECT_TRUE(ssl->CertSubjectName().startsWith(QStringLiteral("C=BR, O=ICP-Brasil")));
    const QDateTime venc = ssl->CertDataVenc();
    // Only a lower bound, so the check does not depend on the exact moment of issue.
    EXPECT_GT(venc, QDateTime::currentDateTime().addDays(360));
    // The thumbprint is the SHA-1 of the binary certificate, so the base64 text is decoded first.
    // It is expected as upper-case hex without separators.
    const QByteArray der = QByteArray::fromBase64(ssl->DadosCertificado().DERBase64.toLatin1());
    EXPECT_EQ(ssl->DadosCertificado().ThumbPrint,
              QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper()));
}

TEST(TDFeWinCrypt, CnpjOrCpfFromTheAlternativeNames) {
    CertificateFactory::Options semCnpj;
    // This common name has no colon and number, so the CNPJ has to come from the alternative name.
    // The whole common name then remains as the holder.
    semCnpj.commonName = QStringLiteral("EMPRESA SEM CNPJ NO NOME");
    semCnpj.otherNameCnpj = "11222333000181";
    auto empresa = facadeWithPfx(factory().issue(semCnpj, "1").pfx, QStringLiteral("1"));
    EXPECT_EQ(empresa->CertCNPJ(), QStringLiteral("11222333000181"));
    EXPECT_EQ(empresa->CertRazaoSocial(), QStringLiteral("EMPRESA SEM CNPJ NO NOME"));

    auto pessoa = facadeWithPfx(factory().person("1").pfx, QStringLiteral("1"));
    EXPECT_EQ(pessoa->CertCNPJ(), QStringLiteral("11144477735"));
    EXPECT_EQ(pessoa->CertRazaoSocial(), QStringLiteral("FULANO DE TAL"));
}

TEST(TDFeWinCrypt, PfxProblemsHaveTheirOwnMessages) {
    CertificateFactory::Options semChave;
    semChave.withoutKey = true;
    CertificateFactory::Options legado;
    legado.legacyEncryption = true;
    CertificateFactory::Options expirado;
    expirado.daysBefore = 400;
    // A negative value puts the end of the validity before today, as the last check of this test
    // confirms.
    expirado.daysAfter = -30;

    struct Case {
        const char* name;
        QByteArray pfx;
        const char* senha;
        const char* message;
    } cases[] = {
        {"not a PFX", QByteArray("isto não é um PFX"), "1234",
         "PFXDataToCertContextWinApi: DadosPFX informado não são válidos"},
        {"wrong password", factory().company("certa").pfx, "errada",
         "PFXDataToCertContextWinApi: Senha informada está errada"},
        {"chain without key", factory().issue(semChave, "1234").pfx, "1234",
         "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada."},
        {"old RC2/3DES encryption", factory().issue(legado, "1234").pfx, "1234", "(carregou)"},
        {"expired, still readable", factory().issue(expirado, "1234").pfx, "1234", "(carregou)"},
    };
    // An expired certificate loads without complaint, so code that cares about the date has to
    // look at CertDataVenc itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(c.pfx, QString::fromUtf8(c.senha)), QString::fromUtf8(c.message));
    }
    auto velho = facadeWithPfx(factory().issue(expirado, "1234").pfx, QStringLiteral("1234"));
    EXPECT_LT(velho->CertDataVenc(), QDateTime::currentDateTime());
}

TEST(TDFeWinCrypt, SerialKeepsItsLeadingZeroAndIsFoundInTheStore) {
    CertificateFactory::Options alto;
    // The first byte, 80, has its top bit set. A DER integer would then be read as negative, so a
    // 00 byte goes in front, and the 16 digits given here become 18.
    alto.serialHex = "80A1B2C3D4E5F601";
    const auto issued = factory().issue(alto, "1234");
    EXPECT_EQ(issued.serialHex, QStringLiteral("0080A1B2C3D4E5F601"));
    EXPECT_EQ(facadeWithPfx(issued.pfx, QStringLiteral("1234"))->CertNumeroSerie(),
              QStringLiteral("0080A1B2C3D4E5F601"));

    TempDir dir;
    // The folder holds another company's certificate, the wanted one and a file that is no PFX.
    // The search has to get past the other two. Both certificates use the password set below.
    dir.write(QStringLiteral("store/outro.pfx"), factory().company("1234").pfx);
    dir.write(QStringLiteral("store/empresa.pfx"), issued.pfx);
    dir.write(QStringLiteral("store/lixo.pfx"), "não é PFX");

    TDFeSSL ssl;
    ssl.PastaCertificados = dir.file(QStringLiteral("store"));
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.SetSenha(QStringLiteral("1234"));
    ssl.SetNumeroSerie(QStringLiteral("00 80a1 b2c3 d4e5 f601")); // typed as the store shows it
    // The setter removes the spaces and raises the letters to upper case, so the stored form
    // matches the one CertNumeroSerie gives.
    EXPECT_EQ(ssl.NumeroSerie(), QStringLiteral("0080A1B2C3D4E5F601"));
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertNumeroSerie(), QStringLiteral("0080A1B2C3D4E5F601"));

    // No file has this serial, so the search goes through the folder in vain. The error must name
    // lixo.pfx, the file that could not be read.
    ssl.SetNumeroSerie(QStringLiteral("ABCDEF"));
    try {
        ssl.CarregarCertificado();
        ADD_FAILURE() << "found a certificate that is not there";
    } catch (const EFiscalDFeException& e) {
        // The file that is no certificate may be the one asked for, cut or damaged: it is named.
        EXPECT_EQ(e.message(), QStringLiteral("Certificado Série: \"ABCDEF\", não encontrado! O arquivo do "
                                              "certificado \"lixo.pfx\" não pode ser lido (cortado ou "
                                              "danificado). Importe o certificado novamente."));
    }
    ssl.StoreLocation = TSSLStoreLocation::slSmartCard;
    EXPECT_THROW(ssl.CarregarCertificado(), EFiscalDFeException); // tokens and cards are not reachable
}

TEST(TDFeSSL, SourceAndPasswordChangesUnloadTheCertificate) {
    const auto issued = factory().company("1234");
    auto ssl = facadeWithPfx(issued.pfx, QStringLiteral("1234"));
    ssl->CarregarCertificado();
    ssl->SetSenha(QStringLiteral("1234")); // the same password: stays loaded
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(ssl->Senha(), QStringLiteral("1234"));
    ssl->SetSenha(QStringLiteral("outra"));
    EXPECT_FALSE(ssl->CertificadoLido());

    // Setting a password does not load anything, so the right one has to be followed by a source
    // and a load.
    ssl->SetSenha(QStringLiteral("1234"));
    // The serial number and the PFX bytes exclude each other: setting one clears the other, and
    // the last one set is used.
    ssl->SetNumeroSerie(QStringLiteral("01"));
    EXPECT_TRUE(ssl->DadosPFX().isEmpty());
    ssl->SetDadosPFX(issued.pfx); // the PFX bytes take over again
    EXPECT_TRUE(ssl->NumeroSerie().isEmpty());
    ssl->CarregarCertificado();
    EXPECT_TRUE(ssl->CertificadoLido());

    // A refused library leaves the component as it was.
    try {
        ssl->SetSSLCryptLib(TSSLCryptLib::cryCapicom);
        ADD_FAILURE() << "the Capicom library was taken";
    } catch (const EFiscalDFeException& e) {
        // The refusal names the build switch that left the library out.
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Suporte a libCapicom foi desativado por compilação (TARVELIN_DFE_SEM_CAPICOM)"));
    }
    // The refusal must come before anything is changed: the earlier library is still selected and
    // its certificate still loaded.
    EXPECT_EQ(ssl->SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_THROW(ssl->SetTimeOutPorThread(true), EFiscalDFeException);

    // No library is chosen, so the base class answers, and its message names both the operation
    // and the class.
    TDFeSSL semBiblioteca;
    semBiblioteca.SetNumeroSerie(QStringLiteral("01"));
    try {
        semBiblioteca.CarregarCertificado();
        ADD_FAILURE() << "the base back-end loaded something";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeSSLCryptClass"));
    }
    try {
        // Here a library is set but no source, so the error lists the four settings that could
        // supply a certificate.
        TDFeSSL vazio;
        vazio.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        vazio.CarregarCertificado();
        ADD_FAILURE() << "loaded from nothing";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));
    }
}

TEST(TDFeSSL, DigestsAndSignatures) {
    const auto issued = factory().company("1234");
    auto ssl = facadeWithPfx(issued.pfx, QStringLiteral("1234"));
    // With no output format given, the digest comes as upper-case hex. The other formats return
    // base64 or the raw bytes, 32 of them for SHA-256.
    EXPECT_EQ(ssl->CalcHash("abc", TSSLDgst::dgstSHA1),
              QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(ssl->CalcHash("abc", TSSLDgst::dgstMD5, TSSLHashOutput::outBase64),
              QByteArray("kAFQmDzST7DWlj99KOF/cg=="));
    EXPECT_EQ(ssl->CalcHash("abc", TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary).size(), 32);
    try {
        ssl->CalcHash("abc", TSSLDgst::dgstRMD160);
        ADD_FAILURE() << "RIPEMD-160 accepted";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Digest dgstRMD160 não suportado em TDFeWinCrypt"));
    }
    // Empty input is an error and does not give the digest of zero bytes.
    EXPECT_THROW(ssl->CalcHash(QByteArray(), TSSLDgst::dgstSHA1), EFiscalDFeException);

    // The final true asks for a signature made with the certificate's private key in place of the
    // bare digest. An RSA signature is as long as its key: 2048 bits make 256 bytes.
    const QByteArray assinatura =
        ssl->CalcHash("conteúdo", TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary, true);
    EXPECT_EQ(assinatura.size(), 256); // 2048-bit key
    const QByteArray der = QByteArray::fromBase64(ssl->DadosCertificado().DERBase64.toLatin1());
    // The verifier takes the content itself, not its digest. Changing one letter, ú to u, has to
    // be enough to fail it.
    EXPECT_TRUE(crypto::verifySignature(der, "conteúdo", assinatura, CertificateWithKey::Digest::SHA1));
    EXPECT_FALSE(crypto::verifySignature(der, "conteudo", assinatura, CertificateWithKey::Digest::SHA1));
}

} // namespace
