#pragma once

#include "Registro.h"

#include <QStringList>

#include <mutex>

// A log a test can read: keeps the finished lines (already redacted) in memory.
class RegistroMemoria : public IRegistro {
public:
    QStringList linhas() const {
        const std::lock_guard lock(m_mutex);
        return m_linhas;
    }
    QString tudo() const { return linhas().join(u'\n'); }

protected:
    void gravarLinha(const QString& linha) override {
        const std::lock_guard lock(m_mutex);
        m_linhas << linha;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_linhas;
};
