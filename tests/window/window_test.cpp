#include "app/mywindow.h"
#include "settings/jsonfile.h"
#include "settings/prefs.h"
#include "support/tempenv.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Shown {
    QString title;
    QString text;
};

class WindowTest : public ::testing::Test {
protected:
    TempDataHome home;
    std::vector<Shown> shown;
    int asked = 0;
    int filesPicked = 0;

    // A window whose dialogs are answered here; the start-up tool check only runs if a test
    // spins the event loop for 600 ms, and then meets these answers too.
    std::unique_ptr<Mywindow> open() {
        auto w = std::make_unique<Mywindow>();
        w->dialogs.inform = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({title, text});
        };
        w->dialogs.ask = [this](QWidget*, const QString&, const QString&, bool) {
            ++asked;
            return false;
        };
        w->dialogs.pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
        w->dialogs.pickFile = [this](QWidget*, const QString&, const QString&, const QString&) {
            ++filesPicked;
            return QString();
        };
        return w;
    }

    // Writes a settings file of this version, changed by `edit`, for the next window to read.
    void presetPrefs(const std::function<void(nlohmann::ordered_json&)>& edit) {
        Prefs prefs;
        prefs.loadprefs();
        edit(prefs.data());
        ASSERT_TRUE(prefs.saveprefs());
    }

    static nlohmann::ordered_json savedFile() {
        const auto stored = readJsonObject(Prefs::settingsFile());
        return stored ? *stored : nlohmann::ordered_json();
    }
};

template <typename T> T* child(const Mywindow& w, const char* name) {
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void press(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
}

// ---- form

TEST_F(WindowTest, FormHasTheLayoutTextsAndFocus) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "Reelvane");
    EXPECT_EQ(w->size(), QSize(1013, 694));

    const struct {
        const char* name;
        const char* parent;
        QRect geometry;
        const char* text; // title for group boxes; nullptr: not checked
        Qt::FocusPolicy focus;
    } rows[] = {
        {"groupBox_2", "centralwidget", {30, 10, 211, 161}, "Input Options:", Qt::NoFocus},
        {"picksource", "groupBox_2", {20, 30, 141, 23}, "Pick source folder", Qt::StrongFocus},
        {"checkBox_sourceSub",
         "groupBox_2",
         {20, 70, 181, 17},
         "Include subfolders",
         Qt::StrongFocus},
        {"checkBox_retainSub",
         "groupBox",
         {20, 90, 251, 17},
         "Retain subfolders on output",
         Qt::StrongFocus},
        {"checkBox_spanGoPro",
         "groupBox",
         {20, 120, 241, 17},
         "Join consecutive clips",
         Qt::StrongFocus},
        {"label",
         "groupBox",
         {340, 26, 261, 21},
         "TC offset (Use arrow keys to modify):",
         Qt::NoFocus},
        {"lineEdit_TCoffset", "groupBox", {340, 50, 91, 20}, "00:00:00:00", Qt::StrongFocus},
        {"radioButton_nochange",
         "groupBox",
         {340, 120, 151, 17},
         "Don't change TC",
         Qt::StrongFocus},
        {"groupBox_4", "groupBox", {10, 150, 551, 81}, "New name:", Qt::NoFocus},
        {"lineEdit_nameprefix", "groupBox_4", {20, 50, 181, 21}, nullptr, Qt::StrongFocus},
        {"checkBox_namenumber", "groupBox_4", {220, 50, 71, 17}, "+ num", Qt::StrongFocus},
        {"checkBox_plusoriginal",
         "groupBox_4",
         {410, 50, 121, 17},
         "+ original name",
         Qt::StrongFocus},
        {"info", "groupBox_3", {10, 20, 801, 16}, nullptr, Qt::NoFocus},
        {"render", "centralwidget", {890, 270, 91, 23}, "Render", Qt::StrongFocus},
        {"tableWidget", "centralwidget", {30, 310, 951, 361}, nullptr, Qt::StrongFocus},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = child<QWidget>(*w, row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), row.parent);
        EXPECT_EQ(widget->geometry(), row.geometry);
        EXPECT_EQ(widget->focusPolicy(), row.focus);
        if (row.text) {
            const QVariant title = widget->property("title");
            EXPECT_EQ(title.isValid() ? title.toString() : widget->property("text").toString(),
                      row.text);
        }
    }
    EXPECT_FALSE(child<QGroupBox>(*w, "groupBox_2")->isCheckable());

    auto* table = child<QTableWidget>(*w, "tableWidget");
    EXPECT_EQ(table->columnCount(), 6);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->horizontalHeader()->height(), 28);
    const int widths[] = {140, 92, 92, 92, 64, 469};
    const char* labels[] = {"Filename", "TC", "Creation Time", "Duration", "Fps", "New name"};
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), labels[column]);
        EXPECT_EQ(table->columnWidth(column), widths[column]);
    }
}

