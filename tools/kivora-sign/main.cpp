// kivora-sign: the vendor's tool for publishing updates. It makes an Ed25519
// key pair, signs update descriptions (and any other file) with a detached
// signature "<file>.sig" that the updater checks, verifies such signatures,
// prints the SHA-256 that a download action's sha256 attribute names, and
// encrypts or decrypts the "enc" container of descriptions.
//
//   kivora-sign keygen                       kivora-sign.key (0600) + kivora-sign.pub here;
//                                            prints the public key for UPDATEINFO/DESCRIPTIONKEY
//   kivora-sign sign FILE [--key PATH]...    FILE.sig: 64 raw bytes per key, in the order
//                                            given; default key ./kivora-sign.key
//   kivora-sign verify FILE [--pubkey KEY]... [--threshold N]
//                                            exit 0 good, 1 not; KEY: a key text (keys
//                                            separated by ";") or a file holding one,
//                                            default ./kivora-sign.pub; N distinct keys
//                                            must have signed (default 1)
//   kivora-sign hash FILE                    SHA-256 of FILE, 64 lower-case hex digits
//   kivora-sign encrypt IN OUT [--aeskey K]  "enc" container; K: 16 characters, default
//   kivora-sign decrypt IN OUT [--aeskey K]  $KIVORA_DESCRIPTION_KEY
//
// Exit codes: 0 done, 1 a check failed or a file could not be read or
// written, 2 a usage error. Nothing is half written: files are written to a
// temporary name and renamed, and keygen never overwrites a key.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "description/DescriptionCipher.h"
#include "description/FileDigest.h"
#include "description/SignatureCheck.h"
#include "platform/TextCodec.h"

namespace {

using kivora::CSignatureCheck;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

constexpr const char* kPrivateKeyFile = "kivora-sign.key";
constexpr const char* kPublicKeyFile = "kivora-sign.pub";
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage() {
    std::cerr << "usage: kivora-sign keygen\n"
                 "       kivora-sign sign FILE [--key PATH]...\n"
                 "       kivora-sign verify FILE [--pubkey KEY]... [--threshold N]\n"
                 "       kivora-sign hash FILE\n"
                 "       kivora-sign encrypt|decrypt IN OUT [--aeskey KEY]\n";
    return kUsage;
}

int Fail(const std::string& text) {
    std::cerr << "kivora-sign: " << text << "\n";
    return kFailed;
}

// The positional arguments and the "--name value" options after the
// command; an option given more than once keeps every value, in order.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;
    bool valid = true;

    // The last value of `name`, or `fallback` when it is not given.
    std::string One(const std::string& name, const std::string& fallback) const {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second.back();
    }
    std::vector<std::string> All(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? std::vector<std::string>() : it->second;
    }
};

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            args.positional.push_back(arg);
        } else if (i + 1 < argc) {
            args.options[arg.substr(2)].push_back(argv[++i]);
        } else {
            args.valid = false;
        }
    }
    return args;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes.str();
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// A temporary file beside `path`, written, synced and renamed over it; with
// `exclusive` an existing `path` is never replaced.
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode, bool exclusive) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    bool placed = false;
    if (written && closed) {
        placed = exclusive ? ::link(temporary.c_str(), path.c_str()) == 0
                           : ::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!placed || exclusive) {
        ::unlink(temporary.c_str());
    }
    return placed;
}

std::string PemOf(EVP_PKEY* key, bool isPrivate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const int ok =
        isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                  : PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    const long length = ok == 1 ? BIO_get_mem_data(bio.get(), &data) : 0;
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The public key in the form UPDATEINFO/DESCRIPTIONKEY takes: base64 of the
// 32 raw key bytes.
std::string SettingForm(EVP_PKEY* key) {
    unsigned char raw[CSignatureCheck::kRawKeyBytes];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1) {
        return {};
    }
    return CSignatureCheck::EncodeBase64(
        std::string_view(reinterpret_cast<const char*>(raw), length));
}

int KeyGen() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &generated) != 1) {
        return Fail("no key could be made");
    }
    KeyPtr key(generated, &EVP_PKEY_free);
    const std::string privatePem = PemOf(key.get(), true);
    const std::string publicPem = PemOf(key.get(), false);
    if (privatePem.empty() || publicPem.empty()) {
        return Fail("the key could not be written out");
    }
    if (!WriteFile(kPrivateKeyFile, privatePem, 0600, true)) {
        return Fail(std::string(kPrivateKeyFile) + " exists or cannot be written; nothing changed");
    }
    if (!WriteFile(kPublicKeyFile, publicPem, 0644, false)) {
        ::unlink(kPrivateKeyFile);
        return Fail(std::string(kPublicKeyFile) + " cannot be written; nothing changed");
    }
    std::cout << SettingForm(key.get()) << "\n";
    return kDone;
}

KeyPtr ReadPrivateKey(const std::string& path) {
    KeyPtr none(nullptr, &EVP_PKEY_free);
    const std::optional<std::string> pem = ReadFile(path);
    if (!pem) {
        return none;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return none;
    }
    return key;
}

// The 64-byte signature of `data` by `key`; nothing when signing fails.
std::optional<std::string> SignWith(EVP_PKEY* key, const std::string& data) {
    std::string signature(CSignatureCheck::kSignatureBytes, '\0');
    size_t length = signature.size();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        length != CSignatureCheck::kSignatureBytes) {
        return std::nullopt;
    }
    return signature;
}

