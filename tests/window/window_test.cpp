/*
 * Drives the main window as a user would, with key presses, clicks, menu actions and drops, and
 * then compares its widgets, its preferences, its clip list and the settings file. A window reads
 * its settings while it is built, so a test that needs certain values stores them with presetPrefs
 * before it calls open(). open() puts recorders of the fixture in place of the dialogs, so no
 * modal box waits for an answer. Widgets are looked up by object name through child(). Tests of
 * looks and sizes first set up ProgramLook or LargeText, which change the whole application until
 * they are destroyed.
 */
#include "app/messagedialog.h"
#include "app/mywindow.h"
#include "app/screenfit.h"
#include "app/theme.h"
#include "plan/cardplan.h"
#include "settings/jsonfile.h"
#include "settings/prefs.h"
#include "support/faketool.h"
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
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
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

// The output name the window's plan gives clip `index` of its list; "" when it has none.
inline QString newnameOf(const Mywindow& w, std::size_t index) {
    // Matched by the index the row carries, so the result does not depend on the order or the
    // number of the plan's rows.
    for (const ClipRow& row : w.plan().rows)
        if (row.index == index)
            return row.newname;
    return QString();
}

// One call of the inform dialog. The fixture appends them, so their order in the vector is the
// order in which the window spoke.
struct Shown {
    QString title;
    QString text;
};

// The dialog answers set in open() hold a pointer to this fixture. The windows are locals of the
// test bodies, so they are destroyed before the members they report to.
class WindowTest : public ::testing::Test {
protected:
    // Constructed before the test body and destroyed after it, so it is in place both when a
    // window reads its settings and when it writes them on closing.
    TempDataHome home;
    std::vector<Shown> shown;
    // Counts yes-or-no questions and choices from a list together; a test that must tell them
    // apart sets its own answer.
    int asked = 0;
    int filesPicked = 0;

    // A window whose dialogs are answered here; the start-up tool check only runs if a test
    // spins the event loop for 600 ms, and then meets these answers too.
    std::unique_ptr<Mywindow> open() {
        // The answers are set after the constructor has run, so they serve dialogs that come
        // later. A test may assign another function to one of them; the fixture's counter for that
        // dialog then stands still.
        auto w = std::make_unique<Mywindow>();
        w->dialogs().inform = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({title, text});
        };
        w->dialogs().ask = [this](QWidget*, const QString&, const QString&, bool) {
            ++asked;
            return false;
        };
        // An empty path is what a cancelled dialog gives, so by default picking a folder or a file
        // leads nowhere.
        w->dialogs().pickFolder = [](QWidget*, const QString&, const QString&) {
            return QString();
        };
        w->dialogs().pickFile = [this](QWidget*, const QString&, const QString&, const QString&) {
            ++filesPicked;
            return QString();
        };
        // The start-up question of a system without downloads: closed without an answer.
        w->dialogs().choose = [this](QWidget*, const QString&, const QString&, const QStringList&,
                                     int) {
            ++asked;
            return -1;
        };
        return w;
    }

    // Writes a settings file of this version, changed by `edit`, for the next window to read.
    void presetPrefs(const std::function<void(nlohmann::ordered_json&)>& edit) {
        // The preferences are loaded before the change, so keys that `edit` does not touch keep
        // what loadprefs gave them.
        Prefs prefs;
        prefs.loadprefs();
        edit(prefs.data());
        // ASSERT returns only from this helper. The calling test goes on, already marked as
        // failed.
        ASSERT_TRUE(prefs.saveprefs());
    }

    // Reads the disk and not the window's preferences, so it shows what was really written. If
    // nothing can be read the result is a JSON null, on which contains() is false and value()
    // throws, so a missing file cannot pass for a good one.
    static nlohmann::ordered_json savedFile() {
        const auto stored = readJsonObject(Prefs::settingsFile());
        return stored ? *stored : nlohmann::ordered_json();
    }
};

// findChild matches the class as well as the name, so a widget of the wrong type counts as
// missing. The miss is reported here by name and null is returned, because ASSERT cannot be used
// in a function that returns a value.
template <typename T> T* child(const Mywindow& w, const char* name) {
    T* found = w.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The event goes straight to the widget and is handled before sendEvent returns, so the widget
// need not be shown or focused. It also bypasses the shortcut handling. `text` is what a line edit
// inserts; the key code alone would type nothing.
void press(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &event);
}

// ---- form

