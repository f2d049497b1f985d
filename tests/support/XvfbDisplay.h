// A private X server (Xvfb) for tests that need a real display: started on
// the first free display number from 60 up, stopped with the object.
#pragma once

#include <string>

#include "tests/support/LoopbackProcess.h"

namespace kivora::test {

class XvfbDisplay {
  public:
    // False when Xvfb is missing or does not come up.
    bool Start();
    // ":<number>", for DISPLAY.
    const std::string& Name() const { return name_; }
    // A display number nothing serves, for tests of an unusable DISPLAY.
    static std::string UnusedName();

  private:
    LoopbackProcess process_;
    std::string name_;
};

}  // namespace kivora::test
