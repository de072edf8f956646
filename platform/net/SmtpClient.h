#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The account a message is sent through. The connection always turns to TLS (STARTTLS) before the
// account is presented, and the server's certificate is verified as for every TLS peer.
struct SmtpAccount {
    QString host;
    int port = 587;
    QString user;
    QString password;
    // PEM file of CA certificates trusted besides the system's.
    QString caFile;
    int connectTimeoutMs = 30000;
    // The exchange fails when the server stays silent for this long.
    int readTimeoutMs = 10000;
};

struct SmtpAttachment {
    QString path;
    QByteArray contentType; // without the name parameter, which is added from the file name
    QString description;
};

// One message: a plain-text and an HTML body as alternatives, and attached files.
struct SmtpMessage {
    QString fromAddress;
    QString fromName;
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString textPlain;
    QString html;
    QList<SmtpAttachment> attachments;
};

// True when `address` is exactly one plain address: one "@" with text on both sides, no list
// separators, blanks, angle brackets, quotes or control characters.
bool enderecoEmailValido(const QString& address);

// A header word as it travels: ASCII text as it is, other text as an RFC 2047 UTF-8 word.
QByteArray encodeHeaderWord(const QString& text);

// Sends the message as multipart/mixed › multipart/alternative (text, HTML) + attachments, all
// UTF-8. Throws ENetError (HttpClient.h) on transport failures and Exception with a Portuguese
// message when the server refuses the account, a recipient or the message, or does not offer TLS.
// Header values holding CR or LF and invalid addresses are refused before connecting.
void sendSmtp(const SmtpAccount& account, const SmtpMessage& message);
