#pragma once

#include "ContextoConsulta.h"
#include "FiscalNFSeX.h"
#include "TFDMemTable.h"

#include <QDate>
#include <QString>

// The company's own service notes: set-up and query together, handed the run's context. False from
// `configurarNFSe` means the query is skipped (the set-up logged why).
class IConsultaNFSe {
public:
    virtual ~IConsultaNFSe() = default;
    virtual bool configurarNFSe(ContextoConsulta& ctx) = 0;
    virtual void consultaNFSe(ContextoConsulta& ctx) = 0;
};

// The service notes the company issued, fetched from its municipality's provider at the end of
// each run: the set-up of the NFS-e component for the active company, and the pass that keeps
// each note's XML and files it in SERVICOS.
class TConsultaNFSe : public IConsultaNFSe {
public:
    TConsultaNFSe();

    bool configurarNFSe(ContextoConsulta& ctx) override;
    void consultaNFSe(ContextoConsulta& ctx) override;

    // The providers whose query this program knows, by name in any letter case.
    static bool provedorAceito(const QString& provedor);

    // The query's period for a run on `hoje`: the first day of the previous month to today.
    struct Periodo {
        QDate inicio, fim;
        QString textoInicio() const;
        QString textoFim() const;
    };
    static Periodo periodoDe(const QDate& hoje);

    nfse::TFiscalNFSeX NFSeConsultaNew;
    TFDMemTable tableServico;

private:
    // Asks one page of the period; the page the answer announces next, 0 when none.
    int consultar(const Periodo& periodo, int pagina);
    void logarErros(ContextoConsulta& ctx);
    // One note of the answer; throws what the pass logs as a failed filing.
    void arquivarNota(ContextoConsulta& ctx, nfse::TNotaFiscal& nota);
};
