#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDateTime>
#include <QString>

// What the cost-centre window asks of the server, without widgets: the company's list, and the
// writes of a new or a changed cost centre. The item allocation registers its new cost centres
// through the same writer.
namespace CadastroCentroCusto {

// Widths of the text columns.
constexpr int tamanhoCodigo = 20;
constexpr int tamanhoDescricao = 40;

// The layout of CENTRO_CUSTO, for the list and the change.
void declarar(TFDMemTable& t);

// The company's cost centres. `situacao`: "A" or "I" lists only those, any other text all;
// `campo` and `ordem`: 0 code, 1 description. Throws Exception for a search text no statement can
// carry, or a field that is none of those.
QString sqlLista(qint64 empresa, const QString& situacao, int campo, const QString& texto, int ordem);

// A new cost centre of the company.
struct Novo {
    qint64 empresa = 0;
    QString codigo;
    QString descricao;
    QString situacao = QStringLiteral("A");
    qint64 usuario = 0;
    QDateTime agora;
};
// Writes it and returns its id. Throws Exception for a code or description longer than its column,
// EErroGravacao when no id came or the server did not confirm.
qint64 inserir(const TRestServerConfig& servidor, const Novo& cc);

// What the change of a cost centre writes, taken from the data page before the worker starts.
struct Alteracao {
    qint64 id = 0;
    qint64 usuario = 0;
    QString descricao;
    QString codigo;
    QString situacao; // "A" or "I"
    QDateTime agora;
};

// Writes the change. Throws EErroGravacao when the row is gone or the server did not confirm.
void atualizar(const TRestServerConfig& servidor, const Alteracao& cc);

} // namespace CadastroCentroCusto
