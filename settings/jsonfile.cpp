#include "settings/jsonfile.h"

#include <QFile>
#include <QSaveFile>

std::string jsonFileText(const nlohmann::ordered_json& value) {
    // Replace rather than throw on malformed UTF-8, so a bad string cannot abort a save.
    return value.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::ordered_json> readJsonObject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(),
                                                nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

bool writeJsonFile(const QString& path, const nlohmann::ordered_json& value) {
    const std::string text = jsonFileText(value);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
