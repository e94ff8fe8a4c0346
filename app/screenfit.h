#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a dialog or secondary window goes: sized to what it holds, never larger than the
// screen's free area (without the task bars), on the screen that holds the main window. A
// window whose content is taller scrolls inside; its buttons stay on the screen.

// The free area of the screen that holds `anchor`'s window (the primary screen when none).
QRect availableAreaFor(const QWidget* anchor);

// The frame rectangle for a window of `wanted` size (its content, without the desktop's
// frame `frame`): no larger than `area`, centred over `over` where that fits, and moved
// inside `area` where it does not. Returns the content's geometry.
QRect placeWithin(const QSize& wanted, const QRect& over, const QRect& area, const QMargins& frame);

// Sizes `window` to `wanted` (its size hint when empty) within the free area of the screen
// that holds `anchor` and places it centred over `over` (global coordinates; `anchor`'s
// window when empty), inside that area.
void fitOnScreen(QWidget* window, const QWidget* anchor, const QRect& over = QRect(),
                 const QSize& wanted = QSize());
