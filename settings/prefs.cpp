#include "settings/prefs.h"

#include "settings/buildsettings.h"
#include "settings/jsonfile.h"
#include "settings/keys.h"
#include "settings/toolpaths.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <iostream>
#include <limits>
#include <utility>
#include <vector>

using nlohmann::ordered_json;

namespace {

std::string key8(const QString& key) {
    return key.toStdString();
}

// Reset values in the order a reset sets them; `version` sits second, as it always has.
std::vector<std::pair<const char*, ordered_json>> resetValues() {
    return {
        {keys::colorsystem, "25"},    {keys::version, REELVANE_VERSION},
        {keys::lastloc, ""},          {keys::lastinputloc, ""},
        {keys::sourceSub, 1},         {keys::forceSound, 1},
        {keys::retainSub, 0},         {keys::spanGoPro, 0},
        {keys::timeForTC, 1},         {keys::nameprefix, "MyName"},
        {keys::namenumber, true},     {keys::reelname, "MyReel"},
        {keys::plusoriginal, true},   {keys::TCoffset, "00:00:00:00"},
        {keys::TCoffsetDirection, 0},
    };
}

bool isExistingFile(const ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return false;
    const QString path = QString::fromStdString(it->get<std::string>());
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The settings are one flat object of a few dozen members; room to spare, but a file
// beyond this is not one the program wrote.
constexpr JsonLimits kSettingsLimits{1 << 20, 4, 1000};

// Every setting is a string, a number or an on-off value. A nested value is none the program
// reads, and written back indented it could grow without bound, so it is dropped.
void keepPlainValues(ordered_json& record) {
    for (auto it = record.begin(); it != record.end();) {
        if (it->is_structured())
            it = record.erase(it);
        else
            ++it;
    }
}

// Notes go to standard error: standard output carries only what a command line was asked.
void say(const char* text) {
    std::cerr << text << std::endl;
}

} // namespace

Prefs::Prefs() {
    m_data[keys::version] = REELVANE_VERSION;
}

QString Prefs::dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString Prefs::settingsFile() {
    return dataFolder() + "/preferences.json";
}

void Prefs::loadprefs() {
    load(true);
}

void Prefs::loadprefsReadOnly() {
    load(false);
}

void Prefs::load(bool write) {
    const QString folder = dataFolder();
    m_data[keys::prefpath] = folder.toStdString();
    if (write && !QFileInfo(folder).isDir())
        say(QDir().mkpath(folder) ? "succes" : "mkdir settingsfolder failed");

    auto stored = readJsonObject(settingsFile(), kSettingsLimits);
    if (stored) {
        m_data = std::move(*stored);
        keepPlainValues(m_data);
        // Set before any reset, so reset tool paths and the rewritten file name the
        // folder in use, not one the file remembers from another machine or account.
        m_data[keys::prefpath] = folder.toStdString();
    } else {
        resetValuesInMemory();
        if (write)
            saveprefs();
    }

    const auto version = m_data.find(keys::version);
    if (version == m_data.end() || !version->is_string() ||
        version->get<std::string>() != REELVANE_VERSION) {
        resetValuesInMemory();
        if (!write)
            return;
        saveprefs();
        if (QCoreApplication::instance())
            updateBuildSettings(QCoreApplication::applicationDirPath(), REELVANE_VERSION);
    } else {
        // A file of this version may still lack keys (edited by hand, or written by a
        // build that knew fewer): complete it so no reader meets a missing key.
        const ToolPaths tools =
            resetToolPaths(QSysInfo::kernelType(), folder, systemExecutableFinder());
        if (!m_data.contains(keys::FFmpeg))
            m_data[keys::FFmpeg] = tools.ffmpeg.toStdString();
        if (!m_data.contains(keys::FFprobe))
            m_data[keys::FFprobe] = tools.ffprobe.toStdString();
        for (const auto& [key, value] : resetValues()) {
            if (m_data.contains(key))
                continue;
            // A missing text-field key is an empty field, as the window has always bound
            // it; everything else takes its reset value.
            const bool textField =
                std::string(key) == keys::nameprefix || std::string(key) == keys::reelname;
            m_data[key] = textField ? ordered_json("") : value;
        }
    }
    m_data[keys::prefpath] = folder.toStdString();
}

void Prefs::refreshprefs() {
    resetValuesInMemory();
    saveprefs();
}

void Prefs::resetValuesInMemory() {
    if (!isExistingFile(m_data, keys::FFmpeg) || !isExistingFile(m_data, keys::FFprobe)) {
        QString prefpath = str(keys::prefpath);
        if (prefpath.isEmpty())
            prefpath = dataFolder();
        const ToolPaths tools =
            resetToolPaths(QSysInfo::kernelType(), prefpath, systemExecutableFinder());
        m_data[keys::FFmpeg] = tools.ffmpeg.toStdString();
        m_data[keys::FFprobe] = tools.ffprobe.toStdString();
    }
    for (const auto& [key, value] : resetValues())
        m_data[key] = value;
}

bool Prefs::saveprefs() {
    say("SAVING");
    return writeJsonFile(settingsFile(), m_data);
}

std::optional<QString> Prefs::saveProblem() {
    const QString file = settingsFile();
    const QFileInfo folder(dataFolder());
    if (!folder.isDir())
        return "the folder " + QDir::toNativeSeparators(folder.filePath()) + " does not exist";
    const QFileInfo existing(file);
    if (existing.isDir())
        return QDir::toNativeSeparators(file) + " is a folder";
    if (existing.exists() && !existing.isFile())
        return QDir::toNativeSeparators(file) + " is not a file";
    if (existing.exists() && !existing.isWritable())
        return QDir::toNativeSeparators(file) + " is read-only";
    // Saving writes a new file next to the old one and renames it, so the folder must
    // take new files.
    QSaveFile probe(file);
    if (!probe.open(QIODevice::WriteOnly))
        return QDir::toNativeSeparators(file) + " cannot be written: " + probe.errorString();
    probe.cancelWriting();
    return std::nullopt;
}

bool Prefs::has(const QString& key) const {
    return m_data.contains(key8(key));
}

QString Prefs::str(const QString& key) const {
    const auto it = m_data.find(key8(key));
    if (it == m_data.end())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number())
        return QString::fromStdString(it->dump());
    return QString();
}

int Prefs::integer(const QString& key) const {
    const auto it = m_data.find(key8(key));
    if (it == m_data.end())
        return 0;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer() || it->is_number_float()) {
        const double value = it->get<double>();
        if (value >= std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (value <= std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return static_cast<int>(value);
    }
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>()).trimmed().toInt();
    return 0;
}

bool Prefs::on(const QString& key) const {
    const auto it = m_data.find(key8(key));
    if (it == m_data.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number())
        return it->get<double>() != 0.0;
    return false;
}

void Prefs::set(const QString& key, const QString& value) {
    m_data[key8(key)] = value.toStdString();
}

void Prefs::set(const QString& key, int value) {
    m_data[key8(key)] = value;
}

void Prefs::setBool(const QString& key, bool value) {
    m_data[key8(key)] = value;
}
