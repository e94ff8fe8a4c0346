/*
 * Turns the paths of a card into clip records by running FFmpeg probes over them. probeInputs()
 * folds byte-joined files into one input, so a probe's number is not a path's index: m_probeFirst
 * leads from one to the other, and m_continues tells how many paths the probe covers. probed()
 * reads both as each answer arrives, so they must not change while a run is going. Joins between
 * clips are looked for once the whole list stands, just before finished() is emitted.
 */
#include "clips/cardloader.h"

#include "clips/bytejoin.h"
#include "clips/clipbuild.h"
#include "clips/clipkind.h"
#include "clips/clippath.h"
#include "clips/collect.h"
#include "clips/creationdate.h"
#include "clips/failurereason.h"
#include "clips/mdpm.h"
#include "clips/probeparse.h"
#include "clips/proberunner.h"
#include "clips/rawnames.h"
#include "clips/spanned.h"
#include "clips/tempfolder.h"

#include <QDir>
#include <QLockFile>
#include <QTemporaryDir>

std::optional<CardFiles> collectCard(const QStringList& namelist, const QStringList& extlist,
                                     bool subfolders, std::shared_ptr<StandIns>& standIns) {
    const std::optional<QString> folder = sourceFolder(namelist);
    if (!folder)
        return std::nullopt;
    const std::vector<RawNamedFile> raw = collectRawNamed(namelist, extlist, subfolders);
    if (!raw.empty() && !standIns)
        standIns = std::make_shared<StandIns>();
    const LoadPaths found =
        withStandIns(collectClips(namelist, extlist, subfolders), raw, standIns.get());
    return CardFiles{*folder, found.paths, found.skipped};
}

CardLoader::CardLoader(const QString& ffmpeg, const QString& colorsystem, QObject* parent)
    : QObject(parent), m_ffmpeg(ffmpeg), m_colorsystem(colorsystem) {}

// Defined here, where QTemporaryDir and QLockFile are complete types: the header only declares
// them, and unique_ptr needs the full type to delete its object.
CardLoader::~CardLoader() = default;

void CardLoader::start(const QStringList& paths) {
    m_paths = paths;
    m_clips.clear();
    m_outputsLeftOut.clear();
    m_probed = 0;
    m_running = true;
    // Deleting the old runner also drops its connections, so a load that was cut short cannot add
    // records to the list just cleared.
    delete m_runner;
    m_runner = new ProbeRunner(m_ffmpeg, probeInputs(), this);
    if (!m_ffprobe.isEmpty())
        m_runner->setFFprobe(m_ffprobe);
    connect(m_runner, &ProbeRunner::probed, this, &CardLoader::probed);
    connect(m_runner, &ProbeRunner::finished, this, [this] {
        // Joins are marked before the signal, as its slots may read them from clips(). m_running
        // is cleared first too, so running() already says false there.
        checkspanned(m_clips);
        m_running = false;
        emit finished();
    });
    connect(m_runner, &ProbeRunner::failed, this, [this](const QString& reason) {
        m_running = false;
        emit failed(reason);
    });
    m_runner->start();
}

QStringList CardLoader::probeInputs() {
    m_continues = findByteContinuations(m_paths);
    m_probeFirst.clear();
    QStringList inputs;
    // Each turn takes one recording: a path and the paths flagged after it. Flags 0, 1, 1, 0 give
    // two inputs, a list of paths 0 to 2 and path 3 alone, and m_probeFirst becomes 0, 3.
    for (int i = 0; i < m_paths.size(); ++i) {
        int end = i + 1;
        while (end < m_paths.size() && m_continues[static_cast<std::size_t>(end)])
            ++end;
        QString input = m_paths.at(i);
        if (end - i > 1) {
            const std::optional<QString> text = byteListText(m_paths.mid(i, end - i));
            if (!m_listFolder) {
                m_listFolder =
                    std::make_unique<QTemporaryDir>(QDir::temp().filePath("reelvane-XXXXXX"));
                if (m_listFolder->isValid())
                    m_listFolderInUse = markTempFolderInUse(m_listFolder->path());
            }
            const QString listFile =
                m_listFolder->filePath(QString("recording-%1.txt").arg(m_probeFirst.size()));
            if (text && m_listFolder->isValid() && writeByteList(listFile, *text).isEmpty()) {
                input = byteJoinUrl(listFile);
            } else {
                // Without its list the files are read one by one, as before.
                for (int k = i + 1; k < end; ++k)
                    m_continues[static_cast<std::size_t>(k)] = false;
                // With the flags cleared and the end drawn back, the next turn starts at i + 1 and
                // gives that file a probe of its own.
                end = i + 1;
            }
        }
        m_probeFirst.push_back(i);
        inputs << input;
        i = end - 1;
    }
    return inputs;
}

