#pragma once

#include "ContextoConsulta.h"
#include "TFDMemTable.h"
#include "pcnDistDFeInt.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One kind of document of the national distribution (NF-e, CT-e), as the shared pass takes it: its
// log of NSUs and its column of the running NSU, its service, the lines it logs where the two
// kinds differ, and the branches that file its documents. Each kind is a class of its own.
class TipoDistribuicao {
public:
    // How a branch left an item: filed (or nothing to file), discarded, or failed. The running NSU
    // moves past the first two; a failure stops the batch there, so the next pass asks again.
    enum class Desfecho { Avanca, Descarta, Falha };

    // The company's log of the documents received, one row a document.
    struct TabelaNSU {
        QString tabela, chave, sequencia;
        QString colunaEmpresa, colunaData, colunaRetorno, colunaNumero, colunaChave;
        // The empty read that carries the columns of a new row.
        QString sqlVazia;
        // Logged with the key when the lookup fails, and with the message when the write fails.
        QString erroLeitura, erroGravacao;
    };
    TabelaNSU nsu;
    TFDMemTable tabelaNSU;

    // CONFIGURACAO's column of the kind's running NSU.
    QString colunaUltNSU;
    // The last documents asked for again at every start; 0 starts right after the stored NSU.
    quint64 releitura = 0;
    // The stop line carries the moment.
    bool horaNaInterrupcao = false;
    // The stop is tested before every item too, not only at the batch start.
    bool pararEntreItens = false;
    // A pause after every batch.
    bool pausaEntreLotes = false;
    // An empty line comes before the line of the NSUs asked and answered.
    bool linhaAntesDoNSU = false;
    // The pass answers whether its last request was answered, rather than whether any was.
    bool resultadoDoUltimoPedido = false;

    virtual ~TipoDistribuicao() = default;

    // Before the first batch (the NF-e reads its lock here).
    virtual void inicio() {}
    // Before every request (the NF-e checks its lock, and may abort the pass).
    virtual void antesDoPedido() {}
    // The request for the documents after `ultNSU`; the answer stays in `retorno`.
    virtual bool pedir(int cUF, const QString& cnpj, const QString& ultNSU) = 0;
    virtual TRetDistDFeInt& retorno() = 0;
    // A request that raised, called inside its handler; the pass ends. True: the running NSU is
    // still stored.
    virtual bool pedidoRecusado(const std::exception& e) = 0;
    // A batch body that failed unexpectedly, called inside its handler: it rethrows or aborts, or
    // returns and the pass ends quietly.
    virtual void loteFalhou(const std::exception& e) = 0;
    // The lines of an answer that brings documents.
    virtual void novoLote(int total) = 0;
    // Before every item's branch.
    virtual void antesDoItem() {}
    // The branch of the item's schema; an item of a schema the kind does not file only moves the NSU.
    virtual Desfecho ramo(const TdocZipCollectionItem& item) = 0;

protected:
    TipoDistribuicao() = default;
    TipoDistribuicao(const TipoDistribuicao&) = delete;
    TipoDistribuicao& operator=(const TipoDistribuicao&) = delete;
};

// The distribution pass, one for both kinds: batches from the company's stored NSU, the log of
// every document received, the running NSU stored after every batch, the refusals and the stop
// request. It holds the pass state and the processing row both kinds file.
class TDistribuicaoDFe {
public:
    explicit TDistribuicaoDFe(ContextoConsulta& contexto);

    // The pass for one kind. True when a request of the pass was answered (the kind's last one,
    // when it says so).
    bool passar(TipoDistribuicao& tipo);

    // The kind's log of NSUs: whether this document is in it, and a new row for it. Each logs its
    // failure and answers false.
    bool existeNSU(TipoDistribuicao& tipo, const QString& idEmpresa, const QString& nsu,
                   const QString& chave);
    bool gravaNSU(TipoDistribuicao& tipo, const QString& chave, const QString& retorno, quint64 nsu);
    // The item's document logged once; false when it could not be. `jaVisto` tells it was there.
    bool registrarNSU(TipoDistribuicao& tipo, const QString& nsu, const QString& chave, bool& jaVisto);
    bool registrarNSU(TipoDistribuicao& tipo, const QString& nsu, const QString& chave);
    // The kind's running NSU on the company's configuration; a failure is logged.
    void gravarUltNSU(const TipoDistribuicao& tipo, quint64 nsu);

