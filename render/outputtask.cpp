#include "render/outputtask.h"

#include "render/concatlist.h"
#include "render/proberun.h"
#include "render/renderjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace {
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}
} // namespace

QString replaceFile(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

OutputTask::OutputTask(const RenderPlan& plan, const Tools& tools, QObject* parent)
    : QObject(parent), m_plan(plan), m_tools(tools) {}

OutputTask::~OutputTask() {
    const bool wasRunning = m_running;
    m_sourceProbe.reset();
    m_outputProbe.reset();
    m_job.reset(); // kills FFmpeg if it still runs
    if (wasRunning && !m_plan.workPath.isEmpty())
        QFile::remove(m_plan.workPath);
}

qint64 OutputTask::ffmpegProcessId() const {
    return m_job ? m_job->processId() : 0;
}

void OutputTask::start() {
    m_running = true;
    if (!m_plan.error.isEmpty()) {
        QTimer::singleShot(0, this,
                           [this] { conclude(OutputResult::Status::Failed, {m_plan.error}); });
        return;
    }
    const QString folder = QFileInfo(m_plan.outputPath).absolutePath();
    QString problem;
    if (!QFileInfo(folder).isDir()) {
        const bool made = QDir().mkpath(folder);
        // Noted on standard output like the settings folder; a folder that cannot be made
        // fails the clip with its reason instead of letting FFmpeg fail on it.
        std::cout << (made ? "succes" : "mkdir settingsfolder failed") << std::endl;
        if (!made)
            problem =
                "the output folder " + QDir::toNativeSeparators(folder) + " could not be created";
    }
    if (problem.isEmpty() && m_plan.joined()) {
        const QString error = writeConcatList(m_plan.listFile, m_plan.listText);
        if (!error.isEmpty())
            problem = "the list of joined clips could not be written: " + error;
    }
    if (!problem.isEmpty()) {
        QTimer::singleShot(0, this,
                           [this, problem] { conclude(OutputResult::Status::Failed, {problem}); });
        return;
    }
    m_job = std::make_unique<RenderJob>(m_tools.ffmpeg, m_plan.arguments);
    connect(m_job.get(), &RenderJob::lines, this, &OutputTask::lines);
    connect(m_job.get(), &RenderJob::finished, this, &OutputTask::onConverted);
    m_job->start();
    if (m_tools.verify)
        probeNextSource();
}

void OutputTask::stop(int graceMs) {
    if (!m_running)
        return;
    m_stopping = true;
    if (m_job && m_job->isRunning()) {
        m_job->abort(graceMs);
        return;
    }
    conclude(OutputResult::Status::Stopped, {"stopped"});
}

void OutputTask::stopAndWait(int graceMs) {
    if (!m_running)
        return;
    m_stopping = true;
    if (m_job && m_job->isRunning()) {
        m_job->abortAndWait(graceMs); // its end arrives through onConverted
        if (!m_running)
            return;
    }
    conclude(OutputResult::Status::Stopped, {"stopped"});
}

void OutputTask::onConverted() {
    m_result.log = m_job->fullOutput();
    m_result.tail = m_job->tail();
    m_result.exitCode = m_job->exitCode();
    m_result.exitStatus = m_job->exitStatus();
    if (m_stopping || m_job->status() == RenderJob::Status::Aborted) {
        conclude(OutputResult::Status::Stopped, {"stopped"});
        return;
    }
    if (m_job->status() != RenderJob::Status::Succeeded) {
        conclude(OutputResult::Status::Failed, {m_job->errorText()});
        return;
    }
    if (!QFileInfo(m_plan.workPath).isFile()) {
        conclude(OutputResult::Status::Failed, {"FFmpeg wrote no output file"});
        return;
    }
    if (!m_tools.verify) {
        conclude(OutputResult::Status::Written, {});
        return;
    }
    m_outputProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, m_plan.workPath);
    connect(m_outputProbe.get(), &ProbeRun::finished, this, &OutputTask::onOutputProbed);
    m_outputProbe->start();
}

