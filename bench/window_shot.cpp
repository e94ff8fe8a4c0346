// Shows the window as a user sees it mid-render, for a screenshot of the display it runs on:
//   window_shot [--light] [seconds]
// Eight listed clips, the progress bar and Stop shown; the theme and style sheet as the
// program loads them (--light: the style sheet over the platform's own palette). Ends
// after `seconds` (default 3). Settings live in a scratch folder.
#include "app/mywindow.h"
#include "app/shell/resourcelookup.h"
#include "app/theme.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Reelvane");
    QCoreApplication::setOrganizationName("Orlo");
    const QStringList args = QCoreApplication::arguments();
    const bool light = args.contains("--light");
    int seconds = 3;
    for (const QString& arg : args.mid(1))
        if (arg.toInt() > 0)
            seconds = arg.toInt();

    if (!light)
        applyTheme(app, resourcePath("themes"), "dark");
    QFile style(resourcePath("style.css"));
    if (style.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    Mywindow window;
    window.dialogs().ask = [](QWidget*, const QString&, const QString&, bool) { return false; };
    window.dialogs().inform = [](QWidget*, const QString&, const QString&) {};
    for (int i = 1; i <= 8; ++i) {
        Clipclass clip;
        clip.fullpath = QString("/card/DCIM/GX01%1.MP4").arg(i, 4, 10, QChar('0'));
        clip.fn = clip.fullpath.section('/', -1);
        clip.tc = QString("10:%1:00:00").arg(i, 2, 10, QChar('0'));
        clip.fps = clip.ownRate = "25";
        clip.dur = 61.5 * i;
        clip.included = i != 3;
        {
            Cliplist list = window.clips();
            list.push_back(clip);
            window.setClips(list);
        }
    }
    window.displayClips();
    window.info("Working on GX010002.MP4: frame=  812 fps=203 time=00:00:32.48 speed=8.1x");
    if (auto* bar = window.findChild<QProgressBar*>("renderProgress")) {
        bar->setValue(420);
        bar->show();
    }
    if (auto* stop = window.findChild<QPushButton*>("stopRender"))
        stop->show();
    window.show();
    if (qEnvironmentVariableIsSet("WINDOW_SHOT_DUMP"))
        QTimer::singleShot(500, &window, [&window] {
            for (QWidget* w : window.findChildren<QWidget*>())
                if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                    qInfo() << w->objectName() << w->geometry() << w->sizeHint()
                            << w->minimumSizeHint() << w->sizePolicy();
            qInfo() << "window" << window.geometry() << window.minimumSizeHint();
        });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
