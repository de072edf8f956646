#pragma once

#include <QString>
#include <QStringList>

// True when a connection to the host of `address` (a web address) can be opened within the time;
// nothing is sent. This is how the program tells whether the Internet is reachable.
bool canConnect(const QString& address, int timeoutMs);

// The Internet check of the program: true when any of the addresses can be reached.
bool anyReachable(const QStringList& addresses, int timeoutMs = 5000);
