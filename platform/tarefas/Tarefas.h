#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;

// One meaning for each threading word the windows use: an anonymous worker thread (and a task) is
// executarEmSegundoPlano, "Synchronize" is sincronizar, "Queue" is enfileirar.
//
// The rule every worker keeps: it reaches the UI thread only through sincronizar or enfileirar (or
// its completion). A stop's wait on the UI thread runs those calls and nothing else of the event
// queue, so a worker that waits for the UI thread any other way (a BlockingQueuedConnection or a
// blocking invokeMethod to an object of the UI thread, a signal it waits on) hangs the wait, and
// the window with it, for good.

// The stop request a worker sees: set when its owner closes or changes user. A long worker looks at
// it between steps and ends early; what it returns then is thrown away.
class PedidoDeParada {
public:
    // The request itself, shared by the workers of one owner started before the same stop.
    struct Estado {
        std::atomic<bool> pedido{false};
        std::mutex mutex;
        std::condition_variable acordar;
        // Sets the request and wakes the workers waiting on it.
        void pedir();
    };

    PedidoDeParada()
        : m_estado(std::make_shared<Estado>()) {}
    explicit PedidoDeParada(std::shared_ptr<Estado> estado)
        : m_estado(std::move(estado)) {}
    bool pedido() const { return m_estado->pedido.load(); }
    // Waits `prazo`, or less when the stop is requested meanwhile; true when it was requested. For a
    // worker that rests between rounds and must end at once when its owner stops it.
    bool aguardar(std::chrono::milliseconds prazo) const;

private:
    std::shared_ptr<Estado> m_estado;
};

namespace tarefas {

// What a worker leaves for its owner's thread: its completion, or nothing.
using Conclusao = std::function<void()>;

void iniciar(QObject* dono, std::function<Conclusao(const PedidoDeParada&)> trabalho,
             std::function<void(const QString& mensagem)> aoFalhar);

// What keeps the windows painted while a wait of this helper holds the UI thread. The helper links
// Qt Core alone, so the window layer installs it, once, before the first window opens; a wait on the
// UI thread calls it about every 50 ms (when none is installed, nothing is painted). It must deliver
// nothing of the event queue (the wait may run inside a destructor) and leave alone the window that
// draws an object of emEncerramento, and the windows that one owns.
using Pintura = void (*)();
void definirPintura(Pintura pintura);

// The objects of the UI thread whose end began (encerrarTarefasDe) and that are not yet destroyed:
// each is being destroyed, or its owner is. Only on the UI thread, where they are destroyed, so that
// they stay valid while the caller looks at them.
std::vector<const QObject*> emEncerramento();

// For tests only: every worker rests `pausa` after each hand-over to the UI thread (its result, a
// sincronizar or an enfileirar), as a worker preempted at that point on a loaded machine does, so
// that a test that assumes a prompt worker fails every time instead of now and then. pausaDeTeste
// is the one in force, for a test that sets its own and gives the program's back.
void definirPausaDeTeste(std::chrono::milliseconds pausa);
std::chrono::milliseconds pausaDeTeste();

template <typename Trabalho>
decltype(auto) chamar(Trabalho& trabalho, const PedidoDeParada& parada) {
    if constexpr (std::is_invocable_v<Trabalho&, const PedidoDeParada&>)
        return trabalho(parada);
    else
        return trabalho();
}

} // namespace tarefas

