// The "dial up when needed" switch read from and written to the registry
// store, for the connection test.
#pragma once

#include "transfer/AutodialSetting.h"

namespace kivora {

class CRegistryAutodial : public CAutodialSetting {
  public:
    int Read() override;
    void Write(int value) override;

  private:
    bool wasBinary_ = false;
};

}  // namespace kivora