TEST_F(WindowTest, MenusHoldTheActionsInOrder) {
    auto w = open();
    // The form's entries come first, in order; other parts of the program may append theirs.
    const auto listing = [&](const char* menuName, int count) {
        QStringList items;
        for (QAction* action : child<QMenu>(*w, menuName)->actions())
            items << (action->isSeparator() ? QString("-")
                                            : action->objectName() + "|" + action->text() +
                                                  (action->isCheckable() ? "|c" : ""));
        return items.mid(0, count);
    };
    EXPECT_EQ(listing("menuFile", 3),
              QStringList({"action_pick_source|Pick source clips", "-", "action_quit|Quit"}));
    EXPECT_EQ(
        listing("menuSetup", 15),
        QStringList({"action23_976|23.976|c", "action24|24|c", "action25|25|c",
                     "action29_97_drop|29.97 drop|c", "action29_97_non_drop|29.97 non-drop|c",
                     "action30|30|c", "action47_952|47.952|c", "action48|48|c", "action50|50|c",
                     "action59_94drop|59.94 drop|c", "action59_94_non_drop|59.94 non-drop|c",
                     "action60|60|c", "actionSame_as_Video|Same as Video|c", "-",
                     "actionPick_FFmpeg|Pick FFmpeg"}));
    EXPECT_EQ(listing("menuHelp", 2),
              QStringList({"actionOpen_the_manual|Open the manual", "actionAbout|About"}));
    QStringList bar;
    for (QAction* action : child<QWidget>(*w, "menubar")->actions())
        bar << action->text();
    EXPECT_EQ(bar, QStringList({"File", "Setup", "Help"}));
    EXPECT_EQ(child<QAction>(*w, "action_pick_source")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(child<QAction>(*w, "actionOpen_the_manual")->shortcut(), QKeySequence("F1"));
    EXPECT_EQ(child<QAction>(*w, "action_quit")->shortcuts(),
              QKeySequence::keyBindings(QKeySequence::Quit));
}

TEST_F(WindowTest, CtrlRRendersThroughTheButtonOnly) {
    auto w = open();
    QShortcut* render = nullptr;
    for (QShortcut* shortcut : w->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence("Ctrl+R"))
            render = shortcut;
    ASSERT_NE(render, nullptr);

    emit render->activated();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No clips loaded!");

    // While the button is off (a load or a render runs) the shortcut does nothing.
    child<QPushButton>(*w, "render")->setEnabled(false);
    emit render->activated();
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WindowTest, TableStaysInsideTheWindowAsItGrows) {
    auto w = open();
    w->show();
    QApplication::processEvents();
    auto* table = child<QTableWidget>(*w, "tableWidget");
    const QWidget* area = w->centralWidget();
    const auto expectFitted = [&] {
        EXPECT_EQ(table->pos(), QPoint(30, 310));
        EXPECT_EQ(table->geometry().right() + 1, area->width() - 32);
        EXPECT_EQ(table->geometry().bottom() + 1, area->height() - 10);
    };
    EXPECT_EQ(table->width(), 951); // the form's width at the starting size
    expectFitted();
    w->resize(1300, 900);
    QApplication::processEvents();
    EXPECT_EQ(table->width(), 951 + 287);
    expectFitted();
    w->showMaximized();
    QApplication::processEvents();
    expectFitted();
    // The rest of the form keeps its place.
    EXPECT_EQ(child<QWidget>(*w, "render")->geometry(), QRect(890, 270, 91, 23));
}

// ---- binding of controls to settings

TEST_F(WindowTest, TextFieldsFollowAndStoreTheirSettings) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data.erase("nameprefix");
        data["reelname"] = "Reel A";
    });
    auto w = open();
    auto* prefix = child<QLineEdit>(*w, "lineEdit_nameprefix");
    auto* reel = child<QLineEdit>(*w, "lineEdit_reelname");
    // A settings file without the key gives an empty field, and the key is kept as "".
    ASSERT_TRUE(w->prefs.has("nameprefix"));
    EXPECT_EQ(prefix->text(), "");
    EXPECT_EQ(w->prefs.str("nameprefix"), "");
    EXPECT_EQ(reel->text(), "Reel A");

    reel->setFocus();
    press(reel, Qt::Key_B, "B");
    EXPECT_EQ(w->prefs.str("reelname"), "Reel AB");
    prefix->clear();
    EXPECT_EQ(w->prefs.str("nameprefix"), "");

    w->close();
    const auto saved = savedFile();
    EXPECT_EQ(saved.value("reelname", ""), "Reel AB");
    ASSERT_TRUE(saved.contains("nameprefix"));
    EXPECT_EQ(saved["nameprefix"], "");
}

