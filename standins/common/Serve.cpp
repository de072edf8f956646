#include "Serve.h"

#include "Standin.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace standin {

void whenAskedToStop(bool watchStdin, std::function<void()> stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up is an answer that goes nowhere, not a crash

    auto once = std::make_shared<std::once_flag>();
    auto stopOnce = [once, stop = std::move(stop)] { std::call_once(*once, stop); };
    std::thread([signals, stopOnce] {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        stopOnce();
    }).detach();
    if (watchStdin)
        stopWhenStdinCloses(stopOnce);
}

int serve(httplib::Server& server, const char* program, const Listen& where, std::function<void()> onStop) {
    // cpp-httplib's own options add SO_REUSEPORT, which lets a second process listen on the same port
    // and take half of the connections. SO_REUSEADDR alone still allows a quick restart after a stop.
    server.set_socket_options([](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopRequested = false;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    whenAskedToStop(where.watchStdin, [state, &server, onStop = std::move(onStop)] {
        std::unique_lock lock(state->mutex);
        state->stopRequested = true;
        // What `onStop` cuts short may be gone once serving has ended.
        if (onStop && !state->finished)
            onStop();
        // A stop that comes while the server is still starting would find nothing to stop: ask again
        // until serving has ended.
        while (!state->finished) {
            server.stop();
            state->changed.wait_for(lock, std::chrono::milliseconds(20));
        }
    });

    // However serving ends, a stop that comes later finds nothing left to stop.
    struct Finished {
        std::shared_ptr<State> state;
        ~Finished() {
            {
                const std::lock_guard lock(state->mutex);
                state->finished = true;
            }
            state->changed.notify_all();
        }
    } finished{state};

    const std::string address = where.bind.toStdString();
    const int port = where.port > 0 ? (server.bind_to_port(address, where.port) ? where.port : -1)
                                    : server.bind_to_any_port(address);
    if (port <= 0) {
        std::cerr << program << ": cannot listen on " << address << " port " << where.port
                  << (where.port > 0 ? " (in use by another program?)" : "") << "\n";
        return 1;
    }
    announceReady(port, where.portFile);
    bool stopRequested = false;
    {
        const std::lock_guard lock(state->mutex);
        stopRequested = state->stopRequested;
    }
    if (!stopRequested)
        server.listen_after_bind();
    return 0;
}

} // namespace standin
