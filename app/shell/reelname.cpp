/*
 * Turns folder paths into ASCII reel names, and refuses a whole set when one name is empty or two
 * are equal.
 */
#include "app/shell/reelname.h"

#include <QDir>

QString reelFromFolder(const QString& folderPath) {
    const QString name =
        QDir::cleanPath(QDir::fromNativeSeparators(folderPath)).section('/', -1, -1);
    QString reel;
    // The decomposition splits "Ü" into "U" and a combining mark, which the next test drops.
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
    // Cut after the leading "_" are gone, so they use up none of the length; the cut itself can
    // leave a "_" last, so the end is trimmed after it.
    reel.truncate(kReelNameLength);
    while (reel.endsWith('_'))
        reel.chop(1);
    return reel;
}

FolderReels reelsFromFolders(const QStringList& folders, const QStringList& shown) {
    FolderReels result;
    for (int i = 0; i < folders.size(); ++i) {
        const QString reel = reelFromFolder(folders[i]);
        if (reel.isEmpty()) {
            result.error =
                QString("the folder name of \"%1\" leaves no reel name").arg(shown.value(i));
            result.reels.clear();
            return result;
        }
        // Compares the finished names, so different folders can clash: "A 1" and "A_1" both give
        // "A_1".
        const int same = static_cast<int>(result.reels.indexOf(reel));
        if (same >= 0) {
            result.error = QString("\"%1\" and \"%2\" would both get the reel name %3")
                               .arg(shown.value(same), shown.value(i), reel);
            result.reels.clear();
            return result;
        }
        result.reels << reel;
    }
    return result;
}
