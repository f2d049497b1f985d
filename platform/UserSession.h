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
};

}  // namespace kivora
