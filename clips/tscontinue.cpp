/*
 * Decides whether one transport stream file runs straight on into another, from the packet headers
 * at the end of the first and the start of the second. fileMismatch reads growing pieces of both
 * files, turns them into Scans with packetSizeOf and scanPackets, and hands these to mismatch,
 * which returns a reason or an empty string when the files join. Inside a scan the PAT leads to
 * the PMT, and the PMT to the clock and picture PIDs. The end of the previous file may hold no
 * PAT, so it is scanned last, with the PMT's PID found at that file's start.
 */
#include "clips/tscontinue.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

namespace tscontinue {

namespace {

constexpr int kTsPacket = 188;
// A PCR is a 33-bit count at 90 kHz times 300 plus a 27 MHz remainder, so it starts again from 0
// after about 26.5 hours.
constexpr qint64 kPcrWrap = (qint64(1) << 33) * 300;
constexpr qint64 kPtsWrap = qint64(1) << 33;
// PCRs come at least every 100 ms; the first of the next file follows the last of the
// previous one by less than that. A new recording's clock starts afresh, seconds away.
constexpr qint64 kPcrGap = 27000000 / 2;
// Pictures are sent out of order (B-frames), so the first PES of the next file may carry a
// time a little before the last one of the previous file.
constexpr qint64 kPtsGap = 90000 * 2;
// How much of a file's start or end is read, growing until a clock is found.
constexpr int kFirstRead = 64 * 1024;
// fileMismatch multiplies by four, so its rounds read 64 KiB, 256 KiB and exactly this much.
constexpr int kMostRead = 1024 * 1024;

bool isVideoType(int type) {
    // MPEG-1/2 video, H.264, H.264 MVC, HEVC, VC-1.
    return type == 0x01 || type == 0x02 || type == 0x1b || type == 0x20 || type == 0x24 ||
           type == 0xea;
}

// char may be signed, and a byte from 0x80 up would then turn negative and spoil the shifts. The
// index is not checked here; callers test their range first.
int u8(const QByteArray& b, int at) {
    return static_cast<unsigned char>(b[at]);
}

// A PSI section whose start is in this packet's payload [from, end); the section itself, or
// an empty range when it does not fit in the packet (AVCHD's and FFmpeg's tables do).
bool sectionRange(const QByteArray& b, int from, int end, int* start, int* stop) {
    if (from >= end)
        return false;
    const int s = from + 1 + u8(b, from); // pointer field
    if (s + 3 > end)
        return false;
    // The length counts what follows its own field, CRC included. A PAT with one program has
    // length 13: stop is s + 12, which leaves one 4-byte entry after the 8-byte header. Below 9
    // not even the header and CRC would fit.
    const int length = ((u8(b, s + 1) & 0x0f) << 8) | u8(b, s + 2);
    if (length < 9 || s + 3 + length > end)
        return false;
    *start = s;
    *stop = s + 3 + length - 4; // without the CRC
    return true;
}

void readPat(const QByteArray& b, int from, int end, Scan& scan) {
    int s = 0, stop = 0;
    if (!sectionRange(b, from, end, &s, &stop) || u8(b, s) != 0x00)
        return;
    for (int i = s + 8; i + 4 <= stop; i += 4) {
        const int program = (u8(b, i) << 8) | u8(b, i + 1);
        if (program == 0) // the network PID
            continue;
        // A PID is the low 13 bits of two bytes, the top three being reserved: E1 00 gives 0x100.
        scan.pmtPid = ((u8(b, i + 2) & 0x1f) << 8) | u8(b, i + 3);
        return;
    }
}

void readPmt(const QByteArray& b, int from, int end, Scan& scan) {
    int s = 0, stop = 0;
    // sectionRange only vouches for 8 header bytes; the PMT's fixed part is 12, and the reads
    // below need them all.
    if (!sectionRange(b, from, end, &s, &stop) || u8(b, s) != 0x02 || s + 12 > stop)
        return;
    scan.pcrPid = ((u8(b, s + 8) & 0x1f) << 8) | u8(b, s + 9);
    const int infoLength = ((u8(b, s + 10) & 0x0f) << 8) | u8(b, s + 11);
    // Program descriptors of infoLength bytes stand before the first stream entry.
    for (int i = s + 12 + infoLength; i + 5 <= stop;) {
        const int type = u8(b, i);
        const int pid = ((u8(b, i + 1) & 0x1f) << 8) | u8(b, i + 2);
        scan.esPids.push_back(pid);
        if (!scan.videoPid && isVideoType(type))
            scan.videoPid = pid;
        // Each entry is 5 bytes plus its own descriptors, so the loop moves on by at least 5 and
        // ends whatever the lengths say.
        i += 5 + (((u8(b, i + 3) & 0x0f) << 8) | u8(b, i + 4));
    }
}

std::optional<qint64> pesPts(const QByteArray& b, int from, int end) {
    // The fixed PES header takes 9 bytes and the PTS 5 more, hence 14.
    if (from + 14 > end || u8(b, from) != 0 || u8(b, from + 1) != 0 || u8(b, from + 2) != 1)
        return std::nullopt;
    if (!(u8(b, from + 7) & 0x80))
        return std::nullopt;
    const int p = from + 9;
    // The 33 bits come as 3, 15 and 15, each group followed by a marker bit that the shifts drop.
    // Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one second.
    return (qint64((u8(b, p) >> 1) & 0x07) << 30) | (qint64(u8(b, p + 1)) << 22) |
           (qint64(u8(b, p + 2) >> 1) << 15) | (qint64(u8(b, p + 3)) << 7) | (u8(b, p + 4) >> 1);
}

// `a` after `b` on a clock that wraps at `wrap`, as the shorter way round.
qint64 ahead(qint64 a, qint64 b, qint64 wrap) {
    // % keeps the sign in C++, so wrap is added before the second %. With a wrap of 100, 5 after
    // 95 gives 10, and 95 after 5 gives 90, returned as -10.
    qint64 d = ((a - b) % wrap + wrap) % wrap;
    return d > wrap / 2 ? d - wrap : d;
}

QString secondsText(double seconds) {
    return QString::number(seconds, 'f', seconds < 10 ? 2 : 0) + " s";
}

QByteArray readAt(QFile& file, qint64 offset, qint64 length) {
    if (!file.seek(offset))
        return QByteArray();
    return file.read(length);
}

} // namespace

// Tries 188 first, then 192, where the sync byte stands at offsets 4, 196 and 388. Fewer than
// three packets are judged on those there are; with none the size is skipped, as the check would
// otherwise pass on no evidence.
int packetSizeOf(const QByteArray& bytes) {
    for (int size : {kTsPacket, kTsPacket + 4}) {
        const int sync = size - kTsPacket;
        const int packets = static_cast<int>(std::min<qsizetype>(3, bytes.size() / size));
        if (packets == 0)
            continue;
        bool all = true;
        for (int k = 0; k < packets && all; ++k)
            all = bytes[k * size + sync] == 0x47;
        if (all)
            return size;
    }
    return 0;
}

Scan scanPackets(const QByteArray& bytes, int packetSize, std::optional<int> pmtPid) {
    Scan scan;
    scan.packetSize = packetSize;
    scan.pmtPid = pmtPid;
    if (packetSize != kTsPacket && packetSize != kTsPacket + 4)
        return scan;
    const int sync = packetSize - kTsPacket;
    // A cut-off packet at the end is left out, so every read within a packet stays inside `bytes`.
    for (int at = 0; at + packetSize <= bytes.size(); at += packetSize) {
        const int p = at + sync;
        if (u8(bytes, p) != 0x47)
            continue;
        const bool unitStart = u8(bytes, p + 1) & 0x40;
        const int pid = ((u8(bytes, p + 1) & 0x1f) << 8) | u8(bytes, p + 2);
        const int control = (u8(bytes, p + 3) >> 4) & 0x03;
        int payload = p + 4;
        const int end = p + kTsPacket;
        // Bit 2 of the control field announces an adaptation field, bit 1 a payload. The length
        // byte does not count itself, hence p + 5 + length.
        if (control & 0x02) {
            const int length = u8(bytes, p + 4);
            payload = p + 5 + length;
            // 7 is the flags byte plus the 6 bytes of a PCR.
            if (length >= 7 && (u8(bytes, p + 5) & 0x10) && p + 12 <= end) {
                const int q = p + 6;
                // Bytes 00 00 AF C8 00 00 give a base of 89600 + 400 = 90000, so a PCR of
                // 27000000, one second.
                const qint64 base = (qint64(u8(bytes, q)) << 25) |
                                    (qint64(u8(bytes, q + 1)) << 17) |
                                    (qint64(u8(bytes, q + 2)) << 9) |
                                    (qint64(u8(bytes, q + 3)) << 1) | (u8(bytes, q + 4) >> 7);
                const qint64 extension = ((u8(bytes, q + 4) & 0x01) << 8) | u8(bytes, q + 5);
                const qint64 pcr = base * 300 + extension;
                // emplace leaves an existing entry alone and so keeps the first value; the
                // assignment below keeps the last.
                scan.firstPcr.emplace(pid, pcr);
                scan.lastPcr[pid] = pcr;
            }
        }
        // Tables and PES headers are looked for only where a unit starts. This test must follow
        // the PCR code, since a PCR can also sit in a packet without payload or unit start.
        if (!(control & 0x01) || payload >= end || !unitStart)
            continue;
        // Each table is read until it has given its PID. A PMT that comes before the PAT is passed
        // over unless the caller supplied pmtPid.
        if (pid == 0 && !scan.pmtPid)
            readPat(bytes, payload, end, scan);
        else if (scan.pmtPid && pid == *scan.pmtPid && !scan.pcrPid)
            readPmt(bytes, payload, end, scan);
        else if (const std::optional<qint64> pts = pesPts(bytes, payload, end)) {
            scan.firstPts.emplace(pid, *pts);
            scan.lastPts[pid] = *pts;
        }
    }
    return scan;
}

QString mismatch(const Scan& previousHead, const Scan& previousTail, qint64 previousSize,
                 const Scan& nextHead) {
    if (previousHead.packetSize == 0)
        return "the previous file is not a transport stream";
    if (nextHead.packetSize != previousHead.packetSize)
        return "its packets are not those of the previous file";
    if (previousSize % previousHead.packetSize != 0)
        return "the previous file does not end on a whole packet";
    if (!previousHead.pmtPid || !previousHead.pcrPid)
        return "the previous file does not begin with its program tables";
    // The next file may begin without tables, so its PIDs are compared only where it has them.
    if (nextHead.pmtPid && *nextHead.pmtPid != *previousHead.pmtPid)
        return "its program table is on another PID";
    if (nextHead.pcrPid && *nextHead.pcrPid != *previousHead.pcrPid)
        return "its clock is on another PID";
    // readPmt sets pcrPid and esPids together, so pcrPid shows that there is a stream list to
    // compare.
    if (nextHead.pcrPid && nextHead.esPids != previousHead.esPids)
        return "its streams are on other PIDs";
    const int pcrPid = *previousHead.pcrPid;
    const auto last = previousTail.lastPcr.find(pcrPid);
    const auto first = nextHead.firstPcr.find(pcrPid);
    if (last == previousTail.lastPcr.end() || first == nextHead.firstPcr.end())
        return "no clock was found where the two files meet";
    // A gap of 900000 ticks (0.03 s) passes; 81000000 is over the half second allowed and reads
    // "3.00 s". An equal or earlier clock is refused too.
    const qint64 gap = ahead(first->second, last->second, kPcrWrap);
    if (gap <= 0 || gap > kPcrGap)
        return "its clock starts " + secondsText(gap / 27e6) +
               " from where the previous file's ended";
    // A picture time missing on either side is no mismatch; the clock has already matched.
    if (previousHead.videoPid) {
        const auto lastPts = previousTail.lastPts.find(*previousHead.videoPid);
        const auto firstPts = nextHead.firstPts.find(*previousHead.videoPid);
        if (lastPts != previousTail.lastPts.end() && firstPts != nextHead.firstPts.end() &&
            std::abs(ahead(firstPts->second, lastPts->second, kPtsWrap)) > kPtsGap)
            return "its picture does not carry on from the previous file's";
    }
    return QString();
}

QString fileMismatch(const QString& previous, const QString& next) {
    QFile a(previous);
    QFile b(next);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return "a file cannot be read";
    const qint64 size = a.size();
    // The next file's start first: a new recording tells itself apart there, cheaply.
    QByteArray start = b.read(kFirstRead);
    const int packet = packetSizeOf(start);
    if (packet == 0)
        return "it is not a transport stream";
    // Tested with the next file's packet size, before anything is read from the previous file.
    if (size % packet != 0)
        return "the previous file does not end on a whole packet";
    Scan nextHead = scanPackets(start, packet);
    Scan previousHead;
    Scan previousTail;
    for (int read = kFirstRead;; read *= 4) {
        if (read > kFirstRead) {
            start = readAt(b, 0, read);
            nextHead = scanPackets(start, packet);
        }
        const QByteArray head = readAt(a, 0, read);
        previousHead = scanPackets(head, packetSizeOf(head));
        // Both the size and this length are whole packets, so the tail starts on a packet
        // boundary, as scanPackets requires. With 192-byte packets the first round takes 341 * 192
        // = 65472 bytes.
        const qint64 tailLength = std::min<qint64>(size, read / packet * packet);
        if (previousHead.pmtPid)
            previousTail =
                scanPackets(readAt(a, size - tailLength, tailLength), packet, previousHead.pmtPid);
        const bool clocks = previousHead.pcrPid &&
                            previousTail.lastPcr.count(*previousHead.pcrPid) &&
                            nextHead.firstPcr.count(*previousHead.pcrPid);
        // Stops once the clock is known on both sides of the join, at the size limit, or when both
        // files have been read whole. mismatch then names whatever is still lacking.
        if (clocks || read >= kMostRead || (read >= size && read >= b.size()))
            break;
    }
    return mismatch(previousHead, previousTail, size, nextHead);
}

} // namespace tscontinue
