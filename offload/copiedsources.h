#pragma once

#include "offload/offloadcopy.h"
#include "offload/offloadplan.h"
#include "render/sourcegate.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A rewrap that reads the copies of cards while they are being made. Its clips are loaded
// from the cards and planned on the first destination's copies (see clipsOnCopy); each output
// then starts as soon as every file it reads is verified there, while the copy of the next
// files goes on.

// What each destination holds verified so far of every card, kept by the copy's threads and
// read by the render queue as its gate: an output reads the first destination that lost
// none of its files, once that one has verified them all. A destination that failed is
// read only where no other can give the files. Nothing is ever read from a copy that was
// not verified, nor from the card.
class CopiedSources : public SourceGate {
public:
    explicit CopiedSources(std::vector<OffloadPlan> plans);

    // From the copy's threads (see OffloadOptions::settled and destinationFailed).
    void settle(std::size_t card, int destination, std::size_t file, const CopyOutcome& outcome);
    void destinationFailed(std::size_t card, int destination, const QString& error);
    // Every copy of `card` not settled yet, as not made, for `reason`: a copy that was
    // stopped, or never started.
    void settleRest(std::size_t card, const QString& reason);
    // Called after every change, on the thread that made it.
    void setChanged(std::function<void()> changed);
    // Once every destination of a card has failed, an output of it that no copy can give is
    // held (Wait) instead of failed, until told otherwise: the shell decides when the copies
    // end (the window renders nothing of a card that has no copy at all).
    void holdWithoutDestinations(bool hold) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
    }

    SourceAnswer check(const QStringList& sources) const override;
    qint64 expectedSize(const QString& source) const override;

private:
    enum class State { Pending, Verified, Lost };
    struct Copy {
        State state = State::Pending;
        QString reason; // why it was lost
    };
    struct Card {
        OffloadPlan plan;
        QHash<QString, std::size_t> files;     // relative path -> index in the plan
        std::vector<std::vector<Copy>> copies; // per destination, per file
        std::vector<bool> failed;              // per destination
    };
    struct Place {
        std::size_t card = 0;
        std::size_t file = 0;
    };
    bool locate(const QString& path, Place* place) const;
    void changed();

    mutable std::mutex m_mutex;
    std::vector<Card> m_cards;
    std::function<void()> m_changed;
    bool m_hold = false;
};

// Copies cards one after the other on a thread of its own, each to every destination of its
// plan (see runOffload), and tells `sources()` of every copy as soon as it is settled. Lives
// on the thread that made it, where its signals arrive.
class CardCopier : public QObject {
    Q_OBJECT

public:
    // `options` is used for every card, with its own meter and the copier's stop, and the
    // first destination's copies kept in the cache once read back; its own `settled` and
    // `destinationFailed`, when set, are called first, before the render can hear of the
    // copy.
    CardCopier(std::vector<OffloadPlan> plans, OffloadOptions options, QObject* parent = nullptr);
    // Stops the copy and waits for its thread.
    ~CardCopier() override;

    std::shared_ptr<CopiedSources> sources() const { return m_sources; }
    const std::vector<OffloadPlan>& plans() const { return m_plans; }

    void start();
    // The copy ends after the block it is on; cards not reached are not copied.
    void stop() { m_stop = true; }
    bool stopping() const { return m_stop; }
    // The flag stop() sets, for a shell that stops from a signal handler.
    std::atomic<bool>* stopFlag() { return &m_stop; }
    bool running() const { return m_running; }

    // The card being copied (the last one once all are), how far each of its destinations
    // is, and for how long it has been copied.
    std::size_t current() const { return m_current; }
    const OffloadMeter& meter(std::size_t card) const { return *m_meters[card]; }
    qint64 elapsedMs() const;
    // How each card copied so far ended, in order.
    const std::vector<OffloadResult>& results() const { return m_results; }

signals:
    void cardStarted(std::size_t card);
    void cardCopied(std::size_t card, const OffloadResult& result);
    // A copy was verified or lost: outputs waiting on their sources may start.
    void sourcesChanged();
    void finished();

private:
    void copyAll();

    std::vector<OffloadPlan> m_plans;
    OffloadOptions m_options;
    std::shared_ptr<CopiedSources> m_sources;
    std::vector<std::unique_ptr<OffloadMeter>> m_meters;
    std::vector<OffloadResult> m_results;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_notifying{false};
    std::atomic<std::size_t> m_current{0};
    std::atomic<qint64> m_cardStartedMs{0};
    bool m_running = false;
    std::thread m_thread;
};
