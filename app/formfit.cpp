#include "app/formfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace {

// Room the style sheet gives around text: 1 px borders and 3 px padding in line edits, the
// group title's 8 px indent and 4 px padding each side (resources/style.css).
constexpr int kLineEditFrame = 2 * (1 + 3) + 2;
constexpr int kTitleIndent = 8 + 2 * 4;

double ratio(int needed, int available) {
    return available > 0 ? double(needed) / available : 1.0;
}

double widgetScale(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    double scale = 1.0;
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        scale = std::max(scale, ratio(button->sizeHint().width(), w->width()));
        const int frame = qobject_cast<const QPushButton*>(w) ? 4 : 0;
        scale = std::max(scale, ratio(fm.height() + frame, w->height()));
    } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->objectName() != QLatin1String("info"))
            scale = std::max(scale, ratio(fm.horizontalAdvance(label->text()), w->width()));
        scale = std::max(scale, ratio(fm.height(), w->height()));
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // The offset field must show a whole timecode; the others scroll.
        const QString sample =
            edit->text().isEmpty() ? QStringLiteral("00:00:00:00") : edit->text();
        scale = std::max(scale, ratio(fm.horizontalAdvance(sample) + kLineEditFrame, w->width()));
        scale = std::max(scale, ratio(fm.height() + 4, w->height()));
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        QFont bold = group->font();
        bold.setBold(true);
        const QFontMetrics title(bold);
        scale = std::max(scale,
                         ratio(title.horizontalAdvance(group->title()) + kTitleIndent, w->width()));
        // The title lives above the first row of children.
        int top = w->height();
        for (const QWidget* child :
             group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            top = std::min(top, child->y());
        scale = std::max(scale, ratio(title.height(), top));
    }
    return scale;
}

// Widgets of the form itself: group boxes and what they hold, not the inner parts of the
// table, which it places itself.
bool onForm(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (!qobject_cast<const QGroupBox*>(p))
            return false;
    return true;
}

} // namespace

double formTextScale(const QWidget* root) {
    double scale = 1.0;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!onForm(w, root))
            continue;
        scale = std::max(scale, widgetScale(w));
    }
    // Size hints carry a few pixels of margin, so a form a hair short still shows every
    // letter; past that, a little headroom so rounding never leaves a text one pixel short.
    if (scale <= 1.03)
        return 1.0;
    return std::ceil(scale * 20.0) / 20.0 + 0.05;
}

void scaleForm(QWidget* root, double factor) {
    if (factor == 1.0)
        return;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!onForm(w, root))
            continue;
        const QRect g = w->geometry();
        w->setGeometry(int(std::lround(g.x() * factor)), int(std::lround(g.y() * factor)),
                       int(std::lround(g.width() * factor)), int(std::lround(g.height() * factor)));
    }
}
