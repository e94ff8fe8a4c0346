// Build-time tool: turns the manual's HTML source into "manual.pdf".
// Usage: makemanual <manual.html> <manual.pdf>
// Needs a Qt platform plugin but no display: run it with QT_QPA_PLATFORM=offscreen.

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: makemanual <manual.html> <manual.pdf>\n");
        return 2;
    }
    QFile source(args.at(1));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "makemanual: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    const QString html = QString::fromUtf8(source.readAll());
    if (html.trimmed().isEmpty()) {
        std::fprintf(stderr, "makemanual: %s is empty\n", qPrintable(args.at(1)));
        return 1;
    }

    // Write beside the target and rename, so a failed run never leaves a half PDF that
    // the build would take as up to date.
    const QString target = args.at(2);
    const QString partial = target + ".part";
    QFile::remove(partial);
    {
        QPdfWriter writer(partial);
        writer.setTitle("Reelvane manual");
        writer.setCreator("Reelvane makemanual");
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));

        QTextDocument document;
        document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(args.at(1)).absolutePath() + "/"));
        QFont font("DejaVu Sans");
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(10.5);
        document.setDefaultFont(font);
        document.setHtml(html);
        document.print(&writer); // paginates and numbers the pages
    }
    if (QFileInfo(partial).size() == 0) {
        std::fprintf(stderr, "makemanual: nothing was written\n");
        QFile::remove(partial);
        return 1;
    }
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        std::fprintf(stderr, "makemanual: cannot write %s\n", qPrintable(target));
        return 1;
    }
    return 0;
}
