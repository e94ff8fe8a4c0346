#pragma once

#include "render/filehash.h"
#include "render/outputrecord.h"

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
    OutputFacts facts; // what it is to be made from and with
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

// The question that asks before those files are replaced or left as they are; `newFolder` is
// the folder the first answer renders into instead.
QString replaceQuestion(const QStringList& existing, const QString& newFolder = {});

// The first free sibling of `folder` for a render that leaves the folder's files as they are:
// "out (2)", "out (3)", …
QString freeSiblingFolder(const QString& folder);

// A planned output already on disk, or named by the output folder's record, against the
// folder's checksum history and its record of outputs.
struct ExistingOutput {
    enum class State {
        Matches,     // recorded, still of its recorded checksum, and made as this plan makes it
        Recorded,    // recorded (its content and facts were not compared)
        NotRecorded, // on disk, and neither the history nor the record names it
        Differs,     // its size or checksum is not the recorded one
        NotThisPlan, // of its recorded checksum, but made from other clips or with other settings
        Missing,     // recorded, and no longer on disk
        InUse,       // another run that still runs is putting it in place
        Unreadable,  // it, or the history, cannot be read
    };
    QString path;
    State state = State::NotRecorded;
    QString why;                   // in words, for every state but Matches
    bool inHistory = false;        // the checksum history names it
    bool leftByStoppedRun = false; // NotRecorded, put there by a run that is gone
};

// Each planned output that is on disk or recorded, in the order given, against the history and
// the record of `outputFolder`. With `compare` the content is hashed (size first) and the
// record's facts compared with the plan's; without it a recorded output is only Recorded.
// `progress` gets the bytes hashed so far; returning false stops with the rest Unreadable.
std::vector<ExistingOutput> checkExistingOutputs(const std::vector<PlannedOutput>& planned,
                                                 const QString& outputFolder, bool compare,
                                                 const HashProgress& progress = {});

// What a render does with the outputs found, as asked. Skip leaves the ones that are this
// plan's outputs (Matches), and converts again an unrecorded one a stopped run left. Replace
// replaces the others; where the checksum history records one, the history is retired and a
// new one started (see supersedeMhlHistory), as its readers compare a file with the checksum
// first recorded for its name for ever. A damaged history, an unreadable file or one another
// live run is putting in place stops the render before it writes, as does any file neither
// answer covers.
struct ExistingDecision {
    QStringList skip;
    QStringList replace;
    std::vector<ExistingOutput> blocked;
    bool newHistory = false; // a replaced output is in the checksum history
};
ExistingDecision decideExisting(const std::vector<ExistingOutput>& existing, bool replace,
                                bool skipExisting);

// The message naming the outputs that stop the render, each with why.
QString blockedExistingMessage(const std::vector<ExistingOutput>& blocked);
