/*
 * Tests the settings kept as JSON: the preferences file behind Prefs, its typed reading by
 * Settings, the reset paths of the tools, the build settings and WorkSettings. Tests that touch
 * the preferences file first make a TempDataHome, then write a file, load it with a fresh Prefs
 * and compare memory with disk. Loading can itself write: a missing, unusable or other-version
 * file is replaced by reset values at once, while loadprefsReadOnly leaves the disk alone. The
 * order of the keys is tested along with their values.
 */
#include "settings/buildsettings.h"
#include "settings/jsonfile.h"
#include "settings/keys.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "settings/toolpaths.h"
#include "settings/worksettings.h"
#include "support/tempenv.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::ordered_json;

namespace {

// The order in which a reset writes the keys, and in which keys lacking from a file are appended
// to it.
const std::vector<std::string> kTableOrder = {
    "version",      "prefpath",   "FFmpeg",     "FFprobe",      "colorsystem", "lastloc",
    "lastinputloc", "sourceSub",  "forceSound", "retainSub",    "spanGoPro",   "timeForTC",
    "nameprefix",   "namenumber", "reelname",   "plusoriginal", "TCoffset",    "TCoffsetDirection"};

// A file that cannot be opened gives the same empty bytes as an empty one, so the first-run test
// asserts that it got some before comparing them.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Makes the parent folder first, since the data folder may not exist yet. A failing ASSERT leaves
// only this function, and the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Uses the program's own formatter, so the file looks as a save would have left it.
void writeSettings(const ordered_json& object) {
    writeBytes(Prefs::settingsFile(), QByteArray::fromStdString(jsonFileText(object)));
}

// ordered_json iterates in insertion order, so the names come out as they stand in the file.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items())
        names.push_back(item.key());
    return names;
}

// Every table key with the values a reset gives, in table order.
void expectResetValues(const Prefs& p) {
    // Written out as a literal, while other tests use REELVANE_VERSION. The two have to agree, so
    // a new version means changing this line as well.
    EXPECT_EQ(p.data().at("version"), "7.0.8");
    EXPECT_EQ(p.data().at("colorsystem"), "25");
    EXPECT_EQ(p.data().at("lastloc"), "");
    EXPECT_EQ(p.data().at("lastinputloc"), "");
    EXPECT_EQ(p.data().at("nameprefix"), "MyName");
    EXPECT_EQ(p.data().at("reelname"), "MyReel");
    EXPECT_EQ(p.data().at("TCoffset"), "00:00:00:00");
    EXPECT_EQ(p.data().at("TCoffsetDirection"), 0);
    // A reset writes on-off values as numbers, except the two the program always wrote
    // as booleans.
    for (const char* key : {"sourceSub", "forceSound", "timeForTC"}) {
        // The comparison with 1 already rules out a boolean, but 1.0 compares equal to 1; the type
        // check rules that out too.
        EXPECT_TRUE(p.data().at(key).is_number_integer()) << key;
        EXPECT_EQ(p.data().at(key), 1) << key;
    }
    for (const char* key : {"retainSub", "spanGoPro"}) {
        EXPECT_TRUE(p.data().at(key).is_number_integer()) << key;
        EXPECT_EQ(p.data().at(key), 0) << key;
    }
    EXPECT_EQ(p.data().at("namenumber"), true);
    EXPECT_EQ(p.data().at("plusoriginal"), true);
}

// Asks the program what a reset gives on this machine, so the tests hold whether FFmpeg is
// installed or not.
ToolPaths systemResetTools(const QString& prefpath) {
    return resetToolPaths(QSysInfo::kernelType(), prefpath, systemExecutableFinder());
}

// A record of this version with every table key, as a user's saved file would hold.
ordered_json currentRecord(const QString& ffmpeg, const QString& ffprobe) {
    // Each setting from colorsystem on differs from its reset value, so a test can tell a loaded
    // value from a reset one. The on-off values mix numbers and booleans, as both occur in files.
    // prefpath is stale on purpose: loading replaces it with the folder in use.
    return ordered_json{{"version", REELVANE_VERSION},
                        {"prefpath", "/old/place"},
                        {"FFmpeg", ffmpeg.toStdString()},
                        {"FFprobe", ffprobe.toStdString()},
                        {"colorsystem", "29.97d"},
                        {"lastloc", "/out"},
                        {"lastinputloc", "/in"},
                        {"sourceSub", 0},
                        {"forceSound", false},
                        {"retainSub", true},
                        {"spanGoPro", true},
                        {"timeForTC", 0},
                        {"nameprefix", "Shoot"},
                        {"namenumber", false},
                        {"reelname", "A001"},
                        {"plusoriginal", false},
                        {"TCoffset", "01:00:00:00"},
                        {"TCoffsetDirection", -1}};
}

} // namespace

