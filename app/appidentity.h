#pragma once

#include "version.h"

#include <QCoreApplication>

// The names the settings folder is found by, the same for the window and the command line.
inline void nameApplication() {
    QCoreApplication::setApplicationName("Reelvane");
    QCoreApplication::setOrganizationName("Orlo");
    QCoreApplication::setApplicationVersion(REELVANE_VERSION);
}
