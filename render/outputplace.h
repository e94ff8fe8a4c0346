#pragma once

#include <QString>
#include <QStringList>

// Why `output` cannot take the outputs of clips loaded from `sourceFolders`: it is one of
// them or lies inside one (outputs there would be loaded as clips next time, and the card
// would no longer be as the camera wrote it). "" when it lies elsewhere. Links are followed,
// and an output folder that does not exist yet is placed by its nearest existing parent.
QString outputInsideSource(const QString& output, const QStringList& sourceFolders);

// Whether outputs can be written into `output` (made where it does not exist yet), asked of
// the disk without writing anything.
struct OutputFolderAccess {
    enum class Kind { Writable, CannotBeMade, NotWritable };
    Kind kind = Kind::Writable;
    QString reason; // in words, "" when writable
};
OutputFolderAccess outputFolderAccess(const QString& output);
