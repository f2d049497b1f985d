// CEventTable: the description's event actions in 17 numbered slots.
#pragma once

#include <array>

#include "description/UpdateRecords.h"

namespace kivora {

// The values index the slots of CEventTable. 6 and 7 have no name here, so the 17 slots have 15
// names and a new value must stay below kSlots.
enum EventSlot : int {
    EVENT_ONNEWVERSION = 0,
    EVENT_ONNONEWVERSION = 1,
    EVENT_BEFOREHTMLMESSAGE = 2,
    EVENT_AFTERHTMLMESSAGE = 3,
    EVENT_BEFORELICENSE = 4,
    EVENT_AFTERLICENSE = 5,
    EVENT_BEFORESELECTSECTIONS = 8,
    EVENT_AFTERSELECTSECTIONS = 9,
    EVENT_BEFOREDOWNLOAD = 10,
    EVENT_AFTERDOWNLOAD = 11,
    EVENT_BEFOREINSTALL = 12,
    EVENT_AFTERINSTALL = 13,
    EVENT_BEFOREROLLBACK = 14,
    EVENT_AFTERROLLBACK = 15,
    EVENT_ONCLOSE = 16,
};

class CEventTable {
  public:
    static constexpr int kSlots = 17;
    static CEventTable& Instance();

    // at() throws std::out_of_range for an index outside 0 to 16, where [] would reach past the
    // array.
    CEventData& Slot(int index) { return slots_.at(index); }
    const CEventData& Slot(int index) const { return slots_.at(index); }
    void Clear();

  private:
    CEventTable() = default;
    std::array<CEventData, kSlots> slots_;
};

}  // namespace kivora
