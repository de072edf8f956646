#pragma once

#include "ContaEmail.h"
#include "SmtpClient.h"

#include <QString>
#include <QStringList>

enum class TMime { mmTxt, mmPdf, mmhtml };

// Sends one e-mail through the installation's account: a plain-text and an HTML body and the
// attached files. Its one use is the account-verification e-mail of a new user, whose HTML body it
// builds itself. The lists it refers to are the caller's.
class TSendEmail {
public:
    explicit TSendEmail(const ContaEmail& conta);

    QString NomeRemetente = QStringLiteral("Tarvelin - Registro de verificação.");
    QString EmailRemetente;
    QString NomeDestinatario;
    // Addresses separated by commas.
    QString EmailDestinatario;
    QString TituloEmail;
    QString CorpoEmail;
    QString EmailCopia;
    QString EmailCopiaOculta;
    const QStringList* Anexos = nullptr;
    TMime Mime = TMime::mmTxt;
    QString Servidor;
    QString Usuario;
    QString Senha;
    const QStringList* Cabecalho = nullptr;
    const QStringList* Rodape = nullptr;
    QString TextPlain = QStringLiteral("E-mail formatado em html");
    QString Hash;
    bool EmailVerificacao = false;

    // Builds and sends the message; true once the server took it. Throws Exception with the reason
    // otherwise (never returns false).
    bool EnviarEmail();
    // The lines of the verification body. Throws Exception when the web-site address is not an
    // https address.
    QStringList CorpoEmailVerificacaoRegistro() const;
    static QString MimeType(TMime mime);

    // The message EnviarEmail sends.
    SmtpMessage mensagem() const;

private:
    ContaEmail m_conta;
};
