#include "Tarefas.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

void PedidoDeParada::Estado::pedir() {
    {
        // Set under the lock, so a worker between its look at the request and its wait still wakes.
        std::lock_guard lock(mutex);
        pedido = true;
    }
    acordar.notify_all();
}

bool PedidoDeParada::aguardar(std::chrono::milliseconds prazo) const {
    std::unique_lock lock(m_estado->mutex);
    return m_estado->acordar.wait_for(lock, prazo, [this] { return m_estado->pedido.load(); });
}

namespace {

// The stop request of the work this thread runs, for the layers under it (see paradaDestaThread).
thread_local const std::atomic<bool>* t_parada = nullptr;

// Makes `parada` the stop request of this thread while it lives.
class ParadaDaThread {
public:
    explicit ParadaDaThread(const std::atomic<bool>* parada)
        : m_anterior(std::exchange(t_parada, parada)) {}
    ~ParadaDaThread() { t_parada = m_anterior; }
    ParadaDaThread(const ParadaDaThread&) = delete;
    ParadaDaThread& operator=(const ParadaDaThread&) = delete;

private:
    const std::atomic<bool>* m_anterior;
};

// The workers of one owner, and the stop request the running ones see. A stop replaces the request,
// so workers started after it run normally.
struct Dono {
    int emAndamento = 0;
    std::shared_ptr<PedidoDeParada::Estado> parada = std::make_shared<PedidoDeParada::Estado>();
};

// A call for the UI thread: a worker's completion or failure, or a call made through sincronizar or
// enfileirar. It waits in the helper's own queue and runs once, either from the event loop (each
// call posts one event that runs it) or from a wait of the helper, which runs these calls and
// nothing else: a wait that runs while a window is being destroyed must not deliver that window's
// own deferred delete, nor anything else of the event queue.
struct Chamada {
    explicit Chamada(std::function<void()> f)
        : f(std::move(f)) {}
    // Emptied by whoever takes the call, under the registry's lock.
    std::function<void()> f;
};

struct Registro;
Registro& registro();
void descartarChamadas();

struct Registro {
    Registro() {
        // Each work gets a thread at once, as a thread of its own would: a capped pool would queue
        // work behind other work that may be waiting for it.
        pool.setMaxThreadCount(1024);
        // The pool's threads end with the application object, not in the exit handlers: a thread
        // that used the TLS library and ends after the library's own exit clean-up frees its
        // per-thread state through locks already freed, corrupting the heap as the program closes.
        // Calls still waiting for the UI thread are dropped first: a worker blocked in sincronizar
        // is released, and no call reaches a program that is ending.
        qAddPostRoutine([] {
            descartarChamadas();
            registro().pool.waitForDone();
        });
    }

