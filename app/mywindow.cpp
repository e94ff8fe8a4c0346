#include "app/mywindow.h"

#include "app/findffmpeg.h"
#include "app/shell/offseteditor.h"
#include "app/shell/pdfviewer.h"
#include "app/shell/resourcelookup.h"
#include "app/textwindow.h"
#include "app/toolversion.h"
#include "clips/collect.h"
#include "plan/keptsettings.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {
// The program's icon in the sizes the desktop picks from (title bar, task switcher); the
// same files the packages install. Empty when the resource folder has none.
QIcon programIcon() {
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    const QString folder = resourcePath("icons");
    if (folder.isEmpty())
        return QIcon::fromTheme("reelvane"); // an install's icon, by the desktop's theme
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QDir(folder).filePath(QString("reelvane-%1.png").arg(side)),
                     QSize(side, side));
    QApplication::setWindowIcon(icon); // the dialogs and notifications take it too
    return icon;
}

// The window's size on a large screen at the standard text size.
constexpr QSize kStartSize(1013, 694);
// The standard desktop text: 9 pt at 96 dpi.
constexpr double kStandardTextPixels = 12.0;
// Room kept for the title bar the desktop adds above the window.
constexpr int kTitleBarAllowance = 32;
// Rows the clip table always has room for, however small the screen.
constexpr int kTableRowsShown = 5;

const char* const kMakerLine = "made by Orlo";
const char* const kCredits =
    "Reelvane is free software under the GNU General Public License, version 3.\r\n"
    "Every conversion is done by FFmpeg (https://ffmpeg.org), a separate program of the "
    "FFmpeg developers under the GNU LGPL or GPL, run by Reelvane as it is installed.";
const char* const kFirstStep =
    "To begin, pick a source folder, pick clips (%1) or drop clips on this window";
} // namespace

Mywindow::Mywindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>()) {
    setAcceptDrops(true);
    prefs.loadprefs();
    ui->setupUi(this);
    setWindowTitle("Reelvane");
    // Decoding the icon's sizes and handing them to the desktop is no part of the first
    // paint: it follows right after (see event()). A window that is not shown when the event
    // loop starts has no paint to wait for, and one the desktop keeps hidden (started
    // minimized) gets it all the same.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            giveIcon();
    });
    QTimer::singleShot(1000, this, [this] { giveIcon(); });
    const QString formInfo = ui->info->text();

    connect(ui->picksource, &QPushButton::clicked, this, [this] { picksource(); });
    connect(ui->action_pick_source, &QAction::triggered, this, [this] { pickClips(); });
    connect(ui->render, &QPushButton::clicked, this, [this] { render_the_stuff(); });
    connect(ui->action_quit, &QAction::triggered, this, &QWidget::close);
    // Each rate of the menu sets its code; the table of actions and codes is the menu's one list.
    for (const auto& [action, code] : framerateActions()) {
        const QString rate = code;
        connect(action, &QAction::triggered, this, [this, rate] { setFramerate(rate); });
    }
    connect(ui->actionPick_FFmpeg, &QAction::triggered, this, [this] { pickFFmpeg(); });
    connect(ui->actionOpen_the_manual, &QAction::triggered, this, [this] { open_the_manual(); });
    connect(ui->actionAbout, &QAction::triggered, this, [this] { show_about(); });
    connect(ui->radioButton_add, &QRadioButton::clicked, this, [this] { offsetAdd(); });
    connect(ui->radioButton_subtract, &QRadioButton::clicked, this, [this] { offsetSubtract(); });
    connect(ui->radioButton_nochange, &QRadioButton::clicked, this, [this] { offsetNochange(); });
    ui->lineEdit_TCoffset->installEventFilter(this);
    // Pasted, dropped or cut text: every edit that is not an arrow key.
    connect(ui->lineEdit_TCoffset, &QLineEdit::textEdited, this,
            [this](const QString& text) { offsetEdited(text); });

    ui->action_pick_source->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ui->actionOpen_the_manual->setShortcut(QKeySequence(Qt::Key_F1));
    ui->action_quit->setShortcut(QKeySequence::Quit);
    // Through the button, so the shortcut does nothing while the button is disabled.
    auto* renderShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(renderShortcut, &QShortcut::activated, ui->render, &QPushButton::click);

    bindControls();
    setupTable();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        fitInto(screen->availableGeometry().size() - QSize(0, kTitleBarAllowance));
    // Until a load or a setting has something to say. Cmd+O on macOS.
    info(QString(kFirstStep)
             .arg(ui->action_pick_source->shortcut().toString(QKeySequence::NativeText)));
    setcolorsys();
    setOffset();
    setupRenderControls();
    setupWorkControls();
    showKeptSettings();
    QTimer::singleShot(600, this, [this] { init_ff_test(); });
    todolist.clear();
    // A reset the user did not ask for is said, with where the old settings went.
    if (!prefs.resetNote().isEmpty())
        info(prefs.resetNote());
    // Said once, at start, so changes are not lost at close without a word.
    if (const auto problem = Prefs::saveProblem()) {
        // First, since it costs the user their changes; the first step still follows.
        const QString earlier = ui->info->text();
        info("Settings cannot be saved: " + *problem +
             (earlier == formInfo ? QString() : "; " + earlier));
    }
}

