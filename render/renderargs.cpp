#include "render/renderargs.h"

#include "clips/clocktimecode.h"
#include "render/concatlist.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString renderRate(const Clipclass& clip, const RenderSettings& settings) {
    return settings.colorsystem == "0" ? clip.fps : settings.colorsystem;
}

QString renderTimecode(const Clipclass& clip, const RenderSettings& settings) {
    const QString rate = renderRate(clip, settings);
    QString text = settings.timeForTC ? clockTimecode(rate, clip.time).toString() : clip.tc;
    if (!text.contains(':'))
        text = Timecode::fromSeconds(rate, 0).toString();
    if (settings.TCoffsetDirection == 0)
        return text;
    const Timecode offset(rate, settings.TCoffset);
    const Timecode start(rate, text);
    return (settings.TCoffsetDirection < 0 ? start - offset : start + offset).toString();
}

QString renderReel(const Clipclass& clip, const RenderSettings& settings) {
    return "reel_name=" + (settings.reelname.isEmpty() ? clip.creationdate : settings.reelname);
}

QString renderOutputPath(const Clipclass& clip, const RenderSettings& settings) {
    const QDir out(settings.lastloc);
    if (settings.retainSub && !settings.lastinputloc.isEmpty()) {
        const QString folder = QFileInfo(clip.fullpath).absolutePath();
        const QString relative = QDir(settings.lastinputloc).relativeFilePath(folder);
        const bool below = !relative.startsWith("..") && !QDir::isAbsolutePath(relative);
        if (below)
            return QDir::cleanPath(out.filePath(relative + "/" + clip.newname));
    }
    return QDir::cleanPath(out.filePath(clip.newname));
}

QString partialPath(const QString& outputPath) {
    const QFileInfo fi(outputPath);
    const QString suffix = fi.suffix().isEmpty() ? QString("mov") : fi.suffix();
    return fi.path() + "/" + fi.completeBaseName() + ".partial." + suffix;
}

RenderPlan planRender(const Cliplist& list, std::size_t index, const RenderSettings& settings,
                      const QString& listFile) {
    const Clipclass& clip = list.at(index);
    RenderPlan plan;
    plan.clipName = clip.fn;
    plan.rate = renderRate(clip, settings);
    try {
        plan.timecode = renderTimecode(clip, settings);
    } catch (const TimecodeError& e) {
        plan.error = QString("its timecode cannot be worked out at frame rate \"%1\" (%2)")
                         .arg(plan.rate, QString::fromStdString(e.what()));
        return plan;
    }
    if (clip.newname.isEmpty()) {
        plan.error = "it has no output name";
        return plan;
    }
    plan.reel = renderReel(clip, settings);

    plan.inputs << clip.fullpath;
    plan.duration = clip.dur;
    if (settings.spanGoPro && !clip.xtraclips.empty()) {
        QStringList followers;
        for (std::size_t extra : clip.xtraclips) {
            const Clipclass& part = list.at(extra);
            followers << part.fullpath;
            if (plan.duration && part.dur)
                *plan.duration += *part.dur;
            else
                plan.duration.reset();
        }
        std::sort(followers.begin(), followers.end());
        plan.inputs << followers;
        const std::optional<QString> text = concatListText(plan.inputs);
        if (!text) {
            plan.error = "a path of its joined run contains a line break";
            return plan;
        }
        plan.listFile = listFile;
        plan.listText = *text;
    }

    plan.outputPath = renderOutputPath(clip, settings);
    plan.workPath = partialPath(plan.outputPath);
    plan.audioCodec = settings.forceSound ? "pcm_s24le" : "copy";
    plan.arguments << "-hide_banner";
    if (plan.joined())
        plan.arguments << "-f"
                       << "concat"
                       << "-safe"
                       << "0";
    plan.arguments << "-i" << (plan.joined() ? plan.listFile : clip.fullpath);
    plan.arguments << "-c:v"
                   << "copy"
                   << "-c:a" << plan.audioCodec << "-timecode" << plan.timecode << "-metadata:s:v:0"
                   << plan.reel << plan.workPath << "-y";
    return plan;
}
