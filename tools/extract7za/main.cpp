// 7za: extracts matching files of an archive flat into a folder.
//
//   7za e <archive> -o<folder> <pattern>... [-r] [-y]
//
// Only what the FFmpeg install needs: the "e" command (no folders kept), output folder,
// wildcard patterns matched against file names ignoring case, and -r to match at any depth
// (without it only the top level). Existing files are replaced; -y is accepted for that.
// Exit codes follow 7-Zip's: 0 done, 2 fatal error, 7 bad command line.
#include "ffmpeg/archive.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage(const QString& problem) {
    std::fprintf(stderr, "7za: %s\nusage: 7za e <archive> -o<folder> <pattern>... [-r] [-y]\n",
                 problem.toLocal8Bit().constData());
    return 7;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt gives the arguments as Unicode on every system, so accented paths survive.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() != QLatin1String("e"))
        return usage("only the command \"e\" is supported");
    QString archivePath;
    QString folder;
    QStringList patterns;
    bool recursive = false;
    for (const QString& arg : args.mid(1)) {
        if (arg.startsWith(QLatin1String("-o")) && arg.size() > 2)
            folder = arg.mid(2);
        else if (arg == QLatin1String("-r"))
            recursive = true;
        else if (arg == QLatin1String("-r-"))
            recursive = false;
        else if (arg == QLatin1String("-y"))
            continue;
        else if (arg.startsWith('-'))
            return usage("unknown switch " + arg);
        else if (archivePath.isEmpty())
            archivePath = arg;
        else
            patterns << arg;
    }
    if (archivePath.isEmpty())
        return usage("no archive given");
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");

    const FlatExtraction result = extractFlat(archivePath, folder, patterns, recursive);
    for (const QString& path : result.written)
        std::printf("- %s\n", path.toLocal8Bit().constData());
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "ERROR: %s\n", result.error.toLocal8Bit().constData());
        return 2;
    }
    std::printf(result.written.isEmpty() ? "No files to process\n" : "Everything is Ok\n");
    return 0;
}
