#pragma once

#include "plan/cardplan.h"
#include "render/renderargs.h"

#include <QDir>

// The settings the render tests start from: the clip's own timecode, the sound copied, no
// prefix or reel name.
inline Settings plainSettings() {
    Settings s;
    s.timeForTC = false;
    s.forceSound = false;
    s.nameprefix.clear();
    s.reelname.clear();
    return s;
}

// The conversion of the card's first output, written as `fileName` in the output folder of
// `settings`: tests name their outputs themselves.
inline RenderPlan planAs(const Cliplist& list, const Settings& settings, const QString& fileName,
                         const QString& listFile) {
    OutputPlan output = planCard(list, settings).outputs.at(0);
    output.fileName = fileName;
    output.outputPath = QDir::cleanPath(QDir(settings.lastloc).filePath(fileName));
    return renderPlan(list, output, listFile);
}

// The first clip of each output still to write, in plan order.
inline std::vector<std::size_t> pendingFirstParts(const Cliplist& list, const Settings& settings) {
    const CardPlan plan = planCard(list, settings);
    std::vector<std::size_t> out;
    for (std::size_t o : plan.pending())
        out.push_back(plan.outputs[o].parts.front());
    return out;
}
