#pragma once

#include <QString>

// The name of the system the program runs on, in the form the tool locator compares:
// "Darwin" on macOS, "Windows" on Windows, else the kernel type with a capital ("Linux").
QString platformName();

// Case-insensitive tests on a platform name; the locator takes the name as a value so
// tests can run the procedures of other systems.
bool isMacPlatform(const QString& name);
bool isWindowsPlatform(const QString& name);
