#include "app/ServiceRegistry.h"

#include "process/EngineServices.h"

namespace kivora {

void CServiceRegistry::RegisterAll() {
    EngineServices& services = EngineServices::Default();
    (void)services;
}

}  // namespace kivora
