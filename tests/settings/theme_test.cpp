/*
 * Checks theme loading, the deferred icon style and the application style sheet, mostly by
 * examining what Qt ends up with: palettes, rendered pixels, captured log messages and counts of
 * icon requests. The tests work on the one running QApplication, so palette, style and sheet are
 * state shared between them. The icon test puts the earlier style back by name and the sheet tests
 * clear the sheet at their end, while an applied dark theme stays in place. Shipped files are read
 * from the resource folder, and broken or special themes are written to temporary folders.
 */
#include "app/theme.h"

#include "app/deferredicons.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include <string>
#include <vector>

namespace {

// The macro must expand to a string literal, because QStringLiteral builds the string at compile
// time. The shipped themes folder and style.css are both looked up below this path.
const QString kResources = QStringLiteral(REELVANE_RESOURCE_SOURCE_DIR);

// Writes a theme as name.json in the folder, replacing an earlier file of that name. The data
// reaches the disk when the QFile goes out of scope and closes. A failed open is recorded as a
// fatal failure, but ASSERT returns only from this helper, so the calling test carries on.
void writeTheme(const QString& folder, const QString& name, const QByteArray& text) {
    QFile file(folder + "/" + name + ".json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Contrast ratio of two colours as the accessibility guidelines define it.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance, from 0 for black to 1 for white. Each channel is first made linear, with
    // a straight segment for very dark values and a power curve above it; the three weights add up
    // to 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger value as numerator makes the argument order irrelevant and keeps the
    // result at 1 or more. White against black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Qt's message handler is a plain function pointer that cannot carry captured state, so the
// messages have to be collected in a global. A test clears it before installing the handler.
std::vector<std::string> g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The offscreen platform's own notes say nothing about the sheet.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.contains("propagateSizeHints"))
        g_warnings.push_back(text.toStdString());
}

} // namespace

TEST(Theme, ShippedDarkThemeIsDarkAndReadable) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(applyTheme(*app, kResources + "/themes", "dark"));
    const QPalette p = QApplication::palette();
    EXPECT_EQ(QApplication::style()->objectName().toLower(), "fusion");

    // Contrast alone would also accept a light theme with dark text, so the backgrounds are
    // checked for darkness separately. Lightness runs from 0 to 255.
    EXPECT_LT(p.color(QPalette::Active, QPalette::Window).lightness(), 70);
    EXPECT_LT(p.color(QPalette::Active, QPalette::Base).lightness(), 70);
    struct Pair {
        QPalette::ColorRole fg, bg;
        double minimum;
    };
    for (const Pair& pair : {Pair{QPalette::WindowText, QPalette::Window, 7.0},
                             Pair{QPalette::Text, QPalette::Base, 7.0},
                             Pair{QPalette::ButtonText, QPalette::Button, 7.0},
                             Pair{QPalette::HighlightedText, QPalette::Highlight, 4.5},
                             Pair{QPalette::ToolTipText, QPalette::ToolTipBase, 7.0},
                             Pair{QPalette::Link, QPalette::Base, 4.5}}) {
        // The disabled group is left out here because it is meant to miss these minimums; it has
        // its own lower limit below.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_GE(contrast(p.color(group, pair.fg), p.color(group, pair.bg)), pair.minimum)
                << "role " << pair.fg << " on " << pair.bg << " group " << group;
        }
    }
    // Disabled text is dimmer than enabled text but still legible on its background.
    const double enabled = contrast(p.color(QPalette::Active, QPalette::WindowText),
                                    p.color(QPalette::Active, QPalette::Window));
    const double disabled = contrast(p.color(QPalette::Disabled, QPalette::WindowText),
                                     p.color(QPalette::Disabled, QPalette::Window));
    EXPECT_LT(disabled, enabled);
    EXPECT_GE(disabled, 2.5);
    EXPECT_GE(contrast(p.color(QPalette::Disabled, QPalette::ButtonText),
                       p.color(QPalette::Disabled, QPalette::Button)),
              2.5);
}

// Fusion, counting the standard icons asked of it.
class CountingFusion : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it is given and forwards to it whatever this
    // class does not override.
    CountingFusion() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override {
        ++asked[which];
        return QProxyStyle::standardIcon(which, option, widget);
    }
    // Mutable because standardIcon is const in QStyle. Looking up an icon that was never requested
    // inserts a zero, so the tests can compare counts without checking for the key first.
    mutable std::map<StandardPixmap, int> asked;
};

