#include "clips/spanned.h"

#include "clips/bytejoin.h"
#include "clips/clippath.h"
#include "timecode/framerate.h"
#include "timecode/timecode.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Cameras stamp whole seconds, and some stamp a chapter when its file is opened, a moment
// after the last one was closed.
constexpr double kRecordingSlack = 2.0;

// A container's duration runs to the end of its longest track, and cameras end a chapter's
// sound on a whole AAC frame (21 ms at 48 kHz), often one or two past the last picture.
constexpr double kSoundRunOn = 0.05;

// Timecode labels start again after 24 hours, whatever the rate.
constexpr double kLabelDay = 86400.0;

qint64 floorMod(qint64 a, qint64 b) {
    const qint64 m = a % b;
    return m < 0 ? m + b : m;
}

double foldIntoDay(double seconds) {
    const double folded = std::fmod(seconds, kLabelDay);
    return folded < 0 ? folded + kLabelDay : folded;
}

// How far apart two times of day are, the shorter way round the day.
double apartInDay(double a, double b) {
    const double d = foldIntoDay(a - b);
    return std::min(d, kLabelDay - d);
}

// The seconds of day a timecode's label reads: "01:00:00:15" at 30 is 3600.5, whatever the
// real time at a 1000/1001 rate. Labels are what runs on from one chapter to the next, so
// clips of different rates are looked up by them.
double labelSeconds(const Timecode& tc) {
    const Timecode::Parts p = tc.frames_to_tc(tc.frames);
    const double within = tc.fraction_frame ? p.frames : p.frames / tc._int_framerate;
    return p.hours * 3600.0 + p.minutes * 60.0 + p.seconds + within;
}

// What the detection knows of one clip's place in time.
struct Stamp {
    QString problem;           // why it joins nothing, after "it" ("has no timecode"); "" if none
    QString rate;              // the code its frames are counted at
    bool frameAccurate = true; // false for a timecode in fractions of a second
    qint64 start = 0;          // frames
    qint64 length = 0;         // frames, from the container's duration
    qint64 day = 1;            // frames in one day of labels
    qint64 runOn = 0;          // frames the sound may run on past the picture
    double startLabel = 0;     // seconds of day, as labelled
    double endLabel = 0;
};

Stamp stampOf(const Clipclass& clip) {
    Stamp s;
    if (!clip.tc.contains(':')) {
        s.problem = "has no timecode";
        return s;
    }
    if (!clip.dur || !(*clip.dur > 0)) {
        s.problem = "has no known duration";
        return s;
    }
    const double seconds =
        clip.containerSeconds && *clip.containerSeconds > 0 ? *clip.containerSeconds : *clip.dur;
    for (const QString& rate : {clip.ownRate, clip.fps}) {
        try {
            const Timecode start(rate, clip.tc);
            s.rate = rate;
            s.frameAccurate = !start.fraction_frame;
            s.start = start.frames;
            s.day = start.framesPerDay();
            s.length = start.float_to_frames(seconds);
            s.runOn = static_cast<qint64>(std::ceil(kSoundRunOn * rateValue(rate).value_or(0)));
            s.startLabel = labelSeconds(start);
            s.endLabel = labelSeconds(Timecode::fromFrames(rate, start.frames + s.length));
            if (s.day > 0)
                return s;
        } catch (const TimecodeError&) {
        }
    }
    s = Stamp();
    s.problem = "has a timecode that cannot be counted at its frame rate";
    return s;
}

// The clips of one folder run that have a timecode, by their start's label folded into one
// day, so the clips starting near an end are found without looking at every later clip: a
// card of thousands of clips in one folder made that scan the slowest part of a load.
class StartIndex {
public:
    explicit StartIndex(std::vector<std::pair<double, std::size_t>> all) {
        std::sort(all.begin(), all.end());
        for (const auto& [start, j] : all) {
            if (m_starts.empty() || m_starts.back().start != start)
                m_starts.push_back({start, {}});
            m_starts.back().positions.push_back(j);
        }
    }

