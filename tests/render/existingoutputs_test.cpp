// Outputs already in the folder against its checksum history, and what a killed run left.
#include "clips/tempfolder.h"
#include "render/collisions.h"
#include "render/leftovers.h"
#include "render/mhlhistory.h"
#include "render/outputrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using State = ExistingOutput::State;

// Makes the folders on the way and replaces what the file held, so a rewrite with fewer bytes
// really is shorter. A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A lock file as QLockFile writes it, naming a process that no longer runs.
void writeDeadLock(const QString& path) {
    // The contents come from a real lock taken here, so that only the process id has to be
    // replaced and the rest stays as Qt writes it for this machine.
    QByteArray contents;
    {
        QLockFile own(path);
        ASSERT_TRUE(own.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
        own.unlock();
    }
    // A process that has really run and ended gives an id that was valid and now belongs to
    // nothing.
    QProcess gone;
    gone.start("true", QStringList());
    ASSERT_TRUE(gone.waitForStarted(10000));
    // Read before waiting for the end, as QProcess gives 0 once the process is over.
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    // The id must be the first line of the file, or the replacement below would cut in the wrong
    // place.
    ASSERT_TRUE(contents.startsWith(ownPid + "\n"));
    writeFile(path, QByteArray::number(pid) + contents.mid(ownPid.size()));
}

// A folder rendered once (every output recorded, with what it was made from), then touched:
// one output rewritten with other bytes of the same size, one cut short, one deleted, one
// added without a record; one recorded by an earlier version (no facts), one a stopped run put
// in place without recording it, one another live run is putting in place. The plan then asks
// for the same outputs, one of them with another start.
struct Folder {
    // Stands before root, whose initial value uses it: members are set up in the order they are
    // declared.
    QTemporaryDir dir;
    QString root = dir.filePath("Day 1");
    QString path(const QString& name) const { return QDir(root).filePath(name); }
    std::vector<PlannedOutput> planned;
    QProcess live; // another render that still runs

    // Ends the sleeping process before the members, and with them the temporary folder, are
    // destroyed.
    ~Folder() {
        live.kill();
        live.waitForFinished(10000);
    }

    // Size, date, rate, reel and sound are fixed, so two sets of facts differ only in the source
    // name and start passed in, or in what a test changes afterwards.
    static OutputFacts facts(const QString& source, const QString& start = "01:00:00:00") {
        OutputFacts f;
        f.sources.push_back({"/media/CARD/" + source, 4000,
                             QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC)});
        f.start = start;
        f.rate = "25";
        f.reel = "A001";
        f.audio = "pcm_s24le";
        return f;
    }

    Folder() {
        // These get both a checksum in the history and a record of what they were made from.
        // old.mov gets the checksum alone.
        const QStringList recorded = {"same.mov", "sub/changed.mov", "shorter.mov",
                                      "deleted.mov", "offset.mov"};
        for (const QString& name : recorded + QStringList{"old.mov"})
            writeFile(path(name), QByteArray(2000, 'a'));
        QStringList files;
        for (const QString& name : recorded + QStringList{"old.mov"})
            files << path(name);
        // Takes the checksums while every file still holds its 2000 bytes of 'a'. The files are
        // changed only after this, so that they no longer fit the history.
        const MhlGeneration generation =
            addMhlGeneration(root, files, {"Reelvane", "7", "host"}, QDateTime::currentDateTime());
        EXPECT_TRUE(generation.error.isEmpty()) << generation.error.toStdString();
        for (const MhlHash& hash : generation.hashes) {
            if (!recorded.contains(hash.path))
                continue;
            // Size, checksum and time are taken over from the history, so record and history agree
            // on the file. The source is named after the output: same.mov is made from same.MP4.
            OutputRecord record{hash.path, hash.size, hash.xxh64, hash.modified,
                                facts(QFileInfo(hash.path).baseName() + ".MP4"), "run-1",
                                QDateTime::currentDateTimeUtc()};
            EXPECT_TRUE(appendOutputRecord(root, record).isEmpty());
        }
        // The size stays at 2000 bytes, so only the checksum can tell this one; shorter.mov
        // already shows by its size.
        writeFile(path("sub/changed.mov"), QByteArray(2000, 'b'));
        writeFile(path("shorter.mov"), QByteArray(1999, 'a'));
        QFile::remove(path("deleted.mov"));
        writeFile(path("unrecorded.mov"), QByteArray(10, 'c'));
        writeFile(path("stopped.mov"), QByteArray(10, 'd'));
        writeFile(path("live.mov"), QByteArray(10, 'e'));
        // A claim says which process is putting a file in place. With no record after it and its
        // process gone, the file counts as left by a stopped run.
        appendOutputClaim(root, {"stopped.mov", "run-0", deadPid(), QSysInfo::machineHostName(),
                                 QDateTime::currentDateTimeUtc()});
        // A real process on this machine, so that the claim on live.mov is still held when the
        // outputs are checked.
        live.start("sleep", {"60"});
        // The process id is needed for the claim below and is known only once the process has
        // started.
        EXPECT_TRUE(live.waitForStarted(10000));
        appendOutputClaim(root, {"live.mov", "run-2", live.processId(), QSysInfo::machineHostName(),
                                 QDateTime::currentDateTimeUtc()});
        // A render of this very process that was stopped after it put a file in place.
        writeFile(path("own.mov"), QByteArray(10, 'f'));
        // The process named here is alive, since it is the test itself, yet the file must count as
        // left behind and not as in use.
        appendOutputClaim(root, {"own.mov", "run-3", QCoreApplication::applicationPid(),
                                 QSysInfo::machineHostName(), QDateTime::currentDateTimeUtc()});
        // A line a kill cut short is passed over.
        QFile journal(outputRecordPath(root));
        EXPECT_TRUE(journal.open(QIODevice::Append));
        // Ends in the middle of a key and without a line break, so it comes after the other
        // journal entries: one appended later would run into this line. The whole entry for
        // same.mov further up must still count.
        journal.write("{\"event\": \"output\", \"path\": \"same.mov\", \"xxh");
        journal.close();

        // The sources are named by the same rule as in the records, so the facts of the recorded
        // outputs match the plan. new.mov is planned but has neither file nor record.
        for (const QString& name : {"same.mov", "sub/changed.mov", "shorter.mov", "deleted.mov",
                                    "old.mov", "unrecorded.mov", "stopped.mov", "live.mov",
                                    "own.mov", "new.mov"})
            planned.push_back({"/media/CARD/x.MP4", path(name),
                               facts(QFileInfo(name).baseName() + ".MP4")});
        // Recorded with a start of 01:00:00:00 and planned with 02:00:00:00, so it is another
        // output although its bytes are untouched.
        planned.push_back({"/media/CARD/offset.MP4", path("offset.mov"),
                           facts("offset.MP4", "02:00:00:00")});
    }

    static qint64 deadPid() {
        QProcess gone;
        gone.start("true", QStringList());
        gone.waitForFinished(10000);
        return gone.processId() > 0 ? gone.processId() : 999999;
    }
};

