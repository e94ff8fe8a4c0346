/*
 * Lists the members of a ZIP file by reading its directory straight from the bytes, without
 * unpacking anything. The search runs backwards through the file: the end record is found in the
 * tail, it (or its ZIP64 counterpart) gives the directory's count, size and offset, and the
 * directory is then read in one piece and walked entry by entry. Numbers taken from the file are
 * checked against the bytes actually there, and a mismatch ends in an error text and an empty
 * result instead of a partial list.
 */
#include "ffmpeg/zipdirectory.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 entrySignature = 0x02014b50;
constexpr int endSize = 22;
constexpr int entrySize = 46;

// Does no bounds check of its own: the caller must know that `offset` plus the size of T lies
// within `bytes`.
template <typename T> T at(const QByteArray& bytes, qint64 offset) {
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

std::optional<std::vector<ZipDirectoryEntry>> fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const QString& path,
                                                               QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, path + ": " + file.errorString());
    const qint64 size = file.size();
    if (size < endSize)
        return fail(error, path + ": not a ZIP archive");

    // The end record sits in the last 64 KiB (its comment is at most that long).
    const qint64 tailStart = qMax<qint64>(0, size - endSize - 0xFFFF);
    file.seek(tailStart);
    const QByteArray tail = file.read(size - tailStart);
    qint64 end = -1;
    // Starts 22 bytes before the end, so a whole end record fits behind each position tried. Of
    // several matches the one nearest the end of the file wins.
    for (qint64 i = tail.size() - endSize; i >= 0; --i) {
        if (at<quint32>(tail, i) == endSignature) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return fail(error, path + ": not a ZIP archive");
    quint64 count = at<quint16>(tail, end + 10);
    quint64 dirSize = at<quint32>(tail, end + 12);
    quint64 dirOffset = at<quint32>(tail, end + 16);
    const qint64 endInFile = tailStart + end;

    // A field filled with ones means the real value did not fit and stands in the ZIP64 record.
    if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
        // The locator is the 20 bytes right before the end record; its bytes 8 to 15, at `end -
        // 12` here, hold the ZIP64 record's position.
        if (end < 20 || at<quint32>(tail, end - 20) != zip64LocatorSignature)
            return fail(error, path + ": damaged ZIP64 directory");
        file.seek(static_cast<qint64>(at<quint64>(tail, end - 12)));
        const QByteArray record = file.read(56);
        if (record.size() < 56 || at<quint32>(record, 0) != zip64EndSignature)
            return fail(error, path + ": damaged ZIP64 directory");
        count = at<quint64>(record, 32);
        dirSize = at<quint64>(record, 40);
        dirOffset = at<quint64>(record, 48);
    }
    // Must come before the casts and the read below: it keeps a damaged size from asking for more
    // than the file holds.
    if (dirSize > static_cast<quint64>(size))
        return fail(error, path + ": damaged ZIP directory");

    // Archives with something in front (self-extractors) have offsets counted from the
    // start of the ZIP part: the directory then ends right where the end record begins.
    QByteArray dir;
    // With 1000 bytes in front, a directory recorded at 5000 really starts at 6000. If it is 300
    // long, the end record is at 6300, and 6300 - 300 gives 6000.
    for (const qint64 start :
         {static_cast<qint64>(dirOffset), endInFile - static_cast<qint64>(dirSize)}) {
        if (start < 0 || !file.seek(start))
            continue;
        dir = file.read(static_cast<qint64>(dirSize));
        if (dir.size() >= 4 && at<quint32>(dir, 0) == entrySignature)
            break;
        dir.clear();
    }
    // An archive with no members passes here and gives an empty list, which is not an error.
    if (dir.isEmpty() && count > 0)
        return fail(error, path + ": damaged ZIP directory");

    std::vector<ZipDirectoryEntry> entries;
    qint64 pos = 0;
    for (quint64 i = 0; i < count; ++i) {
        // A count larger than the directory stops here. Each round moves at least 46 bytes on, so
        // the loop cannot stand still.
        if (pos + entrySize > dir.size() || at<quint32>(dir, pos) != entrySignature)
            return fail(error, path + ": damaged ZIP directory");
        const quint16 flags = at<quint16>(dir, pos + 8);
        const quint16 nameLength = at<quint16>(dir, pos + 28);
        const qint64 next =
            pos + entrySize + nameLength + at<quint16>(dir, pos + 30) + at<quint16>(dir, pos + 32);
        if (next > dir.size())
            return fail(error, path + ": damaged ZIP directory");
        const QByteArray raw = dir.mid(pos + entrySize, nameLength);
        ZipDirectoryEntry e;
        // Bit 11: the name is UTF-8; otherwise it is in the old DOS code page, read here as
        // Latin-1 (the tool names looked for are plain ASCII either way).
        e.name = (flags & 0x0800) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
        e.externalAttributes = at<quint32>(dir, pos + 38);
        entries.push_back(e);
        pos = next;
    }
    return entries;
}