    // Every clip after `after` whose start lies less than one second from `end`, in order.
    std::vector<std::size_t> near(double end, std::size_t after) const {
        std::vector<std::size_t> found;
        if (!std::isfinite(end))
            return found;
        const double t = foldIntoDay(end);
        // A little wider than a second either way; the exact test decides.
        const auto look = [&](double from, double to) {
            auto it = std::lower_bound(m_starts.begin(), m_starts.end(), from,
                                       [](const Start& s, double v) { return s.start < v; });
            for (; it != m_starts.end() && it->start <= to; ++it) {
                if (!(apartInDay(end, it->start) < 1.0))
                    continue;
                auto j = std::upper_bound(it->positions.begin(), it->positions.end(), after);
                found.insert(found.end(), j, it->positions.end());
            }
        };
        look(t - 1.5, t + 1.5);
        if (t < 1.5)
            look(kLabelDay + t - 1.5, kLabelDay);
        if (t > kLabelDay - 1.5)
            look(0, t + 1.5 - kLabelDay);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    struct Start {
        double start;                       // seconds of day, as labelled
        std::vector<std::size_t> positions; // in list order
    };
    std::vector<Start> m_starts;
};

QString spanText(double seconds) {
    const double s = std::abs(seconds);
    if (s < 120)
        return QString("%1 s").arg(std::llround(s));
    if (s < 7200)
        return QString("%1 min").arg(std::llround(s / 60));
    return QString("%1 h").arg(std::llround(s / 3600));
}

QString rateText(const QString& code) {
    QString rate = code;
    rate.remove(QLatin1Char('d'), Qt::CaseInsensitive);
    return rate + " fps";
}

// "it starts 25 frames after A_0001.MP4 ends"; whole minutes or hours for long gaps.
QString gapText(qint64 gap, const QString& rate, const QString& previous) {
    const double fps = rateValue(rate).value_or(25);
    const qint64 n = std::abs(gap);
    const QString amount =
        n < fps * 60 ? QString("%1 frame%2").arg(n).arg(n == 1 ? "" : "s") : spanText(n / fps);
    return QString("it starts %1 %2 %3 ends").arg(amount, gap > 0 ? "after" : "before", previous);
}

// How `f` would continue `e`: why not (in words, "" when it can), and how far its start is
// from `e`'s end in frames.
struct Verdict {
    QString why;
    qint64 gap = 0;
    bool withinFrame = false;
};

Verdict judge(const Clipclass& e, const Stamp& se, const Clipclass& f, const Stamp& sf) {
    Verdict v;
    const QString previous = e.fn;
    const std::optional<ExactRate> re = exactRate(se.rate), rf = exactRate(sf.rate);
    if (!re || !rf || !(*re == *rf)) {
        v.why =
            QString("it runs at %1, %2 at %3").arg(rateText(sf.rate), previous, rateText(se.rate));
        return v;
    }
    const bool dropE = se.rate.contains('d', Qt::CaseInsensitive);
    const bool dropF = sf.rate.contains('d', Qt::CaseInsensitive);
    if (dropE != dropF) {
        v.why = dropF ? QString("its timecode counts drop frame, %1's does not").arg(previous)
                      : QString("%1's timecode counts drop frame, its does not").arg(previous);
        return v;
    }
    v.why = kindDifference(e.kind, f.kind);
    if (v.why.isEmpty())
        v.why = cameraDifference(e.camera, f.camera);
    if (v.why.isEmpty())
        v.why =
            namingMismatch(e.fn.isEmpty() ? e.fullpath : e.fn, f.fn.isEmpty() ? f.fullpath : f.fn);
    if (!v.why.isEmpty())
        return v;
    if (se.frameAccurate && sf.frameAccurate) {
        v.gap = floorMod(sf.start - (se.start + se.length) + se.day / 2, se.day) - se.day / 2;
        if (v.gap > 1 || v.gap < -(1 + se.runOn)) {
            v.why = gapText(v.gap, se.rate, previous);
            return v;
        }
        v.withinFrame = std::abs(v.gap) <= 1;
    } else {
        const double apart = apartInDay(se.endLabel, sf.startLabel);
        if (!(apart < 1.0)) {
            v.why = QString("it starts %1 from where %2 ends").arg(spanText(apart), previous);
            return v;
        }
        if (!cameraNameOf(e.fn.isEmpty() ? e.fullpath : e.fn)) {
            v.why = "its timecode is not frame-accurate, and no camera naming says it is the "
                    "next part of " +
                    previous;
            return v;
        }
    }
    if (e.recorded && f.recorded)
        v.why = recordingMismatch(*e.recorded, *e.dur, *f.recorded, *f.dur);
    return v;
}

// A clip that could follow another: `from` ends where `to` starts.
struct Link {
    std::size_t from;
    std::size_t to;
    bool sameFamily;
    bool withinFrame;
};

// The one link to take out of those that meet at a clip: the only one; else the only one
// within a frame; else, among the nearest, the only one within the naming family; none where
// that leaves a tie.
std::optional<Link> chosen(const std::vector<Link>& links) {
    if (links.size() == 1)
        return links.front();
    std::vector<Link> pool;
    for (const Link& l : links)
        if (l.withinFrame)
            pool.push_back(l);
    if (pool.size() == 1)
        return pool.front();
    if (pool.empty())
        pool = links;
    std::optional<Link> pick;
    for (const Link& l : pool) {
        if (!l.sameFamily)
            continue;
        if (pick)
            return std::nullopt;
        pick = l;
    }
    return pick;
}

bool sameLink(const std::optional<Link>& a, const Link& b) {
    return a && a->from == b.from && a->to == b.to;
}

} // namespace

