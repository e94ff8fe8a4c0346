#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

// The user's settings: an open record of named values kept in key order and persisted
// as "preferences.json" in the per-user data folder.
class Prefs {
public:
    Prefs();

    void loadprefs();
    // The stored settings as loadprefs gives them, without creating, completing or rewriting
    // the file: for a run that must leave the settings as the window keeps them.
    void loadprefsReadOnly();
    void refreshprefs();
    bool saveprefs(); // false when the file could not be written
    // Why the settings file cannot be written, told before any change is lost at close;
    // none when it can.
    static std::optional<QString> saveProblem();

    // Typed access. A missing key reads as "" / 0 / off.
    bool has(const QString& key) const;
    QString str(const QString& key) const;
    int integer(const QString& key) const;
    bool on(const QString& key) const; // any non-zero number or true
    void set(const QString& key, const QString& value);
    void set(const QString& key, const char* value) { set(key, QString::fromUtf8(value)); }
    void set(const QString& key, int value);
    void setBool(const QString& key, bool value);

    nlohmann::ordered_json& data() { return m_data; }
    const nlohmann::ordered_json& data() const { return m_data; }

    // What the last load reset and where the old file went; "" when nothing was reset.
    QString resetNote() const { return m_resetNote; }

    // The per-user data folder and the settings file in it.
    static QString dataFolder();
    static QString settingsFile();

private:
    void load(bool write);
    void resetValuesInMemory();
    void keepOldFile(const QString& why);
    nlohmann::ordered_json m_data;
    QString m_resetNote;
};
