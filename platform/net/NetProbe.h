#pragma once

#include <QString>

// True when a connection to the host of `address` (a web address) can be opened within the time;
// nothing is sent. This is how the program tells whether the Internet is reachable.
bool canConnect(const QString& address, int timeoutMs);
