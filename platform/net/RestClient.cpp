/*
 * Turns a stored request into one performHttp call and its reply into the caller's response
 * object, whose raw bytes the adapter then loads as table rows. AddBody and the public fields only
 * record what to send; the exchange happens in Execute. The request keeps references to client and
 * response, so both must outlive it.
 */
#include "RestClient.h"

#include "JsonRows.h"

void TRESTRequest::AddBody(const QByteArray& body, const QByteArray& contentType) {
    m_body = body;
    m_contentType = contentType;
}

QString TRESTRequest::FullURL() const {
    QString url = m_client.BaseURL;
    QString resource = Resource;
    if (resource.isEmpty())
        return url;
    // Exactly one slash ends up at the join: base "x/api//" with "itens" or "/itens" gives
    // "x/api/itens".
    while (url.endsWith(u'/'))
        url.chop(1);
    if (!resource.startsWith(u'/'))
        resource.prepend(u'/');
    return url + resource;
}

void TRESTRequest::Execute() {
    HttpRequest http;
    switch (Method) {
    case TRESTRequestMethod::rmGET:
        http.method = "GET";
        break;
    case TRESTRequestMethod::rmPOST:
        http.method = "POST";
        break;
    case TRESTRequestMethod::rmPUT:
        http.method = "PUT";
        break;
    case TRESTRequestMethod::rmDELETE:
        http.method = "DELETE";
        break;
    }
    http.url = FullURL();
    http.body = m_body;
    if (!m_contentType.isEmpty())
        http.headers.append(qMakePair(QByteArray("Content-Type"), m_contentType));
    http.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (m_client.Authenticator) {
        http.user = m_client.Authenticator->Username;
        http.password = m_client.Authenticator->Password;
    }
    http.caFile = m_client.CaFile;
    http.connectTimeoutMs = m_client.ConnectTimeout;
    http.totalTimeoutMs = Timeout;
    http.maxBodyBytes = MaxResponseBytes;
    http.cancel = Cancel;

    // Cleared first, so a transport failure leaves status 0 and no body instead of the previous
    // reply.
    m_response = TRESTResponse();
    HttpResponse reply;
    try {
        reply = performHttp(http);
    } catch (const ENetError& e) {
        throw ERESTException(e.message());
    }
    // Filled before the status check, so a caller that catches the exception for a 404 can still
    // read the server's body and status.
    m_response.RawBytes = reply.body;
    m_response.StatusCode = static_cast<int>(reply.status);
    m_response.StatusText = QString::fromUtf8(reply.reason);
    if (reply.status >= 400) {
        if (reply.status == 401 || reply.status == 403)
            throw ERESTException(
                QStringLiteral("Acesso negado pelo servidor de aplicação (HTTP %1).").arg(reply.status));
        throw ERESTException(QStringLiteral("O servidor de aplicação respondeu com erro (HTTP %1 %2).")
                                 .arg(reply.status)
                                 .arg(m_response.StatusText)
                                 .trimmed());
    }
}

void TRESTResponseDataSetAdapter::UpdateDataSet() {
    loadJsonRows(m_dataset, m_response.RawBytes);
}
