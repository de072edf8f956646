#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "cDadosBasicos.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The check of one login against the server's user table, without any window: what the login
// window's worker runs.
class LoginUsuario {
public:
    enum Codigo { Invalido = 0, FalhaServidor = 1, NaoLiberado = 2, Sucesso = 3 };

    struct Resultado {
        Codigo codigo = Invalido;
        std::unique_ptr<TDadosBasico> dados; // on success only
        QByteArray foto;                     // the user's photo, decoded; empty when none
    };

    // The e-mail is looked up trimmed and in lower case, however it was typed. `chaveCifra` deciphers
    // the stored password. A read the server refuses gives FalhaServidor (its cause logged through
    // `servidor`). Throws Exception when the stored password or the photo cannot be decoded.
    static Resultado verificar(const TRestServerConfig& servidor, const QString& email, const QString& senha,
                               const QString& chaveCifra);

    // The warning of a code that is not a success.
    static QString mensagem(Codigo codigo);
};

// The last e-mail remembered on this computer, in "Sistema.ini" of the "CONFVSK" folder, one section
// per computer, both values enciphered.
class UsuarioLembrado {
public:
    UsuarioLembrado(QString pastaInstalacao, QString computador, QString chaveCifra);

    // The remembered e-mail; empty when none is remembered or the file cannot be read.
    QString ler() const;
    // Writes the choice; failures are ignored (remembering is a convenience).
    void gravar(bool lembrar, const QString& email) const;

    QString arquivo() const;

private:
    QString m_pasta, m_computador, m_chave;
};
