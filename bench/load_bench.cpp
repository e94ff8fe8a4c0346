// Loads one folder through the real window, offscreen, and prints how long it took:
//   load_bench <folder> <ffmpeg>
// Prints "rows=<n> ms=<milliseconds> ticks=<event-loop ticks during the load>".
#include "app/mywindow.h"
#include "bench/benchapp.h"
#include "settings/keys.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: load_bench <folder> <ffmpeg>\n";
        return 2;
    }
    BenchApp app(argc, argv);

    Mywindow window;
    answerDialogs(window);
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
