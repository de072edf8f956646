#include "Tarefas.h"

#include "Exception.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace {

struct Registro {
    Registro() {
        // Each work gets a thread at once, as a thread of its own would: a capped pool would queue
        // work behind other work that may be waiting for it.
        pool.setMaxThreadCount(1024);
    }

    std::mutex mutex;
    std::condition_variable terminou;
    int emAndamento = 0;
    QThreadPool pool;
};

Registro& registro() {
    static Registro r;
    return r;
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

void terminarTarefa() {
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        --r.emAndamento;
    }
    r.terminou.notify_all();
    acordarThreadDaInterface();
}

} // namespace

void executarEmSegundoPlano(QObject* dono, std::function<void()> trabalho,
                            std::function<void(const QString& mensagem)> aoFalhar) {
    Registro& r = registro();
    {
        std::lock_guard lock(r.mutex);
        ++r.emAndamento;
    }
    QPointer<QObject> guarda(dono);
    r.pool.start([guarda, trabalho = std::move(trabalho), aoFalhar = std::move(aoFalhar)] {
        QString falha;
        try {
            trabalho();
        } catch (const std::exception& e) {
            falha = mensagemDe(e);
        } catch (...) {
            falha = QStringLiteral("Erro inesperado na tarefa em segundo plano.");
        }
        if (!falha.isNull() && aoFalhar)
            enfileirar(guarda, [aoFalhar, falha] { aoFalhar(falha); });
        terminarTarefa();
    });
}

int tarefasEmAndamento() {
    Registro& r = registro();
    std::lock_guard lock(r.mutex);
    return r.emAndamento;
}

void aguardarTarefas() {
    Registro& r = registro();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && naThreadDe(app)) {
        while (tarefasEmAndamento() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                            QEventLoop::ExcludeUserInputEvents);
    } else {
        std::unique_lock lock(r.mutex);
        r.terminou.wait(lock, [&r] { return r.emAndamento == 0; });
    }
}

void sincronizar(QObject* contexto, std::function<void()> f) {
    if (!contexto)
        return;
    if (naThreadDe(contexto)) {
        f();
        return;
    }
    // When `contexto` is destroyed with the call still pending, Qt discards the call and releases
    // this thread; the guard covers a call already taken from the queue.
    QPointer<QObject> guarda(contexto);
    QMetaObject::invokeMethod(
        contexto,
        [guarda, f = std::move(f)] {
            if (guarda)
                f();
        },
        Qt::BlockingQueuedConnection);
}

void enfileirar(QObject* contexto, std::function<void()> f) {
    if (!contexto)
        return;
    QPointer<QObject> guarda(contexto);
    QMetaObject::invokeMethod(
        contexto,
        [guarda, f = std::move(f)] {
            if (guarda)
                f();
        },
        Qt::QueuedConnection);
}
