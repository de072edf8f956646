/*
 * Keeps the settings of a fiscal component in sections and passes the library, connection and
 * certificate settings on to the component's SSL facade, which is reached through the
 * configuration's owner. The services table joins two sections: the web-service section loads it
 * from the file that the files section names, and falls back to a resource built into the program.
 * Default folders and the order of folder levels are worked out at first use and then stored, so
 * the settings they derive from must be in place before that. Storage and download paths all pass
 * through GetPath, which also creates the folders.
 */
#include "FiscalDFeConfiguracoes.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalText.h"
#include "InstallationSettings.h"
#include "SafePath.h"
#include "TDFeSSL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>

namespace {

// The program's folder of local files, with a trailing separator: the one the caller set, else the
// program's own folder (never the working folder, which depends on how the program was started).
QString pastaDoPrograma(const QString& pastaDados) {
    QString root =
        pastaDados.trimmed().isEmpty() ? InstallationSettings::programFolder() : pastaDados.trimmed();
    if (!root.endsWith(u'/'))
        root += u'/';
    return root;
}

// A blank path stays empty instead of becoming "/", which would point at the root of the disk. "
// Docs " becomes "Docs/", and "Docs/" is left as it is.
QString comSeparador(const QString& path) {
    QString p = path.trimmed();
    if (!p.isEmpty() && !p.endsWith(u'/'))
        p += u'/';
    return p;
}

// One named choice of libraries with the three parts it stands for.
struct Conjunto {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
};

// Read in both directions: SetSSLLib goes from the name to the parts, recalcularSSLLib from the
// parts to the name. Each row therefore needs its own combination of parts. libCustom has no row,
// because it stands for any combination not listed here.
constexpr std::array<Conjunto, 5> conjuntos{{
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomDelphiSoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy,
     TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2},
}};

} // namespace

// Null while the configuration has no owner, so every setter tests the result before using it.
TDFeSSL* TSecaoConf::ssl() const {
    return m_dono.Owner() ? &m_dono.Owner()->SSL() : nullptr;
}

TFiscalDFe* TSecaoConf::componente() const {
    return m_dono.Owner();
}

// ---- Geral

void TGeralConf::SetSSLLib(TSSLLib value) {
    // Holds recalcularSSLLib off while the parts change one by one, since a half-changed set would
    // be named libCustom or match another row. The flag must come back on the exception path too,
    // or later changes of a single part would no longer update the name.
    m_calcSSLLib = false;
    try {
        for (const Conjunto& c : conjuntos)
            if (c.lib == value) {
                SetSSLCryptLib(c.crypt);
                SetSSLHttpLib(c.http);
                SetSSLXmlSignLib(c.xmlSign);
            }
    } catch (...) {
        m_calcSSLLib = true;
        throw;
    }
    // A value without a row, such as libCustom, leaves the three parts alone and only the name is
    // recorded.
    m_calcSSLLib = true;
    m_sslLib = value;
}

void TGeralConf::recalcularSSLLib() {
    if (!m_calcSSLLib)
        return;
    // Starts from libCustom and lets a full match replace it. cryWinCrypt, httpWinHttp and
    // xsLibXml2 give libWinCrypt; change only the first to cryOpenSSL and no row matches, so
    // libCustom stays.
    m_sslLib = TSSLLib::libCustom;
    for (const Conjunto& c : conjuntos)
        if (c.crypt == m_crypt && c.http == m_http && c.xmlSign == m_xmlSign)
            m_sslLib = c.lib;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
    if (TDFeSSL* s = ssl())
        s->SetSSLCryptLib(value); // a refused library raises before anything changes here
    m_crypt = value;
    recalcularSSLLib();
}

// The facade goes first here and in SetSSLXmlSignLib as well: if it throws, neither the stored
// part nor the derived name has moved.
void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
    if (TDFeSSL* s = ssl())
        s->SetSSLHttpLib(value);
    m_http = value;
    recalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
    if (TDFeSSL* s = ssl())
        s->SetSSLXmlSignLib(value);
    m_xmlSign = value;
    recalcularSSLLib();
}

int TGeralConf::FormaEmissaoCodigo() const {
    return TipoEmissaoParaTexto(FormaEmissao).toInt();
}

