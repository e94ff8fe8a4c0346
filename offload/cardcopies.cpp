/*
 * Links the copying of cards to the steps around it: planning the copies, choosing the copy to
 * read afterwards, writing the reports and moving clip paths over to the copy. The functions share
 * no state; each works on the plan or result it is handed.
 */
#include "offload/cardcopies.h"
#include "offload/offloadreport.h"

#include <QDir>
#include <QFileInfo>

CardCopies planCardCopies(const QStringList& cards, const QStringList& destinations,
                          const QStringList& shown) {
    CardCopies copies;
    // Drops the plans made so far, so a refusal never leaves a half-filled list.
    const auto refuse = [&copies](QString why) { // a copy: it may be a plan's own text
        copies.plans.clear();
        copies.error = std::move(why);
        return copies;
    };
    for (int i = 0; i < cards.size(); ++i) {
        // Falls back to the card's own path when `shown` has no entry for it.
        const QString name = QDir::toNativeSeparators(shown.value(i, cards[i]));
        if (QFileInfo(cards[i]).isFile())
            return refuse("only card folders are copied; " + name + " is a file");
        copies.plans.push_back(planOffload(cards[i], destinations));
        if (!copies.plans.back().ok())
            return refuse(copies.plans.back().error);
        // Compares the newest plan with the earlier ones only; the last index is the plan itself.
        for (std::size_t other = 0; other + 1 < copies.plans.size(); ++other)
            if (copies.plans[other].cardName == copies.plans.back().cardName)
                return refuse("two cards are named " + copies.plans.back().cardName +
                              "; their copies would share a folder");
    }
    return copies;
}

QString copyToRewrap(const OffloadResult& result) {
    QString copy = result.completeCopy();
    for (const OffloadDestinationResult& destination : result.destinations)
        if (copy.isEmpty() && destination.error.isEmpty())
            copy = destination.folder;
    return copy;
}

QStringList writeCopyReports(const OffloadPlan& plan, const OffloadResult& result,
                             const QString& output, const QDateTime& when, QStringList* errors) {
    QStringList folders;
    // The report goes into the parent of the copy's folder, so the copy itself gains no file.
    for (const QString& destination : plan.destinations)
        folders << QFileInfo(destination).absolutePath();
    if (!output.isEmpty() && QDir().mkpath(output))
        folders << output;
    QStringList written;
    for (const QString& folder : folders) {
        QString why;
        const QString path = writeOffloadReport(folder, plan, result, when, &why);
        if (!path.isEmpty())
            written << path;
        else if (errors)
            *errors << why;
    }
    return written;
}

Cliplist clipsOnCopy(Cliplist list, const QString& card, const QString& copy) {
    // The closing slash keeps a card at /media/A from also matching clips below /media/AB.
    const QString from = QDir::cleanPath(card) + '/';
    const QString to = QDir::cleanPath(copy) + '/';
    for (Clipclass& clip : list)
        if (clip.fullpath.startsWith(from))
            clip.fullpath = to + clip.fullpath.mid(from.size());
    return list;
}
