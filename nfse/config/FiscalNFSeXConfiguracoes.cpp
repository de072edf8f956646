/*
 * Turns a municipality code into the provider settings of the component and works out the folder,
 * number and file name of a note. Setting a code other than zero reads the municipality's section,
 * settles provider and version, and then has the owner create the provider object, whose layout is
 * copied back. The naming methods fall back to the RPS data while a note has no number.
 */
#include "FiscalNFSeXConfiguracoes.h"

#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeXClass.h"

#include <QDir>

namespace nfse {

void TGeralConfNFSe::SetCodigoMunicipio(int valor) {
    m_codigoMunicipio = valor;
    // Zero is only stored; the name, provider and version read for an earlier code remain.
    if (valor != 0)
        LerParamsMunicipio();
}

void TGeralConfNFSe::LerParamsMunicipio() {
    auto* dono = dynamic_cast<IFiscalNFSeXDono*>(componente());
    if (!dono)
        return;
    // Runs before Params is read below, so the lines it loads there are seen.
    dono->LerCidades();
    m_ini = IniFile::fromData(m_dono.WebServices().Params.join(QLatin1Char('\n')).toUtf8());

    const QString secao = QString::number(m_codigoMunicipio);
    m_xMunicipio = m_ini.ReadString(secao, QStringLiteral("Nome"), QString());
    m_xUF = m_ini.ReadString(secao, QStringLiteral("UF"), QString());
    m_xProvedor = m_ini.ReadString(secao, QStringLiteral("Provedor"), QString());
    bool achou = false;
    Versao =
        StrToVersaoNFSe(achou, m_ini.ReadString(secao, QStringLiteral("Versao"), QStringLiteral("1.00")));

    // A listed municipality without a provider gets its own message; an unlisted one has no name
    // either and falls to the "não Encontrado" error below.
    if (!m_xMunicipio.isEmpty() && m_xProvedor.isEmpty() && LayoutNFSe == TLayoutNFSe::lnfsProvedor)
        throw EFiscalDFeException(
            QStringLiteral("CodIBGE/Município: [%1/%2] não está associado a nenhum Provedor.")
                .arg(secao, m_xMunicipio));

    Provedor = StrToProvedor(m_xProvedor);
    // Overrides what the table says, so under this layout a municipality missing from the table
    // raises no error.
    if (LayoutNFSe == TLayoutNFSe::lnfsPadraoNacionalv1) {
        m_xProvedor = QStringLiteral("PadraoNacional");
        Versao = TVersaoNFSe::ve100;
        Provedor = TnfseProvedor::proPadraoNacional;
    }
    if (Provedor == TnfseProvedor::proNenhum)
        throw EFiscalDFeException(QStringLiteral("Código do Município [%1] não Encontrado.").arg(secao));

    // Comes after Provedor and Versao are settled, as the provider manager picks the class from
    // both. An exception above leaves the new names in place without reaching this call.
    dono->SetProvider();
    if (const TConfigGeral* geral = dono->ConfigGeralDoProvedor())
        m_layout = geral->Layout;
}

// A PathNFSe of its own goes through GetPath with "Notas"; otherwise "Notas" is added below the
// general path and created here, as GetPath was not told of it.
QString TArquivosConfNFSe::GetPathNFSe(const QDateTime& Data, const QString& CNPJ, const QString& IE) {
    if (!PathNFSe.isEmpty())
        return GetPath(PathNFSe, QStringLiteral("Notas"), CNPJ, IE, Data);
    QString dir = GetPath(PathGer, QStringLiteral("NFSe"), CNPJ, IE, Data);
    if (!dir.endsWith(u'/'))
        dir += u'/';
    dir += QStringLiteral("Notas");
    QDir().mkpath(dir);
    return dir;
}

// The two factories make the base class hold the NFS-e kinds of the general and file settings.
TConfiguracoesNFSe::TConfiguracoesNFSe()
    : TConfiguracoes([](TConfiguracoes& c) { return std::make_unique<TGeralConfNFSe>(c); },
                     [](TConfiguracoes& c) { return std::make_unique<TArquivosConfNFSe>(c); }) {
    WebServices().ResourceName = QStringLiteral("FiscalNFSeXServicos");
}

QString IFiscalNFSeXDono::NumIDNFSe(const TNFSe& nota) const {
    if (nota.Numero.isEmpty())
        return nota.IdentificacaoRps.Numero + nota.IdentificacaoRps.Serie;
    return nota.Numero + nota.SeriePrestacao;
}

// Number and series come from the same source: number 12 with series 3 gives "12_3", where
// NumIDNFSe gives "123".
QString IFiscalNFSeXDono::NomeArquivoNFSe(const TNFSe& nota) const {
    const bool rps = nota.Numero.isEmpty();
    const QString& numero = rps ? nota.IdentificacaoRps.Numero : nota.Numero;
    const QString& serie = rps ? nota.IdentificacaoRps.Serie : nota.SeriePrestacao;
    return serie.isEmpty() ? numero : numero + u'_' + serie;
}

} // namespace nfse