QString TGeralConf::FormatoAlerta() const {
    // One mark is enough: "Erro: %MSG%" is used as stored, while "Erro" alone gives the default.
    // The stored text itself is not changed.
    for (const char* marca : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (m_formatoAlerta.contains(QLatin1String(marca)))
            return m_formatoAlerta;
    return QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
}

// ---- WebServices

void TWebServicesConf::SetUF(const QString& value) {
    // The state and its numeric code change together or not at all, so UF() and UFCodigo() keep
    // describing the same state, beginning with SP and 35.
    const int codigo = SiglaParaCUF(value);
    if (codigo < 0)
        return;
    m_uf = value;
    m_ufCodigo = codigo;
}

void TWebServicesConf::SetProxyHost(const QString& value) {
    // An equal value ends here and the facade is not touched. The other proxy settings, the
    // time-outs and the SSL type follow the same pattern.
    if (value == m_proxyHost)
        return;
    m_proxyHost = value;
    if (TDFeSSL* s = ssl())
        s->ProxyHost = value;
}

void TWebServicesConf::SetProxyPort(const QString& value) {
    if (value == m_proxyPort)
        return;
    m_proxyPort = value;
    if (TDFeSSL* s = ssl())
        s->ProxyPort = value;
}

void TWebServicesConf::SetProxyUser(const QString& value) {
    if (value == m_proxyUser)
        return;
    m_proxyUser = value;
    if (TDFeSSL* s = ssl())
        s->ProxyUser = value;
}

void TWebServicesConf::SetProxyPass(const QString& value) {
    if (value == m_proxyPass)
        return;
    m_proxyPass = value;
    if (TDFeSSL* s = ssl())
        s->ProxyPass = value;
}

// Has no equality test, so the facade receives the path on each call, even an unchanged one.
void TWebServicesConf::SetArquivoCA(const QString& value) {
    m_arquivoCA = value;
    if (TDFeSSL* s = ssl())
        s->ArquivoCA = value;
}

void TWebServicesConf::SetTimeOut(int value) {
    if (value == m_timeOut)
        return;
    m_timeOut = value;
    if (TDFeSSL* s = ssl())
        s->TimeOut = value;
}

void TWebServicesConf::SetTimeOutPorThread(bool value) {
    if (value == m_timeOutPorThread)
        return;
    // The facade is told before the field changes. If it throws, the old value remains, and a
    // second attempt is not stopped by the equality test above.
    if (TDFeSSL* s = ssl())
        s->SetTimeOutPorThread(value);
    m_timeOutPorThread = value;
}

void TWebServicesConf::SetSSLType(TSSLType value) {
    if (value == m_sslType)
        return;
    m_sslType = value;
    if (TDFeSSL* s = ssl())
        s->SSLType = value;
}

QByteArray TWebServicesConf::LerParamsDoArquivoIni() {
    const QString ini = m_dono.Arquivos().IniServicos().trimmed();
    QFile f(ini);
    // No path, a missing file and a file that cannot be opened all give an empty result, which
    // LerParams takes as the sign to use the built-in table.
    if (ini.isEmpty() || !f.exists() || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray TWebServicesConf::LerParamsDoRecurso() {
    // The ":/" prefix addresses a Qt resource inside the program. This is the last source, so
    // failing to open it raises an error rather than leaving an empty table.
    QFile f(QStringLiteral(":/servicos/") + ResourceName + QStringLiteral(".ini"));
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalDFeException(QStringLiteral("Recurso \"%1\" não encontrado").arg(ResourceName));
    return f.readAll();
}

void TWebServicesConf::LerParams() {
    // The two tables are never merged: a file with any content replaces the built-in one entirely,
    // and an empty file counts as none.
    QByteArray dados = LerParamsDoArquivoIni();
    if (dados.isEmpty())
        dados = LerParamsDoRecurso();
    // Tables kept by an installation may be UTF-8 or the Windows code page of the older tables
    // (Windows-1252, not Latin-1: its 0x80 to 0x9F are letters and marks such as "€" and quotes).
    Params = fiscaltext::textoDeTabela(std::move(dados)).split(u'\n');
}

// ---- Certificados

void TCertificadosConf::SetURLPFX(const QString& value) {
    if (value == m_urlPFX)
        return;
    m_urlPFX = value;
    if (TDFeSSL* s = ssl())
        s->SetURLPFX(value);
}

void TCertificadosConf::SetArquivoPFX(const QString& value) {
    if (value == m_arquivoPFX)
        return;
    m_arquivoPFX = value;
    if (TDFeSSL* s = ssl())
        s->SetArquivoPFX(value);
}

void TCertificadosConf::SetDadosPFX(const QByteArray& value) {
    if (value == m_dadosPFX)
        return;
    m_dadosPFX = value;
    if (TDFeSSL* s = ssl())
        s->SetDadosPFX(value);
}

void TCertificadosConf::SetNumeroSerie(const QString& value) {
    if (value == m_numeroSerie)
        return;
    // Brings spellings of a serial to one form, so "12 ab 3f" is stored and handed to the facade
    // as "12AB3F". The test above compares the text as given, so the spaced spelling passes
    // through again with the same result.
    m_numeroSerie = QString(value).remove(u' ').toUpper().trimmed();
    if (TDFeSSL* s = ssl())
        s->SetNumeroSerie(m_numeroSerie);
}

void TCertificadosConf::SetPastaCertificados(const QString& value) {
    m_pastaCertificados = value;
    if (TDFeSSL* s = ssl())
        s->PastaCertificados = value;
}

void TCertificadosConf::SetModuloPKCS11(const QString& value) {
    m_moduloPKCS11 = value;
    if (TDFeSSL* s = ssl())
        s->ModuloPKCS11 = value;
}

QString TCertificadosConf::Senha() const {
    return m_senha.texto();
}

void TCertificadosConf::SetSenha(const QString& value) {
    m_senha.definir(value);
    // Given to the facade even when this setting holds it already: the facade forgets a PIN its
    // token refused, and the next set-up must hand the company's password over again. The facade
    // ignores an unchanged one.
    if (TDFeSSL* s = ssl())
        s->SetSenha(value);
}

// ---- Arquivos

QString TArquivosConf::PathSalvar() {
    // The default is stored on the first read, so a later SetPastaDados does not move it. With
    // "/dados" as data folder the steps give "/dados/", "/dados/Docs" and finally "/dados/Docs/".
    if (m_pathSalvar.trimmed().isEmpty())
        m_pathSalvar = pastaDoPrograma(m_pastaDados) + QStringLiteral("Docs");
    m_pathSalvar = comSeparador(m_pathSalvar);
    return m_pathSalvar;
}

QString TArquivosConf::PathSchemas() {
    if (m_pathSchemas.trimmed().isEmpty())
        m_pathSchemas = pastaDoPrograma(m_pastaDados) + QStringLiteral("Schemas");
    m_pathSchemas = comSeparador(m_pathSchemas);
    return m_pathSchemas;
}

QString TArquivosConf::IniServicos() {
    // Built from ResourceName as it stands at this moment, for example
    // "/dados/FiscalServicos.ini"; changing that name afterwards has no effect here.
    if (m_iniServicos.isEmpty())
        m_iniServicos =
            pastaDoPrograma(m_pastaDados) + m_dono.WebServices().ResourceName + QStringLiteral(".ini");
    return m_iniServicos;
}

void TArquivosConf::SetSepararPorMes(bool value) {
    m_porMes = value;
    // Day folders lie inside month folders, so turning months off turns days off, and
    // SetSepararPorDia turns months on. GetPath relies on this when it nests the day under the
    // month.
    if (!value)
        m_porDia = false;
}

void TArquivosConf::SetSepararPorDia(bool value) {
    m_porDia = value;
    if (value)
        m_porMes = true;
}

// Appends one folder level per entry of OrdenacaoPath to the base folder. With CNPJ, year, month
// and literal separated, base "/dados/Docs", 5 March 2024 and literal "Down", the result is
// "/dados/Docs/", the CNPJ digits, then "/2024/03/Down". Once a level has been added the path has
// no trailing separator.
QString TArquivosConf::GetPath(const QString& aPath, const QString& aLiteral, const QString& CNPJ,
                               const QString& IE, const QDateTime& Data, const QString& ModeloDescr) {
    QString path = aPath.trimmed().isEmpty() ? PathSalvar() : aPath.trimmed();
    // An order set by the caller is used as it is. Otherwise it is derived from the flags once and
    // kept, so a flag turned on later adds no level unless the list is cleared. The year, month
    // and day flags are still read on each call for the shape of the date level.
    if (OrdenacaoPath.empty()) {
        if (SepararPorCNPJ)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opModelo);
        if (SepararPorAno || m_porMes || m_porDia)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral)
            OrdenacaoPath.push_back(TTagOrdenacaoPath::opLiteral);
    }
    auto juntar = [&path](const QString& parte) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += parte;
    };
    for (const TTagOrdenacaoPath item : OrdenacaoPath) {
        switch (item) {
        case TTagOrdenacaoPath::opCNPJ: {
            QString digitos = fiscaltext::onlyDigits(CNPJ);
            // Without a CNPJ from the caller, the one of the certificate is used; if that has no
            // digits either, the level is left out.
            if (digitos.isEmpty() && componente())
                digitos = fiscaltext::onlyDigits(componente()->SSL().CertCNPJ());
            if (!digitos.isEmpty())
                juntar(digitos);
            break;
        }
        case TTagOrdenacaoPath::opModelo: {
            QString modelo = ModeloDescr;
            if (modelo.isEmpty() && componente())
                modelo = componente()->GetNomeModeloDFe();
            juntar(modelo);
            break;
        }
        case TTagOrdenacaoPath::opData: {
            // A missing or invalid date files the document under today.
            const QDate d = Data.isValid() ? Data.date() : QDate::currentDate();
            const QString ano = QString::number(d.year()).rightJustified(4, u'0');
            const QString mes = QString::number(d.month()).rightJustified(2, u'0');
            if (SepararPorAno)
                juntar(ano);
            if (m_porMes) {
                // Without a year folder the month carries the year, so that the same month of
                // different years stays apart: 5 March 2024 gives "2024/03/05" with year folders
                // and "202403/05" without, when days are separated.
                juntar(SepararPorAno ? mes : ano + mes);
                if (m_porDia)
                    juntar(QString::number(d.day()).rightJustified(2, u'0'));
            }
            break;
        }
        case TTagOrdenacaoPath::opLiteral:
            // Skips the literal when the path already ends with it, so "/x/Down" does not become
            // "/x/Down/Down".
            if (!aLiteral.isEmpty() && !path.endsWith(aLiteral))
                juntar(aLiteral);
            break;
        case TTagOrdenacaoPath::opIE: {
            const QString digitos = fiscaltext::onlyDigits(IE);
            if (!digitos.isEmpty())
                juntar(digitos);
            break;
        }
        case TTagOrdenacaoPath::opNenhum:
            break;
        }
    }
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

QString TArquivosConf::baseDownload(const QString& xNome) {
    // Fixed at the first download path asked for; a later change of PathSalvar does not reach it.
    if (DownloadDFe.PathDownload.isEmpty())
        DownloadDFe.PathDownload = PathSalvar();
    QString base = DownloadDFe.PathDownload;
    if (DownloadDFe.SepararPorNome && !xNome.isEmpty()) {
        // Only unaccented letters and digits are kept, so separators and dots in a name cannot add
        // or climb folder levels. "Açaí & Cia 2" becomes "AaCia2".
        QString nome;
        for (const QChar c : xNome)
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
                nome += c;
        // One folder name holds at most so many bytes; the letters kept are one byte each.
        base = comSeparador(base) + nome.left(maxPathComponentBytes);
    }
    return base;
}

QString TArquivosConf::GetPathDownload(const QString& xNome, const QString& CNPJ, const QString& IE,
                                       const QDateTime& Data) {
    return GetPath(baseDownload(xNome), QStringLiteral("Down"), CNPJ, IE, Data);
}

QString TArquivosConf::GetPathDownloadEvento(TpcnTpEvento tipoEvento, const QString& xNome,
                                             const QString& CNPJ, const QString& IE, const QDateTime& Data) {
    QString path = GetPath(baseDownload(xNome), QStringLiteral("Evento"), CNPJ, IE, Data);
    // Adds a folder for the kind of event below the path from GetPath, which usually has no
    // trailing separator, hence comSeparador.
    if (AdicionarLiteral)
        path = comSeparador(path) + TipoEventoParaNome(tipoEvento);
    // GetPath has created only its own part, so the event folder still has to be made; mkpath
    // accepts one that exists.
    QDir().mkpath(path);
    return path;
}

// ---- TConfiguracoes

TConfiguracoes::TConfiguracoes(const FabricaGeral& geral, const FabricaArquivos& arquivos)
    : m_geral(geral ? geral(*this) : std::make_unique<TGeralConf>(*this))
    , m_webServices(std::make_unique<TWebServicesConf>(*this))
    , m_certificados(std::make_unique<TCertificadosConf>(*this))
    , m_arquivos(arquivos ? arquivos(*this) : std::make_unique<TArquivosConf>(*this))
    , m_respTec(std::make_unique<TRespTecConf>(*this)) {}

// The sections end together with the configuration they refer back to, so no reference to a
// section may be kept longer. The owner is a plain pointer and is not deleted.
TConfiguracoes::~TConfiguracoes() = default;