TEST_F(WindowTest, CheckBoxesToggleTheirSettings) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["spanGoPro"] = 0;
        data["sourceSub"] = 1;
    });
    auto w = open();
    auto* span = child<QCheckBox>(*w, "checkBox_spanGoPro");
    auto* sub = child<QCheckBox>(*w, "checkBox_sourceSub");
    EXPECT_FALSE(span->isChecked());
    EXPECT_TRUE(sub->isChecked());

    span->click();
    EXPECT_TRUE(span->isChecked());
    EXPECT_EQ(w->prefs.data()["spanGoPro"], true);
    sub->click();
    EXPECT_EQ(w->prefs.data()["sourceSub"], false);

    w->close();
    EXPECT_EQ(savedFile()["spanGoPro"], true);
}

// ---- small services

TEST_F(WindowTest, AboutShowsTheStoredVersionAndTheMaker) {
    auto w = open();
    w->prefs.set("version", "9.9.9");
    child<QAction>(*w, "actionAbout")->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "About");
    EXPECT_EQ(shown[0].text, "this is version 9.9.9\r\nmade by Orlo");
}

TEST_F(WindowTest, OpeningAMissingFileSaysSo) {
    auto w = open();
    const QString missing = home.path() + "/no such/manual ü.pdf";
    w->open_file(missing);
    w->open_file("");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Warning");
    EXPECT_EQ(shown[0].text, "could not open " + missing);
    EXPECT_EQ(shown[1].text, "could not open ");
}

TEST_F(WindowTest, FirstStartSaysWhatToDo) {
    auto w = open();
    const QString status = child<QLabel>(*w, "info")->text();
    EXPECT_TRUE(status.contains("pick a source folder")) << status.toStdString();
    EXPECT_TRUE(status.contains("drop clips")) << status.toStdString();
    EXPECT_TRUE(status.contains(QKeySequence("Ctrl+O").toString(QKeySequence::NativeText)));
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
TEST_F(WindowTest, WithoutAPdfViewerTheManualOpensInAWindowOfItsOwn) {
    // No xdg-open to be found: the desktop has no way to show a PDF.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", home.path().toUtf8());
    auto w = open();
    child<QAction>(*w, "actionOpen_the_manual")->trigger();
    qputenv("PATH", path);
    EXPECT_TRUE(shown.empty());
    auto* manual = w->findChild<QDialog*>("manualWindow");
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isVisible());
    auto* page = manual->findChild<QTextBrowser*>("manualPage");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->toPlainText().contains("Render"))
        << page->toPlainText().left(200).toStdString();
    // F1 again brings the same window forward.
    child<QAction>(*w, "actionOpen_the_manual")->trigger();
    EXPECT_EQ(w->findChildren<QDialog*>("manualWindow").size(), 1);
}
#endif

