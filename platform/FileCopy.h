// FileCopy: the bytes and attributes of one open file copied to another.
// The bytes go in the kernel (copy_file_range) where the file systems allow
// it and through a buffer where they do not.
//
// Threads: the calling thread; the two files are not used elsewhere meanwhile.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/File.h"

namespace kivora {

class FileCopy {
  public:
    // Progress after each block: the bytes copied so far. Returning false
    // stops the copy, which then fails.
    using Progress = std::function<bool(int64_t done)>;

    // Copies `size` bytes from the current position of `from` to the
    // current position of `to`. False on a read or write error, when the
    // source ends early or when `progress` stops it.
    static bool CopyBytes(File& from, File& to, int64_t size, const Progress& progress = {});
    // Gives `to` the permission bits of `from` plus `addBits`, and its access
    // and modification times.
    static bool CopyAttributes(const File& from, File& to, uint32_t addBits = 0);
};

}  // namespace kivora
