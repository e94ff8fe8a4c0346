/*
 * Feeds argument lists to the parser of the command line and to that of the window start, and
 * compares what they return with tables of expected results. A good command line is flattened to
 * one line of text by describe() and compared whole, while a refused one is matched by a part of
 * its error. Further tests check the usage texts, the rule that turns a folder name into a reel
 * name, and that options change a copy of the stored settings but not the prefs or their file. Two
 * tests touch state outside the parser, the settings file and the current directory, so the order
 * of their steps matters.
 */
#include "app/shell/commandline.h"
#include "app/shell/reelname.h"
#include "app/shell/windowstart.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "settings/keys.h"
#include "support/tempenv.h"

#include <QFile>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every field that differs from a bare run, in one line, so a case states all it expects and
// an option that leaks into another field shows.
QString describe(const CommandLine& line) {
    // Parts come out in the order of the checks below, not in the order of the arguments. A case
    // that passes --offset before --rate still expects "rate=29.97d offset=10:00:00;29", so a new
    // field must be placed here where the expected strings have it.
    QStringList parts;
    if (line.action == CommandLine::Action::Help)
        parts << "help";
    if (line.action == CommandLine::Action::Version)
        parts << "version";
    if (!line.sources.isEmpty())
        parts << "sources=" + line.sources.join('|');
    if (!line.output.isEmpty())
        parts << "output=" + line.output;
    if (!line.copyTo.isEmpty())
        parts << "copy-to=" + line.copyTo.join('|');
    // Tests whether a value is there, not whether it is empty: --prefix "" prints "prefix=", while
    // a run without --prefix prints nothing.
    auto text = [&](const char* name, const std::optional<QString>& value) {
        if (value)
            parts << QString("%1=%2").arg(name, *value);
    };
    // Keeps three states apart: on, off and not given. With --no-join the text is "join=off", and
    // without either join option it has no "join" at all.
    auto flag = [&](const char* name, const std::optional<bool>& value) {
        if (value)
            parts << QString("%1=%2").arg(name, *value ? "on" : "off");
    };
    text("rate", line.rate);
    flag("creation", line.timeForTC);
    text("offset", line.offset);
    // Asks for presence, not for a nonzero number, so the offset 00:00:00:00 still prints
    // "direction=0".
    if (line.offsetDirection)
        parts << QString("direction=%1").arg(*line.offsetDirection);
    text("prefix", line.prefix);
    text("reel", line.reel);
    flag("number", line.number);
    flag("original", line.original);
    flag("join", line.join);
    flag("pcm", line.pcm);
    flag("mirror", line.mirror);
    flag("subfolders", line.subfolders);
    flag("verify", line.verify);
    // Guarded by the option rather than by the list, so an empty cardReels would still show as a
    // bare "reels=".
    if (line.reelFromFolder)
        parts << "reels=" + line.cardReels.join('|');
    if (line.jobs)
        parts << QString("jobs=%1").arg(*line.jobs);
    if (line.replace)
        parts << "replace";
    // Stop prints nothing, which is why the case with "--on-rate-mismatch stop" expects the same
    // text as one without the option.
    if (line.onRateMismatch == CommandLine::OnRateMismatch::Render)
        parts << "mismatch=render";
    if (line.dryRun)
        parts << "dry-run";
    if (line.quiet)
        parts << "quiet";
    // Reversed against the flags above: a report is the normal state, so its absence is what gets
    // printed.
    if (!line.report)
        parts << "no-report";
    return parts.join(' ');
}

QStringList args(const QStringList& rest) {
    // The program name goes first, as in argv, and both parsers are called with the list in this
    // form. Cases therefore hold only what follows the name.
    return QStringList{"reelvane"} + rest;
}

// One accepted call. The expected text is the whole describe() line, so it must also account for
// fields the case is not about.
struct Good {
    QStringList arguments;
    QString expected;
};

