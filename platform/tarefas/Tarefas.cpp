#include "Tarefas.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>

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

// The workers of one owner, and the stop request the running ones see. A stop replaces the request,
// so workers started after it run normally.
struct Dono {
    int emAndamento = 0;
    std::shared_ptr<PedidoDeParada::Estado> parada = std::make_shared<PedidoDeParada::Estado>();
};

struct Registro;
Registro& registro();

struct Registro {
    Registro() {
        // Each work gets a thread at once, as a thread of its own would: a capped pool would queue
        // work behind other work that may be waiting for it.
        pool.setMaxThreadCount(1024);
        // The pool's threads end with the application object, not in the exit handlers: a thread
        // that used the TLS library and ends after the library's own exit clean-up frees its
        // per-thread state through locks already freed, corrupting the heap as the program closes.
        qAddPostRoutine([] { registro().pool.waitForDone(); });
    }

    std::mutex mutex;
    std::condition_variable terminou;
    int emAndamento = 0;
    std::map<const QObject*, Dono> donos;
    // Owners whose end began; each leaves the set when it is destroyed.
    std::set<const QObject*> encerrados;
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

void acordarThreadDaInterface() {
    // aguardarTarefas on the UI thread sleeps until an event arrives: this one tells it to look again.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void terminarTarefa(const QObject* dono) {
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        --r.emAndamento;
        auto it = r.donos.find(dono);
        if (it != r.donos.end() && --it->second.emAndamento == 0)
            r.donos.erase(it);
    }
    r.terminou.notify_all();
    acordarThreadDaInterface();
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
    // touches it: for an owner of the UI thread the completion is posted to the application object,
    // which outlives every worker, and the owner is looked at only there.
    QCoreApplication* app = QCoreApplication::instance();
    QObject* destino = dono && app && dono->thread() == app->thread() ? app : dono;
    r.pool.start(
        [guarda, chave, destino, parada, trabalho = std::move(trabalho), aoFalhar = std::move(aoFalhar)] {
            Conclusao conclusao;
            QString falha;
            try {
                conclusao = trabalho(PedidoDeParada(parada));
            } catch (const std::exception& e) {
                falha = mensagemDe(e);
            } catch (...) {
                // Not one of ours: no text to give, only that the work failed.
                falha = QStringLiteral("Erro inesperado na tarefa em segundo plano.");
            }
            // Queued before the work counts as ended, so that a stop waiting for it finds its
            // completion in the queue and the completion finds the stop request.
            auto entregar = [guarda, destino, parada](std::function<void()> f) {
                if (!destino)
                    return;
                QMetaObject::invokeMethod(
                    destino,
                    [guarda, parada, f = std::move(f)] {
                        if (guarda && !parada->pedido)
                            f();
                    },
                    Qt::QueuedConnection);
            };
            if (!falha.isNull()) {
                if (aoFalhar)
                    entregar([aoFalhar, falha] { aoFalhar(falha); });
            } else if (conclusao) {
                entregar(std::move(conclusao));
            }
            terminarTarefa(chave);
        });
}

namespace {

int emAndamentoDe(const Registro& r, const QObject* dono) {
    auto it = r.donos.find(dono);
    return it == r.donos.end() ? 0 : it->second.emAndamento;
}

// Waits until `terminou`, called with the registry locked, holds.
template <typename Condicao>
void esperar(Condicao terminou) {
    Registro& r = registro();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && naThreadDe(app)) {
        auto fim = [&r, &terminou] {
            std::lock_guard lock(r.mutex);
            return terminou(r);
        };
        while (!fim())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                            QEventLoop::ExcludeUserInputEvents);
    } else {
        std::unique_lock lock(r.mutex);
        r.terminou.wait(lock, [&r, &terminou] { return terminou(r); });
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
        primeiraVez = r.encerrados.insert(dono).second;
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
    esperar([](const Registro& reg) { return reg.emAndamento == 0; });
}

void sincronizar(QObject* contexto, std::function<void()> f) {
    if (!contexto)
        return;
    if (naThreadDe(contexto)) {
        if (!encerrado(contexto))
            f();
        return;
    }
    // When `contexto` is destroyed with the call still pending, Qt discards the call and releases
    // this thread; the guard covers a call already taken from the queue.
    QPointer<QObject> guarda(contexto);
    QMetaObject::invokeMethod(
        contexto,
        [guarda, contexto, f = std::move(f)] {
            if (guarda && !encerrado(contexto))
                f();
        },
        Qt::BlockingQueuedConnection);
}

void enfileirar(QObject* contexto, std::function<void()> f) {
    if (!contexto || encerrado(contexto))
        return;
    QPointer<QObject> guarda(contexto);
    // As a worker's completion, a call for an object of the UI thread goes through the application
    // object: a window's end that waits for its children's workers delivers queued calls, and one
    // delivered to the window itself, then halfway through its destruction, leaks Qt's connection
    // data of it.
    QCoreApplication* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app && contexto->thread() == app->thread() ? app : contexto,
        [guarda, contexto, f = std::move(f)] {
            if (guarda && !encerrado(contexto))
                f();
        },
        Qt::QueuedConnection);
}
