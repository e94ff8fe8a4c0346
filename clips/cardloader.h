#pragma once

#include "clips/clipclass.h"
#include "clips/standins.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ProbeRunner;
class QLockFile;
class QTemporaryDir;

// What a load of one card (a folder, or files dropped together) will probe.
struct CardFiles {
    QString folder;      // the card's source folder
    QStringList paths;   // the clips, sorted; stand-ins for names Qt cannot hold
    QStringList skipped; // clips left out: no stand-in could be made
};

// Collects the clips `namelist` names. `standIns` is made when a name needs one and kept by
// the caller while any record may name it. None when `namelist` names no folder or file.
std::optional<CardFiles> collectCard(const QStringList& namelist, const QStringList& extlist,
                                     bool subfolders, std::shared_ptr<StandIns>& standIns);

// Probes a card's clips and builds their records, without a window: each record is added
// as its probe arrives (in path order), and at the end the joined runs are found.
class CardLoader : public QObject {
    Q_OBJECT

public:
    // `colorsystem` is the project rate code ("0": each clip's own rate).
    CardLoader(const QString& ffmpeg, const QString& colorsystem, QObject* parent = nullptr);
    ~CardLoader() override;

    // The FFprobe that describes clips a batched probe cannot tell apart; by default the one
    // beside FFmpeg.
    void setFFprobe(const QString& ffprobe) { m_ffprobe = ffprobe; }

    void start(const QStringList& paths);
    bool running() const { return m_running; }
    const Cliplist& clips() const { return m_clips; }
    Cliplist takeClips() { return std::move(m_clips); }
    // The paths not yet probed.
    QStringList pathsStillToLoad() const;
    // Files that carry this program's mark: earlier outputs, never loaded as clips.
    const QStringList& outputsLeftOut() const { return m_outputsLeftOut; }

signals:
    // clips()[index] was just built.
    void clipLoaded(std::size_t index);
    // Every clip is listed and its joins are marked.
    void finished();
    // FFmpeg did not work; no more clips come.
    void failed(const QString& reason);

private:
    void probed(int index, const QString& text);
    // What each probe reads: a clip's path, or the byte-joined files of one recording.
    QStringList probeInputs();

    QString m_ffmpeg;
    QString m_ffprobe;
    QString m_colorsystem;
    QStringList m_paths;
    Cliplist m_clips;
    QStringList m_outputsLeftOut;
    int m_probed = 0;
    // Whether each path continues the one before it byte for byte, and the first path of
    // each probe.
    std::vector<bool> m_continues;
    std::vector<int> m_probeFirst;
    // The list files of byte-joined recordings, while their probes may read them.
    std::unique_ptr<QTemporaryDir> m_listFolder;
    std::unique_ptr<QLockFile> m_listFolderInUse;
    ProbeRunner* m_runner = nullptr;
    bool m_running = false;
};
