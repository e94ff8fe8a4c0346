#pragma once

#include <thread>

// On Linux the first text a window lays out waits for fontconfig to read its configuration
// (dozens of XML files) and its font caches: about ten milliseconds of the start. Made before
// the QApplication, this has a thread of its own do that meanwhile, while Qt connects to the
// display and loads its plugins; fontconfig keeps what was read for the whole process, and
// Qt's font database takes it from there. Elsewhere (Windows, macOS) it does nothing.
//
// wait() before the first widget: until then the main thread leaves fontconfig alone. Were
// the two to meet, fontconfig would read its files twice and keep one copy: slower, never
// wrong.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Returns once the configuration is read (or its reading failed); later calls return at
    // once.
    void wait();

private:
    std::thread m_thread;
};
