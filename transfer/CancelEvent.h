// The transfer facade's cancel signal: an auto-reset event. Whoever observes
// it signalled consumes it, so a cancel stops exactly one copy.
// Threads: any.
#pragma once

#include <atomic>

namespace kivora {

class CCancelEvent {
  public:
    explicit CCancelEvent(bool signalled) : signalled_(signalled) {}

    void Set() { signalled_.store(true); }
    void Reset() { signalled_.store(false); }
    // True when the event was signalled; resets it (auto-reset, no wait).
    bool Consume() { return signalled_.exchange(false); }
    bool IsSet() const { return signalled_.load(); }

  private:
    std::atomic<bool> signalled_;
};

}  // namespace kivora
