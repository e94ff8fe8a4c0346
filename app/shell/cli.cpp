// The command line: a second shell over the load and render cores. Asks nothing; the
// window's questions are options, and what it shows goes to standard error.
#include "app/shell/cli.h"

#include "app/shell/terminationwatcher.h"
#include "clips/bytejoin.h"
#include "clips/cardloader.h"
#include "clips/collect.h"
#include "clips/leftout.h"
#include "offload/offloadcopy.h"
#include "offload/cardcopies.h"
#include "offload/copiedsources.h"
#include "offload/offloadreport.h"
#include "plan/cardplan.h"
#include "render/outputplace.h"
#include "render/progress.h"
#include "render/renderqueue.h"
#include "render/runchecks.h"
#include "settings/prefs.h"
#include "settings/worksettings.h"
#include "version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
    return isatty(STDERR_FILENO) != 0;
#else
    return false;
#endif
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// What the shell is doing, so a termination signal knows what to stop.
struct Run {
    QEventLoop* loop = nullptr;
    RenderQueue* queue = nullptr;
    std::atomic<bool>* offloadStop = nullptr; // set while a card is being copied
    bool interrupted = false;
    bool toolFailed = false; // FFmpeg could not read the cards: no clip can be written
    QStringList skipped;     // clips of the cards that could not be loaded
    int outputsLeftOut = 0;  // files of the last card that are this program's outputs
};

// Loads one card as the window would, waiting on a local event loop. Empty with `error`
// set when the card gives no clips.
std::optional<Cliplist> loadCard(const QString& source, const Settings& settings,
                                 std::shared_ptr<StandIns>& standIns, Run& run, QString* error) {
    const std::optional<CardFiles> files =
        collectCard({source}, clipExtensions(), settings.sourceSub, standIns);
    if (!files) {
        *error = "no such folder or clip: " + native(source);
        return std::nullopt;
    }
    for (const QString& skipped : files->skipped)
        say("skipped (its name cannot be passed to FFmpeg): " + native(skipped));
    run.skipped << files->skipped;
    if (files->paths.isEmpty()) {
        *error = "no .mp4, .mov, .mts or .m2ts clips found in " + native(source);
        return std::nullopt;
    }
    CardLoader loader(settings.ffmpeg, settings.colorsystem);
    loader.setFFprobe(settings.ffprobe);
    QEventLoop loop;
    QString failure;
    QObject::connect(&loader, &CardLoader::finished, &loop, [&] { loop.exit(0); });
    QObject::connect(&loader, &CardLoader::failed, &loop, [&](const QString& reason) {
        failure = reason;
        loop.exit(1);
    });
    run.loop = &loop;
    loader.start(files->paths);
    const int status = loop.exec();
    run.loop = nullptr;
    if (run.interrupted)
        return std::nullopt;
    if (status != 0) {
        run.toolFailed = true;
        *error = "FFmpeg did not work (" + native(settings.ffmpeg) + "): " + failure;
        return std::nullopt;
    }
    run.outputsLeftOut = static_cast<int>(loader.outputsLeftOut().size());
    Cliplist clips = loader.takeClips();
    leaveOutUnreadable(clips, settings.spanGoPro);
    return clips;
}

