/*
 * Checks a published folder against its own description and collects what is wrong as lines of
 * text. Problems() decodes the description, lists its downloads and their patches in one walk
 * through the XML, then compares each with the payload on disk and checks the signature. Only an
 * unreadable description ends the work early; the other checks add to the same list and go on. The
 * walk depends on the document's current position, so each element entered must be left before the
 * search goes on beside it.
 */
#include "tools/kivora-publish/ReleaseVerifier.h"

#include <sys/stat.h>

#include <optional>

#include "core/XmlDoc.h"
#include "description/SignatureCheck.h"
#include "platform/File.h"
#include "platform/TextCodec.h"
#include "tools/kivora-publish/FileHasher.h"
#include "tools/kivora-publish/Publisher.h"

namespace kivora::publish {
namespace {

// Both slashes belong to the search, so only a whole folder of that name matches. CheckPayload()
// drops the first one to get a path relative to OUT.
constexpr const char* kPayloadFolder = "/payloads/";

std::optional<std::string> ReadFile(const std::string& path) {
    return File::ReadWholeFile(path, File::kFollowLinks);
}

// Needs the byte order mark FF FE. On success the document stands inside UPDATEINFO, where the
// searches for GENERAL and FILES start.
bool Load(const std::string& bytes, CXmlDoc& doc) {
    if (!bytes.starts_with("\xFF\xFE")) {
        return false;
    }
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 3C 00 becomes U+003C. The casts keep bytes from 0x80 up from being
        // sign-extended into the other half.
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    doc.SetDocumentUtf16(std::move(text));
    doc.RestartSearch();
    return doc.FindElement("UPDATEINFO") && doc.EnterElement();
}

// Gives an empty string for a missing GENERAL, a missing VERSION and an empty one alike. It leaves
// GENERAL again, so the caller can go on to FILES.
std::string Version(CXmlDoc& doc) {
    doc.RestartSearch();
    if (!doc.FindElement("GENERAL") || !doc.EnterElement()) {
        return {};
    }
    const std::string version = doc.FindElement("VERSION") ? doc.GetRawContent() : std::string();
    doc.LeaveElement();
    return version;
}

}  // namespace

std::string ReleaseVerifier::DescriptionVersion(const std::string& path) {
    const std::optional<std::string> bytes = ReadFile(path);
    CXmlDoc doc;
    return bytes && Load(*bytes, doc) ? Version(doc) : std::string();
}

std::vector<std::string> ReleaseVerifier::Problems() const {
    std::vector<std::string> problems;
    const std::string path = out_ + "/" + Publisher::kDescription;
    const std::optional<std::string> bytes = ReadFile(path);
    CXmlDoc doc;
    if (!bytes || !Load(*bytes, doc)) {
        problems.push_back(path + ": no update description (UTF-16LE with UPDATEINFO)");
        return problems;
    }
    if (Version(doc).empty()) {
        problems.push_back(path + ": GENERAL/VERSION is missing");
    }
    // Collected first and checked after the walk, so hashing does not mix with moving through the
    // document.
    std::vector<Download> downloads;
    doc.RestartSearch();
    if (doc.FindElement("FILES") && doc.EnterElement()) {
        while (doc.FindElement("FILE")) {
            const std::string file = doc.GetAttribute("name");
            doc.EnterElement();
            while (doc.FindElement("ACTION")) {
                // The type is compared without regard to case. Other actions are skipped before
                // EnterElement(), which keeps entering and leaving paired.
                if (TextCodec::ToLower(doc.GetAttribute("type")) != "download") {
                    continue;
                }
                Download download{file, {}, doc.GetAttribute("sha256"), doc.GetAttribute("size")};
                doc.EnterElement();
                download.location = doc.FindElement("LOCATION") ? doc.GetRawContent() : "";
                downloads.push_back(std::move(download));
                // Must run before LeaveElement(), because it looks for DELTA inside the action
                // that is open now.
                AddDeltas(doc, file, downloads);
                doc.LeaveElement();
            }
            doc.LeaveElement();
        }
    }
    for (const Download& download : downloads) {
        CheckPayload(download, problems);
    }
    // The signature covers the file's raw bytes, mark included, so the bytes as read are passed
    // and not the decoded text.
    CheckSignature(*bytes, problems);
    return problems;
}

// A patch is a payload like the others, checked the same way.
void ReleaseVerifier::AddDeltas(CXmlDoc& doc, const std::string& file,
                                std::vector<Download>& downloads) {
    // The caller has already searched this action for LOCATION; starting over finds a DELTA
    // wherever it stands in it.
    doc.RestartSearch();
    while (doc.FindElement("DELTA")) {
        Download delta{file + " (patch from " + doc.GetAttribute("base") + ")",
                       {},
                       doc.GetAttribute("sha256"),
                       doc.GetAttribute("size")};
        doc.EnterElement();
        delta.location = doc.FindElement("LOCATION") ? doc.GetRawContent() : "";
        doc.LeaveElement();
        downloads.push_back(std::move(delta));
    }
}

void ReleaseVerifier::CheckPayload(const Download& download,
                                   std::vector<std::string>& problems) const {
    const size_t at = download.location.rfind(kPayloadFolder);
    if (at == std::string::npos) {
        problems.push_back(download.file + ": the download " + download.location +
                           " is not a payload of this folder");
        return;
    }
    const std::string name = download.location.substr(at + 1);
    const std::string path = out_ + "/" + name;
    const std::optional<FileHasher::Digests> digests = FileHasher::Hash(path, false);
    if (!digests) {
        problems.push_back(download.file + ": payload " + name + " is missing");
    } else if (std::to_string(digests->size) != download.size) {
        problems.push_back(download.file + ": payload " + name + " has " +
                           std::to_string(digests->size) + " bytes, not " + download.size);
    } else if (digests->sha256 != download.sha256 ||
               name.substr(name.rfind('/') + 1) != download.sha256) {
        problems.push_back(download.file + ": payload " + name + " does not have its SHA-256");
    }
}

void ReleaseVerifier::CheckSignature(const std::string& description,
                                     std::vector<std::string>& problems) const {
    const std::string sigPath = out_ + "/" + Publisher::kSignature;
    const std::optional<std::string> signature = ReadFile(sigPath);
    // Without public keys the loop does not run and the signature is not judged. A signature file
    // that cannot be read goes to Verify() as an empty optional and is judged once per key.
    for (const std::string& key : publicKeys_) {
        // A file of that name holds the key; otherwise the text is the key.
        const std::string keyText = ReadFile(key).value_or(key);
        const CSignatureCheck::Result result =
            CSignatureCheck::Verify(description, signature, keyText);
        if (result != CSignatureCheck::Result::kGood) {
            problems.push_back(sigPath + ": " + CSignatureCheck::Reason(result) + " for the key " +
                               key);
        }
    }
}

}  // namespace kivora::publish
