#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The program's temporary folders ("reelvane-XXXXXX" and "reelvane-names-XXXXXX" in the
// system's temporary folder) hold a lock file while their run lives, so a later run can tell
// a folder in use from one a killed run left behind.
inline constexpr const char* kTempFolderMark = "owner.lock";

// Takes the mark of `folder`; empty when it cannot be made (the folder then reads as left
// behind once it is old).
std::unique_ptr<QLockFile> markTempFolderInUse(const QString& folder);
