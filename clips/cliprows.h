#pragma once

#include "clips/clipclass.h"

#include <QString>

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
};

// The texts of one table row and the output name of its clip.
struct ClipRow {
    std::size_t index = 0; // record in the list
    QString filename;
    QString tc;
    QString creationTime;
    QString duration;
    QString fps;
    QString newname;      // "" for a clip left out
    bool included = true; // ticked: rendered and numbered
};

// Builds rows one record after another, carrying the clip numbering along, so a table can
// grow row by row while clips arrive and still match a full rebuild.
class RowBuilder {
public:
    explicit RowBuilder(RowSettings settings = {});

    // The row for record `index`, or none when the record is hidden (a continuation while
    // joining is on).
    std::optional<ClipRow> next(const Cliplist& list, std::size_t index);

    const RowSettings& settings() const { return m_settings; }

private:
    RowSettings m_settings;
    int m_number = 0;
    QString m_lastFolder;
};

// Every row of `list`, in order.
std::vector<ClipRow> clipRows(const Cliplist& list, const RowSettings& settings);

// The output file name: prefix, three-digit clip number, reel name and source base name,
// each only when set, joined by "_"; the base name alone when nothing is set; then ".mov".
QString outputName(const QString& sourcePath, int number, const RowSettings& settings);
