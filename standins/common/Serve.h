#pragma once

#include <QString>

#include <functional>

namespace httplib {
class Server;
}

namespace standin {

// Where and how a stand-in listens, as its command line gave it.
struct Listen {
    QString bind = QStringLiteral("127.0.0.1");
    int port = 0; // 0: any free port
    QString portFile;
    bool watchStdin = false;
};

// The start-up every stand-in shares: binds `server` to the address for itself alone (a second
// stand-in on a port already taken is refused, never let in beside the first), announces the port
// once connections are accepted, and serves until SIGTERM, SIGINT or, with `watchStdin`, the end of
// standard input. `onStop` runs first when a stop is asked for, to cut short work in progress.
// Returns the program's exit status.
int serve(httplib::Server& server, const char* program, const Listen& where,
          std::function<void()> onStop = {});

// Calls `stop` (on a thread of its own, never inside a signal handler) on SIGTERM or SIGINT and, with
// `watchStdin`, when standard input closes. Call it before starting other threads: they inherit the
// blocked signals.
void whenAskedToStop(bool watchStdin, std::function<void()> stop);

} // namespace standin
