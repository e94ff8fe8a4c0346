#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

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
    return d;
}