// Where `w` lies in the coordinates of `window`.
QRect placed(const QWidget* w, const QWidget* window) {
    // A widget's own geometry is relative to its parent, and the controls here have different
    // parents. Only positions mapped to one common widget can be compared.
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

TEST_F(WindowTest, FormHasTheArrangementTextsAndFocus) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "Reelvane");
    w->fitInto(QSize(1920, 1080 - 40));
    EXPECT_EQ(w->size(), QSize(1013, 694)); // on a large screen at the standard text size
    w->show();
    // The layout is settled once the window is shown and its events are handled; positions read
    // earlier might not be the final ones.
    QApplication::processEvents();

    const struct {
        const char* name;
        const char* parent;
        const char* text; // title for group boxes; nullptr: not checked
        Qt::FocusPolicy focus;
    } rows[] = {
        {"groupBox_2", "centralwidget", "Input Options:", Qt::NoFocus},
        {"picksource", "groupBox_2", "Pick source folder", Qt::StrongFocus},
        {"checkBox_sourceSub", "groupBox_2", "Include subfolders", Qt::StrongFocus},
        {"groupBox", "centralwidget", "Output Options:", Qt::NoFocus},
        {"checkBox_timeForTC", "groupBox", "Use File Creation time for TC", Qt::StrongFocus},
        {"checkBox_forceSound", "groupBox", "Force audio to 24 bits uncompressed", Qt::StrongFocus},
        {"checkBox_retainSub", "groupBox", "Retain subfolders on output", Qt::StrongFocus},
        {"checkBox_spanGoPro", "groupBox", "Join consecutive clips", Qt::StrongFocus},
        {"label", "groupBox", "TC offset (Use arrow keys to modify):", Qt::NoFocus},
        {"lineEdit_TCoffset", "groupBox", "00:00:00:00", Qt::StrongFocus},
        {"radioButton_add", "groupBox", "Add to TC", Qt::StrongFocus},
        {"radioButton_subtract", "groupBox", "Subtract from TC", Qt::StrongFocus},
        {"radioButton_nochange", "groupBox", "Don't change TC", Qt::StrongFocus},
        {"groupBox_4", "groupBox", "New name:", Qt::NoFocus},
        {"label_2", "groupBox_4", "Prefix:", Qt::NoFocus},
        {"lineEdit_nameprefix", "groupBox_4", nullptr, Qt::StrongFocus},
        {"checkBox_namenumber", "groupBox_4", "+ num", Qt::StrongFocus},
        {"label_3", "groupBox_4", "Reelname", Qt::NoFocus},
        {"lineEdit_reelname", "groupBox_4", nullptr, Qt::StrongFocus},
        {"checkBox_plusoriginal", "groupBox_4", "+ original name", Qt::StrongFocus},
        {"groupBox_3", "centralwidget", "Status", Qt::NoFocus},
        {"info", "groupBox_3", nullptr, Qt::NoFocus},
        {"render", "centralwidget", "Render", Qt::StrongFocus},
        {"tableWidget", "centralwidget", nullptr, Qt::StrongFocus},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = child<QWidget>(*w, row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), row.parent);
        EXPECT_EQ(widget->focusPolicy(), row.focus);
        if (row.text) {
            // Group boxes have a "title" property, while buttons, labels and line edits have
            // "text". property() gives an invalid QVariant for a name the widget does not have,
            // and that decides which of the two is read.
            const QVariant title = widget->property("title");
            // The texts as the user reads them; the mnemonic's "&" aside.
            const QString text =
                title.isValid() ? title.toString() : widget->property("text").toString();
            EXPECT_EQ(QString(text).remove('&'), row.text);
        }
    }
    EXPECT_FALSE(child<QGroupBox>(*w, "groupBox_2")->isCheckable());

    // The arrangement: input options left of the output options; in these, the four check
    // boxes in a column, the offset's label, field and buttons in a column to their right,
    // the naming box below both; the status line with Render to its right; the table below.
    const auto at = [&](const char* name) { return placed(child<QWidget>(*w, name), w.get()); };
    // QRect::right() and bottom() name the last pixel inside the rectangle, so the strict
    // comparisons here and below mean that two widgets share no pixel.
    EXPECT_LT(at("groupBox_2").right(), at("groupBox").left());
    EXPECT_EQ(at("groupBox_2").top(), at("groupBox").top());
    EXPECT_GT(at("checkBox_sourceSub").top(), at("picksource").bottom());
    const char* column[] = {"checkBox_timeForTC", "checkBox_forceSound", "checkBox_retainSub",
                            "checkBox_spanGoPro"};
    const char* offsetColumn[] = {"label", "lineEdit_TCoffset", "radioButton_add",
                                  "radioButton_subtract", "radioButton_nochange"};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(at(column[i]).left(), at(column[0]).left()) << column[i];
        EXPECT_GT(at(column[i]).top(), at(column[i - 1]).bottom()) << column[i];
    }
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(at(offsetColumn[i]).left(), at("label").left()) << offsetColumn[i];
        EXPECT_GT(at(offsetColumn[i]).top(), at(offsetColumn[i - 1]).bottom()) << offsetColumn[i];
    }
    // This check box has the longest text of its column, so it would be the first to run into the
    // offset's column.
    EXPECT_GT(at("label").left(), at("checkBox_forceSound").right());
    EXPECT_GT(at("groupBox_4").top(), at("checkBox_spanGoPro").bottom());
    EXPECT_GT(at("groupBox_4").top(), at("radioButton_nochange").bottom());
    const char* nameRow[] = {"lineEdit_nameprefix", "checkBox_namenumber", "lineEdit_reelname",
                             "checkBox_plusoriginal"};
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(at(nameRow[i]).left(), at(nameRow[i - 1]).right()) << nameRow[i];
    EXPECT_LT(at("label_2").bottom(), at("lineEdit_nameprefix").top());
    EXPECT_LT(at("label_3").bottom(), at("lineEdit_reelname").top());
    EXPECT_GT(at("groupBox_3").top(), at("groupBox").bottom());
    EXPECT_GT(at("render").left(), at("groupBox_3").right());
    // Asks only that the button does not end above the status box; the two need not be aligned.
    EXPECT_GT(at("render").bottom(), at("groupBox_3").top());
    // The button and the status box may end at different heights, so the table has to start below
    // the lower of them.
    EXPECT_GT(at("tableWidget").top(), std::max(at("render").bottom(), at("groupBox_3").bottom()));
    EXPECT_EQ(at("tableWidget").left(), at("groupBox_2").left());
    EXPECT_EQ(at("tableWidget").right(), at("render").right());

    auto* table = child<QTableWidget>(*w, "tableWidget");
    // The seventh, "Card", shows only while clips of several cards are listed.
    EXPECT_EQ(table->columnCount(), 7);
    EXPECT_TRUE(table->isColumnHidden(6));
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->horizontalHeader()->height(), 28);
    const int widths[] = {140, 92, 92, 92, 64};
    const char* labels[] = {"Filename", "TC", "Creation Time", "Duration", "Fps", "New name"};
    // The hidden seventh column is left out here, so the labels stop at six.
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), labels[column]);
    // Each column as wide as usual; "Creation Time" a little wider, so its title is whole.
    for (int column = 0; column < 5; ++column) {
        if (column == 2)
            EXPECT_GE(table->columnWidth(column), widths[column]);
        else
            EXPECT_EQ(table->columnWidth(column), widths[column]);
    }
    // "New name" takes the rest: an empty table has nothing to scroll sideways.
    EXPECT_GE(table->columnWidth(5), 400);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, MenusHoldTheActionsInOrder) {
    auto w = open();
    // The form's entries come first, in order; other parts of the program may append theirs.
    const auto listing = [&](const char* menuName, int count) {
        QStringList items;
        // Each entry becomes one string, such as "action24|24|c": object name, text without its
        // mnemonic, and "|c" if it can be checked. One list comparison then covers order, names,
        // texts and separators.
        for (QAction* action : child<QMenu>(*w, menuName)->actions())
            items << (action->isSeparator()
                          ? QString("-")
                          : action->objectName() + "|" + QString(action->text()).remove('&') +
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
    // Alt+F, Alt+S, Alt+H open the menus; in each, the entries with a letter have their own.
    EXPECT_EQ(bar, QStringList({"&File", "&Setup", "&Help"}));
    for (const char* menuName : {"menuFile", "menuSetup", "menuHelp"}) {
        QList<QKeySequence> letters;
        for (QAction* action : child<QMenu>(*w, menuName)->actions()) {
            const QString text = action->text();
            // The separator is tested first because its text may be empty, and at(0) needs at
            // least one character.
            if (action->isSeparator() || text.at(0).isDigit()) // the rates are read, not typed
                continue;
            // mnemonic() gives an empty sequence for a text without "&", so the first check finds
            // a missing letter and the second one used twice in the same menu.
            const QKeySequence letter = QKeySequence::mnemonic(text);
            EXPECT_FALSE(letter.isEmpty()) << text.toStdString();
            EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
            letters << letter;
        }
    }
    EXPECT_EQ(child<QAction>(*w, "action_pick_source")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(child<QAction>(*w, "actionOpen_the_manual")->shortcut(), QKeySequence("F1"));
    // The keys for Quit differ between platforms, so the expected list is asked of Qt and not
    // written out.
    EXPECT_EQ(child<QAction>(*w, "action_quit")->shortcuts(),
              QKeySequence::keyBindings(QKeySequence::Quit));
}

TEST_F(WindowTest, CtrlRRendersThroughTheButtonOnly) {
    auto w = open();
    QShortcut* render = nullptr;
    // The shortcut is found by its key and not by a name. If none matches, `render` stays null and
    // the assertion below ends the test.
    for (QShortcut* shortcut : w->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence("Ctrl+R"))
            render = shortcut;
    ASSERT_NE(render, nullptr);

    // Emitting the signal tests what hangs on the shortcut without needing an active window to
    // receive the keys.
    emit render->activated();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No clips loaded!");

    // While the button is off (a load or a render runs) the shortcut does nothing.
    child<QPushButton>(*w, "render")->setEnabled(false);
    // A click on a disabled button does nothing, so the count stays at 1 as long as the shortcut
    // goes through the button.
    emit render->activated();
    EXPECT_EQ(shown.size(), 1u);
}

// Every button, check box and field label answers to Alt and a letter of its own, and no
// letter is also a menu's.
TEST_F(WindowTest, EveryControlHasAnAltMnemonicOfItsOwn) {
    auto w = open();
    w->show();
    // Focus and Alt shortcuts work only in the active window, and no user is there to activate it.
    QApplication::setActiveWindow(w.get());
    QMap<QChar, QString> letters;
    const auto take = [&](const QString& text, const QString& name) {
        // "&&" stands for a literal ampersand and is taken out first, so the first "&" left marks
        // the mnemonic: "Tom && &Jerry" gives J. Inside this lambda the name `shown` hides the
        // fixture's list.
        const QString shown = QString(text).replace("&&", "");
        const int at = shown.indexOf('&');
        EXPECT_GE(at, 0) << name.toStdString() << " \"" << text.toStdString() << "\"";
        if (at < 0)
            return;
        // Alt with a letter does not depend on its case, so "&Render" and "p&refix" would clash
        // and must count as the same letter.
        const QChar letter = shown[at + 1].toLower();
        EXPECT_FALSE(letters.contains(letter))
            << name.toStdString() << " and " << letters.value(letter).toStdString() << ": "
            << QString(letter).toStdString();
        letters[letter] = name;
    };
    for (QAction* menu : w->menuBar()->actions())
        take(menu->text(), menu->objectName() + " menu");
    for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
        // Leaves out buttons that Qt creates inside other widgets; they have no name or one that
        // begins with "qt_".
        if (button->objectName().isEmpty() || button->objectName().startsWith("qt_"))
            continue;
        take(button->text(), button->objectName());
    }
    // A label's mnemonic works only through its buddy, the field that gets the focus. A label
    // without one needs no letter.
    for (QLabel* label : w->findChildren<QLabel*>())
        if (label->buddy())
            take(label->text(), label->objectName());
    // A lower bound, so that the loops above cannot pass by finding hardly any widgets.
    EXPECT_GE(letters.size(), 18);

    // Alt and the letter: a check box toggles, a label puts the focus in its field.
    auto* join = child<QCheckBox>(*w, "checkBox_spanGoPro");
    // The starting state comes from the settings, so the test looks for a change and not for a
    // fixed value.
    const bool joined = join->isChecked();
    QTest::keyClick(w.get(), Qt::Key_J, Qt::AltModifier);
    // A mnemonic presses the button as a click that shows, a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(join->isChecked() != joined, 2000);
    QTest::keyClick(w.get(), Qt::Key_X, Qt::AltModifier);
    // X is the letter of the "Prefix:" label, which hands the focus on to the field beneath it.
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(*w, "lineEdit_nameprefix"));
}

// Questions and notes keep to the screen: a long text scrolls inside, the buttons stay in
// the screen's free area, and each has a mnemonic; Escape answers with the safe button.
TEST_F(WindowTest, MessageBoxesKeepTheirButtonsOnTheScreen) {
    auto w = open();
    w->show();
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QString("/media/card/DCIM/100MEDIA/clip %1 with a rather long name.mov").arg(i);
    // Both 2s are the index of "Cancel". The checks below expect that button to be the default and
    // also the answer to Escape. The 300 lines of text make the box want more height than a usual
    // screen has.
    MessageDialog box(MessageDialog::Kind::Question, "Files already there", lines.join('\n'),
                      {"Replace", "Skip existing", "Cancel"}, 2, 2, w.get());
    box.fitToScreen();
    box.show();
    QApplication::processEvents();
    const QRect area = availableAreaFor(w.get());
    EXPECT_TRUE(area.contains(box.geometry()))
        << box.geometry().y() << "+" << box.height() << " in " << area.height();
    for (QPushButton* button : box.buttons()) {
        // The free area is in screen coordinates, while a button's position is relative to its
        // parent, so it has to be mapped before the two are compared.
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(at)) << button->text().toStdString();
    }
    // A maximum above 0 means there is something to scroll: the text that does not fit is still
    // reachable and not cut off.
    EXPECT_GT(box.scrollArea()->verticalScrollBar()->maximum(), 0);
    QStringList labels;
    for (QPushButton* button : box.buttons())
        labels << button->text();
    // The labels were passed in without "&"; the dialog gave them their letters.
    EXPECT_EQ(labels, QStringList({"&Replace", "&Skip existing", "&Cancel"}));
    EXPECT_TRUE(box.buttons()[2]->isDefault());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(box.chosen(), 2);

    // A short note is no taller than it needs.
    MessageDialog note(MessageDialog::Kind::Information, "Reelvane", "Ok, seems to work!", {"OK"},
                       0, 0, w.get());
    note.fitToScreen();
    // Half the free height is a loose limit. It leaves room for different fonts and still fails if
    // the box always took the size of a long one.
    EXPECT_LT(note.height(), area.height() / 2);
}

