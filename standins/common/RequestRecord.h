#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

namespace standin {

// The --record file of a stand-in: one JSON line per request received, appended as it is answered,
// for tests to read and to keep. Credentials never reach it: an Authorization header is left out.
class RequestRecord {
public:
    explicit RequestRecord(QString file)
        : m_file(std::move(file)) {}

    bool enabled() const { return !m_file.isEmpty(); }
    void write(const QByteArray& method, const QByteArray& path,
               const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
               const QString& client, int status, qint64 receivedMs);

private:
    QString m_file;
    QMutex m_mutex;
    // Opened at the first request and kept open, unbuffered: each line reaches the file in one write
    // as it is made, so a reader sees it at once, and no request opens the file again.
    QFile m_out;
};

} // namespace standin
