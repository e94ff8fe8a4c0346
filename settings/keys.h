#pragma once

// Settings key names, in one place.
namespace keys {
inline constexpr const char* version = "version";
inline constexpr const char* prefpath = "prefpath";
inline constexpr const char* FFmpeg = "FFmpeg";
inline constexpr const char* FFprobe = "FFprobe";
inline constexpr const char* colorsystem = "colorsystem";
inline constexpr const char* lastloc = "lastloc";
inline constexpr const char* lastinputloc = "lastinputloc";
inline constexpr const char* sourceSub = "sourceSub";
inline constexpr const char* forceSound = "forceSound";
inline constexpr const char* retainSub = "retainSub";
inline constexpr const char* spanGoPro = "spanGoPro";
inline constexpr const char* timeForTC = "timeForTC";
inline constexpr const char* nameprefix = "nameprefix";
inline constexpr const char* namenumber = "namenumber";
inline constexpr const char* reelname = "reelname";
inline constexpr const char* plusoriginal = "plusoriginal";
inline constexpr const char* TCoffset = "TCoffset";
inline constexpr const char* TCoffsetDirection = "TCoffsetDirection";
// The CSV report and the checksum history written beside a render's outputs. Not in the
// reset table: set on when missing, so files written before it existed load unchanged.
inline constexpr const char* writeReport = "writeReport";
// Whether each output is checked against its sources after its conversion; the same rule.
inline constexpr const char* verifyOutput = "verifyOutput";
} // namespace keys
