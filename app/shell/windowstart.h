#pragma once

#include <QString>
#include <QStringList>

// What `reelvane [FOLDER|CLIP]...` was started for: the window, with card folders and clips to
// load as if dropped on it, or a text printed without opening a window.
struct WindowStart {
    enum class Action {
        Window,          // open the window, loading `paths`
        Help,            // print windowUsage()
        Version,         // print the version
        CommandLineCall, // the options of reelvane-cli: say so, open nothing
        UnknownOption,   // an option neither Qt nor the window knows
    };
    Action action = Action::Window;
    QStringList paths; // card folders and clips, in the order given
    QString error;     // with CommandLineCall and UnknownOption: one line
};

// Reads `arguments` (the program's name first). Everything after "--" is a path, and so is
// every argument that does not start with "-"; the process serial number older macOS adds
// when the Finder starts a program is dropped. Reading the raw arguments before Qt has taken
// its own options (-platform, -style, …) gives UnknownOption for those: only the other
// actions can be decided that early.
WindowStart parseWindowStart(const QStringList& arguments);

// The text `reelvane --help` prints; the manual page is made from it.
QString windowUsage();
