#pragma once

#include "Tarefas.h"

#include <QtGlobal>

#include <chrono>

// TARVELIN_TESTE_PAUSA_TAREFAS_MS=20 (or 100) runs a test program with every worker resting after
// each hand-over to the UI thread, as a preempted worker on a loaded machine does: a test that
// assumes a prompt worker then fails every time instead of now and then.
inline void aplicarPausaDeTarefas() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TARVELIN_TESTE_PAUSA_TAREFAS_MS", &ok);
    if (ok && ms > 0)
        tarefas::definirPausaDeTeste(std::chrono::milliseconds(ms));
}
