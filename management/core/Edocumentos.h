#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "Tarefas.h"
#include "cDadosBasicos.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One document chosen for the lot being prepared; never sent as such, only its rows are.
struct ArquivoLote {
    QString Departamento; // description of the receiving department
    qint64 idDepartamento = 0;
    QString NomeArquivo;                    // name without folder, upper-case, at most 50 characters
    QString ExtensaoArquivo;                // extension without the dot, upper-case
    QByteArray Arquivo;                     // the file's bytes
    QString Situacao = QStringLiteral("P"); // "P" not yet sent, "C" sent, "F" sending failed
};

// What the listing of lots is asked for.
struct FiltroLotes {
    int campo = 0; // 0 protocol, 1 user name
    QString texto; // as typed
    QDate de;
    QDate ate;
    int situacao = 0; // 0 all, 1 pending, 2 received
};

// The e-documents work without widgets: the protocol of a new lot, the lists read from the firm's
// archive, the documents taken from the disk and the sending of a lot. The calls are synchronous
// (a worker makes them); each server write uses an entity of its own on the archive path.
class Edocumentos {
public:
    using Relogio = std::function<QDateTime()>;
    // Waits the given milliseconds between files, so the server is not flooded; nothing in tests.
    using Pausa = std::function<void(int ms)>;
    // Told before each file is sent (position from 1, number of rows) and after, with its state.
    using Progresso = std::function<void(int atual, int total, int linha, const QString& situacao)>;

    Edocumentos(TRestServerConfig servidor, TDadosBasico dados, Relogio agora, Pausa pausa);

    // The 17-digit protocol of a day and a sequence value: ddmmyyyy, the value as 7 digits (its
    // last 7 when longer) and two modulo-11 check digits. Empty for a negative value.
    static QString protocolo(const QDate& dia, qint64 sequencia);
    // Draws and records a new protocol; empty when it could not be drawn or was not recorded.
    QString GeraProtocolo() const;

    // The statement of the lot list for the active company and user.
    static QString sqlLotes(const TDadosBasico& dados, const FiltroLotes& filtro);
    // The lots listed. Throws EErroLeitura: a failed read is never shown as a day without lots.
    TFDMemTable getLotes(const FiltroLotes& filtro) const;
    // The files of a lot, ordered by department, without their bytes. Throws EErroLeitura.
    TFDMemTable getArquivosLote(qint64 lote) const;
    // The firm's departments, in the order the server keeps them. Throws EErroLeitura.
    TFDMemTable getDepartamentos() const;

    // The open dialog's filter for a department: bank files and PDF for department 2, PDF and XML
    // for the others. Each pattern is given in both cases, since file names here count case.
    static QString filtroArquivos(qint64 idDepartamento);
    // The extensions a lot takes, whatever the department: PDF, XML, OFX, TXT, RET.
    static bool extensaoAceita(const QString& extensao);
    // One chosen file as a row of the lot: nullopt when its extension is not taken; throws
    // Exception when it cannot be read, so the caller can report it.
    static std::optional<ArquivoLote> carregaArquivo(const QString& caminho, qint64 idDepartamento,
                                                     const QString& departamento);

    // Writes the lot of `protocolo`, its departments and the files not yet sent ("P" and "F"),
    // updating each row's state; true when every step succeeded. A lot already written for the
    // protocol is reused, and so is each of its department rows. Once `parada` is set no further
    // file is sent: the one in flight is written and its state kept, the rest stay as they were,
    // and the result is false.
    bool EnviaLote(const QString& protocolo, const QDateTime& postagem, QList<ArquivoLote>& arquivos,
                   const Progresso& progresso = {}, const PedidoDeParada& parada = PedidoDeParada()) const;

    // The file names the server renders a receipt and an archived document under.
    static QString nomeRecibo(qint64 lote);
    static QString nomeDocumento(qint64 lote);

private:
    qint64 departamentoDoLote(qint64 lote, qint64 idDepartamento) const;

    TRestServerConfig m_servidor;
    TDadosBasico m_dados;
    Relogio m_agora;
    Pausa m_pausa;
};
