/*
 * Copies a file that the file system can reach. Open() turns the location into a path and
 * publishes the open handle, size and times as the source; Copy() reads that handle block by
 * block, passes the blocks to Append() and leaves the final checks and reports to EndCopy(). The
 * source is set only when it is completely filled, so a failed Open() leaves the object without
 * one.
 */
#include "transfer/NetworkFileObject.h"

#include <memory>
#include <optional>
#include <vector>

#include "core/Messages.h"
#include "platform/TextCodec.h"
#include "transfer/CurlUrl.h"

namespace kivora {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

std::string FileUrlPath(const std::string& url) {
    const CCurlUrl parsed(url);
    const std::optional<std::string> host = parsed.Part(CURLUPART_HOST);
    const bool local = !host || host->empty() || TextCodec::EqualsIgnoreCase(*host, "localhost");
    const std::optional<std::string> path = parsed.Part(CURLUPART_PATH, CURLU_URLDECODE);
    return local && path ? *path : std::string();
}

}  // namespace

std::string CNetworkFileObject::PathOf(const std::string& location) {
    // An existing file wins over the URL reading, so a file whose own name starts with "file:" is
    // taken literally.
    if (File::Stat(location)) {
        return location;
    }
    if (TextCodec::ToLower(location.substr(0, 5)) == "file:") {
        return FileUrlPath(location);
    }
    return location;
}

bool CNetworkFileObject::Open(const std::string& location, const std::string&, const std::string&) {
    Close();
    auto source = std::make_shared<FileSource>();
    source->location = location;
    source->path = PathOf(location);
    std::optional<FileStatus> info = source->path.empty() ? std::nullopt : File::Stat(source->path);
    if (!info || info->type != FileType::kRegular) {
        SetOpenFailure(REASON_NOTFOUND);
        return false;
    }
    SetOpenFailure(REASON_UNKNOWN);
    source->file = File::Open(source->path, File::kRead | File::kFollowLinks);
    // Asked again from the open handle: size and times then belong to the file that will be read,
    // even if the path was replaced after the first check.
    info = source->file.IsOpen() ? source->file.Status() : std::nullopt;
    if (!info) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE);
        return false;
    }
    source->size = info->size;
    source->modified = info->modified.seconds;
    source->accessed = info->accessed;
    source->modifiedExact = info->modified;
    SetSource(std::move(source));
    return true;
}

void CNetworkFileObject::OnStartWithoutSource() {
    PostToOwner(ERROR_ID, ERROR_FILENOTFOUND);
}

void CNetworkFileObject::Copy(CopyJob& job) {
    const auto& source = static_cast<const FileSource&>(*job.source);
    bool readError = false;
    bool cancelled = false;
    // A continued file that already has its full size needs no reading, for example 1000 bytes
    // present of 1000.
    if (job.size != job.resumeOffset) {
        std::vector<char> block(kBlockSize);
        int64_t offset = job.resumeOffset;
        while (true) {
            const int64_t got = source.file.ReadAt(offset, block.data(), block.size());
            if (got <= 0) {
                readError = got < 0;
                break;
            }
            // ReadAt() may return less than a block, so the offset moves by what was really read.
            offset += got;
            if (!Append(job, block.data(), static_cast<size_t>(got))) {
                break;
            }
            ReportProgress(job);
            if (CancelRequested(job)) {
                cancelled = true;
                break;
            }
        }
    }
    const bool complete = !readError && !cancelled && job.stop == Stop::kNone;
    // The times are set after the last write, which would change them again, and before EndCopy()
    // closes the file.
    if (complete && !job.file.SetTimes(source.accessed, source.modifiedExact)) {
        job.stop = Stop::kFileError;
    }
    EndCopy(job, !readError, cancelled);
}

}  // namespace kivora
