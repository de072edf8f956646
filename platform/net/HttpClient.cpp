#include "HttpClient.h"

#include "CurlGlobal.h"
#include "Pkcs12.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The connections a thread keeps open between its calls. Each call still sets every option afresh
// on its handle; only the open connection (and its TLS session) beneath is used again, and only for
// a call to the same address with the same trust, TLS range, proxy and client certificate, so a
// connection never carries one company's certificate into another's exchange. A handle whose call
// failed is dropped with its connection.
class ConexoesDaThread {
public:
    CurlEasy tomar(const QByteArray& chave) {
        for (auto it = m_livres.begin(); it != m_livres.end(); ++it)
            if (it->first == chave) {
                CurlEasy h = std::move(it->second);
                m_livres.erase(it);
                curl_easy_reset(h.get()); // keeps the connection, forgets the last call's options
                curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
                return h;
            }
        return makeCurlEasy();
    }
    void devolver(QByteArray chave, CurlEasy h) {
        if (m_escopos == 0)
            return; // no scope keeps connections: this one closes with its handle
        m_livres.emplace_back(std::move(chave), std::move(h));
        if (m_livres.size() > limite)
            m_livres.erase(m_livres.begin());
    }

    void abrirEscopo() { ++m_escopos; }
    void fecharEscopo() {
        if (--m_escopos == 0)
            m_livres.clear();
    }

private:
    static constexpr size_t limite = 8;
    int m_escopos = 0;
    std::vector<std::pair<QByteArray, CurlEasy>> m_livres; // the one used last at the end
};

thread_local ConexoesDaThread conexoes;

} // namespace

ReusoDeConexoes::ReusoDeConexoes() {
    conexoes.abrirEscopo();
}

ReusoDeConexoes::~ReusoDeConexoes() {
    conexoes.fecharEscopo();
}

namespace {

QByteArray chaveDaConexao(const HttpRequest& request) {
    const QUrl url(request.url);
    return (url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
            QString::number(url.port(-1)) + u'|' + request.caFile + u'|' +
            QString::number(static_cast<int>(request.tls)) + u'|' + request.proxy + u'|' + request.proxyUser +
            u'|' + (request.clientCertificate ? request.clientCertificate->thumbprintSha1Hex() : QString()))
        .toUtf8();
}

// The answer being received and the bound on its body. Returning less than was handed over makes
// curl stop the transfer at once (CURLE_WRITE_ERROR); `excedeu` tells that stop from a real write
// failure.
struct Recepcao {
    HttpResponse* response = nullptr;
    qint64 limite = 0;
    bool excedeu = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Recepcao*>(user);
    const auto n = static_cast<qint64>(size * count);
    // Checked before appending: what passes the bound is never kept, not even for a moment.
    if (r->response->body.size() + n > r->limite) {
        r->excedeu = true;
        r->response->body = QByteArray(); // gives the memory back now, not when the error unwinds
        return 0;
    }
    r->response->body.append(data, static_cast<qsizetype>(n));
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Recepcao*>(user);
    HttpResponse* response = r->response;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after a 100 Continue) starts the header list again.
        response->headers.clear();
        const int space = line.indexOf(' ', line.indexOf(' ') + 1);
        response->reason = space > 0 ? line.mid(space + 1) : QByteArray();
    } else if (const int colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A body declared larger than the bound is refused before any of it is read. A length
        // that is no number is left to curl, which refuses it as a broken answer.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qulonglong declarado = value.toULongLong(&ok);
            if (ok && declarado > static_cast<qulonglong>(r->limite)) {
                r->excedeu = true;
                return 0;
            }
        }
        response->headers.append(qMakePair(name, value));
    }
    return size * count;
}

// Watches a transfer: stops it when asked to from another thread, or when nothing has moved in
// either direction for the stall time (a server that takes the request and never answers).
struct Progress {
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* cancelAlso = nullptr;
    int stallMs = 0;
    qint64 lastMove = 0;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    bool stalled = false;
};

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* p = static_cast<Progress*>(user);
    if ((p->cancel && p->cancel->load()) || (p->cancelAlso && p->cancelAlso->load()))
        return 1;
    if (p->stallMs <= 0)
        return 0;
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

ENetError::Kind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ENetError::Kind::Resolve;
    case CURLE_COULDNT_CONNECT:
        return ENetError::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return ENetError::Kind::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return ENetError::Kind::ServerCertificate;
    case CURLE_SSL_CERTPROBLEM:
        return ENetError::Kind::ClientCertificate;
    case CURLE_SSL_CONNECT_ERROR:
        return ENetError::Kind::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
        return ENetError::Kind::Aborted;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return ENetError::Kind::Reset;
    default:
        return ENetError::Kind::Other;
    }
}

