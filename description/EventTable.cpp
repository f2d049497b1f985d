/*
 * Holds the process's one event table and empties its slots in place.
 */
#include "description/EventTable.h"

namespace kivora {

CEventTable& CEventTable::Instance() {
    static CEventTable instance;
    return instance;
}

void CEventTable::Clear() {
    for (CEventData& slot : slots_) {
        slot.actions.clear();
    }
}

}  // namespace kivora
