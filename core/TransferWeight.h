// The transfer weight of a byte count and the progress value of a copy, the
// units every copy reports its progress in (0 up to the weight).
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

// 0, 10, 20, 30, 40 or 50 by size class.
int TransferWeight(int64_t size);
// weight × min(percent, 100) / 100 for `count` of `size` bytes done.
int TransferProgressValue(int64_t count, int64_t size, int weight);
// A file's size, or the total size of all files below a folder; 0 when the
// path does not exist. Symbolic links are not followed.
int64_t PathSize(const std::string& path);

}  // namespace kivora