TEST(Mnemonics, EachLabelGetsALetterNoOtherHas) {
    // In the second case "Render" takes R, "Replace" has no second word and takes its next letter
    // E, and "Re" has nothing left and stays without. In the fourth, the "&" already in "&Save"
    // reserves S although that label comes later, so "Stop" gets T. "&&" is never taken as a
    // mnemonic.
    const struct {
        QStringList labels;
        QString taken;
        QStringList expected;
    } cases[] = {
        {{"Replace", "Skip existing", "Cancel"}, "", {"&Replace", "&Skip existing", "&Cancel"}},
        // A word's first letter taken: the next word's, then any letter.
        {{"Render", "Replace", "Re"}, "", {"&Render", "R&eplace", "Re"}},
        {{"Pick FFmpeg", "Quit"}, "fsh", {"&Pick FFmpeg", "&Quit"}},
        {{"Stop", "&Save"}, "", {"S&top", "&Save"}},
        {{"Tom && Jerry", "Tom"}, "", {"&Tom && Jerry", "T&om"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withMnemonics(c.labels, c.taken), c.expected) << c.labels.join("|").toStdString();
}

TEST(ScreenFit, AWindowIsKeptInsideTheFreeArea) {
    const QRect area(0, 0, 1366, 728); // a 1366x768 screen less its panel
    const QMargins frame(4, 32, 4, 4);
    // The expected rectangles leave the frame out. Case one centres: 100 + (800 - 400) / 2 = 300
    // across and 100 + (600 - 200) / 2 = 300 down. Case two would start at 432 + (626 - 300) / 2 =
    // 595 and is pushed up to 728 - 4 - 300 = 424. Case three may be 728 - 32 - 4 = 692 high. Case
    // four may be 1366 - 4 - 4 = 1358 wide and starts at the frame's left and top margins, 4 and
    // 32.
    const struct {
        const char* what;
        QSize wanted;
        QRect over;
        QRect expected;
    } cases[] = {
        {"centred over the window", {400, 200}, {100, 100, 800, 600}, {300, 300, 400, 200}},
        {"pushed up from below the screen", {600, 300}, {400, 432, 600, 626}, {400, 424, 600, 300}},
        {"taller than the screen: as tall as it can be",
         {500, 2000},
         {0, 0, 1366, 728},
         {433, 32, 500, 692}},
        {"wider and off to the left", {2000, 100}, {-500, 0, 10, 10}, {4, 32, 1358, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeWithin(c.wanted, c.over, area, frame), c.expected) << c.what;
}

TEST_F(WindowTest, TableTakesTheRoomTheWindowGains) {
    auto w = open();
    w->fitInto(QSize(1920, 1040));
    w->show();
    QApplication::processEvents();
    auto* table = child<QTableWidget>(*w, "tableWidget");
    auto* render = child<QWidget>(*w, "render");
    const QSize before = table->size();
    const QRect renderBefore = render->geometry();
    w->resize(1300, 900);
    QApplication::processEvents();
    // fitInto gave the window 1013x694, so resizing it to 1300x900 adds 287x206, and the table has
    // to take exactly that. The button keeps its size and height on the form and moves right by
    // the same 287.
    EXPECT_EQ(table->size(), before + QSize(1300 - 1013, 900 - 694));
    EXPECT_EQ(render->size(), renderBefore.size());
    EXPECT_EQ(render->x(), renderBefore.x() + 1300 - 1013); // it keeps to the right edge
    EXPECT_EQ(render->y(), renderBefore.y());
}

// ---- binding of controls to settings

TEST_F(WindowTest, TextFieldsFollowAndStoreTheirSettings) {
    // The key is erased, not emptied, so the window meets a settings file that lacks it.
    presetPrefs([](nlohmann::ordered_json& data) {
        data.erase("nameprefix");
        data["reelname"] = "Reel A";
    });
    auto w = open();
    auto* prefix = child<QLineEdit>(*w, "lineEdit_nameprefix");
    auto* reel = child<QLineEdit>(*w, "lineEdit_reelname");
    // A settings file without the key gives an empty field, and the key is kept as "".
    ASSERT_TRUE(w->preferences().has("nameprefix"));
    EXPECT_EQ(prefix->text(), "");
    EXPECT_EQ(w->preferences().str("nameprefix"), "");
    EXPECT_EQ(reel->text(), "Reel A");

    reel->setFocus();
    // The cursor stands at the end after the stored text was set, so the letter is appended. The
    // preference is compared at once, before the window closes, because each edit has to be stored
    // as it is made.
    press(reel, Qt::Key_B, "B");
    EXPECT_EQ(w->preferences().str("reelname"), "Reel AB");
    prefix->clear();
    EXPECT_EQ(w->preferences().str("nameprefix"), "");

    w->close();
    const auto saved = savedFile();
    EXPECT_EQ(saved.value("reelname", ""), "Reel AB");
    // `saved` is const, and operator[] on a const JSON object is undefined for a missing key, so
    // the key is checked first.
    ASSERT_TRUE(saved.contains("nameprefix"));
    EXPECT_EQ(saved["nameprefix"], "");
}

TEST_F(WindowTest, CheckBoxesToggleTheirSettings) {
    presetPrefs([](nlohmann::ordered_json& data) {
        // The settings are stored as numbers here and have to be read as off and on.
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
    // In a JSON comparison the number 1 is not equal to true, so this also checks that the click
    // stored a real boolean.
    EXPECT_EQ(w->preferences().data()["spanGoPro"], true);
    sub->click();
    EXPECT_EQ(w->preferences().data()["sourceSub"], false);

    w->close();
    EXPECT_EQ(savedFile()["spanGoPro"], true);
}

// ---- small services

TEST_F(WindowTest, AboutShowsTheStoredVersionAndTheMaker) {
    auto w = open();
    // Set after the window was built, so the text has to be put together when the action is
    // triggered.
    w->preferences().set("version", "9.9.9");
    child<QAction>(*w, "actionAbout")->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "About");
    // The licence, and FFmpeg's makers named.
    EXPECT_TRUE(shown[0].text.contains("GNU General Public License"))
        << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("https://ffmpeg.org"));
    EXPECT_TRUE(shown[0].text.startsWith("this is version 9.9.9\r\nmade by Orlo\r\n"))
        << shown[0].text.toStdString();

    // And which FFmpeg is in use, with the version it names.
    faketool::Behaviour banner;
    banner.out = "ffmpeg version 7.1.2-test Copyright (c) 2000-2025 the FFmpeg developers\n"
                 "built with gcc 12\n";
    banner.exitCode = 0;
    const QString tool = faketool::install(home.path() + "/tools dir/ffmpeg", banner);
    ASSERT_FALSE(tool.isEmpty());
    w->preferences().set("FFmpeg", tool);
    child<QAction>(*w, "actionAbout")->trigger();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].text.contains("FFmpeg: " + QDir::toNativeSeparators(tool) +
                                       ", version 7.1.2-test\r\n"))
        << shown[1].text.toStdString();
    // The setting is read anew on every trigger, so the same window now has to report a tool that
    // does not start.
    w->preferences().set("FFmpeg", home.path() + "/nowhere/ffmpeg");
    child<QAction>(*w, "actionAbout")->trigger();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[2].text.contains(", cannot be started\r\n")) << shown[2].text.toStdString();
}

TEST_F(WindowTest, OpeningAMissingFileSaysSo) {
    auto w = open();
    // The space and the umlaut must come through unchanged in the message.
    const QString missing = home.path() + "/no such/manual ü.pdf";
    w->open_file(missing);
    // An empty name takes the same way and gives a message that ends after "open ", not silence.
    w->open_file("");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Cannot open");
    EXPECT_EQ(shown[0].text, "could not open " + missing);
    EXPECT_EQ(shown[1].text, "could not open ");
}

TEST_F(WindowTest, FirstStartSaysWhatToDo) {
    auto w = open();
    // The window carries the program's icon for the title bar and task switcher, given as
    // soon as the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(!w->windowIcon().availableSizes().isEmpty(), 2000);
    const QString status = child<QLabel>(*w, "info")->text();
    EXPECT_TRUE(status.contains("pick a source folder")) << status.toStdString();
    EXPECT_TRUE(status.contains("drop clips")) << status.toStdString();
    // The shortcut is spelled in the platform's own way, so the expected text is built by Qt as
    // well.
    EXPECT_TRUE(status.contains(QKeySequence("Ctrl+O").toString(QKeySequence::NativeText)));
}

// The icon costs the decoding of every size and the desktop's copy of them, so a shown
// window paints first and takes its icon right after.
TEST_F(WindowTest, AShownWindowTakesItsIconRightAfterItsFirstPaint) {
    struct FirstPaint : QObject {
        bool seen = false;
        bool hadIcon = false;
        // An event filter sees the event before the window handles it, so hadIcon holds the state
        // just before the first paint. Later paints are ignored through `seen`, and returning
        // false lets the event go on to the window.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && !seen) {
                seen = true;
                hadIcon = !static_cast<QWidget*>(watched)->windowIcon().availableSizes().isEmpty();
            }
            return false;
        }
    } paint;
    // An icon an earlier test gave the program would be every new window's at once.
    QApplication::setWindowIcon(QIcon());
    // The window is created after the filter object and so destroyed before it; the filter is
    // there for as long as events can arrive.
    auto w = open();
    w->installEventFilter(&paint);
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(paint.seen, 5000);
    EXPECT_FALSE(paint.hadIcon);
    QTRY_VERIFY_WITH_TIMEOUT(!w->windowIcon().availableSizes().isEmpty(), 5000);
}

