#pragma once

#include "ConfiguracaoComponentes.h"
#include "DistribuicaoDFe.h"
#include "Exception.h"
#include "FiscalCTe.h"
#include "FiscalNFe.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class TConsultaDFe;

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

// The questions and notices of the run. The window answers them with the dialogs service, on its
// own thread.
class IPerguntasConsulta {
public:
    virtual ~IPerguntasConsulta() = default;
    virtual void informar(const QString& mensagem) = 0;
    // The typed text, or nothing when the user cancelled.
    virtual std::optional<QString> pedirTexto(const QString& titulo, const QString& rotulo,
                                              const QString& valorInicial) = 0;
};

// What the window shows of a run: the progress bar, and the end (normal or stopped) of the worker.
class IAcompanhamentoConsulta {
public:
    virtual ~IAcompanhamentoConsulta() = default;
    virtual void progresso(int valor, int maximo) = 0;
    // Called on the worker when the run gave its flags back; `concluida` is false at a stop.
    virtual void consultaEncerrada(bool concluida) = 0;
};

// The passes the run chains, in its order. Each works for the run's login copy and components,
// tests the run's stop request between units of work and logs through it; a failure it raises is
// logged by the run, which goes on.
class IPassesConsulta {
public:
    virtual ~IPassesConsulta() = default;
    virtual void consultaChavesInformadas(TConsultaDFe& consulta) = 0;
    virtual void getConsultaNFe(TConsultaDFe& consulta) = 0;
    virtual void getConsultaCTe(TConsultaDFe& consulta) = 0;
    virtual void consultaNotasPendentes(TConsultaDFe& consulta) = 0;
};

// The company's own service notes: set-up and query together. False from `configurarNFSe` means
// the query is skipped (the set-up logged why).
class IConsultaNFSe {
public:
    virtual ~IConsultaNFSe() = default;
    virtual bool configurarNFSe(TConsultaDFe& consulta) = 0;
    virtual void consultaNFSe(TConsultaDFe& consulta) = 0;
};

// One DF-e consultation of the tax authorities for the active company: its state, its steps, its
// fiscal components and tables. Created once and kept for the program's life; at most one run at a
// time, on a worker the object owns and joins when destroyed.
class TConsultaDFe {
public:
    // What the component set-ups take from the installation (servers, folders, certificate
    // settings), and the run's services.
    struct Ambiente : ConfiguracaoComponentes::Origem {
        IRelogioConsulta* relogio = nullptr;
        IPerguntasConsulta* perguntas = nullptr;
        IAcompanhamentoConsulta* acompanhamento = nullptr;
        IPassesConsulta* passes = nullptr; // none: the object's own passes
        IConsultaNFSe* nfse = nullptr;     // none: the object's own
        // The main window's flag that refuses a change of company while a worker runs.
        std::atomic<bool>* consultaNotas = nullptr;
    };

    explicit TConsultaDFe(Ambiente ambiente);
    ~TConsultaDFe();

    TConsultaDFe(const TConsultaDFe&) = delete;
    TConsultaDFe& operator=(const TConsultaDFe&) = delete;

    // The run's state: true from the start of a run until its worker has ended; the stop request,
    // set by the user and cleared at the start and at the normal end of a run.
    bool consultaEmAndamento() const { return ConsultaEmAndamento; }
    bool interrupcaoPedida() const { return InterromperConsulta; }
    // The company id of the login record adopted last, and the last consultation date of the run.
    const QString& empresaConsultaID() const { return EmpresaConsultaID; }
    const QString& ultimaConsulta() const { return UltimaConsulta; }
    QString LogConsulta() const;

    // The login the run works for: a copy taken at the start, so a change of user in the main
    // window never reaches a run.
    const TDadosBasico& DadosBasicosConsulta() const { return m_dados; }
    void adotar(const TDadosBasico& dados);

    // The window opened for a login record: the same company keeps the log; another company
    // clears it, unless a run goes on, which keeps its record (the user is told why).
    enum class Abertura { MesmaEmpresa, OutraEmpresaRecusada, OutraEmpresa };
    Abertura abrirPara(const TDadosBasico& dados);

