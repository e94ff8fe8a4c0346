#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The on-disk form of the settings and build-settings files: four-space indent, non-ASCII
// as \uXXXX escapes, no newline after the closing brace.
std::string jsonFileText(const nlohmann::ordered_json& value);

// What a small configuration file may hold. Anything beyond is taken as malformed, so a
// damaged or hostile file costs a bounded time and memory to refuse.
struct JsonLimits {
    std::int64_t maxBytes = 1 << 20; // file size
    int maxDepth = 8;                // nesting levels, the outer object being the first
    int maxMembers = 10000;          // object members at all levels together
};

// The JSON object held by the file at `path`; empty when the file is missing, unreadable,
// not a regular file, malformed, beyond `limits` or holds anything but an object.
std::optional<nlohmann::ordered_json> readJsonObject(const QString& path,
                                                     const JsonLimits& limits = {});

// Writes `value` to `path` through a temporary file renamed over the old one, so a crash
// never leaves half a file. Does not create the folder. False on any failure.
bool writeJsonFile(const QString& path, const nlohmann::ordered_json& value);
