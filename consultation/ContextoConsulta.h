#pragma once

#include "ConfiguracaoComponentes.h"
#include "Exception.h"
#include "FiscalCTe.h"
#include "FiscalNFe.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <atomic>

// Ends the current operation of the run without a message of its own (the lines are logged).
class EAbortConsulta : public Exception {
public:
    EAbortConsulta()
        : Exception(QString()) {}
};

// The NF-e pass refused by the one-hour lock after a 656, or because the lock could not be read:
// SEFAZ is working, the pass logged why and when to try again, and the run says nothing more.
class ETravaConsulta : public EAbortConsulta {};

// The time of the run, so that tests can place it on any day.
class IRelogioConsulta {
public:
    virtual ~IRelogioConsulta() = default;
    virtual QDateTime agora() const = 0;
};

// What the window shows of a run: the progress bar, and the end (normal or stopped) of the worker.
class IAcompanhamentoConsulta {
public:
    virtual ~IAcompanhamentoConsulta() = default;
    virtual void progresso(int valor, int maximo) = 0;
    // Called on the worker when the run gave its flags back; `concluida` is false at a stop.
    virtual void consultaEncerrada(bool concluida) = 0;
};

// What every pass of a run is handed: the log, the stop request, the clock, the server, the company
// it works for, and the fiscal components set up for that company. The run owns it; a pass keeps
// nothing of the run but this.
class ContextoConsulta {
public:
    ContextoConsulta(ConfiguracaoComponentes::Origem origem, IRelogioConsulta& relogio,
                     IAcompanhamentoConsulta* acompanhamento);

    ContextoConsulta(const ContextoConsulta&) = delete;
    ContextoConsulta& operator=(const ContextoConsulta&) = delete;

    // The log: one upper-cased line appended, from any thread.
    void gravarLog(const QString& texto);
    QString log() const;
    void limparLog();

    // The stop request: the user's (cleared at the start and the normal end of a run), and the
    // program's end, which is never cleared.
    void pedirInterrupcao() { m_interromper = true; }
    void liberarInterrupcao() { m_interromper = false; }
    bool interrupcaoPedida() const { return m_interromper; }
    void encerrarPrograma() { m_fimDoPrograma = true; }
    // True when the user or the program's end asked the run to stop.
    bool interrompida() const { return m_interromper || m_fimDoPrograma; }

    QDateTime agora() const { return m_relogio.agora(); }
    void progresso(int valor, int maximo);

    const TRestServerConfig& servidor() const { return m_origem.servidor; }
    // Where the component set-ups take what is not in the company's rows.
    const ConfiguracaoComponentes::Origem& origem() const { return m_origem; }

    // The login the run works for: a copy taken at the start, so a change of user in the main
    // window never reaches a run.
    const TDadosBasico& dados() const { return m_dados; }
    void adotar(const TDadosBasico& dados) { m_dados = dados; }
    // The company's CNPJ without its mask, and its folder of temporary files.
    QString cnpjEmpresa() const;
    QString pastaTempEmpresa() const;

    // The fiscal components, each set up for the active company before every use.
    TFiscalNFe& NFeConsulta() { return m_NFeConsulta; }
    TFiscalNFe& NFeCiencia() { return m_NFeCiencia; }
    TFiscalNFe& NFeDownload() { return m_NFeDownload; }
    TFiscalCTe& CTeConsulta() { return m_CTeConsulta; }
    TFiscalCTe& CTeDownload() { return m_CTeDownload; }

    // Set-up of the components for the active company; each logs its failure and answers false.
    bool getConfigEmpresa();
    bool configurarNFe(TFiscalNFe& NFe);
    // The component's exchange copies that could not be saved go to the run's log.
    void logarCopiasNaoGravadas(TFiscalDFe& componente);
    bool configurarCTe(TFiscalCTe& CTe);
    // The company's configuration row the last set-up loaded (one row, or none).
    const TFDMemTable& configEmpresa() const { return m_tableConfigEmpresa; }
    // The certificate of that row on a component (the NFS-e's too); throws what the set-up logs.
    void configurarCertificado(TConfiguracoes& c);
    // The run's start: never the row of an earlier run, possibly of another company.
    void esquecerConfiguracao();

    // The company's token or card was pulled out during this run: said once in the log, and no
    // request that needs the certificate is sent again until the next run.
    bool semToken() const { return m_tokenRemovido; }
    // Asked after a request through `componente` failed: whether its certificate's token went away
    // (logged the first time; the components' certificates are then unloaded, so that the next
    // run opens them afresh).
    bool tokenRemovido(TFiscalDFe& componente);
    // The run's start: the token is presumed there again.
    void esquecerToken() { m_tokenRemovido = false; }

private:
    const ConfiguracaoComponentes::Origem m_origem;
    IRelogioConsulta& m_relogio;
    IAcompanhamentoConsulta* m_acompanhamento;
    TDadosBasico m_dados;
    mutable QMutex m_travaLog;
    QString m_log;
    std::atomic<bool> m_interromper{false};
    // Set by the program's end: the worker is asked to stop and is waited for.
    std::atomic<bool> m_fimDoPrograma{false};
    // See semToken(); the worker's alone.
    bool m_tokenRemovido = false;
    TFiscalNFe m_NFeConsulta, m_NFeCiencia, m_NFeDownload;
    TFiscalCTe m_CTeConsulta, m_CTeDownload;
    TFDMemTable m_tableConfigEmpresa, m_tableDadosEmpresa;
};
