#pragma once

#include <QByteArray>
#include <QString>

// A password that never lies in memory as plain text: each byte is combined with a key made from
// the time of day it was set. Nothing is ever written anywhere.
class SenhaEmbaralhada {
public:
    QString texto() const;
    // Stores a new password; false (and nothing changes) when it is the one already stored.
    bool definir(const QString& senha);

private:
    QByteArray m_guardada;
    QByteArray m_chave; // nine digits: hours, minutes, seconds, milliseconds
};
