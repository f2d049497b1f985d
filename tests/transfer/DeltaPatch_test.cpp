// Applying patches: a good one makes the new file; every way a patch can be
// wrong leaves the destination as it was and says why.
#include "transfer/DeltaPatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "description/FileDigest.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPatch.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Bytes that do not compress on their own, so only the base explains them.
std::string Noise(size_t size, uint32_t seed) {
    // A linear congruential generator: the same seed gives the same bytes on every run, and the
    // unsigned arithmetic wraps by definition. Bits 16 to 23 are taken because the lowest bits of
    // such a generator repeat after very short periods.
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

class DeltaPatchTest : public testing::Test {
  protected:
    void SetUp() override {
        // The base is 3 MiB. Two edits keep the length, one near the start and one at 2 MiB, and
        // the 31-character tail makes the target longer, so a patch has to handle changes in place
        // as well as growth.
        base_ = Noise(3 << 20, 7);
        target_ = base_;
        target_.replace(1000, 4, "KIVO");
        target_.replace(2 << 20, 3, "new");
        target_ += "a tail added by the new release";
        dir_.Write("installed", base_);
        patch_ = MakeTestPatch(base_, target_);
        dir_.Write("target", target_);
        // The digest is read from the file "target", so that file must be written first.
        // "file.delta" is only named here; each test writes the patch it wants to apply.
        job_ = DeltaPatch::Job{(dir_ / "installed").string(), (dir_ / "file.delta").string(),
                               (dir_ / "file").string(), static_cast<int64_t>(target_.size()),
                               CFileDigest::Sha256((dir_ / "target").string())};
    }

    TempDir dir_;
    std::string base_, target_, patch_;
    DeltaPatch::Job job_;
};

TEST_F(DeltaPatchTest, APatchMakesTheNewFileFromTheInstalledOne) {
    // The limit is 1 percent, about 31 KB for a target of 3 MiB. Noise cannot be packed that
    // small, so a patch under the limit must draw on the base.
    ASSERT_LT(patch_.size(), target_.size() / 100);
    dir_.Write("file.delta", patch_);
    EXPECT_EQ(DeltaPatch::Apply(job_), "");
    EXPECT_EQ(TempDir::Read(dir_ / "file"), target_);
    // The four entries are "installed", "target", "file.delta" and "file": no working file is left
    // over, and Apply does not remove the patch.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4);
}

TEST_F(DeltaPatchTest, AWrongPatchLeavesTheDestinationAsItWas) {
    struct Case {
        const char* what;
        std::function<void(std::string& patch, DeltaPatch::Job& job)> spoil;
    };
    const Case cases[] = {
        {"a corrupted byte",
         [](std::string& patch, DeltaPatch::Job&) { patch[patch.size() / 2] ^= 0x5A; }},
        {"truncated", [](std::string& patch, DeltaPatch::Job&) { patch.resize(patch.size() / 2); }},
        {"empty", [](std::string& patch, DeltaPatch::Job&) { patch.clear(); }},
        {"two frames", [](std::string& patch, DeltaPatch::Job&) { patch += patch; }},
        {"another result hash",
         [](std::string&, DeltaPatch::Job& job) { job.resultSha256 = std::string(64, '0'); }},
        {"a shorter result announced",
         [](std::string&, DeltaPatch::Job& job) { job.resultSize -= 1; }},
        {"a longer result announced",
         [](std::string&, DeltaPatch::Job& job) { job.resultSize += 1; }},
        {"another base",
         [this](std::string&, DeltaPatch::Job& job) {
             // The other base has the same size and differs in its bytes alone, so its size cannot
             // give it away.
             job.basePath = dir_.Write("other", Noise(base_.size(), 8)).string();
         }},
        {"no base", [](std::string&, DeltaPatch::Job& job) { job.basePath += ".missing"; }},
        {"a base behind a link",
         [this](std::string&, DeltaPatch::Job& job) {
             // The link leads to the right base, so the patch would fit. What is refused is the
             // link itself.
             fs::create_symlink(dir_ / "installed", dir_ / "link");
             job.basePath = (dir_ / "link").string();
         }},
        {"a result beyond the limit",
         [](std::string&, DeltaPatch::Job& job) {
             job.resultSize = DeltaPatch::kMaxFileBytes + 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        std::string patch = patch_;
        DeltaPatch::Job job = job_;
        // The destination already holds something, so the check after Apply can tell an untouched
        // file from one that was emptied, replaced or removed.
        job.destination = fresh.Write("file", "partial download").string();
        job.patchPath = (fresh / "file.delta").string();
        // Spoiling comes after the paths are set, so that a case can replace them, and before the
        // patch is written, because the cases edit the string and not the file.
        c.spoil(patch, job);
        fresh.Write("file.delta", patch);
        EXPECT_NE(DeltaPatch::Apply(job), "");
        EXPECT_EQ(TempDir::Read(fresh / "file"), "partial download");
        // The destination and the patch are the two entries; a failed Apply must clear away
        // whatever else it made.
        EXPECT_EQ(std::distance(fs::directory_iterator(fresh.path()), fs::directory_iterator()), 2);
        // Rows that made no link are fine here: remove returns false for a missing path and does
        // not throw.
        fs::remove(dir_ / "link");
    }
}

}  // namespace
}  // namespace kivora::test
