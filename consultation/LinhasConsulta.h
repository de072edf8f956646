#pragma once

#include "ContextoConsulta.h"
#include "TFDMemTable.h"

#include <QString>

// The server rows the passes look up (the open note rows, the notes stored with their XML, the event
// types) and the moment of the company's last consultation, which the run and a 656 refusal record.
class LinhasConsulta {
public:
    explicit LinhasConsulta(ContextoConsulta& contexto);

    // Each logs its failure and answers false.
    bool localizaProcessamentoNFe(const QString& chave);
    // The note with its XML is already on the server.
    bool existeNFeComXML(const QString& chave);
    // The same question asked by the manifestation; only its failure line differs.
    bool NFeJaArmazenada(const QString& chave);
    // The code itself when the server's event table knows it, else empty; untouched on failure.
    void getCodigoEvento(const QString& codigo, QString& codigoRegistrado);
    // The company's last consultation is now; a failure is logged.
    bool gravarConsultaSefaz();

    // The open note row the last lookup read.
    const TFDMemTable& tableChecaNFProcessamento() const { return m_tableChecaNFProcessamento; }

private:
    // Whether the note is on the server with its XML; a failed read logs `linhaDeFalha` + why.
    bool notaComXML(const QString& chave, const QString& linhaDeFalha);

    ContextoConsulta& m_ctx;
    TFDMemTable m_tableChecaNFProcessamento, m_tableExcluiRegistro, m_tableTipoEvento, m_tableUltimaConsulta;
};
