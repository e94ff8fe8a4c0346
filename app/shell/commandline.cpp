/*
 * Turns the program's arguments into a CommandLine and lays that over the stored Settings.
 * parseCommandLine registers the options with Qt's parser, answers help and version first, then
 * checks the values one by one and stops at the first that is wrong, returning its message in
 * place of a CommandLine. What the user did not give stays an empty optional in most fields, and
 * applyCommandLine relies on that to leave the stored setting alone. commandLineUsage holds the
 * help text, written by hand apart from the option tables.
 */
#include "app/shell/commandline.h"

#include "app/shell/offseteditor.h"
#include "app/shell/reelname.h"
#include "settings/keys.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QCommandLineParser>

#include <map>

namespace {

// The codes --rate accepts as they stand; "same" and "0" are handled where the option is read. The
// refusal message joins this list, but the help text repeats it by hand, so change both.
const QStringList kRateCodes = {"23.976", "24", "25", "29.97", "29.97d", "30",
                                "47.952", "48", "50", "59.94", "59.94d", "60"};

// The boolean settings a pair of options turns on and off.
struct Switch {
    // Null when the setting can only be turned off; each use has to test it first.
    const char* on;
    const char* off;
    // A pointer to the member, so one loop can fill whichever field the row names.
    std::optional<bool> CommandLine::*field;
};

// A row here gets its flags registered, its contradiction checked and its field filled. To reach
// the settings, the field also needs a row in applyCommandLine.
const std::vector<Switch> kSwitches = {
    {"join", "no-join", &CommandLine::join},
    {"pcm", "copy-audio", &CommandLine::pcm},
    {"mirror", "flat", &CommandLine::mirror},
    {"subfolders", "no-subfolders", &CommandLine::subfolders},
    {nullptr, "no-number", &CommandLine::number},
    {nullptr, "no-original", &CommandLine::original},
    {nullptr, "no-verify", &CommandLine::verify},
};

// Returns "" when the offset is good, otherwise the message to show. `offset` is written only on
// success and gets the text without its sign; `direction` gets 1, -1 or 0.
QString checkOffset(const QString& text, const std::optional<QString>& rate, QString* offset,
                    int* direction) {
    // The sign is cut from this copy; `text` stays whole so that messages quote what the user
    // typed.
    QString digits = text;
    *direction = 1;
    // "-01:00:00:00" gives direction -1 and digits "01:00:00:00"; without a sign the direction
    // stays 1.
    if (digits.startsWith('+') || digits.startsWith('-')) {
        *direction = digits.startsWith('-') ? -1 : 1;
        digits.remove(0, 1);
    }
    if (!isOffsetText(digits))
        return QString("--offset takes [+|-]HH:MM:SS:FF, not \"%1\"").arg(text);
    const Timecode::Fields fields = Timecode::parse_timecode(digits);
    // Frames count up to the project rate when it is given here; 60 is the most any rate has.
    const int framesPerSecond = rate && *rate != "0" ? Timecode(*rate)._int_framerate : 60;
    // Frames count from 0, so the rate itself is already too high: at 25 frames per second
    // "00:00:00:24" passes and "00:00:00:25" does not. Without a rate, or with "0", the same
    // "00:00:00:25" passes, as the limit is then 60.
    if (fields.hours > 23 || fields.minutes > 59 || fields.seconds > 59 ||
        fields.frames >= framesPerSecond)
        return QString("--offset \"%1\" is not a time of day at %2 frames per second")
            .arg(text)
            .arg(framesPerSecond);
    // A zero offset has no direction, whatever its sign: "-00:00:00:00" gives 0, not -1.
    if (fields.hours == 0 && fields.minutes == 0 && fields.seconds == 0 && fields.frames == 0)
        *direction = 0;
    *offset = digits;
    return {};
}

} // namespace

