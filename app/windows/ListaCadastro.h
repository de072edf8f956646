#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QString>

#include <functional>

class QWidget;
class TFDMemTableModel;

namespace Cadastro {

// A registration window's list as the load fills it: the window that owns the load (its end drops
// the answer), the grid hidden while it runs, the table behind the grid and its model, how a fresh
// table is laid out, the window's name for the log, and how the window shows a failed read.
struct Lista {
    QWidget* janela = nullptr;
    QWidget* grade = nullptr;
    TFDMemTable* tabela = nullptr;
    TFDMemTableModel* modelo = nullptr;
    std::function<void(TFDMemTable&)> declarar;
    QString origem;
    std::function<void(const QString& mensagem)> falhou;
};

// Loads the list. `montarSql` builds the statement on the window's thread; when it throws (a search
// text no statement can carry) the list is emptied, the cause logged as a warning, and false
// returned. Otherwise the grid hides under the window's overlay while a worker reads; the answer
// replaces the table, and a failed read keeps the list as it was, is logged under origem + ".lista"
// and goes to `falhou` as "Erro. " + the cause.
bool carregarLista(const TRestServerConfig& servidor, const Lista& lista,
                   const std::function<QString()>& montarSql);

} // namespace Cadastro
