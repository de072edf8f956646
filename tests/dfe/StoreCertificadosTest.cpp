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
#include <QRandomGenerator>

#include <functional>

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
        // By hand, the protected file is listed as protected and is not found by its serial; the
        // message names it as the file to import.
        const QString solto = pasta() + QStringLiteral("/solto.pfx");
        ASSERT_TRUE(QFile::copy(origem, solto));
        // Copied in by hand, readable by all: the import leaves it owner-only all the same.
        ASSERT_TRUE(QFile::setPermissions(solto, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                     QFile::ReadOther));
        EXPECT_EQ(StoreCertificados(pasta()).protegidos(), QStringList{solto});
        EXPECT_EQ(carregar(emitido.serialHex),
                  QStringLiteral("Certificado Série: \"%1\", não encontrado! O certificado \"solto.pfx\" não "
                                 "tem a senha guardada (falta o arquivo \"solto.pfx.senha\"). Importe o "
                                 "arquivo novamente.")
                      .arg(emitido.serialHex));

        EXPECT_EQ(StoreCertificados(pasta()).importarArquivo(solto, QString::fromUtf8(c.senha)),
                  emitido.serialHex);
        EXPECT_TRUE(StoreCertificados(pasta()).protegidos().isEmpty());
        EXPECT_EQ(carregar(emitido.serialHex), emitido.serialHex);
        for (const QString& f : {solto, StoreCertificados::arquivoSenha(solto)}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString();
        }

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

// The password stored beside an imported file, damaged in each way a disk or a hand can: loading by
// serial says which file's stored password cannot be read and that it is to be imported again,
// without reading a file far larger than a password; importing it again mends it.
TEST_F(PastaProtegida, SenhaGuardadaIlegivelNomeiaOArquivoAImportarDeNovo) {
    const QString senha = QStringLiteral("s3nh@ certa");
    const auto emitido = factory().company(senha.toUtf8());
    const QString origem = dir.write(QStringLiteral("fora/empresa.pfx"), emitido.pfx);
    const QString arquivo = emitido.serialHex + QStringLiteral(".pfx");
    const QString danificada =
        QStringLiteral("A senha guardada do certificado \"%1\" não pode ser lida (arquivo \"%1.senha\" "
                       "danificado ou de outra instalação). Importe o arquivo novamente.")
            .arg(arquivo);
    const auto reescrever = [](const QString& f, const QByteArray& conteudo) {
        QFile lado(f);
        ASSERT_TRUE(lado.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(lado.write(conteudo), conteudo.size());
    };
    struct Caso {
        const char* nome;
        std::function<void(const QString& lado, const QByteArray& guardado)> danificar;
        QString mensagem;
    };
    const QList<Caso> casos = {
        {"cortada", [&](const QString& f, const QByteArray& g) { reescrever(f, g.left(g.size() / 2)); },
         danificada},
        {"vazia", [&](const QString& f, const QByteArray&) { reescrever(f, QByteArray()); }, danificada},
        {"bytes ao acaso",
         [&](const QString& f, const QByteArray&) {
             QByteArray ruido(64, '\0');
             QRandomGenerator gerador(54);
             for (char& b : ruido)
                 b = static_cast<char>(gerador.bounded(256));
             reescrever(f, ruido);
         },
         danificada},
        {"cifrada com outra chave",
         [&](const QString& f, const QByteArray&) {
             reescrever(
                 f,
                 TQDUtils::Criptografia(QStringLiteral("E"), senha, QStringLiteral("0utr@Ch4")).toLatin1());
         },
         danificada},
        {"enorme e esparsa",
         [&](const QString& f, const QByteArray&) { ASSERT_TRUE(QFile::resize(f, 100LL * 1024 * 1024)); },
         danificada},
        // The right cipher text, with blanks past a password's size: refused before it is read.
        {"cifra certa num arquivo grande demais",
         [&](const QString& f, const QByteArray& g) { reescrever(f, g + QByteArray(64 * 1024, ' ')); },
         danificada},
        {"ausente", [&](const QString& f, const QByteArray&) { ASSERT_TRUE(QFile::remove(f)); },
         QStringLiteral("O certificado \"%1\" não tem a senha guardada (falta o arquivo \"%1.senha\"). "
                        "Importe o arquivo novamente.")
             .arg(arquivo)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(origem, senha), emitido.serialHex);
        const QString lado = StoreCertificados::arquivoSenha(pasta() + u'/' + arquivo);
        QFile guardada(lado);
        ASSERT_TRUE(guardada.open(QIODevice::ReadOnly));
        const QByteArray guardado = guardada.readAll();
        guardada.close();
        c.danificar(lado, guardado);
        EXPECT_EQ(carregar(emitido.serialHex).toStdString(), c.mensagem.toStdString());
        EXPECT_EQ(StoreCertificados(pasta()).protegidos(), QStringList{pasta() + u'/' + arquivo});
    }
    ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(origem, senha), emitido.serialHex);
    EXPECT_EQ(carregar(emitido.serialHex), emitido.serialHex);

    // Imported where it lay under a name of its own: the serial is not found, and the file whose
    // stored password cannot be read is named as the one that may hold it.
    QDir(pasta()).removeRecursively();
    const QString proprio = dir.write(QStringLiteral("store/empresa.pfx"), emitido.pfx);
    ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(proprio, senha), emitido.serialHex);
    reescrever(StoreCertificados::arquivoSenha(proprio), "zz");
    EXPECT_EQ(carregar(emitido.serialHex).toStdString(),
              QStringLiteral("Certificado Série: \"%1\", não encontrado! A senha guardada do certificado "
                             "\"empresa.pfx\" não pode ser lida (arquivo \"empresa.pfx.senha\" danificado ou "
                             "de outra instalação). Importe o arquivo novamente.")
                  .arg(emitido.serialHex)
                  .toStdString());
}

