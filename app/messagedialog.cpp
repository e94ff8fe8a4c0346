/*
 * Builds a modal message box from an icon, a wrapped text in a scroll area and a row of buttons
 * whose labels get Alt letters where one is free. The constructor makes the widgets and has a
 * pressed button store its index in m_chosen before the dialog is accepted. Until then m_chosen
 * holds the escape answer, so a caller reads one value however the box closes. fitToScreen()
 * measures the finished text and buttons and sets the scroll area's minimum size from them.
 */
#include "app/messagedialog.h"

#include "app/screenfit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The width a text wraps at, in average characters: readable lines, not a screen-wide one.
constexpr int kShortestLine = 30;
constexpr int kLongestLine = 70;

// Where the label's mnemonic is, or -1 ("&&" is a literal ampersand).
int mnemonicAt(const QString& label) {
    // Stops one short of the end, so a trailing "&" marks nothing and label[i + 1] stays in range.
    for (int i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&')
            continue;
        if (label[i + 1] != '&')
            return i + 1;
        // Steps over the second "&" of a pair: in "&&&Save" the scan goes on at index 2 and
        // returns 3, the S.
        ++i;
    }
    return -1;
}
} // namespace

QStringList withMnemonics(const QStringList& labels, const QString& taken) {
    QString used = taken.toLower();
    // Marks already present are collected from all labels first, so an earlier label can't take a
    // later one's letter: "Save" beside "&Skip" becomes "S&ave".
    for (const QString& label : labels) {
        const int at = mnemonicAt(label);
        if (at >= 0)
            used += label[at].toLower();
    }
    QStringList out;
    for (const QString& label : labels) {
        if (mnemonicAt(label) >= 0) {
            out << label;
            continue;
        }
        const auto free = [&](int i) {
            return label[i].isLetterOrNumber() && !used.contains(label[i].toLower());
        };
        int pick = -1;
        for (int i = 0; i < label.size() && pick < 0; ++i)
            if ((i == 0 || label[i - 1].isSpace()) && free(i))
                pick = i;
        for (int i = 0; i < label.size() && pick < 0; ++i)
            if (free(i))
                pick = i;
        QString marked = label;
        // With no free letter the label goes out unmarked; the list keeps its length and order
        // either way.
        if (pick >= 0) {
            used += label[pick].toLower();
            marked.insert(pick, '&');
        }
        out << marked;
    }
    return out;
}

MessageDialog::MessageDialog(Kind kind, const QString& title, const QString& text,
                             const QStringList& buttons, int defaultButton, int escapeButton,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName("messageDialog");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    const QStyle::StandardPixmap icon = kind == Kind::Question  ? QStyle::SP_MessageBoxQuestion
                                        : kind == Kind::Warning ? QStyle::SP_MessageBoxWarning
                                                                : QStyle::SP_MessageBoxInformation;
    auto* iconLabel = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
    iconLabel->setAlignment(Qt::AlignTop);
    body->addWidget(iconLabel, 0, Qt::AlignTop);

    m_text = new QLabel(text, this);
    m_text->setObjectName("messageText");
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_text->setOpenExternalLinks(true);
    m_text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("messageScroll");
    m_scroll->setWidget(m_text);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    body->addWidget(m_scroll, 1);
    layout->addLayout(body, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const QString& label : withMnemonics(buttons)) {
        auto* button = new QPushButton(label, this);
        // Read before the button is appended, so it equals the button's position in the caller's
        // list.
        const int index = static_cast<int>(m_buttons.size());
        connect(button, &QPushButton::clicked, this, [this, index] {
            m_chosen = index;
            accept();
        });
        button->setAutoDefault(true);
        m_buttons << button;
        row->addWidget(button);
    }
    layout->addLayout(row);
    // An index out of range, such as -1, sets no default button here.
    if (defaultButton >= 0 && defaultButton < m_buttons.size()) {
        m_buttons[defaultButton]->setDefault(true);
        m_buttons[defaultButton]->setFocus();
    }
    // Escape and the close box: reject(), which leaves the escape button's answer.
    m_chosen = escapeButton;
}

void MessageDialog::fitToScreen() {
    const QRect area = availableAreaFor(parentWidget());
    const QFontMetrics fm = m_text->fontMetrics();
    // The longest line the text holds, wrapped between a short and a long reading line, and
    // never wider than the screen leaves.
    QString plain = m_text->text();
    // Markup would count towards the line length, so rich text is measured as the plain text it
    // shows.
    if (m_text->textFormat() == Qt::RichText) {
        QTextDocument doc;
        doc.setHtml(plain);
        plain = doc.toPlainText();
    }
    int longest = 0;
    for (const QString& line : plain.split('\n'))
        longest = std::max(longest, fm.horizontalAdvance(line));
    const int chrome = 6 * fm.averageCharWidth() +
                       style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this) +
                       m_scroll->verticalScrollBar()->sizeHint().width();
    // With an average character of 7 pixels the range is 210 to 490: a 600-pixel line wraps at
    // 490, and an empty text still gets 210.
    int width = std::clamp(longest + 2, kShortestLine * fm.averageCharWidth(),
                           kLongestLine * fm.averageCharWidth());
    // Applied after the clamp, so a narrow screen wins even over the shortest line.
    width = std::max(1, std::min(width, area.width() - chrome - 16));
    const int textHeight = m_text->heightForWidth(width) + 2;
    // Leaves space for the vertical bar beside the text, so its appearance doesn't narrow the wrap
    // width the height was computed for.
    m_scroll->setMinimumWidth(width + m_scroll->verticalScrollBar()->sizeHint().width());
    // The text's full height where the screen has room; the buttons, the margins and a title
    // bar take the rest.
    int buttonsHeight = 0;
    for (const QPushButton* b : m_buttons)
        buttonsHeight = std::max(buttonsHeight, b->sizeHint().height());
    const int room = area.height() - buttonsHeight - 6 * fm.height();
    // With room for 474 pixels, a 900-pixel text gets 474 and scrolls, while a 100-pixel one gets
    // 100. Two text lines remain the minimum even when room is smaller or negative.
    m_scroll->setMinimumHeight(std::max(fm.height() * 2, std::min(textHeight, room)));
    fitOnScreen(this, parentWidget());
}