// An offset and a reel name left from an earlier day are in plain sight at start, until
// changed.
TEST_F(WindowTest, SettingsKeptFromTheLastTimeAreShownAtStart) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["TCoffset"] = "01:00:00:00";
        // A direction of 1 adds the offset, which is why the status line puts a "+" before it.
        data["TCoffsetDirection"] = 1;
        data["reelname"] = "A001";
        data["nameprefix"] = "MyName";
    });
    auto w = open();
    EXPECT_EQ(child<QLabel>(*w, "info")->text(),
              "offset +01:00:00:00, reel A001 kept from the last time");
    auto* offset = child<QLineEdit>(*w, "lineEdit_TCoffset");
    auto* reel = child<QLineEdit>(*w, "lineEdit_reelname");
    auto* prefix = child<QLineEdit>(*w, "lineEdit_nameprefix");
    EXPECT_TRUE(offset->property("kept").toBool());
    EXPECT_TRUE(reel->property("kept").toBool());
    EXPECT_FALSE(prefix->property("kept").toBool()); // the reset prefix is nothing to see
    EXPECT_FALSE(offset->toolTip().isEmpty());
    // A change of the field's text is enough to take the mark away.
    reel->setText("B002");
    EXPECT_FALSE(reel->property("kept").toBool());
    // The offset's text stays the same here, but with no direction it is no longer applied, so its
    // mark goes too.
    child<QRadioButton>(*w, "radioButton_nochange")->click();
    EXPECT_FALSE(offset->property("kept").toBool());

    // Nothing kept: the first step is said as usual.
    presetPrefs([](nlohmann::ordered_json& data) {
        data["TCoffset"] = "01:00:00:00";
        // The stored offset is still an hour, but with direction 0 it has no effect and is not
        // announced as kept.
        data["TCoffsetDirection"] = 0;
        data["reelname"] = "";
    });
    // The temporary window lives until the end of the full expression, long enough for its label
    // to be read.
    EXPECT_TRUE(child<QLabel>(*open(), "info")->text().contains("pick a source folder"));
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
TEST_F(WindowTest, WithoutAPdfViewerTheManualOpensInAWindowOfItsOwn) {
    // No xdg-open to be found: the desktop has no way to show a PDF.
    const QByteArray path = qgetenv("PATH");
    // PATH now names a folder without programs. It is put back straight after the action and
    // before the first assertion, so a failing check cannot leave the later tests without a path.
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
    // A second window would be found under the same name, so the count shows that the first one
    // was used again.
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
    // The locator does not exist before something needs it; picking FFmpeg creates it without
    // starting the check that would ask the user.
    EXPECT_EQ(w->toolLocator(), nullptr);
    child<QAction>(*w, "actionPick_FFmpeg")->trigger();
    EXPECT_NE(w->toolLocator(), nullptr);
    EXPECT_EQ(filesPicked, 1);
    EXPECT_EQ(asked, 0); // no tool check behind the user's back

    QEventLoop loop;
    // The start-up check runs 600 ms after the window was made, so 900 ms in the event loop are
    // enough to let it happen.
    QTimer::singleShot(900, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(asked, 1); // the start-up check found no tools and offered the download
    child<QAction>(*w, "actionPick_FFmpeg")->trigger();
    // Picking works the same after the check as before it, with one file dialog for each trigger.
    EXPECT_EQ(filesPicked, 2);
}

TEST_F(WindowTest, ClosingWritesTheSettingsFile) {
    auto w = open();
    // With the file gone, its existence later proves that quitting wrote it. That the removal
    // succeeds also shows that a file was there once the window had opened.
    ASSERT_TRUE(QFile::remove(Prefs::settingsFile()));
    child<QAction>(*w, "action_quit")->trigger();
    EXPECT_TRUE(QFile::exists(Prefs::settingsFile()));
    EXPECT_EQ(savedFile().value("colorsystem", ""),
              w->preferences().str("colorsystem").toStdString());
}

// A settings file that cannot be written is said at start, with its place; not in silence
// at close.
TEST_F(WindowTest, SettingsThatCannotBeSavedAreSaidAtStart) {
    // With a usable file the status line says nothing about settings. This short-lived window also
    // leaves the file in place that the next line removes.
    EXPECT_FALSE(child<QLabel>(*open(), "info")->text().contains("Settings"));
    ASSERT_TRUE(QFile::remove(Prefs::settingsFile()));
    // A folder in the place of the file makes writing fail whatever rights the user has, which
    // taking away permissions would not do for an administrator.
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
    // The event keeps only a pointer to the MIME data, so `text` has to live as long as the events
    // that use it.
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enterText);
    EXPECT_FALSE(enterText.isAccepted());

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/clip.mp4")});
    QDragEnterEvent enterUrl(QPoint(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &enterUrl);
    // On entering, having URLs is enough. That this one is not a local file only matters at the
    // drop, which then adds no clip.
    EXPECT_TRUE(enterUrl.isAccepted());

    // Dropped although the drag was refused, so the drop has to check its data for itself.
    QDropEvent dropText(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &dropText);
    QDropEvent dropRemote(QPointF(5, 5), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.get(), &dropRemote);
    EXPECT_TRUE(w->clips().empty());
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
    // After each trigger the whole table is gone through again, so a second entry left checked
    // would be found wherever it is in the menu.
    for (const auto& [name, code] : kRates) {
        SCOPED_TRACE(name);
        child<QAction>(*w, name)->trigger();
        EXPECT_EQ(w->preferences().str("colorsystem"), code);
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
    // The text is shown as stored, with its ";", and is not rewritten for the rate.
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
    // The unreadable offset is replaced in the preferences as well as in the field, so the two
    // agree. The status line names the text that was dropped.
    EXPECT_EQ(w->preferences().str("TCoffset"), "00:00:00:00");
    EXPECT_TRUE(child<QLabel>(*w, "info")->text().contains("soon"));
}

// ---- offset editor

TEST_F(WindowTest, RadioButtonsStoreTheDirection) {
    auto w = open();
    // Each value differs from the one before it, so the second and third checks cannot pass on a
    // value left from an earlier click.
    const std::pair<const char*, int> buttons[] = {
        {"radioButton_add", 1}, {"radioButton_subtract", -1}, {"radioButton_nochange", 0}};
    for (const auto& [name, value] : buttons) {
        child<QRadioButton>(*w, name)->click();
        EXPECT_EQ(w->preferences().integer("TCoffsetDirection"), value) << name;
    }
}

TEST_F(WindowTest, ArrowKeysStepTheOffsetAndStoreIt) {
    auto w = open();
    // The rate decides where the frames wrap: at 25 fps the last frame of a second is 24, so one
    // step down from zero gives 23:59:59:24.
    w->set_25();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "23:59:59:24");
    EXPECT_EQ(w->preferences().str("TCoffset"), "23:59:59:24");

    field->setText("00:00:00:00");
    field->setCursorPosition(4);
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:10:00:00");
    // Setting a line edit's text moves its cursor to the end, so the position has to be put back
    // after the step for a second press to hit the same digit.
    EXPECT_EQ(field->cursorPosition(), 4);
    press(field, Qt::Key_Left);
    // Position 3 lies between the colon and the first minute digit and is passed over, so one
    // press goes from 4 to 2 and the next back to 4.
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
    // The field and the preference are set to the same value, so the test starts from one offset
    // in both places.
    w->preferences().set("TCoffset", "00:00:10:00");
    // Focus by Tab selects the whole field; typing starts at its first digit.
    field->selectAll();
    // The cursor goes 0, 1, 2, 4, 5: "01" fills the hours, the next "0" is written behind the
    // colon, and "2" ends the minutes. The seconds keep their 10 because each digit replaces one
    // and nothing is inserted. The "3" that follows steps over the second colon and makes the
    // seconds 30.
    QTest::keyClicks(field, "0102");
    EXPECT_EQ(field->text(), "01:02:10:00");
    EXPECT_EQ(field->cursorPosition(), 5);
    QTest::keyClick(field, Qt::Key_3);
    EXPECT_EQ(field->text(), "01:02:30:00");
    EXPECT_EQ(w->preferences().str("TCoffset"), "01:02:30:00");
    // Up and Down then step the digit just typed.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "01:02:40:00");

    // A digit no time of day has is refused, and the status line says why.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace deletes nothing and moves like Left: from 7 to 5, 4 and then 2. The 7 typed there
    // would replace the tens of the minutes, turning 02 into 72.
    EXPECT_EQ(field->cursorPosition(), 2);
    QTest::keyClick(field, Qt::Key_7); // minute 72
    EXPECT_EQ(field->text(), "01:02:40:00");
    EXPECT_TRUE(child<QLabel>(*w, "info")->text().startsWith("TC offset not changed"));

    for (const int key : {Qt::Key_Delete, Qt::Key_V, Qt::Key_Space, Qt::Key_Shift})
        QTest::keyClick(field, Qt::Key(key));
    // None of these keys may reach the line edit's own editing, which would delete a character or
    // insert a letter or a space.
    EXPECT_EQ(field->text(), "01:02:40:00");
    EXPECT_EQ(w->preferences().str("TCoffset"), "01:02:40:00");
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, SameAsVideoNeedsClipsForTheRate) {
    auto w = open();
    // With this choice the project has no rate of its own, so a step needs a clip to take one
    // from.
    w->set_autoswitch();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Up);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Frame rate");
    EXPECT_EQ(shown[0].text, "Pick a framerate first, or pick clips!");
    EXPECT_EQ(field->text(), "00:00:00:00");

    // With clips, the first clip's rate is used: drop frame shows ";".
    Clipclass clip;
    clip.fps = "29.97d";
    {
        // The list is copied, extended and handed back whole through setClips. The tests below add
        // their clips in the same way.
        Cliplist list = w->clips();
        list.push_back(clip);
        w->setClips(list);
    }
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:00:00;01");
    // Still the one message from before: with a clip in the list the rate is known and nothing is
    // asked.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WindowTest, DropFrameShowsSemicolonAfterTheFirstStep) {
    auto w = open();
    w->set_2997df();
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    // Choosing the rate leaves the text alone; the separator changes only when a step writes the
    // text anew.
    EXPECT_EQ(field->text(), "00:00:00:00");
    field->setCursorPosition(11);
    press(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), "23:59:59;29");
    EXPECT_EQ(w->preferences().str("TCoffset"), "23:59:59;29");
}

