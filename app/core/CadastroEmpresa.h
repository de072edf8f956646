#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the company window asks of the server, without widgets: the list of the user's companies,
// the states and their towns, the check of a PFX before it is stored, and the save of a company with, for a
// new one, its administrator profile, the saving user's link and its integration row.
namespace CadastroEmpresa {

// Widths of the company's text columns. A stored password takes two hex digits per character
// plus two, so 24 characters fill the 50 of its column.
constexpr int tamanhoRazao = 60;
constexpr int tamanhoArquivo = 40;
constexpr int tamanhoSenha = 24;

// The CNPJ as stored: the digits typed, without ".", "/" and "-".
QString somenteCnpj(const QString& cnpj);

// The layouts of the list, the states and the towns.
void declararLista(TFDMemTable& t);
void declararUFs(TFDMemTable& t);
void declararCidades(TFDMemTable& t);

// The states by their initials, and the towns of the state `uf` by name. Throw Exception with the
// user's message and the cause when the server cannot answer.
TFDMemTable lerUFs(const TRestServerConfig& servidor);
TFDMemTable lerCidades(const TRestServerConfig& servidor, const QString& uf);

// The list of the companies linked to `usuario`; `campo` and `ordem`: 0 razão, 1 CNPJ. Throws
// Exception for a search text no statement can carry.
QString sqlLista(qint64 usuario, int campo, const QString& texto, int ordem);

// Opens the PFX with the password as the certificate layer will later, so a file that is no PFX,
// a wrong password or a file without its key is refused before it is stored (the layer's message).
void verificarPfx(const QByteArray& pfx, const QString& senha);

// The stored form of a PFX file: its Base64 text (the write encodes it once more on the wire).
QByteArray paraGravar(const QByteArray& pfx);

// What a save writes, taken from the data page before the worker starts.
struct Dados {
    bool inclusao = false;
    qint64 id = 0; // the company edited; 0 for a new one
    qint64 usuarioLogado = 0;
    QString razao;
    QString cnpj; // digits
    QString serie;
    QString situacao; // "A" or "I"
    qint64 uf = 0;
    qint64 cidade = 0;
    QString inscricaoMunicipal;
    QDateTime vencimento;
    QString senhaCifrada; // empty: the stored password stays
    QByteArray pfx;       // empty: the stored certificate stays
    QString nomeArquivo;  // with `pfx`
};

enum class Resultado { Gravado, JaCadastrado };

// Writes the company. A new one whose CNPJ exists writes nothing. When a step of a new company
// fails, the rows this save wrote are deleted again, newest first, and the failure is raised.
Resultado gravar(const TRestServerConfig& servidor, const Dados& dados);

} // namespace CadastroEmpresa