QString familyOf(const QString& fileName) {
    if (const std::optional<CameraName> name = cameraNameOf(fileName);
        name && name->scheme == QLatin1String("GoPro"))
        return "GoPro " + name->recording;
    const QString stem = clippath::stemOf(fileName).toUpper();
    static const QRegularExpression digits("\\d+");
    QString family = stem;
    family.replace(digits, "#");
    return family;
}

std::optional<CameraName> cameraNameOf(const QString& fileName) {
    const QString stem = clippath::stemOf(fileName).toUpper();
    const QString suffix = clippath::suffixOf(fileName).toLower();
    // GoPro: two letters (GH AVC, GX HEVC, GS/GL MAX, GP older chapters), the chapter and the
    // file number; the first part of an older recording is GOPR and its file number.
    static const QRegularExpression chapter("^(G[HXSLP])(\\d\\d)(\\d{4})$");
    static const QRegularExpression first("^GOPR(\\d{4})$");
    if (const QRegularExpressionMatch m = chapter.match(stem); m.hasMatch())
        return CameraName{"GoPro", m.captured(1), m.captured(3), m.captured(2).toInt()};
    if (const QRegularExpressionMatch m = first.match(stem); m.hasMatch())
        return CameraName{"GoPro", "GP", m.captured(1), 0};
    // AVCHD numbers the files of its STREAM folder with five digits.
    static const QRegularExpression avchd("^\\d{5}$");
    if ((suffix == QLatin1String(".mts") || suffix == QLatin1String(".m2ts")) &&
        avchd.match(stem).hasMatch())
        return CameraName{"AVCHD", QString(), QString(), stem.toInt()};
    return std::nullopt;
}

QString namingMismatch(const QString& previous, const QString& next) {
    const std::optional<CameraName> a = cameraNameOf(previous);
    const std::optional<CameraName> b = cameraNameOf(next);
    if (!a && !b)
        return QString();
    const QString before = clippath::nameOf(previous);
    if (!b || (a && a->scheme != b->scheme))
        return QString("it is not named as the %1 part after %2").arg(a->scheme, before);
    if (!a)
        return QString("it is named as a %1 part, %2 is not").arg(b->scheme, before);
    if (a->scheme == QLatin1String("GoPro")) {
        if (a->recording != b->recording)
            return QString("by GoPro's naming it is a new recording (file %1), not a chapter of %2")
                .arg(b->recording, before);
        if (a->letters != b->letters || b->part != a->part + 1)
            return QString("by GoPro's naming it is not the chapter after %1").arg(before);
        return QString();
    }
    if (b->part != a->part + 1)
        return QString("by AVCHD's numbering it is not the file after %1").arg(before);
    return QString();
}

QString recordingMismatch(double previous, double previousSeconds, double next,
                          double nextSeconds) {
    // Stamped at its own start (at the previous one's end), at its own end, or every part
    // with the recording's start.
    const double afterEnd = next - (previous + previousSeconds);
    if (std::abs(afterEnd) <= kRecordingSlack ||
        std::abs(next - nextSeconds - previous) <= kRecordingSlack ||
        std::abs(next - previous) <= kRecordingSlack)
        return QString();
    if (afterEnd > 0)
        return "recorded " + spanText(afterEnd) + " after the previous take ended";
    return "recorded " + spanText(afterEnd) + " before the previous take ended";
}

