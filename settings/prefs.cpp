#include "settings/prefs.h"

#include "settings/buildsettings.h"
#include "settings/jsonfile.h"
#include "settings/keys.h"
#include "settings/settings.h"
#include "settings/toolpaths.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// Reset values in the order a reset sets them, from the one declaration of the keys.
std::vector<std::pair<const char*, ordered_json>> resetValues() {
    std::vector<std::pair<const char*, ordered_json>> values;
    for (const SettingField& field : settingFields())
        if (field.inResetTable)
            values.emplace_back(field.key, field.reset);
    return values;
}

bool isExistingFile(const ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return false;
    const QString path = QString::fromStdString(it->get<std::string>());
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The program writes one flat object, but values it does not know (of any shape) are kept
// and written back as they were. Beyond these bounds a file is none a person or a program
// wrote as settings: it is set aside and replaced.
constexpr JsonLimits kSettingsLimits{1 << 20, 64, 100000};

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
        // Set before any reset, so reset tool paths and the rewritten file name the
        // folder in use, not one the file remembers from another machine or account.
        m_data[keys::prefpath] = folder.toStdString();
    } else {
        const bool existed = QFileInfo::exists(settingsFile());
        resetValuesInMemory();
        if (write) {
            if (existed)
                keepOldFile("it could not be read as settings");
            saveprefs();
        }
    }

    const auto version = m_data.find(keys::version);
    if (version == m_data.end() || !version->is_string() ||
        version->get<std::string>() != REELVANE_VERSION) {
        const bool fromFile = stored.has_value();
        resetValuesInMemory();
        if (!write)
            return;
        if (fromFile)
            keepOldFile("it was written by another version");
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

void Prefs::keepOldFile(const QString& why) {
    // The user's settings are never lost without a trace: the old file stays beside the new.
    const QString backup = settingsFile() + ".bak";
    QFile::remove(backup);
    if (QFile::copy(settingsFile(), backup))
        m_resetNote = QString("The settings were reset to their defaults: %1. The old file is "
                              "kept as %2")
                          .arg(why, QDir::toNativeSeparators(backup));
    else
        m_resetNote = QString("The settings were reset to their defaults: %1. The old file "
                              "could not be kept")
                          .arg(why);
    say(m_resetNote.toLocal8Bit().constData());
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
