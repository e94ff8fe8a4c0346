#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Archive reading on libarchive: ZIP members with their permission bits, and the flat
// extraction the Windows install uses for its 7z fallback.

// A ZIP reader whose extraction restores a member's permission bits from its external
// attributes, so an executable stays executable. A member without Unix bits there (made on
// Windows) keeps the permissions a new file gets: its DOS attributes are not turned into a
// mode, so a read-only flag never makes the tool read-only.
class ZipFileWithPermissions {
public:
    explicit ZipFileWithPermissions(const QString& path);

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Member names in archive order.
    const QStringList& namelist() const { return m_names; }

    // Writes the contents of `member` (its last occurrence) to `destFile`, replacing any
    // earlier file, then sets the member's permission bits. False, with `error`, on failure;
    // nothing is left at `destFile` then unless it was there before.
    bool extract(const QString& member, const QString& destFile, QString* error = nullptr) const;

private:
    QString m_path;
    QStringList m_names;
    QHash<QString, unsigned> m_unixModes; // by name, last occurrence; absent: no Unix bits
    bool m_directoryRead = false;         // else the reader's own idea of the modes is all there is
    QString m_error;
};

// Whether a file name matches a wildcard pattern ("*" any run, "?" one character),
// ignoring case as Windows does.
bool wildcardMatch(const QString& pattern, const QString& name);

struct FlatExtraction {
    QStringList written; // paths of the files written
    QString error;       // "" on success
};

// Extracts every file of the archive at `archivePath` (any format libarchive reads) whose
// name matches one of `patterns` into `destFolder`, without its folders: at any depth with
// `recursive`, else only from the top level. A later file of the same name replaces an
// earlier one. Creates `destFolder` when missing.
FlatExtraction extractFlat(const QString& archivePath, const QString& destFolder,
                           const QStringList& patterns, bool recursive);
