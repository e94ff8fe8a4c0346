#include "clips/clocktimecode.h"

#include <cmath>

Timecode clockTimecode(const QString& rate, double wallSeconds) {
    // Only the time of day may count: at 1000/1001 rates a frame count taken from the epoch
    // puts an error into the label that changes with the date (half an hour in 2026).
    constexpr double day = 24 * 60 * 60;
    double ofDay = std::fmod(wallSeconds, day);
    if (ofDay < 0)
        ofDay += day;
    return Timecode::fromSeconds(rate, ofDay);
}
