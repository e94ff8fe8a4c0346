/*
 * Finds transport stream files that run on from one another and hands such a run to FFmpeg as a
 * single input. Before probing, findByteContinuations marks the later files of a run, and
 * byteListText, writeByteList and byteJoinUrl turn its paths into a list file and a URL. Once
 * records exist, byteParts and byteHead walk their continuesBytes flags forward and back, so a
 * recording's records must stay next to each other, in order.
 */
#include "clips/bytejoin.h"

#include "clips/clippath.h"
#include "clips/mdpm.h"
#include "clips/tscontinue.h"

#include <QFileInfo>
#include <QSaveFile>

std::vector<bool> findByteContinuations(const QStringList& paths) {
    std::vector<bool> continues(static_cast<std::size_t>(paths.size()), false);
    for (int i = 1; i < paths.size(); ++i) {
        const QString& previous = paths.at(i - 1);
        const QString& next = paths.at(i);
        if (!mdpm::isTransportStreamName(previous) || !mdpm::isTransportStreamName(next) ||
            clippath::folderOf(previous) != clippath::folderOf(next))
            continue;
        continues[static_cast<std::size_t>(i)] = tscontinue::fileMismatch(previous, next).isEmpty();
    }
    return continues;
}

std::optional<QString> byteListText(const QStringList& paths) {
    QString text;
    for (const QString& path : paths) {
        if (path.contains('\n') || path.contains('\r'))
            return std::nullopt;
        // FFmpeg reads each line as one token: inside single quotes all is literal but the
        // quote itself, written as '\''. "file:" keeps a name with a ':' from reading as a
        // protocol.
        QString quoted = QFileInfo(path).absoluteFilePath();
        quoted.replace("'", "'\\''");
        text += "file:'" + quoted + "'\n";
    }
    return text;
}

QString writeByteList(const QString& listFile, const QString& text) {
    QSaveFile file(listFile);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A failed write needs no test here: QSaveFile remembers it, and commit() then fails and
    // leaves any earlier list in place.
    file.write(text.toUtf8());
    return file.commit() ? QString() : file.errorString();
}

QString byteJoinUrl(const QString& listFile) {
    return "concatf:" + listFile;
}

std::vector<std::size_t> byteParts(const Cliplist& list, std::size_t first) {
    std::vector<std::size_t> parts;
    for (std::size_t k = first + 1; k < list.size() && list[k].continuesBytes; ++k)
        parts.push_back(k);
    return parts;
}

std::optional<std::size_t> byteHead(const Cliplist& list, std::size_t index) {
    if (index >= list.size() || !list[index].continuesBytes)
        return std::nullopt;
    std::size_t k = index;
    // With flags 0, 1, 1 and index 2 this stops at 0. A flag still set at record 0 means the list
    // holds no head for these parts, hence none below.
    while (k > 0 && list[k].continuesBytes)
        --k;
    return list[k].continuesBytes ? std::nullopt : std::optional<std::size_t>(k);
}

QString byteJoinNote(const Cliplist& list, std::size_t index) {
    const std::optional<std::size_t> head = byteHead(list, index);
    if (!head)
        return QString();
    return "joined to " + list[*head].fn + ": its transport stream continues";
}
