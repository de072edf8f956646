// The installation step of the self-update and the program's start-up step, run as a process of their
// own so that a test can stop them the hard way, as a crash or a full disk would:
//
//   InstaladorAtualizacao instalar PASTA ZIP [--limite-arquivo BYTES] [--parar-no-passo K]
//                                            [--falhar-no-passo K]
//       installs the package ZIP into PASTA; exit code 0 when installed, 1 when the installation
//       failed (its reason on stderr). --limite-arquivo caps the size of any file the process
//       writes, as a disk that fills up would; --parar-no-passo kills the process (SIGKILL) just
//       before its K-th file-system step; --falhar-no-passo makes the K-th step fail.
//   InstaladorAtualizacao iniciar PASTA
//       what the program does when it starts: finishes or undoes an interrupted update, then
//       deletes the backups of a finished one.

#include "AtualizacaoSistema.h"
#include "Exception.h"
#include "Registro.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

class RegistroErro final : public IRegistro {
protected:
    void gravarLinha(const QString& linha) override { std::fprintf(stderr, "%s\n", qPrintable(linha)); }
};

int uso() {
    std::fprintf(stderr, "uso: InstaladorAtualizacao instalar PASTA ZIP [opções] | iniciar PASTA\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    RegistroErro log;
    if (args.size() == 2 && args[0] == QLatin1String("iniciar")) {
        const bool ok = AtualizacaoSistema::recuperar(args[1], log);
        AtualizacaoSistema::removerBackups(args[1]);
        return ok ? 0 : 1;
    }
    if (args.size() < 3 || args[0] != QLatin1String("instalar"))
        return uso();
    AtualizacaoSistema::Configuracao cfg{args[1], QString(), {}};
    int pararNoPasso = 0;
    int falharNoPasso = 0;
    for (qsizetype i = 3; i + 1 < args.size(); i += 2) {
        const qlonglong valor = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--limite-arquivo")) {
            // A write past the limit fails with EFBIG instead of killing the process, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limite{static_cast<rlim_t>(valor), static_cast<rlim_t>(valor)};
            setrlimit(RLIMIT_FSIZE, &limite);
        } else if (args[i] == QLatin1String("--parar-no-passo")) {
            pararNoPasso = int(valor);
        } else if (args[i] == QLatin1String("--falhar-no-passo")) {
            falharNoPasso = int(valor);
        } else {
            return uso();
        }
    }
    cfg.antesDoPasso = [&](int passo) {
        if (passo == pararNoPasso)
            std::raise(SIGKILL);
        if (passo == falharNoPasso)
            throw Exception(QStringLiteral("Falha provocada no passo %1.").arg(passo));
    };
    try {
        AtualizacaoSistema::instalar(args[2], cfg, log);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(mensagemDe(e)));
        return 1;
    }
    return 0;
}
