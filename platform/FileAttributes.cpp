/*
 * Splits an attribute word between the permission bits and one extended attribute, and joins the
 * two again on reading. Both directions mask the stored part with kStoredBits, so kNormal and
 * kDirectory are never written and never taken from the text.
 */
#include "platform/FileAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>

namespace kivora {
namespace {

constexpr const char* kXattrName = "user.DOSATTRIB";
// Bits that live in the extended attribute rather than in the permissions.
constexpr uint32_t kStoredBits = FileAttributes::kHidden | FileAttributes::kSystem |
                                 FileAttributes::kArchive | FileAttributes::kCompressed;

}  // namespace

bool FileAttributes::Set(const std::string& path, uint32_t attributes) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Taking read-only away does not restore group or other write access: 0666 becomes 0444 when
    // set and 0644 when cleared.
    mode = (attributes & kReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
        return false;
    }
    const uint32_t stored = attributes & kStoredBits;
    if (stored == 0) {
        ::removexattr(path.c_str(), kXattrName);
    } else {
        char text[16];
        int n = std::snprintf(text, sizeof text, "0x%x", stored);
        ::setxattr(path.c_str(), kXattrName, text, static_cast<size_t>(n), 0);
    }
    return true;
}

uint32_t FileAttributes::Get(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    uint32_t attributes = 0;
    if ((st.st_mode & 0222) == 0) {
        attributes |= kReadOnly;
    }
    if (S_ISDIR(st.st_mode)) {
        attributes |= kDirectory;
    }
    // getxattr adds no terminator, so the buffer is zeroed and its last byte held back; strtoul
    // then stops inside it. Base 16 accepts the "0x" prefix that Set writes.
    char text[32] = {};
    ssize_t n = ::getxattr(path.c_str(), kXattrName, text, sizeof text - 1);
    if (n > 0) {
        attributes |= static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) & kStoredBits;
    }
    return attributes == 0 ? kNormal : attributes;
}

}  // namespace kivora
