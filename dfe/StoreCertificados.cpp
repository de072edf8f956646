/*
 * Finds PFX certificates in one folder, opens them with whichever password works, and explains in
 * Portuguese why one does not open. Lookup by serial number lists the folder, then tries each file
 * with its stored password, the caller's extra one and none. The listing and reason methods repeat
 * those attempts and sort failures by the error the PKCS#12 reader reports. Importing runs the
 * other way: check the PFX, encipher the password, then write both files. An object holds just the
 * folder path, so each call reads the disk afresh; the cipher is shared by the whole process
 * behind a mutex and has to be set before passwords can be stored or read.
 */
#include "StoreCertificados.h"

#include "FiscalDFeException.h"
#include "Pkcs12.h"
#include "SaveFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

std::mutex cifraMutex;
// The caller must hold cifraMutex while using the returned reference. Being a function-local
// static, the cipher is built on first use, whatever order other globals start in.
StoreCertificados::Cifra& cifraGlobal() {
    static StoreCertificados::Cifra cifra;
    return cifra;
}

// Hands out a copy, so the lock is released before the cipher runs and a later DefinirCifra cannot
// change it halfway through a call.
StoreCertificados::Cifra cifraAtual() {
    const std::lock_guard lock(cifraMutex);
    return cifraGlobal();
}

// The cipher carries characters 1 to 254; the password's UTF-8 bytes, read one per character, are
// always in that range (UTF-8 never uses 0xFF), so any password survives the round trip.
QString paraCifra(const QString& senha) {
    return QString::fromLatin1(senha.toUtf8());
}
// Exact reverse of paraCifra: "ç" is enciphered as the two characters U+00C3 U+00A7, and toLatin1
// turns them back into the bytes C3 A7 before they are decoded as UTF-8.
QString daCifra(const QString& texto) {
    return QString::fromUtf8(texto.toLatin1());
}

// A file that cannot be opened and an empty one both give an empty array; callers treat the two
// alike.
QByteArray lerArquivo(const QString& arquivo) {
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stored password is the cipher of a password: two hex digits per byte and a seed. Anything
// larger is no password file, and is refused without being read.
constexpr qint64 maiorArquivoSenha = 16 * 1024;

} // namespace

void StoreCertificados::DefinirCifra(Cifra cifra) {
    const std::lock_guard lock(cifraMutex);
    cifraGlobal() = std::move(cifra);
}

StoreCertificados::StoreCertificados(QString pasta)
    : m_pasta(std::move(pasta)) {}

QStringList StoreCertificados::arquivos() const {
    QStringList files;
    // Subfolders are not searched. The patterns ignore case, so "A.PFX" is found too.
    QDirIterator it(m_pasta, {QStringLiteral("*.pfx"), QStringLiteral("*.p12")},
                    QDir::Files | QDir::Readable);
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order; sorting makes porNumeroSerie settle on the same file each
    // time when two hold the same serial.
    files.sort();
    return files;
}

