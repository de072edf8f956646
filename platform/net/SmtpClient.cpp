/*
 * Sends one e-mail over SMTP with libcurl, blocking until the server has taken it or an exception
 * is thrown. sendSmtp first checks the addresses and header fields, then sets up the connection,
 * the envelope recipients, the visible headers and the MIME tree, and only then performs the
 * transfer. While it runs, onProgress watches for silence through a Progress that lives on
 * sendSmtp's stack. A failed transfer goes to smtpFailure, which turns curl's code into an
 * exception. The recipient list, headers and MIME tree are only referenced by the curl handle, so
 * they must stay alive until the transfer ends.
 */
#include "SmtpClient.h"

#include "CurlGlobal.h"
#include "HttpClient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <memory>

namespace {

// Curl copies the line, so callers may pass temporaries. On failure the old list is untouched and
// still owned by `list`.
void append(CurlSlist& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw Exception(QStringLiteral("Falha no envio do e-mail: memória insuficiente."));
    // Ownership is given up before the reset: `grown` is normally the same chain, and a plain
    // reset would free the nodes it is about to keep.
    list.release();
    list.reset(grown);
}

// Tab counts as a control character here too, so a subject or name with a tab is refused.
bool hasLineBreakOrControl(const QString& text) {
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            return true;
    return false;
}

void checkHeader(const QString& value) {
    // A line break in a header value would let the text add headers of its own (a hidden copy, a
    // second body), so such a value is never sent.
    if (hasLineBreakOrControl(value))
        throw Exception(
            QStringLiteral("Erro. O e-mail contém caracteres de controle em um campo do cabeçalho."));
}

// Only the name is encoded, since RFC 2047 allows no encoded words inside an address.
QByteArray mailbox(const QString& name, const QString& address) {
    if (name.isEmpty())
        return address.toUtf8();
    return encodeHeaderWord(name) + " <" + address.toUtf8() + ">";
}

// The comma can separate entries because enderecoEmailValido has already refused any address that
// contains one.
QByteArray joinAddresses(const QStringList& list) {
    QByteArrayList out;
    for (const QString& a : list)
        out << a.toUtf8();
    return out.join(", ");
}

// Watches a silent server: stops the exchange when nothing has moved for the read time-out.
struct Progress {
    int stallMs = 0;
    qint64 lastMove = 0;
    // No real byte count is -1, so the first callback always registers as movement and restarts
    // the clock.
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    // Lets sendSmtp tell this stop from other failures, as curl reports only that a callback
    // aborted the transfer.
    bool stalled = false;
};

// Curl calls this regularly even when no data flows, roughly once a second, so a stall is noticed
// a little late. With stallMs 10000 and the last movement at 0, a call at 9800 ms lets the
// transfer go on and one at 10800 ms ends it.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* p = static_cast<Progress*>(user);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (dlnow != p->lastDown || ulnow != p->lastUp) {
        p->lastDown = dlnow;
        p->lastUp = ulnow;
        p->lastMove = now;
        return 0;
    }
    if (now - p->lastMove >= p->stallMs) {
        p->stalled = true;
        return 1;
    }
    return 0;
}

// Refusals of TLS or of the login leave at once as a plain Exception; the other codes end as an
// ENetError. ENetError derives from Exception, so a caller that treats the two differently must
// catch it first.
[[noreturn]] void smtpFailure(CURLcode code, const char* detail) {
    QString reason;
    ENetError::Kind kind = ENetError::Kind::Other;
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        throw Exception(QStringLiteral("O servidor de e-mail não oferece conexão segura (STARTTLS). "
                                       "O e-mail não foi enviado e a conta não foi apresentada."));
    case CURLE_LOGIN_DENIED:
        throw Exception(
            QStringLiteral("O servidor de e-mail recusou o usuário e a senha da conta de envio."));
    case CURLE_COULDNT_RESOLVE_HOST:
        kind = ENetError::Kind::Resolve;
        reason = QStringLiteral("endereço do servidor de e-mail não encontrado");
        break;
    case CURLE_COULDNT_CONNECT:
        kind = ENetError::Kind::Connect;
        reason = QStringLiteral("não foi possível conectar ao servidor de e-mail");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        kind = ENetError::Kind::Timeout;
        reason = QStringLiteral("o servidor de e-mail não respondeu no tempo limite");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        kind = ENetError::Kind::ServerCertificate;
        reason = QStringLiteral("certificado do servidor de e-mail não é confiável");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        kind = ENetError::Kind::Tls;
        reason = QStringLiteral("falha na negociação segura (TLS)");
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
        kind = ENetError::Kind::Reset;
        reason = QStringLiteral("a conexão foi encerrada pelo servidor de e-mail");
        break;
    case CURLE_SEND_ERROR:
        // Also what curl reports when the server refuses the sender, a recipient or the message.
        reason = QStringLiteral("o servidor de e-mail recusou a mensagem");
        break;
    default:
        reason = QString::fromUtf8(curl_easy_strerror(code));
        break;
    }
    // The detail is null after a stall and empty when curl wrote nothing; both leave the reason
    // without brackets.
    if (detail && *detail)
        reason += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail).trimmed());
    throw ENetError(kind, false, QStringLiteral("Falha no envio do e-mail: %1.").arg(reason));
}

