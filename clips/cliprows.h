#pragma once

#include "clips/clipclass.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The settings the clip table reads.
struct RowSettings {
    QString colorsystem = "25"; // project rate code; "0": each clip's own fps
    QString tcOffset = "00:00:00:00";
    int tcOffsetDirection = 0; // -1 subtract, 0 none, 1 add
    bool spanGoPro = false;
    bool retainSub = false;
    QString nameprefix;
    bool namenumber = true;
    QString reelname;
    bool plusoriginal = true;

    static RowSettings fromPrefs(const class Prefs& prefs);
};

// The texts of one table row and the output name of its clip.
struct ClipRow {
    std::size_t index = 0; // record in the list
    QString filename;
    QString tc;
    QString creationTime;
    QString duration;
    QString fps;
    QString newname; // "" for a clip left out
    // The clip's own rate differs from the counting rate, or its timecode has a frame the
    // counting rate does not, or the rate is none a project can be set to: the Fps cell is
    // marked.
    bool rateMismatch = false;
    QString tooltip;      // where the creation time comes from, and any rate mismatch
    bool included = true; // ticked: rendered and numbered
};

// Builds rows one record after another, carrying the clip numbering along, so a table can
// grow row by row while clips arrive and still match a full rebuild.
class RowBuilder {
public:
    explicit RowBuilder(RowSettings settings = {});

    // The source paths of every row this builder will make, in order, so the clip numbers
    // can all take the width of the largest one. Without it numbers have three digits and
    // grow past 999 as they come.
    void expectRows(const QStringList& shownPaths);

    // The row for record `index`, or none when the record is hidden (a continuation while
    // joining is on).
    std::optional<ClipRow> next(const Cliplist& list, std::size_t index);

    const RowSettings& settings() const { return m_settings; }

private:
    RowSettings m_settings;
    int m_number = 0;
    QString m_lastFolder;
    std::vector<int> m_widths; // digits of the clip number, by row
    std::size_t m_row = 0;
};

// The source paths of the rows `list` shows, in order.
QStringList shownPaths(const Cliplist& list, const RowSettings& settings);

// The digits of each row's clip number: three, or as many as the largest number of its list
// needs, so output names sort in clip order. Under `retainSub` numbering restarts with each
// run of one folder, and each run takes its own width.
std::vector<int> numberWidths(const QStringList& shownPaths, bool retainSub);

// Where the clip's creation time comes from, as the row's tooltip says it.
QString timeSourceText(const Clipclass& clip);

// The tooltip's list of a joined run: "Joined from 3 parts:", then each part's name and
// duration (a timecode at `rate`), in playing order.
QString partsText(const Cliplist& list, std::size_t index, const QString& rate);

// Every row of `list`, in order.
std::vector<ClipRow> clipRows(const Cliplist& list, const RowSettings& settings);

// The output file name: prefix, clip number with leading zeros to `width` digits, reel name
// and source base name, each only when set, joined by "_"; the base name alone when nothing
// is set; then ".mov".
QString outputName(const QString& sourcePath, int number, const RowSettings& settings,
                   int width = 3);
