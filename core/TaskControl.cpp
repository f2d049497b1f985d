/*
 * Maps a control code to one call on the task's thread; a false result leaves the code to the
 * caller, with the task untouched.
 */
#include "core/TaskControl.h"

#include "core/Messages.h"
#include "platform/WorkerThread.h"

namespace kivora {

bool CTaskControl::Handle(WorkerThread& task, int64_t code) {
    switch (code) {
        case COMMAND_PAUSE:
            task.Suspend();
            return true;
        case COMMAND_RESUME:
            task.Resume();
            return true;
        case COMMAND_FINISH:
        case COMMAND_CANCEL:
            task.Quit();
            return true;
        default:
            return false;
    }
}

}  // namespace kivora
