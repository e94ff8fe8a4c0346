#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Every modal dialog the window and the tool locator open goes through here, so tests
// can answer them without a user. The defaults show the real Qt dialogs.
struct Dialogs {
    std::function<QString(QWidget* parent, const QString& title, const QString& startDir)>
        pickFolder;
    std::function<QString(QWidget* parent, const QString& title, const QString& startDir,
                          const QString& filter)>
        pickFile;
    // Several files at once; none when the dialog was cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& startDir,
                              const QString& filter)>
        pickFiles;
    // An information box (QMessageBox::about style) titled `title`.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    // A Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text,
                       bool yesIsDefault)>
        ask;
    // A question with the answers `buttons`; the index of the one chosen, -1 when the box
    // was closed without one.
    std::function<int(QWidget* parent, const QString& title, const QString& text,
                      const QStringList& buttons, int defaultButton)>
        choose;

    // A message from the desktop (a tray or platform notification) for when the window is
    // not in front; false when the desktop has no way to show one.
    std::function<bool(const QString& title, const QString& text)> notify;

    static Dialogs standard();
};
