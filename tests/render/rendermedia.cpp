/*
 * Makes damaged or unusual clips for the render tests, reads back what a rendered file holds, and
 * looks up processes. The clip makers return an empty string on success and otherwise an error
 * text. The readers mostly run ffprobe or ffmpeg through media::run and cut the printed text into
 * values that a test can compare. The functions share no state, so they can be called in any
 * order, but a clip must be written before a reader is given its path.
 */
#include "rendermedia.h"

#include "support/faketool.h"
#include "support/media.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
// uses the types windows.h declares
#include <tlhelp32.h>
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace rendermedia {

QString truncatedMp4(const QString& path) {
    // The complete clip is written beside the target, read into memory and removed again, so just
    // the shortened file stays in the folder.
    const QString whole = path + ".whole.mp4";
    media::ClipSpec shape;
    shape.timecode = "01:00:00:00";
    const QString error = media::makeClip(whole, shape);
    if (!error.isEmpty())
        return error;
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(whole);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    // The start of the file without the rest: no index at the end either.
    out.write(bytes.left(bytes.size() / 3));
    return QString();
}

namespace {

// Makes an MTS (MPEG-2 picture on PID 0x100, AC-3 sound on 0x101 and 0x102) and passes the
// payload of each transport packet of `pid` through `spoil`.
QString spoiledMts(const QString& path, int pid, const std::function<void(char*, int)>& spoil) {
    media::ClipSpec shape;
    // The second track lies on another PID and so stays intact when the first one is spoiled.
    shape.secondAudio = true;
    const QString error = media::makeClip(path, shape);
    if (!error.isEmpty())
        return error;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    QByteArray bytes = file.readAll();
    // A transport stream is a row of 188-byte packets; the bound leaves an incomplete packet at
    // the end untouched.
    for (int at = 0; at + 188 <= bytes.size(); at += 188) {
        char* packet = bytes.data() + at;
        // Each packet starts with 0x47. The PID has 13 bits, the low five of byte 1 and all of
        // byte 2: 0x41 0x00 gives (0x01 << 8) | 0x00 = 0x100. The uchar cast keeps a byte of 0x80
        // or more from turning negative and setting the upper bits.
        if (packet[0] != 0x47 || (((packet[1] & 0x1f) << 8) | uchar(packet[2])) != pid)
            continue;
        int payload = 4;
        // The length byte does not count itself, hence the extra 1. A length of 7 puts the payload
        // at 4 + 1 + 7 = 12 and leaves 176 bytes; a length of 183 gives 188, so there is no
        // payload and `spoil` is not called.
        if (packet[3] & 0x20) // an adaptation field comes first
            payload += 1 + uchar(packet[4]);
        if (payload < 188)
            spoil(packet + payload, 188 - payload);
    }
    // The bytes were changed in place and their number is the same, so writing from the start
    // replaces the whole file without truncating it.
    if (!file.seek(0) || file.write(bytes) != bytes.size())
        return file.errorString();
    return QString();
}

} // namespace

QString brokenAudioMts(const QString& path) {
    // Setting both top bits makes the sample rate code 3, which AC-3 reserves, so a decoder cannot
    // accept the frame. The low six bits with the frame size stay: 0x14 becomes 0xD4.
    return spoiledMts(path, 0x101, [](char* data, int size) {
        // AC-3 sync frame: 0x0B77, CRC, then the sample rate code in the top two bits.
        for (int i = 0; i + 4 < size; ++i)
            if (uchar(data[i]) == 0x0B && uchar(data[i + 1]) == 0x77)
                data[i + 4] = static_cast<char>(uchar(data[i + 4]) | 0xC0);
    });
}

QString unreadablePictureMts(const QString& path) {
    // The sequence header carries the picture size, so without it a decoder cannot set up the
    // picture, while the packets and their PID remain in place.
    return spoiledMts(path, 0x100, [](char* data, int size) {
        // The sequence header start code 00 00 01 B3 becomes the sequence error code B4.
        for (int i = 0; i + 3 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && uchar(data[i + 3]) == 0xB3)
                data[i + 3] = static_cast<char>(0xB4);
    });
}

QString lateAudioMts(const QString& path) {
    // FFmpeg does not create missing folders for its output.
    QDir().mkpath(QFileInfo(path).absolutePath());
    int code = 0;
    // The offset applies to the input that follows it, so the one-second tone plays from 7 s to 8
    // s of an 8 s picture and the sound track has no packets before that.
    const QString out = media::run(media::ffmpeg(),
                                   {"-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=160x90:rate=25:duration=8",
                                    "-itsoffset",
                                    "7",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=duration=1:sample_rate=48000",
                                    "-c:v",
                                    "mpeg2video",
                                    "-c:a",
                                    "ac3",
                                    "-f",
                                    "mpegts",
                                    path},
                                   true, &code);
    return code == 0 ? QString() : out;
}

QString slowFfmpeg(const QString& folder) {
    faketool::Behaviour slow;
    // With -re FFmpeg reads its input at real-time pace, so a clip of 10 s keeps it busy for about
    // 10 s.
    slow.run = QStringList{media::ffmpeg(), "-re"};
    return faketool::install(QDir(folder).filePath("slow ffmpeg"), slow);
}

QString videoPacketHash(const QString& path) {
    // The packets are copied, not decoded, so equal hashes mean that the compressed picture data
    // is the same byte for byte.
    return media::run(media::ffmpeg(), {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy",
                                        "-f", "streamhash", "-hash", "md5", "-"})
        .trimmed();
}

QString probeValue(const QString& path, const QString& entries, const QString& streams) {
    // This output format leaves out section wrappers and keys, so just the values remain, one per
    // line. With no stream selection, stream entries are printed for every stream.
    QStringList args{"-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1"};
    if (!streams.isEmpty())
        args << "-select_streams" << streams;
    args << path;
    return media::run(media::ffprobe(), args).trimmed();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<QStringList> reportRows(const QString& folder) {
    const QStringList reports = QDir(folder).entryList({"reelvane-report_*.csv"}, QDir::Files);
    // With no report, or with more than one, the result is empty, so a test cannot read the wrong
    // run's rows.
    if (reports.size() != 1)
        return {};
    QString text = QString::fromUtf8(readAll(QDir(folder).filePath(reports[0])));
    text.remove(QChar(0xFEFF));
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    std::vector<QStringList> rows;
    for (int i = 1; i < lines.size(); ++i)
        rows.push_back(lines[i].split(','));
    return rows;
}

bool processAlive(qint64 pid) {
    // On POSIX systems, kill with zero or a negative number addresses process groups, not one
    // process.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code
    // has to be asked for as well.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // A zombie still answers kill(0); the status file tells them apart.
    QFile status(QString("/proc/%1/stat").arg(pid));
    // Without /proc, or when the process is gone, signal 0 decides: it sends nothing and just
    // reports whether the process can be signalled.
    if (!status.open(QIODevice::ReadOnly))
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    const QByteArray stat = status.readAll();
    // The program name stands in parentheses and may itself contain spaces or ")", so the last one
    // is searched for. In "12 (a) b) S 1" the state S comes two characters after it.
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
#endif
}

QList<qint64> childProcesses() {
    QList<qint64> pids;
#ifdef Q_OS_WIN
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            pids << qint64(entry.th32ProcessID);
    CloseHandle(snapshot);
#else
    const QString self = QString::number(::getpid());
    // Each id pgrep prints goes through processAlive again; blank lines turn into 0 and are
    // dropped.
    if (!QDir("/proc/self").exists()) {
        // No /proc (macOS): pgrep knows the children.
        for (const QString& line : media::run("pgrep", {"-P", self}).split('\n'))
            if (line.trimmed().toLongLong() > 0 && processAlive(line.trimmed().toLongLong()))
                pids << line.trimmed().toLongLong();
        return pids;
    }
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        // Folders that are not processes, and processes that ended since the listing, have no stat
        // file to open.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        // After the name come the state and then the parent: "77 (x y) S 12" gives rest[0] = "S"
        // and rest[1] = "12". Zombies are left out, as in processAlive.
        const QStringList rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self && rest[0] != "Z")
            pids << entry.toLongLong();
    }
#endif
    return pids;
}