void checkspanned(Cliplist& list) {
    std::vector<QString> folders;
    std::vector<Stamp> stamps;
    std::vector<QString> families;
    folders.reserve(list.size());
    stamps.reserve(list.size());
    families.reserve(list.size());
    for (Clipclass& clip : list) {
        clip.spanned = false;
        clip.ismaster = false;
        clip.xtraclips.clear();
        clip.joinNote.clear();
        folders.push_back(clippath::folderOf(clip.fullpath));
        stamps.push_back(stampOf(clip));
        families.push_back(familyOf(clip.fn.isEmpty() ? clip.fullpath : clip.fn));
    }

    std::vector<std::vector<Link>> into(list.size()), outOf(list.size());
    // Why the nearest candidate was not joined, and how far (label seconds) it was.
    std::vector<QString> missed(list.size());
    std::vector<double> missedApart(list.size(), kLabelDay);
    std::vector<bool> firstOfFolder(list.size(), false);

    // Joining looks only within one run of clips from the same folder.
    for (std::size_t from = 0; from < list.size();) {
        std::size_t to = from + 1;
        while (to < list.size() && folders[to] == folders[from])
            ++to;
        firstOfFolder[from] = true;
        std::vector<std::pair<double, std::size_t>> starts;
        for (std::size_t j = from; j < to; ++j)
            if (stamps[j].problem.isEmpty())
                starts.emplace_back(foldIntoDay(stamps[j].startLabel), j);
        const StartIndex index(std::move(starts));
        for (std::size_t i = from; i + 1 < to; ++i) {
            if (!stamps[i].problem.isEmpty())
                continue;
            for (std::size_t j : index.near(stamps[i].endLabel, i)) {
                const Verdict v = judge(list[i], stamps[i], list[j], stamps[j]);
                if (!v.why.isEmpty()) {
                    const double apart = apartInDay(stamps[i].endLabel, stamps[j].startLabel);
                    if (apart < missedApart[j]) {
                        missed[j] = v.why;
                        missedApart[j] = apart;
                    }
                    continue;
                }
                const Link link{i, j, families[i] == families[j], v.withinFrame};
                outOf[i].push_back(link);
                into[j].push_back(link);
            }
        }
        from = to;
    }

    // A link holds when each of its two clips would choose it.
    std::vector<std::optional<std::size_t>> next(list.size()), previous(list.size());
    for (std::size_t j = 0; j < list.size(); ++j) {
        const std::optional<Link> in = chosen(into[j]);
        if (in && sameLink(chosen(outOf[in->from]), *in)) {
            next[in->from] = j;
            previous[j] = in->from;
        }
    }

    for (std::size_t i = 0; i < list.size(); ++i) {
        Clipclass& clip = list[i];
        if (clip.continuesBytes) {
            // Part of its recording's file, whatever timecodes say.
            clip.joinNote = byteJoinNote(list, i);
            continue;
        }
        if (previous[i]) {
            clip.joinNote = "joined to " + list[*previous[i]].fn;
            continue;
        }
        if (next[i]) {
            for (std::optional<std::size_t> k = next[i]; k; k = next[*k]) {
                clip.xtraclips.push_back(*k);
                list[*k].spanned = true;
            }
            clip.ismaster = true;
            clip.joinNote = QString("joined: first of %1 parts").arg(clip.xtraclips.size() + 1);
            continue;
        }
        if (!stamps[i].problem.isEmpty()) {
            clip.joinNote = "not joined: it " + stamps[i].problem;
        } else if (into[i].size() > 1 && !chosen(into[i])) {
            QStringList names;
            for (const Link& l : into[i])
                names << list[l.from].fn;
            clip.joinNote = "not joined: it could continue " + names.join(" or ");
        } else if (const std::optional<Link> in = chosen(into[i])) {
            // Its clip continues in another one, or could continue in several.
            const std::optional<Link> out = chosen(outOf[in->from]);
            clip.joinNote = out ? QString("not joined: %1 continues in %2")
                                      .arg(list[in->from].fn, list[out->to].fn)
                                : QString("not joined: %1 could continue in several clips")
                                      .arg(list[in->from].fn);
        } else if (!missed[i].isEmpty()) {
            clip.joinNote = "not joined: " + missed[i];
        } else if (!firstOfFolder[i]) {
            // Nothing ended near its start: say how it stands to the clip before it.
            const Clipclass& before = list[i - 1];
            QString why = stamps[i - 1].problem.isEmpty()
                              ? judge(before, stamps[i - 1], clip, stamps[i]).why
                              : before.fn + " before it " + stamps[i - 1].problem;
            clip.joinNote =
                "not joined: " + (why.isEmpty() ? "it does not continue " + before.fn : why);
        }
    }
}
