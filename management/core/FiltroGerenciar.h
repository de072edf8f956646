#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDate>
#include <QString>

#include <optional>

// What the list filters of the DF-e management window hold at the moment of a search, copied on
// the UI thread so that the worker never touches a control. The numbers are the items of the
// window's choice boxes.
struct FiltroNFe {
    QString empresaId;
    int campoPesquisa = 0; // 0 Número, 1 Chave, 2 Emitente
    QString pesquisa;
    int tipoData = 0; // 0 emissão, 1 confirmação, 2 ciência, 3 download
    QDate de;
    QDate ate;
    int manifesto = 6;  // 0 Todas … 5 Confirmadas, 6 Sem Manifestação / Ciência
    int situacao = 1;   // 0 Todas, 1 Autorizado, 2 Cancelado, 3 Denegado
    int utilizacao = 0; // 0 Todas, 1 Pendente, 2 Concluída
    int ordem = 3;      // 0 Número, 1 Chave, 2 Emitente, 3 Data de Emissão
};

struct FiltroCTe {
    QString empresaId;
    int campoPesquisa = 0;
    QString pesquisa;
    QDate de;
    QDate ate;
    bool somenteTomados = false;
    bool filtroMaisAberto = false; // the situation and manifestation filters count only then
    int situacao = 0;
    int manifesto = 0; // 0 Todas, 1 Sem Manifestação, 2 Desacordo, 3 Confirmação CT-e
    int ordem = 3;
};

// The NF-e list's statement and the filter controls the search turns (a date kind picks its
// manifestation, "Confirmadas" picks its date kind). The window turns them on the UI thread as soon
// as the statement is made, for a list read and for the report alike.
struct ConsultaNFe {
    QString sql;
    std::optional<int> novoTipoData;
    std::optional<int> novoManifesto;
};

// The statements of the management window's lists, before the path escaping of the entity layer.
// They throw Exception for an id that is not a number or a search text the server could never
// hold (control characters).
namespace FiltroGerenciar {

ConsultaNFe sqlNFe(const FiltroNFe& filtro);
QString sqlCTe(const FiltroCTe& filtro);
QString sqlConfigEmpresa(const QString& empresaId);

// A list read by one of the statements above (a worker's read): the rows in the list's layout.
// Throws Exception when the server refuses it.
TFDMemTable lerNotas(const TRestServerConfig& servidor, const QString& sql);
// The company's configuration row into `tabela` (emptied first). Throws Exception when the server
// refuses the read.
void lerConfigEmpresa(const TRestServerConfig& servidor, const QString& empresaId, TFDMemTable& tabela);

// "De" at opening: the first of the month three months before today's, or 01/01/2023 for the
// companies that keep their whole history since then.
QDate dataInicial(const QDate& hoje, const QString& empresaId, const QStringList& empresasDesde2023);

// A day's first and last second as quoted literals of the server's date columns, the bounds of a
// period filter.
QString inicioDoDia(const QDate& d);
QString fimDoDia(const QDate& d);

} // namespace FiltroGerenciar