    std::mutex mutex;
    std::condition_variable terminou;
    int emAndamento = 0;
    std::map<const QObject*, Dono> donos;
    // Owners whose end began, each with whether it lives on the UI thread; each leaves when it is
    // destroyed.
    std::map<const QObject*, bool> encerrados;
    std::deque<std::shared_ptr<Chamada>> chamadas;
    // Set when the application object ends: calls for the UI thread are dropped from then on.
    bool chamadasFechadas = false;
    // How long a worker rests after each hand-over to the UI thread (tests only); read without the
    // lock, since every hand-over looks at it.
    std::atomic<std::chrono::milliseconds> pausa{std::chrono::milliseconds(0)};
    // What a wait on the UI thread calls to keep the windows painted; read without the lock.
    std::atomic<tarefas::Pintura> pintura{nullptr};
    QThreadPool pool;
};

Registro& registro() {
    static Registro r;
    return r;
}

bool encerrado(const QObject* objeto) {
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    return r.encerrados.count(objeto) != 0;
}

bool naThreadDe(const QObject* objeto) {
    return QThread::currentThread() == objeto->thread();
}

bool daInterface(const QObject* objeto) {
    QCoreApplication* app = QCoreApplication::instance();
    return app && objeto->thread() == app->thread();
}

// Runs `c` unless a wait of the helper took it first; its function is destroyed right after, so
// that whatever it holds (a worker waiting in sincronizar) is released then.
void executar(const std::shared_ptr<Chamada>& c) {
    Registro& r = registro();
    std::function<void()> f;
    {
        std::lock_guard lock(r.mutex);
        f = std::exchange(c->f, nullptr);
        auto it = std::find(r.chamadas.begin(), r.chamadas.end(), c);
        if (it != r.chamadas.end())
            r.chamadas.erase(it);
    }
    if (f)
        f();
}

// Takes the oldest waiting call, with the registry locked.
std::function<void()> tirarChamada(Registro& r) {
    std::shared_ptr<Chamada> c = std::move(r.chamadas.front());
    r.chamadas.pop_front();
    return std::exchange(c->f, nullptr);
}

void descartarChamadas() {
    Registro& r = registro();
    std::deque<std::shared_ptr<Chamada>> descartadas;
    std::vector<std::function<void()>> funcoes;
    {
        std::lock_guard lock(r.mutex);
        r.chamadasFechadas = true;
        descartadas.swap(r.chamadas);
        for (auto& c : descartadas)
            funcoes.push_back(std::exchange(c->f, nullptr));
    }
    // The functions go here, outside the lock: what they hold may take it as it is released.
}

void pausarParaTeste() {
    const std::chrono::milliseconds pausa = registro().pausa.load();
    QCoreApplication* app = QCoreApplication::instance();
    if (pausa.count() > 0 && app && !naThreadDe(app))
        std::this_thread::sleep_for(pausa);
}

// Queues `f` for the UI thread. `aoEntregar`, when given, runs under the registry's lock as the
// call joins the queue, so that what it records and the call are seen together.
void entregarNaInterface(std::function<void()> f, const std::function<void(Registro&)>& aoEntregar = {}) {
    Registro& r = registro();
    auto c = std::make_shared<Chamada>(std::move(f));
    bool fechadas = false;
    {
        std::lock_guard lock(r.mutex);
        fechadas = r.chamadasFechadas;
        if (!fechadas) {
            r.chamadas.push_back(c);
            // Posted under the lock, with what `aoEntregar` records: whoever sees a work counted
            // ended finds its completion's event already in the event queue, so the next pass of
            // the event loop runs it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [c] { executar(c); }, Qt::QueuedConnection);
        }
        if (aoEntregar)
            aoEntregar(r);
    }
    r.terminou.notify_all();
    if (fechadas)
        c->f = nullptr;
}

// Counts one work of `dono` ended, with the registry locked.
void contarFim(Registro& r, const QObject* dono) {
    --r.emAndamento;
    auto it = r.donos.find(dono);
    if (it != r.donos.end() && --it->second.emAndamento == 0)
        r.donos.erase(it);
}

void terminarTarefa(const QObject* dono) {
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        contarFim(r, dono);
    }
    r.terminou.notify_all();
}

} // namespace

