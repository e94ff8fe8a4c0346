#include "faketool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace faketool {

QString program() {
    return QStringLiteral(REELVANE_FAKETOOL);
}

QByteArray bytes() {
    QFile file(program());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString install(const QString& path, const std::optional<Behaviour>& behaviour) {
    QString target = path;
#ifdef Q_OS_WIN
    if (!target.endsWith(".exe", Qt::CaseInsensitive))
        target += ".exe";
#endif
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(program(), target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ReadOwner);
    const QString specPath = target + ".json";
    QFile::remove(specPath);
    if (!behaviour)
        return target;

    nlohmann::json orders;
    orders["stdout"] = behaviour->out.toStdString();
    if (behaviour->err)
        orders["stderr"] = behaviour->err->toStdString();
    orders["exit"] = behaviour->exitCode;
    orders["sleep_ms"] = behaviour->sleepMs;
    orders["ignore_terminate"] = behaviour->ignoreTerminate;
    if (!behaviour->run.isEmpty()) {
        auto& run = orders["run"] = nlohmann::json::array();
        for (const QString& part : behaviour->run)
            run.push_back(part.toStdString());
        orders["run_when_last_ends_with"] = behaviour->runWhenLastEndsWith.toStdString();
    }
    QFile file(specPath);
    const QByteArray text = QByteArray::fromStdString(orders.dump(2));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return target;
}

} // namespace faketool
