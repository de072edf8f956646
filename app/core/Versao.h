#pragma once

#include <QString>

// The program's version as the server and the companies record it.
inline const QString versaoTarvelin = QStringLiteral("6.50");