void tarefas::iniciar(QObject* dono, std::function<Conclusao(const PedidoDeParada&)> trabalho,
                      std::function<void(const QString& mensagem)> aoFalhar) {
    Registro& r = registro();
    std::shared_ptr<PedidoDeParada::Estado> parada;
    {
        std::lock_guard lock(r.mutex);
        if (dono && r.encerrados.count(dono) != 0)
            return;
        ++r.emAndamento;
        Dono& d = r.donos[dono];
        ++d.emAndamento;
        parada = d.parada;
    }
    QPointer<QObject> guarda(dono);
    const QObject* chave = dono;
    // The owner may be destroyed on its own thread while the worker runs, so the worker never
    // touches it: for an owner of the UI thread the completion waits in the helper's queue, and the
    // owner is looked at only when the completion runs there.
    QCoreApplication* app = QCoreApplication::instance();
    QObject* destino = dono && app && daInterface(dono) ? app : dono;
    r.pool.start([guarda, chave, app, destino, parada, trabalho = std::move(trabalho),
                  aoFalhar = std::move(aoFalhar)]() mutable {
        Conclusao conclusao;
        QString falha;
        try {
            // Destroyed with this block: nothing the work holds outlives its count.
            auto t = std::move(trabalho);
            const ParadaDaThread daThread(&parada->pedido);
            conclusao = t(PedidoDeParada(parada));
        } catch (const std::exception& e) {
            falha = mensagemDe(e);
        } catch (...) {
            // Not one of ours: no text to give, only that the work failed.
            falha = QStringLiteral("Erro inesperado na tarefa em segundo plano.");
        }
        std::function<void()> entrega;
        if (!falha.isNull()) {
            if (aoFalhar)
                entrega = [aoFalhar = std::move(aoFalhar), falha] { aoFalhar(falha); };
        } else {
            entrega = std::move(conclusao);
        }
        aoFalhar = nullptr;
        if (!entrega || !destino) {
            terminarTarefa(chave);
        } else {
            auto f = [guarda, parada, entrega = std::move(entrega)] {
                if (guarda && !parada->pedido)
                    entrega();
            };
            if (destino == app) {
                // Handed over and counted ended in one step: a worker whose result is in the queue
                // no longer counts, so its completion always finds its owner with the work ended,
                // and a stop never has to wait for a worker that has nothing left to do.
                entregarNaInterface(std::move(f), [chave](Registro& reg) { contarFim(reg, chave); });
            } else {
                // Queued before the work counts as ended, so that a stop waiting for it finds its
                // completion in the queue and the completion finds the stop request.
                QMetaObject::invokeMethod(destino, std::move(f), Qt::QueuedConnection);
                terminarTarefa(chave);
            }
        }
        pausarParaTeste();
    });
}

namespace {

int emAndamentoDe(const Registro& r, const QObject* dono) {
    auto it = r.donos.find(dono);
    return it == r.donos.end() ? 0 : it->second.emAndamento;
}

// How often a wait on the UI thread has the windows painted: often enough that an update or an
// uncovered window is painted without a gap a user notices, seldom enough that the wait still
// spends its time running the workers' calls.
constexpr std::chrono::milliseconds intervaloDePintura(50);

// Waits until `terminou`, called with the registry locked, holds. On the UI thread it runs the
// calls that workers make to that thread meanwhile (their completions, sincronizar, enfileirar), so
// a worker waiting for the UI thread cannot hang the wait, and lets the installed Pintura paint the
// windows every intervaloDePintura, however busy the calls keep it; it runs nothing else of the
// event queue. With `entregarTudo`, it also runs every call still waiting once the condition holds.
template <typename Condicao>
void esperar(Condicao terminou, bool entregarTudo = false) {
    using Relogio = std::chrono::steady_clock;
    Registro& r = registro();
    QCoreApplication* app = QCoreApplication::instance();
    const bool naInterface = app && naThreadDe(app);
    const tarefas::Pintura pintura = naInterface ? r.pintura.load() : nullptr;
    Relogio::time_point proximaPintura = Relogio::now() + intervaloDePintura;
    std::unique_lock lock(r.mutex);
    for (;;) {
        const bool fim = terminou(r);
        if (fim && (r.chamadas.empty() || !naInterface || !entregarTudo))
            return;
        if (pintura && Relogio::now() >= proximaPintura) {
            lock.unlock();
            pintura();
            lock.lock();
            proximaPintura = Relogio::now() + intervaloDePintura;
            continue;
        }
        if (naInterface && !r.chamadas.empty()) {
            std::function<void()> f = tirarChamada(r);
            lock.unlock();
            if (f)
                f();
            f = nullptr;
            lock.lock();
            continue;
        }
        if (pintura)
            r.terminou.wait_until(lock, proximaPintura);
        else
            r.terminou.wait(lock);
    }
}

} // namespace

int tarefasEmAndamentoDe(const QObject* dono) {
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    return emAndamentoDe(r, dono);
}

void pararTarefasDe(const QObject* dono) {
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.donos.find(dono);
        if (it == r.donos.end())
            return;
        it->second.parada->pedir();
        it->second.parada = std::make_shared<PedidoDeParada::Estado>();
    }
    esperar([dono](const Registro& reg) { return emAndamentoDe(reg, dono) == 0; });
}