TEST_F(WindowTest, ClipWithUnreadableRateLeavesTheOffsetAlone) {
    auto w = open();
    w->set_autoswitch();
    Clipclass clip;
    // There is a clip, so the message about a missing rate does not apply, but its rate cannot be
    // used for counting. The key then has no effect on the field or the setting, and no box opens.
    clip.fps = "";
    {
        Cliplist list = w->clips();
        list.push_back(clip);
        w->setClips(list);
    }
    auto* field = child<QLineEdit>(*w, "lineEdit_TCoffset");
    field->setCursorPosition(11);
    press(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "00:00:00:00");
    EXPECT_EQ(w->preferences().str("TCoffset"), "00:00:00:00");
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
    EXPECT_EQ(w->preferences().str("TCoffset"), "00:00:00:00");

    field->selectAll();
    // insert() replaces the selection in one go, as a paste does, so the field goes from one whole
    // timecode to another.
    field->insert("01:00:00:00");
    EXPECT_EQ(field->text(), "01:00:00:00");
    EXPECT_EQ(w->preferences().str("TCoffset"), "01:00:00:00");

    field->selectAll();
    field->del(); // cut or delete from the context menu
    // An empty field is no timecode either, so the last good text comes back and the setting keeps
    // it.
    EXPECT_EQ(field->text(), "01:00:00:00");
    EXPECT_EQ(w->preferences().str("TCoffset"), "01:00:00:00");
}

