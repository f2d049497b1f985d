// The system's "dial up when needed" switch ("EnableAutodial" under the
// current user's Internet Settings key), which the connection test turns off
// while it runs. The registry store provides the real one; until it is wired
// in, the default answers "unknown" and changes nothing.
// Threads: called on the thread that runs the connection test.
#pragma once

namespace kivora {

class CAutodialSetting {
  public:
    static constexpr int kUnknown = -1;

    virtual ~CAutodialSetting() = default;
    // 1 when the value is a non-zero 32-bit number or 4-byte binary value, 0
    // when it is zero, kUnknown when the key or value cannot be read.
    virtual int Read() { return kUnknown; }
    // Writes 0 or 1 with the type and size the value had when read.
    virtual void Write(int) {}
};

}  // namespace kivora
