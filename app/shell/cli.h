#pragma once

#include "app/shell/commandline.h"

// Exit statuses of a run from the command line.
namespace cliexit {
inline constexpr int kDone = 0;          // every output written and verified
inline constexpr int kFailures = 1;      // an output failed or was written with findings
inline constexpr int kUsage = 2;         // wrong usage, or stopped before anything was written
inline constexpr int kInterrupted = 130; // stopped by Ctrl+C or the session
} // namespace cliexit

// Runs `line` without a window: loads each card in turn, checks, then renders (or prints the
// plan). Needs a QCoreApplication; prints to standard error; returns the exit status.
int runCommandLine(const CommandLine& line);

// The whole command line: parses `arguments` (the program's name first), prints the help,
// the version or a usage error, or runs. Returns the exit status.
int commandLineMain(const QStringList& arguments);

// The first argument whose bytes the system's file-name encoding cannot hold (it would name
// another file or folder than the one given); "" when every argument reads as given.
QString unheldArgument(int argc, char* argv[]);
