#pragma once

// Whether the desktop has a program for PDF files. On Linux and the other XDG desktops the
// opening call succeeds as soon as xdg-open starts, viewer or not, so the answer comes
// before it: xdg-open must be on the PATH and xdg-mime must name a default application for
// application/pdf. On Windows and macOS the opening call itself reports a missing viewer,
// so this is true there.
bool desktopOpensPdf();
