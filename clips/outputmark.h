#pragma once

// The format tag every output carries, so a later load knows it for one of ours and never
// takes it for a camera clip. A key of the program's own, so no tag the source carries (its
// comment, say) is overwritten, and no source is taken for an output by a tag of its own.
inline constexpr const char* kOutputMarkKey = "com.reelvane.rewrapped";
inline constexpr const char* kOutputMark = "Rewrapped by Reelvane";
