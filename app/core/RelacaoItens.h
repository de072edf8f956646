#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDateTime>
#include <QString>

// What the items window asks of the server, without widgets: the company's items, an item's
// supplier relations and the item types, the correction of an item, the removal of a supplier
// relation, and the upload of a spreadsheet for the server's import.
namespace RelacaoItens {

// The layout of PRODUTOS; the list's adds the type's description and id (-1 for none).
void declararProduto(TFDMemTable& t, bool lista);
void declararRelacionamento(TFDMemTable& t);
void declararTipoItem(TFDMemTable& t);
// The list's layout (declararProduto with `lista`).
void declararLista(TFDMemTable& t);

// The company's items; `campo` and `ordem`: 0 code, 1 description, 2 NCM. Throws Exception for a
// search text no statement can carry, or a field that is none of those.
QString sqlLista(qint64 empresa, int campo, const QString& texto, int ordem);

// The item's relations with suppliers' products and the item types, read for the data page.
struct DadosItem {
    TFDMemTable relacoes;
    TFDMemTable tipos;
};
// Throws EErroLeitura when either cannot be read.
DadosItem lerItem(const TRestServerConfig& servidor, qint64 produto, qint64 empresa);

// What the correction of an item writes, taken from the data page before the worker starts.
struct Item {
    qint64 id = 0;
    qint64 tipo = -1; // -1: no type chosen, the stored one stays
    QString codigo, descricao, unidade, ncm;
};
// Writes it, marked as not integrated. Throws EErroGravacao when the row is gone or the server did
// not confirm.
void gravar(const TRestServerConfig& servidor, const Item& item);

struct Exclusao {
    bool ok = false; // the relation was found and its deletion confirmed
    TFDMemTable relacoes;
    // Why the relations could not be read again after the deletion (empty: they were).
    QString falhaLeitura;
};
// Deletes the item's relation with the supplier, then reads the item's relations again.
Exclusao excluirRelacao(const TRestServerConfig& servidor, qint64 empresa, qint64 produto, qint64 fornecedor);

// Stores the spreadsheet file, to be processed (situation "N"), stamped with `agora`. Throws
// Exception when the file cannot be read, EErroGravacao / EErroLeitura when the server refused.
void enviarPlanilha(const TRestServerConfig& servidor, const QString& caminho, qint64 empresa,
                    const QDateTime& agora);

} // namespace RelacaoItens
