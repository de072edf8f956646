/*
 * Fetches an update package from the server, checks its RSA signature and swaps its files into the
 * program's folder. executar drives the sequence: it clears the old package, requests a new one,
 * decodes it with pacoteDaResposta, saves it, verifies it and hands the saved file to instalar.
 * instalar extracts into a staging folder and then works by renames, noting each one in a list.
 * When one of its steps fails, desfazer walks that list backwards before the exception leaves. The
 * programs' backups outlive the installation until removerBackups is called.
 */
#include "AtualizacaoSistema.h"

#include "AssinaturaRsa.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace AtualizacaoSistema {

namespace {

const QString origem = QStringLiteral("AtualizacaoSistema");

// One rename done during the installation, so that it can be undone.
struct Movimento {
    QString de;
    // Empty for a file the update itself placed at `de`; undoing that entry deletes the file
    // instead of renaming it.
    QString para;
};

// QDir::rename fails when the target name is taken, so callers must first move aside whatever
// stands there.
bool mover(const QString& de, const QString& para) {
    return QDir().rename(de, para);
}

// Undoes the renames in reverse order; what cannot be undone is logged.
void desfazer(std::vector<Movimento>& feitos, IRegistro& log) {
    // Reverse order frees each name before its former owner returns. For `Tarvelin` the new file
    // is removed first, then `TarvelinBackup` goes back to `Tarvelin`, and last the older backup
    // returns to `TarvelinBackup`.
    for (auto it = feitos.rbegin(); it != feitos.rend(); ++it) {
        if (it->para.isEmpty()) { // a file the update placed
            QFile::remove(it->de);
            continue;
        }
        // A rename that fails is logged and the loop goes on, so the remaining files still get
        // their chance to return.
        if (!mover(it->para, it->de))
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("Não foi possível restaurar %1.").arg(it->de));
    }
    feitos.clear();
}

} // namespace

QString pastaDownload(const QString& pastaPrograma) {
    return QDir(pastaPrograma).filePath(QStringLiteral("upDownload"));
}

QString arquivoPacote(const QString& pastaPrograma) {
    return QDir(pastaDownload(pastaPrograma)).filePath(QStringLiteral("Atualizacao.zip"));
}

QByteArray pacoteDaResposta(const QByteArray& resposta, const char* membro) {
    const QJsonDocument doc = QJsonDocument::fromJson(resposta);
    // Text that is not valid JSON gives a null document, which also ends here.
    if (!doc.isObject())
        return {};
    const QJsonObject obj = doc.object();
    QByteArray saida;
    // A later member of the same name wins, as a reader going through the answer would find.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.key().compare(QLatin1String(membro), Qt::CaseInsensitive) != 0)
            continue;
        // One matching member that is not text voids the whole result, even if an earlier match
        // had decoded.
        if (!it.value().isString())
            return {};
        // With this option a stray character fails the decoding instead of being skipped.
        // Characters outside Latin-1 become '?', which is not in the Base64 alphabet, so they fail
        // it too.
        const auto r = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return {};
        saida = *r;
    }
    return saida;
}

// A missing file only makes QFile::remove return false, so a folder without backups passes through
// unchanged.
void removerBackups(const QString& pastaPrograma) {
    const QDir pasta(pastaPrograma);
    for (const QString& b : backups)
        QFile::remove(pasta.filePath(b));
    // Names of earlier installations.
    for (const char* nome : {"TarvelinBackup.exe", "TarvelinRepositorioBackup.exe", "VidiriZodove.exe"})
        QFile::remove(pasta.filePath(QLatin1String(nome)));
}

