#include "settings/jsonfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

std::string jsonFileText(const nlohmann::ordered_json& value) {
    // Replace rather than throw on malformed UTF-8, so a bad string cannot abort a save.
    return value.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::ordered_json> readJsonObject(const QString& path,
                                                     const JsonLimits& limits) {
    // Only a regular file: a device or a pipe could be endless or never answer.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > limits.maxBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since it was measured.
    const QByteArray bytes = file.read(limits.maxBytes + 1);
    if (bytes.size() > limits.maxBytes)
        return std::nullopt;

    // Beyond the limits the parser only skips: nothing deep or numerous is kept, and key
    // order's linear look-ups stay few.
    bool beyond = false;
    int members = 0;
    const auto limit = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                           nlohmann::ordered_json&) {
        using Event = nlohmann::ordered_json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) &&
            depth + 1 > limits.maxDepth)
            beyond = true;
        if (event == Event::key && ++members > limits.maxMembers)
            beyond = true;
        return !beyond;
    };
    auto parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(),
                                                limit, false);
    if (beyond || parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

bool writeJsonFile(const QString& path, const nlohmann::ordered_json& value) {
    const std::string text = jsonFileText(value);
    QSaveFile file(path);
    // Unbuffered: a write the disk refuses fails there; a buffered one could fail in the last
    // flush and still replace the file with an empty one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
