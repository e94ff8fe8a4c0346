#include "ffmpeg/platformname.h"

#include <QSysInfo>

QString platformName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty())
        kernel[0] = kernel[0].toUpper();
    return kernel;
#endif
}

bool isMacPlatform(const QString& name) {
    return name.toLower().contains("darwin");
}

bool isWindowsPlatform(const QString& name) {
    return name.toLower().contains("windows");
}