    // Appends one upper-cased line; from any thread.
    void gravarLog(const QString& texto);

    // The run's start on the UI thread: clears the log, sets the flags. With `incluirConsultaPorNSU`
    // the NSU dialog comes first (its value is not used by the run).
    // False (nothing done) while a run goes on.
    bool prepararInicio(const TDadosBasico& dados, bool incluirConsultaPorNSU);
    // Starts the worker (after prepararInicio). False when a run is still going on.
    bool iniciar();
    // The worker's body, synchronous: what iniciar runs.
    void executar();
    // The user's stop request.
    void interromper();
    // True when the user or the program's end asked the run to stop.
    bool interrompida() const;

    // Steps of the run.
    void consultaNotasSemXML();
    // False when the run stopped at one of its stop points.
    bool executarConsultas();
    QString lerUltimaConsulta();
    // What the last-consultation read shows for the server's answer: the answer, or `agora` as
    // text when the server had nothing usable.
    static QString textoUltimaConsulta(const QString& resposta, const QDateTime& agora);
    bool gravarConsultaSefaz();
    // The NSU dialog: the lowest NSU of the last 480 hours offered, the typed value answered.
    double perguntarNSU();
    // Month end: true when the NSU box is to be ticked (once per month, on its last day).
    bool verificarFimDeMes();

    // Set-up of the components for the active company; each logs its failure and answers false.
    bool getConfigEmpresa();
    bool configurarNFe(TFiscalNFe& NFe);
    // The component's exchange copies that could not be saved go to the run's log.
    void logarCopiasNaoGravadas(TFiscalDFe& componente);
    bool configurarCTe(TFiscalCTe& CTe);

    // The company's token or card was pulled out during this run: said once in the log, and no
    // request that needs the certificate is sent again until the next run.
    bool semToken() const { return m_tokenRemovido; }
    // Asked after a request through `componente` failed: whether its certificate's token went away
    // (logged the first time; the components' certificates are then unloaded, so that the next
    // run opens them afresh).
    bool tokenRemovido(TFiscalDFe& componente);

    void progresso(int valor, int maximo);
    // Where the component set-ups take what is not in the company's rows.
    ConfiguracaoComponentes::Origem origemComponentes() const;

    // The distribution passes: one pass (TDistribuicaoDFe), given the NF-e or the CT-e kind. Each
    // is true when a request of the pass was answered with 137 or 138. The NF-e pass throws
    // ETravaConsulta when its lock refuses the consultation, EAbortConsulta when a batch fails
    // unexpectedly.
    bool getConsultaNFe();
    bool getConsultaCTe();
    // The kinds' logs of NSUs; each logs its failure and answers false.
    bool existeNSUNFe(const QString& idEmpresa, const QString& nsu, const QString& chave);
    bool gravaNSUNFe(const QString& chave, const QString& retorno, quint64 nsu);
    bool existeNSUCTe(const QString& idEmpresa, const QString& nsu, const QString& chave);
    bool gravaNSUCTe(const QString& chave, const QString& retorno, quint64 nsu);
    // Server lookups of the NF-e pass; each logs its failure and answers false.
    bool localizaProcessamentoNFe(const QString& chave);
    // The note with its XML is already on the server.
    bool existeNFeComXML(const QString& chave);
    // The same question asked by the manifestation; only its failure line differs.
    bool NFeJaArmazenada(const QString& chave);
    // The code itself when the server's event table knows it, else empty; untouched on failure.
    void getCodigoEvento(const QString& codigo, QString& codigoRegistrado);

    // The queue passes: the keys queued by hand ("F") and the notes still waiting for their XML
    // ("P"). Each handles at most 20 rows and logs how each one went.
    void consultaChavesInformadas();
    void consultaNotasPendentes();
    // The authority's status code of the note, in decimal; empty when none was obtained.
    QString getSituacaoNFe(const QString& chave);

