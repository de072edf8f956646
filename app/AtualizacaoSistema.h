#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "Zip.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The self-update without its window: download of the package, its signature check and its
// installation into the program's folder through a staging folder, with every step undone on failure.
namespace AtualizacaoSistema {

// The programs and the backup names an update gives them; the backups are deleted at the next start.
inline const QStringList programas{QStringLiteral("Tarvelin"), QStringLiteral("Zededa")};
inline const QStringList backups{QStringLiteral("TarvelinBackup"), QStringLiteral("VidiriZodove")};

struct Configuracao {
    QString pastaPrograma; // where the programs lie
    QString chavePublica;  // the publisher's PEM public key; empty: nothing is ever installed
    LimitesExtracao limites;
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
// the signature of the member "SIGNATURE" likewise. Empty when the answer holds no such member or
// its text is not strict Base64.
QByteArray pacoteDaResposta(const QByteArray& resposta, const char* membro);

// Downloads, checks and installs. Every failure is logged through the server settings' logger.
Resultado executar(const TRestServerConfig& servidor, const Configuracao& cfg, QString* motivo = nullptr);

// Installs the checked package at `arquivoZip`: extracts it into a staging folder, moves the two
// programs to their backup names and the staged files into place. Throws Exception after putting
// everything back as it was.
void instalar(const QString& arquivoZip, const Configuracao& cfg, IRegistro& log);

// Deletes the backups an earlier update left in `pastaPrograma`.
void removerBackups(const QString& pastaPrograma);

} // namespace AtualizacaoSistema