TEST_F(WindowTest, ToolCheckRunsOnceTheWindowIsUpAndPickingEarlierOnlyPicks) {
    const QString missing = home.path() + "/nowhere/ffmpeg";
    presetPrefs([&](nlohmann::ordered_json& data) {
        data["FFmpeg"] = missing.toStdString();
        data["FFprobe"] = missing.toStdString();
    });
    auto w = open();
    EXPECT_EQ(w->findff, nullptr);
    child<QAction>(*w, "actionPick_FFmpeg")->trigger();
    EXPECT_NE(w->findff, nullptr);
    EXPECT_EQ(filesPicked, 1);
    EXPECT_EQ(asked, 0); // no tool check behind the user's back

    QEventLoop loop;
    QTimer::singleShot(900, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(asked, 1); // the start-up check found no tools and offered the download
    child<QAction>(*w, "actionPick_FFmpeg")->trigger();
    EXPECT_EQ(filesPicked, 2);
}

TEST_F(WindowTest, ClosingWritesTheSettingsFile) {
    auto w = open();
    ASSERT_TRUE(QFile::remove(Prefs::settingsFile()));
    child<QAction>(*w, "action_quit")->trigger();
    EXPECT_TRUE(QFile::exists(Prefs::settingsFile()));
    EXPECT_EQ(savedFile().value("colorsystem", ""), w->prefs.str("colorsystem").toStdString());
}

// A settings file that cannot be written is said at start, with its place; not in silence
// at close.
TEST_F(WindowTest, SettingsThatCannotBeSavedAreSaidAtStart) {
    EXPECT_FALSE(child<QLabel>(*open(), "info")->text().contains("Settings"));
    ASSERT_TRUE(QFile::remove(Prefs::settingsFile()));
    ASSERT_TRUE(QDir().mkpath(Prefs::settingsFile()));
    auto w = open();
    const QString said = child<QLabel>(*w, "info")->text();
    EXPECT_TRUE(said.startsWith("Settings cannot be saved")) << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(Prefs::settingsFile())))
        << said.toStdString();
    EXPECT_TRUE(shown.empty()) << "no box for it";
}

TEST_F(WindowTest, DragsWithoutUrlsAreRefusedAndRemoteUrlsLoadNothing) {
    auto w = open();
    QMimeData text;
    text.setText("/clips/a.mp4");
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enterText);
    EXPECT_FALSE(enterText.isAccepted());

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/clip.mp4")});
    QDragEnterEvent enterUrl(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enterUrl);
    EXPECT_TRUE(enterUrl.isAccepted());

    QDropEvent dropText(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &dropText);
    QDropEvent dropRemote(QPointF(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &dropRemote);
    EXPECT_TRUE(w->todolist.empty());
}

// ---- frame-rate menu

const std::pair<const char*, const char*> kRates[] = {
    {"action23_976", "23.976"},
    {"action24", "24"},
    {"action25", "25"},
    {"action29_97_drop", "29.97d"},
    {"action29_97_non_drop", "29.97"},
    {"action30", "30"},
    {"action47_952", "47.952"},
    {"action48", "48"},
    {"action50", "50"},
    {"action59_94drop", "59.94d"},
    {"action59_94_non_drop", "59.94"},
    {"action60", "60"},
    {"actionSame_as_Video", "0"},
};

TEST_F(WindowTest, EachRateActionStoresItsCodeAndIsTheOnlyOneChecked) {
    auto w = open();
    for (const auto& [name, code] : kRates) {
        SCOPED_TRACE(name);
        child<QAction>(*w, name)->trigger();
        EXPECT_EQ(w->prefs.str("colorsystem"), code);
        for (const auto& [other, otherCode] : kRates)
            EXPECT_EQ(child<QAction>(*w, other)->isChecked(), other == name) << other;
    }
    // Choosing the checked one again keeps it checked.
    child<QAction>(*w, "actionSame_as_Video")->trigger();
    EXPECT_TRUE(child<QAction>(*w, "actionSame_as_Video")->isChecked());
}

