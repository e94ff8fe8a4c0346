#pragma once

#include "settings/settings.h"

#include <QString>

// What the settings carry over from the last time that changes every output of a new card:
// an offset that moves the timecodes, a reel name or prefix other than the reset ones.
struct KeptSettings {
    bool offset = false;
    bool reelname = false;
    bool nameprefix = false;
    QString note; // "offset +01:00:00:00, reel A001 kept from the last time"; "" for none

    bool any() const { return offset || reelname || nameprefix; }
};

KeptSettings keptSettings(const Settings& settings);
