#include "render/writebehind.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <string>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

struct WriteBehindSync::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    int syncs = 0;
};

namespace {

#ifndef Q_OS_WIN
// The file at `path` as last opened: followed when the name comes to mean another file.
class WatchedFile {
public:
    explicit WatchedFile(std::string path) : m_path(std::move(path)) {}
    ~WatchedFile() { closeFile(); }
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    // The descriptor of the file the name means now, or -1 while there is none.
    int current() {
        struct stat named = {};
        if (::stat(m_path.c_str(), &named) != 0) {
            closeFile();
            return -1;
        }
        if (m_fd >= 0 && (named.st_ino != m_inode || named.st_dev != m_device))
            closeFile();
        if (m_fd < 0) {
            m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            m_inode = named.st_ino;
            m_device = named.st_dev;
            m_syncedSize = 0;
        }
        return m_fd;
    }
    // The file's size at its last sync.
    long long& synced() { return m_syncedSize; }

private:
    void closeFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::string m_path;
    int m_fd = -1;
    ino_t m_inode = 0;
    dev_t m_device = 0;
    long long m_syncedSize = 0;
};

// Sends what of the file is not on the disk yet on its way there. On Linux it only starts the
// writing: no wait, no journal commit and no flush of the drive's cache, which a full sync of
// a growing file would pay for at every step, with FFmpeg's writes stalled behind it. The sync
// once the file is finished waits for all of it and flushes once.
void syncData(int fd) {
#ifdef Q_OS_LINUX
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); // 0 bytes: to the end of the file
#else
    ::fsync(fd);
#endif
}
#endif

} // namespace

WriteBehindSync::WriteBehindSync(const QString& path, Pace pace)
    : m_state(std::make_shared<State>()) {
#ifndef Q_OS_WIN
    m_thread = std::thread([state = m_state, name = QFile::encodeName(path).toStdString(), pace] {
        WatchedFile file(name);
        // Syncs when at least `least` bytes more have been written since the last sync.
        const auto syncGrowth = [&](long long least) {
            const int fd = file.current();
            struct stat now = {};
            if (fd < 0 || ::fstat(fd, &now) != 0 || now.st_size - file.synced() < least)
                return false;
            syncData(fd);
            file.synced() = now.st_size;
            return true;
        };
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;) {
            const bool stopped =
                state->wake.wait_for(lock, pace.interval, [&] { return state->stopped; });
            lock.unlock();
            // Once the writer has ended, what is left goes too (a file of any size that was
            // synced here before), while the caller checks and names the file.
            const bool synced = syncGrowth(stopped ? (file.synced() > 0 ? 1 : pace.step)
                                                   : pace.step);
            lock.lock();
            if (synced)
                ++state->syncs;
            if (stopped)
                break;
        }
    });
#else
    Q_UNUSED(path);
    Q_UNUSED(pace);
#endif
}

WriteBehindSync::~WriteBehindSync() {
    stopAndWait();
}

void WriteBehindSync::stopAndWait() {
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBehindSync::stop() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->wake.notify_all();
}

int WriteBehindSync::syncs() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->syncs;
}
