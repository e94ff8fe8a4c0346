#pragma once

#include <QString>

// The build settings file of a development tree: "build/settings/base.json" three folders
// above `codeFolder` (the folder holding the program).
QString buildSettingsFile(const QString& codeFolder);

// Stamps `version` into that file. Only touches a file that exists and holds a JSON
// object; every failure is silent (returns false).
bool updateBuildSettings(const QString& codeFolder, const QString& version);
