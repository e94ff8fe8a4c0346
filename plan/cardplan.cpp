#include "plan/cardplan.h"

#include "clips/bytejoin.h"
#include "clips/clippath.h"
#include "clips/cliprows.h"
#include "clips/ratecheck.h"
#include "clips/standins.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString notAvailable = QStringLiteral("NA");

std::optional<StartTimecode>
tryStart(StartTimecode (*make)(const Clipclass&, const QString&, const Settings&),
         const Clipclass& clip, const QString& rate, const Settings& settings, QString* error) {
    try {
        return make(clip, rate, settings);
    } catch (const TimecodeError& e) {
        *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

// The clips that go into the output of list[index], in playing order: the clip, then the
// ticked continuations by path, as the camera numbers them.
std::vector<std::size_t> partsOf(const Cliplist& list, std::size_t index, bool join) {
    std::vector<std::size_t> followers;
    // A continuation written alone before (joining was off then) is not written again.
    if (join)
        for (std::size_t extra : list[index].xtraclips)
            if (extra < list.size() && list[extra].included && !list[extra].render_done)
                followers.push_back(extra);
    std::sort(followers.begin(), followers.end(),
              [&](std::size_t a, std::size_t b) { return list[a].fullpath < list[b].fullpath; });
    followers.insert(followers.begin(), index);
    // Files a recording runs on into byte for byte go with it, whatever the joining setting:
    // alone they are no clip.
    std::vector<std::size_t> parts;
    for (std::size_t part : followers) {
        parts.push_back(part);
        for (std::size_t more : byteParts(list, part))
            parts.push_back(more);
    }
    return parts;
}

// The first clip of the run `index` continues.
std::optional<std::size_t> runOwner(const Cliplist& list, std::size_t index) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<std::size_t>& extra = list[i].xtraclips;
        if (std::find(extra.begin(), extra.end(), index) != extra.end())
            return i;
    }
    return std::nullopt;
}

// The output's folder below the output folder: the source's subfolders below the source
// folder when they are mirrored. A clip that does not lie below it goes flat, so no output
// ever lands outside the chosen folder.
QString mirroredFolder(const Clipclass& clip, const Settings& settings) {
    if (!settings.retainSub || settings.lastinputloc.isEmpty())
        return QString();
    // A stand-in for a name Qt cannot hold mirrors the real clip's subfolder.
    const QString folder = QFileInfo(shownPath(clip.fullpath)).absolutePath();
    const QString relative = QDir(settings.lastinputloc).relativeFilePath(folder);
    if (relative.startsWith("..") || QDir::isAbsolutePath(relative) || relative == ".")
        return QString();
    return QDir::cleanPath(relative);
}

// The output of list[index]; `start` is its written start, or the reason it has none.
OutputPlan planOutput(const Cliplist& list, std::size_t index, const Settings& settings,
                      const QString& fileName, const std::optional<StartTimecode>& start,
                      const QString& noStart) {
    const Clipclass& clip = list[index];
    OutputPlan out;
    out.parts = partsOf(list, index, settings.spanGoPro);
    out.clipName = clip.fn;
    out.fileName = fileName;
    out.folder = mirroredFolder(clip, settings);
    const QDir outputFolder(settings.lastloc);
    out.outputPath = QDir::cleanPath(
        outputFolder.filePath(out.folder.isEmpty() ? fileName : out.folder + "/" + fileName));
    out.rate = planRate(clip, settings);
    out.reel = settings.reelname.isEmpty() ? clip.creationdate : settings.reelname;
    out.audioCodec = settings.forceSound ? "pcm_s24le" : "copy";
    out.silent = !clip.streams.empty() &&
                 std::none_of(clip.streams.begin(), clip.streams.end(), [](const SourceStream& s) {
                     return s.kind == SourceStream::Kind::Audio;
                 });
    out.verify = settings.verifyOutput;
    out.done = clip.render_done;
    out.duration = clip.dur;
    for (std::size_t part = 1; part < out.parts.size(); ++part) {
        // Its time is in the duration of the file it continues, probed as one stream.
        if (list[out.parts[part]].continuesBytes)
            continue;
        const std::optional<double>& more = list[out.parts[part]].dur;
        if (out.duration && more)
            *out.duration += *more;
        else
            out.duration.reset();
    }

    if (clip.streams.empty() && out.rate == QLatin1String("unknown")) {
        // FFmpeg listed nothing in it at load, so no rate is known: a timecode message would
        // only hide why.
        out.error =
            clip.unreadable.isEmpty() ? QString("not a video FFmpeg can read") : clip.unreadable;
        return out;
    }
    if (!start) {
        out.error = QString("its timecode cannot be worked out at frame rate \"%1\" (%2)")
                        .arg(out.rate, noStart);
        return out;
    }
    out.start = *start;
    if (start->finding)
        out.findings << start->note;
    if (nameTooLong(out.outputPath))
        out.error = "name too long for the file system";
    return out;
}

} // namespace

