// Systems without the POSIX calls: plain Qt files. A copy is synced through the system's own
// flush, and times are kept to the millisecond, as Qt sets them.
#include "offload/rawfile.h"

#include "render/filesync.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {
// The handle holds a pointer to a QFile on the heap, owned by the RawFile and deleted in close();
// -1 stands for none.
QFile* file(qintptr handle) {
    return reinterpret_cast<QFile*>(handle);
}
} // namespace

RawFile::~RawFile() {
    close();
}

void RawFile::fail(const QString& what) {
    m_error = QString("%1 %2: %3")
                  .arg(what, m_path,
                       m_handle >= 0 ? file(m_handle)->errorString() : QString("cannot open"));
}

bool RawFile::openRead(const QString& path) {
    close();
    m_path = path;
    auto* opened = new QFile(path);
    m_handle = reinterpret_cast<qintptr>(opened);
    if (!opened->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The message comes from the QFile, so it is taken before close() deletes it; the text in
        // m_error outlives it.
        fail("cannot open");
        close();
        return false;
    }
    return true;
}

bool RawFile::openWrite(const QString& path) {
    close();
    m_path = path;
    auto* opened = new QFile(path);
    m_handle = reinterpret_cast<qintptr>(opened);
    // Unbuffered, so QFile holds back no data of its own when sync() flushes the file by its path.
    if (!opened->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail("cannot create");
        close();
        return false;
    }
    return true;
}

qint64 RawFile::read(char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        // Asks again after a short read, so the caller gets fewer bytes than wanted only at the
        // end of the file.
        const qint64 got = file(m_handle)->read(data + done, size - done);
        if (got < 0) {
            fail("cannot read");
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool RawFile::write(const char* data, qint64 size) {
    // A partial write counts as a failure too, and is not continued.
    if (file(m_handle)->write(data, size) != size) {
        fail("cannot write");
        return false;
    }
    return true;
}

bool RawFile::sync() {
    // An empty answer means success; otherwise it is the whole message and replaces m_error
    // without passing through fail().
    const QString why = syncFileToDisk(m_path);
    if (!why.isEmpty())
        m_error = why;
    return why.isEmpty();
}

void RawFile::dropCache() {}

bool RawFile::copyTimesFrom(const QString& source) {
    const QDateTime modified = QFileInfo(source).lastModified();
    // Needs the file still open, and only the modification time is set here, not the access time.
    if (!file(m_handle)->setFileTime(modified, QFileDevice::FileModificationTime)) {
        fail("cannot set the modification time of");
        return false;
    }
    return true;
}

void RawFile::close() {
    // Deleting the QFile also closes it. Resetting the handle lets the destructor call this again
    // after an explicit close.
    if (m_handle >= 0)
        delete file(m_handle);
    m_handle = -1;
}

bool copyFolderTimes(const QString& source, const QString& folder) {
    QFile dir(folder);
    return dir.open(QIODevice::ReadOnly) &&
           dir.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
}
