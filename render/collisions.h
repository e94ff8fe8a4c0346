#pragma once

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

// The question that asks before those files are replaced.
QString replaceQuestion(const QStringList& existing);
