#pragma once

#include <QString>

// The ASC's public reference tool for ASC MHL histories, from the shared tools folder beside
// the project; tests skip when it is absent.
namespace ascmhl {

// The tool's path, or "" when it is not there.
QString tool();

struct Result {
    int exitCode = -1;
    QString output; // what it printed, both streams
};

// Copies `folder` and runs `ascmhl create -h xxh64` on the copy: exit 0 when every file
// the history names is there and verifies. The folder itself is left as it is.
Result createOnCopy(const QString& folder);

} // namespace ascmhl
