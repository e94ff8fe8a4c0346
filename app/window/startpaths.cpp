// The folders and clips given to `reelvane` at start, or by the desktop's "Open with".
#include "app/mywindow.h"

#include "app/findffmpeg.h"
#include "clips/collect.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <iostream>
#include <memory>

namespace {
// Calls `slot` the next time `signal` is emitted, and not again.
template <typename Signal> void once(Mywindow* window, Signal signal, std::function<void()> slot) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, signal, window, [connection, slot] {
        QObject::disconnect(*connection);
        slot();
    });
}
} // namespace

void Mywindow::loadAtStart(const QStringList& paths) {
    QStringList found;
    QStringList missing;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (file.exists())
            found << QDir::cleanPath(file.absoluteFilePath());
        else
            missing << QDir::toNativeSeparators(path);
    }
    const QString missingNote =
        missing.isEmpty() ? QString() : "no such folder or clip: " + missing.join(", ");
    if (!missing.isEmpty())
        std::cout << missingNote.toStdString() << std::endl;
    if (found.isEmpty()) {
        info("Nothing loaded: " + missingNote);
        return;
    }
    info("Checking FFmpeg before loading what Reelvane was opened with");
    // The load waits for the test, so it uses the FFmpeg the test settled on (or installed).
    once(this, &Mywindow::toolsChecked, [this, found, missingNote] {
        if (toolLocator() && !toolLocator()->toolsWork()) {
            // Loading now would only fail: it waits for Setup > Pick FFmpeg.
            m_startPaths = found;
            info("FFmpeg does not work, so nothing is loaded yet: what Reelvane was opened "
                 "with loads once an FFmpeg is picked (Setup > Pick FFmpeg)");
            return;
        }
        getfiles(found, clipExtensions());
        if (missingNote.isEmpty())
            return;
        const auto addNote = [this, missingNote] { info(ui->info->text() + "; " + missingNote); };
        if (isLoading())
            once(this, &Mywindow::loadFinished, addNote);
        else
            addNote();
    });
}
