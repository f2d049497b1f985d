#include "core/DialogService.h"

#include <mutex>

#include "core/HeadlessDialogService.h"

namespace kivora {
namespace {

std::mutex gMutex;
std::shared_ptr<DialogService> gService;  // GUARDED_BY(gMutex)

}  // namespace

DialogService& DialogService::Current() {
    std::lock_guard lock(gMutex);
    if (!gService) {
        gService = std::make_shared<HeadlessDialogService>();
    }
    return *gService;
}

void DialogService::Install(std::shared_ptr<DialogService> service) {
    std::lock_guard lock(gMutex);
    gService = std::move(service);
}

}  // namespace kivora