TEST_F(WindowTest, StartUpShowsTheStoredRateAndOffset) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["colorsystem"] = "29.97d";
        data["TCoffset"] = "01:02:03;04";
        data["TCoffsetDirection"] = -1;
    });
    auto w = open();
    EXPECT_TRUE(child<QAction>(*w, "action29_97_drop")->isChecked());
    EXPECT_FALSE(child<QAction>(*w, "action25")->isChecked());
    EXPECT_EQ(child<QLineEdit>(*w, "lineEdit_TCoffset")->text(), "01:02:03;04");
    EXPECT_TRUE(child<QRadioButton>(*w, "radioButton_subtract")->isChecked());
}

TEST_F(WindowTest, UnknownStoredRateChecksNothingAndBadOffsetStartsAtZero) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["colorsystem"] = "17";
        data["TCoffset"] = "soon";
    });
    auto w = open();
    for (const auto& [name, code] : kRates)
        EXPECT_FALSE(child<QAction>(*w, name)->isChecked()) << name;
    EXPECT_EQ(child<QLineEdit>(*w, "lineEdit_TCoffset")->text(), "00:00:00:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "00:00:00:00");
    EXPECT_TRUE(child<QLabel>(*w, "info")->text().contains("soon"));
}

// ---- offset editor

TEST_F(WindowTest, RadioButtonsStoreTheDirection) {
    auto w = open();
    const std::pair<const char*, int> buttons[] = {
        {"radioButton_add", 1}, {"radioButton_subtract", -1}, {"radioButton_nochange", 0}};
    for (const auto& [name, value] : buttons) {
        child<QRadioButton>(*w, name)->click();
        EXPECT_EQ(w->prefs.integer("TCoffsetDirection"), value) << name;
    }
}

