/*
 * Keeps the process's current dialog service and picks, at each request, between it and the
 * headless one. Both install calls go through Replace, which swaps the service and its windowed
 * flag under one lock, so Current() never sees a mismatched pair.
 */
#include "core/DialogService.h"

#include <vector>

#include "core/HeadlessDialogService.h"
#include "core/RunInfo.h"
#include "platform/Mutex.h"
#include "platform/MutexLock.h"

namespace kivora {
namespace {

Mutex gMutex;
std::shared_ptr<DialogService> gService GUARDED_BY(gMutex);
bool gWindowed GUARDED_BY(gMutex) = false;
// Callers hold references across a call, so a replaced service lives on.
std::vector<std::shared_ptr<DialogService>> gRetired GUARDED_BY(gMutex);

void Replace(std::shared_ptr<DialogService> service, bool windowed) {
    MutexLock lock(gMutex);
    if (gService) {
        gRetired.push_back(gService);
    }
    gService = std::move(service);
    gWindowed = windowed;
}

}  // namespace

DialogService& DialogService::Headless() {
    static HeadlessDialogService headless;
    return headless;
}

DialogService& DialogService::Current() {
    MutexLock lock(gMutex);
    // The mode is read on every call, so a switch to hidden takes effect without installing
    // anything; a service set by Install() ignores it.
    if (!gService || (gWindowed && CRunInfo::Instance().WindowMode() == "hidden")) {
        return Headless();
    }
    return *gService;
}

void DialogService::Install(std::shared_ptr<DialogService> service) {
    Replace(std::move(service), false);
}

void DialogService::InstallWindowed(std::shared_ptr<DialogService> service) {
    Replace(std::move(service), true);
}

}  // namespace kivora
