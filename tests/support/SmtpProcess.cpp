#include "SmtpProcess.h"

#include <QDir>
#include <QFile>

SmtpProcess::SmtpProcess(const QString& fault) {
    QStringList args{QStringLiteral("--out"),      outFolder(),
                     QStringLiteral("--cert-out"), caFile(),
                     QStringLiteral("--user"),     QString::fromLatin1(user()),
                     QStringLiteral("--password"), QString::fromLatin1(password())};
    if (!fault.isEmpty())
        args << QStringLiteral("--fault") << fault;
    m_process = std::make_unique<StandinProcess>(QStringLiteral(TARVELIN_SMTP_BIN), args);
}

QList<QByteArray> SmtpProcess::messages() const {
    QList<QByteArray> out;
    const QDir dir(outFolder());
    // Sorted by file name, so the order rests on how the files are named; one that cannot be
    // opened is skipped.
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}
