#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QString>

#include <functional>
#include <initializer_list>

// The one road by which every registration window reads and writes the server: list reads,
// inserts on the table's own layout with an id from its sequence, updates of the row
// read back, deletions by a condition. Writes count only when the server confirmed them.
namespace Cadastro {

struct Coluna {
    QString nome;
    TFieldType tipo = TFieldType::ftString;
};

// Declares the columns of a window's table and opens it empty, so an insert has its layout even
// when the server answers a read that matches no row with nothing at all. Text columns get no
// width: a table cuts text to its width, and a value must never be cut on its way; the windows
// refuse text longer than the server's column instead (exigirTamanho).
void declarar(TFDMemTable& tabela, std::initializer_list<Coluna> colunas);

// A list read. A failed read throws EErroLeitura with the server's cause, so it can never pass for
// an empty list: the window shows "Erro. " + cause and logs it (erroDeLeitura).
void lerLista(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& sql);
// The same read into a fresh table that `declarar` lays out first, for a worker to hand back.
TFDMemTable lerLista(const TRestServerConfig& servidor, const std::function<void(TFDMemTable&)>& declarar,
                     const QString& sql);

// What a window shows for a failed list read: "Erro. " followed by the cause.
QString erroDeLeitura(const QString& motivo);

// Inserts one row: reads the layout ("WHERE 1=2"), appends, takes the id from `sequencia`, lets
// `preencher` set the other columns, and puts it. Returns the new id. Throws EErroGravacao when no
// id came or the server did not confirm the write, EErroLeitura when the layout could not be read.
qint64 inserir(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
               const QString& chave, const QString& sequencia,
               const std::function<void(TFDMemTable&)>& preencher);

// Updates the row whose `chave` is `id`: reads it back, lets `preencher` change it and posts it.
// Throws EErroGravacao when the row is gone or the server did not confirm the write.
void atualizar(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
               const QString& chave, qint64 id, const std::function<void(TFDMemTable&)>& preencher);

// Deletes the first row that `sqlLeitura` finds, by its key: true only when one was found and the
// server confirmed the deletion.
bool excluir(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
             const QString& chave, const QString& sqlLeitura);

// Refuses text longer than its column, so nothing is ever cut on the way to the server.
void exigirTamanho(const QString& texto, int maximo, const QString& campo);

// The active company as the windows' header shows it: name, then CNPJ, town and state.
QString rotuloEmpresa(const TDadosBasico& dados);

} // namespace Cadastro
