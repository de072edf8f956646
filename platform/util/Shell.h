#pragma once

#include <QString>

// Hands a file or a web address to the desktop's default opener, as a double-click would.
// True when the opener could be started; what the opener then does is not reported.
bool shellOpen(const QString& target);