// ---- clip table

TEST_F(WindowTest, TableCellsAreReadOnlyAndTheFilenameTickLeavesAClipOut) {
    // These settings fix how the names are built: number and original name, without prefix or
    // reel, and with no clips joined. So the third clip is "003_c.mov" as long as the ones before
    // it are counted.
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
        clip.fps = clip.ownRate = "25";
        clip.dur = 2.0;
        {
            Cliplist list = w->clips();
            list.push_back(clip);
            w->setClips(list);
        }
    }
    w->displayClips();
    auto* table = child<QTableWidget>(*w, "tableWidget");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 6; ++column) {
        EXPECT_FALSE(table->item(0, column)->flags() & Qt::ItemIsEditable) << column;
        // Only the file name cell carries the tick; in any other column a check box would be a
        // second place for the same choice.
        EXPECT_EQ(bool(table->item(0, column)->flags() & Qt::ItemIsUserCheckable), column == 0);
    }
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked);

    // Space on the focused "Filename" cell of b unticks it: b gets no number and no name.
    table->setFocus();
    table->setCurrentCell(1, 0);
    QTest::keyClick(table->viewport(), Qt::Key_Space);
    // The table is redrawn from the event loop after the tick. Items are fetched from the table
    // again afterwards, as a redraw may have replaced them.
    QApplication::processEvents();
    ASSERT_EQ(table->rowCount(), 3);
    // The tick has to reach the clip list itself, since the plan and its numbering are made from
    // that and not from the table.
    EXPECT_FALSE(w->clips()[1].included);
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(table->item(1, 5)->text(), "(left out)");
    // With b left out, c moves up from 003 to 002. Numbers are given to the ticked clips only, so
    // there is no gap.
    EXPECT_EQ(table->item(2, 5)->text(), "002_c.mov");
    EXPECT_EQ(newnameOf(*w, 2), "002_c.mov");

    // Ticked again by the mouse's way (the item's state), it is numbered again.
    table->item(1, 0)->setCheckState(Qt::Checked);
    QApplication::processEvents();
    EXPECT_TRUE(w->clips()[1].included);
    EXPECT_EQ(table->item(1, 5)->text(), "002_b.mov");
    EXPECT_EQ(table->item(2, 5)->text(), "003_c.mov");
}

TEST_F(WindowTest, SpaceTicksTheCurrentRowFromAnyColumnAndKeepsItsPlace) {
    auto w = open();
    w->show();
    QApplication::setActiveWindow(w.get());
    for (const char* name : {"a", "b", "c", "d"}) {
        Clipclass clip;
        clip.fullpath = QString("/card/%1.mp4").arg(name);
        clip.fn = QString("%1.mp4").arg(name);
        clip.fps = clip.ownRate = "25";
        {
            Cliplist list = w->clips();
            list.push_back(clip);
            w->setClips(list);
        }
    }
    w->displayClips();
    auto* table = child<QTableWidget>(*w, "tableWidget");
    table->setFocus();
    // Column 3 holds no check box, so a tick from here has to be made by the window and not by the
    // cell.
    table->setCurrentCell(1, 3);
    const auto space = [&] {
        QTest::keyClick(table, Qt::Key_Space);
        QApplication::processEvents(); // the table is redrawn after the tick
    };
    // One character for each clip in list order, "x" for ticked and "-" for left out, so one
    // comparison covers the changed row and its neighbours.
    const auto ticks = [&] {
        QString out;
        for (const Clipclass& clip : w->clips())
            out += clip.included ? 'x' : '-';
        return out;
    };

    space();
    EXPECT_EQ(ticks(), "x-xx");
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    // The redraw must not lose the current cell; otherwise the next Space or arrow key would act
    // on another row.
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(table->currentColumn(), 3);
    space(); // and back
    EXPECT_EQ(ticks(), "xxxx");
    EXPECT_EQ(table->currentRow(), 1);
    space();
    // Down has to start from row 1, where the last tick was made. The Space after it then unticks
    // row 2, which gives "x--x".
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentRow(), 2);
    space();
    EXPECT_EQ(ticks(), "x--x");
    EXPECT_EQ(table->currentRow(), 2);
    EXPECT_EQ(table->currentColumn(), 3);
    // From the tick's own column too, once each.
    table->setCurrentCell(3, 0);
    space();
    // In this column both the item and the window could answer to Space. Two toggles for one press
    // would cancel out and leave "x--x".
    EXPECT_EQ(ticks(), "x---");
}

