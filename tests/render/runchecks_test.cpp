/*
 * Exercises checkRun, and briefly checkClips, on small made-up cards whose clips are plain
 * records. The Card fixture plans the clips with planCard and ties them into one RunInput; a test
 * then alters the plan, the answers or the output folder and reads the kind and topic of the
 * RunCheck that comes back. The input points at the fixture's own cards, so a plan replaced in
 * place is what the next checkRun sees.
 */
#include "plan/cardplan.h"
#include "render/runchecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// fn is what follows the last slash, so "x/A.MP4" and "y/A.MP4" share the fn "A.MP4" while their
// paths differ. The path is still relative here; Card puts it under its temporary folder.
Clipclass clip(const QString& path, const QString& tc, const QString& ownRate = "25") {
    Clipclass c;
    c.fullpath = path;
    c.fn = path.section('/', -1);
    c.tc = tc;
    c.fps = "25";
    c.ownRate = ownRate;
    c.dur = 1.0;
    c.streams = {SourceStream{}};
    return c;
}

// Holds a pointer into itself: input.cards is the address of the member cards, so the object has
// to stay where it was built for as long as checkRun reads its input.
struct Card {
    QTemporaryDir dir;
    std::vector<RenderCard> cards;
    RunInput input;

    explicit Card(const Cliplist& clips, const QString& reel = "R") {
        Settings s;
        s.timeForTC = false;
        s.nameprefix.clear();
        s.reelname = reel;
        s.lastinputloc = dir.filePath("card");
        s.lastloc = dir.filePath("out");
        Cliplist placed = clips;
        for (Clipclass& c : placed)
            c.fullpath = dir.filePath("card/" + c.fullpath);
        cards.push_back({placed, planCard(placed, s)});
        input.cards = &cards;
        input.outputFolder = s.lastloc;
        // Has to follow the push_back, as the source folders are taken from the clips already in
        // cards.
        input.sourceFolders = cardFolders(cards);
    }
};

using Kind = RunCheck::Kind;
using Topic = RunCheck::Topic;

} // namespace

// The checks run in one order, and each stops at the first thing to ask or refuse; an
// answer given (by the window's dialog or the command line's option) lets the next one run.
TEST(RunChecks, OneOrderOneAnswerAtATime) {
    // Frame 24 of a 25 fps clip is none at 24 fps: its written label is not the camera's.
    Card card({clip("A.MP4", "01:00:00:00"), clip("B.MP4", "01:00:00:24")});
    // The lambda changes a copy of the settings, so the old plan is still whole while the new one
    // is made; the clips themselves stay at 25 fps.
    card.cards[0].plan = planCard(card.cards[0].clips, [&] {
        Settings s = card.cards[0].plan.settings;
        s.colorsystem = "24";
        return s;
    }());
    RunAnswers answers;
    RunCheck check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Ask);
    EXPECT_EQ(check.topic, Topic::RateMismatch);
    EXPECT_EQ(check.rates.clips, 1);
    ASSERT_EQ(check.details.size(), 1);
    EXPECT_TRUE(check.details[0].contains("B.MP4"));

    // An explicit no is not the same as no answer: unset gives Ask, false gives Stop.
    answers.renderMismatchedRates = false;
    check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Stop);
    EXPECT_EQ(check.topic, Topic::Declined);

    answers.renderMismatchedRates = true;
    check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Go);
    EXPECT_EQ(check.outputs, 2);

    // An output already there is asked about; kept, nothing is rendered; replaced, it goes.
    QDir().mkpath(card.input.outputFolder);
    QFile existing(card.cards[0].plan.outputs[0].outputPath);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // The yes to the rate question still stands, so this run gets past it and reaches the existing
    // output.
    check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Ask);
    EXPECT_EQ(check.topic, Topic::ExistingOutputs);
    EXPECT_EQ(check.details, QStringList{existing.fileName()});
    // The first flag replaces existing outputs and the second skips them; with both false the run
    // is declined.
    answers.existing = RunAnswers::Existing{false, false};
    EXPECT_EQ(checkRun(card.input, answers).topic, Topic::Declined);
    answers.existing = RunAnswers::Existing{true, false};
    check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Go);
    EXPECT_TRUE(check.skip.isEmpty());
    // Without a record to compare with, an existing output cannot be skipped.
    answers.existing = RunAnswers::Existing{false, true};
    check = checkRun(card.input, answers);
    EXPECT_EQ(check.kind, Kind::Stop);
    EXPECT_EQ(check.topic, Topic::ExistingOutputs);
}

TEST(RunChecks, WhatStopsARenderBeforeItWrites) {
    {
        SCOPED_TRACE("nothing to render");
        Cliplist clips{clip("A.MP4", "01:00:00:00")};
        // Set before Card is built, because the plan is made in its constructor.
        clips[0].included = false;
        Card card(clips);
        EXPECT_EQ(checkRun(card.input, {}).topic, Topic::NothingToRender);
        EXPECT_EQ(checkClips(card.cards, {}).topic, Topic::NothingToRender);
    }
    {
        SCOPED_TRACE("output folder on the card");
        Card card({clip("A.MP4", "01:00:00:00")});
        // Only the run's folder moves into the card. The plan still names outputs under "out", so
        // the refusal rests on the folder in the input.
        card.input.outputFolder = card.dir.filePath("card/out");
        const RunCheck check = checkRun(card.input, {});
        EXPECT_EQ(check.kind, Kind::Stop);
        EXPECT_EQ(check.topic, Topic::OutputInsideSource);
    }
    {
        SCOPED_TRACE("two clips, one name");
        Card card({clip("x/A.MP4", "01:00:00:00"), clip("y/A.MP4", "02:00:00:00")});
        Settings s = card.cards[0].plan.settings;
        // With the prefix empty and the number off, nothing is left to tell the two planned names
        // apart.
        s.namenumber = false;
        card.cards[0].plan = planCard(card.cards[0].clips, s);
        const RunCheck check = checkRun(card.input, {});
        EXPECT_EQ(check.kind, Kind::Stop);
        EXPECT_EQ(check.topic, Topic::Collisions);
    }
}
