#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "Zip.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The self-update without its window: download of the package, its signature check and its
// installation into the program's folder through a staging folder, with every step undone on failure.
// The swap is written down in a journal before its first step and each program is replaced by one
// rename, so a program always stands at its name and a swap cut short (a crash, a kill, a power cut)
// is finished or undone by the next start (`recuperar`).
namespace AtualizacaoSistema {

// The programs and the backup names an update gives them; the backups are deleted at the next start.
inline const QStringList programas{QStringLiteral("Tarvelin"), QStringLiteral("Zededa")};
inline const QStringList backups{QStringLiteral("TarvelinBackup"), QStringLiteral("VidiriZodove")};

struct Configuracao {
    QString pastaPrograma; // where the programs lie
    QString chavePublica;  // the publisher's PEM public key; empty: nothing is ever installed
    LimitesExtracao limites;
    // Called before each file-system step of the installation with its number, from 1: a test stops
    // the installation there, or makes the step fail by throwing.
    std::function<void(int passo)> antesDoPasso = {};
};

enum class Resultado {
    NaoBaixado, // no package, or one that is not the publisher's: nothing changed
    Instalado,
    Falhou, // the installation failed and was undone; `motivo` says why
};

// "upDownload" under the program's folder, and the package file in it.
QString pastaDownload(const QString& pastaPrograma);
QString arquivoPacote(const QString& pastaPrograma);

// The package of the server's answer: the Base64 text of the member "UPDATE" (any letter case), and
// the signature of the member "SIGNATURE" likewise, whole or in lines joined by CR LF as the server
// writes them. Empty when the answer holds no such member or its text is not Base64.
QByteArray pacoteDaResposta(const QByteArray& resposta, const char* membro);

// Downloads, checks and installs. Every failure is logged through the server settings' logger.
Resultado executar(const TRestServerConfig& servidor, const Configuracao& cfg, QString* motivo = nullptr);

// Installs the checked package at `arquivoZip`: extracts it into a staging folder, keeps each program
// the package replaces under its backup name and puts the staged files into place. The programs the
// package brings are installed executable; a package that would put anything but a regular file at
// a program's name, or use the backups' or the update's own names, is refused. Throws Exception
// after putting everything back as it was.
void instalar(const QString& arquivoZip, const Configuracao& cfg, IRegistro& log);

// The start-up step: finishes an update that was cut short after its last step, undoes one cut short
// before, and removes what the update left aside (`.atualizacao-*`, `.anteriores-*`). False, with
// the cause logged, while an interrupted update could not be settled (it is tried again at the next
// start) or another process is installing one.
bool recuperar(const QString& pastaPrograma, IRegistro& log);

// Deletes the backups an earlier update left in `pastaPrograma`, but only while both programs stand
// there as executable files and no interrupted update waits to be settled: otherwise a backup may be
// the only copy left of a program.
void removerBackups(const QString& pastaPrograma);

} // namespace AtualizacaoSistema