// The PFX itself cut short or overwritten, as a full disk or an interrupted copy leaves it: loading by
// serial names the file, says it cannot be read and that the certificate is to be imported again;
// importing it again mends it.
TEST_F(PastaProtegida, ArquivoDanificadoNomeiaOArquivoAImportarDeNovo) {
    const QString senha = QStringLiteral("s3nh@ certa");
    const auto emitido = factory().company(senha.toUtf8());
    const QString origem = dir.write(QStringLiteral("fora/empresa.pfx"), emitido.pfx);
    const auto reescrever = [](const QString& f, const QByteArray& conteudo) {
        QFile arquivo(f);
        ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(arquivo.write(conteudo), conteudo.size());
    };
    QByteArray ruido(emitido.pfx.size(), '\0');
    QRandomGenerator gerador(91);
    for (char& b : ruido)
        b = static_cast<char>(gerador.bounded(256));
    const struct {
        const char* nome;
        QByteArray conteudo;
    } casos[] = {
        {"cortado ao meio", emitido.pfx.left(emitido.pfx.size() / 2)},
        {"cortado no último byte", emitido.pfx.chopped(1)},
        {"vazio", QByteArray()},
        {"bytes ao acaso", ruido},
        {"início sobrescrito", QByteArray(16, '\xff') + emitido.pfx.mid(16)},
    };
    const QString arquivo = emitido.serialHex + QStringLiteral(".pfx");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(origem, senha), emitido.serialHex);
        reescrever(pasta() + u'/' + arquivo, c.conteudo);
        EXPECT_EQ(carregar(emitido.serialHex).toStdString(),
                  QStringLiteral("O arquivo do certificado \"%1\" não pode ser lido (cortado ou danificado). "
                                 "Importe o certificado novamente.")
                      .arg(arquivo)
                      .toStdString());
        // Nothing of the damage is a password matter.
        EXPECT_TRUE(StoreCertificados(pasta()).protegidos().isEmpty());
    }
    ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(origem, senha), emitido.serialHex);
    EXPECT_EQ(carregar(emitido.serialHex), emitido.serialHex);

    // Imported where it lay under a name of its own, then cut: the serial is not found, and the
    // damaged file is named as the one that may hold it.
    QDir(pasta()).removeRecursively();
    const QString proprio = dir.write(QStringLiteral("store/empresa.pfx"), emitido.pfx);
    ASSERT_EQ(StoreCertificados(pasta()).importarArquivo(proprio, senha), emitido.serialHex);
    reescrever(proprio, emitido.pfx.left(100));
    EXPECT_EQ(
        carregar(emitido.serialHex).toStdString(),
        QStringLiteral("Certificado Série: \"%1\", não encontrado! O arquivo do certificado \"empresa.pfx\" "
                       "não pode ser lido (cortado ou danificado). Importe o certificado novamente.")
            .arg(emitido.serialHex)
            .toStdString());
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
