#pragma once

#include <QString>

#include <functional>

class QObject;

// One meaning for each threading word the windows use: an anonymous worker thread (and a task) is
// executarEmSegundoPlano, "Synchronize" is sincronizar, "Queue" is enfileirar.

// Runs `trabalho` on a worker thread of its own and returns at once. A failure escaping `trabalho`
// does not end the program: its message goes to `aoFalhar`, queued to `dono`'s thread and dropped
// when `dono` is gone; without `aoFalhar` it is dropped, as an unwatched thread's failure always was.
void executarEmSegundoPlano(QObject* dono, std::function<void()> trabalho,
                            std::function<void(const QString& mensagem)> aoFalhar = {});

// Waits until every work started by executarEmSegundoPlano has ended. On the UI thread it keeps
// delivering the calls those workers make through sincronizar and enfileirar meanwhile, so a worker
// waiting for the UI thread cannot hang the wait. Call it before the application object is destroyed.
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
