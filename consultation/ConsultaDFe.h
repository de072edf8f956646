#pragma once

#include "ConfiguracaoComponentes.h"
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
    struct Ambiente {
        TRestServerConfig servidor;
        // Where the company folders go, and the first place the schemas are looked for.
        QString pastaDados;
        // The program's folder, where the build and the installation put the schemas.
        QString pastaPrograma;
        // The key the company registration enciphers the certificate password with.
        QString chaveSenhaCertificado;
        // Extra CA file of the fiscal services, and the folder standing for the certificate store.
        QString arquivoCA;
        QString pastaCertificados;
        // The services table of the fiscal components (addresses of the authority's services);
        // empty: the built-in one.
        QString arquivoServicos;
        // The PKCS#11 module of the installation's tokens and cards; empty: none.
        QString moduloPKCS11;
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

    // Module state.
    std::atomic<bool> ConsultaEmAndamento{false};
    std::atomic<bool> InterromperConsulta{false};
    QString EmpresaConsultaID;
    QString UltimaConsulta;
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
    bool configurarCTe(TFiscalCTe& CTe);

    void progresso(int valor, int maximo);
    // Where the component set-ups take what is not in the company's rows.
    ConfiguracaoComponentes::Origem origemComponentes() const;

    // The NF-e distribution pass. True when a request of the pass was answered with 137 or 138;
    // throws EAbortConsulta when the lock refuses the consultation or the batch fails unexpectedly.
    bool getConsultaNFe();
    // Server lookups and writes of the pass; each logs its failure and answers false.
    bool existeNSUNFe(const QString& idEmpresa, const QString& nsu, const QString& chave);
    bool gravaNSUNFe(const QString& chave, const QString& retorno, quint64 nsu);
    bool localizaProcessamentoNFe(const QString& chave);
    // The note with its XML is already on the server.
    bool existeNFeComXML(const QString& chave);
    // The same question asked by the manifestation; only its failure line differs.
    bool NFeJaArmazenada(const QString& chave);
    // The code itself when the server's event table knows it, else empty; untouched on failure.
    void getCodigoEvento(const QString& codigo, QString& codigoRegistrado);

    // The CT-e distribution pass. True when a request of the pass was answered with 137 or 138.
    bool getConsultaCTe();
    bool existeNSUCTe(const QString& idEmpresa, const QString& nsu, const QString& chave);
    bool gravaNSUCTe(const QString& chave, const QString& retorno, quint64 nsu);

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

    // Pass state, shared with the CT-e pass.
    quint64 NSUConsulta = 0;
    quint64 MaxNSU = 0;
    QDateTime DataInicioConsulta;

    // The by-key requests the authority allows one company in any 60 minutes.
    static constexpr int limiteDownloadChave = 20;
    // By-key requests of the active company within the last 60 minutes.
    int QtdeDownloadChave() const;
    // The pause before a manifestation is sent again after a transport failure.
    int pausaReenvioMs = 2000;

    TFiscalNFe NFeConsulta, NFeCiencia, NFeDownload;
    TFiscalCTe CTeConsulta, CTeDownload;
    TFDMemTable tableConsultaNSUNFe, tableUltimaConsulta, tableConsultaDataHora, tableConfigEmpresa,
        tableDadosEmpresa;
    TFDMemTable tableNSUNFe, tableNSUCTe, tableNFProcessamento, tableChecaNFProcessamento,
        tableExcluiRegistro, tableTipoEvento, tableViewNFProcessamento, tableConfiguracao,
        tableConfigHoraConsulta, tableDirNFe, tableDirCTe;

    const Ambiente& ambiente() const { return m_amb; }

private:
    void pararWorker();
    void encerrar();
    QString palavraAmbiente(int codigo) const;
    QString pastaSchemas(const QString& nome) const;
    // Whether the note is on the server with its XML; a failed read logs `linhaDeFalha` + why.
    bool notaComXML(const QString& chave, const QString& linhaDeFalha);
    // NF-e pass pieces.
    enum class Desfecho { Avanca, Descarta, Falha };
    bool travaEmVigor(const QDateTime& dataTrava);
    void registrarTrava656();
    void gravarUltNSU();
    Desfecho ramoNota(const TdocZipCollectionItem& item);
    Desfecho ramoResumoEvento(const TdocZipCollectionItem& item);
    Desfecho ramoProcEvento(const TdocZipCollectionItem& item);
    bool registrarNSU(const QString& nsu, const QString& chave);
    // CT-e pass pieces.
    bool registrarNSUCTe(const QString& nsu, const QString& chave);
    void gravarUltNSUCTe(quint64 nsu);
    bool foraDoPisoCTe(const QDateTime& data) const;
    Desfecho ramoDocumentoCTe(const TdocZipCollectionItem& item);
    Desfecho ramoEventoCTe(const TdocZipCollectionItem& item);
    void abrirLinhaProcessamento();
    void enviarLinhaProcessamento();
    bool enviarManifestacao(const QString& chave, QString& codigo, bool ciencia);
    // The keys whose ciência this company sent and whose row is not filed yet, one a line in the
    // company folder: a crash between the two must not turn the company's own ciência into a
    // duplicate at the next run.
    QString arquivoCienciasEnviadas() const;
    bool cienciaEnviada(const QString& chave) const;
    void marcarCienciaEnviada(const QString& chave, bool enviada);
    // Queue pieces.
    void passarFila(bool pendentes);
    void tratarLinhaFila(bool pendentes);
    bool cStatChaveIndisponivel(bool incluir654);
    QString cnpjEmpresa() const;
    QString pastaTempEmpresa() const;
    bool m_pisoData = false;
    // Moments of the by-key requests, per company.
    QHash<QString, QList<QDateTime>> m_downloadsChave;

    Ambiente m_amb;
    std::unique_ptr<IConsultaNFSe> m_nfsePropria;
    TDadosBasico m_dados;
    mutable QMutex ctsLog;
    QString m_log;
    // Set by the program's end: the worker is asked to stop and is waited for.
    std::atomic<bool> m_fimDoPrograma{false};
    std::unique_ptr<QObject> m_donoDoWorker;
};