QString describe(CURLcode code, const char* detail) {
    QString reason;
    switch (kindOf(code)) {
    case ENetError::Kind::Resolve:
        reason = QStringLiteral("endereço do servidor não encontrado");
        break;
    case ENetError::Kind::Connect:
        reason = QStringLiteral("não foi possível conectar ao servidor");
        break;
    case ENetError::Kind::Timeout:
        reason = QStringLiteral("tempo limite esgotado");
        break;
    case ENetError::Kind::ServerCertificate:
        reason = QStringLiteral("certificado do servidor não é confiável");
        break;
    case ENetError::Kind::ClientCertificate:
        reason = QStringLiteral("certificado do cliente não pôde ser usado");
        break;
    case ENetError::Kind::Tls:
        reason = QStringLiteral("falha na negociação segura (TLS)");
        break;
    case ENetError::Kind::Aborted:
        reason = QStringLiteral("operação cancelada");
        break;
    case ENetError::Kind::TooLarge: // told by the caller, which knows the bound
        break;
    case ENetError::Kind::Reset:
        reason = QStringLiteral("a conexão foi encerrada pelo servidor");
        break;
    case ENetError::Kind::Other:
        reason = QString::fromUtf8(curl_easy_strerror(code));
        break;
    }
    if (detail && *detail)
        reason += QStringLiteral(" (%1)").arg(QString::fromUtf8(detail).trimmed());
    return QStringLiteral("Falha de comunicação: %1").arg(reason);
}

// Hands the client certificate and its key to the TLS context straight from memory.
CURLcode useClientCertificate(CURL*, void* sslCtx, void* user) {
    const auto* cert = static_cast<const CertificateWithKey*>(user);
    return cert->useInSslContext(sslCtx) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

} // namespace

QString describeSize(qint64 bytes) {
    constexpr qint64 mega = 1024 * 1024;
    if (bytes >= mega && bytes % mega == 0)
        return QStringLiteral("%1 MB").arg(bytes / mega);
    return QStringLiteral("%1 bytes").arg(bytes);
}

HttpResponse performHttp(const HttpRequest& request) {
    // Basic authentication and a client certificate identify the firm: over plain http the
    // account would cross the network readable by anyone on the way, so nothing is sent at all.
    // An address without a scheme counts as plain http, as curl would read it.
    const bool credenciais = !request.user.isEmpty() || !request.password.isEmpty();
    if ((credenciais || request.clientCertificate) &&
        QUrl(request.url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        throw ENetError(ENetError::Kind::Other, false,
                        credenciais
                            ? QStringLiteral("Falha de comunicação: o endereço %1 não é seguro (https); "
                                             "usuário e senha não são enviados por conexão sem criptografia.")
                                  .arg(QUrl(request.url).toString(QUrl::RemoveUserInfo))
                            : QStringLiteral("Falha de comunicação: o endereço %1 não é seguro (https); "
                                             "o certificado digital não é enviado por conexão sem "
                                             "criptografia.")
                                  .arg(QUrl(request.url).toString(QUrl::RemoveUserInfo)));
    const QByteArray chave = chaveDaConexao(request);
    CurlEasy h = conexoes.tomar(chave);
    CURL* c = h.get();
    HttpResponse response;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray url = request.url.toUtf8();
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    const QByteArray caFile = request.caFile.toLocal8Bit();
    const QByteArray proxy = request.proxy.toUtf8();
    const QByteArray proxyUser = request.proxyUser.toUtf8();
    const QByteArray proxyPassword = request.proxyPassword.toUtf8();

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A new connection always makes a full handshake: servers that ask for a client certificate
    // refuse to resume a session they did not mark for resumption.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (!proxy.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
    curl_easy_setopt(
        c, CURLOPT_SSLVERSION,
        request.tls == TlsVersions::Tls12Only
            ? static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2)
            : static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    if (request.clientCertificate) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, useClientCertificate);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, request.clientCertificate);
    }
    if (!user.isEmpty() || !password.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.method != "DELETE" || !request.body.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    CurlSlist headers;
    // Without this curl would wait for a 100 Continue before sending larger bodies.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    // "Name:" with nothing after it would make curl drop the header; "Name;" sends it empty (a SOAP
    // 1.1 service may require an empty SOAPAction).
    for (const auto& [name, value] : request.headers)
        headers.reset(curl_slist_append(headers.release(),
                                        (value.isEmpty() ? name + ";" : name + ": " + value).constData()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    Recepcao recepcao;
    recepcao.response = &response;
    recepcao.limite = std::max<qint64>(request.maxBodyBytes, 0);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcao);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &recepcao);
    Progress progress;
    progress.cancel = request.cancel;
    progress.cancelAlso = request.cancelAlso;
    progress.stallMs = request.stallTimeoutMs;
    progress.lastMove = QDateTime::currentMSecsSinceEpoch();
    if (request.cancel || request.cancelAlso || request.stallTimeoutMs > 0) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    }

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        curl_off_t appConnect = 0;
        curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &appConnect);
        // A connection used again was open before the call began.
        long novas = 0;
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &novas);
        const bool conectado =
            appConnect > 0 || (novas == 0 && rc != CURLE_COULDNT_CONNECT &&
                               rc != CURLE_COULDNT_RESOLVE_HOST && rc != CURLE_OPERATION_TIMEDOUT);
        if (progress.stalled)
            throw ENetError(ENetError::Kind::Timeout, conectado, describe(CURLE_OPERATION_TIMEDOUT, nullptr));
        // The handle goes with its connection: the rest of that answer is never read.
        if (recepcao.excedeu)
            throw ENetError(ENetError::Kind::TooLarge, true,
                            QStringLiteral("Falha de comunicação: a resposta do servidor passa do limite de "
                                           "%1; a transferência foi interrompida.")
                                .arg(describeSize(recepcao.limite)));
        throw ENetError(kindOf(rc), conectado, describe(rc, errorBuffer));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    // The write-back pointers name this call's locals: the next call sets its own.
    conexoes.devolver(chave, std::move(h));
    return response;
}
