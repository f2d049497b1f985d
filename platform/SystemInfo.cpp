/*
 * Joins the kernel name and release reported by uname with one space.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>

namespace kivora {

std::string SystemInfo::Kernel() {
    utsname names{};
    if (::uname(&names) != 0) {
        return {};
    }
    return std::string(names.sysname) + " " + names.release;
}

}  // namespace kivora
