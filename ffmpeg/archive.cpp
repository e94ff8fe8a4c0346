/*
 * Reads archives through libarchive: one part lists a ZIP's members and extracts one with its Unix
 * permission bits, the other writes the matching files of an archive into a single folder. Both
 * walk the headers forward with a reader from openReader and pass a regular file's data to
 * writeEntry, which replaces the destination only once all data is written. The ZIP's constructor
 * gathers names and modes; extract opens the archive again and finds the member by its position in
 * that list, so the archive must stay unchanged in between.
 */
#include "ffmpeg/archive.h"

#include "ffmpeg/zipdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <iostream>
#include <memory>
#include <optional>

namespace {

// archive_read_free also closes the archive, so every early return releases the file.
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// Opens `path` for reading; a seekable ZIP reader takes the external attributes from the
// central directory, where the permission bits live.
Reader openReader(const QString& path, bool zipOnly, QString* error) {
    Reader reader(archive_read_new());
    if (zipOnly) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_all(reader.get());
        archive_read_support_filter_all(reader.get());
    }
#ifdef Q_OS_WIN
    const int rc = archive_read_open_filename_w(
        reader.get(), reinterpret_cast<const wchar_t*>(path.utf16()), 64 * 1024);
#else
    // The encoded name is a temporary that lives until the end of this statement, long enough for
    // the call.
    const int rc =
        archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024);
#endif
    if (rc != ARCHIVE_OK) {
        // The message belongs to the reader, so it is copied before returning frees the reader.
        if (error)
            *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
        return nullptr;
    }
    return reader;
}

// A header was read (possibly with a warning, such as an unconvertible name).
bool isHeader(int rc) {
    return rc == ARCHIVE_OK || rc == ARCHIVE_WARN;
}

// Falls back to the local encoding when the name has no UTF-8 form, and to an empty string when
// there is no name at all.
QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* local = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(local);
    return QString();
}

// Mapped bit by bit because Qt's flags do not have the octal values. 0755 becomes everything for
// the owner, read and execute for group and others.
QFileDevice::Permissions toPermissions(unsigned mode) {
    QFileDevice::Permissions p;
    if (mode & 0400)
        p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        p |= QFileDevice::ReadGroup;
    if (mode & 0020)
        p |= QFileDevice::WriteGroup;
    if (mode & 0010)
        p |= QFileDevice::ExeGroup;
    if (mode & 0004)
        p |= QFileDevice::ReadOther;
    if (mode & 0002)
        p |= QFileDevice::WriteOther;
    if (mode & 0001)
        p |= QFileDevice::ExeOther;
    return p;
}

// Writes the current entry's data to `destFile` atomically and applies the permission bits
// `perm` when there are any (set-id and sticky bits are never carried over from a download).
bool writeEntry(archive* reader, const std::optional<unsigned>& perm, const QString& destFile,
                QString* error) {
    // QSaveFile collects the data in a temporary file and drops it unless commit is reached, so a
    // failed return leaves an earlier `destFile` as it was.
    QSaveFile out(destFile);
    // Unbuffered: a write the disk refuses fails there, not silently in the last flush.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = destFile + ": " + out.errorString();
        return false;
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int rc = archive_read_data_block(reader, &block, &size, &offset);
        if (rc == ARCHIVE_EOF)
            break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            if (error)
                *error = QString::fromLocal8Bit(archive_error_string(reader));
            out.cancelWriting();
            return false;
        }
        // After 4096 bytes written, a block at offset 8192 means 4096 bytes are skipped, so that
        // the data lands at its own offset.
        if (offset > written) { // a sparse hole
            if (!out.seek(offset)) {
                if (error)
                    *error = destFile + ": " + out.errorString();
                return false;
            }
        }
        if (out.write(static_cast<const char*>(block), qint64(size)) != qint64(size)) {
            if (error)
                *error = destFile + ": " + out.errorString();
            out.cancelWriting();
            return false;
        }
        written = offset + la_int64_t(size);
    }
    if (!out.commit()) {
        if (error)
            *error = destFile + ": " + out.errorString();
        return false;
    }
    // Done after the commit, which puts the new file in place. With no mode, or one whose low nine
    // bits are all 0, the file keeps the permissions it was created with.
    if (perm && (*perm & 0777u) != 0)
        QFile::setPermissions(destFile, toPermissions(*perm & 0777u));
    return true;
}

// Takes both kinds of slash: "a\b/c.exe" gives "c.exe". A path ending in a slash gives an empty
// name.
QString baseName(const QString& entryPath) {
    QString name = entryPath;
    name.replace('\\', '/');
    return name.mid(name.lastIndexOf('/') + 1);
}

// "./tool.exe" counts as top level, "bin/tool.exe" does not.
bool isTopLevel(const QString& entryPath) {
    QString name = entryPath;
    name.replace('\\', '/');
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    return !name.contains('/');
}

} // namespace

