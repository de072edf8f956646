#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The issued-documents lists' filters as the controls hold them at the moment of a search, copied
// on the UI thread. The numbers are the items of the window's choice boxes.
struct FiltroDfeEmitidos {
    QString empresaId;
    int campoPesquisa = 0; // 0 Número, 1 Chave, 2 Emitente
    QString pesquisa;
    QDate de;
    QDate ate;
    int situacao = 0; // 0 Todas, 1 Autorizado, 2 Cancelado, 3 Denegado
    int ordem = 3;    // 0 Número, 1 Chave, 2 Emitente, 3 Data de Emissão
};

// The statements and checks of the issued-documents window, before the path escaping of the entity
// layer. The statements throw Exception for a company id that is not a number or a search text the
// server could never hold (control characters).
namespace DfeEmitidos {

// Empty when the search can find nothing: a "Número" search that is not a number of at most nine
// digits (the list is then empty without asking the server).
std::optional<QString> sqlNFe(const FiltroDfeEmitidos& filtro);
std::optional<QString> sqlCTe(const FiltroDfeEmitidos& filtro);

// The company's voided ranges; with `de`, `ate` and `serie` only the range of exactly those texts.
QString sqlFaixas(const QString& empresaId);
QString sqlFaixa(const QString& empresaId, const QString& de, const QString& ate, const QString& serie);

// The refusal of a voided range as typed (the trimmed texts), empty when it may be saved. The
// numbers hold at most nine digits, as the server's columns do, and the series three.
QString recusaFaixa(const QString& de, const QString& ate, const QString& serie);

} // namespace DfeEmitidos
