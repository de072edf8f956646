/*
 * Sends HTTP requests through performHttp, follows redirections itself and turns transport
 * failures into numbered messages. SetURL splits the address into the parts that the port, header
 * and protocol decisions read, so it must run before Execute. Each pass of the loop in Execute
 * builds a new request from the object's fields; a redirection rewrites those fields, and the next
 * pass picks them up. After a redirected call the object therefore keeps the final address and
 * possibly another method.
 */
#include "FiscalWinHTTPReqResp.h"

#include "HttpClient.h"

#include <QUrl>

namespace {

// The "%s" in passo marks where the detail goes. A codigo of 0 means there is no number to quote,
// and the transport's own message is used instead.
struct Falha {
    const char* passo;
    int codigo;
};

// Each transport failure as the step it stops and the error number the messages quote.
Falha falhaDe(const ENetError& e) {
    switch (e.kind()) {
    case ENetError::Kind::Resolve:
        return {"Falha Enviando a Requisição. %s", 12007};
    case ENetError::Kind::Connect:
        return {"Falha Enviando a Requisição. %s", 12029};
    case ENetError::Kind::Tls:
        return {"Falha Enviando a Requisição. %s", 12157};
    case ENetError::Kind::ServerCertificate:
        return {"Falha Enviando a Requisição. %s", 12045};
    case ENetError::Kind::ClientCertificate:
        return {"Falha ajustando certificado na Conexão. %s", 12185};
    case ENetError::Kind::Timeout:
        // The same kind of failure belongs to sending before the connection exists and to
        // receiving once it does.
        return {e.connected() ? "Falha ao Receber Resposta. %s" : "Falha Enviando a Requisição. %s", 12002};
    case ENetError::Kind::Reset:
        return {e.connected() ? "Falha ao Receber Resposta. %s" : "Falha Enviando a Requisição. %s", 12030};
    case ENetError::Kind::Aborted:
        return {"Conexão foi abortada", 0};
    case ENetError::Kind::TooLarge:
        return {"Falha ao Ler Dados da Resposta. %s", 0};
    case ENetError::Kind::Other:
        return {"Falha ao Receber Resposta. %s", 0};
    }
    return {"Falha ao Receber Resposta. %s", 0};
}

// When this is false, Execute resolves the location against the folder of the current address.
bool ehAbsoluto(const QString& location) {
    return location.startsWith(QLatin1String("//")) || location.contains(QLatin1String("://")) ||
           location.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

} // namespace

void TFiscalWinHTTPReqResp::SetURL(const QString& value) {
    // The request is sent with this text as given; the parts parsed below serve the Host header,
    // the port and the protocol checks.
    m_url = value;
    const QUrl url(value);
    m_prot = url.scheme().toLower();
    m_host = url.host();
    // QUrl gives -1 when the address names no port; the default is then 80 for http and 443 for
    // anything else.
    m_port = url.port() > 0
                 ? QString::number(url.port())
                 : (m_prot == QLatin1String("http") ? QStringLiteral("80") : QStringLiteral("443"));
    m_uri = url.path(QUrl::FullyEncoded);
    if (m_uri.isEmpty())
        m_uri = QStringLiteral("/");
    // The query joins the path: "/ws" with the query "op=1" gives "/ws?op=1".
    if (url.hasQuery())
        m_uri += u'?' + url.query(QUrl::FullyEncoded);
}

int TFiscalWinHTTPReqResp::PortNumber() const {
    bool ok = false;
    const int p = m_port.toInt(&ok);
    if (ok)
        return p;
    // Reached when m_port is not a number, such as an empty text.
    return m_prot == QLatin1String("https") ? 443 : 80;
}

QString TFiscalWinHTTPReqResp::ProxyHostAndPort() const {
    bool ok = false;
    const int p = ProxyPort.toInt(&ok);
    // Port "8080" gives "host:8080"; an empty, non-numeric or zero port leaves the host alone.
    return ok && p != 0 ? ProxyHost + u':' + ProxyPort : ProxyHost;
}

// Restores the request defaults but keeps the address, the proxy settings and ArquivoCA. The
// certificate and the Parada flag are dropped, so set them again after this call.
void TFiscalWinHTTPReqResp::Clear() {
    Data.clear();
    HeaderReq.Clear();
    HeaderResp.Clear();
    TimeOut = 10000;
    m_method = QStringLiteral("GET");
    MimeType = QStringLiteral("text/html");
    Charsets = QStringLiteral("utf-8");
    SOAPAction.clear();
    CertContext = nullptr;
    EncodeDataToUTF8 = false;
    SSLType = TSSLType::LT_all;
    LimiteResposta = HttpRequest::defaultMaxBodyBytes;
    Parada = nullptr;
    m_redirecionamentos = 0;
    InternalErrorCode = 0;
    HttpResultCode = 0;
}

QStringList TFiscalWinHTTPReqResp::CabecalhoRequisicao() const {
    const int padrao = m_prot == QLatin1String("https") ? 443 : 80;
    QStringList linhas;
    // The port appears only when it is not the protocol's default: on https, 443 is left out and
    // 8443 is written.
    linhas << (PortNumber() == padrao ? QStringLiteral("Host: ") + m_host
                                      : QStringLiteral("Host: %1:%2").arg(m_host).arg(PortNumber()));
    linhas << HeaderReq.Lines();
    // With the defaults from Clear this gives "Content-Type: text/html; charset=utf-8".
    if (!MimeType.isEmpty())
        linhas << QStringLiteral("Content-Type: ") + MimeType +
                      (Charsets.isEmpty() ? QString() : QStringLiteral("; charset=") + Charsets);
    if (!Charsets.isEmpty())
        linhas << QStringLiteral("Accept-Charset: ") + Charsets;
    // The value goes between quotes, and quotes inside it are doubled: a"b is sent as "a""b".
    if (!SOAPAction.isEmpty())
        linhas << QStringLiteral("SOAPAction: \"") +
                      QString(SOAPAction).replace(u'"', QLatin1String("\"\"")) + u'"';
    return linhas;
}

// Code 12002 gives "Erro: 12002 - TimeOut de Requisição". An unlisted code still shows its number
// with no text after it, and only 0 gives an empty string.
QString TFiscalWinHTTPReqResp::GetWinInetError(int code) {
    QString texto;
    switch (code) {
    case 12002:
        texto = QStringLiteral("TimeOut de Requisição");
        break;
    case 12007:
        texto = QStringLiteral("O nome do servidor não pode ser resolvido");
        break;
    case 12029:
        texto = QStringLiteral("Conexão com o Servidor falhou");
        break;
    case 12030:
        texto = QStringLiteral("A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL "
                               "incompatível foi encontrado");
        break;
    case 12031:
        texto = QStringLiteral("A conexão com o servidor foi redefinida");
        break;
    case 12045:
        texto = QStringLiteral("Certificado raiz não é confiável pelo provedor de confiança");
        break;
    case 12057:
        texto = QStringLiteral(
            "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline");
        break;
    case 12157:
        texto = QStringLiteral("Erro relacionado ao Canal Seguro");
        break;
    case 12175:
        texto = QStringLiteral("Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) "
                               "enviado pelo servidor");
        break;
    case 12185:
        texto = QStringLiteral(
            "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O "
            "certificado de cliente pode ter sido importado para o computador sem a chave privada");
        break;
    case 12186:
        texto = QStringLiteral("Falha ao obter a Chave Privada do Certificado para comunicação segura");
        break;
    default:
        break;
    }
    if (code != 0)
        texto = QString::number(code) + QStringLiteral(" - ") + texto;
    return texto.isEmpty() ? texto : QStringLiteral("Erro: ") + texto;
}

// Data and the POST method are stored in the object, so they stay in force for a later call of the
// other overload unless something resets them.
void TFiscalWinHTTPReqResp::Execute(const QByteArray& dados, QByteArray& resposta) {
    Data = dados;
    SetMethod(QStringLiteral("POST"));
    Execute(resposta);
}

// Returns on the first reply that is not followed as a redirection, whatever its status: a 404 or
// 500 raises no exception, so callers must check HttpResultCode. Only a bad protocol or a
// transport failure throws.
void TFiscalWinHTTPReqResp::Execute(QByteArray& resposta) {
    HeaderResp.Clear();
    m_redirecionamentos = 0;
    m_ultimoErro.clear();
    // An abort requested before this point is forgotten; Parada, which belongs to the caller, is
    // not reset.
    m_abortar = false;
    resposta.clear();

    while (true) {
        // Inside the loop so that the target of a redirection is checked too.
        if (m_prot != QLatin1String("https") && m_prot != QLatin1String("http"))
            throw EFiscalWinReqResp(QStringLiteral("Falha abrindo Requisição HTTP. Endereço inválido: ") +
                                    m_url);
        HttpRequest request;
        request.method = m_method.toLatin1();
        request.url = m_url;
        for (const QString& linha : CabecalhoRequisicao()) {
            // Splits at the first colon only, so a value such as "host:8443" stays whole.
            const qsizetype colon = linha.indexOf(u':');
            request.headers.append(
                qMakePair(linha.left(colon).trimmed().toLatin1(), linha.mid(colon + 1).trimmed().toUtf8()));
        }
        // Reads each byte as one Latin-1 character and re-encodes it: E7 becomes C3 A7. Data
        // already in UTF-8 would be encoded twice, so leave the flag off for it.
        request.body = EncodeDataToUTF8 ? QString::fromLatin1(Data).toUtf8() : Data;
        // Extra headers serve a single request: they are already copied, and neither a redirected
        // pass nor the next call sends them again.
        HeaderReq.Clear();
        request.clientCertificate = m_prot == QLatin1String("https") ? CertContext : nullptr;
        // Never older than TLS 1.2: the old choices of the settings file all mean TLS 1.2, and
        // "all" lets TLS 1.3 be used as well.
        request.tls =
            SSLType == TSSLType::LT_all || SSLType == TSSLType::LT_TLSv1_3 || SSLType == TSSLType::LT_SSHv2
                ? TlsVersions::Tls12OrLater
                : TlsVersions::Tls12Only;
        // Zero or a negative value keeps the timeouts that HttpRequest starts with.
        if (TimeOut > 0) {
            request.connectTimeoutMs = TimeOut;
            request.stallTimeoutMs = TimeOut;
        }
        if (!ProxyHost.trimmed().isEmpty()) {
            request.proxy = ProxyHostAndPort();
            request.proxyUser = ProxyUser.trimmed();
            request.proxyPassword = ProxyPass.trimmed();
        }
        request.caFile = ArquivoCA;
        // Both are passed as pointers, so the flag behind Parada must stay alive until performHttp
        // returns.
        request.cancel = &m_abortar;
        request.cancelAlso = Parada;
        request.maxBodyBytes = LimiteResposta;

        HttpResponse reply;
        try {
            reply = performHttp(request);
        } catch (const ENetError& e) {
            const Falha f = falhaDe(e);
            InternalErrorCode = f.codigo;
            // Zero tells the caller that no HTTP status came back, as opposed to a reply with an
            // error status.
            HttpResultCode = 0;
            if (f.codigo == 0)
                m_ultimoErro = QStringLiteral("Erro: ") + e.message();
            QString mensagem = QString::fromUtf8(f.passo);
            mensagem.replace(QLatin1String("%s"), f.codigo != 0 ? GetWinInetError(f.codigo) : m_ultimoErro);
            // Gets its own exception type, carrying the limit, so callers can tell an oversized
            // reply from a network failure.
            if (e.kind() == ENetError::Kind::TooLarge)
                throw EFiscalWinReqRespLimite(mensagem, LimiteResposta);
            throw EFiscalWinReqResp(mensagem);
        }
        InternalErrorCode = 0;
        HttpResultCode = static_cast<int>(reply.status);
        HeaderResp.Clear();
        for (const auto& [name, value] : reply.headers)
            HeaderResp.Add(QString::fromLatin1(name), QString::fromUtf8(value));
        resposta = reply.body;

        const bool redireciona =
            HttpResultCode == 301 || HttpResultCode == 302 || HttpResultCode == 303 || HttpResultCode == 307;
        // Up to 10 redirections are followed, which makes 11 requests at most; if the eleventh
        // reply redirects again, it is returned as it is.
        if (!redireciona || m_redirecionamentos >= 10)
            return;
        QString location = HeaderResp.Value(QStringLiteral("Location"));
        location = location.section(u';', 0, 0).trimmed();
        if (location.isEmpty())
            return;
        QString destino;
        if (ehAbsoluto(location)) {
            destino = location.startsWith(QLatin1String("//")) ? m_prot + u':' + location
                      : location.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                          ? m_prot + QStringLiteral("://") + location
                          : location;
        } else {
            // Replaces what follows the last slash: from "/ws/a", the location "b" leads to
            // "/ws/b".
            destino = m_url.left(m_url.lastIndexOf(u'/') + 1) + location;
        }
        // A redirection may never lower the connection to plain HTTP.
        if (m_prot == QLatin1String("https") &&
            !destino.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
            return;
        ++m_redirecionamentos;
        // Also renews m_prot, which the next pass uses for its protocol check and for deciding
        // whether to present the client certificate.
        SetURL(destino);
        Data.clear();
        HeaderResp.Clear();
        MimeType = QStringLiteral("text/html");
        // A 303 turns any other method into GET, while 301 and 302 do so only for POST; a 307
        // keeps the method.
        if (m_method != QLatin1String("GET") &&
            (HttpResultCode == 303 ||
             (m_method == QLatin1String("POST") && (HttpResultCode == 301 || HttpResultCode == 302))))
            m_method = QStringLiteral("GET");
        // If the next pass throws, the caller is not left holding the body of the redirection
        // page.
        resposta.clear();
    }
}