TEST_F(WindowTest, ArrowKeysStepTheOffsetAndStoreIt) {
    auto w = open();
    w->set_25();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "23:59:59:24");
    EXPECT_EQ(w->prefs.str("TCoffset"), "23:59:59:24");

    field->setText("00:00:00:00");
    field->setCursorPosition(4);
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:10:00:00");
    EXPECT_EQ(field->cursorPosition(), 4);
    press(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 2);
    press(field, Qt::Key_Right);
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, TypedDigitsOverwriteTheOffsetAndOtherKeysChangeNothing) {
    auto w = open();
    w->set_25();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setText("00:00:10:00");
    w->prefs.set("TCoffset", "00:00:10:00");
    // Focus by Tab selects the whole field; typing starts at its first digit.
    field->selectAll();
    QTest::keyClicks(field, "0102");
    EXPECT_EQ(field->text(), "01:02:10:00");
    EXPECT_EQ(field->cursorPosition(), 5);
    QTest::keyClick(field, Qt::Key_3);
    EXPECT_EQ(field->text(), "01:02:30:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "01:02:30:00");
    // Up and Down then step the digit just typed.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "01:02:40:00");

    // A digit no time of day has is refused, and the status line says why.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->cursorPosition(), 2);
    QTest::keyClick(field, Qt::Key_7); // minute 72
    EXPECT_EQ(field->text(), "01:02:40:00");
    EXPECT_TRUE(child<QLabel>(*w, "info")->text().startsWith("TC offset not changed"));

    for (const int key : {Qt::Key_Delete, Qt::Key_V, Qt::Key_Space, Qt::Key_Shift})
        QTest::keyClick(field, Qt::Key(key));
    EXPECT_EQ(field->text(), "01:02:40:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "01:02:40:00");
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, SameAsVideoNeedsClipsForTheRate) {
    auto w = open();
    w->set_autoswitch();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Up);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Warning");
    EXPECT_EQ(shown[0].text, "Pick a framerate first, or pick clips!");
    EXPECT_EQ(field->text(), "00:00:00:00");

    // With clips, the first clip's rate is used: drop frame shows ";".
    Clipclass clip;
    clip.fps = "29.97d";
    w->todolist.push_back(clip);
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:00:00;01");
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WindowTest, DropFrameShowsSemicolonAfterTheFirstStep) {
    auto w = open();
    w->set_2997df();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    EXPECT_EQ(field->text(), "00:00:00:00");
    field->setCursorPosition(11);
    press(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "23:59:59;29");
    EXPECT_EQ(w->prefs.str("TCoffset"), "23:59:59;29");
}

TEST_F(WindowTest, ClipWithUnreadableRateLeavesTheOffsetAlone) {
    auto w = open();
    w->set_autoswitch();
    Clipclass clip;
    clip.fps = "";
    w->todolist.push_back(clip);
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:00:00:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "00:00:00:00");
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, PastedTextIsTakenOnlyWhenItIsATimecode) {
    auto w = open();
    w->set_25();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");

    QApplication::clipboard()->setText("tomorrow");
    field->selectAll();
    field->paste();
    EXPECT_EQ(field->text(), "00:00:00:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "00:00:00:00");

    field->selectAll();
    field->insert("01:00:00:00");
    EXPECT_EQ(field->text(), "01:00:00:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "01:00:00:00");

    field->selectAll();
    field->del(); // cut or delete from the context menu
    EXPECT_EQ(field->text(), "01:00:00:00");
    EXPECT_EQ(w->prefs.str("TCoffset"), "01:00:00:00");
}

// ---- clip table

TEST_F(WindowTest, TableCellsAreReadOnlyAndTheFilenameTickLeavesAClipOut) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["colorsystem"] = "25";
        data["nameprefix"] = "";
        data["reelname"] = "";
        data["namenumber"] = true;
        data["plusoriginal"] = true;
        data["spanGoPro"] = false;
    });
    auto w = open();
    w->show();
    QApplication::setActiveWindow(w.get());
    for (const char* name : {"a", "b", "c"}) {
        Clipclass clip;
        clip.fullpath = QString("/card/%1.mp4").arg(name);
        clip.fn = QString("%1.mp4").arg(name);
        clip.fps = "25";
        clip.dur = 2.0;
        w->todolist.push_back(clip);
    }
    w->displayClips();
    auto* table = child<QTableWidget>(*w, "tableWidget");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 6; ++column) {
        EXPECT_FALSE(table->item(0, column)->flags() & Qt::ItemIsEditable) << column;
        EXPECT_EQ(bool(table->item(0, column)->flags() & Qt::ItemIsUserCheckable), column == 0);
    }
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked);

    // Space on the focused "Filename" cell of b unticks it: b gets no number and no name.
    table->setFocus();
    table->setCurrentCell(1, 0);
    QTest::keyClick(table->viewport(), Qt::Key_Space);
    QApplication::processEvents();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_FALSE(w->todolist[1].included);
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(table->item(1, 5)->text(), "(left out)");
    EXPECT_EQ(table->item(2, 5)->text(), "002_c.mov");
    EXPECT_EQ(w->todolist[2].newname, "002_c.mov");

    // Ticked again by the mouse's way (the item's state), it is numbered again.
    table->item(1, 0)->setCheckState(Qt::Checked);
    QApplication::processEvents();
    EXPECT_TRUE(w->todolist[1].included);
    EXPECT_EQ(table->item(1, 5)->text(), "002_b.mov");
    EXPECT_EQ(table->item(2, 5)->text(), "003_c.mov");
}

// ---- keyboard and text size

// The focus chain from `start`, one Tab (or Shift+Tab) at a time, until it comes round.
QStringList focusChain(Mywindow& w, QWidget* start, bool back = false) {
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now || (i > 0 && now == start))
            break;
        names << now->objectName();
        QTest::keyClick(now, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    Q_UNUSED(w);
    return names;
}