// Keyed by the path inside the folder, so the expected states do not depend on where the temporary
// folder lies.
std::map<QString, State> states(const std::vector<ExistingOutput>& outputs, const Folder& f) {
    std::map<QString, State> found;
    for (const ExistingOutput& o : outputs)
        found[QDir(f.root).relativeFilePath(o.path)] = o.state;
    return found;
}

TEST(ExistingOutputs, AreComparedWithTheRecordedChecksumsAndWhatTheyWereMadeFrom) {
    Folder f;
    // With true the files are read and their checksums compared. new.mov is missing from the
    // result, as there is nothing on disk or on record to decide about, while deleted.mov is
    // listed because the history still names it.
    const auto compared = checkExistingOutputs(f.planned, f.root, true);
    EXPECT_EQ(states(compared, f),
              (std::map<QString, State>{{"same.mov", State::Matches},
                                        {"sub/changed.mov", State::Differs},
                                        {"shorter.mov", State::Differs},
                                        {"deleted.mov", State::Missing},
                                        {"old.mov", State::NotThisPlan},
                                        {"unrecorded.mov", State::NotRecorded},
                                        {"stopped.mov", State::NotRecorded},
                                        {"live.mov", State::InUse},
                                        {"own.mov", State::NotRecorded},
                                        {"offset.mov", State::NotThisPlan}}));
    for (const ExistingOutput& o : compared) {
        // Only a match needs no explanation; any other state must come with a reason to show the
        // user.
        EXPECT_EQ(o.why.isEmpty(), o.state == State::Matches) << o.path.toStdString();
        // Both are NotRecorded just like unrecorded.mov; this flag is what sets them apart, and it
        // lets a render replace them without being asked to.
        EXPECT_EQ(o.leftByStoppedRun, o.path.endsWith("stopped.mov") || o.path.endsWith("own.mov"))
            << o.path.toStdString();
        if (o.path.endsWith("offset.mov"))
            EXPECT_EQ(o.why, "it starts at 01:00:00:00, the plan's output at 02:00:00:00");
    }

    // Without comparing, nothing is read but the history and the record.
    const auto listed = states(checkExistingOutputs(f.planned, f.root, false), f);
    // The file is known to the history but was not read, so it is called Recorded and not Matches.
    EXPECT_EQ(listed.at("same.mov"), State::Recorded);
    EXPECT_EQ(listed.at("deleted.mov"), State::Missing);
    EXPECT_EQ(listed.count("new.mov"), 0u);

    // A history that cannot be read vouches for nothing.
    writeFile(QDir(f.root).filePath("ascmhl/ascmhl_chain.xml"), "<broken");
    // Even same.mov, whose bytes have not changed, can no longer be vouched for. This check comes
    // last because the history stays broken.
    for (const ExistingOutput& o : checkExistingOutputs(f.planned, f.root, true))
        EXPECT_EQ(o.state, State::Unreadable) << o.path.toStdString();
}

