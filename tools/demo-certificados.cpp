// Makes the demonstration's certificates once: a CA of its own, the SEFAZ stand-in's server
// certificate issued by it, and the demo company's PFX, with the SQL that stores that PFX on the
// company as the company registration would.

#include "CertificateFactory.h"
#include "CommandLine.h"
#include "EmpresaComCertificado.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

const char* usage = "demo-certificados: the demonstration's CA, SEFAZ server certificate and company PFX.\n"
                    "  --out DIR          where the files go (ca.pem, sefaz.pem, sefaz.key, empresa.pfx,\n"
                    "                     empresa.sql)\n"
                    "  --empresa ID       the company's id on the application server\n"
                    "  --cnpj DIGITS      the company's CNPJ (14 digits)\n"
                    "  --razao TEXT       the company's name, as the certificate shows it\n"
                    "  --senha TEXT       the PFX's password\n"
                    "  --chave-senha KEY  the installation's key for certificate passwords\n";

// Opening with WriteOnly truncates, so an earlier run's file is replaced. A write that takes fewer
// bytes than given counts as a failure, just as a failed open does; an empty array succeeds, 0 ==
// 0.
bool gravar(const QString& caminho, const QByteArray& dados) {
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString saida, cnpj, razao, senha, chaveSenha;
    int empresa = 0;
    standin::CommandLine cl("demo-certificados", usage);
    cl.text("--out", saida);
    cl.number("--empresa", empresa, 1, 1000000);
    cl.text("--cnpj", cnpj);
    cl.text("--razao", razao);
    cl.text("--senha", senha);
    cl.text("--chave-senha", chaveSenha);
    // A code of zero or more ends the program with that exit code; a negative one means the
    // options were read and the run goes on.
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    QTextStream erro(stderr);
    // empresa starts at 0, below the accepted range of 1 to 1000000, so 0 here means the option
    // was not given.
    if (saida.isEmpty() || empresa <= 0 || cnpj.size() != 14 || razao.isEmpty() || senha.isEmpty() ||
        chaveSenha.isEmpty()) {
        erro << "demo-certificados: --out, --empresa, --cnpj, --razao, --senha and --chave-senha are "
                "required\n";
        return 2;
    }
    // The result is not tested here: if the folder cannot be made, the first gravar fails and the
    // run ends with 1.
    QDir().mkpath(saida);
    const QDir dir(saida);
    // Both certificates must come from this one object, since ca.pem is the issuer that a client
    // needs to verify them.
    const CertificateFactory ca(QStringLiteral("AC DEMONSTRACAO TARVELIN"));
    CertificateFactory::Options servidor;
    servidor.commonName = QStringLiteral("localhost");
    // TLS clients match a host name against the DNS entries and a literal address against the IP
    // entries, so each way of reaching the server needs its own.
    servidor.dnsNames = {QStringLiteral("localhost")};
    servidor.ipAddresses = {QStringLiteral("127.0.0.1")};
    servidor.serverAuth = true;
    servidor.clientAuth = false;
    // The second argument is the PFX password; only the PEM certificate and key of this result are
    // written, so "x" protects no file.
    const CertificateFactory::Issued sefaz = ca.issue(servidor, "x");
    CertificateFactory::Options opcoes;
    // For example, "EMPRESA TESTE" and "12345678000195" give "EMPRESA TESTE:12345678000195".
    opcoes.commonName = razao + u':' + cnpj;
    opcoes.otherNameCnpj = cnpj.toLatin1();
    const CertificateFactory::Issued pfx = ca.issue(opcoes, senha.toUtf8());
    // The && chain stops at the first failed write and leaves the earlier files in place: if
    // sefaz.key fails, ca.pem and sefaz.pem remain. The SQL takes the same pfx and senha as
    // empresa.pfx, so the two agree.
    const bool ok = gravar(dir.filePath(QStringLiteral("ca.pem")), ca.caPem()) &&
                    gravar(dir.filePath(QStringLiteral("sefaz.pem")), sefaz.certPem) &&
                    gravar(dir.filePath(QStringLiteral("sefaz.key")), sefaz.keyPem) &&
                    gravar(dir.filePath(QStringLiteral("empresa.pfx")), pfx.pfx) &&
                    gravar(dir.filePath(QStringLiteral("empresa.sql")),
                           sqlEmpresaComCertificado(empresa, pfx, senha, chaveSenha,
                                                    QStringLiteral("2026-01-01 00:00:00"))
                               .toUtf8());
    if (!ok) {
        erro << "demo-certificados: cannot write in " << saida << "\n";
        return 1;
    }
    // Mode 0600 on Unix; the file must already exist, so this follows the writes.
    QFile::setPermissions(dir.filePath(QStringLiteral("sefaz.key")), QFile::ReadOwner | QFile::WriteOwner);
    return 0;
}