QString planRate(const Clipclass& clip, const Settings& settings) {
    return countingRate(clip, settings.colorsystem);
}

bool nameTooLong(const QString& path) {
    const QFileInfo fi(path);
    // The name FFmpeg writes to first is the longer one (see OutputTask::reserveWorkPath).
    const QString work = fi.completeBaseName() + ".XXXXXX.partial." +
                         (fi.suffix().isEmpty() ? QString("mov") : fi.suffix());
#ifdef Q_OS_WIN
    return work.size() > 255;
#else
    return QFile::encodeName(work).size() > 255;
#endif
}

std::vector<std::size_t> CardPlan::pending() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (!outputs[i].done)
            out.push_back(i);
    return out;
}

Planner::Planner(Settings settings) {
    m_plan.settings = std::move(settings);
}

void Planner::expectRows(const QStringList& paths) {
    m_widths = numberWidths(paths, m_plan.settings.retainSub);
}

void Planner::setCards(std::vector<PlannedCard> cards) {
    for (PlannedCard& card : cards)
        card.folder = QDir::cleanPath(card.folder);
    m_cards = std::move(cards);
}

const PlannedCard* Planner::cardOf(const Clipclass& clip) const {
    // The deepest folder holding it, should one card lie inside another.
    const QString path = QDir::cleanPath(shownPath(clip.fullpath));
    const PlannedCard* found = nullptr;
    for (const PlannedCard& card : m_cards)
        if (path.startsWith(card.folder + '/') &&
            (!found || card.folder.size() > found->folder.size()))
            found = &card;
    return found;
}

