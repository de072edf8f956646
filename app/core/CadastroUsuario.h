#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// What the user window asks of the server, without widgets: the list, the address look-ups of a
// new user, the company's profiles, and the save of an account with its link to the company.
namespace CadastroUsuario {

// Widths of the account's text columns; a stored password takes two hex digits per character
// plus two, so 40 characters fill the 82 of its column.
constexpr int tamanhoNome = 40;
constexpr int tamanhoEmail = 100;
constexpr int tamanhoSenha = 40;

struct Perfil {
    qint64 id = 0;
    QString descricao;
};

struct Conta {
    qint64 id = 0;
    QString nome;
    QString email;
    QString situacao;
};

// The answer of the look-ups of "Novo".
struct Verificacao {
    bool vinculado = false;     // the address already has a link to the company
    std::optional<Conta> conta; // the address already has an account
    QList<Perfil> perfis;
};

// The address as stored: trimmed and lower-cased.
QString normalizarEmail(const QString& email);
// Why the address cannot be a login: empty when it can. Exactly one plain address.
QString recusaEmail(const QString& email);

// The list's layout: the account with its link and profile, without the stored password or token.
void declararLista(TFDMemTable& t);

// The list of the company's users; `campo` and `ordem`: 0 name, 1 e-mail. Throws Exception for a
// search text no statement can carry.
QString sqlLista(qint64 empresa, int campo, const QString& texto, int ordem);

// The look-ups of "Novo". A failed look-up raises: a server that cannot answer must not lead to a
// second account for one address.
Verificacao verificarEmail(const TRestServerConfig& servidor, qint64 empresa, const QString& email);
QList<Perfil> lerPerfis(const TRestServerConfig& servidor, qint64 empresa);

// What a save writes, taken from the data page before the worker starts.
struct Dados {
    bool inclusao = false; // "Novo" (else "Editar")
    qint64 id = 0;         // the account; 0 for a new one
    qint64 empresa = 0;
    qint64 usuarioLogado = 0;
    QString nome;
    QString email;
    QString senhaCifrada; // empty: the stored password stays
    QString situacao;     // "A" or "I"
    std::optional<QDate> dataLimite;
    bool somenteProprios = false;
    qint64 perfil = 0;
    QByteArray fotoPng; // empty: no picture written
    QString hash;
};

// Writes the account (a new one, or the changes of an existing one) and its link to the company.
// Returns the account's id. Throws EErroGravacao / EErroLeitura / Exception on failure.
qint64 gravar(const TRestServerConfig& servidor, const Dados& dados);

// A verification token: 16 bytes of the system's cryptographic generator as 32 upper-case hex digits.
QString novoToken();

} // namespace CadastroUsuario
