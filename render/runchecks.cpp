#include "render/runchecks.h"

#include "clips/failurereason.h"
#include "render/keptcheck.h"
#include "render/mhlhistory.h"
#include "render/outputplace.h"
#include "render/outputrecord.h"
#include "version.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>

namespace {

RunCheck stop(RunCheck::Topic topic, const QString& text, const QStringList& details = {}) {
    RunCheck check;
    check.kind = RunCheck::Kind::Stop;
    check.topic = topic;
    check.text = text;
    check.details = details;
    return check;
}

} // namespace

QStringList cardFolders(const std::vector<RenderCard>& cards) {
    QStringList folders;
    for (const RenderCard& card : cards) {
        if (!card.plan.settings.lastinputloc.isEmpty())
            folders << card.plan.settings.lastinputloc;
        for (const Clipclass& clip : card.clips)
            folders << QFileInfo(clip.fullpath).path();
    }
    folders.removeDuplicates();
    return folders;
}

RunCheck checkClips(const std::vector<RenderCard>& cards, const RunAnswers& answers) {
    RateMismatches rates;
    QStringList mismatched;
    QString colorsystem;
    int outputs = 0;
    for (const RenderCard& card : cards) {
        colorsystem = card.plan.settings.colorsystem;
        outputs += static_cast<int>(card.plan.pending().size());
        const RateMismatches found = writtenRateMismatches(card.clips, card.plan, &mismatched);
        rates.clips += found.clips;
        for (const QString& rate : found.ownRates)
            if (!rates.ownRates.contains(rate))
                rates.ownRates << rate;
    }
    if (outputs == 0)
        return stop(RunCheck::Topic::NothingToRender, "No clips loaded!");

    if (rates.clips > 0) {
        if (!answers.renderMismatchedRates) {
            RunCheck ask;
            ask.kind = RunCheck::Kind::Ask;
            ask.topic = RunCheck::Topic::RateMismatch;
            ask.text = rateQuestion(rates, colorsystem);
            ask.details = mismatched;
            ask.rates = rates;
            ask.colorsystem = colorsystem;
            return ask;
        }
        if (!*answers.renderMismatchedRates) {
            RunCheck declined = stop(RunCheck::Topic::Declined,
                                     "Nothing rendered: the clips' own frame rates differ from "
                                     "the project rate",
                                     mismatched);
            declined.rates = rates;
            declined.colorsystem = colorsystem;
            return declined;
        }
    }
    RunCheck go;
    go.outputs = outputs;
    return go;
}

namespace {
// Retires the folder's checksum history for outputs to be replaced, and carries the record of
// the outputs that stay into the new one.
QString startNewHistory(const QString& folder, const QStringList& replace,
                        const std::function<bool(qint64)>& progress, QString* superseded) {
    const MhlCreator creator{"Reelvane", REELVANE_VERSION, QSysInfo::machineHostName()};
    QSet<QString> leaving;
    for (const QString& path : replace)
        leaving.insert(QDir::cleanPath(QDir(folder).relativeFilePath(QFileInfo(path).absoluteFilePath())));
    const MhlSuperseded result = supersedeMhlHistory(
        folder, replace, creator, QDateTime::currentDateTimeUtc(),
        [&](qint64 done) { return !progress || progress(done); }, {},
        [&](const QString&) {
            const OutputRecords old = readOutputRecords(folder);
            std::vector<OutputRecord> kept;
            for (const auto& [path, record] : old.outputs)
                if (!leaving.contains(path))
                    kept.push_back(record);
            const QString error = writeOutputRecords(folder, kept);
            if (!error.isEmpty())
                return error;
            // A claim of a render that still runs beside this one stays its own.
            for (const auto& [path, claim] : old.claims)
                if (claimIsLive(claim) && !old.outputs.count(path))
                    appendOutputClaim(folder, claim);
            return QString();
        });
    *superseded = result.supersededFolder;
    return result.error;
}
} // namespace

