#include "IdLote.h"

#include <algorithm>
#include <mutex>

qint64 novoIdLote(const QDateTime& agora) {
    static std::mutex mutex;
    static qint64 ultimo = 0;
    const qint64 doMomento = agora.toString(QStringLiteral("yyMMddHHmmss")).toLongLong() * 1000;
    const std::lock_guard trava(mutex);
    // More than a thousand lots in one second, or a clock set back, go on from the last number.
    ultimo = std::max(doMomento, ultimo + 1);
    return ultimo;
}
