#pragma once

#include "ContextoConsulta.h"
#include "DistribuicaoDFe.h"
#include "LinhasConsulta.h"
#include "ManifestacaoDownload.h"
#include "TFDMemTable.h"

#include <QDateTime>
#include <QString>

// The NF-e kind of the distribution pass: the one-hour lock after a 656, the ciência sent for every
// note addressed to the company, and the branches that file notes and their events.
class DistribuicaoNFe : public TipoDistribuicao {
public:
    DistribuicaoNFe(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao, LinhasConsulta& linhas,
                    ManifestacaoDownload& manifestacao);

    // Reads the lock.
    void inicio() override;
    // Refuses the request (ETravaConsulta) while the lock holds; clears a lock that has run out.
    void antesDoPedido() override;
    bool pedir(int cUF, const QString& cnpj, const QString& ultNSU) override;
    TRetDistDFeInt& retorno() override;
    // A 656 records the lock and the consultation's moment.
    bool pedidoRecusado(const std::exception& e) override;
    // An inactive service ends the pass quietly; anything else aborts it (EAbortConsulta).
    void loteFalhou(const std::exception& e) override;
    void novoLote(int total) override;
    void antesDoItem() override;
    Desfecho ramo(const TdocZipCollectionItem& item) override;

private:
    QString sqlTrava() const;
    void lerTrava();
    void verificarTrava();
    bool travaEmVigor(const QDateTime& dataTrava);
    void registrarTrava656();
    // The lock on the company's configuration: the hour of a 656 (empty: none) and its moment.
    void gravarTrava(const QString& hora, const QDateTime& data);
    Desfecho ramoNota(const TdocZipCollectionItem& item);
    Desfecho ramoResumoEvento(const TdocZipCollectionItem& item);
    Desfecho ramoProcEvento(const TdocZipCollectionItem& item);
    // The note's XML for a new event row: kept when obtained, else the row waits for it ("P")
    // unless the authority said the note is not available.
    void xmlDaNotaDoEvento(TFDMemTable& t, const QString& chave, bool incluir654);
    bool cStatChaveIndisponivel(bool incluir654);

    ContextoConsulta& m_ctx;
    TDistribuicaoDFe& m_distribuicao;
    LinhasConsulta& m_linhas;
    ManifestacaoDownload& m_manifestacao;
    TFDMemTable m_tableConfigHoraConsulta;
    // The lock as the pass read it at its start.
    QString m_horaTrava;
    QDateTime m_dataTrava;
};
