#pragma once

#include "ContextoConsulta.h"
#include "DistribuicaoDFe.h"
#include "LinhasConsulta.h"
#include "ManifestacaoDownload.h"
#include "TFDMemTable.h"

#include <QString>

// The queue of notes still waiting for their XML: the keys the user queued by hand ("F"), the notes
// the distribution could not complete ("P"), and the status of a note by its key.
class FilaDownload {
public:
    FilaDownload(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao, LinhasConsulta& linhas,
                 ManifestacaoDownload& manifestacao);

    // Each handles at most 20 rows and logs how each one went.
    void consultaChavesInformadas();
    void consultaNotasPendentes();
    // The authority's status code of the note, in decimal; empty when none was obtained.
    QString getSituacaoNFe(const QString& chave);

    // The list of the last pass (filled by its read; a test may leave rows in it).
    TFDMemTable& tableViewNFProcessamento() { return m_tableViewNFProcessamento; }

private:
    void passarFila(bool pendentes);
    void tratarLinhaFila(bool pendentes);

    ContextoConsulta& m_ctx;
    TDistribuicaoDFe& m_distribuicao;
    LinhasConsulta& m_linhas;
    ManifestacaoDownload& m_manifestacao;
    TFDMemTable m_tableViewNFProcessamento, m_tableNFProcessamento;
};