TEST(SettingsFile, FirstRunCreatesFolderAndWritesResetValuesInTableOrder) {
    TempDataHome home;
    const QString folder = Prefs::dataFolder();
    // Has to stop the test on failure, as loading would otherwise write outside the temporary
    // folder.
    ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    ASSERT_FALSE(QFileInfo::exists(folder));

    Prefs p;
    // Capturing starts before the load, because the messages are printed while it runs.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.loadprefs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string out = testing::internal::GetCapturedStderr();
    // One reset followed by one save, on the error stream only. The text is compared exactly,
    // spelling included.
    EXPECT_EQ(out, "succes\nSAVING\n");

    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Prefs::settingsFile(), folder + "/preferences.json");
    EXPECT_EQ(p.str(keys::prefpath), folder);
    expectResetValues(p);
    const ToolPaths tools = systemResetTools(folder);
    EXPECT_EQ(p.str(keys::FFmpeg), tools.ffmpeg);
    EXPECT_EQ(p.str(keys::FFprobe), tools.ffprobe);

    const QByteArray bytes = readBytes(Prefs::settingsFile());
    ASSERT_FALSE(bytes.isEmpty());
    // The bytes are the formatter's text for the values in memory, so nothing changed in memory
    // after the save.
    EXPECT_EQ(bytes.toStdString(), jsonFileText(p.data()));
    const ordered_json onDisk = ordered_json::parse(bytes.toStdString());
    EXPECT_EQ(keysOf(onDisk), kTableOrder);
    EXPECT_EQ(onDisk, p.data());
}

TEST(SettingsFile, TextFormatIsExact) {
    const ordered_json record{{"version", REELVANE_VERSION},
                              {"prefpath", "/home/\xc3\xa9lise/Vid\xc3\xa9os \"x\""},
                              {"reelname", "\xf0\x9f\x8e\xac"}, // outside the BMP
                              {"sourceSub", 1},
                              {"namenumber", true},
                              {"TCoffsetDirection", -1}};
    EXPECT_EQ(jsonFileText(record),
              "{\n"
              "    \"version\": \"" REELVANE_VERSION "\",\n"
              "    \"prefpath\": \"/home/\\u00e9lise/Vid\\u00e9os \\\"x\\\"\",\n"
              "    \"reelname\": \"\\ud83c\\udfac\",\n"
              "    \"sourceSub\": 1,\n"
              "    \"namenumber\": true,\n"
              "    \"TCoffsetDirection\": -1\n"
              "}");
}

TEST(SettingsFile, NonAsciiPathIsEscapedAndReadsBackEqual) {
    TempDataHome home;
    const QString path = QString::fromUtf8(
        "/Volumes/Card \xe6\x97\xa5\xe6\x9c\xac/Cl\xc3\xadps 'q' \xf0\x9f\x8e\xac");
    {
        // This Prefs is gone before the next one loads, so the path can only come back through the
        // file.
        Prefs p;
        p.loadprefs();
        p.set(keys::lastinputloc, path);
        ASSERT_TRUE(p.saveprefs());
    }
    const QByteArray bytes = readBytes(Prefs::settingsFile());
    // The cast matters where char is signed: a byte such as 0xE6 would be negative there and pass
    // as smaller than 0x80.
    for (const char c : bytes)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte in the file";
    EXPECT_TRUE(bytes.contains("\\u65e5\\u672c")) << bytes.toStdString();

    Prefs again;
    again.loadprefs();
    EXPECT_EQ(again.str(keys::lastinputloc), path);
}

TEST(SettingsFile, ToggledValueIsWrittenAsBoolean) {
    TempDataHome home;
    Prefs p;
    p.loadprefs();
    // The comma belongs to the searched text, so the whole value is matched. A reset writes 0 and
    // setBool writes true, which means that one file can hold both forms and on() has to read
    // either.
    EXPECT_TRUE(readBytes(Prefs::settingsFile()).contains("\"spanGoPro\": 0,"));
    p.setBool(keys::spanGoPro, true);
    ASSERT_TRUE(p.saveprefs());
    EXPECT_TRUE(readBytes(Prefs::settingsFile()).contains("\"spanGoPro\": true,"));

    Prefs again;
    again.loadprefs();
    EXPECT_TRUE(again.on(keys::spanGoPro));
    EXPECT_EQ(keysOf(again.data()), kTableOrder) << "toggling must not move the key";
}

