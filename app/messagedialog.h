#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QScrollArea;

// The program's message and question box. Unlike QMessageBox it keeps to the screen: a long
// text scrolls inside while the buttons stay in view, and it is placed on the screen that
// holds its parent. Every button gets an Alt mnemonic of its own.
class MessageDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Information, Question, Warning };

    // `escapeButton` is what Escape and the window's close box answer (-1: none of them).
    MessageDialog(Kind kind, const QString& title, const QString& text, const QStringList& buttons,
                  int defaultButton, int escapeButton, QWidget* parent);

    // The index of the button pressed; the escape button's (or -1) when closed without one.
    int chosen() const { return m_chosen; }
    QLabel* textLabel() const { return m_text; }
    QScrollArea* scrollArea() const { return m_scroll; }
    const QList<QPushButton*>& buttons() const { return m_buttons; }

    // Sizes the box to its text within the screen's free area and places it there.
    void fitToScreen();

private:
    QLabel* m_text = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QPushButton*> m_buttons;
    int m_chosen = -1;
};

// `labels` with an Alt mnemonic on each one that has none: the first letter of a word not yet
// used by another label (or in `taken`), else any such letter. Labels that have one keep it.
QStringList withMnemonics(const QStringList& labels, const QString& taken = QString());