    // The recipient's manifestations; `codigo` receives the manifestation code when the answer
    // names one.
    bool enviarCienciaOperacao(const QString& chave, QString& codigo);
    bool enviarConfirmacaoOperacao(const QString& chave, QString& codigo);

    // The XML of one document by access key, filed and loaded into `stream`.
    bool downloadXMLPorChave(QByteArray& stream, const QString& chave, const QString& emitente);
    bool obtemXMLNFe(QByteArray* stream, const QString& chave, const QString& emitente);
    bool obtemXMLCTe(QByteArray* stream, const QString& chave, const QString& emitente);
    void arquivaXMLNFe(const QString& arquivo, const QString& chave, const QString& emitente);
    void arquivaXMLCTe(const QString& arquivo, const QString& chave, const QString& emitente);

    // Pass state of the last distribution pass.
    quint64 NSUConsulta() const { return m_distribuicao.NSUConsulta(); }
    quint64 MaxNSU() const { return m_distribuicao.MaxNSU(); }
    const QDateTime& DataInicioConsulta() const { return m_distribuicao.DataInicioConsulta(); }

    // The by-key requests the authority allows one company in any 60 minutes.
    static constexpr int limiteDownloadChave = 20;
    // By-key requests of the active company within the last 60 minutes.
    int QtdeDownloadChave() const;
    // The pause before a manifestation is sent again after a transport failure.
    int pausaReenvioMs = 2000;

    // The fiscal components, each set up for the active company before every use.
    TFiscalNFe& NFeConsulta() { return m_NFeConsulta; }
    TFiscalNFe& NFeCiencia() { return m_NFeCiencia; }
    TFiscalNFe& NFeDownload() { return m_NFeDownload; }
    TFiscalCTe& CTeConsulta() { return m_CTeConsulta; }
    TFiscalCTe& CTeDownload() { return m_CTeDownload; }

    // The company's configuration row the last set-up loaded (one row, or none).
    const TFDMemTable& configEmpresa() const { return m_tableConfigEmpresa; }
    // The certificate of that row on a component (the NFS-e's too); throws what the set-up logs.
    void configurarCertificado(TConfiguracoes& c);
    // What the last lookups read: the open note row, and the list of the last queue pass (the
    // list is filled by its read; a test may leave rows in it).
    const TFDMemTable& tableChecaNFProcessamento() const { return m_tableChecaNFProcessamento; }
    TFDMemTable& tableViewNFProcessamento() { return m_tableViewNFProcessamento; }

