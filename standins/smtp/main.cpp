// Local stand-in of the SMTP server the verification e-mails go through: EHLO, STARTTLS with its
// own certificate, AUTH PLAIN and LOGIN against one account, MAIL/RCPT/DATA; every message taken is
// stored as one file with its envelope, for the tests and the demo to read. It can misbehave on
// purpose.
#include "CommandLine.h"
#include "OpenSslOwners.h"
#include "SaveFile.h"
#include "SelfSignedCert.h"
#include "Serve.h"
#include "Standin.h"

#include <QCoreApplication>
#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Filled by main before the first connection and copied into Sink. Past the checks in main, cert
// and key are either both given or both empty. An empty user turns authentication off, and an
// empty fault means normal behaviour.
struct Options {
    standin::Listen listen;
    QString cert;
    QString key;
    QString certOut;
    QString out;
    QString user;
    QString password;
    QString fault;
};

const char* usage =
    "smtp: stand-in of the SMTP server, a sink that stores what it receives, for tests and the demo.\n"
    "\n"
    "  --bind ADDR --port N       where to listen (127.0.0.1, a free port)\n"
    "  --cert FILE --key FILE     certificate and key (PEM) for STARTTLS; without them a\n"
    "                             self-made certificate for localhost and 127.0.0.1\n"
    "  --cert-out FILE            write the certificate served (PEM), for clients to trust\n"
    "  --out DIR                  store each message as DIR/<n>.eml, envelope first (required);\n"
    "                             the folder is made open to its owner alone (0700), the files\n"
    "                             readable by their owner alone (0600)\n"
    "  --user NAME --password PW  the account AUTH PLAIN and LOGIN accept; without --user no\n"
    "                             authentication is asked for\n"
    "  --fault F                  refuse-auth: every authentication fails (535)\n"
    "                             refuse-rcpt: every recipient is refused (550)\n"
    "                             drop-after-data: close the connection after the message, no answer\n"
    "                             silent: accept connections and never say anything\n"
    "                             no-starttls: offer no STARTTLS (and AUTH on the plain connection)\n"
    "  --port-file FILE           also write the port there\n"
    "  --watch-stdin              stop when standard input closes\n"
    "  --help                     this text\n"
    "\n"
    "Prints \"READY <port>\" once connections are accepted.\n";

// One client: a socket that may turn to TLS halfway, read line by line.
class Connection {
public:
    // Takes over the socket, which the destructor closes. The context is only borrowed and shared
    // by all connections, so it must outlive them.
    Connection(int fd, SSL_CTX* ctx)
        : m_fd(fd)
        , m_ctx(ctx) {}
    // The TLS closing notice travels over the socket and so has to go out before the close. It is
    // sent without waiting for the client's own notice. Freeing the TLS session afterwards does
    // not close the descriptor a second time.
    ~Connection() {
        if (m_ssl)
            SSL_shutdown(m_ssl.get());
        ::close(m_fd);
    }

    // True only after a completed handshake, since startTls drops the session object when the
    // handshake fails.
    bool tls() const { return m_ssl != nullptr; }

