/*
 * Fills the request engine from the facade and the prepared request, runs it and copies the
 * outcome back. The base Execute calls PrepararConexao first, so the engine is set up again for
 * each exchange before it sends.
 */
#include "FiscalDFeHttpWinHttp.h"

#include "TDFeSSL.h"
#include "Tarefas.h"

void TDFeHttpWinHttp::PrepararConexao() {
    TDFeSSLHttpClass::PrepararConexao();
    // The engine is a member reused between exchanges: header lines are appended and Data is set
    // only for a non-empty body, so it must start cleared.
    m_engine.Clear();
    m_engine.ProxyHost = FpDFeSSL.ProxyHost;
    m_engine.ProxyPort = FpDFeSSL.ProxyPort;
    m_engine.ProxyUser = FpDFeSSL.ProxyUser;
    m_engine.ProxyPass = FpDFeSSL.ProxyPass;
    m_engine.SetURL(URL);
    m_engine.SetMethod(Method);
    m_engine.MimeType = MimeType;
    m_engine.SOAPAction = SoapAction;
    for (const QString& line : HeaderReq.Lines())
        m_engine.HeaderReq.AddLine(line);
    m_engine.CertContext = FpDFeSSL.UseCertificateHTTP ? FpDFeSSL.CertContextWinApi() : nullptr;
    m_engine.SSLType = FpDFeSSL.SSLType;
    m_engine.TimeOut = FpDFeSSL.TimeOut;
    m_engine.ArquivoCA = FpDFeSSL.ArquivoCA;
    m_engine.LimiteResposta = LimiteResposta;
    // Outside a work, and inside one of its units that must go whole, there is no stop request.
    m_engine.Parada = Consulta ? tarefas::paradaDestaThread() : nullptr;
    if (!DataReq.isEmpty())
        m_engine.Data = DataReq;
}

QString TDFeHttpWinHttp::LastErrorDesc() const {
    const QString text = TFiscalWinHTTPReqResp::GetWinInetError(InternalErrorCode);
    return text.isEmpty() ? m_engine.UltimoErro() : text;
}

void TDFeHttpWinHttp::Execute() {
    TDFeSSLHttpClass::Execute(); // PrepararConexao
    try {
        m_engine.Execute(DataResp);
    } catch (...) {
        // Copied before the rethrow because LastErrorDesc looks its text up by InternalErrorCode;
        // the answer headers are copied only on success.
        HTTPResultCode = m_engine.HttpResultCode;
        InternalErrorCode = m_engine.InternalErrorCode;
        throw;
    }
    HTTPResultCode = m_engine.HttpResultCode;
    InternalErrorCode = m_engine.InternalErrorCode;
    HeaderResp = m_engine.HeaderResp;
}
