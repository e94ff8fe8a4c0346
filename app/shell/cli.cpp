// The command line: a second shell over the load and render cores. Asks nothing; the
// window's questions are options, and what it shows goes to standard error.
#include "app/shell/cli.h"

#include "app/shell/terminationwatcher.h"
#include "clips/cardloader.h"
#include "clips/cliprows.h"
#include "clips/collect.h"
#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/leftovers.h"
#include "render/outputplace.h"
#include "render/pending.h"
#include "render/progress.h"
#include "render/renderqueue.h"
#include "settings/keys.h"
#include "version.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <deque>
#include <memory>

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

// A setting the window adds when missing reads as on until then.
bool onUnlessOff(const Prefs& prefs, const char* key) {
    return !prefs.has(key) || prefs.on(key);
}

struct LoadedCard {
    QString folder;
    Cliplist clips;
    RenderSettings settings;
};

// What the shell is doing, so a termination signal knows what to stop.
struct Run {
    QEventLoop* loop = nullptr;
    RenderQueue* queue = nullptr;
    bool interrupted = false;
    bool toolFailed = false; // FFmpeg could not read the cards: no clip can be written
    QStringList skipped;     // clips of the cards that could not be loaded
    int outputsLeftOut = 0;  // files of the last card that are this program's outputs
};

// Loads one card as the window would, waiting on a local event loop. Empty with `error`
// set when the card gives no clips.
std::optional<Cliplist> loadCard(const QString& source, const Prefs& prefs,
                                 std::shared_ptr<StandIns>& standIns, Run& run, QString* error) {
    const std::optional<CardFiles> files =
        collectCard({source}, clipExtensions(), prefs.on(keys::sourceSub), standIns);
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
    CardLoader loader(prefs.str(keys::FFmpeg), prefs.str(keys::colorsystem));
    loader.setFFprobe(prefs.str(keys::FFprobe));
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
        *error = "FFmpeg did not work (" + native(prefs.str(keys::FFmpeg)) + "): " + failure;
        return std::nullopt;
    }
    run.outputsLeftOut = static_cast<int>(loader.outputsLeftOut().size());
    return loader.takeClips();
}

