/*
 * Lets outputs be rendered from card copies while those copies are still being made. CardCopier
 * runs the offload of one card after another on its own thread and passes each settled file to
 * CopiedSources, which keeps a state per card, destination and file under one mutex. A change
 * there is turned into a queued signal on the copier's thread, after which a reader can ask
 * check() again whether its sources can be read, must wait or are lost. Results and the running
 * flag are touched only on the owner's thread, so they need no lock.
 */
#include "offload/copiedsources.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Counts from the first call in the process, so only differences between two readings mean
// anything. The copy thread and the owner's thread share this one clock.
qint64 clockMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

CopiedSources::CopiedSources(std::vector<OffloadPlan> plans) {
    for (OffloadPlan& plan : plans) {
        Card card;
        // The lookup and the tables are built from the plan before it is moved into the card
        // below; after the move it must not be read.
        for (std::size_t i = 0; i < plan.files.size(); ++i)
            card.files.insert(plan.files[i].relative, i);
        card.copies.assign(static_cast<std::size_t>(plan.destinations.size()),
                           std::vector<Copy>(plan.files.size()));
        card.failed.assign(static_cast<std::size_t>(plan.destinations.size()), false);
        card.plan = std::move(plan);
        m_cards.push_back(std::move(card));
    }
}

void CopiedSources::setChanged(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed = std::move(changed);
}

void CopiedSources::changed() {
    std::function<void()> tell;
    {
        // The callback is copied under the lock but called outside it. The mutex is not recursive,
        // so a callback that went on to call check() would otherwise block itself.
        std::lock_guard<std::mutex> lock(m_mutex);
        tell = m_changed;
    }
    if (tell)
        tell();
}

void CopiedSources::settle(std::size_t card, int destination, std::size_t file,
                           const CopyOutcome& outcome) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Copy& copy = m_cards.at(card).copies.at(static_cast<std::size_t>(destination)).at(file);
        // The first outcome stands: a verified copy cannot turn into a lost one afterwards, and a
        // repeat sends no notice.
        if (copy.state != State::Pending)
            return;
        const bool verified = outcome.result == CopyOutcome::Result::Verified ||
                              outcome.result == CopyOutcome::Result::AlreadyThere;
        copy.state = verified ? State::Verified : State::Lost;
        copy.reason = outcome.reason;
    }
    changed();
}

void CopiedSources::destinationFailed(std::size_t card, int destination, const QString&) {
    // The error comes again with each file it did not verify, as the reason it lacks it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only marks the destination. Files verified there before the failure keep their state and
        // can still be read, but check() now tries the other destinations first.
        m_cards.at(card).failed.at(static_cast<std::size_t>(destination)) = true;
    }
    changed();
}

void CopiedSources::settleRest(std::size_t card, const QString& reason) {
    bool any = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::vector<Copy>& copies : m_cards.at(card).copies)
            for (Copy& copy : copies)
                if (copy.state == State::Pending) {
                    copy = {State::Lost, reason};
                    any = true;
                }
    }
    // One notice for the whole batch, and none when nothing was pending.
    if (any)
        changed();
}

// Takes no lock: the plans and file tables it reads are set in the constructor and not changed
// afterwards.
bool CopiedSources::locate(const QString& path, Place* place) const {
    for (std::size_t c = 0; c < m_cards.size(); ++c) {
        for (const QString& folder : m_cards[c].plan.destinations) {
            // The slash makes this a match of whole folder names: /d/CARD1 does not claim
            // /d/CARD10/a.mov.
            if (!path.startsWith(folder + '/'))
                continue;
            const auto file = m_cards[c].files.constFind(path.mid(folder.size() + 1));
            if (file == m_cards[c].files.constEnd())
                return false;
            *place = {c, *file};
            return true;
        }
    }
    return false;
}

SourceAnswer CopiedSources::check(const QStringList& sources) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Place> places;
    // One path outside the copies fails the whole request; the card is not used as a fallback.
    for (const QString& source : sources) {
        Place place;
        if (!locate(QDir::cleanPath(source), &place))
            return {SourceAnswer::Kind::Fail, {},
                    QString("%1 is on no copy being made, and the card is not read twice")
                        .arg(native(source))};
        places.push_back(place);
    }
    if (places.empty())
        return {SourceAnswer::Kind::Read, sources, {}};
    // Every card is copied to the same destinations, in the same order.
    const std::size_t destinations = m_cards[places.front().card].copies.size();
    std::vector<std::size_t> order;
    // Two passes, sound destinations first, each in plan order. With three destinations of which
    // the first failed, the order is 1, 2, 0.
    for (const bool failed : {false, true})
        for (std::size_t d = 0; d < destinations; ++d)
            if (m_cards[places.front().card].failed[d] == failed)
                order.push_back(d);
    const auto copyAt = [&](const Place& place, std::size_t d) -> const Copy& {
        return m_cards[place.card].copies[d][place.file];
    };
    // All sources must come from one destination. A lost file rules the destination out, even if
    // others are still pending there. Otherwise a pending file means waiting for this destination,
    // though a later one may already be complete.
    for (const std::size_t d : order) {
        bool lost = false;
        bool pending = false;
        for (const Place& place : places) {
            lost = lost || copyAt(place, d).state == State::Lost;
            pending = pending || copyAt(place, d).state == State::Pending;
        }
        if (lost)
            continue;
        if (pending)
            return {SourceAnswer::Kind::Wait, {}, {}};
        SourceAnswer answer;
        // The paths come out in the order of `sources`, now pointing into destination `d`.
        for (const Place& place : places)
            answer.paths << m_cards[place.card].plan.destinations[static_cast<int>(d)] + '/' +
                                m_cards[place.card].plan.files[place.file].relative;
        return answer;
    }
    const std::vector<bool>& failed = m_cards[places.front().card].failed;
    if (m_hold && std::all_of(failed.begin(), failed.end(), [](bool f) { return f; }))
        return {SourceAnswer::Kind::Wait, {}, {}};
    // No destination holds them all: the first file one of them lacks, and why each does.
    for (const Place& place : places) {
        QStringList why;
        for (std::size_t d = 0; d < destinations; ++d)
            if (copyAt(place, d).state == State::Lost)
                why << native(m_cards[place.card].plan.destinations[static_cast<int>(d)]) + ": " +
                           copyAt(place, d).reason;
        if (why.isEmpty())
            continue;
        const OffloadPlan& plan = m_cards[place.card].plan;
        return {SourceAnswer::Kind::Fail, {},
                QString("no verified copy of %1 to read (%2)")
                    .arg(native(plan.card + '/' + plan.files[place.file].relative),
                         why.join("; "))};
    }
    return {SourceAnswer::Kind::Fail, {}, "no destination holds a verified copy of its files"};
}

