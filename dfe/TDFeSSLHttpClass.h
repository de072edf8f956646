#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TDFeSSL;

// Header lines "Name: value", in order, added and looked up by name (without regard to case).
class THeaderList {
public:
    void Add(const QString& name, const QString& value) { m_lines << name + QStringLiteral(": ") + value; }
    void AddLine(const QString& line) { m_lines << line; }
    QString Value(const QString& name) const;
    const QStringList& Lines() const { return m_lines; }
    int Count() const { return static_cast<int>(m_lines.size()); }
    void Clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

// One HTTP request and its answer, and the send routine every SOAP exchange uses. This base sends
// nothing; a back-end performs the request in Execute.
class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL& dfeSSL);
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    QByteArray DataResp;
    QByteArray DataReq;
    THeaderList HeaderReq;
    THeaderList HeaderResp;
    QString URL;
    QString Method;
    QString MimeType;
    QString SoapAction;
    int HTTPResultCode = 0;
    int InternalErrorCode = 0;
    // The largest answer taken by the next request, in bytes: a larger one is cut off and fails
    // (EFiscalWinReqRespLimite) with nothing of it in DataResp. Clear and Enviar set the bound of
    // the SEFAZ services, whose answers are a few megabytes at most (a distribution batch is fifty
    // compressed documents): 16 MB takes the largest of them with room to spare and keeps a
    // runaway answer from filling the memory. Other callers set their own after Clear.
    static constexpr qint64 LimiteRespostaPadrao = 16LL * 1024 * 1024;
    qint64 LimiteResposta = LimiteRespostaPadrao;
    // The next request is a query: a stop of the work it runs for abandons it in flight, since
    // nobody waits for its answer any more, and it fails as a transport failure. Any other request
    // (an event sent) goes on to its answer even then, so that what was sent is recorded. Clear sets
    // it back to false; Enviar takes it as its argument.
    bool Consulta = false;

    virtual void PrepararConexao();
    virtual QString LastErrorDesc() const { return QString(); }
    // Performs the request. Throws on transport failures; an HTTP status is never an exception here.
    virtual void Execute();
    // May be called from another thread while Execute runs: it only closes the request.
    virtual void Abortar() {}

    void Clear();
    void HTTPMethod(const QString& method, const QString& url);
    // POSTs `conteudo` (GET when empty) and returns the answer. With `validarCodigo`, a status other
    // than 200-202 fails like a transport failure, with the "Erro Interno" text. `consulta`: see
    // Consulta.
    QByteArray Enviar(const QByteArray& conteudo, const QString& url, const QString& soapAction,
                      const QString& mimeType, const QString& authorization = QString(),
                      bool validarCodigo = true, bool consulta = false);

protected:
    TDFeSSL& FpDFeSSL;
};
