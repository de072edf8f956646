#include "RequestRecord.h"

#include <QDateTime>
#include <QFile>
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
    for (const auto& [name, value] : headers)
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            named[QString::fromUtf8(name)] = QString::fromUtf8(value);
    line[QStringLiteral("headers")] = named;
    line[QStringLiteral("body")] = QString::fromUtf8(body);
    line[QStringLiteral("client")] = client;
    line[QStringLiteral("status")] = status;
    const QMutexLocker lock(&m_mutex);
    QFile f(m_file);
    if (f.open(QIODevice::Append))
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace standin