    // The date floor of a first pass: true (and logged) when the document is to be discarded.
    // `evento` names the date in the line.
    bool descartadoPelaData(const QDateTime& data, bool evento);

    // The processing row (NFE_PROCESSAMENTO) a branch files: `existente` read back for an update,
    // or a new one with its id; filled by the branch; sent; or dropped after a failure.
    struct Linha {
        QString chave, tipo;
        int situacao = 0; // 0: left unset
        QString registro; // empty: left unset
        QString cnpjEmitente, razaoEmitente;
        QDateTime dataEvento;
        QString manifesto;
        bool comCodigoEvento = false;
        QString codigoEvento;
    };
    TFDMemTable& abrirLinha(qint64 existente = 0);
    void preencherLinha(const Linha& linha);
    // Sends the row once the files it speaks of are on the disk (registrarAposSincronia): the row
    // of the document `chave`, its failure logged by `falhou`; `depois` follows its write.
    void enviarLinha(const QString& chave, std::function<void(const std::exception&)> falhou,
                     qint64 existente = 0, std::function<void()> depois = {});
    // The same for a row held in another processing table (the queue's), left empty and declared
    // anew for the next row.
    void enviarLinha(TFDMemTable& tabela, const QString& chave,
                     std::function<void(const std::exception&)> falhou, qint64 existente,
                     std::function<void()> depois);
    void cancelarLinha();

    // Durable before recorded. A write that records files saved without a sync of their own (a
    // processing row, the clearing of a ciência's mark) waits here for the next sync point: the
    // one before a ciência goes, whose mark must be on the disk then anyway, or the batch's end,
    // before its NSU. So the pass keeps one sync per ciência and one per batch, and a power cut
    // never leaves a row that says a file was written whose bytes never reached the disk.
    // Inside a distribution pass a write that fails stops the batch at its document; outside one
    // (the queue) it is logged and the others go on.
    void registrarAposSincronia(const QString& chave, std::function<void()> escrita,
                                std::function<void(const std::exception&)> falhou);
    // The sync point: every file saved so far reaches the disk, then the writes that waited for
    // it go out in order. False when the work at hand must stop: the disk refused the sync, or a
    // write of the pass failed; the running NSU is then back before the first document not
    // recorded.
    bool sincronizarRegistros();
    // Before the rows of the document `chave` are looked for: a write of it that still waits goes
    // out now, at a sync point (sincronizarRegistros). False when that sync point failed.
    bool gravarPendentesDe(const QString& chave);
    // A write of this batch failed at a sync point: the batch ends before that document.
    bool registroFalhou() const { return m_registroFalhou; }

    quint64 NSUConsulta() const { return m_nsuConsulta; }
    quint64 MaxNSU() const { return m_maxNSU; }
    const QDateTime& DataInicioConsulta() const { return m_dataInicioConsulta; }

private:
    ContextoConsulta& m_ctx;
    // Pass state: the running NSU, the last answer's maximum, the date floor and whether it applies.
    quint64 m_nsuConsulta = 0;
    quint64 m_maxNSU = 0;
    QDateTime m_dataInicioConsulta;
    bool m_pisoData = false;
    TFDMemTable m_tableConfiguracao;
    TFDMemTable m_tableNFProcessamento;

    struct RegistroPendente {
        QString chave;
        std::function<void()> escrita;
        std::function<void(const std::exception&)> falhou;
        // Inside a pass, the running NSU before the document.
        std::optional<quint64> nsuAntes;
    };
    std::vector<RegistroPendente> m_pendentes;
    bool registroPendente(const QString& chave) const;
    bool m_dentroDoPasse = false;
    bool m_registroFalhou = false;
    bool m_discoFalhou = false;
};
