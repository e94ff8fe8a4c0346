#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>
#include <map>
#include <ostream>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Clips that go wrong in the ways a render has to notice, made with the real ffmpeg, and the
// looks into outputs that the render tests share.
namespace rendermedia {

// An MP4 cut off before its index: FFmpeg refuses it. "" on success, else the reason.
QString truncatedMp4(const QString& path);

// An MTS whose audio starts after the stretch FFmpeg analyses, so FFmpeg accepts the clip
// but writes the movie without audio and still exits with status 0.
QString lateAudioMts(const QString& path);

// An MTS with two AC-3 tracks whose first one is broken as a damaged AVCHD clip's can be:
// every frame header names a reserved sample rate, so FFmpeg finds no sample rate for it
// ("unspecified sample rate") and cannot write it. "" on success.
QString brokenAudioMts(const QString& path);

// An MTS whose picture FFmpeg cannot describe: its MPEG-2 sequence headers are spoiled, so
// it finds no picture size ("unspecified size"). Its sound is sound. "" on success.
QString unreadablePictureMts(const QString& path);

// A camera chapter: `seconds` of 25 fps picture and AAC sound `extraAudio` seconds longer,
// as cameras that end the sound on whole AAC blocks write it. "" on success.
QString chapter(const QString& path, const QString& timecode, double seconds = 1.0,
                double extraAudio = 0.024);

// An FFmpeg that reads its input at the real-time pace, so a conversion of a one-minute
// clip lasts a minute: the fake tool running ffmpeg with "-re" (on POSIX systems in its
// place, so the process the program starts and stops is ffmpeg itself). Returns its path,
// "" when it cannot be written.
QString slowFfmpeg(const QString& folder);

// FFmpeg's hash of the video packets of a file: equal hashes mean the picture was copied.
QString videoPacketHash(const QString& path);

// The sizes of the video packets in file order: the same list before and after a rewrap
// from MTS, where the packets' framing changes but their pictures must not.
QString videoPacketSizes(const QString& path);

// The differences between consecutive video timestamps of a file, in its time base, and
// how often each occurs: {3003: 351} for an even 29.97 fps picture.
std::map<qint64, int> videoFrameSteps(const QString& path);

// One value from ffprobe: e.g. probeValue(path, "stream_tags=timecode", "d").
QString probeValue(const QString& path, const QString& entries, const QString& streams);

// The indexes of a file's streams whose codec tag is `tag` ("tmcd", "gpmd"), in order.
QStringList streamsTagged(const QString& path, const QString& tag);

// The n of "0:d:n" for the first data stream tagged `tag`; -1 when there is none.
int dataStreamTagged(const QString& path, const QString& tag);

// MD5 of the bytes of the `n`-th data stream as FFmpeg copies them out ("-map 0:d:n -c copy
// -f data -"): equal hashes mean the samples were carried unchanged. "" when none is read.
QString dataStreamHash(const QString& path, int n);

// The files below `folder`, as paths relative to it, sorted.
QStringList filesBelow(const QString& folder);

// The bytes of a file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// The data lines of the one render report in `folder` (after its header), split into fields;
// for reports whose fields need no quoting. Empty unless there is exactly one report.
std::vector<QStringList> reportRows(const QString& folder);

// Whether a process id is still alive.
bool processAlive(qint64 pid);

// The processes this test program started that are still running.
QList<qint64> childProcesses();

// Runs the event loop until `done` holds; false when `ms` passed first.
bool waitUntil(const std::function<bool()>& done, int ms);

} // namespace rendermedia
