#include "app/shell/reelname.h"

#include <QDir>

QString reelFromFolder(const QString& folderPath) {
    const QString name =
        QDir::cleanPath(QDir::fromNativeSeparators(folderPath)).section('/', -1, -1);
    QString reel;
    for (const QChar c : name.normalized(QString::NormalizationForm_KD)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const bool kept = c.unicode() < 128 && (c.isLetterOrNumber() || c == '_' || c == '-');
        if (kept)
            reel += c;
        else if (!reel.endsWith('_'))
            reel += '_';
    }
    while (reel.startsWith('_'))
        reel.remove(0, 1);
    reel.truncate(kReelNameLength);
    while (reel.endsWith('_'))
        reel.chop(1);
    return reel;
}
