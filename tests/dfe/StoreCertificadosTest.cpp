#include "StoreCertificados.h"
#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "QDUtils.h"
#include "TDFeSSL.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

const QString chave = QStringLiteral("k#9Zt2Qa");

class PastaProtegida : public ::testing::Test {
protected:
    void SetUp() override {
        StoreCertificados::DefinirCifra([](const QString& modo, const QString& texto) {
            return TQDUtils::Criptografia(modo, texto, chave);
        });
    }
    void TearDown() override { StoreCertificados::DefinirCifra({}); }

    QStringList conteudo() const {
        return QDir(dir.file(QStringLiteral("store"))).entryList(QDir::Files | QDir::Hidden);
    }
    QString pasta() const { return dir.file(QStringLiteral("store")); }

    // Loads by serial through the facade, without any password from the caller.
    QString carregar(const QString& serie) {
        TDFeSSL ssl;
        ssl.PastaCertificados = pasta();
        ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        ssl.SetNumeroSerie(serie);
        try {
            ssl.CarregarCertificado();
            return ssl.CertNumeroSerie();
        } catch (const EFiscalDFeException& e) {
            return e.message();
        }
    }

    TempDir dir;
};

TEST_F(PastaProtegida, ImportadoComSenhaCarregaPelaSerieSemSenha) {
    struct Caso {
        const char* nome;
        QByteArray senha;
    };
    const Caso casos[] = {
        {"ascii", "s3nh@ 1"},
        {"acentos e símbolos", "Çãé€ ñ 💼"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto emitido = factory().company(c.senha);
        const QString origem =
            dir.write(QStringLiteral("fora/%1.pfx").arg(QLatin1String(c.nome)), emitido.pfx);
        QDir().mkpath(pasta());
        // By hand, the protected file is listed as protected and is not found by its serial.
        const QString solto = pasta() + QStringLiteral("/solto.pfx");
        ASSERT_TRUE(QFile::copy(origem, solto));
        EXPECT_EQ(StoreCertificados(pasta()).protegidos(), QStringList{solto});
        EXPECT_EQ(carregar(emitido.serialHex),
                  QStringLiteral("Certificado Série: \"%1\", não encontrado!").arg(emitido.serialHex));

        EXPECT_EQ(StoreCertificados(pasta()).importarArquivo(solto, QString::fromUtf8(c.senha)),
                  emitido.serialHex);
        EXPECT_TRUE(StoreCertificados(pasta()).protegidos().isEmpty());
        EXPECT_EQ(carregar(emitido.serialHex), emitido.serialHex);

        // A file from elsewhere is copied in under its serial number.
        QFile::remove(solto);
        QFile::remove(StoreCertificados::arquivoSenha(solto));
        EXPECT_EQ(StoreCertificados(pasta()).importarArquivo(origem, QString::fromUtf8(c.senha)),
                  emitido.serialHex);
        const QString copia = pasta() + u'/' + emitido.serialHex + QStringLiteral(".pfx");
        EXPECT_EQ(carregar(emitido.serialHex), emitido.serialHex);
        for (const QString& f : {copia, StoreCertificados::arquivoSenha(copia)}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
        }
        QFile lado(StoreCertificados::arquivoSenha(copia));
        ASSERT_TRUE(lado.open(QIODevice::ReadOnly));
        const QByteArray guardado = lado.readAll();
        EXPECT_FALSE(guardado.contains(c.senha));
        EXPECT_FALSE(guardado.contains(QString::fromUtf8(c.senha).toLatin1()));
        QDir(pasta()).removeRecursively();
    }
}

TEST_F(PastaProtegida, ImportacaoRecusadaNaoGravaNada) {
    const auto emitido = factory().company("certa");
    struct Caso {
        const char* nome;
        QByteArray pfx;
        QString senha;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"senha errada", emitido.pfx, QStringLiteral("errada"),
         "Senha do certificado incorreta. Nada foi gravado."},
        {"senha vazia", emitido.pfx, QString(), "Senha do certificado incorreta. Nada foi gravado."},
        {"não é PFX", "texto qualquer", QStringLiteral("certa"),
         "O arquivo não é um certificado digital (PFX) válido. Nada foi gravado."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            StoreCertificados(pasta()).importar(c.pfx, c.senha);
            ADD_FAILURE() << "imported";
        } catch (const EFiscalDFeException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.mensagem));
        }
        EXPECT_TRUE(conteudo().isEmpty()) << conteudo().join(u',').toStdString();
    }
    // Without the installation's cipher nothing is stored either.
    StoreCertificados::DefinirCifra({});
    EXPECT_THROW(StoreCertificados(pasta()).importar(emitido.pfx, QStringLiteral("certa")),
                 EFiscalDFeException);
    EXPECT_TRUE(conteudo().isEmpty());
}

} // namespace
