/*
 * Keeps a description and its signature, with their validators, as one file: four lines of text,
 * then the raw bytes of both copies. Store serializes an entry and replaces the file; Load reads
 * it with a bound and leaves the judgement to Parse. Lengths in the text lines say where each copy
 * ends, so the copies may contain any bytes, line feeds included. A mismatch anywhere gives no
 * entry at all, not a partial one.
 */
#include "description/CheckCache.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "core/PathResolver.h"
#include "core/StateFolder.h"
#include "description/SignatureCheck.h"
#include "description/UpdateFile.h"
#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr const char* kMagic = "kivora-check-cache 1";
// Room for both copies at their largest, plus 64 KiB for the text lines, whose fields take two
// digits per byte.
constexpr uint64_t kMaxEntryBytes =
    CUpdateFile::kMaxDescriptionBytes + CSignatureCheck::kMaxSignatureFileBytes + 64 * 1024;

// "x" + hexadecimal digits, so that an empty text is a field too.
std::string Field(const std::string& text) {
    // Hexadecimal has no spaces or line feeds, so whatever a server sent as ETag cannot break the
    // splitting at white space.
    return "x" + TextCodec::ToHex(text, false);
}

std::optional<std::string> Unfield(const std::string& field) {
    if (field.empty() || field[0] != 'x') {
        return std::nullopt;
    }
    return TextCodec::FromHex(std::string_view(field).substr(1));
}

// With ETag "ab", no Last-Modified and 120 bytes the line is "x6162 x 120". A length of "-" marks
// an absent copy, which is not the same as a present one of 0 bytes.
std::string CopyLine(const CCheckCache::Copy& copy) {
    return Field(copy.etag) + " " + Field(copy.lastModified) + " " +
           (copy.present ? std::to_string(copy.bytes.size()) : std::string("-")) + "\n";
}

// Reads one copy's line; its bytes follow all lines, at `offset`.
bool ReadCopy(std::istream& lines, const std::string& bytes, size_t& offset,
              CCheckCache::Copy& copy) {
    std::string etag, modified, length;
    if (!(lines >> etag >> modified >> length)) {
        return false;
    }
    const std::optional<std::string> e = Unfield(etag);
    const std::optional<std::string> m = Unfield(modified);
    if (!e || !m) {
        return false;
    }
    copy.etag = *e;
    copy.lastModified = *m;
    copy.present = length != "-";
    if (!copy.present) {
        return true;
    }
    // Digits only and at most ten of them, which a 64-bit unsigned long holds, so stoul below has
    // nothing to throw for.
    if (length.empty() || length.size() > 10 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const size_t size = std::stoul(length);
    // Compared by subtraction, as offset + size could wrap; the first test keeps the difference
    // itself from wrapping.
    if (offset > bytes.size() || bytes.size() - offset < size) {
        return false;
    }
    copy.bytes = bytes.substr(offset, size);
    offset += size;
    return true;
}

}  // namespace

std::string CCheckCache::FileName(const std::string& application, const std::string& location) {
    uint64_t hash = 14695981039346656037ull;
    // The line feed keeps the two parts apart: without it "ab" with "c" would hash like "a" with
    // "bc".
    for (unsigned char c : application + '\n' + location) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[17];
    std::snprintf(name, sizeof name, "%016" PRIx64, hash);
    return name;
}

std::string CCheckCache::Serialize(const std::string& application, const std::string& location,
                                   const Entry& entry) {
    // The order here is the one Parse reads in. An absent signature must have empty bytes: its
    // line gives no length, so Parse would find bytes left over and refuse the entry.
    return std::string(kMagic) + "\n" + Field(application) + " " + Field(location) + "\n" +
           CopyLine(entry.description) + CopyLine(entry.signature) + entry.description.bytes +
           entry.signature.bytes;
}

std::optional<CCheckCache::Entry> CCheckCache::Parse(const std::string& bytes,
                                                     const std::string& application,
                                                     const std::string& location) {
    // Four lines of text, then the bytes.
    size_t offset = 0;
    // Stops just after the fourth line feed, the first byte of the description; later line feeds
    // belong to the copies.
    for (int line = 0; line < 4; ++line) {
        offset = bytes.find('\n', offset);
        if (offset == std::string::npos) {
            return std::nullopt;
        }
        ++offset;
    }
    std::istringstream lines(bytes.substr(0, offset));
    std::string magic, app, where;
    // Unfield gives nothing for a damaged field, and nothing equals no string, so the comparison
    // refuses damage and a different entry alike.
    if (!std::getline(lines, magic) || magic != kMagic || !(lines >> app >> where) ||
        Unfield(app) != application || Unfield(where) != location) {
        return std::nullopt;
    }
    Entry entry;
    // The description goes first because each call moves the offset past its own bytes. Ending
    // exactly at the file's end rules out trailing data.
    if (!ReadCopy(lines, bytes, offset, entry.description) || !entry.description.present ||
        !ReadCopy(lines, bytes, offset, entry.signature) || offset != bytes.size()) {
        return std::nullopt;
    }
    return entry;
}

std::optional<CCheckCache::Entry> CCheckCache::Load(const std::string& application,
                                                    const std::string& location) {
    File folder = CStateFolder::OpenSub(kFolder, false);
    File file =
        folder.IsOpen() ? folder.OpenAt(FileName(application, location), File::kRead) : File();
    const std::optional<std::string> bytes =
        file.IsOpen() ? file.ReadToEnd(kMaxEntryBytes) : std::nullopt;
    return bytes ? Parse(*bytes, application, location) : std::nullopt;
}

bool CCheckCache::Store(const std::string& application, const std::string& location,
                        const Entry& entry) {
    // Opened just to have the folder made and checked; the write below goes by path.
    if (!CStateFolder::OpenSub(kFolder, true).IsOpen()) {
        return false;
    }
    const std::string path =
        CPathResolver::StateFolder() + kFolder + "/" + FileName(application, location);
    return File::ReplaceAtomically(path, Serialize(application, location, entry), 0600);
}

void CCheckCache::Drop(const std::string& application, const std::string& location) {
    File folder = CStateFolder::OpenSub(kFolder, false);
    if (folder.IsOpen()) {
        folder.UnlinkAt(FileName(application, location));
    }
}

}  // namespace kivora
