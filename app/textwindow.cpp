#include "app/textwindow.h"

#include "app/screenfit.h"

#include <QFile>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

TextWindow::TextWindow(const QString& name, const QString& pageName, const QString& title,
                       const QString& accessibleName, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_page = new QTextBrowser(this);
    m_page->setObjectName(pageName);
    m_page->setAccessibleName(accessibleName);
    m_page->setOpenExternalLinks(true);
    layout->addWidget(m_page);
    fitOnScreen(this, parent);
}

QSize TextWindow::sizeHint() const {
    // A page of text at a reading width; fitOnScreen keeps it to the screen.
    const int line = fontMetrics().height();
    return {50 * line, 45 * line};
}

void TextWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The page's height is known only once the window is laid out on the screen.
    if (m_endInView)
        QTimer::singleShot(0, this, [this] { scrollToEnd(); });
}

void TextWindow::scrollToEnd() {
    m_page->moveCursor(QTextCursor::End);
    m_page->verticalScrollBar()->setValue(m_page->verticalScrollBar()->maximum());
}

void TextWindow::showHtml(const QString& path) {
    // The page's own colours are made for paper: show it on paper's colours.
    QPalette paper = m_page->palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    m_page->setPalette(paper);
    m_page->setSource(QUrl::fromLocalFile(path));
}

bool TextWindow::showPlainText(const QString& path) {
    m_page->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_page->setLineWrapMode(QTextEdit::NoWrap);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_page->setPlainText("Cannot read " + path + ": " + file.errorString());
        return false;
    }
    m_page->setPlainText(QString::fromUtf8(file.readAll()));
    m_endInView = true;
    scrollToEnd();
    return true;
}
