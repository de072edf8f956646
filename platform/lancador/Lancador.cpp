#include "Lancador.h"

#include "NetProbe.h"
#include "Registro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// What a launcher shares with the openers it stopped waiting for: its log, until it ends.
struct RecolhaDeAbridores {
    std::mutex mutex;
    std::shared_ptr<IRegistro> registro;
    bool ativo = true;
};

namespace {

// The opener's options and attributes, released however the start ends.
struct Inicio {
    posix_spawn_file_actions_t acoes{};
    posix_spawnattr_t atributos{};
    Inicio() {
        posix_spawn_file_actions_init(&acoes);
        posix_spawnattr_init(&atributos);
    }
    ~Inicio() {
        posix_spawnattr_destroy(&atributos);
        posix_spawn_file_actions_destroy(&acoes);
    }
    Inicio(const Inicio&) = delete;
    Inicio& operator=(const Inicio&) = delete;
};

// How the opener ended, in the system's words; empty when it ended well.
QString falhaDoAbridor(int estado) {
    if (WIFEXITED(estado))
        return WEXITSTATUS(estado) == 0
                   ? QString()
                   : QStringLiteral("xdg-open terminou com o código %1").arg(WEXITSTATUS(estado));
    return QStringLiteral("xdg-open terminou pelo sinal %1").arg(WTERMSIG(estado));
}

// An opener we stopped waiting for is still ours to collect when it ends; a blocking wait of its own
// does that without holding any window or the program's end. The document already counts as shown,
// so a failure it ends with now is kept in the log only, and only while its launcher lives: the
// program may be ending, and with it what logging needs.
void recolherQuandoTerminar(pid_t pid, std::shared_ptr<RecolhaDeAbridores> recolha,
                            const QString& caminhoOuUrl) {
    // Name and folder apart: a whole address of hexadecimal names reads to the log as key bytes and
    // would be hidden.
    const LocalDoDocumento local = localDoDocumento(caminhoOuUrl);
    std::thread([pid, recolha = std::move(recolha), nome = local.nome, pasta = local.pasta] {
        int estado = 0;
        pid_t r = 0;
        while ((r = waitpid(pid, &estado, 0)) < 0 && errno == EINTR) {
        }
        const std::lock_guard lock(recolha->mutex);
        if (r != pid || !recolha->ativo || !recolha->registro)
            return;
        if (const QString falha = falhaDoAbridor(estado); !falha.isEmpty())
            recolha->registro->registrar(
                NivelRegistro::Aviso, QStringLiteral("LancadorSistema.abrirDocumento"),
                QStringLiteral("%1 depois que \"%2\", guardado em %3, já contava como mostrado")
                    .arg(falha, nome, pasta));
    }).detach();
}

} // namespace

LocalDoDocumento localDoDocumento(const QString& caminhoOuUrl) {
    const QUrl url(caminhoOuUrl);
    // A one-letter scheme would be a drive, not an address.
    if (url.scheme().size() > 1 && !url.isLocalFile())
        return {url.fileName(),
                url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(),
                true};
    const QFileInfo arquivo(url.isLocalFile() ? url.toLocalFile() : caminhoOuUrl);
    return {arquivo.fileName(), QDir::toNativeSeparators(arquivo.absolutePath()), false};
}

QString mensagemNaoAberto(const QString& caminhoOuUrl, const Abertura& abertura) {
    const LocalDoDocumento local = localDoDocumento(caminhoOuUrl);
    const QString causa =
        abertura.situacao == Abertura::Situacao::NaoIniciou
            ? QStringLiteral("este computador não tem o programa que abre arquivos e "
                             "endereços (xdg-open)")
            : QStringLiteral("nenhum programa deste computador abriu ") +
                  (local.noServidor ? QStringLiteral("o endereço") : QStringLiteral("o arquivo"));
    if (local.noServidor)
        return QStringLiteral("Não foi possível abrir o documento \"%1\": %2.\rO documento está guardado "
                              "no servidor, no endereço %3")
            .arg(local.nome, causa, caminhoOuUrl);
    return QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2.\rO arquivo está guardado na pasta %3")
        .arg(local.nome, causa, local.pasta);
}

LancadorSistema::LancadorSistema(QStringList enderecosInternet, int tempoDeVerificacaoMs)
    : m_enderecosInternet(std::move(enderecosInternet))
    , m_tempoDeVerificacaoMs(tempoDeVerificacaoMs)
    , m_recolha(std::make_shared<RecolhaDeAbridores>()) {}

LancadorSistema::~LancadorSistema() {
    // Waits for a collector that is logging; the log is let go here, not by the last collector.
    const std::lock_guard lock(m_recolha->mutex);
    m_recolha->ativo = false;
    m_recolha->registro.reset();
}

