#include "support/media.h"

#include "clips/cardloader.h"
#include "clips/cliprows.h"
#include "clips/collect.h"

#include <cstring>

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace media {

QString ffmpeg() {
    const QString env = qEnvironmentVariable("REELVANE_TEST_FFMPEG");
    return env.isEmpty() ? QStandardPaths::findExecutable("ffmpeg") : env;
}

QString ffprobe() {
    return QStandardPaths::findExecutable("ffprobe");
}

QString run(const QString& program, const QStringList& args, bool mergeErr, int* exitCode) {
    QProcess p;
    if (mergeErr)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        if (exitCode)
            *exitCode = -1;
        return QString();
    }
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString makeClip(const QString& path, const ClipSpec& shape) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString dur = QString::number(shape.seconds, 'f', 3);
    QStringList args{
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        QString("testsrc=size=%1:rate=%2:duration=%3").arg(shape.size, shape.rate, dur)};
    const QString audioDur = QString::number(shape.seconds + shape.extraAudio, 'f', 3);
    if (shape.audio)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(audioDur);
    if (shape.audio && shape.secondAudio)
        args << "-f"
             << "lavfi"
             << "-i" << QString("sine=frequency=880:sample_rate=44100:duration=%1").arg(audioDur)
             << "-map"
             << "0"
             << "-map"
             << "1"
             << "-map"
             << "2";
    const bool mts = path.endsWith(".mts", Qt::CaseInsensitive);
    args << "-c:v" << (mts ? "mpeg2video" : "libx264");
    if (!mts)
        args << "-preset"
             << "ultrafast"
             << "-pix_fmt"
             << "yuv420p";
    if (shape.audio)
        args << "-c:a" << (mts ? "ac3" : "aac");
    if (!shape.timecode.isEmpty())
        args << "-timecode" << shape.timecode;
    if (mts)
        args << "-f"
             << "mpegts";
    args << shape.extraArgs << path;
    int code = 0;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ffmpeg(), args);
    if (!p.waitForStarted(10000))
        return "ffmpeg could not be started";
    p.waitForFinished(120000);
    code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return code == 0 ? QString() : QString::fromUtf8(p.readAll());
}

QString cutTransportStream(const QString& source, double fraction, const QString& first,
                           const QString& second) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return "cannot read " + source;
    const QByteArray all = in.readAll();
    const int packet = all.size() > 192 && all[0] == 0x47 ? 188 : 192;
    if (all.size() % packet != 0 || all[packet - 188] != 0x47)
        return source + " is not a transport stream of whole packets";
    const qint64 cut = qRound64(all.size() / packet * fraction) * packet;
    for (const auto& [path, bytes] :
         {std::pair{first, all.left(cut)}, std::pair{second, all.mid(cut)}}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return "cannot write " + path;
    }
    return QString();
}

QString ffmpegError(const QStringList& args) {
    int code = 0;
    const QString said = run(ffmpeg(), QStringList{"-v", "error", "-y"} + args, true, &code);
    return code == 0 ? QString() : said + " (exit " + QString::number(code) + ")";
}

std::vector<float> decodedSound(const QString& path) {
    QProcess decode;
    decode.start(ffmpeg(), {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                            "-f", "f32le", "-"});
    decode.waitForFinished(60000);
    const QByteArray raw = decode.readAllStandardOutput();
    std::vector<float> samples(static_cast<std::size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

QString sharedFixtures() {
    const QString dir = QStringLiteral(REELVANE_SHARED_FIXTURES);
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

Cliplist loadCard(const QString& folder) {
    std::shared_ptr<StandIns> standIns;
    const std::optional<CardFiles> files = collectCard({folder}, clipExtensions(), true, standIns);
    if (!files)
        return {};
    CardLoader loader(ffmpeg(), "25");
    QEventLoop loop;
    QObject::connect(&loader, &CardLoader::finished, &loop, &QEventLoop::quit);
    QObject::connect(&loader, &CardLoader::failed, &loop, &QEventLoop::quit);
    loader.start(files->paths);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (loader.running())
        loop.exec();
    return loader.takeClips();
}

} // namespace media
