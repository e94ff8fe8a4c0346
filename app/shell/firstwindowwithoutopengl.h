#pragma once

// The window draws on the CPU and uses no OpenGL. On X11, Qt loads the OpenGL driver when
// it creates the first window, only to choose that window's visual: with Mesa that is the
// driver and LLVM, most of the time a bare Qt window takes to appear. Asking Qt for no GL
// integration skips the load.
//
// Made before the QApplication and released once the first window exists: Qt makes its
// choice at the first window and keeps it, and programs started later (FFmpeg, the
// desktop's PDF viewer) must not inherit the request. A value the user set is left alone,
// and on systems other than X11 the variable means nothing to Qt.
class FirstWindowWithoutOpenGl {
public:
    FirstWindowWithoutOpenGl();
    ~FirstWindowWithoutOpenGl();
    FirstWindowWithoutOpenGl(const FirstWindowWithoutOpenGl&) = delete;
    FirstWindowWithoutOpenGl& operator=(const FirstWindowWithoutOpenGl&) = delete;

    // Takes the request back; later calls do nothing.
    void release();

private:
    bool m_requested = false;
};

// The variable Qt's X11 platform reads to choose (or, with "none", skip) its GL integration.
inline constexpr const char* kXcbGlIntegrationVariable = "QT_XCB_GL_INTEGRATION";