TEST(SettingsFile, OtherVersionResetsAllButExistingToolPaths) {
    TempDataHome home;
    QTemporaryDir tools;
    const QString ffmpeg = tools.path() + "/ff mpeg";
    const QString ffprobe = tools.path() + "/ff probe";
    // One byte without execute permission is enough: a path is kept because a file is there, not
    // because it can run.
    writeBytes(ffmpeg, "x");
    writeBytes(ffprobe, "x");

    struct Case {
        const char* name;
        QString ffmpeg, ffprobe;
        // The two paths stand or fall together. In the second and third case one of them is still
        // good and is reset all the same.
        bool keepTools;
    };
    const std::vector<Case> cases = {
        {"both exist", ffmpeg, ffprobe, true},
        {"ffprobe gone", ffmpeg, tools.path() + "/gone", false},
        {"ffmpeg is a folder", tools.path(), ffprobe, false},
    };
    for (const Case& c : cases) {
        ordered_json old = currentRecord(c.ffmpeg, c.ffprobe);
        old["version"] = "6.2.1";
        // A key outside the table, which the reset must leave in place.
        old["extra"] = "kept";
        writeSettings(old);

        Prefs p;
        p.loadprefs();
        SCOPED_TRACE(c.name);
        expectResetValues(p);
        EXPECT_EQ(p.str(keys::prefpath), Prefs::dataFolder());
        const ToolPaths reset = systemResetTools(Prefs::dataFolder());
        EXPECT_EQ(p.str(keys::FFmpeg), c.keepTools ? c.ffmpeg : reset.ffmpeg);
        EXPECT_EQ(p.str(keys::FFprobe), c.keepTools ? c.ffprobe : reset.ffprobe);
        EXPECT_EQ(p.str("extra"), "kept");
        // Written back at once with the new version.
        const auto onDisk = readJsonObject(Prefs::settingsFile());
        // Has to hold before onDisk is read, since a file that cannot be parsed gives an empty
        // optional.
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(*onDisk, p.data()) << "the file holds the folder in use";
        EXPECT_EQ(onDisk->at("version"), REELVANE_VERSION);
        EXPECT_EQ(onDisk->at("colorsystem"), "25");
    }
}

TEST(SettingsFile, MissingVersionOrNonStringVersionResets) {
    TempDataHome home;
    // The null stands for a record without the key, 7.08 is a number where text is needed, and the
    // last is the current version with a space after it: the version has to match exactly.
    for (const ordered_json& version :
         {ordered_json(), ordered_json(7.08), ordered_json(REELVANE_VERSION " ")}) {
        ordered_json old = currentRecord("/no/ffmpeg", "/no/ffprobe");
        if (version.is_null())
            old.erase("version");
        else
            old["version"] = version;
        writeSettings(old);
        Prefs p;
        p.loadprefs();
        SCOPED_TRACE(version.dump());
        expectResetValues(p);
    }
}

TEST(SettingsFile, CurrentVersionFileLoadsUnchangedEvenWithMissingTool) {
    TempDataHome home;
    // Neither tool exists, but under the current version the stored paths stay as they are. Only a
    // change of version leads to the check of the tools.
    const ordered_json stored = currentRecord("/gone/ffmpeg", "/gone/ffprobe");
    writeSettings(stored);
    const QByteArray before = readBytes(Prefs::settingsFile());

    Prefs p;
    testing::internal::CaptureStdout();
    p.loadprefs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no reset, no save on load";

    ordered_json expected = stored;
    // The one value that loading changes, and in memory only: the file still says "/old/place", as
    // the comparison of the bytes shows.
    expected["prefpath"] = Prefs::dataFolder().toStdString();
    EXPECT_EQ(p.data(), expected);
    EXPECT_EQ(keysOf(p.data()), kTableOrder);
    EXPECT_EQ(readBytes(Prefs::settingsFile()), before);
    EXPECT_EQ(p.str(keys::colorsystem), "29.97d");
    EXPECT_FALSE(p.on(keys::forceSound));
    EXPECT_TRUE(p.on(keys::spanGoPro));
    EXPECT_EQ(p.integer(keys::TCoffsetDirection), -1);
}

TEST(SettingsFile, CurrentVersionFileLackingKeysIsCompletedAtTheEnd) {
    TempDataHome home;
    // Three keys out of table order, one of them unknown to the program, under the current
    // version, so the file is completed and not reset.
    writeSettings(ordered_json{{"reelname", "B002"}, {"version", REELVANE_VERSION}, {"mine", 5}});

    Prefs p;
    p.loadprefs();
    // Keys from the file keep their places, "mine" included. The 16 others of the 18 in the table
    // follow in table order, which makes 19 keys in all.
    std::vector<std::string> expectedOrder = {"reelname", "version", "mine"};
    for (const std::string& key : kTableOrder) {
        if (key != "reelname" && key != "version")
            expectedOrder.push_back(key);
    }
    EXPECT_EQ(keysOf(p.data()), expectedOrder);
    EXPECT_EQ(p.str(keys::reelname), "B002");
    EXPECT_EQ(p.integer("mine"), 5);
    EXPECT_EQ(p.str(keys::prefpath), Prefs::dataFolder());
    const ToolPaths tools = systemResetTools(Prefs::dataFolder());
    EXPECT_EQ(p.str(keys::FFmpeg), tools.ffmpeg);
    EXPECT_EQ(p.str(keys::colorsystem), "25");
    EXPECT_TRUE(p.on(keys::sourceSub));
    EXPECT_FALSE(p.on(keys::spanGoPro));
    EXPECT_TRUE(p.on(keys::namenumber));
    EXPECT_EQ(p.str(keys::TCoffset), "00:00:00:00");
    // A missing text field is an empty field, not the reset example text.
    EXPECT_EQ(p.str(keys::nameprefix), "");
}

