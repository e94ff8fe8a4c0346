#pragma once

#include <QString>

// Finds a file of the program's resource folder ("themes", "style.css", "manual.pdf",
// the extractor) wherever the program runs from: the build tree, a Windows folder, a macOS
// bundle or a Linux prefix. Returns "" when the name is not found.
QString resourcePath(const QString& name);

// The folder searched first; tests and packaging may point it elsewhere.
QString resourceFolder();
