#include "app/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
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
    d.inform = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::about(parent, title, text);
    };
    d.ask = [](QWidget* parent, const QString& title, const QString& text, bool yesIsDefault) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    d.choose = [](QWidget* parent, const QString& title, const QString& text,
                  const QStringList& buttons, int defaultButton) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QList<QAbstractButton*> made;
        for (const QString& label : buttons)
            made << box.addButton(label, QMessageBox::ActionRole);
        if (defaultButton >= 0 && defaultButton < made.size()) {
            box.setDefaultButton(qobject_cast<QPushButton*>(made[defaultButton]));
            box.setEscapeButton(made[defaultButton]);
        }
        box.exec();
        return static_cast<int>(made.indexOf(box.clickedButton()));
    };
    d.notify = [](const QString& title, const QString& text) {
        if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
            return false;
        // An icon of its own, shown only as long as the message: the program keeps no
        // tray presence otherwise.
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        auto* tray = new QSystemTrayIcon(icon);
        tray->show();
        tray->showMessage(title, text, QSystemTrayIcon::Information, kNotifyMs);
        QTimer::singleShot(kNotifyMs + 1000, tray, &QObject::deleteLater);
        return true;
    };
    return d;
}
