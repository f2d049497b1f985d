/*
 * Encrypts strings with AES-256-GCM under a key file of the current user and turns them into
 * printable text, and back. Protect loads the key, creating it on first use, fills one buffer with
 * nonce, cipher text and tag, and puts its base64 form behind the marker. Unprotect takes the same
 * layout apart and only reads the key, never creates it. The cryptographic calls go through the
 * CryptoLibrary object, and without it both return nothing. Threads share just the creation mutex
 * and the counter for temporary file names.
 */
#include "platform/ProtectedData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CryptoLibrary.h"

namespace kivora {
namespace {

// These sizes fix the layout of stored texts and of the key file; with other values, existing ones
// could no longer be read.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

// XDG_CONFIG_HOME counts only when it is an absolute path; otherwise the folder is .config under
// HOME.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config";
}

std::string KeyFolder() {
    return ConfigHome() + "/kivora";
}

// Opens the key file only when it is a regular file of ours that nobody else
// can read or write.
std::optional<Key> ReadKeyFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    Key key{};
    struct stat st {};
    // The checks use the open descriptor, so the file examined is the file read. Mode 0600 passes,
    // since 0600 & 077 is 0; 0640 leaves 040 and is refused. The size must be exactly 32 bytes.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
              ::read(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    return ok ? std::optional<Key>(key) : std::nullopt;
}

// Writes a new key to a private temporary file and links it into place, so a
// reader never sees a half-written key and a concurrent creator loses cleanly.
bool CreateKeyFile(const std::string& path) {
    Key key{};
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto || crypto->RAND_bytes(key.data(), static_cast<int>(kKeySize)) != 1) {
        return false;
    }
    // The pid keeps processes apart and the counter keeps calls within one process apart, so
    // O_EXCL below does not collide with a creator running at the same time.
    static std::atomic<unsigned> counter{0};
    std::string temp =
        path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A short write counts as failure. The fsync comes before the link, so the final name is not
    // given to data that has not been flushed.
    bool ok =
        ::write(fd, key.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Unlike rename, link fails when the target exists, so a key that is already in place is not
    // overwritten.
    bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
    // errno is read before unlink, which could change it. Losing the race counts as success
    // because the caller then reads the winner's key.
    bool lostRace = ok && !linked && errno == EEXIST;
    ::unlink(temp.c_str());
    return linked || lostRace;
}

// The key folder must be a real folder of ours that others cannot change.
bool EnsurePrivateFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
    // An existing folder is accepted here and judged below. lstat does not follow a symbolic link,
    // so a link fails the folder test; others may read the folder but not write to it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

std::optional<Key> LoadOrCreateKey() {
    static std::mutex creating;  // one creator per process; other processes race by link()
    std::lock_guard lock(creating);
    std::string path = ProtectedData::KeyFilePath();
    if (auto key = ReadKeyFile(path)) {
        return key;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        return std::nullopt;  // a key file we must not trust: never replace it silently
    }
    if (!EnsurePrivateFolder(KeyFolder()) || !CreateKeyFile(path)) {
        return std::nullopt;
    }
    // Reading the file back, instead of keeping the generated bytes, gives every racing process
    // the key that was actually linked.
    return ReadKeyFile(path);
}

std::string Base64Encode(const CryptoLibrary& crypto, const std::vector<unsigned char>& bytes) {
    // Three bytes become four characters, rounded up, plus one for the zero that EVP_EncodeBlock
    // writes at the end. For 28 bytes that is 4 * 10 + 1 = 41, cut to 40 afterwards.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = crypto.EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                   static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(const CryptoLibrary& crypto,
                                                       const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> out(text.size() / 4 * 3);
    int n = crypto.EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" reports 3 bytes; the two "="
    // are taken off and 1 remains.
    size_t padding = (text.back() == '=') + (text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&::EVP_CIPHER_CTX_free)>;

// The context frees itself on every return path; it is empty when allocation fails, which callers
// test.
CipherContext NewContext(const CryptoLibrary& crypto) {
    return CipherContext(crypto.EVP_CIPHER_CTX_new(), crypto.EVP_CIPHER_CTX_free);
}

// The marker goes in as additional authenticated data: it is not encrypted but is covered by the
// tag, so both directions must supply the same bytes.
const unsigned char* Aad() {
    return reinterpret_cast<const unsigned char*>(ProtectedData::kMarker);
}

int AadSize() {
    return static_cast<int>(std::char_traits<char>::length(ProtectedData::kMarker));
}

}  // namespace

// Searching backwards from position 0 tests the start of the text only. This says nothing about
// whether the rest can be decrypted.
bool ProtectedData::IsProtected(const std::string& text) {
    return text.rfind(kMarker, 0) == 0;
}

std::string ProtectedData::KeyFilePath() {
    return KeyFolder() + "/protect.key";
}

std::optional<std::string> ProtectedData::Protect(const std::string& plain) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return std::nullopt;
    }
    std::optional<Key> key = LoadOrCreateKey();
    CipherContext ctx = NewContext(*crypto);
    if (!key || !ctx) {
        return std::nullopt;
    }
    // GCM cipher text is as long as the plain text. Five plain bytes need 12 + 5 + 16 = 33 bytes,
    // which become 44 base64 characters after the 13-character marker.
    std::vector<unsigned char> out(kNonceSize + plain.size() + kTagSize);
    unsigned char* nonce = out.data();
    unsigned char* cipher = out.data() + kNonceSize;
    int len = 0;
    int finalLen = 0;
    const CryptoLibrary& c = *crypto;
    // The order matters: the marker goes in with a null output before any plain text, and the tag
    // can be fetched only after the final step. A new random nonce each time makes equal secrets
    // give different texts.
    bool ok =
        c.RAND_bytes(nonce, static_cast<int>(kNonceSize)) == 1 &&
        c.EVP_EncryptInit_ex(ctx.get(), c.EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
        c.EVP_EncryptUpdate(ctx.get(), nullptr, &len, Aad(), AadSize()) == 1 &&
        c.EVP_EncryptUpdate(ctx.get(), cipher, &len,
                            reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size())) == 1 &&
        c.EVP_EncryptFinal_ex(ctx.get(), cipher + len, &finalLen) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                              cipher + plain.size()) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return std::string(kMarker) + Base64Encode(c, out);
}

std::optional<std::string> ProtectedData::Unprotect(const std::string& text) {
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!IsProtected(text) || !crypto) {
        return std::nullopt;
    }
    const CryptoLibrary& c = *crypto;
    auto bytes = Base64Decode(c, text.substr(std::char_traits<char>::length(kMarker)));
    // An empty secret still has nonce and tag, so 28 bytes is the smallest valid size, and the
    // subtraction below cannot go under zero.
    if (!bytes || bytes->size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    std::optional<Key> key = ReadKeyFile(KeyFilePath());
    CipherContext ctx = NewContext(c);
    if (!key || !ctx) {
        return std::nullopt;
    }
    size_t cipherSize = bytes->size() - kNonceSize - kTagSize;
    unsigned char* nonce = bytes->data();
    unsigned char* cipher = bytes->data() + kNonceSize;
    unsigned char* tag = cipher + cipherSize;
    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0;
    int finalLen = 0;
    // The tag is set before the final step because that step compares it. Until it succeeds, the
    // bytes in plain are unverified and must not be handed out.
    bool ok =
        c.EVP_DecryptInit_ex(ctx.get(), c.EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
        c.EVP_DecryptUpdate(ctx.get(), nullptr, &len, Aad(), AadSize()) == 1 &&
        c.EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipherSize)) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) ==
            1 &&
        c.EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace kivora
