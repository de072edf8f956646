#pragma once

#include <QString>

// The installation's e-mail account and web site, handed down from the installation settings to
// what sends the verification e-mail.
struct ContaEmail {
    QString servidor;
    int porta = 587;
    QString usuario;
    QString senha;
    QString remetente;
    // The firm's web site (https), where the activation link leads.
    QString site;
    // PEM file of CA certificates trusted besides the system's (the installation's extra CA file).
    QString arquivoCA;
    int tempoLeituraMs = 10000;
};