// The plan as --dry-run prints it: one block per output. True when an output would fail or
// be written with a finding.
bool printPlan(const std::vector<RenderCard>& cards, const QString& listFile) {
    bool findings = false;
    for (const RenderCard& card : cards) {
        const Cliplist& list = *card.clips;
        for (std::size_t index : pendingOutputs(list, card.settings.spanGoPro)) {
            const RenderPlan plan = planRender(list, index, card.settings, listFile);
            std::printf("%s -> %s\n", native(list[index].fullpath).toLocal8Bit().constData(),
                        native(plan.outputPath).toLocal8Bit().constData());
            if (!plan.error.isEmpty()) {
                std::printf("  cannot be rendered: %s\n", plan.error.toLocal8Bit().constData());
                findings = true;
                continue;
            }
            std::printf("  start %s at %s, reel %s\n", plan.timecode.toLocal8Bit().constData(),
                        plan.rate.toLocal8Bit().constData(),
                        plan.reel.section('=', 1).toLocal8Bit().constData());
            if (QFileInfo::exists(plan.outputPath))
                std::printf("  exists already: --skip-existing or --replace decides\n");
            for (int part = 1; part < plan.inputs.size(); ++part)
                std::printf("  joined: %s\n", native(plan.inputs[part]).toLocal8Bit().constData());
            // Why a clip that could have been joined was not.
            const Clipclass& clip = list[index];
            if (card.settings.spanGoPro && !clip.ismaster && !clip.joinNote.isEmpty())
                std::printf("  %s\n", clip.joinNote.toLocal8Bit().constData());
            for (const QString& finding : plan.findings)
                std::printf("  finding: %s\n", finding.toLocal8Bit().constData());
            findings = findings || !plan.findings.isEmpty();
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

// Names what a killed run left in the output folder and the temporary folder, and removes it
// when the run may replace or skip outputs.
void tidyLeftovers(const QString& output, const CommandLine& line) {
    const Leftovers leftovers = findLeftovers(output, QDir::tempPath());
    if (!leftovers.files.isEmpty() || !leftovers.folders.isEmpty()) {
        const bool remove = line.replace || line.skipExisting;
        say(QString("reelvane: left by a run that was stopped%1:\n%2")
                .arg(remove ? QString(", removed")
                            : QString(" (--replace or --skip-existing removes them)"),
                     leftoversText(leftovers)));
        if (remove)
            for (const QString& failure : removeLeftovers(leftovers))
                say("reelvane: " + failure);
    }
    if (!leftovers.recent.isEmpty() && !line.quiet)
        say("unfinished files changed in the last minutes, perhaps being written by another "
            "run (left alone):\n" +
            recentWorkText(leftovers));
}

// The outputs already on disk, as --replace and --skip-existing ask: the ones to leave as
// they are, or a stop (exit 2) naming those that can be neither replaced nor skipped.
std::optional<QStringList> settleExisting(const QStringList& existing, const QString& output,
                                          const CommandLine& line) {
    if (existing.isEmpty())
        return QStringList();
    if (!line.replace && !line.skipExisting) {
        say("reelvane: these outputs exist already; nothing was written (--skip-existing "
            "leaves those that match their recorded checksums, --replace replaces those the "
            "checksum history does not record):");
        for (const QString& path : existing)
            say("  " + native(path));
        return std::nullopt;
    }
    if (line.skipExisting && !line.quiet)
        say(QString("checking %1 existing %2 against the checksum history")
                .arg(existing.size())
                .arg(existing.size() == 1 ? "output" : "outputs"));
    const ExistingDecision decision = decideExisting(
        checkExistingOutputs(existing, output, line.skipExisting), line.replace, line.skipExisting);
    if (!decision.blocked.empty()) {
        say("reelvane: " + blockedExistingMessage(decision.blocked));
        return std::nullopt;
    }
    if (!line.quiet)
        for (const QString& path : decision.skip)
            say("skipped (matches its recorded checksum): " + native(path));
    return decision.skip;
}

} // namespace

int runCommandLine(const CommandLine& line) {
    Prefs stored;
    stored.loadprefsReadOnly(); // the window's file is read, never written
    const Prefs prefs = applyCommandLine(stored, line);
    const QString output = QDir::cleanPath(QDir::current().absoluteFilePath(line.output));
    if (QFileInfo(output).exists() && !QFileInfo(output).isDir()) {
        say("reelvane: --output " + native(line.output) + " is not a folder");
        return cliexit::kUsage;
    }

    Run run;
    TerminationWatcher watcher([&run] {
        run.interrupted = true;
        if (run.queue && run.queue->running())
            run.queue->stop(2000);
        else if (run.loop)
            run.loop->exit(1);
    });

    // Each card as if loaded in turn: its own source folder, reel and numbering.
    std::deque<LoadedCard> loaded;
    std::shared_ptr<StandIns> standIns;
    for (int i = 0; i < line.sources.size(); ++i) {
        const QString source = QDir::cleanPath(QDir::current().absoluteFilePath(line.sources[i]));
        QString error;
        std::optional<Cliplist> clips = loadCard(source, prefs, standIns, run, &error);
        if (run.interrupted)
            return cliexit::kInterrupted;
        if (!clips) {
            say("reelvane: " + error);
            // A broken FFmpeg is no fault of the command line: its clips failed.
            return run.toolFailed ? cliexit::kFailures : cliexit::kUsage;
        }
        Prefs card = prefs;
        card.set(keys::lastinputloc, QFileInfo(source).isDir() ? source : QFileInfo(source).path());
        card.set(keys::lastloc, output);
        if (line.reelFromFolder)
            card.set(keys::reelname, line.cardReels.value(i));
        for (const ClipRow& row : clipRows(*clips, RowSettings::fromPrefs(card)))
            (*clips)[row.index].newname = row.newname;
        loaded.push_back({source, std::move(*clips), RenderSettings::fromPrefs(card)});
        if (!line.quiet)
            say(QString("loaded %1: %2 %3%4")
                    .arg(native(source))
                    .arg(loaded.back().clips.size())
                    .arg(loaded.back().clips.size() == 1 ? "clip" : "clips")
                    .arg(run.outputsLeftOut == 0
                             ? QString()
                             : QString(" (%1 left out: outputs of this program)")
                                   .arg(run.outputsLeftOut)));
    }
    QStringList sourceFolders;
    for (const LoadedCard& card : loaded) {
        sourceFolders << (QFileInfo(card.folder).isDir() ? card.folder
                                                          : QFileInfo(card.folder).path());
        for (const Clipclass& clip : card.clips)
            sourceFolders << QFileInfo(clip.fullpath).path();
    }
    sourceFolders.removeDuplicates();
    if (const QString inside = outputInsideSource(output, sourceFolders); !inside.isEmpty()) {
        say("reelvane: " + inside);
        return cliexit::kUsage;
    }
    std::vector<RenderCard> cards;
    for (LoadedCard& card : loaded)
        cards.push_back({&card.clips, card.settings});

    RenderQueue queue;
    const RenderChecks checks = checkRender(cards, queue.listFile());
    if (!checks.collisions.empty() || !checks.replacements.empty()) {
        say("reelvane: " + collisionMessage(checks.collisions, checks.replacements));
        return cliexit::kUsage;
    }
    // A dry run stops where the run would, and says so with the same exit code.
    bool stop = false;
    if (!checks.mismatchedClips.isEmpty() &&
        line.onRateMismatch == CommandLine::OnRateMismatch::Stop) {
        say(QString("reelvane: %1 %2 not the camera's at the project rate %3; nothing was "
                    "written (--on-rate-mismatch render renders them as they are):")
                .arg(checks.mismatchedClips.size())
                .arg(checks.mismatchedClips.size() == 1 ? "clip's timecode is"
                                                        : "clips' timecodes are")
                .arg(checks.colorsystem == "0" ? QString("same") : checks.colorsystem));
        for (const LoadedCard& card : loaded)
            for (const Clipclass& clip : card.clips)
                if (checks.mismatchedClips.contains(clip.fullpath))
                    say("  " + native(clip.fullpath) + ": " +
                        rateMismatchText(clip, card.settings.colorsystem));
        stop = true;
    }
    if (line.dryRun) {
        // What the run would make of the outputs that exist already; nothing is touched.
        const std::optional<QStringList> skip = settleExisting(checks.existing, output, line);
        const bool findings = printPlan(cards, queue.listFile());
        if (stop || !skip)
            return cliexit::kUsage;
        return findings || !run.skipped.isEmpty() ? cliexit::kFailures : cliexit::kDone;
    }
    if (stop)
        return cliexit::kUsage;
    tidyLeftovers(output, line);
    const std::optional<QStringList> skip = settleExisting(checks.existing, output, line);
    if (!skip)
        return cliexit::kUsage;
    if (!QDir().mkpath(output)) {
        say("reelvane: the folder " + native(output) + " cannot be made; nothing was written");
        return cliexit::kUsage;
    }

    const bool progressLine = !line.quiet && stderrIsTerminal();
    int number = 0; // outputs started
    int ended = 0;  // outputs ended: the next one converts while the last one is checked
    const int count = checks.outputs - static_cast<int>(skip->size());
    QString current;
    bool lineOpen = false;
    auto endProgressLine = [&] {
        if (lineOpen)
            std::fprintf(stderr, "\r\033[K");
        lineOpen = false;
    };
    QObject::connect(&queue, &RenderQueue::outputStarted, [&](const RenderPlan& plan) {
        ++number;
        current = plan.clipName;
        // A clip that cannot be planned has no output; its end line says why.
        if (!line.quiet && plan.error.isEmpty())
            say(QString("[%1/%2] %3 -> %4")
                    .arg(number)
                    .arg(count)
                    .arg(plan.clipName, native(plan.outputPath)));
    });
    QObject::connect(&queue, &RenderQueue::progressLine, [&](const QString& text) {
        if (!progressLine || !text.left(8).contains("frame="))
            return;
        std::fprintf(stderr, "\r\033[K%s", workingOnText(current, text).toLocal8Bit().constData());
        std::fflush(stderr);
        lineOpen = true;
    });
    QObject::connect(&queue, &RenderQueue::outputFinished,
                     [&](const RenderPlan& plan, const OutputResult& result) {
                         endProgressLine();
                         ++ended;
                         const bool bad = result.status != OutputResult::Status::Verified &&
                                          !(result.status == OutputResult::Status::Written &&
                                            result.reasons.isEmpty());
                         if (line.quiet && !bad)
                             return;
                         QString text = QString("[%1/%2] %3: %4")
                                            .arg(ended)
                                            .arg(count)
                                            .arg(plan.clipName, resultWord(result));
                         if (!result.reasons.isEmpty())
                             text += " (" + result.reasons.join("; ") + ")";
                         say(text);
                         if (result.status == OutputResult::Status::Failed)
                             for (const QString& tail : result.tail)
                                 say("  ffmpeg: " + tail);
                     });
    QObject::connect(&queue, &RenderQueue::recordWaiting, [&](const QString& holder) {
        endProgressLine();
        if (!line.quiet)
            say("waiting for " + holder + " to finish writing the folder's checksum history");
    });
    QObject::connect(&queue, &RenderQueue::recordStarted, [&] {
        endProgressLine();
        if (!line.quiet)
            say("writing the report and checksums");
    });
    QEventLoop loop;
    QObject::connect(&queue, &RenderQueue::finished, &loop, [&] { loop.quit(); });

    RenderQueue::Options options;
    options.tools = {prefs.str(keys::FFmpeg), prefs.str(keys::FFprobe),
                     onUnlessOff(prefs, kVerifyOutputKey)};
    options.writeRecord = line.report && onUnlessOff(prefs, keys::writeReport);
    options.logPath.clear(); // the window's log of its last render stays its own
    options.skippedAtLoad = run.skipped;
    options.skip = *skip;
    run.queue = &queue;
    if (!queue.start(cards, output, options)) {
        say("reelvane: nothing to render");
        return cliexit::kUsage;
    }
    if (queue.running())
        loop.exec();
    run.queue = nullptr;
    endProgressLine();

    const RenderSummary& summary = queue.summary();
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
    // A clip that could not even be loaded was not written either.
    const bool allGood = summary.failed.isEmpty() && summary.findings.isEmpty() &&
                         summary.skippedAtLoad.isEmpty() && summary.unverified.isEmpty() &&
                         summary.recordError.isEmpty() && summary.written == summary.planned;
    return allGood ? cliexit::kDone : cliexit::kFailures;
}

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
