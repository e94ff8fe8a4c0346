#include "app/screenfit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {
// The frame the desktop adds around a window: as it is around the main window once that is
// on the screen (none where no window manager runs), else a title bar's worth above and a
// thin border elsewhere.
QMargins frameAllowance(const QWidget* window, const QWidget* anchor) {
    const QWidget* top = anchor ? anchor->window() : nullptr;
    if (top && top->isVisible()) {
        const QRect outer = top->frameGeometry();
        const QRect inner = top->geometry();
        return {inner.left() - outer.left(), inner.top() - outer.top(),
                outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    const int title = std::max(32, window->fontMetrics().height() * 2);
    return {4, title, 4, 4};
}
} // namespace

QRect availableAreaFor(const QWidget* anchor) {
    const QScreen* screen = nullptr;
    if (anchor) {
        const QWidget* top = anchor->window();
        if (top->windowHandle())
            screen = top->windowHandle()->screen();
        if (!screen)
            screen = QGuiApplication::screenAt(top->frameGeometry().center());
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect placeWithin(const QSize& wanted, const QRect& over, const QRect& area,
                  const QMargins& frame) {
    const QRect room = area.marginsRemoved(frame);
    const QSize size = wanted.boundedTo(room.size()).expandedTo(QSize(1, 1));
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(over.isValid() ? over.center() : room.center());
    // Inside the room: the bottom and right edges first, so the top-left wins when both
    // cannot hold (the title bar and the window's first lines stay reachable).
    if (placed.right() > room.right())
        placed.moveRight(room.right());
    if (placed.bottom() > room.bottom())
        placed.moveBottom(room.bottom());
    if (placed.left() < room.left())
        placed.moveLeft(room.left());
    if (placed.top() < room.top())
        placed.moveTop(room.top());
    return placed;
}

void fitOnScreen(QWidget* window, const QWidget* anchor, const QRect& over,
                 const QSize& wanted) {
    if (QLayout* layout = window->layout())
        layout->activate();
    const QRect area = availableAreaFor(anchor ? anchor : window);
    const QMargins frame = frameAllowance(window, anchor);
    const QSize size =
        (wanted.isValid() ? wanted : window->sizeHint()).expandedTo(window->minimumSizeHint());
    const QWidget* top = anchor ? anchor->window() : nullptr;
    const QRect overRect = over.isValid()            ? over
                           : top && top->isVisible() ? top->frameGeometry()
                                                     : QRect();
    const QRect placed = placeWithin(size, overRect, area, frame);
    // A minimum larger than the room would push the buttons off the screen again.
    window->setMinimumSize(window->minimumSize().boundedTo(placed.size()));
    window->resize(placed.size());
    // move() places the frame's corner; the content lies inside it.
    window->move(placed.left() - frame.left(), placed.top() - frame.top());
}