void encerrarTarefasDe(QObject* dono) {
    Registro& r = registro();
    bool primeiraVez = false;
    {
        std::lock_guard lock(r.mutex);
        primeiraVez = r.encerrados.emplace(dono, daInterface(dono)).second;
    }
    if (primeiraVez)
        QObject::connect(dono, &QObject::destroyed, [dono] {
            Registro& reg = registro();
            std::lock_guard lock(reg.mutex);
            reg.encerrados.erase(dono);
        });
    pararTarefasDe(dono);
}

int tarefasEmAndamento() {
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    return r.emAndamento;
}

void aguardarTarefas() {
    esperar([](const Registro& reg) { return reg.emAndamento == 0; }, true);
}

void tarefas::definirPausaDeTeste(std::chrono::milliseconds pausa) {
    registro().pausa = pausa;
}

std::chrono::milliseconds tarefas::pausaDeTeste() {
    return registro().pausa.load();
}

void tarefas::definirPintura(Pintura pintura) {
    registro().pintura = pintura;
}

std::vector<const QObject*> tarefas::emEncerramento() {
    Registro& r = registro();
    std::vector<const QObject*> objetos;
    std::lock_guard lock(r.mutex);
    for (const auto& [objeto, daInterface] : r.encerrados)
        if (daInterface)
            objetos.push_back(objeto);
    return objetos;
}

void sincronizar(QObject* contexto, std::function<void()> f) {
    if (!contexto)
        return;
    if (naThreadDe(contexto)) {
        if (!encerrado(contexto))
            f();
        return;
    }
    QPointer<QObject> guarda(contexto);
    auto chamada = [guarda, contexto, f = std::move(f)] {
        if (guarda && !encerrado(contexto))
            f();
    };
    if (!daInterface(contexto)) {
        // When `contexto` is destroyed with the call still pending, Qt discards the call and
        // releases this thread; the guard covers a call already taken from the queue.
        QMetaObject::invokeMethod(contexto, std::move(chamada), Qt::BlockingQueuedConnection);
        return;
    }
    // Released when the call is done with, run or dropped: its function holds the release, and the
    // queue destroys a call's function as soon as it ran or was dropped.
    struct Liberacao {
        std::mutex mutex;
        std::condition_variable liberada;
        bool feita = false;
    };
    auto liberacao = std::make_shared<Liberacao>();
    std::shared_ptr<void> liberar(nullptr, [liberacao](void*) {
        {
            std::lock_guard lock(liberacao->mutex);
            liberacao->feita = true;
        }
        liberacao->liberada.notify_all();
    });
    entregarNaInterface([chamada = std::move(chamada), liberar = std::move(liberar)] { chamada(); });
    {
        std::unique_lock lock(liberacao->mutex);
        liberacao->liberada.wait(lock, [&liberacao] { return liberacao->feita; });
    }
    pausarParaTeste();
}

void enfileirar(QObject* contexto, std::function<void()> f) {
    if (!contexto || encerrado(contexto))
        return;
    QPointer<QObject> guarda(contexto);
    auto chamada = [guarda, contexto, f = std::move(f)] {
        if (guarda && !encerrado(contexto))
            f();
    };
    // As a worker's completion, a call for an object of the UI thread waits in the helper's queue,
    // never in the object's own: a window's end that waits for its children's workers runs these
    // calls, and one delivered to the window itself, then halfway through its destruction, would
    // leak Qt's connection data of it.
    if (daInterface(contexto))
        entregarNaInterface(std::move(chamada));
    else
        QMetaObject::invokeMethod(contexto, std::move(chamada), Qt::QueuedConnection);
    pausarParaTeste();
}

const std::atomic<bool>* tarefas::paradaDestaThread() {
    return t_parada;
}

tarefas::UnidadeIndivisivel::UnidadeIndivisivel()
    : m_parada(std::exchange(t_parada, nullptr)) {}

tarefas::UnidadeIndivisivel::~UnidadeIndivisivel() {
    t_parada = m_parada;
}
