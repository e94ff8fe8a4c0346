#include "settings/settings.h"

#include "settings/keys.h"
#include "settings/prefs.h"
#include "timecode/framerate.h"
#include "timecode/timecode.h"
#include "version.h"

#include <limits>

using nlohmann::ordered_json;

namespace {

bool anyValue(const ordered_json&) {
    return true;
}

bool projectRate(const ordered_json& value) {
    return value.is_string() && isProjectRateCode(QString::fromStdString(value.get<std::string>()));
}

bool offsetText(const ordered_json& value) {
    if (!value.is_string())
        return false;
    try {
        const Timecode::Fields f =
            Timecode::parse_timecode(QString::fromStdString(value.get<std::string>()));
        return f.hours >= 0 && f.minutes >= 0 && f.seconds >= 0 && f.frames >= 0;
    } catch (const TimecodeError&) {
        return false;
    }
}

bool direction(const ordered_json& value) {
    if (!value.is_number_integer())
        return false;
    const auto d = value.get<long long>();
    return d >= -1 && d <= 1;
}

// A text is a string, or a number written as JSON writes it.
bool readText(const ordered_json& value, QString* out) {
    if (value.is_string())
        *out = QString::fromStdString(value.get<std::string>());
    else if (value.is_number())
        *out = QString::fromStdString(value.dump());
    else
        return false;
    return true;
}

// Any non-zero number or true is on.
bool readOn(const ordered_json& value, bool* out) {
    if (value.is_boolean())
        *out = value.get<bool>();
    else if (value.is_number())
        *out = value.get<double>() != 0.0;
    else
        return false;
    return true;
}

bool readInteger(const ordered_json& value, int* out) {
    if (!value.is_number())
        return false;
    const double d = value.get<double>();
    if (d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
        return false;
    *out = static_cast<int>(d);
    return true;
}

// Fills the field from `value`; false, and the field untouched, when the value is none of the
// field's type.
bool fill(Settings& s, const SettingField& field, const ordered_json& value) {
    if (auto m = std::get_if<QString Settings::*>(&field.member))
        return readText(value, &(s.**m));
    if (auto m = std::get_if<bool Settings::*>(&field.member))
        return readOn(value, &(s.**m));
    if (auto m = std::get_if<int Settings::*>(&field.member))
        return readInteger(value, &(s.**m));
    return true;
}

} // namespace

bool isProjectRateCode(const QString& code) {
    return code == QLatin1String("0") || code == QLatin1String("29.97d") ||
           code == QLatin1String("59.94d") || standardRates().contains(code);
}

const std::vector<SettingField>& settingFields() {
    static const std::vector<SettingField> fields = {
        {keys::colorsystem, &Settings::colorsystem, "25", true, projectRate},
        {keys::version, std::monostate{}, REELVANE_VERSION, true, anyValue},
        {keys::lastloc, &Settings::lastloc, "", true, anyValue},
        {keys::lastinputloc, &Settings::lastinputloc, "", true, anyValue},
        {keys::sourceSub, &Settings::sourceSub, 1, true, anyValue},
        {keys::forceSound, &Settings::forceSound, 1, true, anyValue},
        {keys::retainSub, &Settings::retainSub, 0, true, anyValue},
        {keys::spanGoPro, &Settings::spanGoPro, 0, true, anyValue},
        {keys::timeForTC, &Settings::timeForTC, 1, true, anyValue},
        {keys::nameprefix, &Settings::nameprefix, "MyName", true, anyValue},
        {keys::namenumber, &Settings::namenumber, true, true, anyValue},
        {keys::reelname, &Settings::reelname, "MyReel", true, anyValue},
        {keys::plusoriginal, &Settings::plusoriginal, true, true, anyValue},
        {keys::TCoffset, &Settings::TCoffset, "00:00:00:00", true, offsetText},
        {keys::TCoffsetDirection, &Settings::TCoffsetDirection, 0, true, direction},
        // Reset by finding the tools, not from this table.
        {keys::FFmpeg, &Settings::ffmpeg, "", false, anyValue},
        {keys::FFprobe, &Settings::ffprobe, "", false, anyValue},
        // Added after the table was fixed: on until the user turns them off.
        {keys::verifyOutput, &Settings::verifyOutput, true, false, anyValue},
        {keys::writeReport, &Settings::writeReport, true, false, anyValue},
    };
    return fields;
}

Settings::Settings() {
    for (const SettingField& field : settingFields())
        fill(*this, field, field.reset);
}

Settings Settings::fromPrefs(const Prefs& prefs) {
    Settings s;
    const ordered_json& data = prefs.data();
    for (const SettingField& field : settingFields()) {
        // A value of another type leaves the field as it is: fill writes only what it reads.
        const auto it = data.find(field.key);
        if (it != data.end() && field.valid(*it))
            fill(s, field, *it);
    }
    return s;
}
