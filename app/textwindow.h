#pragma once

#include <QDialog>

class QTextBrowser;

// A window of the program that shows a document: the manual's HTML page, or a plain text
// file such as the render log. Not modal; closing deletes it.
class TextWindow : public QDialog {
    Q_OBJECT

public:
    // `name` is the object name of the window, `pageName` that of its page.
    TextWindow(const QString& name, const QString& pageName, const QString& title,
               const QString& accessibleName, QWidget* parent);

    void showHtml(const QString& path);
    // Read afresh on every call; the end of the file in view, where the newest lines are.
    // False, with the reason in the page, when it cannot be read.
    bool showPlainText(const QString& path);

    QTextBrowser* page() const { return m_page; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scrollToEnd();
    QTextBrowser* m_page = nullptr;
    bool m_endInView = false; // a plain text file: its newest lines, at the end, in view
};
