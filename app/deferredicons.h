#pragma once

#include <QProxyStyle>

// The style of the window, over the theme's: the same in everything but when two of its
// standard icons read their files.
//
// A menu bar asks for the icon of its extension button (shown only when the menus do not fit
// across) as it is made, and Fusion's is a PNG file. The first PNG file an icon reads has Qt
// load every image format plugin it has (JPEG, GIF, TIFF, WebP, …) to ask each whether it
// reads PNG: a few milliseconds of the start, for a button that is seldom seen. The icons
// of the menu bar's and the tool bars' extension buttons are handed out unread here, and
// read from the underlying style when first drawn or measured.
class DeferredIconStyle : public QProxyStyle {
public:
    // Takes ownership of `base`, and its name.
    explicit DeferredIconStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
