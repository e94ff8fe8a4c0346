#include "app/mywindow.h"

#include "app/formfit.h"
#include "app/shell/offseteditor.h"
#include "app/shell/pdfviewer.h"
#include "app/shell/resourcelookup.h"
#include "clips/collect.h"
#include "app/findffmpeg.h"
#include "settings/keys.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSysInfo>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The table follows the window: the right margin of the form, and a small bottom gap. The
// form's own table height runs behind the status bar at the starting size, hiding the
// table's lower edge and its scroll bar.
constexpr int kTableRightMargin = 1013 - (30 + 951);
constexpr int kTableBottomMargin = 10;
constexpr int kTableMinimum = 100;

const char* const kMakerLine = "made by Orlo";
const char* const kFirstStep =
    "To begin, pick a source folder (Pick source folder, %1) or drop clips on this window";
} // namespace

Mywindow::Mywindow(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui_MainWindow>()) {
    setAcceptDrops(true);
    prefs.loadprefs();
    ui->setupUi(this);
    setWindowTitle("Reelvane");
    const QString formInfo = ui->info->text();

    connect(ui->picksource, &QPushButton::clicked, this, [this] { picksource(); });
    connect(ui->action_pick_source, &QAction::triggered, this, [this] { picksource(); });
    connect(ui->render, &QPushButton::clicked, this, [this] { render_the_stuff(); });
    connect(ui->action_quit, &QAction::triggered, this, &QWidget::close);
    connect(ui->action23_976, &QAction::triggered, this, [this] { set_23976(); });
    connect(ui->action24, &QAction::triggered, this, [this] { set_24(); });
    connect(ui->action25, &QAction::triggered, this, [this] { set_25(); });
    connect(ui->action29_97_drop, &QAction::triggered, this, [this] { set_2997df(); });
    connect(ui->action29_97_non_drop, &QAction::triggered, this, [this] { set_2997ndf(); });
    connect(ui->action30, &QAction::triggered, this, [this] { set_30(); });
    connect(ui->action47_952, &QAction::triggered, this, [this] { set_47952(); });
    connect(ui->action48, &QAction::triggered, this, [this] { set_48(); });
    connect(ui->action50, &QAction::triggered, this, [this] { set_50(); });
    connect(ui->action59_94drop, &QAction::triggered, this, [this] { set_5994df(); });
    connect(ui->action59_94_non_drop, &QAction::triggered, this, [this] { set_5994ndf(); });
    connect(ui->action60, &QAction::triggered, this, [this] { set_60(); });
    connect(ui->actionSame_as_Video, &QAction::triggered, this, [this] { set_autoswitch(); });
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
    fitToTextSize();
    // Until a load or a setting has something to say. Cmd+O on macOS.
    info(QString(kFirstStep)
             .arg(ui->action_pick_source->shortcut().toString(QKeySequence::NativeText)));
    setcolorsys();
    setOffset();
    setupRenderControls();
    QTimer::singleShot(600, this, [this] { init_ff_test(); });
    todolist.clear();
    // Said once, at start, so changes are not lost at close without a word.
    if (const auto problem = Prefs::saveProblem()) {
        // First, since it costs the user their changes; the first step still follows.
        const QString earlier = ui->info->text();
        info("Settings cannot be saved: " + *problem +
             (earlier == formInfo ? QString() : "; " + earlier));
    }
}

Mywindow::~Mywindow() = default;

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
    table->horizontalHeader()->setFixedHeight(28);
    table->setHorizontalHeaderLabels(
        {"Filename", "TC", "Creation Time", "Duration", "Fps", "New name"});
#ifdef Q_OS_WIN
    const int widths[] = {140, 80, 80, 80, 60, 509};
#else
    const int widths[] = {140, 92, 92, 92, 64, 469};
#endif
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, widths[column]);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false); // Tab leaves the table; the arrow keys move in it
    connect(table, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { clipTicked(item); });
}

void Mywindow::fitToTextSize() {
    const double scale = formTextScale(centralWidget());
    if (scale <= 1.0)
        return;
    scaleForm(centralWidget(), scale);
    QTableWidget* table = ui->tableWidget;
    table->horizontalHeader()->setFixedHeight(int(std::lround(28 * scale)));
    for (int column = 0; column < table->columnCount(); ++column)
        table->setColumnWidth(column, int(std::lround(table->columnWidth(column) * scale)));
    QSize size(int(std::lround(width() * scale)), int(std::lround(height() * scale)));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

void Mywindow::info(const QString& text) {
    ui->info->setText(text);
}

void Mywindow::warnuser(const QString& text, const QString& kind) {
    dialogs.inform(this, kind, text);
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
    findff = new FindFFmpeg(this);
    connect(findff, &FindFFmpeg::startupCheckDone, this, &Mywindow::toolsChecked);
}

void Mywindow::pickFFmpeg() {
    // Picked before the start-up check has run: a locator that only picks.
    if (!findff)
        findff = new FindFFmpeg(this, false);
    findff->pickFFmpeg();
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
        warnuser("could not open " + path);
}

void Mywindow::showManual(const QString& htmlPath) {
    auto* window = findChild<QDialog*>("manualWindow");
    if (!window) {
        window = new QDialog(this);
        window->setObjectName("manualWindow");
        window->setWindowTitle("Reelvane manual");
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        auto* page = new QTextBrowser(window);
        page->setObjectName("manualPage");
        page->setAccessibleName("Manual");
        page->setOpenExternalLinks(true);
        // The manual's own colours are made for paper: show it on paper's colours.
        QPalette paper = page->palette();
        paper.setColor(QPalette::Base, Qt::white);
        paper.setColor(QPalette::Text, Qt::black);
        page->setPalette(paper);
        page->setSource(QUrl::fromLocalFile(htmlPath));
        layout->addWidget(page);
        const int line = fontMetrics().height();
        window->resize(50 * line, 45 * line);
    }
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
        warnuser("could not open " + path);
}

void Mywindow::show_about() {
    warnuser("this is version " + prefs.str(keys::version) + "\r\n" + kMakerLine, "About");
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
    return QMainWindow::eventFilter(watched, event);
}

void Mywindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The layout has already fitted the central area to the new size.
    const QWidget* area = centralWidget();
    QTableWidget* table = ui->tableWidget;
    table->resize(std::max(kTableMinimum, area->width() - table->x() - kTableRightMargin),
                  std::max(kTableMinimum, area->height() - table->y() - kTableBottomMargin));
}
