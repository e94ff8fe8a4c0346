#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// Whether one transport stream file runs on from another byte for byte. AVCHD cameras cut a
// long recording into files at the card's file size limit wherever the limit falls: the next
// file begins mid-stream (often mid-GOP, without tables or a keyframe first) and only the two
// files read as one make sense. Such a file keeps the first one's PIDs and its clock runs on.
namespace tscontinue {

// What whole packets of a transport stream say, as far as joining cares.
struct Scan {
    int packetSize = 0;        // 188, 192 (AVCHD's 4-byte arrival time first) or 0: not TS
    std::optional<int> pmtPid; // of the first program of the first PAT
    std::optional<int> pcrPid; // from the first PMT on pmtPid
    std::vector<int> esPids;   // from that PMT, in its order
    std::optional<int> videoPid;
    std::map<int, qint64> firstPcr, lastPcr; // by PID, 27 MHz
    std::map<int, qint64> firstPts, lastPts; // of PES starts, by PID, 90 kHz
};

// 188 or 192 when `bytes` begins with transport packets of that size, else 0.
int packetSizeOf(const QByteArray& bytes);

// Reads the whole packets of `bytes`, which begin at a packet boundary. `pmtPid` is where the
// program table is when it is already known (from the file's start, for a scan of its end).
Scan scanPackets(const QByteArray& bytes, int packetSize, std::optional<int> pmtPid = {});

// Why a file whose start is `nextHead` does not continue one of `previousSize` bytes whose
// start and end are `previousHead` and `previousTail`; "" when it does.
QString mismatch(const Scan& previousHead, const Scan& previousTail, qint64 previousSize,
                 const Scan& nextHead);

// The same for two files, reading at most about a megabyte of each end that matters.
QString fileMismatch(const QString& previous, const QString& next);

} // namespace tscontinue
