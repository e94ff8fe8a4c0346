#include "render/jobcount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <set>

#if defined(Q_OS_LINUX)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#include <winioctl.h>
#endif

int defaultJobs() {
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

namespace {
#if defined(Q_OS_LINUX)
// The kernel's word for the disk that holds `blockFolder` (a /sys block device folder); a
// partition's queue is its disk's.
std::optional<bool> rotationalOf(const QString& blockFolder) {
    QDir dir(blockFolder);
    if (!QFileInfo::exists(dir.filePath("queue/rotational")) &&
        QFileInfo::exists(dir.filePath("partition")))
        dir.cdUp();
    QFile flag(dir.filePath("queue/rotational"));
    if (!flag.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray value = flag.readAll().trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}
#endif
} // namespace

std::optional<bool> onSpinningDisk(const QString& path) {
#if defined(Q_OS_LINUX)
    // A folder still to be made (a copy being written) lies on the disk of the nearest one
    // that is there.
    QString there = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    while (::stat(QFile::encodeName(there).constData(), &st) != 0) {
        const QString up = QFileInfo(there).path();
        if (up == there)
            return std::nullopt;
        there = up;
    }
    const QString byNumber =
        QString("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    QString folder = QFileInfo(byNumber).canonicalFilePath();
    if (folder.isEmpty()) {
        // File systems that number their own devices (btrfs, overlays): the mounted device.
        const QByteArray device = QStorageInfo(there).device();
        if (!device.startsWith("/dev/"))
            return std::nullopt;
        folder = QFileInfo("/sys/class/block/" + QFileInfo(QString::fromLocal8Bit(device))
                                                      .canonicalFilePath()
                                                      .section('/', -1))
                     .canonicalFilePath();
        if (folder.isEmpty())
            return std::nullopt;
    }
    return rotationalOf(folder);
#elif defined(Q_OS_WIN)
    // The volume's own answer to whether reading it costs seeks.
    const QString root = QStorageInfo(path).rootPath();
    if (root.size() < 2 || root[1] != QLatin1Char(':'))
        return std::nullopt; // a share: the server's disks are not ours to ask about
    const std::wstring volume = L"\\\\.\\" + root.left(2).toStdWString();
    HANDLE handle = CreateFileW(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR answer{};
    DWORD bytes = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                    &answer, sizeof answer, &bytes, nullptr);
    CloseHandle(handle);
    if (!ok || bytes < sizeof answer)
        return std::nullopt;
    return answer.IncursSeekPenalty != FALSE;
#else
    Q_UNUSED(path);
    return std::nullopt;
#endif
}

JobChoice chooseJobs(int asked, const QStringList& sources,
                     const std::function<std::optional<bool>(const QString&)>& spinning) {
    JobChoice choice;
    // A number the user gave is theirs: they may know the disk better than it says (virtual
    // disks often call themselves spinning).
    if (asked > 0) {
        choice.jobs = asked;
        return choice;
    }
    choice.jobs = defaultJobs();
    if (choice.jobs == 1)
        return choice;
    // One question per folder: a card's clips share their disk.
    std::set<QString> folders;
    for (const QString& source : sources) {
        const QString folder = QFileInfo(source).absolutePath();
        if (!folders.insert(folder).second)
            continue;
        if (spinning(folder).value_or(false)) {
            choice.note = QString("One output at a time, not %1: %2 is on a spinning disk, which "
                                  "reads one file at a time fastest (a number of outputs at "
                                  "once set by hand is kept)")
                              .arg(choice.jobs)
                              .arg(QDir::toNativeSeparators(folder));
            choice.jobs = 1;
            return choice;
        }
    }
    return choice;
}
