// The progress record an install sub-thread reports with SUBTASKPROGRESS_ID.
// It travels by value: wParam holds the item's steps done (high 32 bits) and
// steps (low 32 bits), lParam the sub-thread's cumulative steps, text the
// item name.
#pragma once

#include <cstdint>
#include <string>

#include "core/Messages.h"
#include "platform/Message.h"

namespace kivora {

struct SubTaskProgress {
    std::string itemName;
    int64_t itemDone = 0;
    int64_t itemSteps = 0;
    int64_t cumulative = 0;

    Message ToMessage() const {
        const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(itemDone)) << 32) |
                                static_cast<uint32_t>(itemSteps);
        return Message{SUBTASKPROGRESS_ID, static_cast<int64_t>(packed), cumulative, itemName, {}};
    }
    static SubTaskProgress FromMessage(const Message& m) {
        const uint64_t packed = static_cast<uint64_t>(m.wParam);
        return SubTaskProgress{m.text, static_cast<int32_t>(packed >> 32),
                               static_cast<int32_t>(packed & 0xffffffffu), m.lParam};
    }
};

}  // namespace kivora
