#pragma once

#include "render/filehash.h"

#include <QString>
#include <QStringList>

#include <vector>

// One output file that more than one clip would write.
struct Collision {
    QString outputPath;
    QStringList sources; // the clips' paths, in list order
};

struct PlannedOutput {
    QString source;
    QString outputPath;
};

// Outputs shared by two or more clips. Paths are compared without regard to case or
// Unicode composition, as the file systems of Windows and macOS compare them.
std::vector<Collision> findCollisions(const std::vector<PlannedOutput>& outputs);

// Outputs that would replace a source clip of the list: the clip's own file, or another
// source that sits in the output folder under the output's name. Each names the clips that
// would write it; paths compare as in findCollisions.
std::vector<Collision> findSourceReplacements(const std::vector<PlannedOutput>& outputs,
                                              const QStringList& sources);

// The message that tells the user which names collide, and which outputs would replace a
// source clip.
QString collisionMessage(const std::vector<Collision>& collisions,
                         const std::vector<Collision>& replacements = {});

// Planned outputs whose file is already on disk, in list order. A render would replace
// them, and a second card's C0001 must not silently take the place of the first one's.
QStringList existingOutputs(const std::vector<PlannedOutput>& outputs);

// The question that asks before those files are replaced or left as they are.
QString replaceQuestion(const QStringList& existing);

// An output already on disk, against the checksum history of the output folder.
struct ExistingOutput {
    enum class State {
        Matches,     // the history recorded it, and it still has that checksum
        Recorded,    // the history recorded it (its content was not compared)
        NotRecorded, // the history does not name it
        Differs,     // its size or checksum is not the recorded one
        Unreadable,  // it, or the history, cannot be read
    };
    QString path;
    State state = State::NotRecorded;
    QString why; // in words, for every state but Matches
};

// Each of `existing` (outputs inside `outputFolder`) against the history of that folder.
// With `compare` the content is hashed (size first); without it a recorded output is only
// Recorded. `progress` gets the bytes hashed so far; returning false stops with the rest
// Unreadable.
std::vector<ExistingOutput> checkExistingOutputs(const QStringList& existing,
                                                 const QString& outputFolder, bool compare,
                                                 const HashProgress& progress = {});

// What a render does with outputs already on disk, as asked: leave (skip) the ones that match
// their recorded checksum, replace the ones the history does not name. A recorded output is
// never replaced: the history's readers compare a file with the checksum first recorded for
// its name for ever, so a new file under that name would fail them. Anything else stops the
// render before it writes.
struct ExistingDecision {
    QStringList skip;
    QStringList replace;
    std::vector<ExistingOutput> blocked;
};
ExistingDecision decideExisting(const std::vector<ExistingOutput>& existing, bool replace,
                                bool skipExisting);

// The message naming the outputs that stop the render, each with why.
QString blockedExistingMessage(const std::vector<ExistingOutput>& blocked);
