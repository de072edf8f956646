#include "InstallationSettings.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

namespace {

struct Definition {
    InstallationSettings::Key key;
    const char* section;
    const char* name;
    const char* defaultValue;
};

using K = InstallationSettings::Key;

// Every installation setting, once: its place in the file and the value it has when absent.
constexpr Definition definitions[] = {
    {K::AppServerHost, "ServidorAplicacao", "Host", "localhost"},
    {K::AppServerPort, "ServidorAplicacao", "Porta", "8893"},
    {K::AppServerUser, "ServidorAplicacao", "Usuario", ""},
    {K::AppServerPassword, "ServidorAplicacao", "Senha", ""},
    // A hung server must not hold a worker for ever, yet reports may take minutes to render.
    {K::AppServerTimeoutSeconds, "ServidorAplicacao", "TempoLimiteSegundos", "600"},
    {K::CaFile, "Seguranca", "ArquivoCA", ""},
    {K::CipherKey, "Seguranca", "ChaveCriptografia", "Tarvelin"},
    {K::SmtpHost, "SMTP", "Host", ""},
    {K::SmtpPort, "SMTP", "Porta", "587"},
    {K::SmtpUser, "SMTP", "Usuario", ""},
    {K::SmtpPassword, "SMTP", "Senha", ""},
    {K::SmtpSender, "SMTP", "Remetente", ""},
    // The firm's web site (https), whose verification page activates new accounts.
    {K::WebSiteAddress, "Site", "Endereco", ""},
    {K::InternetCheck1, "Internet", "Endereco1", "https://www.google.com/"},
    {K::InternetCheck2, "Internet", "Endereco2", ""},
    {K::InternetCheck3, "Internet", "Endereco3", ""},
    {K::DataRoot, "Pastas", "Dados", ""},
    // Folder of PFX files that stands for the certificate store; empty: "certificados" in the data folder.
    {K::CertificateStore, "Seguranca", "PastaCertificados", ""},
    // The publisher's PEM public key (its line breaks may be dropped); without it no update is
    // ever installed, since nothing could prove where a package came from.
    {K::UpdatePublicKey, "Atualizacao", "ChavePublica", ""},
    // Bound of an update package's unpacked size, so a crafted archive cannot fill the disk.
    {K::UpdateMaxMegabytes, "Atualizacao", "LimiteMB", "512"},
    // Deciphers the company certificate's password; it must equal the key the company
    // registration enciphers it with.
    {K::CertificatePasswordKey, "Seguranca", "ChaveSenhaCertificado", "pEr#4731"},
    // The national portal's address and the maker's page that Zededa opens: no built-in values,
    // so an installation that names neither opens nothing.
    {K::PortalAddress, "Portal", "EnderecoPortal", ""},
    {K::PortalMakerPage, "Portal", "PaginaFabricante", ""},
    // How long Zededa may take before it gives up, the management window waiting for it meanwhile:
    // long enough for a person to answer the portal's check.
    {K::PortalTimeoutSeconds, "Portal", "TempoLimiteSegundos", "300"},
    // The companies (ids, comma-separated) whose DF-e management lists start on 01/01/2023.
    {K::ManagementCompaniesFrom2023, "GerenciarDFe", "EmpresasDesde2023", "61,63"},
    // Where the application server publishes the documents its reports render; empty: HTTPS on the
    // application server's host and port, path "/Documents/Temp/".
    {K::DocumentsBaseAddress, "ServidorAplicacao", "EnderecoDocumentos", ""},
    // The stock window lists items of notes registered on or after this day (day.month.year).
    {K::StockListCutOff, "ControleEstoque", "DataCorte", "01.10.2021"},
    // The PKCS#11 module (a .so file) through which the firm's tokens or cards (A3 certificates) are
    // reached; none is built in, since each token maker ships its own.
    {K::Pkcs11Module, "Seguranca", "ModuloPKCS11", ""},
    // The program the main window's "Suporte remoto" starts; a relative path is taken from the
    // program's folder. The default is the support program the firm's installations have always
    // shipped beside the program; an installation without it names its own here.
    {K::RemoteSupportProgram, "SuporteRemoto", "Programa", "TeamViewerQS.exe"},
};

const Definition& definition(K key) {
    for (const Definition& d : definitions)
        if (d.key == key)
            return d;
    std::abort(); // every Key has a row above
}

} // namespace

QString InstallationSettings::programFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString InstallationSettings::locate() {
    const QString fromEnv = qEnvironmentVariable("TARVELIN_INSTALACAO");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString besideProgram = QDir(programFolder()).filePath(QLatin1String(fileName));
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QLatin1String(fileName));
}

InstallationSettings::InstallationSettings(const QString& path)
    : m_path(path)
    , m_ini(path) {}

QString InstallationSettings::value(Key key) const {
    const Definition& d = definition(key);
    return m_ini.ReadString(QLatin1String(d.section), QLatin1String(d.name),
                            QString::fromUtf8(d.defaultValue));
}

QString InstallationSettings::defaultValue(Key key) {
    return QString::fromUtf8(definition(key).defaultValue);
}

int InstallationSettings::intValue(Key key) const {
    const Definition& d = definition(key);
    return m_ini.ReadInteger(QLatin1String(d.section), QLatin1String(d.name),
                             QByteArray(d.defaultValue).toInt());
}

void InstallationSettings::setValue(Key key, const QString& value) {
    const Definition& d = definition(key);
    if (!QFileInfo::exists(m_path)) {
        // Created empty and owner-only first: the atomic save keeps the permissions of the file it
        // replaces, so the account never sits in a file others can read, not even for a moment.
        const QString pasta = QFileInfo(m_path).absolutePath();
        QFile novo(m_path);
        if (!QDir().mkpath(pasta) || !novo.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw Exception(
                QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(m_path, novo.errorString()));
    }
    m_ini.WriteString(QLatin1String(d.section), QLatin1String(d.name), value);
}

QString InstallationSettings::avisoDePermissoes(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    constexpr auto outros = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (!(info.permissions() & outros))
        return QString();
    return QStringLiteral("O arquivo de instalação %1 pode ser lido por outros usuários deste computador e "
                          "guarda a conta do servidor de aplicação em texto claro.\rRestrinja o acesso a ele "
                          "ao usuário que executa o programa (permissão 600).")
        .arg(QDir::toNativeSeparators(info.absoluteFilePath()));
}

QStringList InstallationSettings::internetCheckAddresses() const {
    QStringList addresses;
    for (Key k : {Key::InternetCheck1, Key::InternetCheck2, Key::InternetCheck3}) {
        const QString a = value(k).trimmed();
        if (!a.isEmpty())
            addresses << a;
    }
    return addresses;
}

QString InstallationSettings::dataRoot() const {
    const QString configured = value(Key::DataRoot).trimmed();
    if (!configured.isEmpty())
        return QDir(configured).absolutePath();
    const QString program = programFolder();
    if (QFileInfo(program).isWritable())
        return program;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}