QStringList CardLoader::pathsStillToLoad() const {
    return m_running ? m_paths.mid(m_probed) : QStringList();
}

void CardLoader::probed(int probe, const QString& text) {
    const int index = m_probeFirst.at(static_cast<std::size_t>(probe));
    const QString& path = m_paths.at(index);
    int end = index + 1;
    while (end < m_paths.size() && m_continues[static_cast<std::size_t>(end)])
        ++end;
    // Counts paths, not probes: after a probe that covers paths 0 to 2 it is 3, so
    // pathsStillToLoad() starts at path 3. It is set before the return below, so outputs left out
    // count as probed too.
    m_probed = end;
    ClipSources sources;
    sources.probe = parseProbe(text);
    if (sources.probe.ourOutput) {
        m_outputsLeftOut << m_paths.mid(index, end - index);
        return;
    }
    // FFmpeg shows no timecode for AVCHD: the camera keeps it in the video stream. The probe
    // has just read the file's start, so this reads from the cache.
    if (!sources.probe.tc.contains(':') && mdpm::isTransportStreamName(path))
        sources.camera = mdpm::readFile(path);
    // The sample table says the rate the pictures were recorded at; MTS files have none.
    sources.samples = readSampleDurations(path);
    sources.quicktimeDate = quicktimeCreationDate(text);
    sources.containerDate = containerCreationDate(text);
    sources.files = fileTimes(path);
    Clipclass clip = describeClip(path, sources, m_colorsystem);
    clip.kind = clipKindOf(text);
    clip.camera = cameraIdentityOf(text);
    // The camera's own date where it keeps one, else the container's: file times say when a
    // file was copied, not when it was recorded, so they play no part in joining.
    if (clip.timeSource == TimeSource::Camera && clip.cameraOffset)
        clip.recorded = clip.time - *clip.cameraOffset;
    else if (const std::optional<QDateTime> made = containerCreationTime(text))
        clip.recorded = made->toMSecsSinceEpoch() / 1000.0;
    if (sources.probe.streams.empty() && sources.probe.rate == QLatin1String("unknown")) {
        // The reason is sought over all files of the recording, as any of them may be why the
        // joined input gave nothing.
        QString reason = failureReason(text, m_paths.mid(index, end - index));
        // FFmpeg before 5 has no "concatf:" to read a recording's files as one.
        if (end - index > 1 && text.contains("Protocol not found"))
            reason = "this FFmpeg cannot read a recording split across files; FFmpeg 5 or "
                     "later can";
        clip.unreadable = reason.isEmpty() ? "not a video FFmpeg can read" : reason;
    }
    m_clips.push_back(std::move(clip));
    // Kept as an index: the push_back calls below may move the records, which would leave a
    // reference dangling.
    const std::size_t first = m_clips.size() - 1;
    emit clipLoaded(first);
    // The rest of a byte-joined recording: listed with it, known only as its parts.
    for (int k = index + 1; k < end; ++k) {
        // A part has no probe of its own, so it takes rate and kind from the first record. Its
        // duration stays empty, as the first record's probe covers the whole recording.
        Clipclass part;
        part.fullpath = m_paths.at(k);
        part.fn = clippath::nameOf(part.fullpath);
        part.fps = m_clips[first].fps;
        part.ownRate = m_clips[first].ownRate;
        part.kind = m_clips[first].kind;
        part.continuesBytes = true;
        m_clips.push_back(std::move(part));
        emit clipLoaded(m_clips.size() - 1);
    }
}