TEST(SettingsFile, UnusableFileIsReplacedByResetValues) {
    TempDataHome home;
    // Nothing at all, a record cut short, JSON that is not an object, and bytes that are not
    // UTF-8. Several contain the current version, which does not save them from the reset.
    const std::vector<QByteArray> contents = {
        "",
        "{\"version\": \"" REELVANE_VERSION "\",",
        "[1, 2, 3]",
        "\"" REELVANE_VERSION "\"",
        "null",
        "{\"version\": \"" REELVANE_VERSION "\", \"reelname\": \"\xff\xfe\"}", // not UTF-8
    };
    for (const QByteArray& content : contents) {
        // Overwrites the good file that the round before left behind, so each content is met on
        // its own.
        writeBytes(Prefs::settingsFile(), content);
        Prefs p;
        p.loadprefs();
        SCOPED_TRACE(content.toStdString());
        expectResetValues(p);
        EXPECT_EQ(keysOf(p.data()), kTableOrder);
        const auto onDisk = readJsonObject(Prefs::settingsFile());
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(*onDisk, p.data());
    }
}

// A file beyond what settings can be (huge, nested past any use) is malformed: refused at
// once and replaced by reset values, what is written back is small, and the old file is kept
// beside it with the status line saying where.
TEST(SettingsFile, OversizedOrDeepFileIsResetAndKeptAside) {
    TempDataHome home;
    // Carries the current version, so a reset can only come from the size, the nesting or the
    // syntax, not from a version mismatch.
    const QByteArray head = "{\"version\": \"" REELVANE_VERSION "\", \"x\": ";
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"40 KB of nested arrays", head + QByteArray(20000, '[') + QByteArray(20000, ']') + "}"},
        {"objects 70 deep",
         head + QByteArray("{\"a\": ").repeated(70) + "1" + QByteArray(70, '}') + "}"},
        {"2 MB", head + "\"" + QByteArray(2 << 20, 'a') + "\"}"},
        {"not JSON", "{\"version\": \"" REELVANE_VERSION "\", \"colorsystem\": \"50\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(Prefs::settingsFile(), c.content);
        Prefs p;
        p.loadprefs();
        expectResetValues(p);
        EXPECT_EQ(keysOf(p.data()), kTableOrder);
        // Reset values take far less than 2000 bytes, so nothing of the old content can have been
        // carried over.
        EXPECT_LT(QFileInfo(Prefs::settingsFile()).size(), 2000);
        EXPECT_TRUE(readJsonObject(Prefs::settingsFile()).has_value());
        QFile kept(Prefs::settingsFile() + ".bak");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy is byte for byte, and each round replaces the one kept by the round before.
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_TRUE(p.resetNote().contains("preferences.json.bak")) << p.resetNote().toStdString();
    }

    // Another version's file is reset as ever, and kept aside too.
    ordered_json other = currentRecord("/a", "/b");
    other["version"] = "6.9.0";
    writeSettings(other);
    Prefs p;
    p.loadprefs();
    expectResetValues(p);
    // readJsonObject returns an optional, which equals a plain value only when it holds one, so
    // this also shows that the copy could be read.
    EXPECT_EQ(readJsonObject(Prefs::settingsFile() + ".bak"), other);
    EXPECT_TRUE(p.resetNote().contains("another version"));

    // A file of this version read as it is: nothing reset, nothing said.
    Prefs again;
    // Loads the file that the reset above has just written, which has the current version and
    // every table key.
    again.loadprefs();
    EXPECT_TRUE(again.resetNote().isEmpty());
}

