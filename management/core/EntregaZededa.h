#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class ILancador;

// The hand-off of one NF-e to the companion program Zededa, which reads the note's events from the
// national portal and records them on the server. Without widgets: the window decides the threads.
namespace EntregaZededa {

// The program's name in the installation folder.
QString programa(const QString& pastaInstalacao);

// The arguments in their order: key, company id, note id, user id. Each goes to the program as an
// argument of its own, so no text can reach a command line. Throws Exception "Chave de acesso
// inválida." for a key that is not 44 digits or an id that is not a number.
QStringList argumentos(const QString& chave, const QString& empresaId, const QString& nfeId,
                       const QString& usuarioId);

// The pending-consultation row of the note in NFE_DUPLICIDADE_EVENTO, added when there is none (a
// failed insert is let go, with a line in the server's log: Zededa is started all the same). Throws
// Exception "Erro. " + the reason when the read fails, which ends the hand-off.
void registrarPendencia(const TRestServerConfig& servidor, int nfeId, const QString& chave,
                        const QString& empresaId, const QDateTime& agora);

// Starts Zededa from the installation folder, with that folder as working folder, and waits for it
// to end, without time-out: it blocks the calling thread. -1 when it could not be started.
int abrePortal(ILancador& lancador, const QString& pastaInstalacao, const QStringList& argumentos);

} // namespace EntregaZededa
