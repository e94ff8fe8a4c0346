#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// One member as a ZIP archive's central directory records it.
struct ZipDirectoryEntry {
    QString name;
    quint32 externalAttributes = 0; // upper 16 bits: Unix mode; low byte: DOS attributes
};

// The central directory of the ZIP archive at `path`, in its order (ZIP64 included). The
// archive reader used for extraction makes a mode up for members that carry no Unix bits;
// this is where the bits as written can be seen. Empty, with `error`, when the file is not a
// readable ZIP archive.
std::optional<std::vector<ZipDirectoryEntry>> readZipDirectory(const QString& path,
                                                               QString* error = nullptr);