void LancadorSistema::definirRegistro(std::shared_ptr<IRegistro> registro) {
    const std::lock_guard lock(m_recolha->mutex);
    m_recolha->registro = std::move(registro);
}

Abertura LancadorSistema::abrirDocumento(const QString& caminhoOuUrl, const PedidoDeParada& parada) {
    // Started as our own child, not detached, so that its end and exit code can be learned: the
    // desktop's opener ends with a failure code when no program takes the document.
    Inicio inicio;
    // Its output is for nobody, and it must not inherit our connections and files: a viewer that
    // takes its place would hold them open for as long as it shows the document.
    posix_spawn_file_actions_addopen(&inicio.acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&inicio.acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&inicio.acoes, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&inicio.acoes, 3);
    // A worker's blocked signals and an ignored SIGPIPE would pass on to the viewer.
    sigset_t vazio;
    sigemptyset(&vazio);
    posix_spawnattr_setsigmask(&inicio.atributos, &vazio);
    sigset_t padrao;
    sigemptyset(&padrao);
    sigaddset(&padrao, SIGPIPE);
    posix_spawnattr_setsigdefault(&inicio.atributos, &padrao);
    posix_spawnattr_setflags(&inicio.atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The document goes as one argument, never through a shell, so its text cannot run anything.
    QByteArray programa("xdg-open");
    QByteArray alvo = QFile::encodeName(caminhoOuUrl);
    char* argumentos[] = {programa.data(), alvo.data(), nullptr};
    pid_t pid = 0;
    if (const int erro =
            posix_spawnp(&pid, programa.constData(), &inicio.acoes, &inicio.atributos, argumentos, environ);
        erro != 0) {
        return {Abertura::Situacao::NaoIniciou, 0,
                QStringLiteral("xdg-open não pôde ser iniciado: ") + qt_error_string(erro)};
    }

    // Looked at often at first, when a refusal comes, then seldom while a viewer stays open. The
    // verdict counts only while the user still waits for the document: once the opener has run long
    // enough for a viewer in its place to show it, or a stop is requested, the document counts as
    // shown and how the opener ends is left to the log.
    const auto prazo = std::chrono::steady_clock::now() + m_prazoParaMostrar;
    std::chrono::milliseconds intervalo(10);
    for (;;) {
        int estado = 0;
        const pid_t r = waitpid(pid, &estado, WNOHANG);
        if (r == pid) {
            if (const QString falha = falhaDoAbridor(estado); !falha.isEmpty())
                return {Abertura::Situacao::Recusado, WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, falha};
            return {};
        }
        if (r < 0 && errno != EINTR) // nothing left to wait for: its verdict is lost, not a refusal
            return {};
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
        if (resta <= std::chrono::milliseconds::zero() || parada.aguardar(std::min(intervalo, resta))) {
            recolherQuandoTerminar(pid, m_recolha, caminhoOuUrl);
            return {};
        }
        intervalo = std::min(intervalo * 2, std::chrono::milliseconds(200));
    }
}

bool LancadorSistema::iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                                        const QString& pastaDeTrabalho) {
    // Arguments go to the program one by one, never through a shell, so their text cannot run anything.
    return QProcess::startDetached(programa, argumentos, pastaDeTrabalho);
}

int LancadorSistema::executarEAguardar(const QString& programa, const QStringList& argumentos,
                                       const QString& pastaDeTrabalho) {
    QProcess processo;
    processo.setProgram(programa);
    processo.setArguments(argumentos);
    if (!pastaDeTrabalho.isEmpty())
        processo.setWorkingDirectory(pastaDeTrabalho);
    // Nobody reads the program's output: kept, it would pile up in memory for as long as it runs.
    processo.setStandardOutputFile(QProcess::nullDevice());
    processo.setStandardErrorFile(QProcess::nullDevice());
    processo.start();
    if (!processo.waitForStarted(-1))
        return -1;
    processo.waitForFinished(-1);
    if (processo.exitStatus() != QProcess::NormalExit)
        return -1;
    return processo.exitCode();
}

void LancadorSistema::reiniciarPrograma() {
    const QStringList argumentos = QCoreApplication::arguments().mid(1);
    if (!iniciarDesanexado(QCoreApplication::applicationFilePath(), argumentos, QDir::currentPath()))
        return;
    QCoreApplication::quit();
}

QString LancadorSistema::nomeDoComputador() {
    return QSysInfo::machineHostName().left(255);
}

bool LancadorSistema::internetDisponivel() {
    return anyReachable(m_enderecosInternet, m_tempoDeVerificacaoMs);
}