Mywindow::~Mywindow() = default;

bool Mywindow::event(QEvent* event) {
    // Once the first paint has reached the screen.
    if (event->type() == QEvent::Paint && !m_iconGiven)
        QTimer::singleShot(0, this, [this] { giveIcon(); });
    return QMainWindow::event(event);
}

void Mywindow::giveIcon() {
    if (m_iconGiven)
        return;
    m_iconGiven = true;
    setWindowIcon(programIcon());
}

void Mywindow::bindControls() {
    const auto lineEdits = findChildren<QLineEdit*>();
    for (QLineEdit* edit : lineEdits) {
        const QString name = edit->objectName();
        const int cut = name.indexOf('_');
        if (cut < 0)
            continue;
        const QString key = name.mid(cut + 1);
        if (key.isEmpty() || key == keys::TCoffset)
            continue;
        edit->setFocusPolicy(Qt::StrongFocus);
        if (!prefs.has(key))
            prefs.set(key, QString());
        edit->setText(prefs.str(key));
        connect(edit, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { setval(key, text); });
    }

    const auto boxes = findChildren<QCheckBox*>();
    for (QCheckBox* box : boxes) {
        const QStringList pieces = box->objectName().split('_');
        if (pieces.size() != 2 || !prefs.has(pieces[1]))
            continue;
        const QString key = pieces[1];
        box->setChecked(prefs.on(key));
        connect(box, &QCheckBox::clicked, this, [this, key] { togglepref(key); });
    }
}

void Mywindow::setupTable() {
    QTableWidget* table = ui->tableWidget;
    const QFontMetrics fm = table->fontMetrics();
    table->horizontalHeader()->setFixedHeight(std::max(28, fm.height() + 12));
    table->verticalHeader()->setDefaultSectionSize(fm.height() + 10);
    table->setHorizontalHeaderLabels(
        {"Filename", "TC", "Creation Time", "Duration", "Fps", "New name"});
#ifdef Q_OS_WIN
    const int widths[] = {140, 80, 80, 80, 60, 509};
#else
    const int widths[] = {140, 92, 92, 92, 64, 469};
#endif
    // With larger text a column grows to what it and its title usually hold; "New name"
    // takes the rest of the width, so an empty table has nothing to scroll sideways.
    const QFontMetrics titles = table->horizontalHeader()->fontMetrics();
    const int timecode = fm.horizontalAdvance("00:00:00:00") + 2 * fm.averageCharWidth();
    const int wanted[] = {timecode + 3 * fm.height(), timecode, timecode, timecode,
                          fm.horizontalAdvance("29.97d") + 2 * fm.averageCharWidth()};
    table->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < 5; ++column) {
        const int title =
            titles.horizontalAdvance(table->horizontalHeaderItem(column)->text()) + 16;
        table->setColumnWidth(column, std::max({widths[column], wanted[column], title}));
    }
    const int frame = 2 * table->frameWidth();
    table->setMinimumHeight(table->horizontalHeader()->height() +
                            kTableRowsShown * table->verticalHeader()->defaultSectionSize() +
                            table->horizontalScrollBar()->sizeHint().height() + frame);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false); // Tab leaves the table; the arrow keys move in it
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    connect(table, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { clipTicked(item); });
}

void Mywindow::showKeptSettings() {
    // An offset, reel or prefix of an earlier day changes every output of today's card: the
    // fields are framed and the status line says so, until the field is changed.
    const KeptSettings kept = keptSettings(Settings::fromPrefs(prefs));
    if (!kept.any())
        return;
    info(kept.note);
    const auto frame = [](QLineEdit* field, const std::vector<QAbstractButton*>& alsoClears) {
        field->setProperty("kept", true);
        field->setStyleSheet("QLineEdit { border: 2px solid #E08A00; }");
        field->setToolTip("Kept from the last time: check it is still right for this card");
        const auto clear = [field] {
            if (!field->property("kept").toBool())
                return;
            field->setProperty("kept", false);
            field->setStyleSheet(QString());
            field->setToolTip(QString());
        };
        connect(field, &QLineEdit::textChanged, field, clear);
        for (QAbstractButton* button : alsoClears)
            connect(button, &QAbstractButton::clicked, field, clear);
    };
    if (kept.offset)
        frame(ui->lineEdit_TCoffset,
              {ui->radioButton_add, ui->radioButton_subtract, ui->radioButton_nochange});
    if (kept.reelname)
        frame(ui->lineEdit_reelname, {});
    if (kept.nameprefix)
        frame(ui->lineEdit_nameprefix, {});
}