QString videoPacketSizes(const QString& path) {
    // The sizes keep the packet order and are joined by single spaces, so "120" and "80" on two
    // lines become "120 80" and two files compare as plain strings.
    return media::run(media::ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=size", "-of", "default=nw=1:nk=1", path})
        .simplified();
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with `ms`
    // at 0. Events must be processed between tests, because signals and process ends arrive
    // through the event loop; the short sleep keeps the loop from taking a whole core.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString chapter(const QString& path, const QString& timecode, double seconds, double extraAudio) {
    media::ClipSpec shape;
    shape.timecode = timecode;
    shape.seconds = seconds;
    shape.extraAudio = extraAudio;
    shape.extraArgs = QStringList{"-g", "5"}; // short GOPs, as cameras write them
    return media::makeClip(path, shape);
}

std::map<qint64, int> videoFrameSteps(const QString& path) {
    const QStringList dts =
        media::run(media::ffprobe(), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "packet=dts", "-of", "csv=p=0", path})
            .split('\n', Qt::SkipEmptyParts);
    // Maps each distance between neighbouring packets to how often it occurs: times 0, 512, 1024,
    // 2048 give {512: 2, 1024: 1}. An evenly spaced stream has a single key, and fewer than two
    // packets give an empty map.
    std::map<qint64, int> steps;
    for (int i = 1; i < dts.size(); ++i)
        ++steps[dts[i].trimmed().toLongLong() - dts[i - 1].trimmed().toLongLong()];
    return steps;
}