// The order of the checks matters: help and version come before the sources are required, and the
// rate is read before the offset that depends on it. A failure returns no CommandLine at all, so a
// half-filled one never gets out.
CommandLineParse parseCommandLine(const QStringList& arguments) {
    auto fail = [](const QString& why) { return CommandLineParse{std::nullopt, why}; };

    QCommandLineParser parser;
    // Makes "-help" read as "--help"; by default Qt would take it as the separate letters h, e, l
    // and p.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Options that take one value and may be given once. The map serves both the registration and
    // the check for repeats, which is why copy-to is kept out of it.
    const std::map<QString, QString> valued = {
        {"output", "DIR"},  {"rate", "CODE"}, {"tc-from", "SOURCE"},          {"offset", "OFFSET"},
        {"prefix", "TEXT"}, {"reel", "NAME"}, {"on-rate-mismatch", "ACTION"}, {"jobs", "N"},
    };
    // The non-empty value name is what makes Qt expect a value; the flags further down are
    // registered without one. The descriptions are empty because the help comes from
    // commandLineUsage.
    for (const auto& [name, value] : valued)
        parser.addOption(QCommandLineOption(name, QString(), value));
    parser.addOption(QCommandLineOption("copy-to", QString(), "DIR")); // repeatable
    QStringList flags = {"help",    "h",     "version",   "reel-from-folder", "replace",
                         "dry-run", "quiet", "no-report", "skip-existing",
                         "new-folder"};
    for (const Switch& s : kSwitches) {
        if (s.on)
            flags << s.on;
        flags << s.off;
    }
    for (const QString& flag : flags)
        parser.addOption(QCommandLineOption(flag));

    // parse() only reports an error, where process() would print it and end the program. An
    // unknown option fails here even when --help is given too.
    if (!parser.parse(arguments))
        return fail(parser.errorText());

    CommandLine line;
    if (parser.isSet("help") || parser.isSet("h")) {
        line.action = CommandLine::Action::Help;
        return {line, {}};
    }
    if (parser.isSet("version")) {
        line.action = CommandLine::Action::Version;
        return {line, {}};
    }

    // Qt's value() returns the last of several values, so without this check an earlier one would
    // be dropped silently.
    for (const auto& [name, value] : valued) {
        if (parser.values(name).size() > 1)
            return fail(QString("--%1 is given more than once").arg(name));
    }
    // Keeps "not given" apart from "given but empty": --prefix "" yields an empty string, which
    // later replaces the stored prefix, while no --prefix yields nullopt and leaves it.
    auto value = [&](const QString& name) -> std::optional<QString> {
        if (!parser.isSet(name))
            return std::nullopt;
        return parser.value(name);
    };

    line.sources = parser.positionalArguments();
    if (line.sources.isEmpty())
        return fail("no SOURCE folder or clip given");
    line.copyTo = parser.values("copy-to");
    // A null QString equals an empty one in Qt, so this finds --copy-to "" anywhere in the list.
    if (line.copyTo.contains(QString()))
        return fail("--copy-to needs a folder");
    const bool noOutput = !value("output") || value("output")->isEmpty();
    // Copying alone needs no --output, but an --output given as "" is refused even beside
    // --copy-to.
    if (noOutput && (value("output") || line.copyTo.isEmpty()))
        return fail("--output DIR is missing");
    line.output = value("output").value_or(QString());

    // Must stay ahead of --offset, whose frame limit is taken from line.rate. Both spellings of
    // "same" are stored as "0".
    if (const auto rate = value("rate")) {
        if (*rate == "same" || *rate == "0")
            line.rate = QString("0");
        else if (kRateCodes.contains(*rate))
            line.rate = *rate;
        else
            return fail(
                QString("--rate takes %1 or same, not \"%2\"").arg(kRateCodes.join(' '), *rate));
    }
    if (const auto from = value("tc-from")) {
        if (*from != "metadata" && *from != "creation")
            return fail(QString("--tc-from takes metadata or creation, not \"%1\"").arg(*from));
        // "metadata" stores false rather than nothing, so it overrides a stored choice of the
        // creation time.
        line.timeForTC = *from == "creation";
    }
    if (const auto offset = value("offset")) {
        QString digits;
        int direction = 0;
        const QString why = checkOffset(*offset, line.rate, &digits, &direction);
        if (!why.isEmpty())
            return fail(why);
        line.offset = digits;
        line.offsetDirection = direction;
    }
    if (const auto mismatch = value("on-rate-mismatch")) {
        if (*mismatch != "render" && *mismatch != "stop")
            return fail(
                QString("--on-rate-mismatch takes render or stop, not \"%1\"").arg(*mismatch));
        line.onRateMismatch = *mismatch == "render" ? CommandLine::OnRateMismatch::Render
                                                    : CommandLine::OnRateMismatch::Stop;
    }
    line.prefix = value("prefix");
    line.reel = value("reel");
    if (const auto jobs = value("jobs")) {
        bool number = false;
        const int n = jobs->toInt(&number);
        // toInt clears `number` for text such as "4x"; 0 and 17 are numbers but fall outside the
        // range.
        if (!number || n < 1 || n > 16)
            return fail(QString("--jobs takes a number from 1 to 16, not \"%1\"").arg(*jobs));
        line.jobs = n;
    }

    // With neither flag given the field stays empty and the stored setting holds. With one given,
    // `on` alone tells which: --no-join leaves it false, so join becomes false. The message can
    // use s.on because `on` is true only where that name exists.
    for (const Switch& s : kSwitches) {
        const bool on = s.on && parser.isSet(s.on);
        const bool off = parser.isSet(s.off);
        if (on && off)
            return fail(QString("--%1 and --%2 contradict each other").arg(s.on, s.off));
        if (on || off)
            line.*(s.field) = on;
    }

    line.reelFromFolder = parser.isSet("reel-from-folder");
    if (line.reelFromFolder) {
        // Tests whether --reel was given, not its text, so --reel "" contradicts as well.
        if (line.reel)
            return fail("--reel and --reel-from-folder contradict each other");
        // "." names no folder: the reel comes from the folder it stands for.
        QStringList folders;
        // Both steps are needed: in /cards/A001, "." first becomes "/cards/A001/." and cleanPath
        // then makes it "/cards/A001", which ends in a real name. The list keeps the order of
        // line.sources, one entry for each.
        for (const QString& source : line.sources)
            folders << QDir::cleanPath(QDir::current().absoluteFilePath(source));
        const FolderReels reels = reelsFromFolders(folders, line.sources);
        if (!reels.error.isEmpty())
            return fail(reels.error);
        line.cardReels = reels.reels;
    }

    // These are plain yes or no for this run: an absent flag means false, not "as stored". Only
    // the report is inverted, being on unless refused.
    line.replace = parser.isSet("replace");
    line.skipExisting = parser.isSet("skip-existing");
    line.newFolder = parser.isSet("new-folder");
    line.dryRun = parser.isSet("dry-run");
    line.quiet = parser.isSet("quiet");
    line.report = !parser.isSet("no-report");
    return {line, {}};
}

