// A posted message: small, copied by value between threads.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

// Ends a worker thread's message loop.
inline constexpr uint32_t WM_QUIT = 0x12;

// Texts travel inside the message, never as pointers into the sender, so a
// receiver may keep a message after its sender has ended. `text2` serves the
// few messages that carry two texts (the notifier's title and description).
struct Message {
    uint32_t id = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string text;
    std::string text2;
};

}  // namespace kivora
