/*
 * Turns a local path into an open folder and a bare name; the later operations go through that
 * folder handle instead of walking the path again. Open() must succeed first, because the other
 * methods work through folder_. The download and its resume file are opened for writing by one
 * routine, OpenRegular(), which judges what is there by the opened handle and not by an earlier
 * look at the name.
 */
#include "transfer/LocalTarget.h"

#include <algorithm>
#include <vector>

#include "core/PathResolver.h"
#include "platform/FileTree.h"
#include "platform/TextCodec.h"
#include "transfer/ResumeFile.h"

namespace kivora {
namespace {

constexpr uint32_t kOwnerWrite = 0200;
constexpr uint32_t kPrivateFolder = 0700;

// The added "/" ends the last name too, so nothing is left over after the loop. Empty names and
// "." are dropped, ".." is kept for the caller to refuse: "/a//./b" gives "a" and "b".
std::vector<std::string> Components(const std::string& relative) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative + "/") {
        if (c != '/') {
            part += c;
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
            part.clear();
        } else {
            part.clear();
        }
    }
    return parts;
}

// Enters `relative` below `base` one name at a time; a link on the way fails.
File EnterPrivately(const File& base, const std::string& relative) {
    const std::vector<std::string> parts = Components(relative);
    // Only a whole ".." component is refused; a name such as "a..b" passes.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
        return {};
    }
    return base.EnterFolders(parts, kPrivateFolder);
}

}  // namespace

bool CLocalTarget::Open(const std::string& localPath) {
    path_ = localPath;
    // Reset before the first return, so a failed call cannot leave the folder of an earlier path
    // open under the new name.
    folder_ = File();
    const size_t slash = localPath.rfind('/');
    name_ = localPath.substr(slash == std::string::npos ? 0 : slash + 1);
    // A path ending in "/" has an empty name here; like "." and "..", it names no file inside a
    // folder.
    if (name_.empty() || name_ == "." || name_ == "..") {
        return false;
    }
    const std::string parent = File::FolderOf(localPath);
    const std::string& temp = CPathResolver::Instance().UpdaterTempFolder();
    if (!temp.empty() && localPath.rfind(temp, 0) == 0) {
        File base = File::Open(temp, File::kRead | File::kFolder | File::kFollowLinks);
        const size_t rest = temp.size();
        // With temp "/t/up" and the path "/t/up/a/b.bin", rest is 5 and slash is 7, so "/a" is
        // entered below base. When temp ends in "/" and the file lies directly in it, slash is
        // below rest and base itself is the folder.
        folder_ = base.IsOpen() && slash != std::string::npos && slash >= rest
                      ? EnterPrivately(base, localPath.substr(rest, slash - rest))
                      : std::move(base);
        return folder_.IsOpen();
    }
    FileTree::MakeFolders(parent);
    folder_ = File::Open(parent, File::kRead | File::kFolder | File::kFollowLinks);
    return folder_.IsOpen();
}

std::optional<FileStatus> CLocalTarget::Status() const {
    return folder_.StatusAt(name_);
}

bool CLocalTarget::MakeWritable() const {
    // Type and mode are read and changed through one handle, so they concern the same file; mode
    // 0444 becomes 0644.
    File file = folder_.OpenAt(name_, File::kRead | File::kNonBlocking);
    const std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    return status && status->type == FileType::kRegular &&
           ((status->mode & kOwnerWrite) || file.SetMode(status->mode | kOwnerWrite));
}

File CLocalTarget::OpenRegular(const std::string& name, bool truncate) const {
    constexpr uint32_t kNew = File::kWrite | File::kCreate | File::kExclusive;
    File file = folder_.OpenAt(name, kNew, 0644);
    // Only "exists" leads to the second open, which cannot create. Any other error leaves the file
    // closed and ends in the empty result below.
    if (!file.IsOpen() && File::LastError().kind == FileError::kExists) {
        // Non-blocking, so a FIFO planted here cannot hold the open.
        file = folder_.OpenAt(
            name, File::kWrite | File::kNonBlocking | (truncate ? uint32_t{File::kTruncate} : 0u));
    }
    const std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    if (!status || status->type != FileType::kRegular) {
        return {};
    }
    return file;
}

File CLocalTarget::OpenForWriting(bool truncate) const {
    return OpenRegular(name_, truncate);
}

void CLocalTarget::Remove() const {
    folder_.UnlinkAt(name_);
    folder_.UnlinkAt(name_ + CResumeFile::kSuffix);
}

std::optional<std::string> CLocalTarget::ReadResumeStamp() const {
    File file = folder_.OpenAt(name_ + CResumeFile::kSuffix, File::kRead | File::kNonBlocking);
    const std::optional<FileStatus> status = file.IsOpen() ? file.Status() : std::nullopt;
    if (!status || status->type != FileType::kRegular) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = file.ReadToEnd(CResumeFile::kMaxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return TextCodec::Utf16LeBytesToUtf8(*bytes);
}

bool CLocalTarget::WriteResumeStamp(const std::string& stamp) const {
    File file = OpenRegular(name_ + CResumeFile::kSuffix, true);
    // Close() is part of the result, so an error reported only there still counts. A half-written
    // stamp differs from the full one and therefore permits no resume.
    return file.IsOpen() && file.WriteAll(TextCodec::Utf8ToUtf16LeBytes(stamp)) && file.Close();
}

}  // namespace kivora