ZipFileWithPermissions::ZipFileWithPermissions(const QString& path) : m_path(path) {
    Reader reader = openReader(path, true, &m_error);
    if (!reader) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("cannot open ") + path;
        return;
    }
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    // Every header adds a name, folders and nameless entries included, so a position in m_names is
    // also the header's position in the archive. extract relies on this.
    while (isHeader(rc = archive_read_next_header(reader.get(), &entry)))
        m_names << entryName(entry);
    if (rc != ARCHIVE_EOF) {
        m_error = QString::fromLocal8Bit(archive_error_string(reader.get()));
        return;
    }
    // The reader above invents a mode from DOS attributes; the directory has the real bits.
    QString why;
    // A directory that cannot be read does not make the object invalid: m_directoryRead stays
    // false and extract uses the reader's modes.
    const auto directory = readZipDirectory(path, &why);
    if (!directory) {
        std::cout << "permission bits as the extractor reads them: " << why.toStdString()
                  << std::endl;
        return;
    }
    m_directoryRead = true;
    for (const ZipDirectoryEntry& e : *directory) {
        // The upper 16 bits hold the Unix mode: 0x81ED0000 gives 0100755, which writeEntry cuts to
        // 0755. The remove matters for duplicates, as a last occurrence without Unix bits must not
        // inherit an earlier one's.
        if ((e.externalAttributes >> 16) != 0)
            m_unixModes.insert(e.name, e.externalAttributes >> 16);
        else
            m_unixModes.remove(e.name);
    }
}

bool ZipFileWithPermissions::extract(const QString& member, const QString& destFile,
                                     QString* error) const {
    const int target = m_names.lastIndexOf(member);
    if (target < 0) {
        if (error)
            *error = QStringLiteral("no member ") + member;
        return false;
    }
    Reader reader = openReader(m_path, true, error);
    if (!reader)
        return false;
    archive_entry* entry = nullptr;
    // The reader only goes forward, so headers are counted up to the target. Comparing names
    // instead would stop at the first duplicate rather than the last.
    for (int index = 0; isHeader(archive_read_next_header(reader.get(), &entry)); ++index) {
        if (index != target)
            continue;
        if (archive_entry_filetype(entry) != AE_IFREG) {
            if (error)
                *error = member + QStringLiteral(" is not a file");
            return false;
        }
        // Stays empty when the directory was read but has no Unix bits for the member; writeEntry
        // then sets no permissions.
        std::optional<unsigned> mode;
        if (!m_directoryRead)
            mode = unsigned(archive_entry_perm(entry));
        else if (m_unixModes.contains(member))
            mode = m_unixModes.value(member);
        return writeEntry(reader.get(), mode, destFile, error);
    }
    // Reached when the headers end or fail before the target's position.
    if (error)
        *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
    return false;
}

bool wildcardMatch(const QString& pattern, const QString& name) {
    // Iterative matcher with one backtrack point for the last "*".
    int p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || pattern[p].toLower() == name[n].toLower())) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes nothing; `mark` is where the name goes on after what it has
            // taken so far.
            star = p++;
            mark = n;
        } else if (star >= 0) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // For "*.exe" and "a.b.exe" the first dot fails at "b", and the star grows until it
            // holds "a.b".
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "ff*" accepts "ff".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

FlatExtraction extractFlat(const QString& archivePath, const QString& destFolder,
                           const QStringList& patterns, bool recursive) {
    FlatExtraction result;
    Reader reader = openReader(archivePath, false, &result.error);
    if (!reader) {
        if (result.error.isEmpty())
            result.error = QStringLiteral("cannot open ") + archivePath;
        return result;
    }
    // Made only after the archive has opened, so a failure to open it leaves no new folder behind.
    if (!QDir().mkpath(destFolder)) {
        result.error = QStringLiteral("cannot create ") + destFolder;
        return result;
    }
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    while (isHeader(rc = archive_read_next_header(reader.get(), &entry))) {
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        const QString path = entryName(entry);
        const QString name = baseName(path);
        // These names would stand for a folder, not for a file in `destFolder`.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!recursive && !isTopLevel(path))
            continue;
        bool wanted = false;
        // An empty pattern list selects nothing.
        for (const QString& pattern : patterns)
            wanted = wanted || wildcardMatch(pattern, name);
        if (!wanted)
            continue;
        const QString dest = QDir(destFolder).filePath(name);
        // The first failed write ends the extraction; files written before it stay on disk and in
        // `written`. Two entries with the same base name share one destination, and its path is
        // then listed twice.
        if (!writeEntry(reader.get(), unsigned(archive_entry_perm(entry)), dest, &result.error))
            return result;
        result.written << dest;
    }
    // The loop also ends on a damaged header, and only the end of the archive counts as success.
    if (rc != ARCHIVE_EOF)
        result.error = QString::fromLocal8Bit(archive_error_string(reader.get()));
    return result;
}
