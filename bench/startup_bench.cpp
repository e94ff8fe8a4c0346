// Starts a program on the X display of $DISPLAY and measures the time from starting its
// process to its first window being mapped (shown), then ends it. With
// REELVANE_QUIT_AFTER_FIRST_PAINT set (the program and the bare window then end right after
// their first paint) it measures the time to that end instead, that is to the first paint:
//   startup_bench <runs> <program> [arguments…]
// Prints one "ms=<milliseconds>" line per run, then "median=<milliseconds>". Runs nothing
// else on the display: meant for a private server such as xvfb-run's.
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A window the user sees as the program's: not a menu or tooltip, and larger than the
// 1×1 helper windows a toolkit may map.
bool isMainWindow(xcb_connection_t* x, const xcb_map_notify_event_t& map) {
    if (map.override_redirect)
        return false;
    std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void*)> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, map.window), nullptr), std::free);
    return geometry && geometry->width > 1 && geometry->height > 1;
}

// Milliseconds from the start of `argv[0]` to its first mapped window; negative when it
// ended or showed nothing within 60 s.
double timeToFirstWindow(xcb_connection_t* x, char** argv) {
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    double ms = -1;
    pollfd watch{xcb_get_file_descriptor(x), POLLIN, 0};
    while (Clock::now() - start < std::chrono::seconds(60)) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return -1; // it ended before showing anything
        poll(&watch, 1, 50);
        bool mapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                mapped =
                    mapped || isMainWindow(x, *reinterpret_cast<xcb_map_notify_event_t*>(event));
            std::free(event);
        }
        if (mapped) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
    }
    kill(child, SIGTERM);
    const Clock::time_point asked = Clock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - asked > std::chrono::seconds(10)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    return ms;
}

// Milliseconds from the start of `argv[0]` to its end, which it reaches right after its
// first paint; negative when it failed or took more than 60 s.
double timeToFirstPaint(char** argv) {
    pid_t child = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::seconds(60)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(200);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::cerr << "usage: startup_bench <runs> <program> [arguments...]\n";
        return 2;
    }
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> x(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    // A server that has just started may not take connections yet.
    for (int tries = 0; tries < 50 && xcb_connection_has_error(x.get()); ++tries) {
        usleep(100000);
        x.reset(xcb_connect(nullptr, &screenNumber));
    }
    if (xcb_connection_has_error(x.get())) {
        std::cerr << "no X display\n";
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    // Without a window manager, a program's windows are children of the root: their
    // mapping is reported to whoever watches the root's substructure.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.get(), screens.data->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.get());

    std::vector<double> times;
    for (int run = 0; run < std::atoi(argv[1]); ++run) {
        const double ms = std::getenv("REELVANE_QUIT_AFTER_FIRST_PAINT")
                              ? timeToFirstPaint(argv + 2)
                              : timeToFirstWindow(x.get(), argv + 2);
        if (ms < 0) {
            std::cerr << argv[2] << " showed no window\n";
            return 1;
        }
        std::cout << "ms=" << ms << std::endl;
        times.push_back(ms);
        usleep(200000); // let the display settle between runs
    }
    std::sort(times.begin(), times.end());
    std::cout << "median=" << times[times.size() / 2] << std::endl;
    return 0;
}