const ClipRow* Planner::next(const Cliplist& list, std::size_t index) {
    const Clipclass& clip = list.at(index);
    const PlannedCard* card = cardOf(clip);
    Settings settings = m_plan.settings;
    if (card) {
        settings.lastinputloc = card->folder;
        if (!card->reel.isEmpty())
            settings.reelname = card->reel;
    }
    // A continuation goes into its run's output while that is still to come; once the run's
    // first clip was written alone, it is an output of its own.
    const std::optional<std::size_t> owner =
        clip.spanned && settings.spanGoPro ? runOwner(list, index) : std::nullopt;
    if (clip.spanned && settings.spanGoPro && !(owner && list[*owner].render_done)) {
        m_plan.notRendered.push_back({index, NotRendered::Why::Continues,
                                      "continues " +
                                          (owner ? list[*owner].fn : QString("another clip")) +
                                          " and is joined to its output"});
        return nullptr;
    }

    if (clip.continuesBytes)
        return continuationRow(list, index);

    // A clip left out takes no number, so the outputs are numbered without gaps.
    const QString folder = clippath::folderOf(clip.fullpath);
    if (!clip.included) {
    } else if (settings.retainSub && folder != m_lastFolder) {
        m_lastFolder = folder;
        m_number = 1;
    } else {
        ++m_number;
    }

    ClipRow row;
    row.index = index;
    row.filename = clip.fn;
    if (card)
        row.card = QDir(card->folder).dirName();
    const QString rate = planRate(clip, settings);
    row.fps = rate;
    if (ownRateDiffers(clip, settings.colorsystem))
        row.fps += QString::fromUtf8(" \u2260 ") + clip.ownRate;
    QStringList rateNotes;
    for (const QString& note : {rateMismatchText(clip, settings.colorsystem),
                                nonStandardRateText(clip, settings.colorsystem)})
        if (!note.isEmpty())
            rateNotes << note;
    const QString mismatch = rateNotes.join('\n');
    row.rateMismatch = !mismatch.isEmpty();
    row.tooltip = timeSourceText(clip) + (mismatch.isEmpty() ? QString() : "\n" + mismatch);
    row.failure = clip.lastFailure;
    // A clip FFmpeg read but gave no rate of its own is counted at the project rate; its row
    // says so rather than look like any other.
    row.rateUnknown = !unreadableAtLoad(clip) && clip.ownRate == QLatin1String("unknown");
    if (row.rateUnknown && rate != QLatin1String("unknown")) {
        row.fps += " ?";
        row.tooltip += "\nFFmpeg gave no frame rate for this clip: it is counted at " + rate +
                       " fps. Check it plays at that rate before rendering.";
    } else if (row.rateUnknown) {
        row.tooltip += "\nFFmpeg gave no frame rate for this clip: choose a project rate in "
                       "the Setup menu to count its timecodes.";
    }

    // Both timecodes as they would be written; the settings choose one.
    QString cameraWhy;
    QString clockWhy;
    const std::optional<StartTimecode> camera =
        tryStart(cameraStart, clip, rate, settings, &cameraWhy);
    const std::optional<StartTimecode> clock =
        tryStart(clockStart, clip, rate, settings, &clockWhy);
    row.inUse = settings.timeForTC ? StartFrom::CreationTime
                : camera           ? camera->from
                                   : StartFrom::CameraTimecode;
    if (!clip.tc.contains(':') && row.inUse == StartFrom::CreationTime)
        row.tc = clip.tc; // "no TC", as it has always read when it is not what is written
    else
        row.tc = camera ? camera->text : notAvailable;
    row.creationTime = clock ? clock->text : notAvailable;
    if (!settings.timeForTC && camera)
        row.tcTooltip = camera->note;

    const int width = m_row < m_widths.size() ? m_widths[m_row] : 3;
    ++m_row;
    row.included = clip.included;
    row.unreadable = unreadableAtLoad(clip);
    row.unreadableWhy = clip.unreadable;
    if (clip.included) {
        const QString name = outputName(clip.fullpath, m_number, settings, width);
        row.newname = name;
        row.output = m_plan.outputs.size();
        m_plan.outputs.push_back(planOutput(list, index, settings, name,
                                            settings.timeForTC ? clock : camera,
                                            settings.timeForTC ? clockWhy : cameraWhy));
    } else if (row.unreadable) {
        m_plan.notRendered.push_back(
            {index, NotRendered::Why::Unreadable,
             "FFmpeg cannot read it" +
                 (clip.unreadable.isEmpty() ? QString() : " (" + clip.unreadable + ")")});
    } else {
        m_plan.notRendered.push_back({index, NotRendered::Why::Unticked, "left out (unticked)"});
    }

    row.duration = notAvailable;
    std::optional<double> total = clip.dur;
    if (row.output)
        total = m_plan.outputs.back().duration;
    else if (total && settings.spanGoPro)
        for (std::size_t extra : clip.xtraclips)
            if (extra < list.size() && list[extra].dur)
                *total += *list[extra].dur;
    row.durationUnknown = !total && !unreadableAtLoad(clip);
    if (row.durationUnknown)
        row.tooltip += "\nFFmpeg gave no duration for this clip: its length is unknown until "
                       "it is rendered.";
    if (total) {
        try {
            row.duration = Timecode::fromSeconds(rate, *total).toString();
        } catch (const TimecodeError&) {
        }
    }
    if (settings.spanGoPro && !clip.xtraclips.empty()) {
        const std::size_t more = clip.xtraclips.size();
        row.filename += QString(" +%1 %2").arg(more).arg(more == 1 ? "part" : "parts");
        row.tooltip += "\n" + partsText(list, index, rate);
    } else if (!clip.joinNote.isEmpty()) {
        row.tooltip += "\n" + clip.joinNote;
    }
    m_plan.rows.push_back(std::move(row));
    return &m_plan.rows.back();
}

const ClipRow* Planner::continuationRow(const Cliplist& list, std::size_t index) {
    const Clipclass& clip = list[index];
    const QString note = byteJoinNote(list, index);
    m_plan.notRendered.push_back({index, NotRendered::Why::Continues, note});
    ++m_row;
    ClipRow row;
    row.index = index;
    row.filename = clip.fn;
    row.partOf = byteHead(list, index);
    row.tooltip = note;
    // The output that takes it: the last one planned before it whose parts hold it.
    for (std::size_t o = m_plan.outputs.size(); o-- > 0;) {
        const std::vector<std::size_t>& parts = m_plan.outputs[o].parts;
        if (std::find(parts.begin(), parts.end(), index) != parts.end()) {
            row.output = o;
            row.newname = m_plan.outputs[o].fileName;
            break;
        }
    }
    row.included = row.output.has_value();
    m_plan.rows.push_back(std::move(row));
    return &m_plan.rows.back();
}

CardPlan planCard(const Cliplist& list, const Settings& settings) {
    Planner planner(settings);
    planner.expectRows(shownPaths(list, settings));
    for (std::size_t i = 0; i < list.size(); ++i)
        planner.next(list, i);
    return planner.takePlan();
}
