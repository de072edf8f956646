#pragma once

#include "Tarefas.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class IRegistro;
struct RecolhaDeAbridores;

// What became of a file or an address handed to the desktop's opener.
struct Abertura {
    enum class Situacao {
        Aberto,     // the opener took it: it ended well, or it is still showing the document
        NaoIniciou, // there is no opener to start ("xdg-open" is not installed)
        Recusado,   // the opener ended in failure: no program of the desktop takes the document
    };
    Situacao situacao = Situacao::Aberto;
    // The opener's exit code when refused; -1 when a signal ended it.
    int codigo = 0;
    // The cause in the system's words, for the log.
    QString detalhe;

    bool aberto() const { return situacao == Situacao::Aberto; }
};

// Where a document is: its name, and the folder that keeps it (a local folder, or the address of
// the server's folder for a document rendered there).
struct LocalDoDocumento {
    QString nome;
    QString pasta;
    bool noServidor = false;
};
LocalDoDocumento localDoDocumento(const QString& caminhoOuUrl);

// What the user is told of a file or an address that did not open: which document it was, why, and
// where it is kept (the folder of a file; the server's address of a document rendered there), so
// that it can still be reached by hand.
QString mensagemNaoAberto(const QString& caminhoOuUrl, const Abertura& abertura);

// What the windows ask of the operating system: open a document, start or run another program,
// start this program again, the computer's name and whether the Internet answers. Behind an
// interface so that a test can see what a window would start without starting it.
class ILancador {
public:
    virtual ~ILancador() = default;
    // Hands a file or a web address to the desktop's default opener and waits for its verdict, so
    // it blocks: call it on a worker. An opener without a desktop session runs the viewer in its own
    // place and lasts as long as the viewer does: once it has run long enough for a viewer to show
    // the document, or when `parada` is requested first, the wait ends and the document counts as
    // open, its viewer left running; how that viewer ends is then only logged, never said, since the
    // user has long had the document before him.
    virtual Abertura abrirDocumento(const QString& caminhoOuUrl, const PedidoDeParada& parada) = 0;
    // Starts a program and does not wait for it; true when it started. An empty folder keeps ours.
    virtual bool iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                                   const QString& pastaDeTrabalho) = 0;
    // Runs a program to its end and gives its exit code; -1 when it could not start or crashed.
    // It blocks the calling thread for as long as the program runs.
    virtual int executarEAguardar(const QString& programa, const QStringList& argumentos,
                                  const QString& pastaDeTrabalho) = 0;
    // Starts this program again with the arguments it was given and ends this instance; this
    // instance keeps running when the new one cannot be started.
    virtual void reiniciarPrograma() = 0;
    // The computer's network name, at most 255 characters.
    virtual QString nomeDoComputador() = 0;
    // Whether one of the check addresses takes a connection; it can take seconds.
    virtual bool internetDisponivel() = 0;
};

class LancadorSistema : public ILancador {
public:
    // The Internet check tries `enderecosInternet` (the installation's check addresses), waiting up
    // to `tempoDeVerificacaoMs` for each; without addresses it answers that there is no Internet.
    explicit LancadorSistema(QStringList enderecosInternet = {}, int tempoDeVerificacaoMs = 5000);
    // From here on, no opener it stopped waiting for is logged any more.
    ~LancadorSistema() override;
    LancadorSistema(const LancadorSistema&) = delete;
    LancadorSistema& operator=(const LancadorSistema&) = delete;

    // How long the opener may run before the document counts as shown by a viewer in its place: a
    // viewer that takes a document it cannot show ends well within it, one that shows it lasts as
    // long as the user reads.
    static constexpr std::chrono::milliseconds prazoParaMostrarPadrao{10000};

    // How long an opener runs before the document counts as shown; set before the launcher is
    // first used.
    void definirPrazoParaMostrar(std::chrono::milliseconds prazo) { m_prazoParaMostrar = prazo; }
    // Where a failure an opener ends with after that point is logged (nowhere when none is given).
    void definirRegistro(std::shared_ptr<IRegistro> registro);

    // The opener is "xdg-open", found by the PATH.
    Abertura abrirDocumento(const QString& caminhoOuUrl, const PedidoDeParada& parada) override;
    bool iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                           const QString& pastaDeTrabalho) override;
    int executarEAguardar(const QString& programa, const QStringList& argumentos,
                          const QString& pastaDeTrabalho) override;
    void reiniciarPrograma() override;
    QString nomeDoComputador() override;
    bool internetDisponivel() override;

private:
    QStringList m_enderecosInternet;
    int m_tempoDeVerificacaoMs;
    std::chrono::milliseconds m_prazoParaMostrar = prazoParaMostrarPadrao;
    // What the openers it stopped waiting for share with it: the log, while it lives.
    std::shared_ptr<RecolhaDeAbridores> m_recolha;
};
