#include "render/outputhasher.h"

#include "render/filesync.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <future>

OutputHasher::OutputHasher() {
    m_pool.setMaxThreadCount(1); // one after another, in order: one disk, one cache
    m_pool.setExpiryTimeout(-1);
}

OutputHasher::~OutputHasher() {
    stop();
    m_pool.waitForDone();
}

void OutputHasher::add(const QString& path, Recorder recorded) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_pool.start([this, absolute, recorded = std::move(recorded)] { hash(absolute, recorded); });
}

void OutputHasher::stop() {
    m_stopped = true;
    m_pool.clear();
}

OutputHasher::Done OutputHasher::wait() {
    m_pool.waitForDone();
    QMutexLocker lock(&m_mutex);
    return m_done;
}

void OutputHasher::hash(const QString& path, const Recorder& recorded) {
    if (m_stopped)
        return;
    // Size and time are read before the file is read: a change while it is hashed then shows
    // as a different time when the checksum is used.
    const QFileInfo info(path);
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    // The sync waits on the disk and the checksum reads the cache: both at once. The file is
    // listed only once both have ended.
    std::future<QString> synced = std::async(std::launch::async, [path] {
        return syncFileToDisk(path);
    });
    QString error;
    std::optional<quint64> checksum =
        xxh64OfFile(path, &error, [this](qint64) { return !m_stopped; });
    const QString syncError = synced.get();
    if (!syncError.isEmpty()) {
        error = syncError;
        checksum.reset();
    }
    if (m_stopped)
        return;
    if (checksum && recorded) {
        error = recorded(path, {size, modified, *checksum});
        if (!error.isEmpty())
            checksum.reset();
    }
    QMutexLocker lock(&m_mutex);
    if (checksum)
        m_done.checksums[path] = {size, modified, *checksum};
    else
        m_done.errors[path] = error;
}
