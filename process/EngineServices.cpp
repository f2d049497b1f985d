/*
 * Builds the basic service set, which holds just the "hidden" window factory, and keeps one shared
 * set, made from it on first use.
 */
#include "process/EngineServices.h"

#include "process/ModeHidden.h"

namespace kivora {

EngineServices EngineServices::Basic() {
    EngineServices services;
    services.windows["hidden"] = [](const ModeWindowContext& context) {
        return std::make_unique<CModeHidden>(context);
    };
    return services;
}

EngineServices& EngineServices::Default() {
    static EngineServices services = Basic();
    return services;
}

}  // namespace kivora