// The size comes from the plan, so it is known before the copy exists. Gives -1 for a path that
// belongs to no planned copy.
qint64 CopiedSources::expectedSize(const QString& source) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place place;
    if (!locate(QDir::cleanPath(source), &place))
        return -1;
    return m_cards[place.card].plan.files[place.file].size;
}

CardCopier::CardCopier(std::vector<OffloadPlan> plans, OffloadOptions options, QObject* parent)
    : QObject(parent), m_plans(std::move(plans)), m_options(std::move(options)),
      m_sources(std::make_shared<CopiedSources>(m_plans)) {
    // Meters are held by pointer, so the address handed to a running copy does not change.
    for (const OffloadPlan& plan : m_plans)
        m_meters.push_back(
            std::make_unique<OffloadMeter>(static_cast<int>(plan.destinations.size())));
    m_options.stop = &m_stop;
    // The render reads the first destination's copies as soon as they are verified: what
    // was just read back from the drive is read again from memory, not from the drive.
    m_options.keepReadBack = 0;
    // Many copies settle at once (a drive failing settles all it lacks): one call for them.
    m_sources->setChanged([this] {
        // While a notice is queued, further changes add none. The flag is cleared before the
        // signal is emitted, so a change that arrives during the emit queues a new one.
        if (m_notifying.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_notifying = false;
                emit sourcesChanged();
            },
            Qt::QueuedConnection);
    });
}

// The thread uses this object's members, so it has to end before they are destroyed. The wait can
// last until the running copy notices the stop flag.
CardCopier::~CardCopier() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

qint64 CardCopier::elapsedMs() const {
    return m_running ? clockMs() - m_cardStartedMs : 0;
}

void CardCopier::start() {
    if (m_running || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] { copyAll(); });
}

void CardCopier::copyAll() {
    for (std::size_t c = 0; c < m_plans.size(); ++c) {
        // Cards not reached must still be settled, or outputs reading from them would be told to
        // wait for good.
        if (m_stop) {
            // Not reached: none of its files will be copied.
            for (std::size_t rest = c; rest < m_plans.size(); ++rest)
                m_sources->settleRest(rest, "stopped before it");
            break;
        }
        m_current = c;
        m_cardStartedMs = clockMs();
        QMetaObject::invokeMethod(
            this, [this, c] { emit cardStarted(c); }, Qt::QueuedConnection);
        // Each card gets its own copy of the options, so the wrappers set here do not replace the
        // caller's callbacks in `m_options`.
        OffloadOptions options = m_options;
        options.meter = m_meters[c].get();
        // The caller's own calls come first: the render may read a copy once it is settled.
        options.settled = [this, c](int destination, std::size_t file,
                                    const CopyOutcome& outcome) {
            if (m_options.settled)
                m_options.settled(destination, file, outcome);
            m_sources->settle(c, destination, file, outcome);
        };
        options.destinationFailed = [this, c](int destination, const QString& error) {
            if (m_options.destinationFailed)
                m_options.destinationFailed(destination, error);
            m_sources->destinationFailed(c, destination, error);
        };
        OffloadResult result = runOffload(m_plans[c], options);
        m_sources->settleRest(c, "not copied"); // runOffload settles all: nothing is left
        QMetaObject::invokeMethod(
            this,
            [this, c, result = std::move(result)] {
                // Runs on the owner's thread. The reference sent with the signal points into
                // `m_results` and may become invalid when the next card is added, so a receiver
                // that needs it longer must copy it.
                m_results.push_back(result);
                emit cardCopied(c, m_results.back());
            },
            Qt::QueuedConnection);
    }
    // Posted last, so it arrives after the cards' own signals. The join waits only for the thread
    // to return, and the running flag is cleared first so that slots of finished() already see it
    // false.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_thread.joinable())
                m_thread.join();
            m_running = false;
            emit finished();
        },
        Qt::QueuedConnection);
}
