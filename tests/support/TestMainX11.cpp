#include "EstiloAplicacao.h"
#include "PausaDeTarefas.h"
#include "PinturaNaEspera.h"
#include "TelaX11.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Test programs that look at windows the way a window manager treats them on a real X screen: where
// it places a window that is mapped, what it forgets of one that is withdrawn. The program starts a
// virtual X server of its own (Xvfb, on the first free display, with the laptop screen of 1366×768)
// with openbox on it, runs its tests there on Qt's xcb platform, and ends both when they are done.

namespace {

using TelaX11::Conexao;
using TelaX11::Resposta;

// How long the X server and the window manager may take to start: only a broken machine reaches it.
constexpr int prazoInicioMs = 30000;

// A child process, ended (and waited for) with its owner.
class Filho {
public:
    Filho() = default;
    Filho(const Filho&) = delete;
    Filho& operator=(const Filho&) = delete;
    ~Filho() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int estado = 0;
        ::waitpid(m_pid, &estado, 0);
    }

    // Starts the program named first (looked up in PATH) with its output thrown away; `fdDoFilho`,
    // when not -1, is handed to it as its descriptor 3. The child ends with this process, even when
    // this one is killed.
    bool iniciar(const std::vector<std::string>& argumentos, int fdDoFilho = -1) {
        std::vector<char*> argv;
        for (const std::string& a : argumentos)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pai = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            // Only calls safe after a fork, up to the exec.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != pai)
                ::_exit(127);
            const int nulo = ::open("/dev/null", O_WRONLY);
            ::dup2(nulo, 1);
            ::dup2(nulo, 2);
            // A copy made by dup2 stays open across the exec; the descriptor itself, when it is 3
            // already, is kept open by clearing its close-on-exec mark.
            if (fdDoFilho == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (fdDoFilho != -1)
                ::dup2(fdDoFilho, 3);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return true;
    }

    bool vivo() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = 0;
};

// A descriptor closed with its owner.
class Descritor {
public:
    explicit Descritor(int fd = -1)
        : m_fd(fd) {}
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;
    ~Descritor() { fechar(); }
    int get() const { return m_fd; }
    void fechar() {
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Waits until `fd` can be read, at most until `prazo`.
bool aguardarLeitura(int fd, const QDeadlineTimer& prazo) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(prazo.remainingTime())) > 0;
}

class TelaVirtual {
public:
    ~TelaVirtual() = default; // the window manager ends first: it is a client of the server

    // Starts the server and the window manager; DISPLAY names the server afterwards. On failure
    // the returned text says what went wrong.
    std::string iniciar() {
        const QDeadlineTimer prazo(prazoInicioMs);
        // The server writes the display number it took once it accepts clients; it does not reset
        // when the last client leaves, so a short connection cannot take the screen from the next.
        int canal[2];
        if (::pipe2(canal, O_CLOEXEC) != 0)
            return "no pipe for Xvfb";
        Descritor leitura(canal[0]);
        Descritor escrita(canal[1]);
        if (!m_servidor.iniciar(
                {"Xvfb", "-displayfd", "3", "-screen", "0", "1366x768x24", "-nolisten", "tcp", "-noreset"},
                escrita.get()))
            return "Xvfb did not start";
        escrita.fechar();
        std::string numero;
        while (numero.empty() || numero.back() != '\n') {
            char bloco[16];
            const ssize_t lidos =
                aguardarLeitura(leitura.get(), prazo) ? ::read(leitura.get(), bloco, sizeof bloco) : 0;
            if (lidos <= 0)
                return "Xvfb gave no display number";
            numero.append(bloco, static_cast<size_t>(lidos));
        }
        numero.pop_back();
        ::setenv("DISPLAY", (':' + numero).c_str(), 1);

        if (!m_gerenciador.iniciar({"openbox", "--sm-disable"}))
            return "openbox did not start";
        if (!aguardarGerenciador(prazo))
            return "openbox did not take the screen";
        return {};
    }

private:
    // A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK) once it
    // manages the screen: the property's changes are watched, not polled.
    bool aguardarGerenciador(const QDeadlineTimer& prazo) {
        const Conexao c = TelaX11::conectar();
        if (xcb_connection_has_error(c.get()))
            return false;
        const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
        const uint32_t mascara = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c.get(), raiz, XCB_CW_EVENT_MASK, &mascara);
        const xcb_atom_t verificacao = TelaX11::atomo(c.get(), "_NET_SUPPORTING_WM_CHECK");
        for (;;) {
            const Resposta<xcb_get_property_reply_t> p(
                xcb_get_property_reply(
                    c.get(), xcb_get_property(c.get(), 0, raiz, verificacao, XCB_ATOM_WINDOW, 0, 1), nullptr),
                &std::free);
            if (p && xcb_get_property_value_length(p.get()) > 0)
                return true;
            // A change already read (with the reply, or since) means looking again; otherwise the
            // next one arrives on the connection.
            bool mudou = false;
            while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
                std::free(e);
                mudou = true;
            }
            if (mudou)
                continue;
            if (!m_gerenciador.vivo() || !aguardarLeitura(xcb_get_file_descriptor(c.get()), prazo))
                return false;
        }
    }

    Filho m_servidor;
    Filho m_gerenciador;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    aplicarPausaDeTarefas();
    // Listing the tests (at build time) opens no window.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    TelaVirtual tela;
    if (const std::string falha = tela.iniciar(); !falha.empty()) {
        std::fprintf(stderr, "%s\n", falha.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    EstiloAplicacao::aplicar(app);
    // Stops' waits paint the windows, as in the program.
    PinturaNaEspera::instalar();
    return RUN_ALL_TESTS();
}