QStringList streamsTagged(const QString& path, const QString& tag) {
    QStringList found;
    const QString lines =
        media::run(media::ffprobe(), {"-v", "error", "-show_entries",
                                      "stream=index,codec_tag_string", "-of", "csv=p=0", path});
    for (const QString& line : lines.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.trimmed().split(',');
        // The stream's index in the whole file is returned, as text, unlike the position among
        // data streams that dataStreamTagged gives.
        if (fields.size() == 2 && fields[1] == tag)
            found << fields[0];
    }
    return found;
}

int dataStreamTagged(const QString& path, const QString& tag) {
    const QStringList tags =
        media::run(media::ffprobe(), {"-v", "error", "-select_streams", "d", "-show_entries",
                                      "stream=codec_tag_string", "-of", "csv=p=0", path})
            .split('\n', Qt::SkipEmptyParts);
    // The result counts data streams alone, from 0, which is the `n` that dataStreamHash expects.
    // If the data streams are tagged tmcd and gpmd, gpmd gives 1 whatever its index in the file;
    // -1 means there is none.
    for (int i = 0; i < tags.size(); ++i)
        if (tags[i].trimmed() == tag)
            return i;
    return -1;
}

QString dataStreamHash(const QString& path, int n) {
    QProcess p;
    p.start(media::ffmpeg(), {"-v", "error", "-i", path, "-map", QString("0:d:%1").arg(n), "-c",
                              "copy", "-f", "data", "-"});
    // A timeout, a crash or a stream that does not exist ends in an empty string instead of a
    // hash.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    const QByteArray bytes = p.readAllStandardOutput();
    // No bytes would still have a valid MD5, so two empty streams would look like a proper match;
    // an empty string lets the caller notice.
    return bytes.isEmpty() ? QString()
                           : QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}
QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted to compare the same on every file
    // system.
    out.sort();
    return out;
}

} // namespace rendermedia
