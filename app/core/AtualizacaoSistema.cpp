#include "AtualizacaoSistema.h"

#include "AssinaturaRsa.h"
#include "Base64Servidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AtualizacaoSistema {

namespace {

const QString origem = QStringLiteral("AtualizacaoSistema");
// The journal of a swap in progress and the lock that keeps two processes from swapping (or one from
// undoing what another is doing) at the same time, both in the program's folder.
const QString nomeDiario = QStringLiteral(".diario-atualizacao");
const QString nomeTrava = QStringLiteral(".trava-atualizacao");
const QString prefixoPreparo = QStringLiteral(".atualizacao-");
const QString prefixoAnteriores = QStringLiteral(".anteriores-");
const QString estadoTrocando = QStringLiteral("trocando");
const QString estadoConcluido = QStringLiteral("concluido");

QByteArray nativo(const QString& caminho) {
    return QFile::encodeName(caminho);
}

// The kind of what stands at the name itself (a link is not followed); 0 when nothing does.
mode_t tipoEm(const QString& caminho) {
    struct stat st;
    return ::lstat(nativo(caminho).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Whatever stands at the name, a dangling link included.
bool existe(const QString& caminho) {
    return tipoEm(caminho) != 0;
}

bool pastaReal(const QString& caminho) {
    return tipoEm(caminho) == S_IFDIR;
}

bool arquivoComum(const QString& caminho) {
    return tipoEm(caminho) == S_IFREG;
}

bool executavel(const QString& caminho) {
    const QFileInfo info(caminho);
    return info.isFile() && info.isExecutable();
}

QString erroDoSistema() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Flushes the file system that holds `pasta` (one call for every staged file).
void sincronizarSistemaDeArquivos(const QString& pasta) {
    const int fd = ::open(nativo(pasta).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    const int erro = errno;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        throw Exception(QStringLiteral("Não foi possível gravar a atualização no disco: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(erro))));
}

// One rename that replaces the target in a single step: the name never stands empty.
bool renomeou(const QString& de, const QString& para) {
    return ::rename(nativo(de).constData(), nativo(para).constData()) == 0;
}

void renomear(const QString& de, const QString& para, const QString& rotulo) {
    if (!renomeou(de, para))
        throw Exception(QStringLiteral("Não foi possível substituir %1: %2").arg(rotulo, erroDoSistema()));
}

// A second name for a file, so that it is kept without being moved away from its own name.
void ligar(const QString& de, const QString& para, const QString& rotulo) {
    if (!QDir().mkpath(QFileInfo(para).absolutePath()) ||
        ::link(nativo(de).constData(), nativo(para).constData()) != 0)
        throw Exception(QStringLiteral("Não foi possível guardar %1: %2").arg(rotulo, erroDoSistema()));
}

// A name read back from the journal: one relative path that stays inside the program's folder.
bool relativoSeguro(const QString& rel) {
    return !rel.isEmpty() && QDir::cleanPath(rel) == rel && !QDir::isAbsolutePath(rel) &&
           rel != QLatin1String("..") && !rel.startsWith(QLatin1String("../"));
}

// What the swap does, written down before its first step so that it can be undone from any point.
struct Plano {
    struct Backup {
        QString programa;
        QString backup;
        bool backupExistia = false;   // an earlier backup, set aside in `anteriores`
        bool programaExistia = false; // the running program, kept under the backup name
    };
    struct Arquivo {
        QString rel;
        bool existia = false; // the file it replaces, kept in `anteriores`
    };
    QString preparo;    // staging folder, relative to the program's folder
    QString anteriores; // what the swap replaced
    std::vector<Backup> backups;
    std::vector<Arquivo> arquivos;
    QStringList pastas; // folders the package adds, parents first

    QByteArray json(const QString& estado) const {
        QJsonArray b;
        for (const Backup& x : backups)
            b.append(QJsonObject{{QStringLiteral("programa"), x.programa},
                                 {QStringLiteral("backup"), x.backup},
                                 {QStringLiteral("backupExistia"), x.backupExistia},
                                 {QStringLiteral("programaExistia"), x.programaExistia}});
        QJsonArray a;
        for (const Arquivo& x : arquivos)
            a.append(QJsonObject{{QStringLiteral("rel"), x.rel}, {QStringLiteral("existia"), x.existia}});
        return QJsonDocument(QJsonObject{{QStringLiteral("estado"), estado},
                                         {QStringLiteral("preparo"), preparo},
                                         {QStringLiteral("anteriores"), anteriores},
                                         {QStringLiteral("backups"), b},
                                         {QStringLiteral("arquivos"), a},
                                         {QStringLiteral("pastas"), QJsonArray::fromStringList(pastas)}})
            .toJson();
    }

    // The plan of a journal, and its state; false when the journal is not one this program wrote.
    static bool ler(const QByteArray& dados, Plano& p, QString& estado) {
        const QJsonObject o = QJsonDocument::fromJson(dados).object();
        estado = o.value(QStringLiteral("estado")).toString();
        p.preparo = o.value(QStringLiteral("preparo")).toString();
        p.anteriores = o.value(QStringLiteral("anteriores")).toString();
        bool ok = (estado == estadoTrocando || estado == estadoConcluido) &&
                  p.preparo.startsWith(prefixoPreparo) && !p.preparo.contains(u'/') &&
                  p.anteriores.startsWith(prefixoAnteriores) && !p.anteriores.contains(u'/');
        for (const QJsonValue v : o.value(QStringLiteral("backups")).toArray()) {
            const QJsonObject x = v.toObject();
            Backup b{x.value(QStringLiteral("programa")).toString(),
                     x.value(QStringLiteral("backup")).toString(),
                     x.value(QStringLiteral("backupExistia")).toBool(),
                     x.value(QStringLiteral("programaExistia")).toBool()};
            const qsizetype i = programas.indexOf(b.programa);
            ok = ok && i >= 0 && AtualizacaoSistema::backups.value(i) == b.backup;
            p.backups.push_back(b);
        }
        for (const QJsonValue v : o.value(QStringLiteral("arquivos")).toArray()) {
            const QJsonObject x = v.toObject();
            Arquivo a{x.value(QStringLiteral("rel")).toString(), x.value(QStringLiteral("existia")).toBool()};
            ok = ok && relativoSeguro(a.rel);
            p.arquivos.push_back(a);
        }
        for (const QJsonValue v : o.value(QStringLiteral("pastas")).toArray()) {
            p.pastas << v.toString();
            ok = ok && relativoSeguro(p.pastas.back());
        }
        return ok;
    }
};

// The names the swap works with, from the program's folder and the plan.
struct Caminhos {
    QDir pasta;
    QString preparo;
    QString anteriores;
    Caminhos(const QString& pastaPrograma, const Plano& p)
        : pasta(pastaPrograma)
        , preparo(pasta.filePath(p.preparo))
        , anteriores(pasta.filePath(p.anteriores)) {}
    QString alvo(const QString& rel) const { return pasta.filePath(rel); }
    QString novo(const QString& rel) const { return QDir(preparo).filePath(rel); }
    QString guardado(const QString& rel) const {
        return QDir(anteriores).filePath(QStringLiteral("arquivos/") + rel);
    }
    QString backupAnterior(const QString& nome) const {
        return QDir(anteriores).filePath(QStringLiteral("backups/") + nome);
    }
};

// Undoes the swap of `p` from whatever point it reached. Each step looks at what stands on disk, so
// the undo can itself be cut short and run again. False when something could not be put back (logged).
bool desfazer(const QString& pastaPrograma, const Plano& p, IRegistro& log) {
    const Caminhos c(pastaPrograma, p);
    bool ok = true;
    auto falha = [&](const QString& rel) {
        ok = false;
        log.registrar(NivelRegistro::Erro, origem,
                      QStringLiteral("Não foi possível restaurar %1: %2").arg(rel, erroDoSistema()));
    };
    for (auto it = p.arquivos.rbegin(); it != p.arquivos.rend(); ++it) {
        const QString alvo = c.alvo(it->rel);
        if (it->existia) {
            // Kept before it was replaced: its keeping name brings it back in one rename (a no-op
            // while both names are still the same file).
            const QString guardado = c.guardado(it->rel);
            if (existe(guardado) && !renomeou(guardado, alvo))
                falha(it->rel);
        } else if (existe(alvo) && !existe(c.novo(it->rel)) && !QFile::remove(alvo)) {
            falha(it->rel); // placed by the swap, where nothing stood
        }
    }
    for (auto it = p.pastas.crbegin(); it != p.pastas.crend(); ++it)
        if (pastaReal(c.alvo(*it)) && !QDir().rmdir(c.alvo(*it)))
            log.registrar(NivelRegistro::Aviso, origem,
                          QStringLiteral("A pasta %1 não está vazia e fica.").arg(*it));
    for (auto it = p.backups.rbegin(); it != p.backups.rend(); ++it) {
        const QString backup = c.alvo(it->backup);
        if (it->backupExistia) {
            const QString anterior = c.backupAnterior(it->backup);
            if (existe(anterior) && !renomeou(anterior, backup))
                falha(it->backup);
        } else if (existe(backup) && !QFile::remove(backup)) {
            falha(it->backup);
        }
    }
    return ok;
}

// Removes a staging folder; what stays is removed at the next start.
void removerPasta(const QString& caminho, IRegistro& log) {
    if (existe(caminho) && !QDir(caminho).removeRecursively())
        log.registrar(NivelRegistro::Aviso, origem,
                      QStringLiteral("Não foi possível remover a pasta %1.").arg(caminho));
}

// Settles an interrupted swap and removes the staging folders; the caller holds the lock.
bool recuperarComTrava(const QString& pastaPrograma, IRegistro& log) {
    const QDir pasta(pastaPrograma);
    const QString diario = pasta.filePath(nomeDiario);
    if (existe(diario)) {
        QFile f(diario);
        Plano p;
        QString estado;
        if (!f.open(QIODevice::ReadOnly) || !Plano::ler(f.readAll(), p, estado)) {
            // Nothing is touched: what was set aside may be the only copy of a program.
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("O diário da atualização interrompida (%1) não pôde ser lido; "
                                         "nada foi alterado.")
                              .arg(diario));
            return false;
        }
        f.close();
        // Once the journal says the swap is over, every file is in place: only the leftovers go.
        if (estado == estadoTrocando && !desfazer(pastaPrograma, p, log)) {
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("A atualização interrompida não pôde ser desfeita por inteiro."));
            return false;
        }
        const Caminhos c(pastaPrograma, p);
        removerPasta(c.preparo, log);
        removerPasta(c.anteriores, log);
        if (!QFile::remove(diario)) {
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("Não foi possível remover %1.").arg(diario));
            return false;
        }
        log.registrar(
            NivelRegistro::Aviso, origem,
            estado == estadoTrocando
                ? QStringLiteral("Atualização interrompida desfeita: a versão anterior foi mantida.")
                : QStringLiteral("Atualização interrompida concluída."));
    }
    // Without a journal nothing refers to these any more.
    for (const QString& nome : pasta.entryList({prefixoPreparo + u'*', prefixoAnteriores + u'*'},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        removerPasta(pasta.filePath(nome), log);
    return true;
}

// The lock of the program's folder, taken from a process that died holding it.
bool travar(QLockFile& trava) {
    trava.setStaleLockTime(0); // an installation takes as long as it takes; only a dead holder frees it
    return trava.tryLock(0);
}

// A package entry's name that the update keeps for itself.
bool nomeReservado(const QString& primeiro) {
    return backups.contains(primeiro) || primeiro.startsWith(nomeDiario) || primeiro.startsWith(nomeTrava) ||
           primeiro.startsWith(prefixoPreparo) || primeiro.startsWith(prefixoAnteriores);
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
    if (!doc.isObject())
        return {};
    const QJsonObject obj = doc.object();
    QByteArray saida;
    // A later member of the same name wins, as a reader going through the answer would find.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.key().compare(QLatin1String(membro), Qt::CaseInsensitive) != 0)
            continue;
        if (!it.value().isString())
            return {};
        // In lines of 76 characters, as the server writes every Base64 text.
        auto r = decodificarBlob(it.value().toString().toLatin1());
        if (!r)
            return {};
        saida = std::move(*r);
    }
    return saida;
}

void removerBackups(const QString& pastaPrograma) {
    const QDir pasta(pastaPrograma);
    if (existe(pasta.filePath(nomeDiario)))
        return;
    for (const QString& p : programas)
        if (!executavel(pasta.filePath(p)))
            return;
    for (const QString& b : backups)
        QFile::remove(pasta.filePath(b));
    // Names of earlier installations.
    for (const char* nome : {"TarvelinBackup.exe", "TarvelinRepositorioBackup.exe", "VidiriZodove.exe"})
        QFile::remove(pasta.filePath(QLatin1String(nome)));
}

bool recuperar(const QString& pastaPrograma, IRegistro& log) {
    const QDir pasta(pastaPrograma);
    // Most starts find nothing to do and write nothing (the folder may be read-only to this user).
    if (!existe(pasta.filePath(nomeDiario)) && !existe(pasta.filePath(nomeTrava)) &&
        pasta
            .entryList({prefixoPreparo + u'*', prefixoAnteriores + u'*'},
                       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
            .isEmpty())
        return true;
    QLockFile trava(pasta.filePath(nomeTrava));
    if (!travar(trava)) {
        log.registrar(NivelRegistro::Aviso, origem,
                      QStringLiteral("Outro processo está atualizando o sistema nesta pasta."));
        return false;
    }
    return recuperarComTrava(pastaPrograma, log);
}

void instalar(const QString& arquivoZip, const Configuracao& cfg, IRegistro& log) {
    const QDir pasta(cfg.pastaPrograma);
    int numero = 0;
    auto passo = [&] {
        if (cfg.antesDoPasso)
            cfg.antesDoPasso(++numero);
    };
    passo();
    QLockFile trava(pasta.filePath(nomeTrava));
    if (!travar(trava))
        throw Exception(QStringLiteral("Outra atualização está em andamento nesta pasta."));
    if (!recuperarComTrava(cfg.pastaPrograma, log))
        throw Exception(QStringLiteral("Uma atualização interrompida não pôde ser desfeita."));

    // Staging and replaced files stay on the program's own file system, so every move is a rename.
    Plano plano;
    passo();
    for (const auto& [prefixo, nome] :
         {std::pair{prefixoPreparo, &plano.preparo}, std::pair{prefixoAnteriores, &plano.anteriores}}) {
        QTemporaryDir d(pasta.filePath(prefixo + QStringLiteral("XXXXXX")));
        if (!d.isValid()) {
            if (!plano.preparo.isEmpty())
                removerPasta(pasta.filePath(plano.preparo), log);
            throw Exception(QStringLiteral("Não foi possível preparar a pasta da atualização."));
        }
        d.setAutoRemove(false); // removed by this function or by the next start, never before
        *nome = QFileInfo(d.path()).fileName();
    }
    const Caminhos c(cfg.pastaPrograma, plano);
    bool diarioGravado = false;
    try {
        passo();
        QStringList arquivos;
        for (const QString& rel : extrairZip(arquivoZip, c.preparo, cfg.limites)) {
            const QString limpo = QDir::cleanPath(rel);
            if (nomeReservado(limpo.section(u'/', 0, 0)))
                throw Exception(QStringLiteral("Pacote recusado: a entrada \"%1\" usa um nome reservado à "
                                               "atualização.")
                                    .arg(rel.left(200)));
            if (!arquivos.contains(limpo))
                arquivos << limpo;
        }
        // A program is one executable regular file, whatever mode the archiver recorded (archivers
        // for Windows record none).
        for (qsizetype i = 0; i < programas.size(); ++i) {
            const QString novo = c.novo(programas[i]);
            if (!existe(novo))
                continue;
            if (!arquivoComum(novo))
                throw Exception(QStringLiteral("Pacote recusado: o programa %1 não é um arquivo comum.")
                                    .arg(programas[i]));
            passo();
            if (!QFile::setPermissions(novo, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther))
                throw Exception(QStringLiteral("Não foi possível tornar %1 executável.").arg(programas[i]));
            // A program the package does not bring stays where it is, untouched.
            plano.backups.push_back(
                {programas[i], backups[i], existe(c.alvo(backups[i])), existe(c.alvo(programas[i]))});
        }
        // Everything that can be seen before the swap is checked before it.
        for (const QString& rel : arquivos) {
            const QStringList partes = rel.split(u'/');
            for (qsizetype n = 1; n < partes.size(); ++n) {
                const QString acima = partes.first(n).join(u'/');
                if (!existe(c.alvo(acima))) {
                    if (!plano.pastas.contains(acima))
                        plano.pastas << acima;
                } else if (!QFileInfo(c.alvo(acima)).isDir()) {
                    throw Exception(QStringLiteral("Não foi possível criar a pasta de %1.").arg(rel));
                }
            }
            if (pastaReal(c.alvo(rel)))
                throw Exception(QStringLiteral("Não foi possível substituir %1.").arg(rel));
            plano.arquivos.push_back({rel, existe(c.alvo(rel))});
        }

        // The staged programs must be on the disk before any of them takes a program's name: after a
        // power cut a renamed file whose data never reached the disk would be an empty program.
        sincronizarSistemaDeArquivos(c.preparo);
        passo();
        saveFileAtomically(pasta.filePath(nomeDiario), plano.json(estadoTrocando));
        diarioGravado = true;
        for (const Plano::Backup& b : plano.backups) {
            if (b.backupExistia) {
                passo();
                QDir().mkpath(QFileInfo(c.backupAnterior(b.backup)).absolutePath());
                renomear(c.alvo(b.backup), c.backupAnterior(b.backup), b.backup);
            }
            if (b.programaExistia) {
                passo();
                ligar(c.alvo(b.programa), c.alvo(b.backup), b.programa);
            }
        }
        for (const QString& p : plano.pastas) {
            passo();
            if (!QDir().mkdir(c.alvo(p)))
                throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(p));
        }
        for (const Plano::Arquivo& a : plano.arquivos) {
            if (a.existia) {
                passo();
                ligar(c.alvo(a.rel), c.guardado(a.rel), a.rel);
            }
            passo();
            renomear(c.novo(a.rel), c.alvo(a.rel), a.rel);
        }
        for (const Plano::Backup& b : plano.backups)
            if (!executavel(c.alvo(b.programa)))
                throw Exception(QStringLiteral("O programa %1 não ficou executável.").arg(b.programa));
        // The commit: from here a start finishes this update instead of undoing it.
        passo();
        saveFileAtomically(pasta.filePath(nomeDiario), plano.json(estadoConcluido));
    } catch (...) {
        if (diarioGravado && !desfazer(cfg.pastaPrograma, plano, log)) {
            // The journal and what was set aside stay for the next start to finish the undo.
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("A atualização não pôde ser desfeita por inteiro; a próxima "
                                         "inicialização conclui a restauração."));
            throw;
        }
        if (diarioGravado && !QFile::remove(pasta.filePath(nomeDiario))) {
            // The next start reads the journal again, and finds everything already back.
            log.registrar(NivelRegistro::Erro, origem,
                          QStringLiteral("Não foi possível remover o diário da atualização."));
            throw;
        }
        removerPasta(c.preparo, log);
        removerPasta(c.anteriores, log);
        throw;
    }
    // The update is in place: a failed clean-up step is only logged, and the next start finishes it.
    auto passoDaLimpeza = [&] {
        try {
            passo();
            return true;
        } catch (const std::exception& e) {
            log.registrar(NivelRegistro::Aviso, origem, mensagemDe(e));
            return false;
        }
    };
    if (passoDaLimpeza()) {
        removerPasta(c.preparo, log);
        removerPasta(c.anteriores, log);
    }
    if (passoDaLimpeza() && !QFile::remove(pasta.filePath(nomeDiario)))
        log.registrar(NivelRegistro::Aviso, origem,
                      QStringLiteral("Não foi possível remover o diário da atualização; a próxima "
                                     "inicialização o remove."));
}

Resultado executar(const TRestServerConfig& servidor, const Configuracao& cfg, QString* motivo) {
    IRegistro& log = servidor.log();
    auto registrar = [&](NivelRegistro nivel, const QString& texto) {
        log.registrar(nivel, origem, texto);
        if (motivo)
            *motivo = texto;
    };
    const QString arquivo = arquivoPacote(cfg.pastaPrograma);
    QFile::remove(arquivo);
    QByteArray resposta;
    {
        TRestEntityTarvelin entidade(servidor, QStringLiteral("TDSViewDocumento/GetFile"), false);
        resposta = entidade.getFileUpdate().toUtf8();
    }
    const QByteArray pacote = pacoteDaResposta(resposta, "UPDATE");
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
    if (!verificarAssinaturaRsaSha256(pacote, pacoteDaResposta(resposta, "SIGNATURE"), cfg.chavePublica,
                                      &porque)) {
        QFile::remove(arquivo);
        registrar(NivelRegistro::Erro, QStringLiteral("Pacote de atualização recusado: ") + porque);
        return Resultado::NaoBaixado;
    }
    try {
        instalar(arquivo, cfg, log);
    } catch (const std::exception& e) {
        log.registrar(NivelRegistro::Erro, origem, QStringLiteral("Atualização desfeita: ") + mensagemDe(e));
        if (motivo)
            *motivo = mensagemDe(e); // for the user, after the window's own words
        return Resultado::Falhou;
    }
    return Resultado::Instalado;
}

} // namespace AtualizacaoSistema