void print(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// The plan as --dry-run prints it: one block per output, then the clips without one. True
// when an output would fail or be written with a finding, or a clip is not rendered because
// it cannot be read.
bool printPlan(const std::vector<RenderCard>& cards) {
    bool findings = false;
    for (const RenderCard& card : cards) {
        const Cliplist& list = card.clips;
        for (std::size_t o : card.plan.pending()) {
            const OutputPlan& output = card.plan.outputs[o];
            const Clipclass& clip = list[output.parts.front()];
            print(native(clip.fullpath) + " -> " + native(output.outputPath));
            if (!output.error.isEmpty()) {
                print("  cannot be rendered: " + output.error);
                findings = true;
                continue;
            }
            print(QString("  start %1 at %2, reel %3")
                      .arg(output.start.text, output.rate, output.reel));
            if (!output.start.note.isEmpty() && !output.start.finding)
                print("  timecode: " + output.start.note);
            if (QFileInfo::exists(output.outputPath))
                print("  exists already: --new-folder, --skip-existing or --replace decides");
            for (std::size_t part = 1; part < output.parts.size(); ++part) {
                const QString note = byteJoinNote(list, output.parts[part]);
                print("  joined: " + native(list[output.parts[part]].fullpath) +
                      (note.isEmpty() ? QString() : " (" + note + ")"));
            }
            // Why a clip that could have been joined was not.
            if (card.plan.settings.spanGoPro && !clip.ismaster && !clip.joinNote.isEmpty())
                print("  " + clip.joinNote);
            for (const QString& finding : output.findings)
                print("  finding: " + finding);
            findings = findings || !output.findings.isEmpty();
        }
        for (const NotRendered& left : card.plan.notRendered) {
            if (left.why != NotRendered::Why::Unreadable)
                continue;
            print(native(list[left.clip].fullpath) + " -> not rendered: " + left.reason);
            findings = true;
        }
    }
    std::fflush(stdout);
    return findings;
}

QString resultWord(const OutputResult& result) {
    switch (result.status) {
    case OutputResult::Status::Verified:
        return "verified";
    case OutputResult::Status::Written:
        return result.reasons.isEmpty() ? "written" : "written, not verified";
    case OutputResult::Status::WrittenWithFindings:
        return "written with findings";
    default:
        return "failed";
    }
}

// What the checks before writing stopped on, as the command line says it.
void sayStop(const RunCheck& check) {
    switch (check.topic) {
    case RunCheck::Topic::RateMismatch:
    case RunCheck::Topic::Declined:
        if (check.rates.clips > 0) {
            say(QString("reelvane: %1 %2 not the camera's at the project rate %3; nothing was "
                        "written (--on-rate-mismatch render renders them as they are):")
                    .arg(check.rates.clips)
                    .arg(check.rates.clips == 1 ? "clip's timecode is" : "clips' timecodes are")
                    .arg(check.colorsystem == "0" ? QString("same") : check.colorsystem));
            for (const QString& clip : check.details)
                say("  " + clip);
            return;
        }
        break;
    case RunCheck::Topic::ExistingOutputs:
        if (check.kind == RunCheck::Kind::Ask) {
            say("reelvane: these outputs exist already; nothing was written (--new-folder "
                "renders into " + native(check.newFolder) + ", --skip-existing leaves those that "
                "are already this render's, --replace replaces them):");
            for (const QString& path : check.details)
                say("  " + native(path));
            return;
        }
        break;
    case RunCheck::Topic::NothingToRender:
        say("reelvane: nothing to render");
        return;
    default:
        break;
    }
    say("reelvane: " + check.text);
}

} // namespace

namespace {

// Shows the queue's progress on standard error: a line as each output starts and ends, and in
// a terminal FFmpeg's progress on one line that updates.
class ProgressLines {
public:
    ProgressLines(RenderQueue& queue, const CommandLine& line, int count = 0)
        : m_queue(queue), m_line(line), m_count(count),
          m_live(!line.quiet && stderrIsTerminal()) {
        QObject::connect(&queue, &RenderQueue::outputStarted,
                         [this](const RenderPlan& plan) { started(plan); });
        QObject::connect(&queue, &RenderQueue::progressLine,
                         [this](const QString& text) { progress(text); });
        QObject::connect(
            &queue, &RenderQueue::outputFinished,
            [this](const RenderPlan& plan, const OutputResult& result) { finished(plan, result); });
        QObject::connect(&queue, &RenderQueue::recordWaiting, [this](const QString& holder) {
            note("waiting for " + holder + " to finish writing the folder's checksum history");
        });
        QObject::connect(&queue, &RenderQueue::recordStarted,
                         [this] { note("writing the report and checksums"); });
    }

    void endLine() {
        if (m_open)
            std::fprintf(stderr, "\r\033[K");
        m_open = false;
    }

