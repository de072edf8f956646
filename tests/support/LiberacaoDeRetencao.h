#pragma once

#include "Tarefas.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The release of a stand-in started with --hold-until FILE: the answers are held until the file
// exists. It is always created when this object ends, so that the stand-in can stop however the
// test ends. A stop that must not wait for a held answer is checked with a guard: the release
// happens by itself after a while (shorter than the client's own time-out), and `liberada` then
// tells whether the stop returned only because of it.
class LiberacaoDeRetencao {
public:
    explicit LiberacaoDeRetencao(QString arquivo)
        : m_arquivo(std::move(arquivo)) {}
    ~LiberacaoDeRetencao() {
        liberar();
        if (m_guarda.joinable())
            m_guarda.join();
    }
    LiberacaoDeRetencao(const LiberacaoDeRetencao&) = delete;
    LiberacaoDeRetencao& operator=(const LiberacaoDeRetencao&) = delete;

    const QString& arquivo() const { return m_arquivo; }

    // Whether the stand-in has noted a request whose path holds `trecho`.
    bool chegou(const QString& trecho) const {
        QFile chegadas(m_arquivo + QStringLiteral(".chegadas"));
        return chegadas.open(QIODevice::ReadOnly) && QString::fromUtf8(chegadas.readAll()).contains(trecho);
    }

    // Starts the guard: the release happens by itself after `prazo`, unless it happened first.
    void liberarApos(std::chrono::milliseconds prazo) {
        m_guarda = std::thread([this, prazo] {
            std::unique_lock lock(m_mutex);
            if (!m_acordar.wait_for(lock, prazo, [this] { return m_liberada; }))
                criar();
        });
    }

    void liberar() {
        const std::lock_guard lock(m_mutex);
        if (!m_liberada)
            criar();
        m_acordar.notify_all();
    }

    bool liberada() const {
        const std::lock_guard lock(m_mutex);
        return m_liberada;
    }

private:
    // Under the lock.
    void criar() {
        QFile(m_arquivo).open(QIODevice::WriteOnly);
        m_liberada = true;
    }

    const QString m_arquivo;
    mutable std::mutex m_mutex;
    std::condition_variable m_acordar;
    bool m_liberada = false;
    std::thread m_guarda;
};

// Whatever happens to the test, the held answer is let go and the works of `dono` end before what
// they use does.
class FimDaRetencao {
public:
    FimDaRetencao(LiberacaoDeRetencao& liberacao, QObject& dono)
        : m_liberacao(liberacao)
        , m_dono(dono) {}
    ~FimDaRetencao() {
        m_liberacao.liberar();
        pararTarefasDe(&m_dono);
    }
    FimDaRetencao(const FimDaRetencao&) = delete;
    FimDaRetencao& operator=(const FimDaRetencao&) = delete;

private:
    LiberacaoDeRetencao& m_liberacao;
    QObject& m_dono;
};
