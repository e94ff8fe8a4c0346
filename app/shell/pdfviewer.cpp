#include "app/shell/pdfviewer.h"

#include <QProcess>
#include <QStandardPaths>

bool desktopOpensPdf() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        return false;
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty())
        return true; // xdg-open alone: it may still find a viewer, and says nothing if not
    QProcess query;
    query.start(xdgMime, {"query", "default", "application/pdf"});
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true; // no answer in time: leave it to xdg-open
    }
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
#endif
}
