#include "Registro.h"
#include "RegistroMemoria.h"
#include "TempDir.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

struct Caso {
    const char* nome;
    const char* texto;
    const char* segredo;
    const char* mantido; // what must still be readable around the secret
};

// Every way a secret has reached a message of the program: INI lines, server answers with the user
// row, HTTP headers, addresses with an account, certificate files read as text or Base64.
const Caso casos[] = {
    {"ini", "[ServidorAplicacao]\r\nSenha=s3gr3do-do-servidor\r\nHost=srv", "s3gr3do-do-servidor",
     "Host=srv"},
    {"chave", "ChaveCriptografia=ChaveDaCasa", "ChaveDaCasa", "ChaveCriptografia="},
    {"cert", "Falha: SenhaCertificado = 'pfx-pass-77'; tente de novo", "pfx-pass-77", "tente de novo"},
    {"json", R"([{"KVUSU_ID":7,"KVUSU_SENHA":"0A1B2C3D4E","KVUSU_NOME":"Ana"}])", "0A1B2C3D4E", "Ana"},
    {"json-escapado", R"({"password":"a\"b-segredo"})", "segredo", "password"},
    {"json-numero", R"({"senha": 918273645})", "918273645", "senha"},
    {"cabecalho", "Accept: */*\r\nAuthorization: Basic dGFydmVsaW46c2VncmVkbw==\r\nHost: x",
     "dGFydmVsaW46c2VncmVkbw==", "Host: x"},
    {"cabecalho-proxy", "Proxy-Authorization: Digest username=u, response=abcdef0123", "abcdef0123", "Proxy"},
    {"basic-solto", "enviado com Basic dGFydmVsaW46c2VncmVkbw== ao servidor",
     "dGFydmVsaW46c2VncmVkbw==", "ao servidor"},
    {"bearer", "token Bearer eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl", "eyJhbGciOi", "token"},
    {"endereco", "https://tarvelin:s3nh4-url@127.0.0.1:8893/datasnap", "s3nh4-url", "127.0.0.1:8893"},
    {"consulta", "GET /x?user=ana&pwd=q1w2e3r4&ok=1", "q1w2e3r4", "ok=1"},
    {"pfx-base64",
     "PFX: "
     "MIIKQQIBAzCCCgcGCSqGSIb3DQEHAaCCCfgEggn0MIIJ8DCCBKcGCSqGSIb3DQEHBqCCBJgwggSUAgEAMIIEjQYJKoZIhvcNAQcB",
     "MIIKQQIBAzCCCgcGCSqGSIb3DQEHAaCCCfgEggn0", "PFX:"},
};

TEST(Registro, NoSecretKindReachesTheLog) {
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        RegistroMemoria registro;
        registro.registrar(NivelRegistro::Erro, QStringLiteral("teste"), QString::fromUtf8(c.texto));
        ASSERT_EQ(registro.linhas().size(), 1);
        const QString linha = registro.linhas().first();
        EXPECT_FALSE(linha.contains(QString::fromUtf8(c.segredo))) << linha.toStdString();
        EXPECT_TRUE(linha.contains(QString::fromUtf8(c.mantido))) << linha.toStdString();
        EXPECT_FALSE(linha.contains(u'\n')) << "one event, one line";
    }
}

TEST(Registro, RawCertificateBytesAndOrdinaryTextInTheFile) {
    TempDir dir;
    const QString caminho = dir.file(QStringLiteral("dados/Tarvelin.log")); // its folder made when missing
    RegistroArquivo registro(caminho);
    // A PFX read as text: DER bytes with readable fragments (a friendly name) among them.
    QByteArray der("\x30\x82\x0a\x41\x02\x01\x03\x30", 8);
    der += "EMPRESA ALFA LTDA:12345678000195";
    der += QByteArray("\x00\x01\x02\xff", 4);
    registro.registrar(NivelRegistro::Aviso, QStringLiteral("certificado"), QString::fromLatin1(der));
    registro.registrar(NivelRegistro::Info, QStringLiteral("getID"),
                       QStringLiteral("Sequência recusada: \"GERA_ID;DROP\". E-mail ou senha inválido!"));

    const QString texto = QString::fromUtf8(TempDir::read(caminho));
    const QStringList linhas = texto.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(linhas.size(), 2) << texto.toStdString();
    EXPECT_TRUE(linhas[0].contains(QStringLiteral("[dados binários omitidos]"))) << linhas[0].toStdString();
    EXPECT_FALSE(texto.contains(QChar(0x82)));
    EXPECT_FALSE(texto.contains(QLatin1String("12345678000195"))) << "nothing of the bytes is kept";
    EXPECT_TRUE(
        linhas[1].contains(QStringLiteral("Sequência recusada: \"GERA_ID;DROP\". E-mail ou senha inválido!")))
        << "ordinary text passes whole";
    EXPECT_TRUE(linhas[1].contains(QLatin1String("INFO getID:")));
    EXPECT_EQ(QFile::permissions(caminho) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

} // namespace
