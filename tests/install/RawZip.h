// Writes zip archives byte by byte, for tests that need what zip tools do
// not make: any host, external attributes and flags, names that are not
// UTF-8, other compression methods, entries that share their data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kivora::test {

struct RawEntry {
    std::string name;  // bytes as stored
    std::string data;  // stored as it is (method 0) unless `method` says otherwise
    int host = 3;      // 0 MS-DOS, 3 Unix, 11 NTFS, ...
    uint32_t external = 0100644u << 16;
    uint16_t flags = 0;
    uint16_t method = 0;  // written as given; only 8 (deflated) compresses the data
    // Another entry's index whose local record this central entry points at
    // (a zip bomb's shared data); -1: its own.
    int sharesWith = -1;
};

// An entry from a Unix host with `mode` (type and permission bits).
inline RawEntry UnixEntry(const std::string& name, uint32_t mode, const std::string& data = {}) {
    return {name, data, 3, mode << 16};
}

// An entry from an MS-DOS host with `attributes` (0x01 read-only, 0x10 folder).
inline RawEntry DosEntry(const std::string& name, uint32_t attributes, int host = 0) {
    return {name, name.back() == '/' ? "" : "dos", host, attributes};
}

// Raw deflate (no zlib header), as method 8 stores it.
inline std::string Deflated(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string RawZip(const std::vector<RawEntry>& entries) {
    auto put = [](std::string& out, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    constexpr uint32_t kDosTime = 0x5A8F6000;  // 2025-04-15 12:00:00
    std::string archive;
    std::string central;
    std::vector<uint32_t> offsets;
    for (const RawEntry& e : entries) {
        const uint32_t crc = static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const std::string stored = e.method == Z_DEFLATED ? Deflated(e.data) : e.data;
        uint32_t offset = static_cast<uint32_t>(archive.size());
        if (e.sharesWith >= 0) {
            offset = offsets.at(static_cast<size_t>(e.sharesWith));
        } else {
            put(archive, 0x04034b50, 4);
            put(archive, 20, 2);
            put(archive, e.flags, 2);
            put(archive, e.method, 2);
            put(archive, kDosTime, 4);
            put(archive, crc, 4);
            put(archive, stored.size(), 4);
            put(archive, e.data.size(), 4);
            put(archive, e.name.size(), 2);
            put(archive, 0, 2);
            archive += e.name + stored;
        }
        offsets.push_back(offset);
        put(central, 0x02014b50, 4);
        put(central, static_cast<uint32_t>(e.host) << 8 | 20, 2);
        put(central, 20, 2);
        put(central, e.flags, 2);
        put(central, e.method, 2);
        put(central, kDosTime, 4);
        put(central, crc, 4);
        put(central, stored.size(), 4);
        put(central, e.data.size(), 4);
        put(central, e.name.size(), 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, e.external, 4);
        put(central, offset, 4);
        central += e.name;
    }
    const size_t start = archive.size();
    archive += central;
    put(archive, 0x06054b50, 4);
    put(archive, 0, 4);
    put(archive, entries.size(), 2);
    put(archive, entries.size(), 2);
    put(archive, central.size(), 4);
    put(archive, start, 4);
    put(archive, 0, 2);
    return archive;
}

}  // namespace kivora::test