RunCheck checkRun(const RunInput& input, const RunAnswers& answers) {
    const std::vector<RenderCard>& cards = *input.cards;
    const RunCheck clips = checkClips(cards, answers);
    if (clips.kind != RunCheck::Kind::Go)
        return clips;
    std::vector<PlannedOutput> planned;
    QStringList sources;
    for (const RenderCard& card : cards) {
        for (const std::size_t o : card.plan.pending()) {
            const OutputPlan& output = card.plan.outputs[o];
            if (output.error.isEmpty())
                planned.push_back({card.clips[output.parts.front()].fullpath, output.outputPath,
                                   plannedFacts(card.clips, output)});
        }
        for (const Clipclass& clip : card.clips)
            sources << clip.fullpath;
    }

    const QString inside = outputInsideSource(input.outputFolder, input.sourceFolders);
    if (!inside.isEmpty())
        return stop(RunCheck::Topic::OutputInsideSource, inside);

    const std::vector<Collision> collisions = findCollisions(planned);
    const std::vector<Collision> replacements = findSourceReplacements(planned, sources);
    if (!collisions.empty() || !replacements.empty())
        return stop(RunCheck::Topic::Collisions, collisionMessage(collisions, replacements));

    RunCheck go = clips;
    go.leftovers = findLeftovers(input.outputFolder, QDir::tempPath());
    // A stopped run's temporary folders hold only its own lists and stand-ins, and no run
    // uses them any more: they go at once, whatever becomes of the outputs.
    if (!input.dryRun && !go.leftovers.folders.isEmpty()) {
        Leftovers folders;
        folders.folders = go.leftovers.folders;
        go.leftoverFailures = removeLeftovers(folders);
        go.leftovers.folders.clear();
    }
    QStringList existing;
    for (const ExistingOutput& found : checkExistingOutputs(planned, input.outputFolder, false))
        existing << found.path;
    const bool answered = answers.existing && (answers.existing->replace || answers.existing->skip);
    if (!existing.isEmpty()) {
        if (!answers.existing) {
            RunCheck ask;
            ask.kind = RunCheck::Kind::Ask;
            ask.topic = RunCheck::Topic::ExistingOutputs;
            ask.newFolder = freeSiblingFolder(input.outputFolder);
            ask.text = replaceQuestion(existing, ask.newFolder);
            ask.details = existing;
            ask.leftovers = go.leftovers;
            return ask;
        }
        if (!answered) {
            RunCheck kept = stop(RunCheck::Topic::Declined,
                                 "Nothing rendered: the existing files were kept", existing);
            kept.leftovers = go.leftovers;
            return kept;
        }
        const RunAnswers::Existing& answer = *answers.existing;
        const ExistingDecision decision = decideExisting(
            checkExistingOutputs(planned, input.outputFolder, answer.skip, input.hashProgress),
            answer.replace, answer.skip);
        if (!decision.blocked.empty()) {
            QStringList blocked;
            for (const ExistingOutput& output : decision.blocked)
                blocked << output.path;
            RunCheck blockedStop = stop(RunCheck::Topic::ExistingOutputs,
                                        blockedExistingMessage(decision.blocked), blocked);
            blockedStop.leftovers = go.leftovers;
            blockedStop.newFolder = freeSiblingFolder(input.outputFolder);
            return blockedStop;
        }
        go.skip = decision.skip;
        go.replace = decision.replace;
        go.newHistory = decision.newHistory;
        if (decision.newHistory && !input.dryRun) {
            const QString error = startNewHistory(input.outputFolder, decision.replace,
                                                  input.hashProgress, &go.supersededHistory);
            if (!error.isEmpty()) {
                RunCheck failed = stop(RunCheck::Topic::ExistingOutputs,
                                       "Nothing rendered: a new checksum history could not be "
                                       "started for the outputs to replace: " +
                                           writeErrorText(error),
                                       decision.replace);
                failed.leftovers = go.leftovers;
                return failed;
            }
        }
    }
    // What a stopped render left goes once the user has said what becomes of existing
    // outputs; otherwise it is only named.
    if (answered && !input.dryRun &&
        (!go.leftovers.files.isEmpty() || !go.leftovers.folders.isEmpty())) {
        go.leftoverFailures << removeLeftovers(go.leftovers);
        go.leftoversRemoved = true;
    }
    return go;
}
