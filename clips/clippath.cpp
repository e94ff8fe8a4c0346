#include "clips/clippath.h"

namespace clippath {

namespace {

int lastSeparator(const QString& path) {
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
#else
    return path.lastIndexOf('/');
#endif
}

// Index of the dot that starts the extension in `name`, or -1.
int extensionDot(const QString& name) {
    const int dot = name.lastIndexOf('.');
    if (dot <= 0)
        return -1;
    for (int i = 0; i < dot; ++i)
        if (name[i] != '.')
            return dot;
    return -1;
}

} // namespace

QString folderOf(const QString& path) {
    const int sep = lastSeparator(path);
    if (sep < 0)
        return QString();
    QString head = path.left(sep + 1);
    // Trailing separators go, except when the folder is the root itself.
    while (head.size() > 1 && (head.endsWith('/') || head.endsWith('\\')))
        head.chop(1);
    return head;
}

QString nameOf(const QString& path) {
    return path.mid(lastSeparator(path) + 1);
}

QString stemOf(const QString& path) {
    const QString name = nameOf(path);
    const int dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString suffixOf(const QString& path) {
    const QString name = nameOf(path);
    const int dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace clippath