    const Ambiente& ambiente() const { return m_amb; }

private:
    void pararWorker();
    void encerrar();
    // The run's start: no empty exchange copy a power cut left in the company's Salvar folders.
    void removerCopiasVazias();
    QString palavraAmbiente(int codigo) const;
    QString pastaSchemas(const QString& nome) const;
    // Whether the note is on the server with its XML; a failed read logs `linhaDeFalha` + why.
    bool notaComXML(const QString& chave, const QString& linhaDeFalha);
    // The two kinds of the distribution pass (ConsultaNFe.cpp, ConsultaCTe.cpp).
    using Desfecho = TipoDistribuicao::Desfecho;
    void declararTipoNFe();
    void declararTipoCTe();
    // NF-e kind: the 656 lock, and the branches.
    QString sqlTrava() const;
    void lerTrava();
    void verificarTrava();
    bool travaEmVigor(const QDateTime& dataTrava);
    bool pedidoNFeRecusado(const std::exception& e);
    void registrarTrava656();
    // The lock on the company's configuration: the hour of a 656 (empty: none) and its moment.
    void gravarTrava(const QString& hora, const QDateTime& data);
    Desfecho ramoNFe(const TdocZipCollectionItem& item);
    Desfecho ramoNota(const TdocZipCollectionItem& item);
    Desfecho ramoResumoEvento(const TdocZipCollectionItem& item);
    Desfecho ramoProcEvento(const TdocZipCollectionItem& item);
    // The note's XML for a new event row: kept when obtained, else the row waits for it ("P")
    // unless the authority said the note is not available.
    void xmlDaNotaDoEvento(TFDMemTable& t, const QString& chave, bool incluir654);
    // CT-e kind: the branches, and what both do first with an item's key and date: an outcome
    // when the item ends there, none when it is to be filed.
    std::optional<Desfecho> entradaCTe(const TdocZipCollectionItem& item, const QString& chave,
                                       const QDateTime& data, bool evento);
    Desfecho ramoCTe(const TdocZipCollectionItem& item);
    Desfecho ramoDocumentoCTe(const TdocZipCollectionItem& item);
    Desfecho ramoEventoCTe(const TdocZipCollectionItem& item);
    bool enviarManifestacao(const QString& chave, QString& codigo, bool ciencia);
    // The keys whose ciência this company sent and whose row is not filed yet, one a line in the
    // company folder: a crash between the two must not turn the company's own ciência into a
    // duplicate at the next run.
    QString arquivoCienciasEnviadas() const;
    bool cienciaEnviada(const QString& chave) const;
    void marcarCienciaEnviada(const QString& chave, bool enviada);
    // The marks file without the marks cleared since its last save, plus `nova` when not empty.
    void gravarMarcas(const QString& nova);
    // The run's end: the marks cleared since the last save leave the file, synced.
    void limparMarcasDeCiencia();
    QSet<QString> m_marcasALimpar;
    // A ciência of this company met again as a duplicate: its processed event must be whole on the
    // disk, or the log names the file that was lost.
    void conferirArquivoDaCiencia(const nfe::TInfEvento& ev);
    // Queue pieces.
    void passarFila(bool pendentes);
    void tratarLinhaFila(bool pendentes);
    bool cStatChaveIndisponivel(bool incluir654);
    QString cnpjEmpresa() const;
    QString pastaTempEmpresa() const;
    // The lines of a by-key download that failed on its `tentativa`.
    void logarFalhaDoDownload(const std::exception& e, const QString& chave, int tentativa);
    // The filing of a document's file: the supplier folder, then the company's extra folders.
    struct PastasExtras;
    void arquivarXML(const QString& arquivo, const QString& chave, const QString& emitente,
                     const PastasExtras& extras);
    // Moments of the by-key requests, per company.
    QHash<QString, QList<QDateTime>> m_downloadsChave;

    // The run's state (see the accessors).
    std::atomic<bool> ConsultaEmAndamento{false};
    std::atomic<bool> InterromperConsulta{false};
    QString EmpresaConsultaID;
    QString UltimaConsulta;

    Ambiente m_amb;
    std::unique_ptr<IConsultaNFSe> m_nfsePropria;
    TDadosBasico m_dados;
    mutable QMutex ctsLog;
    QString m_log;
    // Set by the program's end: the worker is asked to stop and is waited for.
    std::atomic<bool> m_fimDoPrograma{false};
    // See semToken(); the worker's alone.
    bool m_tokenRemovido = false;
    TFiscalNFe m_NFeConsulta, m_NFeCiencia, m_NFeDownload;
    TFiscalCTe m_CTeConsulta, m_CTeDownload;
    TFDMemTable m_tableConsultaNSUNFe, m_tableUltimaConsulta, m_tableConsultaDataHora, m_tableConfigEmpresa,
        m_tableDadosEmpresa;
    TFDMemTable m_tableNFProcessamento, m_tableChecaNFProcessamento, m_tableExcluiRegistro, m_tableTipoEvento,
        m_tableViewNFProcessamento, m_tableConfigHoraConsulta, m_tableDirNFe, m_tableDirCTe;
    // The distribution pass and its two kinds.
    TDistribuicaoDFe m_distribuicao{*this};
    TipoDistribuicao m_tipoNFe, m_tipoCTe;
    // The NF-e lock as the pass read it at its start.
    QString m_horaTrava;
    QDateTime m_dataTrava;
    std::unique_ptr<QObject> m_donoDoWorker;
};