// Skipping keeps an output only if its bytes match the history and its facts match the plan. What
// is neither skipped nor replaced blocks the render, and a file another live run is putting in
// place blocks it whatever is chosen.
TEST(ExistingOutputs, SkipKeepsOnlyThisPlansOutputsAndReplaceTakesTheRest) {
    Folder f;
    struct Case {
        bool replace, skip;
        QStringList skipped, replaced, blocked;
        bool newHistory;
    };
    // The history names each of these, but they were changed, are gone or have no facts. They
    // block unless replacing is on. That includes deleted.mov, which has no file left but still
    // has its entry.
    const QStringList others = {"sub/changed.mov", "shorter.mov", "deleted.mov", "old.mov"};
    // Files of a stopped run are replaced in all three cases, even without the replace option.
    // With both options on, skipping goes first: same.mov is kept and the rest replaced. A new
    // history is asked for in the two cases that replace outputs the present one lists.
    const std::vector<Case> cases = {
        {false, true, {"same.mov"}, {"stopped.mov", "own.mov"},
         others + QStringList{"unrecorded.mov", "live.mov", "offset.mov"}, false},
        {true, false, {},
         QStringList{"same.mov"} + others +
             QStringList{"unrecorded.mov", "stopped.mov", "own.mov", "offset.mov"},
         {"live.mov"}, true},
        {true, true, {"same.mov"},
         others + QStringList{"unrecorded.mov", "stopped.mov", "own.mov", "offset.mov"},
         {"live.mov"}, true},
    };
    // Sorts as well, so that the comparison does not depend on the order in which the outputs were
    // decided.
    auto relative = [&](const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths)
            out << QDir(f.root).relativeFilePath(p);
        out.sort();
        return out;
    };
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    for (const Case& c : cases) {
        // Files are compared only when skipping is asked for, as only that needs proof of a match.
        // Without it same.mov is merely Recorded and goes with the ones to replace. The folder is
        // shared by the cases, so neither call may change it.
        const ExistingDecision d =
            decideExisting(checkExistingOutputs(f.planned, f.root, c.skip), c.replace, c.skip);
        QStringList blocked;
        for (const ExistingOutput& o : d.blocked)
            blocked << QDir(f.root).relativeFilePath(o.path);
        EXPECT_EQ(relative(d.skip), sorted(c.skipped)) << c.replace << c.skip;
        EXPECT_EQ(relative(d.replace), sorted(c.replaced)) << c.replace << c.skip;
        EXPECT_EQ(sorted(blocked), sorted(c.blocked)) << c.replace << c.skip;
        EXPECT_EQ(d.newHistory, c.newHistory) << c.replace << c.skip;
        const QString message = blockedExistingMessage(d.blocked);
        // Every blocked output must be named with its own reason, not just the first.
        for (const ExistingOutput& o : d.blocked) {
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(o.path) + ": " + o.why))
                << message.toStdString();
        }
    }
}

// What makes a recorded output another render's: each fact of the plan, compared as a value.
TEST(OutputFactsDiffer, NameEachFactThatIsNotThePlans) {
    // Each case changes a copy of these facts and compares it with them, so the copy plays the
    // recorded output and the text calls it "it".
    const OutputFacts plan = Folder::facts("C0001.MP4");
    struct Case {
        const char* what;
        std::function<void(OutputFacts&)> change;
        QString said; // "" when it is the same output
    };
    // A source is compared by file name, size and time but not by folder, so a card mounted
    // elsewhere is the same card. Starts are compared as timecodes and not as text: at 25 fps
    // 01:00:00;00 and 01:00:00:00 are one frame. An empty start is a difference of its own and
    // does not pass as equal.
    const std::vector<Case> cases = {
        {"the same", [](OutputFacts&) {}, ""},
        {"the card at another mount point",
         [](OutputFacts& f) { f.sources[0].path = "/Volumes/CARD 2/C0001.MP4"; }, ""},
        {"the same start spelt as drop frame would", [](OutputFacts& f) { f.start = "01:00:00;00"; },
         ""},
        {"another card's clip of the same name",
         [](OutputFacts& f) { f.sources[0].size = 5000; },
         "it was made from another C0001.MP4 (5000 bytes of 2026-12-01T10:00:00Z, this one 4000 "
         "bytes of 2026-12-01T10:00:00Z)"},
        {"another clip", [](OutputFacts& f) { f.sources[0].path = "/media/CARD/C0002.MP4"; },
         "it was made from C0002.MP4, the plan's is made from C0001.MP4"},
        {"a joined run",
         [](OutputFacts& f) { f.sources.push_back({"/media/CARD/C0002.MP4", 1, {}}); },
         "it was made from C0001.MP4 + C0002.MP4, the plan's is made from C0001.MP4"},
        {"another offset", [](OutputFacts& f) { f.start = "00:00:00:00"; },
         "it starts at 00:00:00:00, the plan's output at 01:00:00:00"},
        {"another rate", [](OutputFacts& f) { f.rate = "50"; },
         "its timecode counts at 50 fps, the plan's at 25 fps"},
        {"another reel", [](OutputFacts& f) { f.reel = "B002"; },
         "its reel is \"B002\", the plan's \"A001\""},
        {"copied sound", [](OutputFacts& f) { f.audio = "copy"; },
         "it has copied sound, the plan's 24-bit PCM sound"},
        {"no record of its start", [](OutputFacts& f) { f.start.clear(); },
         "it starts at an unrecorded timecode, the plan's output at 01:00:00:00"},
    };
    for (const Case& c : cases) {
        OutputFacts recorded = plan;
        c.change(recorded);
        // All differences are joined into one text, so a second one that should not be there fails
        // the case too.
        EXPECT_EQ(factsDiffer(recorded, plan).join("; "), c.said) << c.what;
    }
}

