/*
 * Keeps one request and its answer in public fields and runs it through the virtual Execute.
 * Enviar fills the request, calls HTTPMethod, which sets Method and URL and calls Execute, then
 * checks the status and turns a failure into a single exception text. The fields are shared by
 * successive calls, so an object serves one exchange at a time.
 */
#include "TDFeSSLHttpClass.h"

#include "FiscalDFeException.h"

QString THeaderList::Value(const QString& name) const {
    for (const QString& line : m_lines) {
        // A line with no colon, or with nothing before it, is skipped. "Content-Type: text/xml"
        // has its colon at 12 and gives "text/xml". The first match wins among repeated names, and
        // a missing header looks the same as an empty one.
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& dfeSSL)
    : FpDFeSSL(dfeSSL) {
    Clear();
}

void TDFeSSLHttpClass::PrepararConexao() {
    DataResp.clear();
    HTTPResultCode = 0;
    InternalErrorCode = 0;
}

// The status stays 0 in this base, so Enviar with validarCodigo fails when no HTTP library was
// chosen.
void TDFeSSLHttpClass::Execute() {
    PrepararConexao();
}

void TDFeSSLHttpClass::Clear() {
    DataResp.clear();
    DataReq.clear();
    HeaderReq.Clear();
    HeaderResp.Clear();
    HTTPResultCode = 0;
    InternalErrorCode = 0;
    URL.clear();
    Method.clear();
    SoapAction.clear();
    MimeType.clear();
    LimiteResposta = LimiteRespostaPadrao;
    Consulta = false;
}

void TDFeSSLHttpClass::HTTPMethod(const QString& method, const QString& url) {
    Method = method;
    URL = url;
    Execute();
}

QByteArray TDFeSSLHttpClass::Enviar(const QByteArray& conteudo, const QString& url, const QString& soapAction,
                                    const QString& mimeType, const QString& authorization, bool validarCodigo,
                                    bool consulta) {
    DataReq.clear();
    QString metodo = QStringLiteral("GET");
    if (!conteudo.isEmpty()) {
        metodo = QStringLiteral("POST");
        DataReq = conteudo;
    }
    // Drops headers added before the call; Authorization is the only one Enviar passes on.
    HeaderReq.Clear();
    if (!authorization.isEmpty())
        HeaderReq.Add(QStringLiteral("Authorization"), authorization);
    SoapAction = soapAction;
    MimeType = mimeType;
    LimiteResposta = LimiteRespostaPadrao;
    Consulta = consulta;
    QByteArray resposta;
    bool falhou = false;
    QString causa;
    try {
        HTTPMethod(metodo, url);
        resposta = DataResp;
        // 200, 201 and 202 pass, while 204 or 500 fails. Without validarCodigo the caller has to
        // look at HTTPResultCode.
        falhou = validarCodigo && (HTTPResultCode < 200 || HTTPResultCode > 202);
    } catch (const std::exception& e) {
        resposta = DataResp;
        falhou = true;
        causa = mensagemDe(e);
    }
    if (falhou) {
        // The transport's own failures carry the error's text, which is already in LastErrorDesc;
        // any other failure (an address it refuses, a certificate that cannot be handed to it) would
        // otherwise leave only the codes.
        QString detalhe = LastErrorDesc();
        // Avoids saying the same thing twice: with "timeout" in detalhe and "Send: timeout" in
        // causa, nothing is added.
        if (!causa.isEmpty() && (detalhe.isEmpty() || !causa.contains(detalhe)))
            detalhe += (detalhe.isEmpty() ? QString() : QStringLiteral("\r\n")) + causa;
        // The URL is the last .arg, and the detail and answer are joined with +, so a percent
        // sequence in them, such as "%20" or "%1", is not taken for a placeholder.
        throw EFiscalDFeException(QStringLiteral("Erro Interno: %1\r\nErro HTTP: %2\r\nURL: %3")
                                      .arg(InternalErrorCode)
                                      .arg(HTTPResultCode)
                                      .arg(URL) +
                                  QStringLiteral("\r\n") + detalhe + QStringLiteral("\r\n") +
                                  QString::fromUtf8(resposta));
    }
    return resposta;
}
