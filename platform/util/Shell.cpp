#include "Shell.h"

#include <QProcess>

bool shellOpen(const QString& target) {
    // The target goes as one argument, never through a shell, so its text cannot run anything.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}