StoreCertificados::SenhaGuardada StoreCertificados::senhaGuardada(const QString& arquivo) const {
    const QFileInfo lado(arquivoSenha(arquivo));
    // Checked before the cipher, so a missing password file is reported as Ausente even when no
    // cipher is set.
    if (!lado.exists())
        return {SenhaGuardada::Ausente, {}};
    const Cifra cifra = cifraAtual();
    if (!cifra)
        return {SenhaGuardada::Ilegivel, {}};
    if (!lado.isFile() || lado.size() > maiorArquivoSenha)
        return {SenhaGuardada::Ilegivel, {}};
    QFile f(lado.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {SenhaGuardada::Ilegivel, {}};
    // The read is bounded as well, in case the file grows after its size was checked. Trimming
    // drops a line end around the cipher text.
    const QByteArray cifrada = f.read(maiorArquivoSenha + 1).trimmed();
    if (cifrada.isEmpty())
        return {SenhaGuardada::Ilegivel, {}};
    try {
        return {SenhaGuardada::Lida, daCifra(cifra(QStringLiteral("D"), QString::fromLatin1(cifrada)))};
    } catch (const std::exception&) {
        // Cut short or not a cipher text at all.
        return {SenhaGuardada::Ilegivel, {}};
    }
}

std::optional<CertificateWithKey> StoreCertificados::abrir(const QString& arquivo,
                                                           const QString& senhaExtra) const {
    const QByteArray pfx = lerArquivo(arquivo);
    if (pfx.isEmpty())
        return std::nullopt;
    QList<QString> senhas;
    if (const SenhaGuardada guardada = senhaGuardada(arquivo); guardada.estado == SenhaGuardada::Lida)
        senhas << guardada.senha;
    if (!senhaExtra.isEmpty())
        senhas << senhaExtra;
    // The empty password goes last, for files that have none; it also guarantees at least one
    // attempt.
    senhas << QString();
    for (const QString& senha : senhas) {
        CertificateWithKey::Error erro;
        if (auto cert = CertificateWithKey::fromPkcs12(pfx, senha.toUtf8(), erro))
            return cert;
        // Only a wrong password is worth another try; any other error concerns the file itself, so
        // the remaining passwords are skipped.
        if (erro != CertificateWithKey::Error::WrongPassword)
            return std::nullopt;
    }
    return std::nullopt;
}

// The serial must match serialHex exactly, letter case included. Files are opened one after
// another until one matches, and those that do not open are passed over.
std::optional<CertificateWithKey> StoreCertificados::porNumeroSerie(const QString& serie,
                                                                    const QString& senhaExtra) const {
    for (const QString& arquivo : arquivos())
        if (auto cert = abrir(arquivo, senhaExtra); cert && cert->serialHex() == serie)
            return cert;
    return std::nullopt;
}

QStringList StoreCertificados::protegidos(const QString& senhaExtra) const {
    QStringList lista;
    for (const QString& arquivo : arquivos()) {
        if (abrir(arquivo, senhaExtra))
            continue;
        // Only a real PFX that refuses the password counts; other files are not certificates.
        CertificateWithKey::Error erro;
        // Only the error matters here; the empty password serves to make a protected file answer
        // WrongPassword.
        CertificateWithKey::fromPkcs12(lerArquivo(arquivo), QByteArray(), erro);
        if (erro == CertificateWithKey::Error::WrongPassword)
            lista << arquivo;
    }
    return lista;
}

QStringList StoreCertificados::danificados() const {
    QStringList lista;
    for (const QString& arquivo : arquivos()) {
        // A file cut to nothing reads as empty; a cut or overwritten one is no PKCS#12 structure.
        CertificateWithKey::Error erro;
        const QByteArray pfx = lerArquivo(arquivo);
        // `erro` is read only after fromPkcs12 has filled it, since an empty file ends the test
        // early. A file that merely refuses the empty password gives WrongPassword and is not
        // listed.
        if (pfx.isEmpty() || (!CertificateWithKey::fromPkcs12(pfx, QByteArray(), erro) &&
                              erro == CertificateWithKey::Error::NotPkcs12))
            lista << arquivo;
    }
    return lista;
}

QString StoreCertificados::motivoDanificado(const QString& arquivo) {
    return QStringLiteral("O arquivo do certificado \"%1\" não pode ser lido (cortado ou danificado). "
                          "Importe o certificado novamente.")
        .arg(QFileInfo(arquivo).fileName());
}

QString StoreCertificados::motivoProtegido(const QString& arquivo) const {
    const QString nome = QFileInfo(arquivo).fileName();
    const QString lado = QFileInfo(arquivoSenha(arquivo)).fileName();
    // Must come before the state is looked at: senhaGuardada also answers Ilegivel when there is
    // no cipher, and the last message would then blame the password file.
    if (!cifraAtual())
        return QStringLiteral("A senha guardada do certificado \"%1\" não pode ser lida: a chave de cifra "
                              "da instalação não está configurada.")
            .arg(nome);
    if (senhaGuardada(arquivo).estado == SenhaGuardada::Ausente)
        return QStringLiteral("O certificado \"%1\" não tem a senha guardada (falta o arquivo \"%2\"). "
                              "Importe o arquivo novamente.")
            .arg(nome, lado);
    // Damaged, too large, or written under another installation's key: what it holds, if anything,
    // does not open the certificate.
    return QStringLiteral("A senha guardada do certificado \"%1\" não pode ser lida (arquivo \"%2\" "
                          "danificado ou de outra instalação). Importe o arquivo novamente.")
        .arg(nome, lado);
}

QString StoreCertificados::motivoNaoEncontrado(const QString& serie, const QString& senhaExtra,
                                               bool* doArquivoDaSerie) const {
    // Each file with the reason it did not open, in the folder's order.
    QList<std::pair<QString, QString>> lista;
    for (const QString& arquivo : protegidos(senhaExtra))
        lista.append({arquivo, motivoProtegido(arquivo)});
    for (const QString& arquivo : danificados())
        lista.append({arquivo, motivoDanificado(arquivo)});
    // Pairs sort by path first, which mixes protected and damaged files back into the order of
    // arquivos().
    std::sort(lista.begin(), lista.end());
    if (doArquivoDaSerie)
        *doArquivoDaSerie = false;
    // An imported file is named by its serial: that one is surely the certificate asked for.
    for (const auto& [arquivo, motivo] : lista)
        if (QFileInfo(arquivo).completeBaseName().compare(serie, Qt::CaseInsensitive) == 0) {
            // completeBaseName drops only the last suffix, so "0A1B.pfx" matches the serial
            // "0a1b"; this reason is returned alone, without those of other files.
            if (doArquivoDaSerie)
                *doArquivoDaSerie = true;
            return motivo;
        }
    QStringList motivos;
    for (const auto& item : lista)
        motivos << item.second;
    return motivos.join(u' ');
}

QString StoreCertificados::importar(const QByteArray& pfx, const QString& senha,
                                    const QString& arquivoOrigem) const {
    CertificateWithKey::Error erro;
    const auto cert = CertificateWithKey::fromPkcs12(pfx, senha.toUtf8(), erro);
    // Every error throws, so past this switch `cert` holds a certificate and can be dereferenced.
    switch (erro) {
    case CertificateWithKey::Error::NotPkcs12:
        throw EFiscalDFeException(
            QStringLiteral("O arquivo não é um certificado digital (PFX) válido. Nada foi gravado."));
    case CertificateWithKey::Error::WrongPassword:
        throw EFiscalDFeException(QStringLiteral("Senha do certificado incorreta. Nada foi gravado."));
    case CertificateWithKey::Error::NoPrivateKey:
        throw EFiscalDFeException(
            QStringLiteral("O arquivo não contém a chave privada do certificado. Nada foi gravado."));
    case CertificateWithKey::Error::None:
        break;
    }
    const Cifra cifra = cifraAtual();
    if (!cifra)
        throw EFiscalDFeException(
            QStringLiteral("A chave de cifra da instalação não está configurada. Nada foi gravado."));
    QString cifrada;
    try {
        // Enciphered before anything is written, so a failing cipher leaves the folder untouched.
        cifrada = cifra(QStringLiteral("E"), paraCifra(senha));
    } catch (const std::exception& e) {
        throw EFiscalDFeException(QStringLiteral("Não foi possível cifrar a senha do certificado (%1). "
                                                 "Nada foi gravado.")
                                      .arg(mensagemDe(e)));
    }
    const QString serie = cert->serialHex();
    const QFileInfo origem(arquivoOrigem);
    // Folders are compared, not path texts, so a relative path to the store also counts. Without
    // this, importing "empresa.pfx" from the folder itself would add a second copy named by its
    // serial.
    const bool jaNaPasta = !arquivoOrigem.isEmpty() && origem.exists() &&
                           QDir(origem.absolutePath()) == QDir(QFileInfo(m_pasta).absoluteFilePath());
    const QString destino =
        jaNaPasta ? origem.absoluteFilePath() : QDir(m_pasta).filePath(serie + QStringLiteral(".pfx"));
    try {
        // Rewritten even when it already lies in the folder: a file copied there by hand keeps the
        // mode it was given, and the folder's files are owner-only.
        saveFilePrivately(destino, pfx);
        // Comes second, so no password is stored for a PFX that failed to be saved. Latin-1
        // matches how senhaGuardada reads it back.
        saveFilePrivately(arquivoSenha(destino), cifrada.toLatin1());
    } catch (const std::exception& e) {
        throw EFiscalDFeException(mensagemDe(e));
    }
    return serie;
}

QString StoreCertificados::importarArquivo(const QString& arquivo, const QString& senha) const {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalDFeException(QStringLiteral("Não foi possível ler o arquivo do certificado %1.")
                                      .arg(QFileInfo(arquivo).fileName()));
    // Passing the path along lets importar recognise a file already in the folder and keep its
    // name.
    return importar(f.readAll(), senha, arquivo);
}