    // While cards are copied under the render: the copy's progress leads the line, drawn
    // again by tick().
    void setCopyText(std::function<QString()> copyText) { m_copyText = std::move(copyText); }
    // The outputs the render writes, once the cards are planned.
    void setCount(int count) { m_count = count; }
    void tick() { draw(); }

private:
    void started(const RenderPlan& plan) {
        ++m_started;
        // A clip that cannot be planned has no output; its end line says why.
        if (!m_line.quiet && plan.error.isEmpty())
            say(QString("[%1/%2] %3 -> %4")
                    .arg(m_started)
                    .arg(m_count)
                    .arg(plan.clipName, native(plan.outputPath)));
    }

    void progress(const QString& text) {
        if (!m_live || !text.left(8).contains("frame="))
            return;
        m_rendering = m_queue.workingText() + QString::fromUtf8(" \xE2\x80\x94 ") +
                      progressFiguresText(m_queue.progress(), m_queue.elapsedMs());
        draw();
    }

    void draw() {
        if (!m_live)
            return;
        const QString copying = m_copyText ? m_copyText() : QString();
        const QString rendering = m_queue.converting() ? m_rendering : QString();
        const QString line =
            copying.isEmpty() || rendering.isEmpty() ? copying + rendering
                                                     : copying + " | " + rendering;
        if (line.isEmpty())
            return;
        std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        m_open = true;
    }

    void finished(const RenderPlan& plan, const OutputResult& result) {
        endLine();
        ++m_ended; // in plan order, while later ones convert
        const bool bad =
            result.status != OutputResult::Status::Verified &&
            !(result.status == OutputResult::Status::Written && result.reasons.isEmpty());
        if (m_line.quiet && !bad)
            return;
        QString text = QString("[%1/%2] %3: %4")
                           .arg(m_ended)
                           .arg(m_count)
                           .arg(plan.clipName, resultWord(result));
        if (!result.reasons.isEmpty())
            text += " (" + result.reasons.join("; ") + ")";
        say(text);
        if (result.status == OutputResult::Status::Failed)
            for (const QString& tail : result.tail)
                say("  ffmpeg: " + tail);
    }

    void note(const QString& text) {
        endLine();
        if (!m_line.quiet)
            say(text);
    }

