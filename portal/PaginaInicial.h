#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QUrl>

class InstallationSettings;

// The first page Zededa opens for a company: the national portal's public consultation page when
// the company's web-service environment is production, else the maker's home page.
class PaginaInicial {
public:
    // The portal page's path and query; only the host is the installation's.
    static constexpr const char* caminhoConsulta =
        "/portal/consultaRecaptcha.aspx?tipoConsulta=resumo&tipoConteudo=7PhJ%20gAVw2g=";

    // Reads the company's CONFIGURACAO row. A failed read or no row counts as not production; the
    // failed read's cause goes to the server's log. A connection that cannot even be set up throws.
    static bool producao(const TRestServerConfig& config, qint64 idEmpresa);

    // The address to open. Throws Exception when the setting it needs is empty or not an https
    // address: then nothing is opened.
    static QUrl endereco(bool producao, const InstallationSettings& settings);
    // The same from the two settings' texts ([Portal] EnderecoPortal and PaginaFabricante).
    static QUrl endereco(bool producao, const QString& enderecoPortal, const QString& paginaFabricante);
    // True when `pagina` is of the same https origin (host and port) as `portal`. Only such a page
    // is the portal's: anything a page elsewhere shows is outside text, never the note's events.
    static bool mesmaOrigem(const QUrl& pagina, const QUrl& portal);

    static QUrl setConsulta(const TRestServerConfig& config, qint64 idEmpresa,
                            const InstallationSettings& settings) {
        return endereco(producao(config, idEmpresa), settings);
    }
};
