#pragma once

#include "EsperarAte.h"
#include "Lancador.h"
#include "TempDir.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// The desktop's opener as a test sets it up: the PATH holds only a folder of the test, with an
// "xdg-open" of the chosen kind in it, or none at all; the PATH comes back when it goes. Its
// scripts use the shell's own commands only, since the PATH finds nothing else.
class AbridorDeTeste {
public:
    enum class Tipo {
        Abre,    // notes what it was given and ends well, as when a viewer takes the document
        Recusa,  // ends with code 3, as xdg-open does when no program takes the document
        Ausente, // there is no xdg-open
        Fica,    // notes what it was given and stays, as a viewer run in the opener's place
        // Notes what it was given and stays, as a viewer run in the opener's place, until the test
        // lets it go (soltar); it then ends with code 3, as a viewer that fails after it was read.
        FalhaDepois,
    };

    // The grace a launcher is given before the document counts as shown, for an opener of `tipo`:
    // none where the failure must come after that point (it comes only once the test lets it go, so
    // it is late however fast the opener runs); else one no opener outlasts, so that an answer it
    // gives at once always counts as given while the user waits.
    static std::chrono::milliseconds prazoParaMostrar(Tipo tipo) {
        return tipo == Tipo::FalhaDepois ? std::chrono::milliseconds::zero() : std::chrono::hours(1);
    }

    explicit AbridorDeTeste(Tipo tipo)
        : m_tipo(tipo)
        , m_pathAntes(qgetenv("PATH")) {
        const QString pasta = m_pasta.path();
        // What it was given goes first, then the mark that it is all there.
        const QByteArray anota = "printf '%s' \"$1\" > '" + QFile::encodeName(pasta) +
                                 "/recebido'\nprintf '%s' \"$$\" > '" + QFile::encodeName(pasta) +
                                 "/pid'\n: > '" + QFile::encodeName(pasta) + "/pronto'\n";
        QByteArray script = "#!/bin/sh\n";
        switch (tipo) {
        case Tipo::Abre:
            script += anota + "exit 0\n";
            break;
        case Tipo::Recusa:
            script += "exit 3\n";
            break;
        case Tipo::Fica:
            script += anota + "exec /bin/sleep 600\n";
            break;
        case Tipo::FalhaDepois:
            // A line through a pipe of the test's is what lets it go: no clock involved.
            ::mkfifo(QFile::encodeName(fila()).constData(), 0600);
            script += anota + "read linha < '" + QFile::encodeName(fila()) + "'\nexit 3\n";
            break;
        case Tipo::Ausente:
            break;
        }
        if (tipo != Tipo::Ausente) {
            const QString caminho = m_pasta.write(QStringLiteral("bin/xdg-open"), script);
            QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_pasta.file(QStringLiteral("bin"))));
    }
    ~AbridorDeTeste() {
        qputenv("PATH", m_pathAntes);
        // The viewer that stayed is ended here, by its own process id; one that fails later is let go.
        if (m_tipo == Tipo::Fica && pronto())
            ::kill(pid(), SIGTERM);
        if (m_tipo == Tipo::FalhaDepois && pronto() && !m_solto)
            soltar();
    }
    AbridorDeTeste(const AbridorDeTeste&) = delete;
    AbridorDeTeste& operator=(const AbridorDeTeste&) = delete;

    // Whether the opener ran and noted what it was given.
    bool pronto() const { return QFileInfo::exists(m_pasta.file(QStringLiteral("pronto"))); }
    // What it was given; empty until it ran.
    QString recebido() const {
        return pronto() ? QFile::decodeName(TempDir::read(m_pasta.file(QStringLiteral("recebido"))))
                        : QString();
    }
    // The process id of the opener (for Fica, of the viewer that stays).
    pid_t pid() const { return pid_t(TempDir::read(m_pasta.file(QStringLiteral("pid"))).toLongLong()); }

    // Lets a FalhaDepois opener go on to its failure, once it waits for that; false when it never
    // came to wait.
    bool soltar() {
        int fd = -1;
        // Opened for writing only while the opener has it open for reading, so the line reaches it.
        if (!esperarAte([&] {
                return (fd = ::open(QFile::encodeName(fila()).constData(),
                                    O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
            }))
            return false;
        const bool escrito = ::write(fd, "\n", 1) == 1;
        ::close(fd);
        m_solto = escrito;
        return escrito;
    }

private:
    QString fila() const { return m_pasta.file(QStringLiteral("fila")); }

    Tipo m_tipo;
    bool m_solto = false;
    QByteArray m_pathAntes;
    TempDir m_pasta;
};

// How the desktop's opener can answer a document, and what the program then makes of it: the
// failure the user is told of, none when a program takes the document or fails only once it counts
// as shown. A launcher is given AbridorDeTeste::prazoParaMostrar of the case's kind.
struct RespostaDoAbridor {
    const char* nome;
    AbridorDeTeste::Tipo tipo;
    std::optional<Abertura::Situacao> falha;
};
inline const RespostaDoAbridor falhasDoAbridor[] = {
    {"no program opens it", AbridorDeTeste::Tipo::Recusa, Abertura::Situacao::Recusado},
    {"there is no opener", AbridorDeTeste::Tipo::Ausente, Abertura::Situacao::NaoIniciou},
};
inline const RespostaDoAbridor respostasDoAbridor[] = {
    {"a program opens it", AbridorDeTeste::Tipo::Abre, std::nullopt},
    falhasDoAbridor[0],
    falhasDoAbridor[1],
    // The user has read the document by then: the failure is logged, never said.
    {"a viewer shows it, then fails", AbridorDeTeste::Tipo::FalhaDepois, std::nullopt},
};