void Mywindow::fitInto(const QSize& room) {
    // Larger desktop text starts a larger window, as far as the screen allows; the layouts
    // give the smallest size at which no text is cut.
    const double text = std::max(1.0, QFontInfo(font()).pixelSize() / kStandardTextPixels);
    const QSize start(int(kStartSize.width() * text), int(kStartSize.height() * text));
    resize(start.expandedTo(sizeHint()).boundedTo(room).expandedTo(minimumSizeHint()));
}

void Mywindow::info(const QString& text) {
    ui->info->setLine(text);
}

void Mywindow::warnuser(const QString& text, const QString& kind) {
    m_dialogs.inform(this, kind, text);
}

void Mywindow::setval(const QString& key, const QString& text) {
    prefs.set(key, text);
    displayClips();
}

void Mywindow::togglepref(const QString& key) {
    prefs.setBool(key, !prefs.on(key));
    displayClips();
}

void Mywindow::init_ff_test() {
    // A locator made earlier by "Pick FFmpeg" may still be busy; it stays with the window.
    // The test runs while the window goes on; its answer comes later.
    findff = new FindFFmpeg(this, false);
    connectLocator();
    findff->startupCheck();
}

void Mywindow::pickFFmpeg() {
    // Picked before the start-up check has run: a locator that only picks.
    if (!findff) {
        findff = new FindFFmpeg(this, false);
        connectLocator();
    }
    findff->pickFFmpeg();
}

void Mywindow::connectLocator() {
    connect(findff, &FindFFmpeg::startupCheckDone, this, &Mywindow::toolsChecked);
    // Quit chosen at the start-up question: once the question has gone.
    connect(findff, &FindFFmpeg::quitAsked, this,
            [this] { QTimer::singleShot(0, this, [this] { close(); }); });
    // What the program was opened with waited for an FFmpeg that works: it loads now.
    connect(findff, &FindFFmpeg::toolsPicked, this, [this] {
        if (m_startPaths.isEmpty() || isLoading() || isRendering())
            return;
        const QStringList paths = std::exchange(m_startPaths, {});
        getfiles(paths, clipExtensions());
    });
}

void Mywindow::open_the_manual() {
    QString path = resourcePath("manual.pdf");
    if (path.isEmpty()) {
        const QString folder = resourceFolder();
        path = folder.isEmpty() ? QString("manual.pdf") : QDir(folder).filePath("manual.pdf");
    }
    if (QFileInfo::exists(path) && desktopOpensPdf() && openWithDesktop(path))
        return;
    // No PDF viewer: the same manual as a page in a window of the program.
    const QString html = resourcePath("manual.html");
    if (!html.isEmpty())
        showManual(html);
    else
        warnuser("could not open " + path, "Cannot open");
}

void Mywindow::showManual(const QString& htmlPath) {
    auto* window = findChild<TextWindow*>("manualWindow");
    if (!window) {
        window = new TextWindow("manualWindow", "manualPage", "Reelvane manual", "Manual", this);
        window->showHtml(htmlPath);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void Mywindow::showTextFile(const QString& path) {
    auto* window = findChild<TextWindow*>("renderLogWindow");
    if (!window)
        window = new TextWindow("renderLogWindow", "renderLogPage", "Reelvane render log",
                                "Render log", this);
    window->showPlainText(path);
    window->show();
    window->raise();
    window->activateWindow();
}

bool Mywindow::openWithDesktop(const QString& path) {
    const QString normalised = QDir::cleanPath(path);
    if (path.isEmpty() || !QFileInfo::exists(normalised))
        return false;
    if (QSysInfo::kernelType().contains("dar"))
        return QProcess::startDetached("open", {normalised});
    return QDesktopServices::openUrl(QUrl::fromLocalFile(normalised));
}

void Mywindow::open_file(const QString& path) {
    if (!openWithDesktop(path))
        warnuser("could not open " + path, "Cannot open");
}

void Mywindow::show_about() {
    warnuser("this is version " + prefs.str(keys::version) + "\r\n" + kMakerLine +
                 "\r\n\r\nFFmpeg: " + describeTool(prefs.str(keys::FFmpeg)) + "\r\n\r\n" + kCredits,
             "About");
}

void Mywindow::closeEvent(QCloseEvent* event) {
    if (!confirmCloseWhileRendering()) {
        event->ignore();
        return;
    }
    prefs.saveprefs();
    event->accept();
}

void Mywindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Mywindow::dropEvent(QDropEvent* event) {
    const std::optional<QStringList> paths = droppedPaths(*event->mimeData());
    if (!paths) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    getfiles(*paths, clipExtensions());
}

bool Mywindow::eventFilter(QObject* watched, QEvent* event) {
    if (ui && watched == ui->lineEdit_TCoffset && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab and Shift+Tab move the focus on as in every other field.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        TCoffsetArrow(static_cast<QKeyEvent*>(event));
        return true;
    }
    if (ui && (watched == ui->tableWidget || watched == ui->tableWidget->viewport()) &&
        event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier)
            return toggleCurrentRow();
    }
    return QMainWindow::eventFilter(watched, event);
}
