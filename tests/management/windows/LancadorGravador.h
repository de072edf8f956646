/*
 * Records document openings under a mutex, so one thread can read the list while another adds to
 * it; starting programs, running them and restarting leave no trace.
 */
#pragma once

#include "Lancador.h"

#include <QStringList>

#include <mutex>

// A launcher that opens nothing and keeps what it was asked to open, in order.
class LancadorGravador : public ILancador {
public:
    Abertura abrirDocumento(const QString& caminhoOuUrl, const PedidoDeParada&) override {
        std::lock_guard lock(m_mutex);
        m_abertos << caminhoOuUrl;
        return {};
    }
    bool iniciarDesanexado(const QString&, const QStringList&, const QString&) override { return true; }
    int executarEAguardar(const QString&, const QStringList&, const QString&) override { return 0; }
    void reiniciarPrograma() override {}
    QString nomeDoComputador() override { return QStringLiteral("estacao1"); }
    bool internetDisponivel() override { return true; }

    // Hands back a copy taken under the lock, so later openings do not change what the caller
    // holds.
    QStringList abertos() const {
        std::lock_guard lock(m_mutex);
        return m_abertos;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_abertos;
};
