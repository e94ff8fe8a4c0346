/*
 * Keeps a plain-text record of one render: begin empties the file and writes a heading, then each
 * add puts one output's entry at the end. Nothing is held between calls but the path, as every
 * write opens the file anew and closes it on return.
 */
#include "render/renderlog.h"

#include "settings/prefs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The command as a reader would retype it; for the log only, never run.
QString shownCommand(const QString& program, const QStringList& args) {
    QStringList words{program};
    words << args;
    static const QRegularExpression quoted("[\\s'\"\\\\]");
    // Empty arguments are quoted too, or they would vanish between the spaces. Backslashes are
    // doubled before quotes are escaped; the other order would double the ones just added. So
    // C:\My clips becomes "C:\\My clips".
    for (QString& w : words)
        if (w.isEmpty() || w.contains(quoted))
            w = "\"" + QString(w).replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
    return words.join(' ');
}

QString statusText(const OutputResult& r) {
    switch (r.status) {
    case OutputResult::Status::Verified:
        return "verified";
    case OutputResult::Status::Written:
        return r.reasons.isEmpty() ? QString("written") : "written, " + r.reasons.join("; ");
    case OutputResult::Status::WrittenWithFindings:
        return "written, the check found: " + r.reasons.join("; ");
    case OutputResult::Status::Failed:
        return "FAILED: " + r.reasons.join("; ");
    case OutputResult::Status::Stopped:
        return "stopped, partial output removed";
    default:
        return "unknown";
    }
}
} // namespace

QString RenderLog::defaultPath() {
    return Prefs::dataFolder() + "/last-render.log";
}

bool RenderLog::begin(const QString& outputFolder) {
    // A folder that cannot be made shows up as the failed open below.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QString("Render of %1 into %2\n")
                .arg(QDateTime::currentDateTime().toString(Qt::ISODate),
                     QDir::toNativeSeparators(outputFolder))
                .toUtf8());
    return true;
}

void RenderLog::add(const RenderPlan& plan, const OutputResult& result, const QString& ffmpeg) {
    QString text =
        "\n=== " + plan.clipName + " -> " + QDir::toNativeSeparators(plan.outputPath) + "\n";
    if (plan.joined())
        text += "joined list " + QDir::toNativeSeparators(plan.listFile) + ":\n" + plan.listText;
    if (!plan.arguments.isEmpty())
        text += "command: " + shownCommand(ffmpeg, plan.arguments) + "\n";
    if (!plan.fallbackArguments.isEmpty())
        text += "fallback: " + shownCommand(ffmpeg, plan.fallbackArguments) + "\n";
    for (const QString& track : plan.leftOut)
        text += "left out: " + track + "\n";
    text += result.log;
    // Output that ends mid-line would otherwise run into the result line.
    if (!result.log.isEmpty() && !result.log.endsWith('\n'))
        text += "\n";
    text += "result: " + statusText(result) + "\n";
    append(text);
}

// Append mode creates a missing file, so entries can land even when begin was not called.
bool RenderLog::append(const QString& text) {
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // QFile::write gives -1 on an error; empty text gives 0 and counts as success.
    return f.write(text.toUtf8()) >= 0;
}