TEST(CommandLine, ReadsWhatEachOptionAsks) {
    // Some values are normalized on the way in: "same" and "0" both give rate "0", and an offset
    // is split into its digits and a direction, so "-00:00:01:00" becomes 00:00:01:00 with -1. In
    // "-h --rate 99" help wins and the rate is not reported. --copy-to is enough to do without
    // --output.
    const std::vector<Good> cases = {
        {{"/cards/A001", "--output", "/out"}, "sources=/cards/A001 output=/out"},
        // Options anywhere, several sources, "=" form, values that start with "-".
        {{"--output=/out", "/cards/A001", "/cards/B002", "--rate", "29.97d"},
         "sources=/cards/A001|/cards/B002 output=/out rate=29.97d"},
        {{"a", "--output", "o", "--rate", "same"}, "sources=a output=o rate=0"},
        {{"a", "--output", "o", "--rate", "0"}, "sources=a output=o rate=0"},
        {{"a", "--output", "o", "--offset", "-00:00:01:00"},
         "sources=a output=o offset=00:00:01:00 direction=-1"},
        {{"a", "--output", "o", "--offset=+01:00:00:00"},
         "sources=a output=o offset=01:00:00:00 direction=1"},
        {{"a", "--output", "o", "--offset", "10:00:00;29", "--rate", "29.97d"},
         "sources=a output=o rate=29.97d offset=10:00:00;29 direction=1"},
        {{"a", "--output", "o", "--offset", "00:00:00:00"},
         "sources=a output=o offset=00:00:00:00 direction=0"},
        {{"a", "--output", "o", "--tc-from", "creation", "--prefix", "", "--reel", "Day 2"},
         "sources=a output=o creation=on prefix= reel=Day 2"},
        {{"a", "--output", "o", "--tc-from", "metadata", "--no-number", "--no-original"},
         "sources=a output=o creation=off number=off original=off"},
        {{"a", "--output", "o", "--join", "--copy-audio", "--flat", "--subfolders", "--no-verify"},
         "sources=a output=o join=on pcm=off mirror=off subfolders=on verify=off"},
        {{"a", "--output", "o", "--no-join", "--pcm", "--mirror", "--no-subfolders"},
         "sources=a output=o join=off pcm=on mirror=on subfolders=off"},
        {{"a", "--output", "o", "--replace", "--on-rate-mismatch", "render", "--dry-run", "--quiet",
          "--no-report"},
         "sources=a output=o replace mismatch=render dry-run quiet no-report"},
        {{"a", "--output", "o", "--on-rate-mismatch", "stop"}, "sources=a output=o"},
        {{"/cards/A001/", "/media/Ünit B,2", "--reel-from-folder", "--output", "o"},
         "sources=/cards/A001/|/media/Ünit B,2 output=o reels=A001|Unit_B_2"},
        // Copies of the cards, with outputs or alone.
        {{"/cards/A001", "--copy-to", "/media/A", "--copy-to=/media/B b"},
         "sources=/cards/A001 copy-to=/media/A|/media/B b"},
        {{"a", "--copy-to", "/d", "--output", "o"}, "sources=a output=o copy-to=/d"},
        {{"a", "--output", "o", "--jobs", "3"}, "sources=a output=o jobs=3"},
        // A source named like an option, after "--".
        {{"--output", "o", "--", "--rate"}, "sources=--rate output=o"},
        // Help and version need nothing else.
        {{"--help"}, "help"},
        {{"-h", "--rate", "99"}, "help"},
        {{"--version"}, "version"},
    };
    for (const Good& c : cases) {
        const CommandLineParse parsed = parseCommandLine(args(c.arguments));
        // Must be the fatal form, because the next check dereferences the optional. The first case
        // that fails to parse therefore ends the test, and the cases after it do not run.
        ASSERT_TRUE(parsed.commandLine.has_value())
            << c.arguments.join(' ').toStdString() << ": " << parsed.error.toStdString();
        EXPECT_EQ(describe(*parsed.commandLine).toStdString(), c.expected.toStdString())
            << c.arguments.join(' ').toStdString();
    }
}

// One refused call. The fragment must not be empty, since every string contains the empty one and
// the check would then prove nothing about the reason.
struct Bad {
    QStringList arguments;
    QString error; // a part of the one-line reason
};

