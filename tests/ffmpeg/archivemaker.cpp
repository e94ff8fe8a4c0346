/*
 * Makes the input files for archive tests: whole archives through libarchive, a ZIP entry
 * rewritten to look made on Windows, and plain files with a chosen mode. markMadeOnWindows() edits
 * a finished ZIP in place, so it has to come after write().
 */
#include "archivemaker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

namespace archivemaker {

// Any format other than "7z" gives a ZIP. The first error ends the loop and is the one returned,
// and its text is copied before the archive that owns it is freed.
QString write(const QString& path, const QString& format, const QList<Member>& members) {
    archive* a = archive_write_new();
    if (format == QLatin1String("7z"))
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    QString error;
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        error = QString::fromLocal8Bit(archive_error_string(a));
        archive_write_free(a);
        return error;
    }
    for (const Member& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, m.name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, mode_t(m.mode));
        // The size belongs to the header, so it is set before the header is written.
        archive_entry_set_size(entry, m.data.size());
        if (archive_write_header(a, entry) != ARCHIVE_OK ||
            archive_write_data(a, m.data.constData(), size_t(m.data.size())) != m.data.size())
            error = QString::fromLocal8Bit(archive_error_string(a));
        archive_entry_free(entry);
        if (!error.isEmpty())
            break;
    }
    // Closing writes what follows the members, such as a ZIP's central directory, so it can fail
    // even when each member went well. An earlier error is kept.
    if (archive_write_close(a) != ARCHIVE_OK && error.isEmpty())
        error = QString::fromLocal8Bit(archive_error_string(a));
    archive_write_free(a);
    return error;
}

QString markMadeOnWindows(const QString& path, const QString& member, quint8 dosAttributes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    QByteArray bytes = file.readAll();
    const QByteArray name = member.toUtf8();
    bool found = false;
    // Central directory headers: signature, made-by at 4, name length at 28, external
    // attributes at 38, the name at 46.
    for (int at = bytes.indexOf("PK\x01\x02"); at >= 0 && at + 46 <= bytes.size();
         at = bytes.indexOf("PK\x01\x02", at + 4)) {
        // Little-endian, low byte first: "bin/ffmpeg.exe" is stored as 14, 0. The quint8 casts
        // keep bytes from 0x80 up from turning negative where char is signed.
        const int length = quint8(bytes[at + 28]) | quint8(bytes[at + 29]) << 8;
        if (bytes.mid(at + 46, length) != name)
            continue;
        bytes[at + 5] = 0; // MS-DOS
        bytes[at + 38] = char(dosAttributes);
        // The upper two of these bytes hold the Unix mode; left in place, they would still carry
        // the mode given to write().
        bytes[at + 39] = bytes[at + 40] = bytes[at + 41] = 0;
        found = true;
    }
    if (!found)
        return "no member " + member;
    // readAll() left the position at the end, where a write would append a second copy. The length
    // has not changed, so the old bytes are overwritten exactly.
    file.seek(0);
    return file.write(bytes) == bytes.size() ? QString() : file.errorString();
}

bool writeFile(const QString& path, const QByteArray& data, int mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    // Owner, group and others in the order of QFileDevice's flags (4 bits per class).
    QFile::Permissions permissions;
    const QFile::Permission bits[3][3] = {{QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner},
                                          {QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup},
                                          {QFile::ReadOther, QFile::WriteOther, QFile::ExeOther}};
    // The mask walks from owner read down to others' execute: for who 1 and what 2, 0400 >> 5 is
    // 010, the group's execute bit.
    for (int who = 0; who < 3; ++who)
        for (int what = 0; what < 3; ++what)
            if (mode & (0400 >> (3 * who + what)))
                permissions |= bits[who][what];
    if (permissions & QFile::ReadOwner)
        permissions |= QFile::ReadUser;
    if (permissions & QFile::WriteOwner)
        permissions |= QFile::WriteUser;
    if (permissions & QFile::ExeOwner)
        permissions |= QFile::ExeUser;
    return QFile::setPermissions(path, permissions);
}

} // namespace archivemaker