// The theme's style reads the icon of a menu bar's extension button when it is first used,
// not as the menu bar is made, and then it is Fusion's, pixel for pixel. Other icons are read
// when asked for.
TEST(DeferredIcons, TheMenuBarsExtensionIconIsReadWhenFirstUsed) {
    // The name is kept rather than the pointer, since setStyle deletes the application's previous
    // style.
    const QString before = QApplication::style()->objectName();
    auto* counting = new CountingFusion;
    QApplication::setStyle(new DeferredIconStyle(counting));
    {
        // The bar lives in its own block so that it and its button are gone before the style is
        // replaced at the end of the test.
        QMenuBar bar;
        bar.addMenu("File");
        // The button is found by the object name Qt gives it internally. A Qt release that renamed
        // it would stop the test at the next line instead of crashing it.
        auto* extension = bar.findChild<QToolButton*>("qt_menubar_ext_button");
        ASSERT_NE(extension, nullptr);
        // Neither asking for the size nor testing the icon for null may trigger the read, so the
        // count is still 0 after both.
        extension->sizeHint();
        EXPECT_FALSE(extension->icon().isNull());
        EXPECT_EQ(counting->asked[QStyle::SP_ToolBarHorizontalExtensionButton], 0);

        // The reference icon comes from a separate Fusion instance, so fetching it does not raise
        // the count being tested.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        const QIcon expected = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        const QIcon shown = extension->icon();
        EXPECT_EQ(shown.availableSizes(), expected.availableSizes());
        for (const int side : {8, 16, 32})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                EXPECT_EQ(shown.actualSize(QSize(side, side), mode),
                          expected.actualSize(QSize(side, side), mode));
                EXPECT_EQ(shown.pixmap(side, mode).toImage(), expected.pixmap(side, mode).toImage())
                    << side << " " << mode;
            }
        // The sizes query and nine rounds of actualSize and pixmap, three sides times three modes,
        // must together have cost a single request to the underlying style.
        EXPECT_EQ(counting->asked[QStyle::SP_ToolBarHorizontalExtensionButton], 1)
            << "read once, for all its uses";
    }
    QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    EXPECT_EQ(counting->asked[QStyle::SP_MessageBoxWarning], 1);
    QApplication::setStyle(before);
}

TEST(Theme, AnyFaultLeavesTheLookUnchanged) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text; // empty: no file
    };
    // Several cases pair a valid Window colour with a fault elsewhere, so a theme applied only in
    // part could show up as a changed palette. NColorRoles is a real QPalette enumerator, but it
    // is the count of roles and not a role; its colour #111 is valid, which leaves the name as the
    // only fault.
    const std::vector<Case> cases = {
        {"absent", {}},
        {"malformed", "{\"palette\": {\"Window\": \"#000000\""},
        {"array", "[{\"palette\": {\"Window\": \"#000000\"}}]"},
        {"no palette", "{\"style\": \"Fusion\"}"},
        {"empty palette", "{\"palette\": {}}"},
        {"unknown role", "{\"palette\": {\"Window\": \"#000000\", \"NColorRoles\": \"#111\"}}"},
        {"unknown group", "{\"palette\": {\"Window\": {\"hover\": \"#000000\"}}}"},
        {"bad colour", "{\"palette\": {\"Window\": \"#000000\", \"Text\": \"#zz0000\"}}"},
        {"colour not text", "{\"palette\": {\"Window\": 0}}"},
        {"empty group object", "{\"palette\": {\"Window\": {}}}"},
        {"unknown style", "{\"style\": \"NoSuchStyle\", \"palette\": {\"Window\": \"#000000\"}}"},
        {"style not text", "{\"style\": 1, \"palette\": {\"Window\": \"#000000\"}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.text.isEmpty())
            writeTheme(dir.path(), c.name, c.text);
        const QPalette before = QApplication::palette();
        // Comparing the pointer also notices a style that was replaced by another one of the same
        // name.
        QStyle* const styleBefore = QApplication::style();
        EXPECT_FALSE(applyTheme(*app, dir.path(), c.name));
        EXPECT_EQ(QApplication::palette(), before);
        EXPECT_EQ(QApplication::style(), styleBefore);
    }
    EXPECT_FALSE(applyTheme(*app, QString(), "dark")) << "no resource folder found";
}

TEST(Theme, GroupColoursOverrideAllWhateverTheOrder) {
    QTemporaryDir dir;
    // The specific group is written before "all" on purpose: applying entries in file order would
    // let #222222 overwrite the disabled #111111. Text is given as a plain string, which has to
    // reach every group, including Disabled.
    writeTheme(dir.path(), "t",
               "{\"palette\": {\"Window\": {\"disabled\": \"#111111\", \"all\": \"#222222\"},"
               " \"Text\": \"#333333\"}}");
    const auto theme = readTheme(dir.path() + "/t.json");
    ASSERT_TRUE(theme.has_value());
    EXPECT_TRUE(theme->style.isEmpty());
    // A palette built here keeps the result independent of the theme the application currently
    // has. Highlight is not named in the theme, so it must keep its starting colour.
    QPalette palette(Qt::white);
    const QColor untouched = palette.color(QPalette::Active, QPalette::Highlight);
    theme->applyTo(palette);
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), QColor("#222222"));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Window), QColor("#222222"));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Window), QColor("#111111"));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor("#333333"));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), untouched);
}