    // Adds the line end itself, so callers pass bare lines. The session does not look at the
    // result: a client that has gone is noticed at the next readLine.
    bool send(const QByteArray& line) {
        const QByteArray data = line + "\r\n";
        qsizetype done = 0;
        // The socket may take only part of the data, so the loop goes on from what was accepted.
        // On a plain connection MSG_NOSIGNAL turns a write to a closed peer into an error return
        // instead of a signal that would end the process.
        while (done < data.size()) {
            const int n =
                m_ssl ? SSL_write(m_ssl.get(), data.constData() + done, static_cast<int>(data.size() - done))
                      : static_cast<int>(::send(m_fd, data.constData() + done,
                                                static_cast<size_t>(data.size() - done), MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // A line without its CR LF; false when the client went away.
    bool readLine(QByteArray& line) {
        // The buffer is served before the socket is read, so commands sent together come out one
        // by one: "NOOP\r\nQUIT\r\n" received at once gives "NOOP", and the next call gives "QUIT"
        // without reading. A line ended by LF alone is accepted too.
        for (;;) {
            if (const qsizetype nl = m_buffer.indexOf('\n'); nl >= 0) {
                line = m_buffer.left(nl);
                if (line.endsWith('\r'))
                    line.chop(1);
                m_buffer.remove(0, nl + 1);
                return true;
            }
            // Reached only when the buffer holds no line end, so this bounds a single unfinished
            // line and not the message, which may be far longer.
            if (m_buffer.size() > 1024 * 1024)
                return false;
            char chunk[4096];
            const int n = m_ssl ? SSL_read(m_ssl.get(), chunk, sizeof chunk)
                                : static_cast<int>(::recv(m_fd, chunk, sizeof chunk, 0));
            // An orderly close and an error are treated alike: the unfinished line left in the
            // buffer is dropped and the session ends.
            if (n <= 0)
                return false;
            m_buffer.append(chunk, n);
        }
    }

    bool startTls() {
        // Whatever the client sent before the handshake is not trusted past it.
        m_buffer.clear();
        // From here on send and readLine pick TLS by the presence of this object, so it may stay
        // only if the handshake succeeds.
        m_ssl.reset(SSL_new(m_ctx));
        if (!m_ssl)
            return false;
        SSL_set_fd(m_ssl.get(), m_fd);
        if (SSL_accept(m_ssl.get()) != 1) {
            // Without this the destructor would try to send a closing notice on a session that was
            // never established.
            m_ssl.reset();
            return false;
        }
        return true;
    }

private:
    int m_fd;
    SSL_CTX* m_ctx;
    ossl::SslPtr m_ssl;
    QByteArray m_buffer;
};

// One instance is shared by the threads of all sessions. Options and context are only read; the
// message count is the one thing that changes, and store guards it. The state of a conversation
// lives in the local variables of session, so clients cannot mix.
class Sink {
public:
    explicit Sink(Options o, SSL_CTX* ctx)
        : m_o(std::move(o))
        , m_ctx(ctx) {}

    // Owns the socket through c, so every return closes it. The loop takes one command per line
    // and keeps three things between commands: whether the client may send, the sender and the
    // recipients.
    void session(int fd) {
        Connection c(fd, m_ctx);
        // Reads and discards so the connection stays open without a greeting. The client has to
        // run into its own time limit; the session ends when it hangs up.
        if (m_o.fault == QLatin1String("silent")) {
            QByteArray ignored;
            while (c.readLine(ignored)) {
            }
            return;
        }
        c.send("220 localhost ESMTP Tarvelin stand-in");
        // Without a configured account nobody needs to log in, so MAIL is allowed from the start.
        bool authed = m_o.user.isEmpty();
        QByteArray from;
        QByteArrayList to;
        QByteArray line;
        while (c.readLine(line)) {
            // "auth PLAIN abc" gives the verb "AUTH" and the argument "PLAIN abc". Only the verb
            // is put in capitals, because credentials in the argument depend on case.
            const qsizetype space = line.indexOf(' ');
            const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
            const QByteArray arg = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
            if (verb == "EHLO") {
                c.send("250-localhost");
                // A hyphen after the code announces further lines and a blank marks the last, so
                // the unconditional 8BITMIME line closes the list. STARTTLS is offered on the
                // plain connection and AUTH after it, so a client has to repeat EHLO once
                // encrypted. With no-starttls, AUTH is offered at once.
                if (!c.tls() && m_o.fault != QLatin1String("no-starttls"))
                    c.send("250-STARTTLS");
                if (c.tls() || m_o.fault == QLatin1String("no-starttls"))
                    c.send("250-AUTH PLAIN LOGIN");
                c.send("250 8BITMIME");
            } else if (verb == "HELO") {
                c.send("250 localhost");
            } else if (verb == "STARTTLS") {
                if (c.tls() || m_o.fault == QLatin1String("no-starttls")) {
                    c.send("502 5.5.1 Not offered");
                    continue;
                }
                // Must go out before startTls, while send still writes in the clear: the client
                // begins its handshake only after reading it.
                c.send("220 2.0.0 Ready to start TLS");
                if (!c.startTls())
                    return;
                // The session starts afresh after the handshake, as the STARTTLS standard asks: a
                // login or envelope from the plain part does not carry over.
                authed = m_o.user.isEmpty();
                from.clear();
                to.clear();
            } else if (verb == "AUTH") {
                QByteArray user;
                QByteArray password;
                const QByteArrayList parts = arg.split(' ');
                // value() gives an empty text for a missing part, so a bare AUTH ends in the 504
                // reply instead of reading past the list.
                const QByteArray mechanism = parts.value(0).toUpper();
                if (mechanism == "PLAIN") {
                    QByteArray response = parts.value(1);
                    // The client may send its response on the command line or wait for the 334
                    // prompt; both ways end in the same variable.
                    if (response.isEmpty()) {
                        c.send("334 ");
                        if (!c.readLine(response))
                            return;
                    }
                    // The decoded response is three fields parted by zero bytes: an identity to
                    // act as, the user and the password. With an empty first field the split gives
                    // "", "user", "secret", so the indexes are 1 and 2 and the identity is
                    // ignored. Missing fields read as empty and fail the comparison with a
                    // configured account.
                    const QByteArrayList fields = QByteArray::fromBase64(response).split('\0');
                    user = fields.value(1);
                    password = fields.value(2);
                } else if (mechanism == "LOGIN") {
                    // LOGIN sends name and password separately, each in base64. The name may come
                    // with the command; the password is asked for in every case.
                    QByteArray u = parts.value(1);
                    if (u.isEmpty()) {
                        c.send("334 VXNlcm5hbWU6");
                        if (!c.readLine(u))
                            return;
                    }
                    QByteArray p;
                    c.send("334 UGFzc3dvcmQ6");
                    if (!c.readLine(p))
                        return;
                    user = QByteArray::fromBase64(u);
                    password = QByteArray::fromBase64(p);
                } else {
                    c.send("504 5.5.4 Unrecognized authentication type");
                    continue;
                }
                // The fault is tested first, so it refuses even the right credentials. A refusal
                // leaves authed as it was: the client may try again, and an earlier success still
                // counts.
                if (m_o.fault == QLatin1String("refuse-auth") || user != m_o.user.toUtf8() ||
                    password != m_o.password.toUtf8()) {
                    c.send("535 5.7.8 Authentication credentials invalid");
                } else {
                    authed = true;
                    c.send("235 2.7.0 Authentication successful");
                }
            } else if (verb == "MAIL") {
                if (!authed) {
                    c.send("530 5.7.0 Authentication required");
                    continue;
                }
                // Everything after the first colon, angle brackets included. The empty sender "<>"
                // is therefore not an empty text and passes the test in RCPT. Without a colon
                // indexOf gives -1, so the whole argument is taken.
                from = arg.mid(arg.indexOf(':') + 1).trimmed();
                // A new MAIL starts a new envelope, so recipients of an abandoned one must not
                // receive this message.
                to.clear();
                c.send("250 2.1.0 OK");
            } else if (verb == "RCPT") {
                // Empty until a MAIL is accepted, and again after a message, RSET or STARTTLS, so
                // each message needs its own MAIL.
                if (from.isEmpty()) {
                    c.send("503 5.5.1 MAIL first");
                } else if (m_o.fault == QLatin1String("refuse-rcpt")) {
                    // Nothing is added to the list, so a DATA that follows all the same is
                    // answered with 503.
                    c.send("550 5.1.1 Recipient refused");
                } else {
                    to << arg.mid(arg.indexOf(':') + 1).trimmed();
                    c.send("250 2.1.5 OK");
                }
            } else if (verb == "DATA") {
                // Testing the recipients is enough: they are added only once a sender is set, and
                // wherever the sender is replaced or cleared they are cleared too.
                if (to.isEmpty()) {
                    c.send("503 5.5.1 RCPT first");
                    continue;
                }
                c.send("354 End data with <CR><LF>.<CR><LF>");
                QByteArray body;
                QByteArray l;
                for (;;) {
                    if (!c.readLine(l))
                        return;
                    // Has to be tested before the leading dot is removed. A client doubles a dot
                    // that begins a line of text, so ".." means a line holding one dot; removed
                    // first, it would pass for the end of the message.
                    if (l == ".")
                        break;
                    if (l.startsWith('.'))
                        l.remove(0, 1);
                    // readLine has taken the line end off, so it is put back; lines that came with
                    // LF alone are stored with CR LF.
                    body += l + "\r\n";
                }
                // Returns before store, so such a message leaves no file, and the client cannot
                // tell from the closed connection what became of it.
                if (m_o.fault == QLatin1String("drop-after-data"))
                    return;
                const bool stored = store(from, to, body);
                // Cleared whether or not the message was stored, so a client that tries again on
                // this connection has to begin with MAIL.
                from.clear();
                to.clear();
                // A message that could not be kept is the server's own trouble: the client may try
                // again later, as with a real server whose disk is full.
                c.send(stored ? "250 2.0.0 OK queued" : "451 4.3.0 Local error: message not stored");
            } else if (verb == "RSET") {
                // Drops only the envelope; the login and the encryption stay.
                from.clear();
                to.clear();
                c.send("250 2.0.0 OK");
            } else if (verb == "NOOP") {
                c.send("250 2.0.0 OK");
            } else if (verb == "QUIT") {
                c.send("221 2.0.0 Bye");
                return;
            } else {
                c.send("502 5.5.2 Command not recognized");
            }
        }
    }

private:
    // False, with the cause on the standard error, when the message could not be saved.
    bool store(const QByteArray& from, const QByteArrayList& to, const QByteArray& body) {
        // Written as header lines ahead of the message, so the file still reads as one message.
        // There is one line per accepted recipient, which also shows those that the message's own
        // headers do not name.
        QByteArray envelope = "X-Envelope-From: " + from + "\r\n";
        for (const QByteArray& r : to)
            envelope += "X-Envelope-To: " + r + "\r\n";
        // Held from the choice of the number until the count is raised, with the write in between.
        // Otherwise two sessions finishing together would pick the same file name.
        std::lock_guard lock(m_mutex);
        // Padded to four digits: the first message is 0001.eml and the thirteenth 0013.eml. Longer
        // numbers are not cut, so 10000.eml follows 9999.eml.
        const QString path =
            QDir(m_o.out).filePath(QStringLiteral("%1.eml").arg(m_count + 1, 4, 10, QLatin1Char('0')));
        try {
            // A verification message carries the account's activation link: the user's alone to read.
            saveFilePrivately(path, envelope + body);
        } catch (const std::exception& e) {
            std::cerr << "smtp: message not stored in " << path.toStdString() << ": " << e.what() << "\n";
            return false;
        }
        // Numbered by the messages kept, so the next one takes the number this one did not.
        ++m_count;
        return true;
    }

    Options m_o;
    SSL_CTX* m_ctx;
    std::mutex m_mutex;
    // Messages stored by this process. It starts at zero in each run, whatever the folder already
    // holds.
    int m_count = 0;
};

// Gives null for every failure, be it the context, an unreadable PEM or a pair that does not
// match, so the caller has a single case to report.
ossl::SslCtxPtr makeContext(const QByteArray& certPem, const QByteArray& keyPem) {
    ossl::SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // The memory buffer reads the bytes in place without copying them, so the PEM text must stay
    // alive until it is parsed.
    const ossl::BioPtr certBio(BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size())));
    const ossl::CertPtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    const ossl::BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
    const ossl::KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The order matters: with the certificate already set, OpenSSL refuses a private key that does
    // not belong to it. The tests also keep a null certificate or key from being passed on. The
    // context holds its own references, so both may be released here.
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx.get(), cert.get()) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx.get(), key.get()) == 1;
    return ok ? std::move(ctx) : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    standin::CommandLine cl("smtp", usage);
    cl.text("--bind", o.listen.bind);
    cl.port("--port", o.listen.port);
    cl.text("--cert", o.cert);
    cl.text("--key", o.key);
    cl.text("--cert-out", o.certOut);
    cl.text("--out", o.out);
    cl.text("--user", o.user);
    cl.text("--password", o.password);
    cl.choice("--fault", o.fault,
              {QStringLiteral("refuse-auth"), QStringLiteral("refuse-rcpt"),
               QStringLiteral("drop-after-data"), QStringLiteral("silent"), QStringLiteral("no-starttls")});
    cl.text("--port-file", o.listen.portFile);
    cl.flag("--watch-stdin", o.listen.watchStdin);
    if (const int code = cl.parse(app.arguments()); code >= 0)
        return code;
    // Settled before the port opens, so no client can connect to a sink that has nowhere to store.
    if (!standin::makePrivateFolder(o.out)) {
        std::cerr << "smtp: --out DIR is required and must be a folder that can be created and kept "
                     "private\n";
        return 2;
    }
    // True when exactly one of the two is given; both or neither is fine. The choice below can
    // therefore look at the certificate alone.
    if (o.cert.isEmpty() != o.key.isEmpty()) {
        std::cerr << "smtp: --cert and --key go together\n";
        return 2;
    }

