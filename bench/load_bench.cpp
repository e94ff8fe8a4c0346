// Loads one folder through the real window, offscreen, and prints how long it took:
//   load_bench <folder> <ffmpeg>
// Prints "rows=<n> ms=<milliseconds> ticks=<event-loop ticks during the load>
// gap=<longest time in ms the event loop did not run during the load> rss=<peak resident
// memory of this process in KiB> child=<the same of the largest FFmpeg run>".
// The load starts once the window is shown and its start-up tool check has run, as when a
// user picks a folder.
#include "app/mywindow.h"
#include "bench/benchapp.h"
#include "bench/peakmemory.h"
#include "settings/keys.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: load_bench <folder> <ffmpeg>\n";
        return 2;
    }
    BenchApp app(argc, argv);

    Mywindow window;
    answerDialogs(window);
    window.preferences().set(keys::FFmpeg, QString::fromLocal8Bit(argv[2]));
    window.preferences().setBool(keys::sourceSub, true);

    QElapsedTimer clock;
    // A timer that wants to run every 10 ms: the longest time between two of its runs is
    // the longest time the window could not have answered the user.
    int ticks = 0;
    qint64 lastTick = 0;
    qint64 gap = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        const qint64 now = clock.elapsed();
        gap = std::max(gap, now - lastTick);
        lastTick = now;
    });
    window.show();
    // The start-up test of the tools runs FFmpeg too: it is over before anything is timed.
    QEventLoop settle;
    QObject::connect(&window, &Mywindow::toolsChecked, &settle, &QEventLoop::quit);
    settle.exec();

    QEventLoop loop;
    QObject::connect(&window, &Mywindow::loadFinished, &loop, &QEventLoop::quit);

    clock.start();
    tick.start(10);
    window.getfiles({QString::fromLocal8Bit(argv[1])}, {".mp4", ".mts"});
    if (window.isLoading())
        loop.exec();
    const qint64 ms = clock.elapsed();
    gap = std::max(gap, ms - lastTick);
    std::cout << "rows=" << window.clips().size() << " ms=" << ms << " ticks=" << ticks
              << " gap=" << gap << " rss=" << peakResidentKiB()
              << " child=" << largestChildPeakKiB() << std::endl;
    return 0;
}
