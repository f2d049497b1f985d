// Times how long a program takes from its start until its first top-level
// window is mapped on the X display in DISPLAY, watched from outside through
// the root window's structure events, so every program is measured alike.
// Usage: map_timer ROUNDS -- COMMAND [ARGS...]   (prints one line per round:
// milliseconds). The program is ended (SIGTERM) once its window is mapped.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double MapMilliseconds(xcb_connection_t* connection, xcb_window_t root, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    double result = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root;
        std::free(event);
        if (mapped) {
            result = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count();
            break;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: %s ROUNDS -- COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    for (int round = 0; round < rounds; ++round) {
        const double ms = MapMilliseconds(connection, root, argv + 3);
        if (ms < 0) {
            return 1;
        }
        std::printf("%.1f\n", ms);
        std::fflush(stdout);
    }
    xcb_disconnect(connection);
    return 0;
}
