#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDateTime>
#include <QString>

// Records the events read from the portal page on the application server: for each row of the scan,
// the note's NFE_EVENTOS row of that code is updated, or a new one inserted (adding the code to
// TIPO_EVENTOS when the server does not know it yet); then the note's NFE_DUPLICIDADE_EVENTO row is
// deleted. Synchronous: the window runs it on a worker, and it alone uses the tables meanwhile.
class GravacaoEventos {
public:
    GravacaoEventos(TRestServerConfig config, qint64 idEmpresa, qint64 idNFe, qint64 idUsuario,
                    TFDMemTable& cdsConsulta);

    // The whole recording: every row, then the duplicate-request row. Throws Exception with the
    // message to show ("Erro. " and the cause) when a row could not be recorded (the rows written
    // before stay, and the duplicate-request row stays so the next hand-off asks again) or when the
    // duplicate-request row could not be deleted.
    void executar();

    // True when every row was recorded; false when an error stopped it, its message then in
    // `mensagemErro()`. Rows written before the error stay; later rows are not recorded.
    bool gravaEventos();
    const QString& mensagemErro() const { return m_erro; }

    bool getEvento(const QString& iCodigoEvento);
    void postEvento(const QString& idNFeEvento, const QDateTime& iDataEvento);
    void putEvento(const QString& iCodigoEvento, const QDateTime& iDataEvento);
    bool getTipoEvento(const QString& iCodigoEvento);
    void deleteDuplicidade();

    // How the two date columns are written: "yyyy/MM/dd HH:mm:ss", the same under every locale.
    static QString formatarData(const QDateTime& quando);

    TFDMemTable& tableEventos() { return m_tableEventos; }
    TFDMemTable& tableTipoEvento() { return m_tableTipoEvento; }

private:
    int novoId(const QString& sequencia);

    TRestServerConfig m_config;
    qint64 m_idEmpresa;
    qint64 m_idNFe;
    qint64 m_idUsuario;
    TFDMemTable& m_cdsConsulta;
    TFDMemTable m_tableEventos;
    TFDMemTable m_tableTipoEvento;
    TFDMemTable m_tableDuplicidade;
    QString m_erro;
};
