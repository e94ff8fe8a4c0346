#include "render/outputhasher.h"

#include "render/filesync.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <future>

OutputHasher::OutputHasher() {
    m_pool.setMaxThreadCount(1); // one after another, in order: one disk, one cache
    m_pool.setExpiryTimeout(-1);
    // The syncs beside the checksums, on a thread kept for the render.
    m_syncPool.setMaxThreadCount(1);
    m_syncPool.setExpiryTimeout(-1);
}

OutputHasher::~OutputHasher() {
    stop();
    m_pool.waitForDone();
    m_syncPool.waitForDone();
}

void OutputHasher::add(const QString& path, Finisher finish) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_pool.start([this, absolute, finish = std::move(finish)] { hash(absolute, finish); });
}

void OutputHasher::stop() {
    m_stopped = true; // the files still waiting pass through at once
}

OutputHasher::Done OutputHasher::wait() {
    m_pool.waitForDone();
    QMutexLocker lock(&m_mutex);
    return m_done;
}

void OutputHasher::hash(const QString& path, const Finisher& finish) {
    if (m_stopped) {
        if (finish)
            finish(path, Hashed{std::nullopt, "stopped", true});
        return;
    }
    // Size and time are read before the file is read: a change while it is hashed then shows
    // as a different time when the checksum is used.
    const QFileInfo info(path);
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    // The sync waits on the disk and the checksum reads the cache: both at once. A file that
    // is to be moved has its name synced where it ends up.
    auto syncing = std::make_shared<std::promise<QString>>();
    std::future<QString> synced = syncing->get_future();
    m_syncPool.start([syncing, path, moved = bool(finish)] {
        syncing->set_value(moved ? syncFileContentsToDisk(path) : syncFileToDisk(path));
    });
    Hashed hashed;
    const std::optional<quint64> checksum =
        xxh64OfFile(path, &hashed.error, [this](qint64) { return !m_stopped; });
    const QString syncError = synced.get();
    if (!syncError.isEmpty())
        hashed.error = syncError;
    else if (checksum)
        hashed.checksum = KnownChecksum{size, modified, *checksum};
    hashed.stopped = m_stopped;
    if (hashed.stopped)
        hashed.checksum.reset();
    const Kept kept = finish ? finish(path, hashed) : Kept{path, hashed.error};
    if (kept.path.isEmpty() || hashed.stopped)
        return;
    const QString listed = QFileInfo(kept.path).absoluteFilePath();
    QMutexLocker lock(&m_mutex);
    if (hashed.checksum && kept.error.isEmpty())
        m_done.checksums[listed] = *hashed.checksum;
    else
        m_done.errors[listed] = kept.error.isEmpty() ? hashed.error : kept.error;
}