// Nothing ties this text to the parser: a new option, rate code or job limit has to be changed
// here as well.
QString commandLineUsage() {
    return QStringLiteral(
        "Usage: reelvane-cli [options] SOURCE... --output DIR\n"
        "       reelvane-cli [options] CARD... --copy-to DIR [--copy-to DIR...] [--output DIR]\n"
        "Rewraps the clips of each SOURCE (a card folder or a clip) into QuickTime files in DIR,\n"
        "without a window. Settings are the stored ones; the options below change them for\n"
        "this run only. Several SOURCE folders are several cards, numbered as if loaded in turn.\n"
        "\n"
        "Output:\n"
        "  --output DIR              the folder the outputs go to (required without --copy-to)\n"
        "  --copy-to DIR             copy each CARD folder whole to DIR/<card folder name>, read\n"
        "                            once for every DIR; each copy is read back from its drive\n"
        "                            and recorded in an ASC MHL history there, and a CSV of the\n"
        "                            originals is written beside it. Repeatable. With --output,\n"
        "                            the outputs are made from the first drive's copy, each as\n"
        "                            soon as its files are verified there. Started again, only\n"
        "                            what is not verified yet is copied\n"
        "  --replace                 replace outputs that exist; where the folder's checksum\n"
        "                            history records one, the old history is kept aside as\n"
        "                            ascmhl-superseded-<time> and a new one started (otherwise:\n"
        "                            stop, naming them)\n"
        "  --skip-existing           leave outputs that are already this render's: of their\n"
        "                            recorded checksum and made from the same clips with the\n"
        "                            same start, reel and sound; convert the rest\n"
        "  --new-folder              with outputs in DIR already, render into \"DIR (2)\" (the\n"
        "                            first free such name) and leave DIR as it is\n"
        "  --jobs N                  convert up to N outputs at once (default: one per core,\n"
        "                            at most 4; one where the clips are on a spinning disk)\n"
        "  --dry-run                 print the plan and write nothing\n"
        "  --no-verify               do not check each output against its sources\n"
        "  --no-report               write no CSV report and no ASC MHL checksum manifest\n"
        "\n"
        "Rate and timecode:\n"
        "  --rate CODE|same          project rate: 23.976 24 25 29.97 29.97d 30 47.952 48 50\n"
        "                            59.94 59.94d 60, or same (each clip's own)\n"
        "  --on-rate-mismatch render|stop\n"
        "                            clips whose written timecode would not be the camera's\n"
        "                            at --rate: render them or stop before writing\n"
        "                            (default: stop)\n"
        "  --tc-from metadata|creation\n"
        "                            the clip's timecode, or the time the file was created\n"
        "  --offset [+|-]HH:MM:SS:FF shift every start timecode\n"
        "\n"
        "Names and reels:\n"
        "  --prefix TEXT             first part of output names\n"
        "  --reel NAME               reel name for names and metadata\n"
        "  --reel-from-folder        each card's reel name is its folder's name (A-Z, 0-9, _ and\n"
        "                            -, at most 32 characters)\n"
        "  --no-number               no clip number in output names\n"
        "  --no-original             no source name in output names\n"
        "\n"
        "Clips:\n"
        "  --join | --no-join        join clips the camera split from one recording\n"
        "  --pcm | --copy-audio      convert audio to 24-bit PCM, or copy it\n"
        "  --mirror | --flat         mirror the source subfolders in DIR, or not\n"
        "  --subfolders | --no-subfolders\n"
        "                            load the clips of subfolders of each SOURCE, or not\n"
        "\n"
        "  --quiet                   print errors only\n"
        "  -h, --help                print this text\n"
        "  --version                 print the version\n"
        "\n"
        "Exit status: 0 every clip written and verified, 1 a clip failed or was written with\n"
        "findings, a copy failed or a card's file could not be read, 2 wrong usage or a stop\n"
        "before anything was written, 130 stopped (Ctrl+C).\n");
}

