#pragma once

#include "settings/settings.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a run from the command line asks for: `reelvane-cli [options] SOURCE... --output DIR`,
// `--copy-to DIR...` in place of or besides `--output`.
struct CommandLine {
    enum class Action { Render, Help, Version };
    enum class OnRateMismatch { Stop, Render };

    Action action = Action::Render;
    QStringList sources; // card folders or clip files, in the order given
    QString output;      // "" when the run only copies the cards
    QStringList copyTo;  // destinations of verified copies of each card, in the order given

    // Settings for this run only; an unset one keeps the stored value.
    std::optional<QString> rate;        // frame-rate code, "0" for each clip's own rate
    std::optional<bool> timeForTC;      // creation time (true) or metadata timecode (false)
    std::optional<QString> offset;      // HH:MM:SS:FF
    std::optional<int> offsetDirection; // -1 subtract, 0 none, 1 add
    std::optional<QString> prefix;
    std::optional<QString> reel;
    std::optional<bool> number;
    std::optional<bool> original;
    std::optional<bool> join;
    std::optional<bool> pcm;
    std::optional<bool> mirror;
    std::optional<bool> subfolders;
    std::optional<bool> verify;

    bool reelFromFolder = false;
    QStringList cardReels; // with reelFromFolder: one reel name per source

    // The window's questions, answered in advance.
    bool replace = false;
    bool skipExisting = false; // leave outputs that are already this plan's
    bool newFolder = false;    // with outputs there already, render into "DIR (2)" instead
    OnRateMismatch onRateMismatch = OnRateMismatch::Stop;

    // Outputs converted at once; unset keeps the stored setting (automatic by default).
    std::optional<int> jobs;

    bool dryRun = false;
    bool quiet = false;
    bool report = true;
};

struct CommandLineParse {
    std::optional<CommandLine> commandLine;
    QString error; // one line, when commandLine is empty
};

// Reads `arguments` (the program's name first, as QCoreApplication::arguments() gives them).
// Unknown, malformed, repeated or contradicting options are errors; nothing is looked up on
// disk.
CommandLineParse parseCommandLine(const QStringList& arguments);

// The text --help prints, and the one shown after a usage error.
QString commandLineUsage();

// `settings` with the command line's overrides for this run; the stored settings, and the
// settings file, stay as they are.
Settings applyCommandLine(Settings settings, const CommandLine& commandLine);