TEST(CommandLine, RefusesWhatItCannotReadWithOneLine) {
    // Many cases sit just past a limit. Frames count from 0, so at rate 25 the last is 24 and
    // "00:00:00:25" is refused; without a rate, frame 60 is still refused. An hour of 24 is out
    // with a minus sign too, and jobs are tried at 0 and 17 around the range 1 to 16. An --output
    // given as empty text is refused even beside --copy-to, unlike an --output left out.
    const std::vector<Bad> cases = {
        {{}, "no SOURCE"},
        {{"a"}, "--output DIR is missing"},
        {{"a", "--output"}, "output"},
        {{"a", "--output", ""}, "--output DIR is missing"},
        {{"--output", "o"}, "no SOURCE"},
        {{"a", "--output", "o", "--bogus"}, "bogus"},
        {{"a", "--output", "o", "-x"}, "x"},
        {{"a", "--output", "o", "--verify"}, "verify"}, // only --no-verify exists
        {{"a", "--output", "o", "--quiet=yes"}, "quiet"},
        {{"a", "--output", "o", "--rate", "26"}, "--rate takes"},
        {{"a", "--output", "o", "--rate", "29.97D"}, "--rate takes"},
        {{"a", "--output", "o", "--rate"}, "rate"},
        {{"a", "--output", "o", "--tc-from", "file"}, "--tc-from takes"},
        {{"a", "--output", "o", "--offset", "1:00:00:00"}, "--offset takes"},
        {{"a", "--output", "o", "--offset", "+-00:00:01:00"}, "--offset takes"},
        {{"a", "--output", "o", "--offset", "00:60:00:00"}, "not a time of day"},
        {{"a", "--output", "o", "--offset", "99:00:00:00"}, "not a time of day"},
        {{"a", "--output", "o", "--offset", "-24:00:00:00"}, "not a time of day"},
        {{"a", "--output", "o", "--offset", "00:00:00:25", "--rate", "25"}, "25 frames"},
        {{"a", "--output", "o", "--offset", "00:00:00:60"}, "60 frames"},
        {{"a", "--output", "o", "--on-rate-mismatch", "ask"}, "--on-rate-mismatch takes"},
        {{"a", "--output", "o", "--join", "--no-join"}, "--join and --no-join"},
        {{"a", "--output", "o", "--pcm", "--copy-audio"}, "--pcm and --copy-audio"},
        {{"a", "--output", "o", "--mirror", "--flat"}, "--mirror and --flat"},
        {{"a", "--output", "o", "--subfolders", "--no-subfolders"}, "--subfolders and"},
        {{"a", "--output", "o", "--output", "p"}, "--output is given more than once"},
        {{"a", "--copy-to", ""}, "--copy-to needs a folder"},
        {{"a", "--copy-to", "d", "--output", ""}, "--output DIR is missing"},
        {{"a", "--output", "o", "--rate", "25", "--rate", "50"}, "--rate is given more"},
        {{"a", "--output", "o", "--reel", "X", "--reel-from-folder"}, "contradict"},
        {{"/day1/A001", "/day2/A001", "--output", "o", "--reel-from-folder"},
         "would both get the reel name A001"},
        {{"/cards/___", "--output", "o", "--reel-from-folder"}, "leaves no reel name"},
        {{"a", "--output", "o", "--jobs", "0"}, "--jobs takes a number from 1 to 16"},
        {{"a", "--output", "o", "--jobs", "two"}, "--jobs takes a number from 1 to 16"},
        {{"a", "--output", "o", "--jobs", "17"}, "--jobs takes a number from 1 to 16"},
    };
    for (const Bad& c : cases) {
        const CommandLineParse parsed = parseCommandLine(args(c.arguments));
        // Non-fatal checks, as nothing is dereferenced on failure: each bad case is reported in a
        // single run.
        EXPECT_FALSE(parsed.commandLine.has_value()) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(parsed.error.contains(c.error))
            << c.arguments.join(' ').toStdString() << " said: " << parsed.error.toStdString();
        // Holds the reason to one line, whatever argument text it quotes.
        EXPECT_FALSE(parsed.error.contains('\n')) << parsed.error.toStdString();
    }
}

TEST(CommandLine, UsageNamesEveryOption) {
    const QString usage = commandLineUsage();
    EXPECT_TRUE(usage.startsWith("Usage: reelvane-cli [options] SOURCE... --output DIR\n"));
    // "--reel " carries a trailing space so that "--reel-from-folder" cannot satisfy it. The other
    // names are plain substring matches, so a new option that begins with an existing name needs
    // the same care.
    for (const char* option : {"--output",           "--replace",     "--dry-run",
                               "--no-verify",        "--no-report",   "--rate",
                               "--on-rate-mismatch", "--tc-from",     "--offset",
                               "--prefix",           "--reel ",       "--reel-from-folder",
                               "--no-number",        "--no-original", "--join",
                               "--no-join",          "--pcm",         "--copy-audio",
                               "--mirror",           "--flat",        "--subfolders",
                               "--no-subfolders",    "--quiet",       "--help",
                               "--version",          "--copy-to"})
        EXPECT_TRUE(usage.contains(option)) << option;
}

