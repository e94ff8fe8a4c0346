#include "settings/buildsettings.h"

#include "settings/jsonfile.h"

#include <QDir>
#include <QFileInfo>

QString buildSettingsFile(const QString& codeFolder) {
    return QDir::cleanPath(codeFolder + "/../../../build/settings/base.json");
}

bool updateBuildSettings(const QString& codeFolder, const QString& version) {
    if (codeFolder.isEmpty())
        return false;
    const QString path = buildSettingsFile(codeFolder);
    if (!QFileInfo(path).isFile())
        return false;
    auto object = readJsonObject(path);
    if (!object)
        return false;
    (*object)["version"] = version.toStdString();
    return writeJsonFile(path, *object);
}
