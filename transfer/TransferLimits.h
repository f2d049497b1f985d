// What a download may write, given by its caller with each download.
//
// A transfer never writes more than the size its source announced: an HTTP
// answer's Content-Length, else the total of its Content-Range, else the size
// the header request (HEAD; FTP: SIZE; a file's length) reported, and those
// and the description's size must agree. A longer body is the transfer error
// and its partial file is removed.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace kivora {

struct TransferLimits {
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

    // Bytes a source that announces no size may send; more is the transfer
    // error and the partial file is removed.
    uint64_t unannounced = kNoLimit;
    // The local file keeps at most this many bytes, whatever the source
    // announces; the transfer then stops and ends as complete, and the caller
    // refuses the file by its size (descriptions).
    uint64_t keepAtMost = kNoLimit;
    // MD5 (32 lower-case hexadecimal digits) that a download continued from
    // a partial file must have at its end; empty: only its size is checked.
    std::string resumedMd5;
    // The size the description gives the download (-1: none). A source
    // announcing another one fails (the transfer error, before anything is
    // written); one announcing none is held to it.
    int64_t describedSize = -1;

    // HTTP only, for descriptions and their signatures (never payloads,
    // whose ranges must stay byte-exact): the answer may come compressed
    // (gzip, deflate) and every bound above counts the decoded bytes.
    bool compressed = false;
    // HTTP only: the validators of a copy the caller keeps. The request
    // becomes conditional, and a 304 answer completes the copy with an empty
    // local file (see CHttpFileObject::LastAnswer()).
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    bool Conditional() const { return !ifNoneMatch.empty() || !ifModifiedSince.empty(); }
};

}  // namespace kivora
