#include "clips/cardloader.h"

#include "clips/clipbuild.h"
#include "clips/clipkind.h"
#include "clips/collect.h"
#include "clips/creationdate.h"
#include "clips/failurereason.h"
#include "clips/mdpm.h"
#include "clips/probeparse.h"
#include "clips/proberunner.h"
#include "clips/rawnames.h"
#include "clips/spanned.h"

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

CardLoader::~CardLoader() = default;

void CardLoader::start(const QStringList& paths) {
    m_paths = paths;
    m_clips.clear();
    m_outputsLeftOut.clear();
    m_probed = 0;
    m_running = true;
    delete m_runner;
    m_runner = new ProbeRunner(m_ffmpeg, paths, this);
    if (!m_ffprobe.isEmpty())
        m_runner->setFFprobe(m_ffprobe);
    connect(m_runner, &ProbeRunner::probed, this, &CardLoader::probed);
    connect(m_runner, &ProbeRunner::finished, this, [this] {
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

QStringList CardLoader::pathsStillToLoad() const {
    return m_running ? m_paths.mid(m_probed) : QStringList();
}

void CardLoader::probed(int index, const QString& text) {
    const QString& path = m_paths.at(index);
    m_probed = index + 1;
    ClipSources sources;
    sources.probe = parseProbe(text);
    if (sources.probe.ourOutput) {
        m_outputsLeftOut << path;
        return;
    }
    // FFmpeg shows no timecode for AVCHD: the camera keeps it in the video stream. The probe
    // has just read the file's start, so this reads from the cache.
    if (!sources.probe.tc.contains(':') && mdpm::isTransportStreamName(path))
        sources.camera = mdpm::readFile(path);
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
        const QString reason = failureReason(text, {path});
        clip.unreadable = reason.isEmpty() ? "not a video FFmpeg can read" : reason;
    }
    m_clips.push_back(std::move(clip));
    emit clipLoaded(m_clips.size() - 1);
}