TEST_F(WindowTest, TheRateQuestionCountsTickedClipsWhoseWrittenTimecodeDiffers) {
    presetPrefs([](nlohmann::ordered_json& data) {
        data["colorsystem"] = "25";
        data["timeForTC"] = false;
        data["TCoffsetDirection"] = 0;
    });
    auto w = open();
    // statusMeanwhile is read inside the answer function, so it holds what the status line said
    // while the question was open.
    struct Question {
        QString text;
        bool yesIsDefault;
        QString statusMeanwhile;
    };
    std::vector<Question> questions;
    // Takes the place of the fixture's answer, so `asked` does not count here. It answers no, as a
    // user would who wants to stop.
    w->dialogs().ask = [&](QWidget*, const QString&, const QString& text, bool yesIsDefault) {
        questions.push_back({text, yesIsDefault, child<QLabel>(*w, "info")->text()});
        return false;
    };
    int folders = 0;
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++folders;
        return QString();
    };
    // Drop frame at 25: the same numbers (asked nothing); frame 27, which 25 fps has not
    // (asked); the same, unticked (not counted).
    for (const char* tc : {"10:00:00;15", "10:00:00;27", "10:00:00;28"}) {
        Clipclass clip;
        clip.fullpath = QString("/card/%1.mp4").arg(QString(tc).remove(':').remove(';'));
        clip.fn = clip.fullpath.section('/', -1);
        clip.tc = tc;
        // The clip's own rate and the rate it will be written at differ, which alone is not enough
        // for a question: the numbers have to change too.
        clip.ownRate = "29.97d";
        clip.fps = "25";
        {
            Cliplist list = w->clips();
            list.push_back(clip);
            w->setClips(list);
        }
    }
    {
        Cliplist list = w->clips();
        // Clip 2 would have to be counted for its frame 28, so leaving it out shows that only
        // ticked clips matter.
        list[2].included = false;
        w->setClips(list);
    }
    w->displayClips();
    // The status line counts as the question does: the unticked clip and the one whose
    // numbers stay are not among them.
    w->findChild<QAction*>("action25")->trigger();
    EXPECT_TRUE(child<QLabel>(*w, "info")->text().startsWith("1 clip runs at 29.97d"))
        << child<QLabel>(*w, "info")->text().toStdString();
    // Puts an old message in the status line, so that finding it empty during the question proves
    // it was cleared first.
    w->info("Nothing rendered: an earlier answer");

    w->render_the_stuff();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].text.startsWith("1 clip runs at 29.97d, but the project rate is 25"))
        << questions[0].text.toStdString();
    EXPECT_FALSE(questions[0].yesIsDefault); // Return renders nothing, as on the command line
    EXPECT_EQ(questions[0].statusMeanwhile, "");
    // The question comes before the folder dialog, and after a no the folder is never asked for.
    EXPECT_EQ(folders, 0);

    {
        Cliplist list = w->clips();
        // Now the only ticked clip is the one at frame 15, whose numbers are the same at 25 fps.
        // There is nothing to ask, and the render goes on to the folder dialog.
        list[1].included = false;
        w->setClips(list);
    }
    w->render_the_stuff();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(folders, 1);
    // The folder dialog cancelled: the status line says so rather than go blank.
    EXPECT_EQ(child<QLabel>(*w, "info")->text(), "Nothing rendered: no output folder was chosen");
}

// ---- keyboard and text size

// The focus chain from `start`, one Tab (or Shift+Tab) at a time, until it comes round.
QStringList focusChain(Mywindow& w, QWidget* start, bool back = false) {
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    // A limit well above the number of controls, so a chain that never comes back to `start` ends
    // the loop and fails the comparison instead of running on.
    for (int i = 0; i < 40; ++i) {
        QWidget* now = QApplication::focusWidget();
        // In the first round `start` itself has the focus and has to be listed, so meeting it ends
        // the walk only from the second round on.
        if (!now || (i > 0 && now == start))
            break;
        names << now->objectName();
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
        // set, so both are sent.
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
    // One of the three radio buttons is listed because exclusive buttons share a single Tab stop;
    // the arrow keys move among them.
    const QStringList order{"picksource",
                            "checkBox_sourceSub",
                            "checkBox_reelFromFolder",
                            "listWidget_copyTo",
                            "copyToAdd",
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
                            "spinBox_jobs",
                            "render",
                            "tableWidget"};
    // Clips in the table: Tab still leaves it.
    for (const char* name : {"/card/a.mp4", "/card/b.mp4"}) {
        Clipclass clip;
        clip.fullpath = name;
        clip.fps = "25";
        {
            Cliplist list = w->clips();
            list.push_back(clip);
            w->setClips(list);
        }
    }
    w->displayClips();
    auto* first = child<QWidget>(*w, "picksource");
    const QStringList forward = focusChain(*w, first);
    EXPECT_EQ(forward, order);
    QStringList reversed = order;
    // Walking backwards also begins at the first control, so that one stays in front and only the
    // rest is turned round: "picksource", "tableWidget", "render" and so on.
    std::reverse(reversed.begin() + 1, reversed.end());
    EXPECT_EQ(focusChain(*w, first, true), reversed);

    // "Same as Video" and no clips: Tab out of the offset field warns about nothing.
    w->setClips({});
    w->set_autoswitch();
    auto* offset = child<QLineEdit>(*w, "lineEdit_TCoffset");
    offset->setFocus(Qt::TabFocusReason);
    QTest::keyClick(offset, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "radioButton_add");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), offset);
    QTest::keyClick(offset, Qt::Key_Shift);
    // A step key in this state would open the box about picking a frame rate. That none was shown
    // means Tab, Backtab and Shift pass through the field without asking for a rate.
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowTest, ReturnOrSpacePressesTheFocusedButton) {
    auto w = open();
    w->show();
    QApplication::setActiveWindow(w.get());
    int picks = 0;
    w->dialogs().pickFolder = [&](QWidget*, const QString&, const QString&) {
        ++picks;
        return QString();
    };
    auto* pick = child<QPushButton>(*w, "picksource");
    auto* render = child<QPushButton>(*w, "render");
    // Each key is tried on both buttons. Three keys then give three folder dialogs and three
    // messages, and a key that pressed twice or not at all would change a count.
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
    // Compared with the state before, because the starting value comes from the settings; the
    // preference has to follow the same press.
    EXPECT_NE(box->isChecked(), before);
    EXPECT_EQ(w->preferences().on("forceSound"), !before);
}

TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
    auto w = open();
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        // The window is never shown here, so isVisible() would be false for its children.
        // isVisibleTo() asks whether a widget would be visible if the window were.
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(w.get()) ||
            widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(a, nullptr) << widget->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
    QAccessibleInterface* offset =
        QAccessible::queryAccessibleInterface(child<QWidget>(*w, "lineEdit_TCoffset"));
    // The spoken name is short, unlike the visible label, which also carries the hint about the
    // arrow keys.
    EXPECT_EQ(offset->text(QAccessible::Name), "TC offset");
}

