#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Delivers the test thread's events until `condicao` holds; false when `ms` pass first. The limit
// only stops a broken test from hanging: a passing test ends as soon as the condition holds.
inline bool esperarAte(const std::function<bool()>& condicao, int ms = 10000) {
    const QDeadlineTimer prazo(ms);
    while (!condicao()) {
        if (prazo.hasExpired())
            return condicao();
        // A worker may change the condition without posting anything here: look again shortly.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