TEST(CommandLine, OverridesApplyToACopyAndNeverToTheFile) {
    // Declared before the prefs so that it is in place when loadprefs() runs and, as locals are
    // destroyed in reverse order, goes away after them.
    TempDataHome home;
    Prefs stored;
    stored.loadprefs();
    // loadprefs() has to come first: a read-only open does not create a file, so the assertion
    // below also shows that loading has left one.
    QFile file(Prefs::settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // The same QFile is opened again at the end, and QFile refuses to open while it is still open.
    file.close();

    // Sets values that can be told from the stored ones: the stored rate is 25, and timeForTC and
    // sourceSub are on, while these arguments ask for 29.97d, metadata and no subfolders.
    const auto parsed = parseCommandLine(
        args({"a",         "--output",     "o",        "--rate",          "29.97d",
              "--tc-from", "metadata",     "--offset", "-00:00:10;00",    "--prefix",
              "Show",      "--reel",       "B007",     "--no-number",     "--no-original",
              "--join",    "--copy-audio", "--mirror", "--no-subfolders", "--no-verify"}));
    ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error.toStdString();
    const Settings run = applyCommandLine(Settings::fromPrefs(stored), *parsed.commandLine);

    EXPECT_EQ(run.colorsystem, "29.97d");
    EXPECT_FALSE(run.timeForTC);
    // The sign has moved to TCoffsetDirection, and the semicolon before the frames is kept.
    EXPECT_EQ(run.TCoffset, "00:00:10;00");
    EXPECT_EQ(run.TCoffsetDirection, -1);
    EXPECT_EQ(run.nameprefix, "Show");
    EXPECT_EQ(run.reelname, "B007");
    EXPECT_FALSE(run.namenumber);
    EXPECT_FALSE(run.plusoriginal);
    // The settings have other names than the options: --join sets spanGoPro, --copy-audio clears
    // forceSound, --mirror sets retainSub and --no-subfolders clears sourceSub.
    EXPECT_TRUE(run.spanGoPro);
    EXPECT_FALSE(run.forceSound);
    EXPECT_TRUE(run.retainSub);
    EXPECT_FALSE(run.sourceSub);
    EXPECT_FALSE(run.verifyOutput);

    // The stored values stay: the reset's defaults.
    EXPECT_EQ(stored.str(keys::colorsystem), "25");
    EXPECT_TRUE(stored.on(keys::timeForTC));
    EXPECT_TRUE(stored.on(keys::sourceSub));
    // Asks whether the key exists, not for its value, so --no-verify must not even have created an
    // entry in the prefs.
    EXPECT_FALSE(stored.has(keys::verifyOutput));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares raw bytes, so a rewrite that kept the values but changed order or layout would fail
    // too.
    EXPECT_EQ(file.readAll(), before);

    // Options not given leave every setting as stored.
    const auto bare = parseCommandLine(args({"a", "--output", "o"}));
    ASSERT_TRUE(bare.commandLine.has_value());
    // Compares with settings built from the same prefs rather than with literals, so this part
    // holds when a default changes.
    const Settings asStored = Settings::fromPrefs(stored);
    const Settings bareRun = applyCommandLine(asStored, *bare.commandLine);
    EXPECT_EQ(bareRun.colorsystem, asStored.colorsystem);
    EXPECT_EQ(bareRun.timeForTC, asStored.timeForTC);
    EXPECT_EQ(bareRun.TCoffset, asStored.TCoffset);
    EXPECT_EQ(bareRun.nameprefix, asStored.nameprefix);
    EXPECT_EQ(bareRun.reelname, asStored.reelname);
    EXPECT_EQ(bareRun.spanGoPro, asStored.spanGoPro);
    EXPECT_EQ(bareRun.forceSound, asStored.forceSound);
    EXPECT_EQ(bareRun.verifyOutput, asStored.verifyOutput);
    EXPECT_EQ(bareRun.writeReport, asStored.writeReport);
}

TEST(ReelName, FolderNamesBecomeReelsEditorsAccept) {
    // Accented letters lose their accent, a run of other characters between kept ones becomes one
    // underscore, and such runs at the ends vanish: "  (card #3)  " gives "card_3". A hyphen is
    // kept. Names stop at 32 characters: 31 letters plus " B" make 33 with the space as
    // underscore, the cut leaves the underscore last, and dropping it gives 31. A name with
    // nothing usable gives an empty string.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/cards/A001", "A001"},
        {"/cards/A001/", "A001"},
        {"A001R2EC", "A001R2EC"},
        {"/media/Day 1 - Cam B", "Day_1_-_Cam_B"},
        {"/media/Ünit é", "Unit_e"},
        {"/media/  (card #3)  ", "card_3"},
        {"/media/カード", ""},
        {"/media/" + QString(40, 'X'), QString(32, 'X')},
        // A cut that ends on a separator does not leave it dangling.
        {"/media/" + QString(31, 'A') + " B", QString(31, 'A')},
    };
    for (const auto& [folder, reel] : cases)
        EXPECT_EQ(reelFromFolder(folder).toStdString(), reel.toStdString()) << folder.toStdString();
}

