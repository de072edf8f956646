#pragma once

#include "Rest.Entity.Tarvelin.h"

#include <QList>
#include <QString>

#include <array>

// The dashboard's reads without its window: six figures of the active company and the documents
// waiting to be downloaded.
namespace PainelInformacoes {

// The six tiles, in the order of the panel.
enum class Tile {
    SemManifestar,
    DataUltimaConsulta,
    UltNFSaidaIntegrada,
    QtdeNFeEntradaMes,
    QtdeNFeSaidaMes,
    QtdeCTeEntradaMes
};
inline constexpr int tiles = 6;

// A tile's value before its read (and after a read that raised, for every tile but the last issued).
QString valorAntes(Tile tile);

// One tile read: the server's answer as shown (an error text included); Exception with the tile's
// message when the read raises.
QString ler(const TRestServerConfig& servidor, Tile tile, const QString& empresaId);

// The last consultation's answer as shown: "[{}]" or "null" give " - ", dashes become slashes.
QString textoUltimaConsulta(const QString& resposta);

struct Pendente {
    QString empresaId;
    QString chave;
    QString fornecedor;   // empty when the key was entered by hand
    QString dataDownload; // dd/mm/yyyy
};

// The pending-download rows of the company; Exception when the read fails.
QList<Pendente> lerPendentes(const TRestServerConfig& servidor, const QString& empresaId);

// What a pass or a loop cycle hands to the window.
struct Valores {
    std::array<QString, tiles> valores;
    QList<Pendente> pendentes;
    bool pendentesLidos = false;
    static Valores iniciais();
};

} // namespace PainelInformacoes
