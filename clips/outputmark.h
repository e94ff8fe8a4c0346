#pragma once

// The format tag every output carries, so a later load knows it for one of ours and never
// takes it for a camera clip.
inline constexpr const char* kOutputMarkKey = "comment";
inline constexpr const char* kOutputMark = "Rewrapped by Reelvane";