// Works on its own copy of the settings and returns it, so the caller's object keeps its values.
// Fields the user did not set pass through unchanged.
Settings applyCommandLine(Settings settings, const CommandLine& line) {
    if (line.rate)
        settings.colorsystem = *line.rate;
    if (line.timeForTC)
        settings.timeForTC = *line.timeForTC;
    // The text carries no sign, so the direction must be replaced along with it; otherwise a
    // stored -1 would turn a new "+01:00:00:00" backwards.
    if (line.offset) {
        settings.TCoffset = *line.offset;
        settings.TCoffsetDirection = line.offsetDirection.value_or(1);
    }
    if (line.prefix)
        settings.nameprefix = *line.prefix;
    if (line.reel)
        settings.reelname = *line.reel;
    const std::vector<std::pair<bool Settings::*, std::optional<bool>>> switches = {
        {&Settings::namenumber, line.number}, {&Settings::plusoriginal, line.original},
        {&Settings::spanGoPro, line.join},    {&Settings::forceSound, line.pcm},
        {&Settings::retainSub, line.mirror},  {&Settings::sourceSub, line.subfolders},
        {&Settings::verifyOutput, line.verify},
    };
    for (const auto& [member, value] : switches) {
        // Tests that a value is present, not that it is true: --no-join arrives as an optional
        // holding false, passes this test and turns the setting off.
        if (value)
            settings.*member = *value;
    }
    // Works one way only: --no-report turns the report off, but its absence does not turn on a
    // report that the stored settings have off.
    if (!line.report)
        settings.writeReport = false;
    return settings;
}