TEST_F(WindowTest, TabVisitsEveryControlInReadingOrderAndLeavesTheOffsetField) {
    auto w = open();
    w->show();
    QApplication::setActiveWindow(w.get());
    const QStringList order{"picksource",
                            "checkBox_sourceSub",
                            "checkBox_timeForTC",
                            "checkBox_forceSound",
                            "checkBox_retainSub",
                            "checkBox_spanGoPro",
                            "lineEdit_TCoffset",
                            "radioButton_add",
                            "lineEdit_nameprefix",
                            "checkBox_namenumber",
                            "lineEdit_reelname",
                            "checkBox_plusoriginal",
                            "render",
                            "tableWidget"};
    // Clips in the table: Tab still leaves it.
    for (const char* name : {"/card/a.mp4", "/card/b.mp4"}) {
        Clipclass clip;
        clip.fullpath = name;
        clip.fps = "25";
        w->todolist.push_back(clip);
    }
    w->displayClips();
    auto* first = child<QWidget>(*w, "picksource");
    const QStringList forward = focusChain(*w, first);
    EXPECT_EQ(forward, order);
    QStringList reversed = order;
    std::reverse(reversed.begin() + 1, reversed.end());
    EXPECT_EQ(focusChain(*w, first, true), reversed);

    // "Same as Video" and no clips: Tab out of the offset field warns about nothing.
    w->todolist.clear();
    w->set_autoswitch();
    auto* offset = child<QLineEdit>(*w, "lineEdit_TCoffset");
    offset->setFocus(Qt::TabFocusReason);
    QTest::keyClick(offset, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "radioButton_add");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), offset);
    QTest::keyClick(offset, Qt::Key_Shift);
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, ReturnOrSpacePressesTheFocusedButton) {
    auto w = open();
    w->show();
    QApplication::setActiveWindow(w.get());
    int picks = 0;
    w->dialogs.pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++picks;
        return QString();
    };
    auto* pick = child<QPushButton>(*w, "picksource");
    auto* render = child<QPushButton>(*w, "render");
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        pick->setFocus();
        QTest::keyClick(pick, Qt::Key(key));
        render->setFocus();
        QTest::keyClick(render, Qt::Key(key));
    }
    EXPECT_EQ(picks, 3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back().text, "No clips loaded!");

    auto* box = child<QCheckBox>(*w, "checkBox_forceSound");
    const bool before = box->isChecked();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_NE(box->isChecked(), before);
    EXPECT_EQ(w->prefs.on("forceSound"), !before);
}

TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
    auto w = open();
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(w.get()) ||
            widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr) << widget->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
    QAccessibleInterface* offset =
        QAccessible::queryAccessibleInterface(child<QWidget>(*w, "lineEdit_TCoffset"));
    EXPECT_EQ(offset->text(QAccessible::Name), "TC offset");
}

// A larger desktop text size (as QT_FONT_DPI=168 gives a 1.75 times larger font).
class LargeText {
public:
    explicit LargeText(double factor) : m_saved(QApplication::font()) {
        QFont large = m_saved;
        large.setPixelSize(int(m_saved.pixelSize() * factor));
        QApplication::setFont(large);
    }
    ~LargeText() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

TEST_F(WindowTest, LargerTextGrowsTheFormSoNoTextIsCut) {
    const LargeText large(1.75);
    auto w = open();
    w->show();
    QApplication::processEvents();
    for (auto* button : w->centralWidget()->findChildren<QAbstractButton*>()) {
        if (button->objectName().isEmpty())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->fontMetrics().height());
    }
    for (const char* name : {"label", "label_2", "label_3"}) {
        auto* label = child<QLabel>(*w, name);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << name;
        EXPECT_GE(label->height(), label->fontMetrics().height()) << name;
    }
    auto* offset = child<QLineEdit>(*w, "lineEdit_TCoffset");
    EXPECT_GT(offset->width(), offset->fontMetrics().horizontalAdvance("00:00:00:00"));
    // The arrangement stays: the render button still sits right of the status box, above
    // the table, and the table keeps to the window.
    auto* render = child<QWidget>(*w, "render");
    auto* status = child<QWidget>(*w, "groupBox_3");
    auto* table = child<QWidget>(*w, "tableWidget");
    EXPECT_GT(render->x(), status->geometry().right());
    EXPECT_LT(render->geometry().bottom(), table->y());
    EXPECT_GT(render->width(), 91);
    EXPECT_LE(table->geometry().right(), w->centralWidget()->width());
    EXPECT_GT(child<QTableWidget>(*w, "tableWidget")->horizontalHeader()->height(), 28);
}

} // namespace
