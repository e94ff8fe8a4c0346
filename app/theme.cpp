#include "app/theme.h"

#include "app/deferredicons.h"

#include <QApplication>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>

#include <nlohmann/json.hpp>

#include <utility>

namespace {

// Listed by hand rather than through the meta-object so aliases and counters such as
// NColorRoles can never be set from a file.
std::optional<QPalette::ColorRole> roleFor(const std::string& name) {
    static const std::vector<std::pair<const char*, QPalette::ColorRole>> roles = {
        {"Window", QPalette::Window},
        {"WindowText", QPalette::WindowText},
        {"Base", QPalette::Base},
        {"AlternateBase", QPalette::AlternateBase},
        {"ToolTipBase", QPalette::ToolTipBase},
        {"ToolTipText", QPalette::ToolTipText},
        {"PlaceholderText", QPalette::PlaceholderText},
        {"Text", QPalette::Text},
        {"Button", QPalette::Button},
        {"ButtonText", QPalette::ButtonText},
        {"BrightText", QPalette::BrightText},
        {"Light", QPalette::Light},
        {"Midlight", QPalette::Midlight},
        {"Dark", QPalette::Dark},
        {"Mid", QPalette::Mid},
        {"Shadow", QPalette::Shadow},
        {"Highlight", QPalette::Highlight},
        {"HighlightedText", QPalette::HighlightedText},
        {"Link", QPalette::Link},
        {"LinkVisited", QPalette::LinkVisited},
    };
    for (const auto& [text, role] : roles) {
        if (name == text)
            return role;
    }
    return std::nullopt;
}

std::optional<QPalette::ColorGroup> groupFor(const std::string& name) {
    if (name == "active")
        return QPalette::Active;
    if (name == "inactive")
        return QPalette::Inactive;
    if (name == "disabled")
        return QPalette::Disabled;
    return std::nullopt;
}

std::optional<QColor> colorFrom(const nlohmann::json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QColor color(QString::fromStdString(value.get<std::string>()));
    if (!color.isValid())
        return std::nullopt;
    return color;
}

} // namespace

void Theme::applyTo(QPalette& palette) const {
    for (const Entry& entry : entries) {
        if (entry.group)
            palette.setColor(*entry.group, entry.role, entry.color);
        else
            palette.setColor(entry.role, entry.color);
    }
}

std::optional<Theme> readTheme(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto doc =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;

    Theme theme;
    if (const auto it = doc.find("style"); it != doc.end()) {
        if (!it->is_string())
            return std::nullopt;
        theme.style = QString::fromStdString(it->get<std::string>());
    }
    const auto palette = doc.find("palette");
    if (palette == doc.end() || !palette->is_object() || palette->empty())
        return std::nullopt;
    for (const auto& [roleName, value] : palette->items()) {
        const auto role = roleFor(roleName);
        if (!role)
            return std::nullopt;
        if (!value.is_object()) {
            const auto color = colorFrom(value);
            if (!color)
                return std::nullopt;
            theme.entries.push_back({std::nullopt, *role, *color});
            continue;
        }
        if (value.empty())
            return std::nullopt;
        // "all" first, so the groups named beside it override it whatever the key order.
        if (const auto all = value.find("all"); all != value.end()) {
            const auto color = colorFrom(*all);
            if (!color)
                return std::nullopt;
            theme.entries.push_back({std::nullopt, *role, *color});
        }
        for (const auto& [groupName, colorValue] : value.items()) {
            if (groupName == "all")
                continue;
            const auto group = groupFor(groupName);
            const auto color = colorFrom(colorValue);
            if (!group || !color)
                return std::nullopt;
            theme.entries.push_back({group, *role, *color});
        }
    }
    return theme;
}

bool applyTheme(QApplication& app, const QString& themeFolder, const QString& name) {
    if (themeFolder.isEmpty() || name.isEmpty())
        return false;
    const auto theme = readTheme(themeFolder + "/" + name + ".json");
    if (!theme)
        return false;
    if (!theme->style.isEmpty()) {
        QStyle* style = QStyleFactory::create(theme->style);
        if (!style)
            return false;
        // The application takes ownership; the style's name is kept.
        app.setStyle(new DeferredIconStyle(style));
    }
    // Start from the style's own palette so roles the theme leaves out still suit it.
    QPalette palette = QApplication::style()->standardPalette();
    theme->applyTo(palette);
    app.setPalette(palette);
    return true;
}