// "Thu, 17 Dec 2026 09:30:15 -0300": English names and a numeric offset, whatever the locale.
QByteArray dataRfc5322(const QDateTime& quando) {
    // The sign is written apart from the digits because integer division would lose it for offsets
    // under an hour: -30 minutes gives hour 0, yet must read "-0030". An offset of -210 minutes
    // becomes "-0330".
    const int offset = quando.offsetFromUtc() / 60;
    const QByteArray zona = QStringLiteral("%1%2%3")
                                .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                                .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    return QLocale::c().toString(quando, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() + zona;
}

} // namespace

bool enderecoEmailValido(const QString& address) {
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (const QChar ch : address) {
        const char16_t u = ch.unicode();
        if (u <= 0x20 || u == 0x7f || u == ',' || u == ';' || u == '<' || u == '>' || u == '"' || u == '(' ||
            u == ')' || u == '[' || u == ']' || u == '\\' || ch.isSpace())
            return false;
    }
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Equal first and last positions mean a single "@". In "a@b" it is at 1, between 0 and the
    // last index 2; "@b" and "a@" fail at the two ends.
    return at > 0 && at == address.lastIndexOf(QLatin1Char('@')) && at < address.size() - 1;
}

// Control characters pass through the ASCII branch unchanged, so callers must run checkHeader on
// the text first.
QByteArray encodeHeaderWord(const QString& text) {
    bool ascii = true;
    for (const QChar ch : text)
        if (ch.unicode() >= 0x80)
            ascii = false;
    if (ascii)
        return text.toLatin1();
    // One encoded word per piece of at most 45 bytes keeps each under the 75-character limit,
    // cut only between characters.
    QByteArrayList words;
    QByteArray piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text[i]);
        // A surrogate pair is converted as one unit; each half alone would become a replacement
        // character.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            one += text[++i];
        const QByteArray bytes = one.toUtf8();
        // 45 bytes make 60 base64 characters, and the 12 around them bring the word to 72. With 44
        // bytes held, a two-byte "ã" would reach 46, so the piece is closed and "ã" starts the
        // next one.
        if (piece.size() + bytes.size() > 45) {
            words << "=?UTF-8?B?" + piece.toBase64() + "?=";
            piece.clear();
        }
        piece += bytes;
    }
    if (!piece.isEmpty())
        words << "=?UTF-8?B?" + piece.toBase64() + "?=";
    // Mail readers drop the blank between neighbouring encoded words, so the text joins up again
    // without a gap.
    return words.join(' ');
}

