// Plugs the subsystems into the update engine's services: the task threads,
// the mode windows and the hooks. Called once on the main thread before the
// engine is created.
#pragma once

namespace kivora {

class CServiceRegistry {
  public:
    static void RegisterAll();
};

}  // namespace kivora
