// Loads one folder through the real window, offscreen, and prints how long it took:
//   load_bench <folder> <ffmpeg>
// Prints "rows=<n> ms=<milliseconds> ticks=<event-loop ticks during the load>".
#include "app/mywindow.h"
#include "settings/keys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: load_bench <folder> <ffmpeg>\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home; // settings go here, not to the user's data folder
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName("Reelvane");
    QApplication::setOrganizationName("Orlo");

    Mywindow window;
    window.dialogs.inform = [](QWidget*, const QString&, const QString& text) {
        std::cerr << "message: " << text.toStdString() << "\n";
    };
    window.dialogs.ask = [](QWidget*, const QString&, const QString&, bool) { return false; };
    window.prefs.set(keys::FFmpeg, QString::fromLocal8Bit(argv[2]));
    window.prefs.setBool(keys::sourceSub, true);

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    QEventLoop loop;
    QObject::connect(&window, &Mywindow::loadFinished, &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    clock.start();
    tick.start(10);
    window.getfiles({QString::fromLocal8Bit(argv[1])}, {".mp4", ".mts"});
    if (window.isLoading())
        loop.exec();
    const qint64 ms = clock.elapsed();
    std::cout << "rows=" << window.todolist.size() << " ms=" << ms << " ticks=" << ticks
              << std::endl;
    return 0;
}
