// The "enc" container of update descriptions: the letters "enc", then
// AES-128 in ECB mode without padding over the hexadecimal form of the UTF-16
// document text (four uppercase digits per code unit, most significant first),
// ending at the first zero byte or the end of the data.
//
// Threads: any (no shared state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivora {

class DescriptionCipher {
  public:
    static constexpr std::string_view kMarker = "enc";
    static constexpr size_t kKeyLength = 16;
    static constexpr size_t kBlock = 16;

    static bool IsEncrypted(std::string_view fileBytes) { return fileBytes.starts_with(kMarker); }

    // The document text of an encrypted file (marker included), or nothing
    // when it cannot be decoded: a key that is not 16 bytes, cipher text that
    // is empty or not whole blocks, or hexadecimal text that is not whole
    // groups of four.
    static std::optional<std::u16string> Decrypt(std::string_view fileBytes,
                                                 const std::string& key);

    // The encrypted file for a document text (marker included); nothing when
    // the key is not 16 bytes. The hexadecimal text is padded with zero bytes
    // to whole blocks.
    static std::optional<std::string> Encrypt(const std::u16string& text, const std::string& key);

    // AES-128-ECB of whole 16-byte blocks, no padding; nothing for a bad key
    // or input that is empty or not whole blocks.
    static std::optional<std::string> EncryptBlocks(std::string_view plain,
                                                    const std::string& key) {
        return Run(plain, key, true);
    }

    static std::string ToHex(const std::u16string& text);
    // Four characters per code unit; characters other than 0-9 and A-F count
    // as 0. Nothing when the length is not a multiple of four.
    static std::optional<std::u16string> FromHex(std::string_view hex);

  private:
    static std::optional<std::string> Run(std::string_view input, const std::string& key,
                                          bool encrypt);
};

}  // namespace kivora
