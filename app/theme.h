#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>
#include <vector>

class QApplication;

// A theme is "<name>.json" in the themes folder: an optional widget style and a palette
// mapping colour roles to colours: one colour for every group, or an object with colours
// for "all" groups and for "active", "inactive" and "disabled" ones (these win over "all").
struct Theme {
    struct Entry {
        std::optional<QPalette::ColorGroup> group; // empty: every group
        QPalette::ColorRole role;
        QColor color;
    };
    QString style; // "" keeps the current style
    std::vector<Entry> entries;

    // Sets the theme's colours on `palette`; roles it does not name keep their colours.
    void applyTo(QPalette& palette) const;
};

// The theme in the file at `path`; empty when the file is missing or anything in it is not
// understood (unknown role or group, a colour Qt cannot read, no palette at all).
std::optional<Theme> readTheme(const QString& path);

// Loads the theme `name` from `themeFolder` and applies its style and palette to the whole
// application. All or nothing: on false the application's look is unchanged.
bool applyTheme(QApplication& app, const QString& themeFolder, const QString& name);