    const RenderQueue& m_queue;
    const CommandLine& m_line;
    int m_count;
    const bool m_live;
    int m_started = 0;
    int m_ended = 0;
    bool m_open = false;
    QString m_rendering; // the last progress drawn
    std::function<QString()> m_copyText;
};

// Loads each card in turn, as the window would load it, and plans it with its own source
// folder, reel and numbering. With `readFrom` (a folder per card: its copy) the clips are
// planned as read from there, as a load of that folder would plan them. Empty with the exit
// status set when a card gives no clips.
std::optional<std::vector<RenderCard>> loadCards(const CommandLine& line, const Settings& settings,
                                                 const QString& output, Run& run, int* status,
                                                 const QStringList& readFrom = {}) {
    std::vector<RenderCard> cards;
    std::shared_ptr<StandIns> standIns;
    for (int i = 0; i < line.sources.size(); ++i) {
        const QString source = QDir::cleanPath(QDir::current().absoluteFilePath(line.sources[i]));
        QString error;
        std::optional<Cliplist> clips = loadCard(source, settings, standIns, run, &error);
        if (run.interrupted) {
            *status = cliexit::kInterrupted;
            return std::nullopt;
        }
        if (!clips) {
            say("reelvane: " + error);
            // A broken FFmpeg is no fault of the command line: its clips failed.
            *status = run.toolFailed ? cliexit::kFailures : cliexit::kUsage;
            return std::nullopt;
        }
        Settings card = settings;
        card.lastinputloc = QFileInfo(source).isDir() ? source : QFileInfo(source).path();
        if (i < readFrom.size()) {
            clips = clipsOnCopy(std::move(*clips), source, readFrom[i]);
            card.lastinputloc = readFrom[i];
        }
        card.lastloc = output;
        if (line.reelFromFolder)
            card.reelname = line.cardReels.value(i);
        CardPlan plan = planCard(*clips, card);
        cards.push_back({std::move(*clips), std::move(plan)});
        if (!line.quiet)
            say(QString("loaded %1: %2 %3%4")
                    .arg(native(source))
                    .arg(cards.back().clips.size())
                    .arg(cards.back().clips.size() == 1 ? "clip" : "clips")
                    .arg(run.outputsLeftOut == 0
                             ? QString()
                             : QString(" (%1 left out: outputs of this program)")
                                   .arg(run.outputsLeftOut)));
    }
    return cards;
}

// The checks before writing, the window's questions answered by the options, and what they
// found said on standard error.
RunCheck checkBeforeWriting(const CommandLine& line, const std::vector<RenderCard>& cards,
                            const QString& output) {
    RunAnswers answers;
    answers.renderMismatchedRates = line.onRateMismatch == CommandLine::OnRateMismatch::Render;
    if (line.replace || line.skipExisting)
        answers.existing = RunAnswers::Existing{line.replace, line.skipExisting};
    RunInput input;
    input.cards = &cards;
    input.outputFolder = output;
    input.sourceFolders = cardFolders(cards);
    input.dryRun = line.dryRun;
    const RunCheck check = checkRun(input, answers);
    // What a stopped run left is named first, whatever the checks end in.
    if (!check.leftovers.files.isEmpty() || !check.leftovers.folders.isEmpty())
        say(QString("reelvane: left by a run that was stopped%1:\n%2")
                .arg(check.leftoversRemoved
                         ? QString(", removed")
                         : QString(" (--replace or --skip-existing removes them)"),
                     leftoversText(check.leftovers)));
    for (const QString& failure : check.leftoverFailures)
        say("reelvane: " + failure);
    if (!check.leftovers.recent.isEmpty() && !line.quiet)
        say("unfinished files changed in the last minutes, perhaps being written by another "
            "run (left alone):\n" +
            recentWorkText(check.leftovers));
    if (check.kind != RunCheck::Kind::Go)
        sayStop(check);
    else if (!line.quiet) {
        for (const QString& path : check.skip)
            say("skipped (already this render's output): " + native(path));
        if (check.newHistory && !line.dryRun)
            say("a new checksum history starts for the outputs replaced; the old one is kept as " +
                native(check.supersededHistory));
        else if (check.newHistory)
            say("would replace recorded outputs: a new checksum history would start, the old one "
                "kept aside");
    }
    return check;
}

// The cards as --copy-to copies them, and where the rewrap then reads each one.
struct Offloaded {
    QStringList sources; // per card: the copy to read, or the card itself in a dry run
    bool failed = false; // a copy failed or a card's file could not be read
};

void printOffloadPlan(const OffloadPlan& plan) {
    for (const QString& destination : plan.destinations)
        print(QString("copy %1 -> %2: %3 files, %4")
                  .arg(native(plan.card), native(destination))
                  .arg(plan.files.size())
                  .arg(byteCountText(plan.totalBytes)));
    if (!plan.litter.isEmpty())
        print("  left out (operating-system files): " + plan.litter.join(", "));
    std::fflush(stdout);
}

void sayCopying(const OffloadPlan& plan, const CommandLine& line) {
    if (!line.quiet)
        say(QString("copying %1 (%2 files, %3) to %4 %5")
                .arg(native(plan.card))
                .arg(plan.files.size())
                .arg(byteCountText(plan.totalBytes))
                .arg(plan.destinations.size())
                .arg(plan.destinations.size() == 1 ? "destination" : "destinations"));
}

// How the copy of a card ended, and its CSV beside each copy (and into `output`).
void sayCopied(const OffloadPlan& plan, const OffloadResult& result, const CommandLine& line,
               const QString& output) {
    for (const QString& text : offloadSummaryLines(plan, result))
        if (!line.quiet || !result.ok())
            say(text);
    QStringList errors;
    const QStringList written =
        writeCopyReports(plan, result, output, QDateTime::currentDateTime(), &errors);
    for (const QString& why : errors)
        say("reelvane: " + why);
    if (!line.quiet)
        for (const QString& path : written)
            say("copy report: " + native(path));
}

// Copies one card on a thread of its own while this one shows its progress and listens for
// Ctrl+C.
OffloadResult copyCard(const OffloadPlan& plan, const CommandLine& line, Run& run) {
    OffloadMeter meter(static_cast<int>(plan.destinations.size()));
    std::atomic<bool> stop{false};
    OffloadOptions options;
    options.creator = {"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
    options.meter = &meter;
    options.stop = &stop;
    run.offloadStop = &stop;
    if (run.interrupted)
        stop = true;

    QEventLoop loop;
    OffloadResult result;
    std::thread worker([&] {
        result = runOffload(plan, options);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const bool live = !line.quiet && stderrIsTerminal();
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::fprintf(stderr, "\r\033[K%s",
                     offloadProgressText(plan.destinations, meter.snapshot(), clock.elapsed())
                         .toLocal8Bit()
                         .constData());
        std::fflush(stderr);
    });
    if (live)
        tick.start(500);
    loop.exec();
    worker.join();
    tick.stop();
    if (live)
        std::fprintf(stderr, "\r\033[K");
    run.offloadStop = nullptr;
    return result;
}

// Copies every card to every --copy-to folder, card after card, says how each copy ended and
// writes the CSV of its originals beside each copy (and into --output). Empty with the exit
// status set when the copies are refused or stopped.
std::optional<Offloaded> offloadCards(const CommandLine& line, const QString& output, Run& run,
                                      int* status) {
    QStringList cards;
    for (const QString& source : line.sources)
        cards << QDir::cleanPath(QDir::current().absoluteFilePath(source));
    const CardCopies copies = planCardCopies(cards, line.copyTo, line.sources);
    if (!copies.error.isEmpty()) {
        say("reelvane: --copy-to: " + copies.error + "; nothing was copied");
        *status = cliexit::kUsage;
        return std::nullopt;
    }
    const std::vector<OffloadPlan>& plans = copies.plans;
    Offloaded offloaded;
    if (line.dryRun) {
        for (const OffloadPlan& plan : plans) {
            printOffloadPlan(plan);
            offloaded.sources << plan.card;
        }
        return offloaded;
    }
    for (const OffloadPlan& plan : plans) {
        sayCopying(plan, line);
        const OffloadResult result = copyCard(plan, line, run);
        sayCopied(plan, result, line, output);
        if (result.stopped || run.interrupted) {
            say("reelvane: stopped while copying " + native(plan.card));
            *status = cliexit::kInterrupted;
            return std::nullopt;
        }
        offloaded.failed = offloaded.failed || !result.ok();
        const QString copy = copyToRewrap(result);
        if (copy.isEmpty())
            say("reelvane: no destination holds a copy of " + native(plan.card) +
                "; it is not rewrapped");
        offloaded.sources << copy;
    }
    return offloaded;
}

// The exit status of a render that ran, with its last lines.
int endOfRun(const RenderSummary& summary, const CommandLine& line, const Run& run) {
    if (!line.quiet) {
        say(summaryText(summary).section('\n', 0, 0));
        if (!summary.reportPath.isEmpty())
            say("report: " + native(summary.reportPath));
        if (!summary.manifestPath.isEmpty())
            say("checksums: " + native(summary.manifestPath));
    }
    if (!summary.recordError.isEmpty())
        say("reelvane: " + summary.recordError);
    if (summary.stopped || run.interrupted) {
        say(QString("reelvane: stopped; %1 left to render").arg(summary.left));
        return cliexit::kInterrupted;
    }
    // A clip that could not even be loaded was not written either; one FFmpeg cannot read is
    // among the failures.
    const bool allGood = summary.failed.isEmpty() && summary.findings.isEmpty() &&
                         summary.skippedAtLoad.isEmpty() && summary.unverified.isEmpty() &&
                         summary.recordError.isEmpty() && summary.written == summary.planned;
    return allGood ? cliexit::kDone : cliexit::kFailures;
}

// Loads, checks and renders the cards of `line` into `output`; the exit status.
int renderCards(const CommandLine& line, const Settings& settings, const QString& output, Run& run);
int copyAndRewrap(const CommandLine& line, const Settings& settings, const QString& output,
                  Run& run);

} // namespace

int runCommandLine(const CommandLine& line) {
    Prefs stored;
    stored.loadprefsReadOnly(); // the window's file is read, never written
    const Settings settings = applyCommandLine(Settings::fromPrefs(stored), line);
    const QString output = line.output.isEmpty()
                               ? QString()
                               : QDir::cleanPath(QDir::current().absoluteFilePath(line.output));
    if (!output.isEmpty() && QFileInfo(output).exists() && !QFileInfo(output).isDir()) {
        say("reelvane: --output " + native(line.output) + " is not a folder");
        return cliexit::kUsage;
    }

    Run run;
    TerminationWatcher watcher([&run] {
        run.interrupted = true;
        if (run.offloadStop)
            *run.offloadStop = true; // the copy ends after its current block
        if (run.queue && run.queue->running())
            run.queue->stop(2000);
        else if (run.loop)
            run.loop->exit(1);
    });
    int status = cliexit::kDone;
    if (!line.copyTo.isEmpty() && !output.isEmpty() && !line.dryRun)
        return copyAndRewrap(line, settings, output, run);
    // With --copy-to alone the cards are copied; in a dry run the plan of the copies is
    // printed, then the render's from the cards.
    CommandLine rewrap = line;
    bool copyFailed = false;
    if (!line.copyTo.isEmpty()) {
        const std::optional<Offloaded> offloaded = offloadCards(line, output, run, &status);
        if (!offloaded)
            return status;
        copyFailed = offloaded->failed;
        rewrap.sources.clear();
        rewrap.cardReels.clear();
        for (int i = 0; i < offloaded->sources.size(); ++i) {
            if (offloaded->sources[i].isEmpty())
                continue;
            rewrap.sources << offloaded->sources[i];
            if (line.reelFromFolder)
                rewrap.cardReels << line.cardReels.value(i);
        }
        if (output.isEmpty() || rewrap.sources.isEmpty())
            return copyFailed || !output.isEmpty() ? cliexit::kFailures : cliexit::kDone;
    }
    const int rendered = renderCards(rewrap, settings, output, run);
    // A failed copy fails the run however the outputs went; a stop or a usage error says more.
    return copyFailed && rendered == cliexit::kDone ? cliexit::kFailures : rendered;
}

namespace {

// The cards as loaded, planned and checked, ready to be written.
struct Prepared {
    std::vector<RenderCard> cards;
    RunCheck check;
    QString output; // --output, or the new folder beside it
};

// Loads the cards (planned as read from `readFrom`, when given) and checks them before
// writing, planning them again into a new folder where --new-folder says so; a dry run prints
// the plan. None, with the exit status set, when nothing is to be written.
std::optional<Prepared> prepareCards(const CommandLine& line, const Settings& settings,
                                     const QString& requestedOutput, Run& run, int* status,
                                     const QStringList& readFrom = {}) {
    std::optional<std::vector<RenderCard>> cards =
        loadCards(line, settings, requestedOutput, run, status, readFrom);
    if (!cards)
        return std::nullopt;
    QString output = requestedOutput;
    RunCheck check = checkBeforeWriting(line, *cards, output);
    if (line.newFolder && check.topic == RunCheck::Topic::ExistingOutputs &&
        !check.newFolder.isEmpty()) {
        // The files there stay as they are: the cards are planned again into the folder beside.
        output = check.newFolder;
        for (RenderCard& card : *cards) {
            Settings moved = card.plan.settings;
            moved.lastloc = output;
            card.plan = planCard(card.clips, moved);
        }
        if (!line.quiet)
            say("outputs exist in " + native(requestedOutput) + "; rendering into " +
                native(output));
        check = checkBeforeWriting(line, *cards, output);
    }
    if (line.dryRun) {
        // The plan, and the exit status the run would end with; nothing is touched.
        const bool findings = printPlan(*cards);
        *status = cliexit::kDone;
        if (check.kind != RunCheck::Kind::Go) {
            *status = cliexit::kUsage;
            return std::nullopt;
        }
        // The run would stop where the folder cannot be made, and fail every output where
        // it cannot be written.
        const OutputFolderAccess access = outputFolderAccess(output);
        if (access.kind != OutputFolderAccess::Kind::Writable)
            say("reelvane: " + access.reason);
        if (access.kind == OutputFolderAccess::Kind::CannotBeMade)
            *status = cliexit::kUsage;
        else if (access.kind == OutputFolderAccess::Kind::NotWritable)
            *status = cliexit::kFailures;
        else if (findings || !run.skipped.isEmpty())
            *status = cliexit::kFailures;
        return std::nullopt;
    }
    if (check.kind != RunCheck::Kind::Go) {
        *status = cliexit::kUsage;
        return std::nullopt;
    }
    if (!QDir().mkpath(output)) {
        say("reelvane: the folder " + native(output) + " cannot be made; nothing was written");
        *status = cliexit::kUsage;
        return std::nullopt;
    }
    for (const RenderCard& card : *cards)
        for (const NotRendered& left : card.plan.notRendered)
            if (left.why == NotRendered::Why::Unreadable)
                say("not rendered: " + native(card.clips[left.clip].fullpath) + ": " + left.reason);
    return Prepared{std::move(*cards), std::move(check), output};
}

// What became of the copies made under a render.
struct CopiesMade {
    bool failed = false;  // a copy failed or a card's file could not be read
    bool stopped = false; // the copy was stopped
};

using Prepare = std::function<std::optional<Prepared>()>;

// Writes the cards `prepare` gives (none: nothing to write) and, with `copier`, copies the
// cards meanwhile: the copy starts first, and `prepare` loads the cards while it runs. Says how
// each card's copy ends and writes its CSVs as it ends (beside each copy and into
// `copyReports`); a stopped copy stops the render too. Returns when both are done: the
// render's exit status (kDone when there was nothing to write), and with `copies` what became
// of the copies.
int writeCards(const CommandLine& line, const Settings& settings, const Prepare& prepare,
               Run& run, CardCopier* copier = nullptr, CopiesMade* copies = nullptr,
               const QString& copyReports = QString()) {
    RenderQueue queue;
    ProgressLines lines(queue, line);
    QEventLoop loop;
    const auto endWhenDone = [&] {
        if (!queue.running() && !(copier && copier->running()))
            loop.quit();
    };
    QObject::connect(&queue, &RenderQueue::finished, &loop, endWhenDone);
    RenderQueue::Options options;
    options.tools = {settings.ffmpeg, settings.ffprobe, settings.verifyOutput};
    options.writeRecord = settings.writeReport;
    options.logPath.clear(); // the window's log of its last render stays its own
    options.skippedAtLoad = run.skipped;
    options.jobs = line.jobs.value_or(WorkSettings().number(workkeys::jobs, 0));

    QTimer tick;
    if (copier) {
        options.gate = copier->sources();
        QObject::connect(copier, &CardCopier::sourcesChanged, &queue,
                         &RenderQueue::sourcesChanged);
        QObject::connect(copier, &CardCopier::cardStarted, &loop, [&](std::size_t card) {
            lines.endLine();
            sayCopying(copier->plans()[card], line);
        });
        QObject::connect(
            copier, &CardCopier::cardCopied, &loop,
            [&](std::size_t card, const OffloadResult& result) {
                const OffloadPlan& plan = copier->plans()[card];
                lines.endLine();
                sayCopied(plan, result, line, copyReports);
                copies->failed = copies->failed || !result.ok();
                if (result.stopped || run.interrupted) {
                    copies->stopped = true;
                    say("reelvane: stopped while copying " + native(plan.card));
                    if (queue.running())
                        queue.stop(2000);
                } else if (copyToRewrap(result).isEmpty()) {
                    say("reelvane: no destination holds a copy of " + native(plan.card) +
                        "; only what was verified before the copies failed is rewrapped");
                }
            });
        QObject::connect(copier, &CardCopier::finished, &loop, endWhenDone);
        lines.setCopyText([copier] {
            if (!copier->running())
                return QString();
            const std::size_t card = copier->current();
            return offloadProgressText(copier->plans()[card].destinations,
                                       copier->meter(card).snapshot(), copier->elapsedMs());
        });
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] { lines.tick(); });
        run.offloadStop = copier->stopFlag();
        if (run.interrupted)
            copier->stop();
        copier->start();
    }
    std::optional<Prepared> prepared = prepare();
    int status = cliexit::kDone;
    run.queue = &queue;
    if (prepared) {
        lines.setCount(prepared->check.outputs - static_cast<int>(prepared->check.skip.size()));
        options.skip = prepared->check.skip;
        if (!queue.start(std::move(prepared->cards), prepared->output, options)) {
            say("reelvane: nothing to render");
            status = cliexit::kUsage;
        } else if (!line.quiet && !queue.jobsNote().isEmpty()) {
            say(queue.jobsNote());
        }
    }
    if (copier && !line.quiet && stderrIsTerminal())
        tick.start(500);
    if (queue.running() || (copier && copier->running()))
        loop.exec();
    tick.stop();
    run.queue = nullptr;
    run.offloadStop = nullptr;
    lines.endLine();
    return prepared && status == cliexit::kDone ? endOfRun(queue.summary(), line, run) : status;
}

