#pragma once

#include "render/filehash.h"

#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <optional>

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

    struct Hashed {
        std::optional<KnownChecksum> checksum; // none when the file could not be read or synced
        QString error;
        bool stopped = false; // the hasher was stopped: nothing was read
    };
    // Where a file is once `finish` has had it, and its error ("" for none); a file with no
    // path is none of the render's any more and is not listed.
    struct Kept {
        QString path;
        QString error;
    };
    // Runs on the hasher's thread once the file's content is synced and hashed (or at once,
    // with `stopped`, when the hasher was stopped), and may move it: the file is then listed
    // under the path it returns. Without one, the file's name is synced with it.
    using Finisher = std::function<Kept(const QString& path, const Hashed& hashed)>;
    void add(const QString& path, Finisher finish = {});
    // The file being hashed stops; files not yet done are not read, though each one's
    // `finish` still runs (with `stopped`).
    void stop();
    bool stopped() const { return m_stopped; }

    struct Done {
        KnownChecksums checksums;
        std::map<QString, QString> errors; // by absolute path: why it could not be synced or hashed
    };
    // Waits until every file given so far is done (or left by stop()). Any thread may call it.
    Done wait();

private:
    void hash(const QString& path, const Finisher& finish);

    QThreadPool m_pool;
    QThreadPool m_syncPool;
    std::atomic_bool m_stopped{false};
    QMutex m_mutex; // guards m_done
    Done m_done;
};