// `reelvane ARGS`: what opens the window with what, and what is answered without one.
TEST(WindowStart, OpensWithThePathsGivenAndAnswersTheRestWithoutAWindow) {
    using A = WindowStart::Action;
    // One start of the window program. An empty errorNames means that no error at all is expected,
    // not that the text is left unchecked.
    struct Case {
        QStringList args;
        A action;
        QStringList paths;
        QString errorNames; // a part of the one-line error
    };
    // Paths are expected only with the Window action; help, version and both refusals return none,
    // even when a folder was given before the option. After "--" even "--help" is a path. An
    // option of the command line, such as --reel-from-folder, gets its own action and an error
    // naming reelvane-cli, while "--fast" is quoted back as unknown.
    const std::vector<Case> cases = {
        {{}, A::Window, {}, ""},
        {{"/cards/A001", "clip one.MP4", "/cards/B002"},
         A::Window,
         {"/cards/A001", "clip one.MP4", "/cards/B002"},
         ""},
        // Finder's process serial number is no path and no error.
        {{"-psn_0_12345", "/cards/A001"}, A::Window, {"/cards/A001"}, ""},
        {{"--", "-odd name.mp4", "--help"}, A::Window, {"-odd name.mp4", "--help"}, ""},
        {{"/cards/A001", "--help"}, A::Help, {}, ""},
        {{"-h"}, A::Help, {}, ""},
        {{"--version", "x"}, A::Version, {}, ""},
        // A script written for the command line is pointed to it, not opened in a window.
        {{"--reel-from-folder", "--output", "/out", "/cards/A001"},
         A::CommandLineCall,
         {},
         "reelvane-cli"},
        {{"/cards/A001", "--fast"}, A::UnknownOption, {}, "\"--fast\""},
        // Read before Qt takes its own options, -platform is not known yet.
        {{"-platform", "xcb", "/cards/A001"}, A::UnknownOption, {}, "\"-platform\""},
    };
    for (const Case& c : cases) {
        const WindowStart start = parseWindowStart(args(c.args));
        // Adds the arguments to each failure message until the end of this pass through the loop,
        // so the checks below need not repeat them.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(start.action, c.action);
        EXPECT_EQ(start.paths, c.paths);
        EXPECT_TRUE(start.error.contains(c.errorNames)) << start.error.toStdString();
        // Needed beside the check above, which passes for any error when errorNames is empty. This
        // one demands an error exactly where the case names one.
        EXPECT_EQ(start.error.isEmpty(), c.errorNames.isEmpty()) << start.error.toStdString();
    }
    // The help names the command line for work without a window.
    EXPECT_TRUE(windowUsage().startsWith("Usage: reelvane [FOLDER|CLIP]..."));
    EXPECT_TRUE(windowUsage().contains("reelvane-cli --help"));
}

} // namespace

// "." has no name to make a reel from, so the parser must resolve it against the current
// directory: standing in A017, it has to yield the reel A017.
TEST(CommandLine, AReelFromTheFolderGivenAsDotIsTheFolderItStandsFor) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("A017")));
    // The current directory belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.filePath("A017")));
    const CommandLineParse parsed =
        parseCommandLine(args({".", "--output", "../out", "--reel-from-folder"}));
    // Restored before the assertions, since a failed ASSERT returns at once and would leave the
    // process inside a folder that QTemporaryDir removes. It also means that cardReels must have
    // been filled during parsing, not worked out later.
    QDir::setCurrent(before);
    ASSERT_TRUE(parsed.commandLine.has_value()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.commandLine->cardReels, QStringList{"A017"});
}