    try {
        PemPair pem;
        if (o.cert.isEmpty()) {
            pem = makeSelfSignedLocalhost();
        } else {
            pem.certificate = standin::readFile(o.cert);
            pem.privateKey = standin::readFile(o.key);
        }
        // Written before READY is announced, so a client started on that signal already finds the
        // certificate it has to trust.
        if (!o.certOut.isEmpty())
            standin::writeFile(o.certOut, pem.certificate);
        auto ctx = makeContext(pem.certificate, pem.privateKey);
        if (!ctx) {
            std::cerr << "smtp: the certificate or key cannot be used\n";
            return 1;
        }

        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(o.listen.port));
        // The parts run in order and stop at the first failure, so a single message covers them
        // all. The address must be a numeric IPv4 one: inet_pton resolves no names, so "localhost"
        // is refused here.
        if (fd < 0 || ::inet_pton(AF_INET, o.listen.bind.toLatin1().constData(), &addr.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
            std::cerr << "smtp: cannot listen on " << o.listen.bind.toStdString() << ":" << o.listen.port
                      << "\n";
            return 1;
        }
        // With port 0 the system picks a free port at bind. Reading the address back gives the
        // real number, which is the one announced below.
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

        std::atomic<bool> stopping{false};
        // The flag is set before the shutdown, which wakes the blocked accept; the other way
        // round, the loop could see the failure while stopping is still false and go back to
        // waiting.
        standin::whenAskedToStop(o.listen.watchStdin, [fd, &stopping] {
            stopping = true;
            ::shutdown(fd, SHUT_RDWR);
        });
        Sink sink(o, ctx.get());
        // Comes after listen, so a client that reacts at once finds the port open even before the
        // first accept.
        standin::announceReady(ntohs(addr.sin_port), o.listen.portFile);
        while (!stopping) {
            const int client = ::accept(fd, nullptr, nullptr);
            // A failed accept ends the loop only when a stop was asked for; a client that gave up
            // while still in the queue must not bring the server down.
            if (client < 0) {
                if (stopping)
                    break;
                continue;
            }
            // The socket is captured by value because each turn of the loop has its own. The sink
            // is captured by reference, which holds although the thread is detached: once the loop
            // ends, the process exits without destroying main's variables.
            std::thread([&sink, client] {
                // One client's trouble ends its own connection, never the server.
                try {
                    sink.session(client);
                } catch (const std::exception& e) {
                    std::cerr << "smtp: session ended: " << e.what() << "\n";
                }
            }).detach();
        }
        ::close(fd);
        // Sessions still open are cut off with the process.
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "smtp: " << e.what() << "\n";
        return 1;
    }
}
