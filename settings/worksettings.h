#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// Settings beyond the classic preferences file, kept in a file of their own
// ("worksettings.json" beside "preferences.json") so that file keeps exactly its own keys.
// Every value has a default; a missing, damaged or foreign file reads as the defaults and
// is never rewritten until the user changes something.
class WorkSettings {
public:
    // Reads the file in the per-user data folder (or `path` when given, for tests).
    explicit WorkSettings(QString path = {});

    QString path() const { return m_path; }

    bool flag(const char* key, bool fallback = false) const;
    int number(const char* key, int fallback = 0) const;
    QString text(const char* key, const QString& fallback = {}) const;
    QStringList list(const char* key) const;

    void setFlag(const char* key, bool value);
    void setNumber(const char* key, int value);
    void setText(const char* key, const QString& value);
    void setList(const char* key, const QStringList& value);

    // Writes the file whole (through a temporary file); false when it could not be written.
    bool save() const;

    static QString defaultPath();

private:
    QString m_path;
    nlohmann::ordered_json m_data = nlohmann::ordered_json::object();
};

// The keys it holds.
namespace workkeys {
inline constexpr const char* reelFromFolder = "reel_from_folder"; // bool
inline constexpr const char* copyTo = "copy_to";                  // list of folders
inline constexpr const char* jobs = "jobs";                       // int, 0 for automatic
} // namespace workkeys
