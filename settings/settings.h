#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <variant>
#include <vector>

class Prefs;

// The settings one load, table, plan and render read: a plain value taken from the stored
// record once. Every field is declared once, in settingFields(), with its stored key, its
// reset value and what a valid stored value is; a missing or invalid stored value reads as
// the reset value. The command line changes fields of its copy for one run; the stored
// record is never written from here.
struct Settings {
    QString ffmpeg;
    QString ffprobe;
    QString colorsystem;  // project rate code; "0": each clip's own rate
    QString lastloc;      // output folder
    QString lastinputloc; // source folder
    bool sourceSub = true;
    bool forceSound = true; // 24-bit PCM; off: the sound is copied
    bool retainSub = false;
    bool spanGoPro = false;
    bool timeForTC = true; // creation time as timecode; off: the clip's own timecode
    QString nameprefix;
    bool namenumber = true;
    QString reelname;
    bool plusoriginal = true;
    QString TCoffset;
    int TCoffsetDirection = 0; // -1 subtract, 0 none, 1 add
    bool verifyOutput = true;  // check every output against its sources
    bool writeReport = true;   // the CSV report and the checksum history

    Settings(); // every field at its reset value
    static Settings fromPrefs(const Prefs& prefs);
};

// One stored key: the field it fills (none for `version`), the value a reset writes, and
// whether a reset writes it at all (keys added later are not in the reset table, so files
// written before them load unchanged and read the reset value).
struct SettingField {
    using Member =
        std::variant<std::monostate, QString Settings::*, bool Settings::*, int Settings::*>;
    const char* key;
    Member member;
    nlohmann::ordered_json reset;
    bool inResetTable = true;
    // Whether a stored value can be taken; the type is checked before this is asked.
    bool (*valid)(const nlohmann::ordered_json&) = nullptr;
};

// Every stored key, reset-table keys in the order a reset sets them.
const std::vector<SettingField>& settingFields();

// Whether `code` is a rate the project can be set to ("0" for each clip's own rate).
bool isProjectRateCode(const QString& code);
