#include "transfer/NetworkFileObject.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "core/Messages.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

std::string FileUrlPath(const std::string& url) {
    CURLU* parsed = curl_url();
    std::string path;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* part = nullptr;
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        bool local = !host || !*host || TextCodec::EqualsIgnoreCase(host, "localhost");
        if (local && curl_url_get(parsed, CURLUPART_PATH, &part, CURLU_URLDECODE) == CURLUE_OK) {
            path = part;
        }
        curl_free(host);
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return path;
}

}  // namespace

CNetworkFileObject::FileSource::~FileSource() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string CNetworkFileObject::PathOf(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0) {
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
    struct stat info {};
    if (source->path.empty() || ::stat(source->path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    source->fd = ::open(source->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->fd < 0 || ::fstat(source->fd, &info) != 0) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE);
        return false;
    }
    source->size = info.st_size;
    source->modified = info.st_mtim.tv_sec;
    source->accessed = info.st_atim;
    source->modifiedExact = info.st_mtim;
    SetSource(std::move(source));
    return true;
}

void CNetworkFileObject::OnStartWithoutSource() {
    PostToOwner(ERROR_ID, ERROR_FILENOTFOUND);
}

void CNetworkFileObject::Copy(CopyJob& job) {
    const auto& source = static_cast<const FileSource&>(*job.source);
    bool failed = false;
    bool cancelled = false;
    if (job.size != job.resumeOffset) {
        std::vector<char> block(kBlockSize);
        off_t offset = job.resumeOffset;
        while (true) {
            ssize_t got = ::pread(source.fd, block.data(), block.size(), offset);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0) {
                break;
            }
            offset += got;
            if (!Append(job, block.data(), static_cast<size_t>(got))) {
                failed = true;
                break;
            }
            ReportProgress(job);
            if (CancelRequested(job)) {
                cancelled = true;
                break;
            }
        }
    }
    CloseLocal(job);
    if (!failed && !cancelled) {
        const struct timespec times[2] = {source.accessed, source.modifiedExact};
        if (::utimensat(AT_FDCWD, job.localPath.c_str(), times, 0) != 0) {
            failed = true;
        }
    }
    if (failed) {
        PostToOwner(ERROR_ID, ERROR_COPYFILE);
    }
    PostToOwner(STEP_ID);
}

}  // namespace kivora
