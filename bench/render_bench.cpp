// Renders one folder through the real window, offscreen, and prints how long it took:
//   render_bench <clip folder> <output folder> <ffmpeg> <ffprobe> <verify 0|1> <record 0|1>
//                [commands folder]
// JOBS=<n> in the environment converts n outputs at once (else the automatic number).
// Prints "outputs=<n> verified=<n> failed=<n> record=<0|1> ms=<milliseconds>": the time from
// Render to the end, the report and checksums included when asked for (record=1 when both
// were written). With a commands folder, also writes there the FFmpeg arguments of each
// output (NUL-separated, one file per output), as the queue builds them, so a script can run
// the very same commands without the program.
#include "app/mywindow.h"
#include "bench/benchapp.h"
#include "plan/cardplan.h"
#include "render/renderargs.h"
#include "render/summary.h"
#include "settings/keys.h"
#include "settings/worksettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <iostream>

namespace {
void writeCommands(const Mywindow& window, const QString& outFolder, const QString& folder) {
    Settings s = Settings::fromPrefs(window.preferences());
    s.lastloc = outFolder;
    const CardPlan card = planCard(window.clips(), s);
    int n = 0;
    for (std::size_t o : card.pending()) {
        const RenderPlan plan = renderPlan(window.clips(), card.outputs[o], window.joinListFile());
        QFile f(QDir(folder).filePath(QString("cmd-%1.args").arg(n++, 3, 10, QChar('0'))));
        if (!f.open(QIODevice::WriteOnly))
            continue;
        for (const QString& arg : plan.arguments) {
            f.write(arg.toUtf8());
            f.write("", 1);
        }
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::cerr << "usage: render_bench <clips> <output> <ffmpeg> <ffprobe> <verify 0|1> "
                     "<record 0|1> [commands folder]\n";
        return 2;
    }
    BenchApp app(argc, argv);
    // JOBS=<n> sets the outputs converted at once, as the setting would (else automatic).
    if (qEnvironmentVariableIsSet("JOBS")) {
        WorkSettings work;
        work.setNumber(workkeys::jobs, qEnvironmentVariableIntValue("JOBS"));
        work.save();
    }

    const QString outFolder = QString::fromLocal8Bit(argv[2]);
    Mywindow window;
    answerDialogs(window);
    window.dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) { return outFolder; };
    window.preferences().set(keys::FFmpeg, QString::fromLocal8Bit(argv[3]));
    window.preferences().set(keys::FFprobe, QString::fromLocal8Bit(argv[4]));
    window.preferences().setBool(keys::verifyOutput, QByteArray(argv[5]) == "1");
    // The card mixes frame rates: each clip keeps its own, so no question stops the render.
    window.preferences().set(keys::colorsystem, "0");
    window.preferences().setBool(keys::writeReport, QByteArray(argv[6]) == "1");

    QEventLoop loop;
    // The start-up test of the tools runs FFmpeg and FFprobe too: it is over before anything
    // is timed.
    QObject::connect(&window, &Mywindow::toolsChecked, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::connect(&window, &Mywindow::loadFinished, &loop, &QEventLoop::quit);
    window.getfiles({QString::fromLocal8Bit(argv[1])}, {".mp4", ".mts"});
    if (window.isLoading())
        loop.exec();
    if (argc > 7)
        writeCommands(window, outFolder, QString::fromLocal8Bit(argv[7]));

    QObject::connect(&window, &Mywindow::renderFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    window.render_the_stuff();
    if (window.isRendering())
        loop.exec();
    const qint64 ms = clock.elapsed();
    const RenderSummary& s = window.lastRenderSummary();
    const bool recorded = !s.reportPath.isEmpty() && !s.manifestPath.isEmpty();
    std::cout << "outputs=" << s.written << " verified=" << s.verified
              << " failed=" << s.failed.size() << " record=" << recorded << " ms=" << ms
              << std::endl;
    return 0;
}
