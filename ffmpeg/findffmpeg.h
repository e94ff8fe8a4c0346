#pragma once

#include <QObject>
#include <QString>

class Mywindow;

// Makes sure the program has working FFmpeg and FFprobe executables: the start-up check,
// the manual choice and the download.
class FindFFmpeg : public QObject {
    Q_OBJECT

public:
    // With runCheck, tests the stored tools at once and offers a download when one is missing.
    explicit FindFFmpeg(Mywindow* parent, bool runCheck = true);

    bool tryFFmpeg(const QString& path);
    void pickFFmpeg();
    void warnuser(const QString& text, const QString& kind = "Warning");
    bool askuser(const QString& text, const QString& kind = "Warning",
                 const QString& defaultBut = "Yes");
    void downloadFFmpeg();

private:
    Mywindow* m_window;
};
