#pragma once

#include "clips/ratecheck.h"
#include "render/collisions.h"
#include "render/leftovers.h"
#include "render/renderqueue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The answers to the questions before a render: the window asks them, the command line
// gives them as options.
struct RunAnswers {
    // What becomes of outputs on disk already: replaced where the checksum history does not
    // record them, left as they are where they match it; neither is "keep them, render nothing".
    struct Existing {
        bool replace = false;
        bool skip = false;
    };
    // (Rendering into a new folder instead is the shells' to do: they plan again with
    // RunCheck::newFolder as the output folder.)
    std::optional<bool>
        renderMismatchedRates; // the clips whose timecodes would not be the camera's
    std::optional<Existing> existing;
};

// What the checks before writing found: go, a question still to answer, or a stop.
struct RunCheck {
    enum class Kind { Go, Ask, Stop };
    enum class Topic {
        None,
        NothingToRender,
        RateMismatch,       // Ask: the clips' written timecodes are not the camera's
        OutputInsideSource, // Stop: the output folder lies on a card
        Collisions,         // Stop: two outputs of one name, or an output over a source
        ExistingOutputs,    // Ask: outputs on disk already; Stop: some can be neither
        Declined,           // Stop: a question was answered no
    };
    Kind kind = Kind::Go;
    Topic topic = Topic::None;
    QString text;        // the question or the reason, in words
    QStringList details; // what it is about: clips, outputs, leftovers
    // With RateMismatch: the clips and why.
    RateMismatches rates;
    QString colorsystem;
    // With Go: outputs left as they are (they match their recorded checksums), and what a
    // stopped render left behind (removed when the existing outputs' question was answered).
    QStringList skip;
    // With ExistingOutputs: the free folder beside the output folder a render may go to
    // instead, leaving the files there as they are.
    QString newFolder;
    // With Go: outputs to be replaced, and whether the checksum history records one of them
    // (a new history is started for the render then: see supersedeMhlHistory).
    QStringList replace;
    bool newHistory = false;
    QString supersededHistory; // where the old history was kept, when one was started
    Leftovers leftovers;
    bool leftoversRemoved = false;
    QStringList leftoverFailures; // what could not be removed, and why
    int outputs = 0;              // outputs the render writes or leaves, all cards
};

struct RunInput {
    const std::vector<RenderCard>* cards = nullptr;
    QString outputFolder;
    QStringList sourceFolders; // the cards' folders, and every clip's folder
    bool dryRun = false;       // only looks: nothing is removed
    // Bytes hashed so far while existing outputs are compared; false stops the comparison.
    std::function<bool(qint64)> hashProgress;
};

// The first of the checks, which need no output folder: something to render, and the clips'
// rates. The window asks them before it asks for the folder.
RunCheck checkClips(const std::vector<RenderCard>& cards, const RunAnswers& answers);

// The checks before a render writes anything, once and in one order (checkClips first): something
// to render, the clips' rates, the output folder off the cards, no two outputs of one name, the
// outputs already there (and what a stopped render left). Each unanswered question returns as Ask;
// the shells answer it and call again.
RunCheck checkRun(const RunInput& input, const RunAnswers& answers);

// The folders a card's outputs must stay out of: its source folder and every clip's folder.
QStringList cardFolders(const std::vector<RenderCard>& cards);
