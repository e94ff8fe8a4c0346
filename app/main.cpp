#include "app/appidentity.h"
#include "app/mywindow.h"
#include "app/shell/firstwindowwithoutopengl.h"
#include "app/shell/fontwarmup.h"
#include "app/shell/quitafterfirstpaint.h"
#include "app/shell/resourcelookup.h"
#include "app/shell/terminationwatcher.h"
#include "app/shell/windowstart.h"
#include "app/theme.h"

#include "version.h"

#include <QApplication>

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Prints what a start that opens no window has to say; returns the exit status.
int answerWithoutWindow(const WindowStart& start) {
#ifdef Q_OS_WIN
    // The window's program has no console of its own: text goes to the prompt it came from.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* stream = nullptr;
        freopen_s(&stream, "CONOUT$", "w", stdout);
        freopen_s(&stream, "CONOUT$", "w", stderr);
    }
#endif
    switch (start.action) {
    case WindowStart::Action::Help:
        std::printf("%s", windowUsage().toLocal8Bit().constData());
        return 0;
    case WindowStart::Action::Version:
        std::printf("reelvane %s\n", REELVANE_VERSION);
        return 0;
    case WindowStart::Action::CommandLineCall:
    case WindowStart::Action::UnknownOption:
    case WindowStart::Action::Window:
        break;
    }
    std::fprintf(stderr, "reelvane: %s\n\n%s", start.error.toLocal8Bit().constData(),
                 windowUsage().toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    // Help, the version and a call meant for reelvane-cli are answered before any
    // QApplication exists, so they need no display.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const WindowStart early = parseWindowStart(rawArguments);
    if (early.action != WindowStart::Action::Window &&
        early.action != WindowStart::Action::UnknownOption)
        return answerWithoutWindow(early);

    FontConfigWarmUp fonts;
    FirstWindowWithoutOpenGl withoutOpenGl;
    QApplication app(argc, argv);
    nameApplication();
    // Qt has taken its own options: what is left is the window's.
    const WindowStart start = parseWindowStart(QCoreApplication::arguments());
    if (start.action != WindowStart::Action::Window)
        return answerWithoutWindow(start);
    // Lets Wayland match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName("reelvane");

    if (!applyTheme(app, resourcePath("themes"), "dark"))
        std::cout << "failed to import resources.themes.dark" << std::endl;

    const QString stylePath = resourcePath("style.css");
    QFile style(stylePath);
    if (!stylePath.isEmpty() && style.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    fonts.wait();
    Mywindow window;
    QuitAfterFirstPaint firstPaint;
    if (qEnvironmentVariableIsSet("REELVANE_QUIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&firstPaint);
    TerminationWatcher watcher([&window] { window.quitOnSignal(); });
    window.show();
    // Qt has chosen the window system's drawing for good with the first window.
    withoutOpenGl.release();
    if (!start.paths.isEmpty())
        window.loadAtStart(start.paths);
    return app.exec();
}
