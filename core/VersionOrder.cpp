/*
 * Compares two version texts part by part as numbers and stops at the first difference. A text
 * that runs out of parts counts 0 there, so 1.2 equals 1.2.0, while 1.9 against 1.10 gives 2
 * because 9 is below 10.
 */
#include "core/VersionOrder.h"

#include <cstdlib>
#include <vector>

namespace kivora {
namespace {

constexpr size_t kMaxParts = 50;

char SeparatorOf(const std::string& text) {
    // The order of the candidates decides, not their place in the text: 1-2.3 is split at the dot
    // into 1-2 and 3, and PartValue() reads 1-2 as 1.
    for (char candidate : {'.', ',', '_', '|', '-', ' '}) {
        if (text.find(candidate) != std::string::npos) {
            return candidate;
        }
    }
    return '\0';
}

std::vector<std::string> SplitVersion(const std::string& text) {
    std::vector<std::string> parts;
    const char separator = SeparatorOf(text);
    size_t begin = 0;
    while (parts.size() < kMaxParts) {
        size_t end = separator ? text.find(separator, begin) : std::string::npos;
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    return parts;
}

long PartValue(std::string part) {
    std::erase(part, ' ');
    return std::strtol(part.c_str(), nullptr, 10);
}

}  // namespace

int CompareVersions(const std::string& first, const std::string& second) {
    const std::vector<std::string> a = SplitVersion(first);
    const std::vector<std::string> b = SplitVersion(second);
    for (size_t i = 0; i < kMaxParts; ++i) {
        long left = i < a.size() ? PartValue(a[i]) : 0;
        long right = i < b.size() ? PartValue(b[i]) : 0;
        if (left < right) {
            return 2;
        }
        if (left > right) {
            return 1;
        }
    }
    return 0;
}

}  // namespace kivora
