#include "settings/worksettings.h"

#include "settings/jsonfile.h"
#include "settings/prefs.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

WorkSettings::WorkSettings(QString path) : m_path(std::move(path)) {
    if (m_path.isEmpty())
        m_path = defaultPath();
    if (auto stored = readJsonObject(m_path))
        m_data = std::move(*stored);
}

QString WorkSettings::defaultPath() {
    return Prefs::dataFolder() + "/worksettings.json";
}

bool WorkSettings::flag(const char* key, bool fallback) const {
    const auto it = m_data.find(key);
    return it != m_data.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int WorkSettings::number(const char* key, int fallback) const {
    const auto it = m_data.find(key);
    return it != m_data.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

QString WorkSettings::text(const char* key, const QString& fallback) const {
    const auto it = m_data.find(key);
    return it != m_data.end() && it->is_string()
               ? QString::fromStdString(it->get<std::string>())
               : fallback;
}

QStringList WorkSettings::list(const char* key) const {
    QStringList values;
    const auto it = m_data.find(key);
    if (it == m_data.end() || !it->is_array())
        return values;
    for (const auto& item : *it)
        if (item.is_string())
            values << QString::fromStdString(item.get<std::string>());
    return values;
}

void WorkSettings::setFlag(const char* key, bool value) {
    m_data[key] = value;
}

void WorkSettings::setNumber(const char* key, int value) {
    m_data[key] = value;
}

void WorkSettings::setText(const char* key, const QString& value) {
    m_data[key] = value.toStdString();
}

void WorkSettings::setList(const char* key, const QStringList& value) {
    auto array = nlohmann::ordered_json::array();
    for (const QString& item : value)
        array.push_back(item.toStdString());
    m_data[key] = std::move(array);
}

bool WorkSettings::save() const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return writeJsonFile(m_path, m_data);
}