void sendSmtp(const SmtpAccount& account, const SmtpMessage& message) {
    for (const QString& v :
         {message.fromAddress, message.fromName, message.subject, account.host, account.user})
        checkHeader(v);
    if (!enderecoEmailValido(message.fromAddress))
        throw Exception(QStringLiteral("Erro. E-Mail do remetente inválido. Verifique!"));
    // At least one "To" address is required, even when there are copy recipients.
    if (message.to.isEmpty())
        throw Exception(QStringLiteral("Erro. Informe o e-mail do destinatário."));
    // This check also refuses control characters and angle brackets, which the header line and the
    // "<...>" envelope form below rely on.
    for (const QStringList* list : {&message.to, &message.cc, &message.bcc})
        for (const QString& a : *list)
            if (!enderecoEmailValido(a))
                throw Exception(QStringLiteral("Erro. E-Mail inválido. Verifique!"));

    CurlEasy h = makeCurlEasy();
    CURL* c = h.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(account.host).arg(account.port).toUtf8();
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray caFile = account.caFile.toLocal8Bit();
    const QByteArray from = "<" + message.fromAddress.toUtf8() + ">";

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    // STARTTLS or nothing: the account is never presented over a plain connection.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(account.connectTimeoutMs));
    // Curl takes whole seconds here, so the time is rounded up: 1500 ms becomes 2. The minimum of
    // 1 matters because 0 would select curl's own default.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>(qMax(1, (account.readTimeoutMs + 999) / 1000)));
    // With no user name no login is set up, and a password given alone is ignored.
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());

    // These envelope recipients decide who gets the message. Hidden copies appear here and in none
    // of the headers below, which is what keeps them hidden.
    CurlSlist recipients;
    for (const QStringList* list : {&message.to, &message.cc, &message.bcc})
        for (const QString& a : *list)
            append(recipients, "<" + a.toUtf8() + ">");
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());

    CurlSlist headers;
    append(headers, "Date: " + dataRfc5322(QDateTime::currentDateTime()));
    append(headers, "From: " + mailbox(message.fromName, message.fromAddress));
    append(headers, "To: " + joinAddresses(message.to));
    if (!message.cc.isEmpty())
        append(headers, "Cc: " + joinAddresses(message.cc));
    append(headers, "Subject: " + encodeHeaderWord(message.subject));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CurlMime mime(curl_mime_init(c));
    curl_mimepart* alternative = curl_mime_addpart(mime.get());
    curl_mime* bodies = curl_mime_init(c);
    const QByteArray plain = message.textPlain.toUtf8();
    const QByteArray html = message.html.toUtf8();
    // Plain text goes first because multipart/alternative lists its versions in rising order of
    // preference; swapped, readers would favour the plain one.
    curl_mimepart* part = curl_mime_addpart(bodies);
    curl_mime_data(part, plain.constData(), static_cast<size_t>(plain.size()));
    curl_mime_type(part, "text/plain; charset=utf-8");
    curl_mime_encoder(part, "quoted-printable");
    part = curl_mime_addpart(bodies);
    curl_mime_data(part, html.constData(), static_cast<size_t>(html.size()));
    curl_mime_type(part, "text/html; charset=utf-8");
    curl_mime_encoder(part, "quoted-printable");
    curl_mime_subparts(alternative, bodies); // the container now owns the bodies
    curl_mime_type(alternative, "multipart/alternative");

    for (const SmtpAttachment& a : message.attachments) {
        const QString name = QFileInfo(a.path).fileName();
        // File names can contain line breaks on some systems, and this one goes into part headers.
        checkHeader(name);
        checkHeader(a.description);
        QByteArray quoted = name.toUtf8();
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added before a quote would itself be doubled and the quote would end the name early.
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        part = curl_mime_addpart(mime.get());
        // The file's content is read during the transfer, so the file must stay in place until
        // then. This call also sets a file name from the path, which is why curl_mime_filename
        // comes after it.
        if (curl_mime_filedata(part, QFile::encodeName(a.path).constData()) != CURLE_OK)
            throw Exception(QStringLiteral("Erro. Não foi possível ler o anexo %1.").arg(name));
        curl_mime_filename(part, quoted.constData());
        curl_mime_type(part, (a.contentType + "; name=\"" + quoted + "\"").constData());
        curl_mime_encoder(part, "base64");
        if (!a.description.isEmpty()) {
            curl_slist* extra = curl_slist_append(
                nullptr, ("Content-Description: " + encodeHeaderWord(a.description)).constData());
            // The final 1 hands the list to the part, which frees it; holding it in a CurlSlist as
            // well would free it twice.
            curl_mime_headers(part, extra, 1);
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    Progress progress;
    progress.stallMs = account.readTimeoutMs;
    progress.lastMove = QDateTime::currentMSecsSinceEpoch();
    // Curl leaves progress calls off by default; without this onProgress would never run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);

    const CURLcode rc = curl_easy_perform(c);
    // After a stall, curl's code and text describe an aborted callback, so a time-out is reported
    // instead and the text is left out.
    if (rc != CURLE_OK)
        smtpFailure(progress.stalled ? CURLE_OPERATION_TIMEDOUT : rc,
                    progress.stalled ? nullptr : errorBuffer);
}
