#include "core/TransferWeight.h"

#include <algorithm>
#include <filesystem>

namespace kivora {

int TransferWeight(int64_t size) {
    if (size <= 0)
        return 0;
    if (size <= 1048576)
        return 10;
    if (size <= 2621440)
        return 20;
    if (size <= 5242880)
        return 30;
    if (size <= 10485760)
        return 40;
    return 50;
}

int TransferProgressValue(int64_t count, int64_t size, int weight) {
    if (size <= 0) {
        return 0;
    }
    int64_t percent = count < 21474837 ? count * 100 / size
                                       : count / 10000 / std::max<int64_t>(size / 1000000, 1);
    return static_cast<int>(weight * std::min<int64_t>(percent, 100) / 100);
}

int64_t PathSize(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        return 0;
    }
    if (fs::is_regular_file(status)) {
        return static_cast<int64_t>(fs::file_size(path, ec));
    }
    if (!fs::is_directory(status)) {
        return 0;
    }
    int64_t total = 0;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            total += static_cast<int64_t>(it->file_size(ec));
        }
    }
    return total;
}

}  // namespace kivora
