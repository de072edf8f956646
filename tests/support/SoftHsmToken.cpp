/*
 * Builds one SoftHSM2 token per process in a temporary folder and lets tests steer how it appears
 * to misbehave. The constructor writes the configuration, sets the environment variables, issues
 * two companies' certificates and imports the first with command line tools; the second goes on
 * and off the token on request. The fault methods call no module: they write or remove two small
 * files, one about the token itself and one about another reader or the slot list. The counters
 * query only libraries already loaded in this process.
 */
#include "SoftHsmToken.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// The first path that exists wins. An empty result means none does, which shared() turns into a
// reason for skipping.
QString findModule() {
    for (const char* path :
         {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
          "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so"})
        if (QFile::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    return QString();
}

// Throws unless the tool ends normally with code 0 within 60 seconds. A program that cannot be
// started ends up here too, because waitForFinished() then returns false.
void run(const QString& program, const QStringList& args) {
    QProcess p;
    // Merged so that the exception text below also carries what the tool wrote to standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll())).toStdString());
}

// Opening with WriteOnly truncates, so each call replaces the whole file: a new fault takes the
// place of the one written there before.
void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write the token's files");
}

} // namespace

// Concurrent first calls wait for one construction. A missing module or tool is remembered and not
// looked for again, but when the constructor throws, call_once leaves the flag unset and the next
// call tries anew.
const SoftHsmToken* SoftHsmToken::shared(QString* porQue) {
    static std::once_flag once;
    static std::unique_ptr<SoftHsmToken> token;
    static QString missing;
    std::call_once(once, [] {
        const QString module = findModule();
        if (module.isEmpty())
            missing = QStringLiteral("the SoftHSM2 module (Debian package softhsm2) is not installed");
        else if (QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")).isEmpty())
            missing = QStringLiteral("softhsm2-util (Debian package softhsm2) is not installed");
        else if (QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool")).isEmpty())
            missing = QStringLiteral("pkcs11-tool (Debian package opensc) is not installed");
        else
            token.reset(new SoftHsmToken(module));
    });
    // Written on success too, as an empty text, so a reused string does not keep an earlier
    // reason.
    if (porQue)
        *porQue = missing;
    return token.get();
}

QString SoftHsmToken::removableModule() {
    return QStringLiteral(TARVELIN_TOKEN_REMOVIVEL);
}

unsigned long SoftHsmToken::openSessions() {
    // The module counts them itself; it is asked only when already loaded by the code under test.
    void* modulo = dlopen(TARVELIN_TOKEN_REMOVIVEL, RTLD_NOW | RTLD_NOLOAD);
    if (!modulo)
        return 0;
    // dlsym() gives null when the module does not export the counter, and the result is then 0.
    const auto contar = reinterpret_cast<unsigned long (*)()>(dlsym(modulo, "tarvelin_sessoes_abertas"));
    const unsigned long abertas = contar ? contar() : 0;
    // RTLD_NOLOAD loads nothing, but a successful dlopen() still adds a reference; without this
    // call the library could not be unloaded by its real user.
    dlclose(modulo);
    return abertas;
}

// Asks SoftHSM2 directly through its PKCS#11 function list, not through the removable module. Any
// step that fails leaves the count at 0.
unsigned long SoftHsmToken::tokenSessions() {
    void* modulo = dlopen(QFile::encodeName(findModule()).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!modulo)
        return 0;
    const auto obter = reinterpret_cast<CK_C_GetFunctionList>(dlsym(modulo, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    unsigned long abertas = 0;
    CK_ULONG n = 0;
    // With a null list the call only gives the number of slots holding a token; the second call
    // fills the vector, and sets n to the number of slots returned.
    if (obter && obter(&f) == CKR_OK && f->C_GetSlotList(CK_TRUE, nullptr, &n) == CKR_OK) {
        std::vector<CK_SLOT_ID> slots(n);
        if (f->C_GetSlotList(CK_TRUE, slots.data(), &n) == CKR_OK)
            for (CK_ULONG i = 0; i < n; ++i) {
                // A PKCS#11 label is a fixed field padded with blanks and has no terminating zero,
                // so its size is passed explicitly and the padding trimmed before the comparison.
                CK_TOKEN_INFO info{};
                if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK &&
                    QByteArray(reinterpret_cast<const char*>(info.label), sizeof info.label).trimmed() ==
                        "tarvelin")
                    abertas = info.ulSessionCount;
            }
    }
    dlclose(modulo);
    return abertas;
}

unsigned long SoftHsmToken::logins() {
    void* modulo = dlopen(TARVELIN_TOKEN_REMOVIVEL, RTLD_NOW | RTLD_NOLOAD);
    if (!modulo)
        return 0;
    const auto contar = reinterpret_cast<unsigned long (*)()>(dlsym(modulo, "tarvelin_logins"));
    const unsigned long feitos = contar ? contar() : 0;
    dlclose(modulo);
    return feitos;
}

// The code is written in hexadecimal without a prefix: 0x30 gives "outro-leitor infotoken 30". The
// three methods that write m_faults overwrite each other, so only the last fault set is in force.
void SoftHsmToken::otherReaderFailsTokenInfo(unsigned long ckr) const {
    write(m_faults, "outro-leitor infotoken " + QByteArray::number(static_cast<qulonglong>(ckr), 16) + '\n');
}

void SoftHsmToken::otherReaderRefusesSessions(unsigned long ckr) const {
    write(m_faults, "outro-leitor sessao " + QByteArray::number(static_cast<qulonglong>(ckr), 16) + '\n');
}

void SoftHsmToken::slotListFails(unsigned long ckr) const {
    write(m_faults, "lista " + QByteArray::number(static_cast<qulonglong>(ckr), 16) + '\n');
}

void SoftHsmToken::clearFaults() const {
    QFile::remove(m_faults);
}

// The flag is set only after both imports succeed, so an exception on the way leaves it false. The
// key and certificate share id 02, which pairs them and keeps them apart from the first company's
// id 01.
const CertificateFactory::Issued& SoftHsmToken::secondCompany() const {
    if (m_secondOnToken)
        return m_second;
    const QString key = m_dir.filePath(QStringLiteral("chave2.pem"));
    const QString cert = m_dir.filePath(QStringLiteral("certificado2.pem"));
    write(key, m_second.keyPem);
    write(cert, m_second.certPem);
    for (const auto& [file, type] :
         {std::pair{key, QStringLiteral("privkey")}, std::pair{cert, QStringLiteral("cert")}})
        run(QStringLiteral("pkcs11-tool"),
            {QStringLiteral("--module"), m_module, QStringLiteral("--login"), QStringLiteral("--pin"),
             QString::fromLatin1(pin), QStringLiteral("--write-object"), file, QStringLiteral("--type"), type,
             QStringLiteral("--id"), QStringLiteral("02"), QStringLiteral("--label"),
             QStringLiteral("outra empresa")});
    QFile::remove(key);
    m_secondOnToken = true;
    return m_second;
}

// Does nothing when the second company is not on the token, so it may be called without checking
// first. Only id 02 is deleted.
void SoftHsmToken::removeSecondCompany() const {
    if (!m_secondOnToken)
        return;
    for (const QString& type : {QStringLiteral("privkey"), QStringLiteral("cert")})
        run(QStringLiteral("pkcs11-tool"),
            {QStringLiteral("--module"), m_module, QStringLiteral("--login"), QStringLiteral("--pin"),
             QString::fromLatin1(pin), QStringLiteral("--delete-object"), QStringLiteral("--type"), type,
             QStringLiteral("--id"), QStringLiteral("02")});
    m_secondOnToken = false;
}

// Shares its file with loseHandles() and putBackAfterReset(), so the last of them called decides
// the state. Here the file holds the code alone: 0x32 gives "32".
void SoftHsmToken::pullOut(unsigned long ckr) const {
    write(m_pulledOut, QByteArray::number(static_cast<qulonglong>(ckr), 16));
}

// The added word tells this state from pullOut(): 0x82 gives "82 listado".
void SoftHsmToken::loseHandles(unsigned long ckr) const {
    write(m_pulledOut, QByteArray::number(static_cast<qulonglong>(ckr), 16) + " listado");
}

void SoftHsmToken::putBack() const {
    QFile::remove(m_pulledOut);
}

// The file stays, unlike in putBack(). The counter makes each call's content differ, "reposto 1"
// and then "reposto 2", so a second reset can be told from the first.
void SoftHsmToken::putBackAfterReset() const {
    write(m_pulledOut, "reposto " + QByteArray::number(++m_resets));
}

SoftHsmToken::SoftHsmToken(QString module)
    : m_module(std::move(module)) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create the token's folder");
    const QString tokens = m_dir.filePath(QStringLiteral("tokens"));
    QDir().mkpath(tokens);
    const QString conf = m_dir.filePath(QStringLiteral("softhsm2.conf"));
    write(conf, "directories.tokendir = " + QFile::encodeName(tokens) +
                    "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // Read by the module in this process (when first loaded) and by the tools started below.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(conf));
    // The pulling-out module passes its calls to this one, and pulls the token out while this
    // file exists.
    m_pulledOut = m_dir.filePath(QStringLiteral("retirado"));
    qputenv("TARVELIN_TOKEN_MODULO", QFile::encodeName(m_module));
    qputenv("TARVELIN_TOKEN_RETIRADO", QFile::encodeName(m_pulledOut));
    // ... and fails one slot, or the module, as this file tells while it exists.
    m_faults = m_dir.filePath(QStringLiteral("falhas"));
    qputenv("TARVELIN_TOKEN_FALHAS", QFile::encodeName(m_faults));

    m_issued = m_factory.company("1234");
    CertificateFactory::Options outra;
    outra.commonName = QStringLiteral("OUTRA EMPRESA LTDA:44555666000199");
    outra.otherNameCnpj = "44555666000199";
    // Only issued here; it reaches the token when secondCompany() is called.
    m_second = m_factory.issue(outra, "1234");
    const QString key = m_dir.filePath(QStringLiteral("chave.pem"));
    const QString cert = m_dir.filePath(QStringLiteral("certificado.pem"));
    write(key, m_issued.keyPem);
    write(cert, m_issued.certPem);

    // The token must be initialised before the imports, which log in with the PIN set here. With
    // --free the tool picks an uninitialised slot itself, so no slot number is needed.
    run(QStringLiteral("softhsm2-util"),
        {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"),
         QStringLiteral("tarvelin"), QStringLiteral("--pin"), QString::fromLatin1(pin),
         QStringLiteral("--so-pin"), QString::fromLatin1(soPin)});
    for (const auto& [file, type] :
         {std::pair{key, QStringLiteral("privkey")}, std::pair{cert, QStringLiteral("cert")}})
        run(QStringLiteral("pkcs11-tool"),
            {QStringLiteral("--module"), m_module, QStringLiteral("--login"), QStringLiteral("--pin"),
             QString::fromLatin1(pin), QStringLiteral("--write-object"), file, QStringLiteral("--type"), type,
             QStringLiteral("--id"), QStringLiteral("01"), QStringLiteral("--label"),
             QStringLiteral("empresa")});
    // The key was only needed for the import: what stays is on the token.
    QFile::remove(key);
}