int Sign(const Arguments& args) {
    std::vector<std::string> keyPaths = args.All("key");
    if (keyPaths.empty()) {
        keyPaths.push_back(kPrivateKeyFile);
    }
    if (keyPaths.size() > static_cast<size_t>(CSignatureCheck::kMaxKeys)) {
        return Fail("at most " + std::to_string(CSignatureCheck::kMaxKeys) +
                    " keys sign one file (the updater reads no more)");
    }
    // Every key is read before anything is signed, so a bad one writes nothing.
    std::vector<KeyPtr> keys;
    for (const std::string& keyPath : keyPaths) {
        keys.push_back(ReadPrivateKey(keyPath));
        if (!keys.back()) {
            return Fail(keyPath + " holds no Ed25519 private key");
        }
    }
    const std::string& file = args.positional[0];
    const std::optional<std::string> data = ReadFile(file);
    if (!data) {
        return Fail(file + " cannot be read");
    }
    std::string signatures;
    for (const KeyPtr& key : keys) {
        const std::optional<std::string> signature = SignWith(key.get(), *data);
        if (!signature) {
            return Fail(file + " could not be signed");
        }
        signatures += *signature;
    }
    if (!WriteFile(file + ".sig", signatures, 0644, false)) {
        return Fail(file + ".sig cannot be written");
    }
    return kDone;
}

// The key text of every --pubkey (a file of that name holds a key;
// otherwise the text is the key), joined as the settings join them.
std::string PublicKeyText(const Arguments& args) {
    const std::vector<std::string> options = args.All("pubkey");
    if (options.empty()) {
        return ReadFile(kPublicKeyFile).value_or(std::string());
    }
    std::string keyText;
    for (const std::string& option : options) {
        keyText += (keyText.empty() ? "" : ";") + ReadFile(option).value_or(option);
    }
    return keyText;
}

// A whole number from 1 to the most keys a check reads; nothing otherwise.
std::optional<int> Threshold(const std::string& text) {
    if (text.empty() || text.size() > 2 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value < 1 || value > CSignatureCheck::kMaxKeys) {
        return std::nullopt;
    }
    return value;
}

int Verify(const Arguments& args) {
    const std::optional<int> threshold = Threshold(args.One("threshold", "1"));
    if (!threshold) {
        std::cerr << "kivora-sign: --threshold takes a number from 1 to "
                  << CSignatureCheck::kMaxKeys << "\n";
        return kUsage;
    }
    const std::string& file = args.positional[0];
    const std::optional<std::string> data = ReadFile(file);
    if (!data) {
        return Fail(file + " cannot be read");
    }
    const CSignatureCheck::Outcome outcome = CSignatureCheck::VerifyThreshold(
        *data, ReadFile(file + ".sig"), PublicKeyText(args), *threshold);
    std::cout << file << ": " << CSignatureCheck::Reason(outcome) << "\n";
    return outcome.result == CSignatureCheck::Result::kGood ? kDone : kFailed;
}

int Hash(const std::string& file) {
    const std::string digest = kivora::CFileDigest::Sha256(file);
    if (digest.empty()) {
        return Fail(file + " cannot be read");
    }
    std::cout << digest << "\n";
    return kDone;
}

// The document text of a plain description: UTF-16LE with its mark, else UTF-8.
std::u16string DocumentText(const std::string& bytes) {
    if (bytes.rfind("\xFF\xFE", 0) == 0) {
        return kivora::TextCodec::Utf8ToUtf16(
            kivora::TextCodec::Utf16LeBytesToUtf8(bytes.substr(2)));
    }
    const bool utf8Mark = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    return kivora::TextCodec::Utf8ToUtf16(utf8Mark ? bytes.substr(3) : bytes);
}

int Cipher(const Arguments& args, bool encrypt) {
    if (args.positional.size() != 2) {
        return Usage();
    }
    const char* fromEnvironment = std::getenv("KIVORA_DESCRIPTION_KEY");
    const std::string key = args.One("aeskey", fromEnvironment ? fromEnvironment : "");
    if (key.size() != kivora::DescriptionCipher::kKeyLength) {
        std::cerr << "kivora-sign: the key must be 16 characters\n";
        return kUsage;
    }
    const std::optional<std::string> input = ReadFile(args.positional[0]);
    if (!input) {
        return Fail(args.positional[0] + " cannot be read");
    }
    std::optional<std::string> output;
    if (encrypt) {
        output = kivora::DescriptionCipher::Encrypt(DocumentText(*input), key);
    } else if (std::optional<std::u16string> text =
                   kivora::DescriptionCipher::Decrypt(*input, key)) {
        text->resize(std::min(text->size(), text->find(u'\0')));
        output = "\xFF\xFE" +
                 kivora::TextCodec::Utf8ToUtf16LeBytes(kivora::TextCodec::Utf16ToUtf8(*text));
    }
    if (!output) {
        return Fail(args.positional[0] +
                    (encrypt ? " cannot be encrypted" : " cannot be decrypted"));
    }
    if (!WriteFile(args.positional[1], *output, 0644, false)) {
        return Fail(args.positional[1] + " cannot be written");
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    const Arguments args = Parse(argc, argv);
    if (!args.valid) {
        return Usage();
    }
    if (command == "keygen" && args.positional.empty()) {
        return KeyGen();
    }
    if (command == "encrypt" || command == "decrypt") {
        return Cipher(args, command == "encrypt");
    }
    if (args.positional.size() != 1) {
        return Usage();
    }
    if (command == "sign") {
        return Sign(args);
    }
    if (command == "verify") {
        return Verify(args);
    }
    if (command == "hash") {
        return Hash(args.positional[0]);
    }
    return Usage();
}