// Values the program does not know, of any shape, are the user's: kept and written back as
// they were, and never a reason to reset what the user set.
TEST(SettingsFile, UnknownAndNestedValuesAreKeptAsTheyWere) {
    TempDataHome home;
    ordered_json stored = currentRecord("/a", "/b");
    stored["notes"] = ordered_json::parse(R"({"a": {"b": {"c": {"d": [1]}}}})");
    stored["deep"] = ordered_json::array({ordered_json::array({1, 2}), ordered_json::object()});
    // An object under the key of an on-off setting. It reads as off, yet has to be written back as
    // the object it was.
    stored["spanGoPro"] = ordered_json{{"a", 1}};
    stored["note"] = "kept";
    // Long enough to come near the bound from below; the 2 MB file of the test above lies beyond
    // it.
    stored["reelname"] = std::string(900000, 'r'); // under the size bound
    writeSettings(stored);

    Prefs p;
    p.loadprefs();
    EXPECT_EQ(p.str(keys::colorsystem), "29.97d") << "a file within bounds is not reset";
    EXPECT_TRUE(p.resetNote().isEmpty());
    EXPECT_EQ(p.str(keys::reelname).size(), 900000);
    EXPECT_EQ(p.str("note"), "kept");
    // A value of a shape no setting has reads as the setting's reset value, and stays.
    EXPECT_FALSE(Settings::fromPrefs(p).spanGoPro);
    // One value of the wrong shape must not spoil the settings beside it.
    EXPECT_EQ(Settings::fromPrefs(p).colorsystem, "29.97d");
    ASSERT_TRUE(p.saveprefs());
    const auto onDisk = readJsonObject(Prefs::settingsFile());
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(*onDisk, p.data());
    EXPECT_EQ(onDisk->at("notes"), stored["notes"]);
    EXPECT_EQ(onDisk->at("deep"), stored["deep"]);
    EXPECT_EQ(onDisk->at("spanGoPro"), stored["spanGoPro"]);
    // The stored record has every table key, so nothing is appended and the order has to be
    // identical.
    EXPECT_EQ(keysOf(*onDisk), keysOf(stored));
}

// Each key is declared once: its reset value, and what a stored value of it may be. Values
// that are not valid read as the reset value.
TEST(TypedSettings, StoredValuesAreReadByTheirDeclaration) {
    TempDataHome home;
    // A Settings made without a Prefs holds the reset values, which are also what an invalid
    // stored value reads as.
    const Settings reset;
    EXPECT_EQ(reset.colorsystem, "25");
    EXPECT_TRUE(reset.sourceSub && reset.forceSound && reset.timeForTC && reset.namenumber);
    EXPECT_FALSE(reset.retainSub || reset.spanGoPro);
    EXPECT_EQ(reset.nameprefix, "MyName");
    EXPECT_EQ(reset.reelname, "MyReel");
    EXPECT_TRUE(reset.verifyOutput && reset.writeReport);

    // Each row puts one value under one key and says how it must be read. "31" is refused as a
    // colorsystem and gives "25", a direction of 7 gives 0, and "no" leaves forceSound on because
    // text is not a valid on-off value. A number under a text key is accepted as text: 12 reads as
    // "12".
    const struct {
        const char* key;
        ordered_json value;
        std::function<bool(const Settings&)> read;
    } cases[] = {
        {"colorsystem", "29.97d", [](const Settings& s) { return s.colorsystem == "29.97d"; }},
        {"colorsystem", "0", [](const Settings& s) { return s.colorsystem == "0"; }},
        {"colorsystem", "31", [](const Settings& s) { return s.colorsystem == "25"; }},
        {"colorsystem", 25, [](const Settings& s) { return s.colorsystem == "25"; }},
        {"TCoffset", "01:00:00:00", [](const Settings& s) { return s.TCoffset == "01:00:00:00"; }},
        {"TCoffset", "soon", [](const Settings& s) { return s.TCoffset == "00:00:00:00"; }},
        {"TCoffsetDirection", -1, [](const Settings& s) { return s.TCoffsetDirection == -1; }},
        {"TCoffsetDirection", 7, [](const Settings& s) { return s.TCoffsetDirection == 0; }},
        {"spanGoPro", 1, [](const Settings& s) { return s.spanGoPro; }},
        {"spanGoPro", true, [](const Settings& s) { return s.spanGoPro; }},
        {"forceSound", 0, [](const Settings& s) { return !s.forceSound; }},
        {"forceSound", "no", [](const Settings& s) { return s.forceSound; }},
        {"verifyOutput", false, [](const Settings& s) { return !s.verifyOutput; }},
        {"nameprefix", 12, [](const Settings& s) { return s.nameprefix == "12"; }},
        {"reelname", ordered_json::array(), [](const Settings& s) { return s.reelname == "MyReel"; }},
    };
    for (const auto& c : cases) {
        Prefs p;
        // Written straight into the data without a load, so no completing or resetting comes
        // between the value and its reading.
        p.data()[c.key] = c.value;
        EXPECT_TRUE(c.read(Settings::fromPrefs(p))) << c.key << " = " << c.value.dump();
    }
}

