#pragma once

#include <QString>

#include <chrono>
#include <memory>

// Moves a file another program is writing (FFmpeg's output) to the disk while it grows, so
// the sync once the file is finished has only its last part left to wait for. A large
// output's sync otherwise starts from nothing written and holds up the record of the last
// output for as long as the whole file takes to reach the disk.
//
// Every `interval` it syncs the file's data when at least `step` bytes more have been written
// since its last sync; a small output is never synced here at all. On Linux such a sync only
// starts the writing (sync_file_range), elsewhere it is a full sync. Once stopped (the writer
// has ended), it syncs what is left of a file it synced before, without the caller waiting. A
// file that does not exist yet is looked for again, and one replaced under the same name is
// followed. It only ever syncs: the file is never written, and a sync that fails changes
// nothing (the sync after the file is finished still decides). On Windows it does nothing.
//
// Every file being watched shares one thread, which ends a while after the last file is
// done: a thread started and ended for every output cost more than the watching itself.
class WriteBehindSync {
public:
    struct Pace {
        std::chrono::milliseconds interval{10};
        long long step = 4LL << 20;
    };

    WriteBehindSync(const QString& path, Pace pace);
    explicit WriteBehindSync(const QString& path) : WriteBehindSync(path, Pace{}) {}
    ~WriteBehindSync(); // stops, and waits for a sync under way

    WriteBehindSync(const WriteBehindSync&) = delete;
    WriteBehindSync& operator=(const WriteBehindSync&) = delete;

    // Stops syncing without waiting: a sync under way, and the last one, finish on the
    // object's own thread.
    void stop();
    // Stops, and waits for the last sync to end.
    void stopAndWait();
    // How many syncs were made so far.
    int syncs() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