// Makes no signature check of its own; executar calls it only after the verification has
// succeeded.
void instalar(const QString& arquivoZip, const Configuracao& cfg, IRegistro& log) {
    const QDir pasta(cfg.pastaPrograma);
    // Staging and replaced files stay on the program's own file system, so every move is a rename.
    QTemporaryDir preparo(pasta.filePath(QStringLiteral(".atualizacao-XXXXXX")));
    // Holds what the update replaces. Both temporary folders are deleted with their contents when
    // this function ends, so on success the replaced files go with them.
    QTemporaryDir anteriores(pasta.filePath(QStringLiteral(".anteriores-XXXXXX")));
    if (!preparo.isValid() || !anteriores.isValid())
        throw Exception(QStringLiteral("Não foi possível preparar a pasta da atualização."));
    // Extraction comes before the first rename, so an exception from it leaves the installed files
    // untouched.
    const QStringList arquivos = extrairZip(arquivoZip, preparo.path(), cfg.limites);

    std::vector<Movimento> feitos;
    auto falhar = [&](const QString& motivo) {
        // The undo must run before the throw: unwinding destroys `anteriores`, and the replaced
        // files would be deleted with it before they could return.
        desfazer(feitos, log);
        throw Exception(motivo);
    };
    {
        // The two lists are paired by index (0: `Tarvelin` and `TarvelinBackup`, 1: `Zededa` and
        // `VidiriZodove`), so they must keep the same length and order.
        for (qsizetype i = 0; i < programas.size(); ++i) {
            const QString atual = pasta.filePath(programas[i]);
            const QString backup = pasta.filePath(backups[i]);
            // An earlier backup goes aside too, so that a failure can put it back.
            if (QFileInfo::exists(backup)) {
                const QString guardado = QDir(anteriores.path()).filePath(backups[i]);
                if (!mover(backup, guardado))
                    falhar(QStringLiteral("Não foi possível remover %1.").arg(backups[i]));
                // Recorded only after the rename succeeded, so the undo never reverses a move that
                // did not happen.
                feitos.push_back({backup, guardado});
            }
            if (QFileInfo::exists(atual)) {
                if (!mover(atual, backup))
                    falhar(QStringLiteral("Não foi possível renomear %1.").arg(programas[i]));
                feitos.push_back({atual, backup});
            }
        }
        for (const QString& rel : arquivos) {
            const QString alvo = pasta.filePath(rel);
            const QFileInfo info(alvo);
            if (info.isDir())
                falhar(QStringLiteral("Não foi possível substituir %1.").arg(rel));
            if (!QDir().mkpath(info.absolutePath()))
                falhar(QStringLiteral("Não foi possível criar a pasta de %1.").arg(rel));
            // exists() follows links and is false for a dangling one, whose name is still taken;
            // isSymLink() catches that case. A program shipped in the package usually finds its
            // name free here, because the loop above renamed the old one.
            if (info.exists() || info.isSymLink()) {
                const QString guardado = QDir(anteriores.path()).filePath(rel);
                // Repeats the package's subfolders, so files with equal names in different folders
                // do not collide. If the folder cannot be created, the rename below fails and
                // starts the undo.
                QDir().mkpath(QFileInfo(guardado).absolutePath());
                if (!mover(alvo, guardado))
                    falhar(QStringLiteral("Não foi possível substituir %1.").arg(rel));
                feitos.push_back({alvo, guardado});
            }
            if (!mover(QDir(preparo.path()).filePath(rel), alvo))
                falhar(QStringLiteral("Não foi possível substituir %1.").arg(rel));
            // Undone by removing it; nothing to move back.
            feitos.push_back({alvo, QString()});
        }
    }
    // A program the package did not bring keeps running from a copy of its backup.
    for (qsizetype i = 0; i < programas.size(); ++i) {
        const QString atual = pasta.filePath(programas[i]);
        const QString backup = pasta.filePath(backups[i]);
        // If the package holds only `Tarvelin`, `Zededa` became `VidiriZodove` above and is copied
        // back here, while the backup stays.
        if (!QFileInfo::exists(atual) && QFileInfo::exists(backup))
            QFile::copy(backup, atual);
    }
}

// `motivo` may be null; it is filled on the NaoBaixado and Falhou returns and left as it was on
// Instalado.
Resultado executar(const TRestServerConfig& servidor, const Configuracao& cfg, QString* motivo) {
    IRegistro& log = servidor.log();
    auto registrar = [&](NivelRegistro nivel, const QString& texto) {
        log.registrar(nivel, origem, texto);
        if (motivo)
            *motivo = texto;
    };
    const QString arquivo = arquivoPacote(cfg.pastaPrograma);
    // Drops the package of an earlier run, which a successful installation leaves in place, so
    // that a failed download cannot leave an old one under this name.
    QFile::remove(arquivo);
    QByteArray resposta;
    {
        TRestEntityTarvelin entidade(servidor, QStringLiteral("TDSViewDocumento/GetFile"), false);
        resposta = entidade.getFileUpdate().toUtf8();
    }
    const QByteArray pacote = pacoteDaResposta(resposta, "UPDATE");
    // Empty covers an answer that is not a JSON object, a missing member, text that does not
    // decode and an empty text.
    if (pacote.isEmpty()) {
        registrar(NivelRegistro::Aviso, QStringLiteral("Pacote de atualização não obtido do servidor."));
        return Resultado::NaoBaixado;
    }
    try {
        saveFileAtomically(arquivo, pacote);
    } catch (const std::exception& e) {
        registrar(NivelRegistro::Erro, QStringLiteral("Pacote de atualização não gravado: ") + mensagemDe(e));
        return Resultado::NaoBaixado;
    }
    QString porque;
    // The signature covers the decoded package bytes, not their Base64 text. An answer without
    // "SIGNATURE" passes an empty signature to the check.
    if (!verificarAssinaturaRsaSha256(pacote, pacoteDaResposta(resposta, "SIGNATURE"), cfg.chavePublica,
                                      &porque)) {
        QFile::remove(arquivo);
        registrar(NivelRegistro::Erro, QStringLiteral("Pacote de atualização recusado: ") + porque);
        return Resultado::NaoBaixado;
    }
    try {
        instalar(arquivo, cfg, log);
    } catch (const std::exception& e) {
        // Logged directly rather than through `registrar`, because the log text has a prefix that
        // `motivo` must not carry.
        log.registrar(NivelRegistro::Erro, origem, QStringLiteral("Atualização desfeita: ") + mensagemDe(e));
        if (motivo)
            *motivo = mensagemDe(e); // for the user, after the window's own words
        return Resultado::Falhou;
    }
    return Resultado::Instalado;
}

} // namespace AtualizacaoSistema
