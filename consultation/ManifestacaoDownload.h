#pragma once

#include "ContextoConsulta.h"
#include "DistribuicaoDFe.h"
#include "LinhasConsulta.h"
#include "TFDMemTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The recipient's manifestations the consultation sends by itself, the download of a document by
// access key, and the filing of its XML file. Kept for the program's life: the by-key requests of
// every run count against the authority's hourly limit.
class ManifestacaoDownload {
public:
    ManifestacaoDownload(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao, LinhasConsulta& linhas);

    // The recipient's manifestations; `codigo` receives the manifestation code when the answer
    // names one.
    bool enviarCienciaOperacao(const QString& chave, QString& codigo);
    bool enviarConfirmacaoOperacao(const QString& chave, QString& codigo);
    // The keys whose ciência this company sent and whose row is not filed yet, one a line in the
    // company folder: a crash between the two must not turn the company's own ciência into a
    // duplicate at the next run.
    void marcarCienciaEnviada(const QString& chave, bool enviada);
    // The run's end: the marks cleared since the last save leave the file, synced.
    void limparMarcasDeCiencia();

    // The XML of one document by access key, filed and loaded into `stream`.
    bool downloadXMLPorChave(QByteArray& stream, const QString& chave, const QString& emitente);
    bool obtemXMLNFe(QByteArray* stream, const QString& chave, const QString& emitente);
    bool obtemXMLCTe(QByteArray* stream, const QString& chave, const QString& emitente);
    void arquivaXMLNFe(const QString& arquivo, const QString& chave, const QString& emitente);
    void arquivaXMLCTe(const QString& arquivo, const QString& chave, const QString& emitente);

    // The by-key requests the authority allows one company in any 60 minutes.
    static constexpr int limiteDownloadChave = 20;
    // By-key requests of the active company within the last 60 minutes.
    int QtdeDownloadChave() const;
    // The pause before a manifestation is sent again after a transport failure.
    int pausaReenvioMs = 2000;

private:
    bool enviarManifestacao(const QString& chave, QString& codigo, bool ciencia);
    QString arquivoCienciasEnviadas() const;
    bool cienciaEnviada(const QString& chave) const;
    // The marks file without the marks cleared since its last save, plus `nova` when not empty.
    void gravarMarcas(const QString& nova);
    // A ciência of this company met again as a duplicate: its processed event must be whole on the
    // disk, or the log names the file that was lost.
    void conferirArquivoDaCiencia(const nfe::TInfEvento& ev);
    // The lines of a by-key download that failed on its `tentativa`.
    void logarFalhaDoDownload(const std::exception& e, const QString& chave, int tentativa);
    // The filing of a document's file: the supplier folder, then the company's extra folders.
    struct PastasExtras;
    void arquivarXML(const QString& arquivo, const QString& chave, const QString& emitente,
                     const PastasExtras& extras);

    ContextoConsulta& m_ctx;
    TDistribuicaoDFe& m_distribuicao;
    LinhasConsulta& m_linhas;
    QSet<QString> m_marcasALimpar;
    // Moments of the by-key requests, per company.
    QHash<QString, QList<QDateTime>> m_downloadsChave;
    TFDMemTable m_tableDirNFe, m_tableDirCTe;
};
