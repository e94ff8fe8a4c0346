#include "render/writebehind.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

struct WriteBehindSync::State {
    std::string path;
    Pace pace;
    std::chrono::steady_clock::time_point due; // the next look at the file
    bool stopped = false;
    bool done = false; // the last sync after the stop is made; the watcher has let it go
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

#ifndef Q_OS_WIN
// The one thread that watches every file being written, while there are any.
class Watcher {
public:
    static Watcher& instance() {
        static Watcher* watcher = new Watcher; // lives as long as the program: the thread may
        return *watcher;                       // still be ending when statics are torn down
    }

    std::mutex mutex; // guards every State and this object
    std::condition_variable done;

    void add(const std::shared_ptr<WriteBehindSync::State>& state) {
        std::lock_guard<std::mutex> lock(mutex);
        state->due = std::chrono::steady_clock::now() + state->pace.interval;
        m_files.push_back({state, std::make_shared<WatchedFile>(state->path)});
        m_changed = true;
        if (!m_running) {
            m_running = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_all();
    }

    void changed() {
        m_changed = true;
        m_wake.notify_all();
    }

private:
    struct Watched {
        std::shared_ptr<WriteBehindSync::State> state;
        std::shared_ptr<WatchedFile> file; // only the watcher's thread touches it
    };

    // Syncs when at least `least` bytes more have been written since the last sync.
    static bool syncGrowth(WatchedFile& file, long long least) {
        const int fd = file.current();
        struct stat now = {};
        if (fd < 0 || ::fstat(fd, &now) != 0 || now.st_size - file.synced() < least)
            return false;
        syncData(fd);
        file.synced() = now.st_size;
        return true;
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (m_files.empty() &&
                !m_wake.wait_for(lock, std::chrono::seconds(2), [&] { return !m_files.empty(); })) {
                m_running = false;
                return;
            }
            Clock::time_point next = Clock::time_point::max();
            for (const Watched& watched : m_files)
                next = std::min(next, watched.state->stopped ? Clock::now() : watched.state->due);
            m_wake.wait_until(lock, next, [&] { return m_changed; });
            m_changed = false;
            // The files due now are looked at without the lock, as copies: a sync may take a
            // while, and a file added meanwhile may move the list.
            struct Look {
                Watched watched;
                bool last; // the writer has ended: the last look
                bool synced = false;
            };
            std::vector<Look> looks;
            const Clock::time_point now = Clock::now();
            for (const Watched& watched : m_files)
                if (watched.state->stopped || watched.state->due <= now)
                    looks.push_back({watched, watched.state->stopped});
            lock.unlock();
            for (Look& look : looks) {
                // Once the writer has ended, what is left goes too (a file of any size that
                // was synced here before), while the caller checks and names the file.
                WatchedFile& file = *look.watched.file;
                const long long step = look.watched.state->pace.step;
                look.synced = syncGrowth(file, look.last ? (file.synced() > 0 ? 1 : step) : step);
            }
            lock.lock();
            for (const Look& look : looks) {
                WriteBehindSync::State& state = *look.watched.state;
                if (look.synced)
                    ++state.syncs;
                state.due = Clock::now() + state.pace.interval;
                if (look.last)
                    state.done = true;
            }
            m_files.erase(std::remove_if(m_files.begin(), m_files.end(),
                                         [](const Watched& w) { return w.state->done; }),
                          m_files.end());
            done.notify_all();
        }
    }

    std::vector<Watched> m_files;
    std::condition_variable m_wake;
    bool m_changed = false;
    bool m_running = false;
};
#endif

} // namespace

WriteBehindSync::WriteBehindSync(const QString& path, Pace pace)
    : m_state(std::make_shared<State>()) {
    m_state->path = QFile::encodeName(path).toStdString();
    m_state->pace = pace;
#ifndef Q_OS_WIN
    Watcher::instance().add(m_state);
#else
    m_state->stopped = m_state->done = true;
#endif
}

WriteBehindSync::~WriteBehindSync() {
    stopAndWait();
}

void WriteBehindSync::stopAndWait() {
    stop();
#ifndef Q_OS_WIN
    Watcher& watcher = Watcher::instance();
    std::unique_lock<std::mutex> lock(watcher.mutex);
    watcher.done.wait(lock, [&] { return m_state->done; });
#endif
}

void WriteBehindSync::stop() {
#ifndef Q_OS_WIN
    Watcher& watcher = Watcher::instance();
    std::lock_guard<std::mutex> lock(watcher.mutex);
    if (m_state->stopped)
        return;
    m_state->stopped = true;
    watcher.changed();
#endif
}

int WriteBehindSync::syncs() const {
#ifndef Q_OS_WIN
    std::lock_guard<std::mutex> lock(Watcher::instance().mutex);
#endif
    return m_state->syncs;
}
