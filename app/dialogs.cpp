/*
 * Builds the set of callbacks through which the program talks to its user, each a lambda over a Qt
 * dialog or a MessageDialog. A caller gets its own copy from standard() and may replace single
 * fields. The message boxes live on the stack and run their own event loop, so those calls return
 * only once the box is closed; notify returns at once and leaves its tray icon to a timer.
 */
#include "app/dialogs.h"

#include "app/messagedialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
constexpr int kNotifyMs = 10000;
} // namespace

Dialogs Dialogs::standard() {
    Dialogs d;
    d.pickFolder = [](QWidget* parent, const QString& title, const QString& startDir) {
        return QFileDialog::getExistingDirectory(parent, title, startDir);
    };
    d.pickFile = [](QWidget* parent, const QString& title, const QString& startDir,
                    const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, startDir, filter);
    };
    d.pickFiles = [](QWidget* parent, const QString& title, const QString& startDir,
                     const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, startDir, filter);
    };
    d.inform = [](QWidget* parent, const QString& title, const QString& text) {
        MessageDialog box(MessageDialog::Kind::Information, title, text, {"OK"}, 0, 0, parent);
        box.fitToScreen();
        box.exec();
    };
    // The answers are known by position: Yes is 0 and No is 1. With yesIsDefault false both the
    // default and the escape index are 1, so Enter and Escape both give false.
    d.ask = [](QWidget* parent, const QString& title, const QString& text, bool yesIsDefault) {
        // Escape and the close box say No, whichever is the default.
        MessageDialog box(MessageDialog::Kind::Question, title, text, {"Yes", "No"},
                          yesIsDefault ? 0 : 1, 1, parent);
        box.fitToScreen();
        box.exec();
        return box.chosen() == 0;
    };
    d.choose = [](QWidget* parent, const QString& title, const QString& text,
                  const QStringList& buttons, int defaultButton) {
        MessageDialog box(MessageDialog::Kind::Question, title, text, buttons, defaultButton,
                          defaultButton, parent);
        box.fitToScreen();
        box.exec();
        return box.chosen();
    };
    d.notify = [](const QString& title, const QString& text) {
        if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
            return false;
        // An icon of its own, shown only as long as the message: the program keeps no
        // tray presence otherwise.
        QIcon icon = QApplication::windowIcon();
        // A tray icon without a picture is not shown, so a standard one stands in when the program
        // has no window icon.
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        auto* tray = new QSystemTrayIcon(icon);
        tray->show();
        tray->showMessage(title, text, QSystemTrayIcon::Information, kNotifyMs);
        // The icon has no parent, so this timer is what frees it: after 11000 ms, one second past
        // the time asked for the message.
        QTimer::singleShot(kNotifyMs + 1000, tray, &QObject::deleteLater);
        return true;
    };
    return d;
}
