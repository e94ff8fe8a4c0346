#pragma once

#include "clips/clipclass.h"
#include "plan/starttimecode.h"
#include "settings/settings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What one output of a card will be, decided once from the loaded clips and the settings:
// the table shows it, the dry run prints it, the checks before writing look at it, and the
// render queue writes it.
struct OutputPlan {
    std::vector<std::size_t> parts; // clips of the list in playing order; the first is its own
    QString clipName;               // the first part's file name, for messages
    QString fileName;               // "MyName_001_MyReel_C0001.mov"
    QString folder;                 // below the output folder: "" or the mirrored "day1/cam"
    QString outputPath;             // in the output folder of the settings
    QString rate;                   // frame-rate code its timecode counts in
    StartTimecode start;            // as written
    QString reel;                   // reel name as written
    QString audioCodec;             // "pcm_s24le" or "copy"
    bool silent = false;            // the source is known to have no sound
    bool verify = true;             // checked against its sources when written
    std::optional<double> duration; // seconds of all parts, when every part has one
    QStringList findings; // said with its result whatever the check finds: never "verified"
    QString error;        // not "": it cannot be rendered, and why
    bool done = false;    // written by an earlier render of this list
};

// Why a clip of the list has no output of its own.
struct NotRendered {
    // Continues: a later part of a joined recording, by timecode or byte for byte.
    enum class Why { Continues, Unreadable, Unticked };
    std::size_t clip = 0;
    Why why = Why::Unticked;
    QString reason; // in words
};

// The texts of one table row: the clip, and its output when it has one.
struct ClipRow {
    std::size_t index = 0; // record in the list
    QString filename;
    QString tc;           // the clip's own timecode as it would be written, or "no TC"
    QString creationTime; // the creation time as it would be written
    QString duration;
    QString fps;
    QString newname; // "" for a clip left out
    // Which of the two timecodes the output gets.
    StartFrom inUse = StartFrom::CreationTime;
    QString tcTooltip; // how the written start was made, when not plainly
    // The clip's own rate differs from the counting rate, or its timecode has a frame the
    // counting rate does not, or the rate is none a project can be set to.
    bool rateMismatch = false;
    QString tooltip;      // where the creation time comes from, and any rate mismatch
    bool included = true; // ticked: rendered and numbered
    bool unreadable = false;
    QString unreadableWhy;
    // The output failed in the last render: why, in words ("" when it did not).
    QString failure;
    // The name of the card folder the clip came from, when the plan knows its cards.
    QString card;
    // FFmpeg gave no frame rate of the clip's own, or no duration: the row says what it
    // counts with instead.
    bool rateUnknown = false;
    bool durationUnknown = false;
    std::optional<std::size_t> output; // index into the plan's outputs
    // A file that continues the recording of list[*partOf] byte for byte: it is written into
    // that clip's output and has no tick of its own.
    std::optional<std::size_t> partOf;
};

struct CardPlan {
    Settings settings; // what it was planned with
    std::vector<OutputPlan> outputs;
    std::vector<NotRendered> notRendered;
    std::vector<ClipRow> rows; // the table's rows, in order

    // The outputs still to write.
    std::vector<std::size_t> pending() const;
};

// A card of a list that holds several: its folder, and the reel its outputs get ("" for the
// reel of the settings).
struct PlannedCard {
    QString folder;
    QString reel;
};

// Plans a card clip after clip, carrying the numbering along, so a table can grow row by
// row while clips arrive and still match a whole plan.
class Planner {
public:
    explicit Planner(Settings settings);

    // The source paths of every row this planner will make, in order, so the clip numbers
    // can all take the width of the largest one. Without it numbers have three digits.
    void expectRows(const QStringList& shownPaths);

    // The cards a list was loaded from. A clip below one of them is planned as that card's
    // alone would be: that folder as its source folder, and that card's reel when it has one.
    void setCards(std::vector<PlannedCard> cards);

    // Plans list[index]; the row it shows, or none when it has no row (a continuation while
    // joining is on).
    const ClipRow* next(const Cliplist& list, std::size_t index);

    const CardPlan& plan() const { return m_plan; }
    CardPlan takePlan() { return std::move(m_plan); }

private:
    const ClipRow* continuationRow(const Cliplist& list, std::size_t index);
    const PlannedCard* cardOf(const Clipclass& clip) const;

    CardPlan m_plan;
    std::vector<PlannedCard> m_cards;
    int m_number = 0;
    QString m_lastFolder;
    std::vector<int> m_widths; // digits of the clip number, by row
    std::size_t m_row = 0;
};

// The whole plan of a card.
CardPlan planCard(const Cliplist& list, const Settings& settings);

// The frame-rate code a clip is counted at: the project's, or its own under "Same as Video".
QString planRate(const Clipclass& clip, const Settings& settings);

// Whether the file name of `path`, or of the temporary file written beside it, is longer
// than a file system's name allows (255 bytes; 255 UTF-16 units on Windows).
bool nameTooLong(const QString& path);
