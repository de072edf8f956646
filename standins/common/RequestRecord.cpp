/*
 * Appends one compact JSON line per call to a file, while recording is enabled. The line is built
 * before the lock is taken, so the mutex covers just the shared file: its opening on first use and
 * the write.
 */
#include "RequestRecord.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace standin {

void RequestRecord::write(const QByteArray& method, const QByteArray& path,
                          const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                          const QString& client, int status, qint64 receivedMs) {
    if (!enabled())
        return;
    QJsonObject line;
    line[QStringLiteral("received_ms")] = receivedMs;
    line[QStringLiteral("answered_ms")] = QDateTime::currentMSecsSinceEpoch();
    line[QStringLiteral("method")] = QString::fromUtf8(method);
    line[QStringLiteral("path")] = QString::fromUtf8(path);
    QJsonObject named;
    // Authorization is skipped in any letter case; a name that occurs twice keeps its last value.
    for (const auto& [name, value] : headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            named[QString::fromUtf8(name)] = QString::fromUtf8(value);
    line[QStringLiteral("headers")] = named;
    line[QStringLiteral("body")] = QString::fromUtf8(body);
    line[QStringLiteral("client")] = client;
    line[QStringLiteral("status")] = status;
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    const QMutexLocker lock(&m_mutex);
    // A failed open drops this record and leaves the file closed, so the next call tries again.
    if (!m_out.isOpen()) {
        m_out.setFileName(m_file);
        if (!m_out.open(QIODevice::Append | QIODevice::Unbuffered))
            return;
    }
    m_out.write(text);
}

} // namespace standin
