/*
 * Converts document text to and from the encrypted container. Encrypt turns the text into
 * hexadecimal digits, pads them to whole blocks, enciphers them and puts the marker in front;
 * Decrypt takes the same steps backwards. Both go through Run, which checks key and input and
 * differs between the directions by one flag. A failed step gives nothing, with no partial output.
 */
#include "description/DescriptionCipher.h"

#include <memory>

#include "platform/CryptoLibrary.h"
#include "platform/TextCodec.h"

namespace kivora {
std::optional<std::string> DescriptionCipher::Run(std::string_view input, const std::string& key,
                                                  bool encrypt) {
    // The cipher call takes its length as an int, so larger inputs are refused; the block held
    // back keeps the output buffer's size within that range too.
    if (key.size() != kKeyLength || input.empty() || input.size() % kBlock != 0 ||
        input.size() > static_cast<size_t>(INT32_MAX) - kBlock) {
        return std::nullopt;
    }
    const CryptoLibrary* crypto = CryptoLibrary::Get();
    if (!crypto) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&::EVP_CIPHER_CTX_free)> ctx(
        crypto->EVP_CIPHER_CTX_new(), crypto->EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    // ECB has no initialization vector, hence the null pointer. Padding is on by default in the
    // library: left on, encryption would add a block and decryption would take the end of the text
    // for padding.
    if (!ctx ||
        crypto->EVP_CipherInit_ex(ctx.get(), crypto->EVP_aes_128_ecb(), nullptr, keyBytes, nullptr,
                                  encrypt ? 1 : 0) != 1 ||
        crypto->EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return std::nullopt;
    }
    // One block more than the input, the most an update may write; the real length is set at the
    // end.
    std::string out(input.size() + kBlock, '\0');
    int written = 0;
    int final = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    if (crypto->EVP_CipherUpdate(ctx.get(), outBytes, &written,
                                 reinterpret_cast<const unsigned char*>(input.data()),
                                 static_cast<int>(input.size())) != 1 ||
        crypto->EVP_CipherFinal_ex(ctx.get(), outBytes + written, &final) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(written + final));
    return out;
}

std::optional<std::u16string> DescriptionCipher::Decrypt(std::string_view fileBytes,
                                                         const std::string& key) {
    if (!IsEncrypted(fileBytes)) {
        return std::nullopt;
    }
    // The marker alone leaves an empty input, which Run refuses.
    std::optional<std::string> plain = Run(fileBytes.substr(kMarker.size()), key, false);
    if (!plain) {
        return std::nullopt;
    }
    std::string_view hex(*plain);
    // Digits that fill the last block have no zero byte after them; find then gives npos and the
    // whole text is kept.
    hex = hex.substr(0, hex.find('\0'));
    return FromHex(hex);
}

std::optional<std::string> DescriptionCipher::Encrypt(const std::u16string& text,
                                                      const std::string& key) {
    // Five code units give 20 digits, rounded up below to (20 + 15) / 16 * 16 = 32; four give 16
    // and need no padding.
    std::string hex = ToHex(text);
    // Zero bytes end the text, so they are safe padding; an empty text still
    // needs one block.
    hex.resize(hex.empty() ? kBlock : (hex.size() + kBlock - 1) / kBlock * kBlock, '\0');
    std::optional<std::string> cipher = Run(hex, key, true);
    if (!cipher) {
        return std::nullopt;
    }
    return std::string(kMarker) + *cipher;
}

std::string DescriptionCipher::ToHex(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        // High byte first whatever the machine's byte order: U+20AC becomes "20AC".
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return TextCodec::ToHex(bytes, true);
}

// The container's digits are 0-9 and upper-case A-F; any other character in
// a digit position counts as 0, so this is not TextCodec::FromHex.
std::optional<std::u16string> DescriptionCipher::FromHex(std::string_view hex) {
    if (hex.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
    };
    std::u16string text;
    text.reserve(hex.size() / 4);
    for (size_t i = 0; i < hex.size(); i += 4) {
        // For "0041" the value runs 0, 0, 4, 0x41, the letter A.
        unsigned value = 0;
        for (size_t k = 0; k < 4; ++k) {
            value = (value << 4) | static_cast<unsigned>(digit(hex[i + k]));
        }
        text += static_cast<char16_t>(value);
    }
    return text;
}

}  // namespace kivora
