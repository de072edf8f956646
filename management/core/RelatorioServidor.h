#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QString>

// The road by which a window has the application server render a DANFE, a DACTE or a report and
// then opens it by its web address: the file name the client chooses, the call of the report
// method, the judgement of its answer, and the address of the rendered file. Shared by every window
// that prints through the server. The calls are synchronous (a worker makes them); the rest is
// plain text work, safe from any thread.
class RelatorioServidor {
public:
    // The report methods the windows call, and the entity call each takes.
    enum class Metodo {
        Danfe,                     // received NF-e, by NFE_ID
        Dacte,                     // received CT-e, by NFE_ID
        DanfeSaida,                // issued NF-e, by NFSAIDA_ID
        RelatorioSimples,          // the listed NF-e, PDF
        RelatorioSimplesExcel,     // the same, Excel
        RelatorioConfirmadas,      // confirmed NF-e, PDF
        RelatorioConfirmadasExcel, // the same, Excel
        ReciboLotes,               // receipt of a lot of e-documents
        DocumentoLote              // a document archived in a lot
    };

    // `baseDocumentos` is the documents base address of the installation, ending with "/".
    RelatorioServidor(TRestServerConfig servidor, QString baseDocumentos);

    // The server path of a method, "TdmReport/…".
    static QString caminho(Metodo metodo);
    // The suffix the server gives the rendered file: "-nfe.pdf", "-cte.pdf" or ".pdf" (Excel: none,
    // the workbook travels in the answer).
    static QString sufixo(Metodo metodo);

    // The random part of a file name: a 64-bit number from the system's cryptographic generator, as
    // decimal text, so that a rendered document cannot be guessed at its unauthenticated address.
    static QString numeroAleatorio();
    // The file names of each operation, without suffix.
    static QString nomeDanfe(qint64 nfeId);         // MD5(random + id), received documents
    static QString nomeDanfeSaida(qint64 saidaId);  // random + id, issued NF-e
    static QString nomeRelatorio(bool confirmadas); // random + MD5(random below 1804 or 418)

    // base + MD5(company id) + "/" + name + suffix.
    QString endereco(const QString& empresaId, const QString& nome, Metodo metodo) const;

    // The DANFE of a received NF-e, the DACTE of a received CT-e and the DANFE of an issued NF-e,
    // rendered under the file name `nome` (key = the document's id); the answer text, empty when
    // none came.
    QString BuscaDanfe(const QString& nome, qint64 chave) const;
    QString BuscaDacte(const QString& nome, qint64 chave) const;
    QString BuscaDanfeSaida(const QString& nome, qint64 chave) const;
    // The report methods; `select` is the finished statement (the entity escapes it for the path).
    QString GeraRelatorio(Metodo metodo, const QString& empresaId, const QString& nome, const QString& select,
                          const QString& de, const QString& ate) const;

    // The receipt of a lot and an archived document of a lot (resources "/company/lot/name" and
    // "/file/name/company"); the answer text, empty when none came.
    QString BuscaRecibo(const QString& empresaId, qint64 lote, const QString& nome) const;
    QString BuscaDocumento(qint64 arquivo, const QString& nome, const QString& empresaId) const;

    // The server confirmed the rendering: "Sucess:" (so spelt) anywhere, case counting.
    static bool sucesso(const QString& resposta);

    // Writes the workbook of an Excel answer to `arquivo`, atomically, creating its folder. The
    // workbook is the Base64 text (whole or in lines joined by CR LF, as the server writes it) after
    // a member "EXCEL" (the name taken without regard to case)
    // anywhere in the answer, objects and arrays alike, read in document order: a later such member
    // replaces an earlier one, and a member that holds no Base64 text, or a break in the JSON, ends
    // the reading with the workbook taken before it. Throws Exception with the reason, nothing
    // written, when no workbook was taken: the answer is no JSON object or array, has no such
    // member, its first such member holds no Base64 text, or the file cannot be written.
    static void SalvaRelatorioExcel(const QString& resposta, const QString& arquivo);

private:
    // The call the three rendered-by-key methods (DANFE, DACTE, issued DANFE) share.
    QString renderizarPorChave(Metodo metodo, qint64 chave, const QString& nome) const;

    TRestServerConfig m_servidor;
    QString m_base;
};
