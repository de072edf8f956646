/*
 * Chooses the first address to open and tells whether a page belongs to the portal. `producao`
 * asks the server for the company's environment, and `endereco` turns that answer and the settings
 * into an address, throwing before anything is opened if the setting is unusable. The two steps
 * fail differently: an unreadable environment falls back to the maker's page, a bad setting stops
 * the run.
 */
#include "PaginaInicial.h"

#include "Exception.h"
#include "InstallationSettings.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TFDMemTable.h"

namespace {

// An https address without path beyond "/", query or fragment: the page's own path is appended.
QUrl base(const QString& valor, const char* chave) {
    // Strict parsing makes a malformed address invalid instead of having Qt repair it.
    const QUrl url(valor.trimmed(), QUrl::StrictMode);
    const QString nome = QStringLiteral("[Portal] %1").arg(QString::fromUtf8(chave));
    if (valor.trimmed().isEmpty())
        throw Exception(QStringLiteral("A configuração %1 não foi informada no arquivo de instalação. "
                                       "Nenhuma página foi aberta.")
                            .arg(nome));
    // The path is not judged here, since the maker's page may have one; `endereco` refuses it for
    // the portal.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        throw Exception(QStringLiteral("A configuração %1 (\"%2\") não é um endereço https válido. "
                                       "Nenhuma página foi aberta.")
                            .arg(nome, valor.left(200)));
    return url;
}

} // namespace

bool PaginaInicial::producao(const TRestServerConfig& config, qint64 idEmpresa) {
    TFDMemTable tableConfig;
    tableConfig.FieldDefs().Add(QStringLiteral("CONFIG_FK_EMP"), TFieldType::ftInteger);
    tableConfig.FieldDefs().Add(QStringLiteral("CONFIG_AMBIENTE_WEBSERVICE"), TFieldType::ftString, 2);
    tableConfig.CreateDataSet();
    // Stands outside the try, so an error in setting up the connection reaches the caller instead
    // of counting as "not production".
    TRestEntityTarvelin rest(config, QString(), QString());
    try {
        rest.ler(tableConfig, QStringLiteral("SELECT C.CONFIG_AMBIENTE_WEBSERVICE,C.CONFIG_FK_EMP FROM "
                                             "dbo.CONFIGURACAO C WHERE C.CONFIG_FK_EMP = ") +
                                  SqlText::Id(idEmpresa));
    } catch (const std::exception& e) {
        // The maker's page is the safe choice: the portal is only ever asked about production notes.
        // Why the portal was not opened stays in the log.
        config.log().registrar(NivelRegistro::Aviso, QStringLiteral("Zededa.setConsulta"),
                               QStringLiteral("Configuração da empresa %1 não lida; abre-se a página do "
                                              "fabricante: %2")
                                   .arg(idEmpresa)
                                   .arg(mensagemDe(e)));
        return false;
    }
    if (tableConfig.IsEmpty())
        return false;
    tableConfig.First();
    // Only the exact text "P" means production; another value, a lower-case "p" included, leads to
    // the maker's page.
    return tableConfig.FieldByName(QStringLiteral("CONFIG_AMBIENTE_WEBSERVICE"))->AsString() ==
           QLatin1String("P");
}

QUrl PaginaInicial::endereco(bool producao, const InstallationSettings& settings) {
    return endereco(producao, settings.value(InstallationSettings::Key::PortalAddress),
                    settings.value(InstallationSettings::Key::PortalMakerPage));
}

QUrl PaginaInicial::endereco(bool producao, const QString& enderecoPortal, const QString& paginaFabricante) {
    // Only the setting in use is checked: a bad portal address does not matter to a company
    // outside production, nor a bad maker's page to one in production.
    if (!producao)
        return base(paginaFabricante, "PaginaFabricante");
    QUrl portal = base(enderecoPortal, "EnderecoPortal");
    if (!portal.path().isEmpty() && portal.path() != QLatin1String("/"))
        throw Exception(QStringLiteral("A configuração [Portal] EnderecoPortal deve ter só o endereço do "
                                       "portal, sem caminho. Nenhuma página foi aberta."));
    // Drops a lone "/", because `caminhoConsulta` begins with its own; otherwise the joined
    // address would have "//portal" after the host.
    portal.setPath(QString());
    // The query is the portal's, percent-encoding included; it is joined as encoded text.
    return QUrl::fromEncoded(portal.toEncoded() + caminhoConsulta, QUrl::StrictMode);
}

bool PaginaInicial::mesmaOrigem(const QUrl& pagina, const QUrl& portal) {
    // QUrl keeps scheme and host in lower case; 443 stands for an https address without a port.
    const auto https = [](const QUrl& u) {
        return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
    };
    // Both addresses must pass, so an empty or invalid `portal` matches no page. The same host
    // with ":443" and without a port match; with ":8443" they do not, nor does a subdomain match
    // its parent.
    return https(pagina) && https(portal) && pagina.host() == portal.host() &&
           pagina.port(443) == portal.port(443);
}