// A larger desktop text size (as QT_FONT_DPI=168 gives a 1.75 times larger font).
class LargeText {
public:
    // Keeps the application's font before changing it. Create the object before the window, so
    // that the window is built and measured with the large font.
    explicit LargeText(double factor) : m_saved(QApplication::font()) {
        QFont large = m_saved;
        // A font has its size in pixels or in points, and pixelSize() is -1 in the second case.
        // The unit in use is scaled, so 10 points times 1.75 become 17.5.
        if (m_saved.pixelSize() > 0)
            large.setPixelSize(int(m_saved.pixelSize() * factor));
        else
            large.setPointSizeF(m_saved.pointSizeF() * factor);
        QApplication::setFont(large);
    }
    ~LargeText() { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

// The program's look for the length of a test: its style sheet, over the dark theme or over
// the platform's own palette.
class ProgramLook {
public:
    // The palette and the style's name are saved in the initialisers, before the theme and the
    // style sheet change them.
    explicit ProgramLook(bool dark)
        : m_palette(QApplication::palette()), m_style(QApplication::style()->objectName()) {
        if (dark)
            EXPECT_TRUE(applyTheme(*qApp, REELVANE_RESOURCES "/themes", "dark"));
        QFile sheet(REELVANE_RESOURCES "/style.css");
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    ~ProgramLook() {
        // Undone in this order: the style sheet goes first, as it wraps the style in use, and the
        // palette comes last, as setting a style can change it.
        qApp->setStyleSheet(QString());
        QApplication::setStyle(m_style);
        QApplication::setPalette(m_palette);
    }

private:
    QPalette m_palette;
    // A name and not a pointer, because the application owns its style object and replaces it when
    // another style is set.
    QString m_style;
};

// Pixels of `a` and `b` (the same size) that differ clearly: by more than 60 in the sum of
// the three colour channels.
int clearlyDifferent(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The limit itself does not count: black against (20, 20, 20) sums to 60 and is taken
            // as equal, against (21, 20, 20) to 61 and is counted. Transparency is not compared.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                60)
                ++count;
        }
    return count;
}

TEST_F(WindowTest, KeyboardFocusIsFramedOnEveryControlAndCellInBothLooks) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark theme" : "platform palette");
        // Made before the window and destroyed after it, so the window has this look from its
        // first paint and the next round starts from the application's own.
        const ProgramLook look(dark);
        auto w = open();
        for (const char* name : {"a", "b"}) {
            Clipclass clip;
            clip.fullpath = QString("/card/%1.mp4").arg(name);
            clip.fn = QString("%1.mp4").arg(name);
            clip.fps = clip.ownRate = "25";
            {
                Cliplist list = w->clips();
                list.push_back(clip);
                w->setClips(list);
            }
        }
        w->displayClips();
        w->show();
        QApplication::setActiveWindow(w.get());
        // A field that is not among those tested. Giving it the focus first means the "before"
        // picture really shows the widget without focus.
        auto* elsewhere = child<QWidget>(*w, "lineEdit_nameprefix");
        for (const char* name : {"render", "picksource", "checkBox_forceSound", "radioButton_add",
                                 "lineEdit_reelname", "lineEdit_TCoffset"}) {
            SCOPED_TRACE(name);
            auto* widget = child<QWidget>(*w, name);
            elsewhere->setFocus();
            QApplication::processEvents();
            const QImage before = widget->grab().toImage();
            widget->setFocus();
            QApplication::processEvents();
            // Without this check a widget that never got the focus would give two equal pictures
            // and look like a missing frame.
            ASSERT_TRUE(widget->hasFocus());
            const QImage focused = widget->grab().toImage();
            ASSERT_EQ(before.size(), focused.size()); // nothing moves
            // At least a frame's worth: most of the outline, not a faint tint.
            EXPECT_GE(clearlyDifferent(before, focused), widget->width() + widget->height());
        }
        // The current cell, selected or not, stands out from the same cell not current.
        auto* table = child<QTableWidget>(*w, "tableWidget");
        table->setFocus();
        QItemSelectionModel* selection = table->selectionModel();
        const QModelIndex cell = table->model()->index(0, 2);
        const QModelIndex other = table->model()->index(1, 2);
        const auto cellImage = [&] {
            // Pending events are handled first, so that a change of the current cell has taken
            // effect before the picture. Only this cell's rectangle is grabbed, which keeps
            // changes in other cells out of the count.
            QApplication::processEvents();
            return table->viewport()->grab(table->visualRect(cell)).toImage();
        };
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(selected ? "selected" : "not selected");
            // Moves the current cell away and empties the selection, so both rounds start the same
            // whatever the last one left.
            selection->setCurrentIndex(other, QItemSelectionModel::Clear);
            if (selected)
                selection->select(cell, QItemSelectionModel::Select);
            const QImage notCurrent = cellImage();
            // NoUpdate moves the current cell and leaves the selection as it is. The two pictures
            // then differ only in whether the cell is current, and the next line confirms it.
            selection->setCurrentIndex(cell, QItemSelectionModel::NoUpdate);
            ASSERT_EQ(selection->isSelected(cell), selected);
            const QRect box = table->visualRect(cell);
            EXPECT_GE(clearlyDifferent(notCurrent, cellImage()), box.width() + box.height());
        }
    }
}

// Common screens and desktop scales. A scale of the whole desktop (QT_SCALE_FACTOR) leaves
// the window fewer logical pixels at the standard text size; a larger text (QT_FONT_DPI)
// keeps the pixels and grows the text.
TEST_F(WindowTest, EveryControlFitsOnCommonScreensWithNoTextCut) {
    // A scaled desktop is given in logical pixels: 1920x1080 at 150 % is 1920 / 1.5 = 1280 by 1080
    // / 1.5 = 720, and at 175 % about 1097 by 617. A larger text keeps the pixels and changes only
    // the factor.
    const struct {
        const char* what;
        QSize screen; // in the window's own pixels
        double text;
    } cases[] = {
        {"1366x768 at 100 %", {1366, 768}, 1.0},
        {"1280x800 with 125 % text", {1280, 800}, 1.25},
        {"1920x1080 at 150 %", {1280, 720}, 1.0},
        {"1920x1080 at 175 %", {1097, 617}, 1.0},
        {"1920x1080 at 200 %", {960, 540}, 1.0},
        {"1920x1080 with 175 % text", {1920, 1080}, 1.75},
        {"1920x1080 with 200 % text", {1920, 1080}, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Look, font and window are destroyed in reverse order at the end of each round, so the
        // window is gone before the font and then the look are put back.
        const ProgramLook look(true);
        const LargeText large(c.text);
        auto w = open();
        // The desktop's title bar and panel take some of the height.
        const QSize room = c.screen - QSize(0, 40);
        w->fitInto(room);
        w->show();
        // Mid-render: the progress bar and Stop are in the status bar.
        child<QWidget>(*w, "renderProgress")->show();
        child<QWidget>(*w, "stopRender")->show();
        child<QWidget>(*w, "renderCount")->show();
        QApplication::processEvents();
        EXPECT_LE(w->width(), room.width());
        EXPECT_LE(w->height(), room.height());

        const QRect inside = w->rect();
        for (QWidget* widget : w->findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            // Hidden widgets have no place to check, and a separate top-level window is not laid
            // out inside this one.
            if (name.isEmpty() || name.startsWith("qt_") || !widget->isVisible() ||
                widget->isWindow())
                continue;
            SCOPED_TRACE(name.toStdString());
            const QRect at = placed(widget, w.get());
            // The whole rectangle has to lie inside the window, so a control pushed partly over an
            // edge fails as well.
            EXPECT_TRUE(inside.contains(at))
                << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << " in "
                << inside.width() << "x" << inside.height();
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // The size hint has room for the whole text, so a narrower button would cut it.
                EXPECT_GE(button->width(), button->sizeHint().width());
                EXPECT_GE(button->height(), button->fontMetrics().height());
            }
            // The status line is left out because its text can be of any length and is not
            // promised to fit.
            if (auto* label = qobject_cast<QLabel*>(widget); label && name != "info") {
                // The "&" is not drawn, so it is removed before the text is measured.
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(
                                              QString(label->text()).remove('&')));
                EXPECT_GE(label->height(), label->fontMetrics().height());
            }
            if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                QFont bold = box->font();
                // Bold text is usually the wider, so a box that passes has room for its title in
                // either weight.
                bold.setBold(true);
                EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(box->title()));
            }
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                EXPECT_GE(edit->height(), edit->minimumSizeHint().height());
        }
        auto* offset = child<QLineEdit>(*w, "lineEdit_TCoffset");
        EXPECT_GT(offset->width(), offset->fontMetrics().horizontalAdvance("00:00:00:00"));

        auto* table = child<QTableWidget>(*w, "tableWidget");
        // At least five rows have to stay visible, even on the smallest screen with the progress
        // widgets shown.
        EXPECT_GE(table->viewport()->height(), 5 * table->verticalHeader()->defaultSectionSize());
        EXPECT_GE(table->verticalHeader()->defaultSectionSize(), table->fontMetrics().height());
        const QFontMetrics titles = table->horizontalHeader()->fontMetrics();
        // The sixth column takes the width that is left, so only the first five are held to their
        // titles.
        for (int column = 0; column < 5; ++column)
            EXPECT_GT(table->columnWidth(column),
                      titles.horizontalAdvance(table->horizontalHeaderItem(column)->text()))
                << column;
        // The title "TC" is shorter than what stands below it, so this column is also measured
        // against a full timecode in the font of the cells.
        EXPECT_GE(table->columnWidth(1), table->fontMetrics().horizontalAdvance("00:00:00:00"));
    }
}

} // namespace
