#pragma once

#include <QString>

class Prefs;

// Whether each output is probed and compared with its source after its conversion. Kept
// here rather than in the reset table, so files written before it existed load unchanged.
inline constexpr const char* kVerifyOutputKey = "verifyOutput";

// The settings values one render reads, taken once when it starts.
struct RenderSettings {
    QString colorsystem = "25";
    bool timeForTC = false;
    QString TCoffset = "00:00:00:00";
    int TCoffsetDirection = 0;
    QString reelname;
    bool forceSound = false;
    bool spanGoPro = false;
    bool retainSub = false;
    QString lastloc;
    QString lastinputloc;

    static RenderSettings fromPrefs(const Prefs& prefs);
};
