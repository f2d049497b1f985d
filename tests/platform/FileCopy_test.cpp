/*
 * Copies bytes and attributes between open File objects and checks the result on disk. The Copy
 * helper runs one transfer into a new file, records each progress report and removes the file
 * again, so one test can compare full, short, stopped and empty copies of the same source.
 */
#include "platform/FileCopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/TempDir.h"

namespace kivora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Outcome {
    bool copied = false;
    std::vector<int64_t> progress;
    std::string bytes;
};

// Copies `size` bytes of `source` into a new file; progress stops the copy
// once it has passed `stopAfter`.
Outcome Copy(const TempDir& dir, const std::string& source, int64_t size,
             int64_t stopAfter = INT64_MAX) {
    Outcome outcome;
    File from = File::Open((dir / source).string(), File::kRead);
    File to = File::CreateExclusive((dir / "copy").string());
    outcome.copied = FileCopy::CopyBytes(from, to, size, [&](int64_t done) {
        // The total is recorded before the decision, so the report that stops the copy is counted
        // too.
        outcome.progress.push_back(done);
        return done <= stopAfter;
    });
    to.Close();
    outcome.bytes = TempDir::Read(dir / "copy");
    // CreateExclusive needs the name to be free, so the next run depends on this removal.
    fs::remove(dir / "copy");
    return outcome;
}

TEST(FileCopyTest, CopiesExactlyTheBytesAskedFor) {
    TempDir dir;
    std::string content(20 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern by one per 4096 bytes
        // (byte 0 is 0, byte 4096 is 1), so a block copied to the wrong place shows.
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    dir.Write("source", content);
    const int64_t size = static_cast<int64_t>(content.size());

    Outcome whole = Copy(dir, "source", size);
    EXPECT_TRUE(whole.copied);
    EXPECT_TRUE(whole.bytes == content);
    ASSERT_FALSE(whole.progress.empty());
    EXPECT_GT(whole.progress.size(), 1u) << "progress comes block by block";
    EXPECT_EQ(whole.progress.back(), size);

    Outcome shrunk = Copy(dir, "source", size + 1);
    EXPECT_FALSE(shrunk.copied) << "a source that ends early is a failed copy";

    // The first report is already above 1, so the callback refuses at once and one entry remains.
    Outcome stopped = Copy(dir, "source", size, 1);
    EXPECT_FALSE(stopped.copied);
    EXPECT_EQ(stopped.progress.size(), 1u);

    Outcome empty = Copy(dir, "source", 0);
    EXPECT_TRUE(empty.copied);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(FileCopyTest, CopiesPermissionBitsAndTimes) {
    TempDir dir;
    const fs::path source = dir.Write("tool", "#!/bin/sh\n");
    fs::permissions(source, static_cast<fs::perms>(0555));
    File from = File::Open(source.string(), File::kRead);
    ASSERT_TRUE(File::SetTimes(source.string(), FileTime{1600000000, 5}, FileTime{1700000000, 7}));
    File to = File::CreateExclusive((dir / "copy").string());
    // The third argument adds mode bits: 0555 | 0200 gives the 0755 expected below. Nothing reads
    // the source in between, so its access time is still the one set above.
    ASSERT_TRUE(FileCopy::CopyAttributes(from, to, 0200));
    const std::optional<FileStatus> status = to.Status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->mode, 0755u) << "executable as the source, writable for its owner";
    EXPECT_EQ(status->accessed, (FileTime{1600000000, 5}));
    EXPECT_EQ(status->modified, (FileTime{1700000000, 7}));
}

}  // namespace
}  // namespace kivora