// Qt drops a style sheet it cannot parse with only a warning, and the program would then
// run with no sheet at all; make sure every widget kind of the window accepts it.
TEST(StyleSheet, ParsesForEveryWidgetKindOfTheWindow) {
    QFile file(kResources + "/style.css");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString sheet = QString::fromUtf8(file.readAll());
    // An empty sheet would raise no warnings and let the test pass without checking anything.
    ASSERT_FALSE(sheet.trimmed().isEmpty());

    g_warnings.clear();
    // Installed before the sheet is set, so that messages from parsing are caught as well as those
    // from styling and painting the widgets below.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    qApp->setStyleSheet(sheet);
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* group = new QGroupBox("Output Options:");
        auto* inner = new QVBoxLayout(group);
        inner->addWidget(new QPushButton("Pick source folder"));
        auto* render = new QPushButton("Render");
        // Object names are what id selectors in a style sheet match, so the named button and label
        // let such rules take part.
        render->setObjectName("render");
        inner->addWidget(render);
        auto* disabled = new QPushButton("Stop");
        disabled->setEnabled(false);
        inner->addWidget(disabled);
        inner->addWidget(new QLineEdit("00:00:00:00"));
        inner->addWidget(new QCheckBox("Join consecutive clips"));
        inner->addWidget(new QRadioButton("Add to TC"));
        auto* info = new QLabel("Info:");
        info->setObjectName("info");
        inner->addWidget(info);
        inner->addWidget(new QProgressBar);
        layout->addWidget(group);
        auto* table = new QTableWidget(2, 6);
        table->setHorizontalHeaderLabels(
            {"Filename", "TC", "Creation Time", "Duration", "Fps", "New name"});
        layout->addWidget(table);
        QMenu menu("Setup");
        menu.addAction("25")->setCheckable(true);
        menu.addSeparator();
        menu.addAction("Pick FFmpeg");
        window.resize(600, 400);
        window.show();
        // Grabbing renders the widgets at once, without waiting for the event loop to deliver
        // paint events. The menu is a separate top-level widget and is rendered on its own,
        // without being popped up.
        window.grab();
        menu.grab();
    }
    qApp->setStyleSheet(QString());
    qInstallMessageHandler(previous);
    for (const std::string& warning : g_warnings)
        ADD_FAILURE() << warning;
}

// Style sheet colours given as palette(...) always take the active group, so a sheet that
// sets text colours makes disabled controls look enabled. Compare the brightest pixel.
TEST(StyleSheet, DisabledControlsLookDisabledOnTheDarkTheme) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(applyTheme(*app, kResources + "/themes", "dark"));
    QFile file(kResources + "/style.css");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));

    // Draws the widget at a fixed size and returns the highest lightness of its pixels, from 0 to
    // 255. On a dark theme the light text and marks are expected to set this value, so dimmed text
    // lowers it.
    const auto brightest = [](QWidget& widget) {
        widget.resize(200, 23);
        const QImage image = widget.grab().toImage();
        int best = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, QColor(image.pixel(x, y)).lightness());
        }
        return best;
    };
    struct Kind {
        const char* name;
        // A factory rather than a widget, because each kind is built twice: two identical controls
        // that then differ only in being enabled.
        std::function<QWidget*()> make;
    };
    const std::vector<Kind> kinds = {
        {"push button", [] { return new QPushButton("Pick source folder"); }},
        {"render button",
         [] {
             auto* b = new QPushButton("Render");
             b->setObjectName("render");
             return b;
         }},
        {"check box", [] { return new QCheckBox("Retain subfolders on output"); }},
        {"radio button", [] { return new QRadioButton("Don't change TC"); }},
        {"line edit", [] { return new QLineEdit("MyReel"); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<QWidget> enabled(kind.make());
        std::unique_ptr<QWidget> disabled(kind.make());
        disabled->setEnabled(false);
        // The gap must be more than 40 steps of lightness: if the disabled control peaks at 120,
        // the enabled one has to reach at least 161.
        EXPECT_LT(brightest(*disabled) + 40, brightest(*enabled));
    }
    qApp->setStyleSheet(QString());
}
