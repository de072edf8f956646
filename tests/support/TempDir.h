#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh folder for one test, removed with it.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes `content` to `name` inside the folder and returns the full path.
    QString write(const QString& name, const QByteArray& content) const;
    static QByteArray read(const QString& path);

private:
    QTemporaryDir m_dir;
};
