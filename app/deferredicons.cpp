#include "app/deferredicons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// The icon `style` gives for `which`, asked for when first needed. Shared by the engine's
// copies, so it is read once.
class DeferredIcon {
public:
    // Guarded pointers: the style or the widget may be gone by the time the icon is used.
    DeferredIcon(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(const_cast<QStyle*>(style)), m_which(which),
          m_widget(const_cast<QWidget*>(widget)) {}

    QIcon& icon() {
        if (!m_read) {
            m_read = true;
            if (m_style)
                m_icon = m_style->standardIcon(m_which, nullptr, m_widget);
        }
        return m_icon;
    }

private:
    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QPointer<QWidget> m_widget;
    bool m_read = false;
    QIcon m_icon;
};

class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::shared_ptr<DeferredIcon> icon) : m_icon(std::move(icon)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        m_icon->icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_icon->icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return m_icon->icon().actualSize(size, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        m_icon->icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        m_icon->icon().addFile(fileName, size, mode, state);
    }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(m_icon); }

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return m_icon->icon().availableSizes(mode, state);
    }
    QString iconName() override { return m_icon->icon().name(); }
    // Asked by a button as it measures itself: answered without reading the file. The
    // extension icons of Qt's styles are never null.
    bool isNull() override { return false; }
    // `size` is in device pixels, as QIcon asks for it at a ratio above 1.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return m_icon->icon().pixmap(size / scale, scale, mode, state);
    }
#else
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override {
        return m_icon->icon().availableSizes(mode, state);
    }
    QString iconName() const override { return m_icon->icon().name(); }

    void virtual_hook(int id, void* data) override {
        switch (id) {
        case QIconEngine::AvailableSizesHook: {
            auto& arg = *static_cast<QIconEngine::AvailableSizesArgument*>(data);
            arg.sizes = availableSizes(arg.mode, arg.state);
            return;
        }
        case QIconEngine::IconNameHook:
            *static_cast<QString*>(data) = iconName();
            return;
        case QIconEngine::IsNullHook:
            // Asked by a button as it measures itself: answered without reading the file.
            // The extension icons of Qt's styles are never null.
            *static_cast<bool*>(data) = false;
            return;
        default:
            // The scaled pixmap: Qt 5 asks for one only with Qt::AA_UseHighDpiPixmaps, which
            // the program leaves off; QIconEngine's own answer goes through pixmap().
            QIconEngine::virtual_hook(id, data);
        }
    }
#endif

private:
    std::shared_ptr<DeferredIcon> m_icon;
};

bool isExtensionButton(QStyle::StandardPixmap which) {
    return which == QStyle::SP_ToolBarHorizontalExtensionButton ||
           which == QStyle::SP_ToolBarVerticalExtensionButton;
}

} // namespace

DeferredIconStyle::DeferredIconStyle(QStyle* base) : QProxyStyle(base) {
    if (base)
        setObjectName(base->objectName());
}

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const {
    // An option lives only as long as the call: an icon asked for with one is read now.
    if (!isExtensionButton(standardIcon) || option)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    return QIcon(new DeferredIconEngine(
        std::make_shared<DeferredIcon>(baseStyle(), standardIcon, widget)));
}
