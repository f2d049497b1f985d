// Whether a user session is present to show the updater to: a display, a
// login session or a terminal. A scheduled run without one stops silently.
// Threads: any.
#pragma once

namespace kivora {

class UserSession {
  public:
    static bool IsPresent();
    // A graphical display that Qt can open (DISPLAY or WAYLAND_DISPLAY).
    static bool HasDisplay();
    // Only a Wayland compositor is named (WAYLAND_DISPLAY without DISPLAY):
    // the windows go through Qt's Wayland platform.
    static bool WaylandOnly();
    // The compositor named by WAYLAND_DISPLAY (a socket name below
    // XDG_RUNTIME_DIR, or a path) accepts a connection.
    static bool WaylandAnswers();
};

}  // namespace kivora
