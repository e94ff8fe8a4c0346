#pragma once

#include "render/outputtask.h"

#include <QString>

// FFmpeg's full output of the last render, clip by clip, in a text file in the data folder.
class RenderLog {
public:
    static QString defaultPath();

    explicit RenderLog(const QString& path = defaultPath()) : m_path(path) {}

    QString path() const { return m_path; }
    // Starts the file afresh. False when it cannot be written (the render goes on).
    bool begin(const QString& outputFolder);
    void add(const RenderPlan& plan, const OutputResult& result, const QString& ffmpeg);
    // A line about the run as a whole.
    void note(const QString& text) { append(text + "\n"); }

private:
    bool append(const QString& text);
    QString m_path;
};