int renderCards(const CommandLine& line, const Settings& settings, const QString& requestedOutput,
                Run& run) {
    int status = cliexit::kDone;
    std::optional<Prepared> prepared =
        prepareCards(line, settings, requestedOutput, run, &status);
    if (!prepared)
        return status;
    return writeCards(line, settings, [&] { return std::move(prepared); }, run);
}

// With --copy-to and --output the cards are copied while their outputs are written. Their
// clips are loaded from the cards as the copy starts: FFmpeg reads each clip's headers (and
// the first packets it needs to describe the streams), never its picture and sound whole, and
// the times are those of the card's own files. They are planned as read from the first
// destination's copies, over each whole card in order, so names, numbers and joins are those
// a load of the copy would give. Each output then converts as soon as every file it reads is
// verified on a copy (see CopiedSources), while the rest is copied: the card's picture and
// sound are read once, by the copy, and never from a copy that was not verified.
int copyAndRewrap(const CommandLine& line, const Settings& settings, const QString& output,
                  Run& run) {
    QStringList folders;
    for (const QString& source : line.sources)
        folders << QDir::cleanPath(QDir::current().absoluteFilePath(source));
    const CardCopies planned = planCardCopies(folders, line.copyTo, line.sources);
    if (!planned.error.isEmpty()) {
        say("reelvane: --copy-to: " + planned.error + "; nothing was copied");
        return cliexit::kUsage;
    }
    QStringList readFrom;
    for (const OffloadPlan& plan : planned.plans)
        readFrom << plan.destinations.front();
    // The copy starts first and the cards are loaded meanwhile; the copies are made whatever
    // the load and the checks find: a card not rendered is still copied.
    OffloadOptions options;
    options.creator = {"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
    CardCopier copier(planned.plans, options);
    CopiesMade copies;
    int status = cliexit::kDone;
    bool prepared = false;
    const int rendered = writeCards(
        line, settings,
        [&] {
            std::optional<Prepared> cards =
                prepareCards(line, settings, output, run, &status, readFrom);
            prepared = cards.has_value();
            return cards;
        },
        run, &copier, &copies, output);
    if (copies.stopped || run.interrupted)
        return cliexit::kInterrupted;
    if (!prepared)
        return status == cliexit::kDone && copies.failed ? cliexit::kFailures : status;
    // A failed copy fails the run however the outputs went; a stop or a usage error says more.
    return copies.failed && rendered == cliexit::kDone ? cliexit::kFailures : rendered;
}

} // namespace

int commandLineMain(const QStringList& arguments) {
    const CommandLineParse parsed = parseCommandLine(arguments);
    if (!parsed.commandLine) {
        say("reelvane: " + parsed.error);
        say("");
        say(commandLineUsage());
        return cliexit::kUsage;
    }
    switch (parsed.commandLine->action) {
    case CommandLine::Action::Help:
        std::printf("%s", commandLineUsage().toLocal8Bit().constData());
        return cliexit::kDone;
    case CommandLine::Action::Version:
        std::printf("reelvane-cli %s\n", REELVANE_VERSION);
        return cliexit::kDone;
    case CommandLine::Action::Render:
        break;
    }
    return runCommandLine(*parsed.commandLine);
}

QString unheldArgument(int argc, char* argv[]) {
    // Qt reads arguments in the system's file-name encoding; bytes that are not of it come
    // out as U+FFFD, which names another folder.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            return QFile::decodeName(raw);
    }
    return QString();
}
