#include "render/filehash.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <xxhash.h>

namespace {
constexpr qint64 kChunk = 4 * 1024 * 1024;

struct StateDeleter {
    void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};
} // namespace

std::optional<quint64> xxh64OfFile(const QString& path, QString* error,
                                   const HashProgress& progress) {
    auto fail = [&](const QString& why) -> std::optional<quint64> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QString("cannot read %1: %2").arg(path, file.errorString()));
    std::unique_ptr<XXH64_state_t, StateDeleter> state(XXH64_createState());
    if (!state || XXH64_reset(state.get(), 0) == XXH_ERROR)
        return fail("cannot start the checksum");
    // Never larger than the file, not cleared first, and kept by the thread for its next
    // file: most outputs are hashed straight after they are written, many of them small, and
    // filling and faulting in a fresh buffer each time cost more than the hashing.
    const qint64 size = std::clamp<qint64>(file.size(), 64 * 1024, kChunk);
    thread_local std::unique_ptr<char[]> kept;
    thread_local qint64 keptSize = 0;
    if (keptSize < size) {
        kept.reset(new char[static_cast<std::size_t>(size)]);
        keptSize = size;
    }
    char* const buffer = kept.get();
    qint64 done = 0;
    for (;;) {
        const qint64 got = file.read(buffer, size);
        if (got < 0)
            return fail(QString("cannot read %1: %2").arg(path, file.errorString()));
        if (got == 0)
            break;
        XXH64_update(state.get(), buffer, static_cast<size_t>(got));
        done += got;
        if (progress && !progress(done))
            return fail("stopped");
    }
    return XXH64_digest(state.get());
}

QString xxh64Text(quint64 hash) {
    return QString::number(hash, 16).rightJustified(16, QLatin1Char('0'));
}

std::optional<quint64> knownChecksum(const KnownChecksums& known, const QString& path) {
    const QFileInfo info(path);
    const auto found = known.find(info.absoluteFilePath());
    if (found == known.end() || !info.isFile() || info.size() != found->second.size ||
        info.lastModified() != found->second.modified)
        return std::nullopt;
    return found->second.xxh64;
}
