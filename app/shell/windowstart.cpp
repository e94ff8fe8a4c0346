#include "app/shell/windowstart.h"

#include "app/shell/commandline.h"

WindowStart parseWindowStart(const QStringList& arguments) {
    WindowStart start;
    QString unknown;
    bool optionsEnd = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnd || !argument.startsWith('-') || argument == "-") {
            start.paths << argument;
        } else if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "-h" || argument == "--help") {
            return {WindowStart::Action::Help, {}, {}};
        } else if (argument == "--version") {
            return {WindowStart::Action::Version, {}, {}};
        } else if (!argument.startsWith("-psn_") && unknown.isEmpty()) {
            unknown = argument;
        }
    }
    // A whole run of the command line, as scripts wrote it before it had its own program.
    const CommandLineParse asCommandLine = parseCommandLine(arguments);
    if (asCommandLine.commandLine &&
        asCommandLine.commandLine->action == CommandLine::Action::Render)
        return {WindowStart::Action::CommandLineCall,
                {},
                "reelvane opens the window; to run without one, give the same options to "
                "reelvane-cli"};
    if (!unknown.isEmpty())
        return {WindowStart::Action::UnknownOption,
                {},
                QString("unknown option \"%1\"; the options without a window are "
                        "reelvane-cli's (reelvane-cli --help)")
                    .arg(unknown)};
    return start;
}

QString windowUsage() {
    return QStringLiteral(
        "Usage: reelvane [FOLDER|CLIP]...\n"
        "Opens the Reelvane window. Each FOLDER (a camera card) and CLIP given is loaded as if\n"
        "dropped on the window: the clips (.mp4, .mov, .mts, .m2ts) are listed with their\n"
        "timecode, rate and new name, ready to render. Settings are the stored ones.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this text\n"
        "  --version      print the version\n"
        "  --             every argument after it is a FOLDER or CLIP, even one starting\n"
        "                 with -\n"
        "\n"
        "To rewrap clips without a window, from scripts, use reelvane-cli: the same\n"
        "settings, the window's questions answered by options (reelvane-cli --help).\n");
}
