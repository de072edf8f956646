#pragma once

#include "FiscalWinHTTPReqResp.h"
#include "TDFeSSLHttpClass.h"

// The HTTP back-end of the fiscal services: copies the facade's settings and the prepared request
// into the request engine, and the status, error number and answer headers back.
class TDFeHttpWinHttp : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpWinHttp(TDFeSSL& dfeSSL)
        : TDFeSSLHttpClass(dfeSSL) {}

    void PrepararConexao() override;
    QString LastErrorDesc() const override;
    void Execute() override;
    void Abortar() override { m_engine.Abortar(); }

    const TFiscalWinHTTPReqResp& Engine() const { return m_engine; }

private:
    TFiscalWinHTTPReqResp m_engine;
};