// Runs `trabalho` on a worker thread of its own and returns at once. The worker works on copies of
// what it reads (it may take the stop request as its argument) and returns its result; it never
// writes a window's members. `aoConcluir` then gets the result on `dono`'s thread, and `aoFalhar`
// the message of a failure escaping `trabalho`; neither runs when `dono` is gone or asked its
// workers to stop. Without `aoFalhar` a failure is dropped, as an unwatched thread's always was.
// A null `dono` has no completion.
template <typename Trabalho, typename AoConcluir = std::nullptr_t>
void executarEmSegundoPlano(QObject* dono, Trabalho trabalho, AoConcluir aoConcluir = nullptr,
                            std::function<void(const QString& mensagem)> aoFalhar = {}) {
    tarefas::iniciar(
        dono,
        [trabalho = std::move(trabalho),
         aoConcluir = std::move(aoConcluir)](const PedidoDeParada& parada) mutable -> tarefas::Conclusao {
            using Resultado = decltype(tarefas::chamar(trabalho, parada));
            constexpr bool semConclusao = std::is_same_v<AoConcluir, std::nullptr_t>;
            if constexpr (std::is_void_v<Resultado>) {
                tarefas::chamar(trabalho, parada);
                if constexpr (semConclusao)
                    return {};
                else
                    return aoConcluir;
            } else {
                // Held by a shared pointer so that results that only move still travel.
                auto resultado = std::make_shared<std::decay_t<Resultado>>(tarefas::chamar(trabalho, parada));
                if constexpr (semConclusao)
                    return {};
                else
                    return [aoConcluir, resultado] { aoConcluir(std::move(*resultado)); };
            }
        },
        std::move(aoFalhar));
}

// Asks the workers of `dono` to stop and waits until they ended; their completions are dropped.
// Other owners' workers go on. On the UI thread it keeps delivering the calls workers make to it
// (completions, sincronizar, enfileirar) meanwhile, so a worker waiting for the UI thread cannot
// hang the wait, and keeps the windows painted through the installed Pintura, so the program does
// not look hung while a worker finishes its request; it delivers nothing else of the event queue
// (no input, deferred delete or timer), so it is safe in a destructor. For the end of a window and
// a change of user.
void pararTarefasDe(const QObject* dono);

// The end of `dono`, for its destructor: stops and waits as pararTarefasDe, and from then on until
// `dono` is destroyed nothing of it runs: works it would start are not started, and calls queued
// for it through enfileirar or sincronizar are dropped. A window's end waits for the workers of the
// windows it owns, which delivers queued calls while this window is already half gone.
void encerrarTarefasDe(QObject* dono);

// How many works of `dono` have not yet ended. A work whose owner lives on the UI thread ends as
// its result (or failure) is handed over: its completion, when it runs, finds the count without it.
int tarefasEmAndamentoDe(const QObject* dono);

// Waits until every work started by executarEmSegundoPlano has ended, delivering calls and painting
// as above, and then delivers what they handed over to the UI thread. Only for the end of the
// program, before the application object is destroyed, and for tests.
void aguardarTarefas();

// How many works started by executarEmSegundoPlano have not yet ended.
int tarefasEmAndamento();

// Runs `f` on `contexto`'s thread and returns after it ran; directly when already on that thread.
// Nothing runs when `contexto` is null (pass a QPointer that the window's end has cleared) or is
// destroyed before its thread got to the call; the caller is released either way.
void sincronizar(QObject* contexto, std::function<void()> f);

// Runs `f` later on `contexto`'s thread without waiting for it, even when called from that thread.
// Dropped when `contexto` is null or is destroyed first.
void enfileirar(QObject* contexto, std::function<void()> f);

namespace tarefas {

// The stop request of the work running on this thread, for the layers under it that are not handed
// the request: a read of the application server looks at it and is abandoned once it is set, so a
// stopped owner does not wait for a slow server's answer nobody will see. Null outside a work of
// executarEmSegundoPlano, and inside an UnidadeIndivisivel.
const std::atomic<bool>* paradaDestaThread();

// One unit of a batch that must go whole: while one lives on a worker's thread, the work's stop
// request abandons nothing in flight, so that what the unit sends is also recorded (an event sent
// and its rows, a file and its row). The batch looks at the stop request between its units.
class UnidadeIndivisivel {
public:
    UnidadeIndivisivel();
    ~UnidadeIndivisivel();
    UnidadeIndivisivel(const UnidadeIndivisivel&) = delete;
    UnidadeIndivisivel& operator=(const UnidadeIndivisivel&) = delete;

private:
    const std::atomic<bool>* m_parada;
};

} // namespace tarefas
