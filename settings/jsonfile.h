#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The on-disk form of the settings and build-settings files: four-space indent, non-ASCII
// as \uXXXX escapes, no newline after the closing brace.
std::string jsonFileText(const nlohmann::ordered_json& value);

// The JSON object held by the file at `path`; empty when the file is missing, unreadable,
// malformed or holds anything but an object.
std::optional<nlohmann::ordered_json> readJsonObject(const QString& path);

// Writes `value` to `path` through a temporary file renamed over the old one, so a crash
// never leaves half a file. Does not create the folder. False on any failure.
bool writeJsonFile(const QString& path, const nlohmann::ordered_json& value);