void OutputTask::probeNextSource() {
    if (!m_running || m_stopping)
        return;
    const QString path = m_plan.inputs.at(static_cast<int>(m_sourceFacts.size()));
    m_sourceProbe = std::make_unique<ProbeRun>(m_tools.ffprobe, path);
    connect(m_sourceProbe.get(), &ProbeRun::finished, this, &OutputTask::onSourceProbed);
    m_sourceProbe->start();
}

void OutputTask::onSourceProbed() {
    if (!m_running || m_stopping)
        return;
    const ProbeRun& probe = *m_sourceProbe;
    QString error = probe.errorText();
    std::optional<MediaFacts> facts;
    if (error.isEmpty())
        facts = parseProbeJson(probe.json(), &error);
    if (!facts) {
        // Nothing is known to be wrong with the output then: it is kept, said to be unchecked.
        const QString source =
            QDir::toNativeSeparators(m_plan.inputs.at(static_cast<int>(m_sourceFacts.size())));
        m_uncheckedBecause = QStringList{
            probe.started()
                ? QString("not verified: FFprobe cannot read the source %1: %2").arg(source, error)
                : QString("not verified: %1").arg(error)};
        m_sourcesKnown = true;
        compareWhenKnown();
        return;
    }
    m_sourceFacts.push_back(*facts);
    if (static_cast<int>(m_sourceFacts.size()) < m_plan.inputs.size()) {
        // Started from the event loop, not from inside the finished probe's own signal.
        QTimer::singleShot(0, this, [this] { probeNextSource(); });
        return;
    }
    m_sourcesKnown = true;
    compareWhenKnown();
}

void OutputTask::onOutputProbed() {
    if (!m_running || m_stopping)
        return;
    const ProbeRun& probe = *m_outputProbe;
    if (!probe.started()) {
        conclude(OutputResult::Status::Written, {"not verified: " + probe.errorText()});
        return;
    }
    QString error = probe.errorText();
    std::optional<MediaFacts> facts;
    if (error.isEmpty())
        facts = parseProbeJson(probe.json(), &error);
    if (!facts) {
        conclude(OutputResult::Status::Failed, {"the output cannot be read: " + error});
        return;
    }
    m_outputFacts = facts;
    compareWhenKnown();
}

void OutputTask::compareWhenKnown() {
    // Both the written output and every source must be described before they are compared.
    if (!m_outputFacts || !m_sourcesKnown)
        return;
    if (!m_uncheckedBecause.isEmpty()) {
        conclude(OutputResult::Status::Written, m_uncheckedBecause);
        return;
    }
    const QString reel = m_plan.reel.mid(QString("reel_name=").size());
    const OutputExpectation expected =
        expectOutput(m_sourceFacts, m_plan.timecode, reel, m_plan.audioCodec == "pcm_s24le");
    const QStringList reasons = verifyOutput(*m_outputFacts, expected);
    conclude(reasons.isEmpty() ? OutputResult::Status::Verified : OutputResult::Status::Failed,
             reasons);
}

void OutputTask::conclude(OutputResult::Status status, const QStringList& reasons) {
    if (!m_running)
        return;
    // A source probe may still run when FFmpeg fails or is stopped.
    if (m_sourceProbe)
        m_sourceProbe->kill();
    if (m_outputProbe)
        m_outputProbe->kill();
    m_result.status = status;
    m_result.reasons = reasons;
    if (status == OutputResult::Status::Verified || status == OutputResult::Status::Written) {
        const QString error = replaceFile(m_plan.workPath, m_plan.outputPath);
        if (!error.isEmpty()) {
            m_result.status = OutputResult::Status::Failed;
            m_result.reasons = QStringList{"the output could not be moved to its name: " + error};
        }
    }
    const bool bad = m_result.status == OutputResult::Status::Failed ||
                     m_result.status == OutputResult::Status::Stopped;
    if (bad && !m_plan.workPath.isEmpty())
        QFile::remove(m_plan.workPath);
    m_running = false;
    emit finished();
}
