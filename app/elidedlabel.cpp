/*
 * Draws a label's text cut to the present width, while the base class keeps the whole of it. The
 * cut is worked out afresh on each paint; the tooltip is stored, so it has to be renewed when the
 * text, the width or the font changes.
 */
#include "app/elidedlabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Ignored makes layouts disregard the hinted width, so a long text cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const {
    // Lines of a longer note read as one line here; the tooltip keeps them apart.
    QString line = text();
    line.replace('\n', "  ");
    return fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width()));
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 8, fontMetrics().height());
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 40, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                          option.palette, isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateTip();
}

// A plain setText() would leave the old tooltip until the next resize or font change.
void ElidedLabel::setLine(const QString& line) {
    setText(line);
    updateTip();
}

// A text with a line break gets a tooltip even when it fits, since the label runs its lines
// together.
void ElidedLabel::updateTip() {
    const QString tip =
        text().isEmpty() || (!text().contains('\n') && !isElided()) ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
}
