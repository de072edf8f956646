#pragma once

#include "Exception.h"
#include "FiscalDFeSSLTypes.h"
#include "HttpClient.h"
#include "TDFeSSLHttpClass.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class CertificateWithKey;

class EFiscalWinReqResp : public Exception {
public:
    using Exception::Exception;
};

// The answer passed the size the caller allows (`LimiteResposta`): the transfer was stopped there
// and nothing of the answer is handed back. Callers tell it from other failures by its class.
class EFiscalWinReqRespLimite : public EFiscalWinReqResp {
public:
    EFiscalWinReqRespLimite(QString message, qint64 limite)
        : EFiscalWinReqResp(std::move(message))
        , m_limite(limite) {}
    qint64 limite() const { return m_limite; }

private:
    qint64 m_limite;
};

// One synchronous HTTPS request with the company's client certificate, the chosen TLS version,
// time-outs and proxy; the whole answer is read into memory. Failures carry the step that failed
// and the error numbers the services' messages have always quoted (12002 time-out, 12007 name not
// resolved, 12157 secure channel ...). Built on the program's HTTP engine (libcurl).
class TFiscalWinHTTPReqResp {
public:
    TFiscalWinHTTPReqResp() { Clear(); }

    const CertificateWithKey* CertContext = nullptr;
    THeaderList HeaderReq;
    THeaderList HeaderResp;
    int InternalErrorCode = 0;
    int HttpResultCode = 0;
    bool EncodeDataToUTF8 = false;
    QString SOAPAction;
    QString MimeType;
    QString Charsets;
    QByteArray Data;
    QString ProxyHost, ProxyPass, ProxyPort, ProxyUser;
    TSSLType SSLType = TSSLType::LT_all;
    int TimeOut = 10000;
    // PEM file of CA certificates trusted besides the system bundle; empty: the system bundle only.
    QString ArquivoCA;
    // The largest answer taken, in bytes; a larger one fails with EFiscalWinReqRespLimite.
    qint64 LimiteResposta = HttpRequest::defaultMaxBodyBytes;
    // Abandons the request in flight, as Abortar does, once it is set (from any thread); null: only
    // Abortar does. Clear sets it back to null.
    const std::atomic<bool>* Parada = nullptr;

    const QString& Method() const { return m_method; }
    void SetMethod(const QString& value) { m_method = value.toUpper(); }
    const QString& URL() const { return m_url; }
    // Parses the address; a user and password in it are dropped.
    void SetURL(const QString& value);
    const QString& URI() const { return m_uri; }
    const QString& Prot() const { return m_prot; }
    const QString& Host() const { return m_host; }
    const QString& Port() const { return m_port; }
    int PortNumber() const;
    QString ProxyHostAndPort() const;
    int Redirecionamentos() const { return m_redirecionamentos; }

    void Clear();
    // Performs the request; the answer body goes to `resposta`. Throws EFiscalWinReqResp.
    void Execute(QByteArray& resposta);
    void Execute(const QByteArray& dados, QByteArray& resposta);
    void Abortar() { m_abortar = true; }

    static QString GetWinInetError(int code);
    // The text of the last failure that has no error number of its own.
    const QString& UltimoErro() const { return m_ultimoErro; }

    // The header lines sent with every request, host first.
    QStringList CabecalhoRequisicao() const;

private:
    QString m_method = QStringLiteral("GET");
    QString m_url;
    QString m_uri;
    QString m_prot;
    QString m_host;
    QString m_port;
    int m_redirecionamentos = 0;
    QString m_ultimoErro;
    std::atomic<bool> m_abortar{false};
};
