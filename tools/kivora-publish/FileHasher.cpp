/*
 * Computes digests of a file while its blocks stream past, either just reading it or also writing
 * a copy. ReadBlocks drives both jobs: it hands each block to a callback, which feeds TwoDigests
 * and, when copying, WriteAll. A digest error is kept inside TwoDigests and surfaces at Finish,
 * while a read or write error ends the loop at once.
 */
#include "tools/kivora-publish/FileHasher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/TextCodec.h"

namespace kivora::publish {
namespace {

constexpr size_t kBlock = size_t{1} << 20;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Both digests over the same bytes.
class TwoDigests {
  public:
    // Both contexts are set up whatever withMd5 says; the flag only decides whether Add and Finish
    // use the second. ok_ ends up false if an allocation or a start fails.
    explicit TwoDigests(bool withMd5) : withMd5_(withMd5) {
        ok_ = sha_ && md5_ && EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) == 1 &&
              EVP_DigestInit_ex(md5_.get(), EVP_md5(), nullptr) == 1;
    }
    // Once ok_ is false it stays false, and the && skips all further digest calls.
    void Add(const char* data, size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(sha_.get(), data, size) == 1 &&
              (!withMd5_ || EVP_DigestUpdate(md5_.get(), data, size) == 1);
        size_ += size;
    }
    // Call this once, after the last Add: finalising ends the contexts, so neither may follow it.
    std::optional<FileHasher::Digests> Finish() {
        FileHasher::Digests out;
        out.size = size_;
        return ok_ && Final(sha_.get(), out.sha256) && (!withMd5_ || Final(md5_.get(), out.md5))
                   ? std::optional<FileHasher::Digests>(out)
                   : std::nullopt;
    }

  private:
    static bool Final(EVP_MD_CTX* ctx, std::string& hex) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx, digest, &length) != 1) {
            return false;
        }
        hex = TextCodec::ToHex(std::string_view(reinterpret_cast<const char*>(digest), length));
        return true;
    }

    DigestContext sha_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    DigestContext md5_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    uint64_t size_ = 0;
    bool withMd5_;
    bool ok_ = false;
};

// A write may take less than asked: if 600,000 bytes of a 1,048,576-byte block go through, the
// next round starts at the 448,576 left.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0) {
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

// Feeds every block of `fd` to `block`; false on a read error or when
// `block` says stop.
bool ReadBlocks(int fd, const std::function<bool(const char*, size_t)>& block) {
    // One buffer serves every round, so `block` must be done with the data when it returns.
    std::vector<char> buffer(kBlock);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        // An empty file gets here without a call to `block`, so it succeeds with the digests of no
        // bytes and size 0.
        if (got == 0) {
            return true;
        }
        if (!block(buffer.data(), static_cast<size_t>(got))) {
            return false;
        }
    }
}

}  // namespace

std::optional<FileHasher::Digests> FileHasher::Hash(const std::string& path, bool withMd5) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    TwoDigests digests(withMd5);
    const bool read = ReadBlocks(fd, [&](const char* data, size_t size) {
        digests.Add(data, size);
        return true;
    });
    ::close(fd);
    return read ? digests.Finish() : std::nullopt;
}

std::optional<FileHasher::Digests> FileHasher::CopyHashed(
    const std::string& path, const std::string& target,
    const std::function<void(uint64_t)>& written) {
    const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return std::nullopt;
    }
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // A target that already exists ends here, ahead of the unlink below, so a file this call did
    // not create is left alone.
    if (out < 0) {
        ::close(in);
        return std::nullopt;
    }
    TwoDigests digests(true);
    const bool copied = ReadBlocks(in, [&](const char* data, size_t size) {
        digests.Add(data, size);
        if (!WriteAll(out, data, size)) {
            return false;
        }
        // The callback gets the size of this block, not a running total, and must be callable.
        written(size);
        return true;
    });
    const bool modeSet = ::fchmod(out, 0644) == 0;  // the umask does not decide
    // Closing can report a write error that came late, so its result counts towards success.
    const bool closed = ::close(out) == 0;
    ::close(in);
    std::optional<Digests> result = copied && modeSet && closed ? digests.Finish() : std::nullopt;
    if (!result) {
        ::unlink(target.c_str());
    }
    return result;
}

}  // namespace kivora::publish
