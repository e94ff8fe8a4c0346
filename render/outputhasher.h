#pragma once

#include "render/filehash.h"

#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>

// Writes finished outputs to the disk and takes their checksums on a thread of its own while
// the render goes on, one file at a time in the order they are given (the sync of a file
// beside its checksum): the file is still in the system's cache then, and the record at the
// end of the render only has to write.
class OutputHasher {
public:
    OutputHasher();
    ~OutputHasher(); // stops, and waits for the file being hashed

    OutputHasher(const OutputHasher&) = delete;
    OutputHasher& operator=(const OutputHasher&) = delete;

    // `recorded`, when given, runs on the hasher's thread once the file is synced and hashed,
    // with its checksum; what it returns, when not "", is the file's error.
    using Recorder = std::function<QString(const QString& path, const KnownChecksum& checksum)>;
    void add(const QString& path, Recorder recorded = {});
    // Files not yet done are left undone; the one being hashed stops.
    void stop();
    bool stopped() const { return m_stopped; }

    struct Done {
        KnownChecksums checksums;
        std::map<QString, QString> errors; // by absolute path: why it could not be synced or hashed
    };
    // Waits until every file given so far is done (or left by stop()). Any thread may call it.
    Done wait();

private:
    void hash(const QString& path, const Recorder& recorded);

    QThreadPool m_pool;
    std::atomic_bool m_stopped{false};
    QMutex m_mutex; // guards m_done
    Done m_done;
};