// A settings file that cannot be written is found before any change is lost at close. As
// root every file and folder can be written, so the places that cannot are a folder in the
// file's place and a data folder that cannot exist.
TEST(SettingsSave, PlacesThatCannotBeWrittenAreNamed) {
    {
        TempDataHome home;
        QDir().mkpath(Prefs::dataFolder());
        // The folder exists and the file does not, which is no problem, as a save can still create
        // the file.
        EXPECT_FALSE(Prefs::saveProblem().has_value());
        EXPECT_EQ(QDir(Prefs::dataFolder())
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList())
            << "the check leaves nothing behind";

        // mkpath turns the file's own path into a folder, which stops even root from writing a
        // file there.
        ASSERT_TRUE(QDir().mkpath(Prefs::settingsFile()));
        const auto problem = Prefs::saveProblem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(*problem, Prefs::settingsFile() + " is a folder");
        Prefs p;
        p.loadprefs();
        expectResetValues(p); // kept in memory for this session
        // The folder still stands in the file's place, so the save has to report failure. The
        // values loaded above live on in memory only.
        EXPECT_FALSE(p.saveprefs());
    }
    {
        TempDataHome home;
        writeBytes(home.path() + "/plain", "x");
        // The data folder would now have to lie beneath a plain file, where no folder can be made,
        // whatever the user's rights.
        qputenv("XDG_DATA_HOME", (home.path() + "/plain").toUtf8());
        const auto problem = Prefs::saveProblem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->contains(home.path() + "/plain")) << problem->toStdString();
        EXPECT_TRUE(problem->endsWith("does not exist")) << problem->toStdString();
    }
}

TEST(SettingsSave, ReadOnlyFileIsNamedAndKeptAsItIs) {
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only file is writable for root";
    TempDataHome home;
    writeSettings(currentRecord("/a", "/b"));
    // Leaves reading to the owner, so the load below still finds 29.97d while writing is refused.
    QFile::setPermissions(Prefs::settingsFile(), QFileDevice::ReadOwner);
    const auto problem = Prefs::saveProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains("read-only")) << problem->toStdString();
    Prefs p;
    p.loadprefs();
    EXPECT_EQ(p.str(keys::colorsystem), "29.97d");
    // Putting a new file in place of this one would need only a writable folder, so the file's own
    // permission has to be what makes the save fail.
    EXPECT_FALSE(p.saveprefs());
}

TEST(SettingsAccess, ReadsAreTypeCheckedAndNeverThrow) {
    TempDataHome home;
    ordered_json stored = currentRecord("/a", "/b");
    // The record has the current version, so these values of the wrong type survive the load and
    // reach the reading methods as they are.
    stored["sourceSub"] = "yes";
    stored["forceSound"] = 2;
    stored["retainSub"] = -1;
    stored["spanGoPro"] = ordered_json{{"a", 1}};
    stored["timeForTC"] = 0.0;
    stored["colorsystem"] = 25;
    stored["nameprefix"] = nullptr;
    stored["reelname"] = ordered_json::array({"A"});
    stored["TCoffsetDirection"] = "1";
    stored["TCoffset"] = 1e300;
    writeSettings(stored);

    Prefs p;
    p.loadprefs();
    EXPECT_FALSE(p.on(keys::sourceSub)) << "only numbers and true are on";
    // Any number but zero is on: 2 here and -1 below, while 0.0 is off. An object is off like the
    // text above.
    EXPECT_TRUE(p.on(keys::forceSound));
    EXPECT_TRUE(p.on(keys::retainSub));
    EXPECT_FALSE(p.on(keys::spanGoPro));
    EXPECT_FALSE(p.on(keys::timeForTC));
    // A number reads as its text, while null and an array read as empty text.
    EXPECT_EQ(p.str(keys::colorsystem), "25");
    EXPECT_EQ(p.str(keys::nameprefix), "");
    EXPECT_EQ(p.str(keys::reelname), "");
    // Text that holds a number is read as that number.
    EXPECT_EQ(p.integer(keys::TCoffsetDirection), 1);
    // 1e300 is far outside the range of int, where a plain cast would be undefined, so the largest
    // int is given instead.
    EXPECT_EQ(p.integer(keys::TCoffset), std::numeric_limits<int>::max());
    EXPECT_EQ(p.integer(keys::reelname), 0);
    // Missing keys read as empty, zero and off.
    EXPECT_FALSE(p.has("nothing"));
    EXPECT_EQ(p.str("nothing"), "");
    EXPECT_EQ(p.integer("nothing"), 0);
    EXPECT_FALSE(p.on("nothing"));
    EXPECT_FALSE(p.has("nothing")) << "reading must not add the key";
}

