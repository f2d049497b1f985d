// The window icon the settings choose: the picture file named by ICON,
// loaded at 64 x 64, when it exists and loads; else the default icon.
//
// Threads: the GUI thread.
#pragma once

#include <QIcon>

namespace kivora {

class CSettingsIcon {
  public:
    static constexpr int kSize = 64;
    static QIcon Icon();
};

}  // namespace kivora
