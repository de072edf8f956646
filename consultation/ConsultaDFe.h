#pragma once

#include "ConfiguracaoComponentes.h"
#include "ConsultaNFSe.h"
#include "ContextoConsulta.h"
#include "DistribuicaoCTe.h"
#include "DistribuicaoDFe.h"
#include "DistribuicaoNFe.h"
#include "FilaDownload.h"
#include "LinhasConsulta.h"
#include "ManifestacaoDownload.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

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

class TConsultaDFe;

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

// One DF-e consultation of the tax authorities for the active company: its state and its steps.
// It owns the run's context and the passes it chains (the NF-e and CT-e kinds of the distribution
// pass, the queue, manifestation and download by key, the NFS-e pass), each handed the context, and
// keeps the names the window and the tests call as entry points into them. Created once and kept
// for the program's life; at most one run at a time, on a worker the object owns and joins when
// destroyed.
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
    bool interrupcaoPedida() const { return m_ctx.interrupcaoPedida(); }
    // The company id of the login record adopted last, and the last consultation date of the run.
    const QString& empresaConsultaID() const { return EmpresaConsultaID; }
    const QString& ultimaConsulta() const { return UltimaConsulta; }
    QString LogConsulta() const { return m_ctx.log(); }

    // The login the run works for: a copy taken at the start, so a change of user in the main
    // window never reaches a run.
    const TDadosBasico& DadosBasicosConsulta() const { return m_ctx.dados(); }
    void adotar(const TDadosBasico& dados);

    // The window opened for a login record: the same company keeps the log; another company
    // clears it, unless a run goes on, which keeps its record (the user is told why).
    enum class Abertura { MesmaEmpresa, OutraEmpresaRecusada, OutraEmpresa };
    Abertura abrirPara(const TDadosBasico& dados);

    // Appends one upper-cased line; from any thread.
    void gravarLog(const QString& texto) { m_ctx.gravarLog(texto); }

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
    bool interrompida() const { return m_ctx.interrompida(); }

    // Steps of the run.
    void consultaNotasSemXML();
    // False when the run stopped at one of its stop points.
    bool executarConsultas();
    QString lerUltimaConsulta();
    // What the last-consultation read shows for the server's answer: the answer, or `agora` as
    // text when the server had nothing usable.
    static QString textoUltimaConsulta(const QString& resposta, const QDateTime& agora);
    bool gravarConsultaSefaz() { return m_linhas.gravarConsultaSefaz(); }
    // The NSU dialog: the lowest NSU of the last 480 hours offered, the typed value answered.
    double perguntarNSU();
    // Month end: true when the NSU box is to be ticked (once per month, on its last day).
    bool verificarFimDeMes();

    // The context every pass is handed.
    ContextoConsulta& contexto() { return m_ctx; }

    // Set-up of the components for the active company; each logs its failure and answers false.
    bool getConfigEmpresa() { return m_ctx.getConfigEmpresa(); }
    bool configurarNFe(TFiscalNFe& NFe) { return m_ctx.configurarNFe(NFe); }
    // The component's exchange copies that could not be saved go to the run's log.
    void logarCopiasNaoGravadas(TFiscalDFe& componente) { m_ctx.logarCopiasNaoGravadas(componente); }
    bool configurarCTe(TFiscalCTe& CTe) { return m_ctx.configurarCTe(CTe); }

    // The company's token or card was pulled out during this run (see ContextoConsulta).
    bool semToken() const { return m_ctx.semToken(); }
    bool tokenRemovido(TFiscalDFe& componente) { return m_ctx.tokenRemovido(componente); }

    void progresso(int valor, int maximo) { m_ctx.progresso(valor, maximo); }
    // Where the component set-ups take what is not in the company's rows.
    ConfiguracaoComponentes::Origem origemComponentes() const { return m_ctx.origem(); }

    // The distribution passes: one pass (TDistribuicaoDFe), given the NF-e or the CT-e kind. Each
    // is true when a request of the pass was answered with 137 or 138. The NF-e pass throws
    // ETravaConsulta when its lock refuses the consultation, EAbortConsulta when a batch fails
    // unexpectedly.
    bool getConsultaNFe() { return m_distribuicao.passar(m_tipoNFe); }
    bool getConsultaCTe() { return m_distribuicao.passar(m_tipoCTe); }
    // The kinds' logs of NSUs; each logs its failure and answers false.
    bool existeNSUNFe(const QString& idEmpresa, const QString& nsu, const QString& chave) {
        return m_distribuicao.existeNSU(m_tipoNFe, idEmpresa, nsu, chave);
    }
    bool gravaNSUNFe(const QString& chave, const QString& retorno, quint64 nsu) {
        return m_distribuicao.gravaNSU(m_tipoNFe, chave, retorno, nsu);
    }
    bool existeNSUCTe(const QString& idEmpresa, const QString& nsu, const QString& chave) {
        return m_distribuicao.existeNSU(m_tipoCTe, idEmpresa, nsu, chave);
    }
    bool gravaNSUCTe(const QString& chave, const QString& retorno, quint64 nsu) {
        return m_distribuicao.gravaNSU(m_tipoCTe, chave, retorno, nsu);
    }
    // Server lookups of the NF-e pass; each logs its failure and answers false.
    bool localizaProcessamentoNFe(const QString& chave) { return m_linhas.localizaProcessamentoNFe(chave); }
    // The note with its XML is already on the server.
    bool existeNFeComXML(const QString& chave) { return m_linhas.existeNFeComXML(chave); }
    // The same question asked by the manifestation; only its failure line differs.
    bool NFeJaArmazenada(const QString& chave) { return m_linhas.NFeJaArmazenada(chave); }
    // The code itself when the server's event table knows it, else empty; untouched on failure.
    void getCodigoEvento(const QString& codigo, QString& codigoRegistrado) {
        m_linhas.getCodigoEvento(codigo, codigoRegistrado);
    }

    // The queue passes: the keys queued by hand ("F") and the notes still waiting for their XML
    // ("P"). Each handles at most 20 rows and logs how each one went.
    void consultaChavesInformadas() { m_fila.consultaChavesInformadas(); }
    void consultaNotasPendentes() { m_fila.consultaNotasPendentes(); }
    // The authority's status code of the note, in decimal; empty when none was obtained.
    QString getSituacaoNFe(const QString& chave) { return m_fila.getSituacaoNFe(chave); }

    // The recipient's manifestations; `codigo` receives the manifestation code when the answer
    // names one.
    bool enviarCienciaOperacao(const QString& chave, QString& codigo) {
        return m_manifestacao.enviarCienciaOperacao(chave, codigo);
    }
    bool enviarConfirmacaoOperacao(const QString& chave, QString& codigo) {
        return m_manifestacao.enviarConfirmacaoOperacao(chave, codigo);
    }

    // The XML of one document by access key, filed and loaded into `stream`.
    bool downloadXMLPorChave(QByteArray& stream, const QString& chave, const QString& emitente) {
        return m_manifestacao.downloadXMLPorChave(stream, chave, emitente);
    }
    bool obtemXMLNFe(QByteArray* stream, const QString& chave, const QString& emitente) {
        return m_manifestacao.obtemXMLNFe(stream, chave, emitente);
    }
    bool obtemXMLCTe(QByteArray* stream, const QString& chave, const QString& emitente) {
        return m_manifestacao.obtemXMLCTe(stream, chave, emitente);
    }
    void arquivaXMLNFe(const QString& arquivo, const QString& chave, const QString& emitente) {
        m_manifestacao.arquivaXMLNFe(arquivo, chave, emitente);
    }
    void arquivaXMLCTe(const QString& arquivo, const QString& chave, const QString& emitente) {
        m_manifestacao.arquivaXMLCTe(arquivo, chave, emitente);
    }

    // Pass state of the last distribution pass.
    quint64 NSUConsulta() const { return m_distribuicao.NSUConsulta(); }
    quint64 MaxNSU() const { return m_distribuicao.MaxNSU(); }
    const QDateTime& DataInicioConsulta() const { return m_distribuicao.DataInicioConsulta(); }

    // The by-key requests the authority allows one company in any 60 minutes.
    static constexpr int limiteDownloadChave = ManifestacaoDownload::limiteDownloadChave;
    // By-key requests of the active company within the last 60 minutes.
    int QtdeDownloadChave() const { return m_manifestacao.QtdeDownloadChave(); }

    // The fiscal components, each set up for the active company before every use.
    TFiscalNFe& NFeConsulta() { return m_ctx.NFeConsulta(); }
    TFiscalNFe& NFeCiencia() { return m_ctx.NFeCiencia(); }
    TFiscalNFe& NFeDownload() { return m_ctx.NFeDownload(); }
    TFiscalCTe& CTeConsulta() { return m_ctx.CTeConsulta(); }
    TFiscalCTe& CTeDownload() { return m_ctx.CTeDownload(); }

    // The company's configuration row the last set-up loaded (one row, or none).
    const TFDMemTable& configEmpresa() const { return m_ctx.configEmpresa(); }
    // The certificate of that row on a component (the NFS-e's too); throws what the set-up logs.
    void configurarCertificado(TConfiguracoes& c) { m_ctx.configurarCertificado(c); }
    // What the last lookups read: the open note row, and the list of the last queue pass (the
    // list is filled by its read; a test may leave rows in it).
    const TFDMemTable& tableChecaNFProcessamento() const { return m_linhas.tableChecaNFProcessamento(); }
    TFDMemTable& tableViewNFProcessamento() { return m_fila.tableViewNFProcessamento(); }

    const Ambiente& ambiente() const { return m_amb; }