TEST(SettingsAccess, SetKeepsKeyOrderAndAppendsNewKeys) {
    // A Prefs that has not been loaded already holds "version", which is why that key comes first
    // in the expected order.
    Prefs p;
    p.set("b", "text");
    p.set("a", 3);
    // Changes the value from text to boolean, but the key keeps its place in front of "a".
    p.setBool("b", false);
    // An empty text is still a stored value, so has("c") is true afterwards.
    p.set("c", QString());
    EXPECT_EQ(keysOf(p.data()), (std::vector<std::string>{"version", "b", "a", "c"}));
    EXPECT_EQ(p.data().at("b"), false);
    EXPECT_EQ(p.integer("a"), 3);
    EXPECT_TRUE(p.has("c"));
}

TEST(SettingsSave, FailsWithoutCreatingTheFolder) {
    TempDataHome home;
    Prefs p;
    testing::internal::CaptureStderr();
    const bool saved = p.saveprefs();
    // "SAVING" is printed before the outcome is known, so it appears for a save that fails too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SAVING\n");
    EXPECT_FALSE(saved);
    // Creating the folder is left to loadprefs; a save without a load finds none and gives up.
    EXPECT_FALSE(QFileInfo::exists(Prefs::dataFolder()));
}

TEST(SettingsSave, RefreshWithoutLoadUsesTheDataFolderForToolPaths) {
    TempDataHome home;
    // The folder must be there first, because saving does not create it.
    QDir().mkpath(Prefs::dataFolder());
    Prefs p;
    // No load has set prefpath yet, so the tool paths have to be worked out from the data folder
    // itself. The reset also saves, as the file checked at the end shows.
    p.refreshprefs();
    const ToolPaths tools = systemResetTools(Prefs::dataFolder());
    EXPECT_EQ(p.str(keys::FFmpeg), tools.ffmpeg);
    EXPECT_EQ(p.str(keys::FFprobe), tools.ffprobe);
    EXPECT_TRUE(QFileInfo(Prefs::settingsFile()).isFile());
}

