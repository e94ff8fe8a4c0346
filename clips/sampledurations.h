#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// How long the samples of a QuickTime or MP4 file's first picture track last, from its
// sample table ("mdhd" time scale, "stts" durations). FFmpeg's average rate divides the
// samples by the stretch the edit list shows, and its base rate is a guess from the first
// few timestamps once the durations vary at all; the samples themselves say the rate the
// camera recorded at.
struct SampleDurations {
    quint32 timescale = 0;
    quint32 common = 0;      // the most common duration, in `timescale` units
    quint64 steady = 0;      // samples within 1 % (or a tick) of it
    quint64 steadyTotal = 0; // their durations together
    quint64 samples = 0;     // all samples
    quint64 total = 0;       // their durations together

    // The rate of the samples within 1 % (or a tick) of the most common duration, when they are at
    // least half of all: a steady picture, whatever an edit list or a last sample cut short
    // does to the average, and 29.97 in a time scale of 600 (durations of 20 and now and
    // then 21) stays 29.97. Empty for a picture whose samples vary more than that.
    std::optional<double> steadyRate() const;
};

// From the bytes of a whole movie atom ("moov", header included); empty when it holds no
// picture track with a readable sample table.
std::optional<SampleDurations> sampleDurationsIn(const QByteArray& moov);

// From the file at `path`; empty when it is no QuickTime or MP4 file (an MTS), or its
// movie atom cannot be read within a bound.
std::optional<SampleDurations> readSampleDurations(const QString& path);