TEST(Leftovers, NamesWhatAKilledRunLeftAndSparesWhatALiveOneHolds) {
    QTemporaryDir out, temp;
    // Two unfinished files of different shapes in different subfolders, so the search has to go
    // below the output folder. finished has an ordinary name and must never be listed.
    const QString old = out.filePath("sub/A001.k3Jq9a.partial.mov");
    const QString aside = out.filePath("ascmhl/.reelvane-Ab12Cd.part");
    const QString fresh = out.filePath("B001.x9Y8z7.partial.mov");
    const QString finished = out.filePath("A001.mov");
    for (const QString& file : {old, aside, fresh, finished})
        writeFile(file, "x");
    // "Now" lies well after the files and folders were made; the fresh file was written just
    // then.
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(2 * kUnmarkedFolderQuietMs);
    {
        // Dated ten seconds before "now", this file may belong to a render still at work, so it is
        // reported as recent and not offered for removal. The file has to be open for its time to
        // be set, and ReadWrite does not empty it.
        QFile file(fresh);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-10), QFileDevice::FileModificationTime));
    }

    // One folder for each way to judge: held by a live process, marked by a dead one, with no mark
    // at all, and one whose name only begins alike. That last one ends in seven letters where the
    // others end in six characters, and it must be left alone.
    const QString live = temp.filePath("reelvane-AAAAAA");
    const QString dead = temp.filePath("reelvane-BBBBBB");
    const QString unmarked = temp.filePath("reelvane-names-CCCCCC");
    const QString other = temp.filePath("reelvane-notours");
    for (const QString& folder : {live, dead, unmarked, other})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Kept in a variable to the end of the test, because the folder counts as in use only while
    // the mark is held.
    const auto liveMark = markTempFolderInUse(live);
    ASSERT_TRUE(liveMark);
    writeDeadLock(QDir(dead).filePath(kTempFolderMark));

    const Leftovers found = findLeftovers(out.path(), temp.path(), now);
    // Listed in path order, "ascmhl" before "sub", not in the order the files were made.
    EXPECT_EQ(found.files, QStringList({aside, old}));
    EXPECT_EQ(found.recent, QStringList{fresh});
    EXPECT_EQ(found.folders, QStringList({dead, unmarked}));
    const QString text = leftoversText(found);
    for (const QString& path : {old, aside, dead, unmarked})
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path))) << text.toStdString();
    EXPECT_EQ(recentWorkText(found), "    " + QDir::toNativeSeparators(fresh));

    // Made a minute ago, an unmarked folder may be an earlier version's, still at work.
    const Leftovers soon =
        findLeftovers(QString(), temp.path(), QDateTime::currentDateTimeUtc().addSecs(60));
    // The empty output folder leaves only the temporary one to search. The mark of the dead folder
    // settles its case at any age; the unmarked one is judged by age alone, and a minute is too
    // young.
    EXPECT_EQ(soon.folders, QStringList{dead});

    // Removes what the first search found, not the second, so the unmarked folder goes too. An
    // empty result means that nothing failed to be removed.
    EXPECT_TRUE(removeLeftovers(found).isEmpty());
    for (const QString& gone : {old, aside, dead, unmarked})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    for (const QString& kept : {fresh, finished, live, other})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    // The live folder must keep its contents too: without the mark another run would take it for
    // abandoned.
    EXPECT_TRUE(QFileInfo::exists(QDir(live).filePath(kTempFolderMark)));
}

} // namespace
