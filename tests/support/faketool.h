#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The fake FFmpeg / FFprobe the project builds for its tests (tests/support/faketool.cpp):
// copies of one small program, each told what to do by a file beside it.
namespace faketool {

struct Behaviour {
    QString out;                // printed on standard output
    std::optional<QString> err; // printed on standard error; default "<name> version test"
    int exitCode = 1;
    int sleepMs = 0;              // before printing
    bool ignoreTerminate = false; // a polite stop request does not end it
    QStringList run;              // instead: this command with the tool's arguments appended
    QString runWhenLastEndsWith;  // ... only when the last argument ends so
};

// The built program.
QString program();

// Its bytes, for archives: installed under a name it says "<name> version test".
QByteArray bytes();

// Copies the program to `path` (making its folder) and writes `behaviour` beside it;
// without one the copy acts as a working tool. On Windows ".exe" is added when missing.
// Returns the path of the copy, "" on failure.
QString install(const QString& path, const std::optional<Behaviour>& behaviour = std::nullopt);

} // namespace faketool