private:
    static Ambiente comRelogio(Ambiente ambiente);
    void pararWorker();
    void encerrar();
    // The run's start: no empty exchange copy a power cut left in the company's Salvar folders.
    void removerCopiasVazias();
    QString palavraAmbiente(int codigo) const;

    // The run's state (see the accessors).
    std::atomic<bool> ConsultaEmAndamento{false};
    QString EmpresaConsultaID;
    QString UltimaConsulta;

    Ambiente m_amb;
    std::unique_ptr<IConsultaNFSe> m_nfsePropria;
    TFDMemTable m_tableConsultaNSUNFe, m_tableConsultaDataHora;
    // The context and the passes, each handed what it works with.
    ContextoConsulta m_ctx;
    LinhasConsulta m_linhas{m_ctx};
    TDistribuicaoDFe m_distribuicao{m_ctx};
    ManifestacaoDownload m_manifestacao{m_ctx, m_distribuicao, m_linhas};
    DistribuicaoNFe m_tipoNFe{m_ctx, m_distribuicao, m_linhas, m_manifestacao};
    DistribuicaoCTe m_tipoCTe{m_ctx, m_distribuicao, m_linhas, m_manifestacao};
    FilaDownload m_fila{m_ctx, m_distribuicao, m_linhas, m_manifestacao};
    std::unique_ptr<QObject> m_donoDoWorker;

public:
    // The pause before a manifestation is sent again after a transport failure.
    int& pausaReenvioMs = m_manifestacao.pausaReenvioMs;
};