TEST(ToolPathsReset, PlatformDecidesWhereTheToolsAreExpected) {
    // A made-up search that finds the listed names under /usr/bin and gives an empty string for
    // the others. The list is captured by value because the returned finder outlives this call.
    const auto finder = [](const QStringList& found) -> ExecutableFinder {
        return [found](const QString& name) {
            return found.contains(name) ? "/usr/bin/" + name : QString();
        };
    };
    const QString pref = "/home/u/.local/share/Orlo/Reelvane";
    const QString ffWin = pref + "/FFmpeg/ffmpeg.exe";
    const QString fpWin = pref + "/FFmpeg/ffprobe.exe";
    struct Case {
        QString platform;
        QStringList onPath;
        QString ffmpeg, ffprobe;
    };
    // darwin, in either spelling, and winnt have fixed places, even when the tools could be found
    // by the search. The other systems take what the finder gives, but only if it finds both; with
    // one missing, both fall back to their bare names.
    const std::vector<Case> cases = {
        {"darwin", {"ffmpeg", "ffprobe"}, "/Applications/ffmpeg", "/Applications/ffprobe"},
        {"Darwin", {}, "/Applications/ffmpeg", "/Applications/ffprobe"},
        {"winnt", {"ffmpeg", "ffprobe"}, ffWin, fpWin},
        {"linux", {"ffmpeg", "ffprobe"}, "/usr/bin/ffmpeg", "/usr/bin/ffprobe"},
        // Not installed yet: the names the package gives them, never a Windows path.
        {"linux", {"ffmpeg"}, "ffmpeg", "ffprobe"},
        {"linux", {"ffprobe"}, "ffmpeg", "ffprobe"},
        {"linux", {}, "ffmpeg", "ffprobe"},
        {"freebsd", {"ffmpeg", "ffprobe"}, "/usr/bin/ffmpeg", "/usr/bin/ffprobe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.platform + " " + c.onPath.join(",")).toStdString());
        const ToolPaths paths = resetToolPaths(c.platform, pref, finder(c.onPath));
        EXPECT_EQ(paths.ffmpeg, c.ffmpeg);
        EXPECT_EQ(paths.ffprobe, c.ffprobe);
    }
}

TEST(BuildSettings, VersionIsStampedOnlyIntoAnExistingObject) {
    QTemporaryDir tree;
    // The settings file is found three levels above the code folder: from "a b/c/d" up to the
    // tree, then down to build/settings/base.json.
    const QString code = tree.path() + "/a b/c/d";
    const QString file = tree.path() + "/build/settings/base.json";
    EXPECT_EQ(buildSettingsFile(code), file);

    EXPECT_FALSE(updateBuildSettings(code, "7.0.8"));
    EXPECT_FALSE(QFileInfo::exists(file)) << "never creates the file";

    // Valid JSON, but an array has no place for a version, so the call fails and the bytes stay as
    // they were.
    writeBytes(file, "[\"not\", \"an object\"]");
    EXPECT_FALSE(updateBuildSettings(code, "7.0.8"));
    EXPECT_EQ(readBytes(file), "[\"not\", \"an object\"]");

    // Only the version changes. The other keys keep their order and values, while the layout and
    // the escaping become those of the settings file.
    writeBytes(file, "{\"app_name\": \"R\u00e9el\", \"version\": \"1.0\", \"n\": 2}");
    EXPECT_TRUE(updateBuildSettings(code, "7.0.8"));
    EXPECT_EQ(readBytes(file).toStdString(), "{\n"
                                             "    \"app_name\": \"R\\u00e9el\",\n"
                                             "    \"version\": \"7.0.8\",\n"
                                             "    \"n\": 2\n"
                                             "}");
    // An empty code folder is refused and not taken as a relative path.
    EXPECT_FALSE(updateBuildSettings(QString(), "7.0.8"));
}

TEST(SettingsFile, ReadOnlyLoadGivesTheSameValuesAndNeverWrites) {
    TempDataHome home;
    // No file yet: reset values in memory, and no folder or file appears.
    {
        Prefs p;
        p.loadprefsReadOnly();
        expectResetValues(p);
        EXPECT_FALSE(QFileInfo::exists(Prefs::settingsFile()));
    }
    // Another version's file is read as loadprefs reads it, and left as it was on disk.
    ordered_json old = currentRecord("/no/ffmpeg", "/no/ffprobe");
    old["version"] = "6.2.1";
    writeSettings(old);
    // Taken before the load, so that a write by the load would show as a difference.
    const QByteArray before = readBytes(Prefs::settingsFile());
    Prefs readOnly;
    readOnly.loadprefsReadOnly();
    EXPECT_EQ(readBytes(Prefs::settingsFile()), before);
    // Comes after the read-only load on purpose: loadprefs rewrites the file with the current
    // version, and a read-only load after it would have nothing left to reset.
    Prefs writing;
    writing.loadprefs();
    EXPECT_EQ(readOnly.data(), writing.data());
    // A file of this version with a key missing is completed in memory only.
    ordered_json current = currentRecord("/no/ffmpeg", "/no/ffprobe");
    current.erase("reelname");
    writeSettings(current);
    const QByteArray partial = readBytes(Prefs::settingsFile());
    Prefs completed;
    completed.loadprefsReadOnly();
    // Empty and not "MyReel": a text field lacking from a file of this version does not get the
    // reset text, and the key is still added in memory.
    EXPECT_EQ(completed.str(keys::reelname), "");
    EXPECT_TRUE(completed.has(keys::reelname));
    EXPECT_EQ(readBytes(Prefs::settingsFile()), partial);
}

// The settings beyond the preferences file: values survive a save, a damaged or foreign
// file reads as the defaults, and a value of the wrong type falls back to its default.
TEST(WorkSettingsFile, ValuesRoundTripAndBadFilesReadAsDefaults) {
    QTemporaryDir dir;
    // The subfolder does not exist yet, so save has to create it, unlike saveprefs, which fails in
    // that case.
    const QString path = dir.filePath("sub folder/worksettings.json");
    {
        WorkSettings settings(path);
        EXPECT_FALSE(settings.flag(workkeys::reelFromFolder));
        // The second argument is what a missing key reads as.
        EXPECT_EQ(settings.number(workkeys::jobs, 3), 3);
        settings.setFlag(workkeys::reelFromFolder, true);
        settings.setNumber(workkeys::jobs, 2);
        settings.setList(workkeys::copyTo, {"/media/Shuttle A", "/media/Ärchive \"B\""});
        ASSERT_TRUE(settings.save());
    }
    // A new object on the same path, so the values can only come from the file.
    const WorkSettings again(path);
    EXPECT_TRUE(again.flag(workkeys::reelFromFolder));
    EXPECT_EQ(again.number(workkeys::jobs), 2);
    EXPECT_EQ(again.list(workkeys::copyTo),
              QStringList({"/media/Shuttle A", "/media/Ärchive \"B\""}));

    // The last text is a proper object with values of the wrong types. They are not converted,
    // unlike in Prefs, where the text "1" reads as the number 1: "4" is no number of jobs, and a
    // single string is no list.
    const std::vector<std::string> bad = {"", "{not json", "[1,2]",
                                          R"({"reel_from_folder": "yes", "jobs": "4",
                                              "copy_to": "/media/x"})"};
    for (const std::string& text : bad) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        // Closed before the reading object is made, as the text may otherwise still be in the
        // buffer of the QFile and the reader would find an empty file.
        file.close();
        const WorkSettings read(path);
        EXPECT_FALSE(read.flag(workkeys::reelFromFolder)) << text;
        // The given default is 0, so a result of 4 would show that the text "4" had been
        // converted.
        EXPECT_EQ(read.number(workkeys::jobs, 0), 0) << text;
        EXPECT_TRUE(read.list(workkeys::copyTo).isEmpty()) << text;
    }
}
