#pragma once

#include <QString>
#include <QtGlobal>

// A file read or written in large blocks straight through the system's calls, with the few
// platform requests an offload needs: reading a card sequentially, writing a copy to the disk
// and dropping it from the cache, so that reading it back reads the drive, not memory.
class RawFile {
public:
    RawFile() = default;
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Opens for reading, told it will be read from start to end.
    bool openRead(const QString& path);
    // Creates the file, or empties it.
    bool openWrite(const QString& path);

    // Reads up to `size` bytes (fewer only at the end): the count, or -1.
    qint64 read(char* data, qint64 size);
    bool write(const char* data, qint64 size);

    // Writes the file's content to the disk and waits for it.
    bool sync();
    // Asks the system to forget the cached content, so the next read comes from the drive.
    void dropCache();
    // Gives the file the modification (and access) time of `source`, to the nanosecond where
    // the system keeps that.
    bool copyTimesFrom(const QString& source);

    void close();
    // The last failure in words, naming the file.
    QString error() const { return m_error; }

private:
    void fail(const QString& what);
    QString m_path;
    QString m_error;
    qintptr m_handle = -1;
};

// Gives a folder the modification time of another; false when it cannot.
bool copyFolderTimes(const QString& source, const QString& folder);
