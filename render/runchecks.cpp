#include "render/runchecks.h"

#include "render/keptcheck.h"
#include "render/outputplace.h"

#include <QDir>
#include <QFileInfo>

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
                planned.push_back({card.clips[output.parts.front()].fullpath, output.outputPath});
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
    const QStringList existing = existingOutputs(planned);
    const bool answered = answers.existing && (answers.existing->replace || answers.existing->skip);
    if (!existing.isEmpty()) {
        if (!answers.existing) {
            RunCheck ask;
            ask.kind = RunCheck::Kind::Ask;
            ask.topic = RunCheck::Topic::ExistingOutputs;
            ask.text = replaceQuestion(existing);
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
            checkExistingOutputs(existing, input.outputFolder, answer.skip, input.hashProgress),
            answer.replace, answer.skip);
        if (!decision.blocked.empty()) {
            QStringList blocked;
            for (const ExistingOutput& output : decision.blocked)
                blocked << output.path;
            RunCheck blockedStop = stop(RunCheck::Topic::ExistingOutputs,
                                        blockedExistingMessage(decision.blocked), blocked);
            blockedStop.leftovers = go.leftovers;
            return blockedStop;
        }
        go.skip = decision.skip;
    }
    // What a stopped render left goes once the user has said what becomes of existing
    // outputs; otherwise it is only named.
    if (answered && !input.dryRun &&
        (!go.leftovers.files.isEmpty() || !go.leftovers.folders.isEmpty())) {
        go.leftoverFailures = removeLeftovers(go.leftovers);
        go.leftoversRemoved = true;
    }
    return go;
}
