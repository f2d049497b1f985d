// Delta updates end to end: kivora-publish makes the patches, nginx serves
// them on loopback, the real updater fetches and applies them. Every patch
// that does not hold costs the whole file and one log line, never the
// update: each run ends with exactly the new release's tree.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "description/FileDigest.h"
#include "tests/support/TestPatch.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/UpdateRun.h"
#include "transfer/DeltaPatch.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEpoch = "1767225600";  // 2026-01-01T00:00:00Z
constexpr const char* kBinary = "app";        // the program, so %app% is the root

using Tree = std::map<std::string, std::string>;  // name -> bytes

// Writes `count` bytes of `with` at `at`, as a small fix of a release does.
std::string Changed(std::string bytes, size_t at, size_t count, char with) {
    bytes.replace(at, count, std::string(count, with));
    return bytes;
}

// The benchmark's shape in small: a 2 MiB binary changed in three places of
// a few hundred bytes, and 19 files of 96 KiB each changed in one place.
// The bytes do not compress, so a whole file costs its size.
Tree Release(int number) {
    Tree tree;
    std::string binary = PatternBytes(2 << 20, 1);
    for (int release = 2; release <= number; ++release) {
        for (size_t place : {size_t{4096}, size_t{900000}, size_t{2000000}}) {
            binary = Changed(binary, place + release * 7, 300, static_cast<char>('a' + release));
        }
    }
    tree[kBinary] = binary;
    for (int i = 0; i < 19; ++i) {
        std::string data = PatternBytes(96 << 10, 100 + i);
        for (int release = 2; release <= number; ++release) {
            data = Changed(data, 1000 * release + i, 900, static_cast<char>('A' + release));
        }
        tree["share/data" + std::to_string(i) + ".bin"] = data;
    }
    return tree;
}

void MakeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [name, bytes] : tree) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
        fs::permissions(root / name, static_cast<fs::perms>(0644), fs::perm_options::replace);
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            fs::permissions(entry.path(), static_cast<fs::perms>(0755), fs::perm_options::replace);
        }
    }
    fs::permissions(root, static_cast<fs::perms>(0755), fs::perm_options::replace);
}

std::string Sha256Of(const std::string& bytes) {
    TempDir dir;
    return CFileDigest::Sha256(dir.Write("bytes", bytes).string());
}

// The description as UTF-8 (its names and values are ASCII).
std::string ReadDescription(const std::string& path) {
    const std::string bytes = TempDir::Read(path);
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text += bytes[i];
    }
    return text;
}

// One DELTA element as published.
struct Delta {
    std::string element, base, sha256, size;
};

// The patches the description offers for the file `name`.
std::vector<Delta> DeltasOf(const std::string& description, const std::string& name) {
    const size_t start = description.find("<FILE name=\"" + name + "\"");
    const size_t end = description.find("</FILE>", start);
    const std::string file = description.substr(start, end - start);
    static const std::regex kDelta(
        "<DELTA base=\"([0-9a-f]+)\" sha256=\"([0-9a-f]+)\" size=\"([0-9]+)\"[^>]*>.*?</DELTA>");
    std::vector<Delta> deltas;
    for (std::sregex_iterator it(file.begin(), file.end(), kDelta), last; it != last; ++it) {
        deltas.push_back({(*it)[0], (*it)[1], (*it)[2], (*it)[3]});
    }
    return deltas;
}

struct Fetched {
    std::vector<std::string> uris;
    uint64_t bytes = 0;  // bodies of payloads and patches
    bool Has(const std::string& uri) const {
        return std::find(uris.begin(), uris.end(), uri) != uris.end();
    }
};

// Public: the cases of a table spoil a run through the fixture.
class DeltaUpdateTest : public ::testing::Test {
  public:
    void SetUp() override {
        for (int number = 1; number <= 3; ++number) {
            releases_[number] = Release(number);
            MakeTree(vendor_ / ("r" + std::to_string(number)), releases_[number]);
        }
        ASSERT_TRUE(run_.StartServer());
    }

    static std::string Tool(const std::string& name) {
        return std::string(KIVORA_BINARY_DIR) + "/" + name;
    }
    std::string Out() { return run_.Server().DocRoot(); }
    std::string DescriptionPath() { return Out() + "/UpdateInfo.xml"; }

    ChildResult Publish(const std::vector<std::string>& args) {
        std::vector<std::string> argv{Tool("kivora-publish")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.environment["SOURCE_DATE_EPOCH"] = kEpoch;
        return RunChild(argv, options);
    }
    // Releases 1 to `last` into the served folder.
    void PublishUpTo(int last, const std::string& deltas = "3") {
        for (int number = 1; number <= last; ++number) {
            const ChildResult result =
                Publish({"release", "--name", "TestApp", "--version", std::to_string(number) + ".0",
                         "--app", (vendor_ / ("r" + std::to_string(number))).string(), "--out",
                         Out(), "--url", run_.Server().Url(""), "--deltas", deltas});
            ASSERT_EQ(result.exitCode, 0) << result.err;
        }
    }
    // The user's folder holds release `number`; nothing is left of the
    // downloads of an earlier run (a whole file there would be taken as
    // fetched).
    void Install(int number) {
        fs::remove_all(run_.AppFolder());
        for (const auto& entry : fs::directory_iterator(run_.TempFolder())) {
            fs::remove_all(entry.path());
        }
        fs::copy(vendor_ / ("r" + std::to_string(number)), run_.AppFolder(),
                 fs::copy_options::recursive);
        run_.SetAppProgram(kBinary);
        run_.WriteSettings("TestApp", std::to_string(number) + ".0");
    }
    ChildResult Update() { return run_.Run({"-appname", "TestApp", "-mode", "hidden"}); }
    ::testing::AssertionResult Holds(int number) {
        return SameTree(TreeSnapshot::Of((vendor_ / ("r" + std::to_string(number))).string()),
                        TreeSnapshot::Of(run_.AppFolder()));
    }
    Fetched FetchedPayloads() {
        Fetched fetched;
        for (const std::string& line : run_.Server().AccessLog()) {
            std::istringstream fields(line);
            std::string method, uri, status;
            uint64_t body = 0;
            fields >> method >> uri >> status >> body;
            if (method == "GET" && uri.find("/payloads/") != std::string::npos) {
                fetched.uris.push_back(uri);
                fetched.bytes += body;
            }
        }
        return fetched;
    }
    // Replaces the served description (then unsigned; these runs have no key).
    void Rewrite(const std::function<std::string(std::string)>& change) {
        run_.ServeDescription(change(ReadDescription(DescriptionPath())));
    }
    // Serves `bytes` as the patch `delta` names instead, below `folder`
    // (the description then names its hash and size).
    void ReplacePatch(const Delta& delta, const std::string& bytes, const std::string& folder) {
        const std::string sha256 = Sha256Of(bytes);
        run_.Server().AddFile("payloads/" + sha256, bytes);
        std::string element = std::regex_replace(delta.element, std::regex(delta.sha256), sha256);
        element = std::regex_replace(element, std::regex("size=\"" + delta.size + "\""),
                                     "size=\"" + std::to_string(bytes.size()) + "\"");
        element = std::regex_replace(element, std::regex("/payloads/"), folder);
        Rewrite([&](std::string xml) {
            return xml.replace(xml.find(delta.element), delta.element.size(), element);
        });
    }
    uint64_t WholeBytesOfChangedFiles(int from, int to) {
        uint64_t bytes = 0;
        for (const auto& [name, content] : releases_[to]) {
            bytes += releases_[from][name] == content ? 0 : content.size();
        }
        return bytes;
    }

    TempDir vendor_;
    std::map<int, Tree> releases_;
    UpdateRun run_;
};

TEST_F(DeltaUpdateTest, AUserOneReleaseBehindFetchesPatchesAndEndsWithTheNewTree) {
    PublishUpTo(2);
    const std::string description = ReadDescription(DescriptionPath());
    EXPECT_EQ(DeltasOf(description, kBinary).size(), 1u) << description;
    const ChildResult verify = Publish({"verify", Out()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;

    Install(1);
    const ChildResult result = Update();
    ASSERT_EQ(result.exitCode, 0) << result.err << run_.Log();
    EXPECT_TRUE(Holds(2)) << run_.Log();
    EXPECT_EQ(run_.Log().find("delta not used"), std::string::npos) << run_.Log();

    // Only patches came: 20 of them, a few per cent of the whole files.
    const Fetched fetched = FetchedPayloads();
    EXPECT_EQ(fetched.uris.size(), 20u);
    for (const auto& [name, content] : releases_[2]) {
        EXPECT_FALSE(fetched.Has("/payloads/" + Sha256Of(content))) << name;
    }
    EXPECT_LE(fetched.bytes * 100, WholeBytesOfChangedFiles(1, 2) * 5)
        << fetched.bytes << " of " << WholeBytesOfChangedFiles(1, 2);

    // verify checks the patches as payloads.
    const Delta patch = DeltasOf(description, kBinary).at(0);
    fs::resize_file(Out() + "/payloads/" + patch.sha256, 1);
    const ChildResult damaged = Publish({"verify", Out()});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find(std::string(kBinary) + " (patch from " + patch.base +
                               "): payload payloads/" + patch.sha256 + " has 1 bytes"),
              std::string::npos)
        << damaged.err;
}

TEST_F(DeltaUpdateTest, WithoutDeltasEveryChangedFileComesWhole) {
    PublishUpTo(2, "0");
    EXPECT_EQ(ReadDescription(DescriptionPath()).find("<DELTA"), std::string::npos);
    Install(1);
    ASSERT_EQ(Update().exitCode, 0) << run_.Log();
    EXPECT_TRUE(Holds(2)) << run_.Log();
    EXPECT_EQ(FetchedPayloads().bytes, WholeBytesOfChangedFiles(1, 2));
}

TEST_F(DeltaUpdateTest, AUserTwoReleasesBehindUsesThePatchFromTheirRelease) {
    PublishUpTo(3);
    const std::vector<Delta> deltas = DeltasOf(ReadDescription(DescriptionPath()), kBinary);
    ASSERT_EQ(deltas.size(), 2u);
    const std::string base1 = Sha256Of(releases_[1][kBinary]);
    const auto fromRelease1 =
        std::find_if(deltas.begin(), deltas.end(), [&](const Delta& d) { return d.base == base1; });
    ASSERT_NE(fromRelease1, deltas.end());

    Install(1);
    ASSERT_EQ(Update().exitCode, 0) << run_.Log();
    EXPECT_TRUE(Holds(3)) << run_.Log();
    EXPECT_EQ(run_.Log().find("delta not used"), std::string::npos) << run_.Log();
    const Fetched fetched = FetchedPayloads();
    EXPECT_TRUE(fetched.Has("/payloads/" + fromRelease1->sha256));
    EXPECT_FALSE(fetched.Has("/payloads/" + Sha256Of(releases_[3][kBinary])));
}

// The background check tells, to the byte, what the update then fetches:
// patches where the installed file is their base, the whole file where the
// user changed it. It fetches none of that itself.
TEST_F(DeltaUpdateTest, TheCheckTellsTheBytesTheUpdateThenFetches) {
    PublishUpTo(2);
    Install(1);
    const std::string changed = "share/data3.bin";
    std::fstream(run_.AppFolder() + changed, std::ios::in | std::ios::out | std::ios::binary)
        << "mine";

    const ChildResult check = run_.Run({"-appname", "TestApp", "-checkforupdates"});
    ASSERT_EQ(check.exitCode, 1) << check.err;
    EXPECT_TRUE(FetchedPayloads().uris.empty());

    ASSERT_EQ(Update().exitCode, 0) << run_.Log();
    EXPECT_TRUE(Holds(2)) << run_.Log();
    const Fetched fetched = FetchedPayloads();
    const uint64_t whole = releases_[2][changed].size();
    EXPECT_EQ(check.out, "new version 2.0: " + std::to_string(fetched.bytes) +
                             " bytes to fetch in 20 downloads, 19 of them patches (" +
                             std::to_string(fetched.bytes - whole) + " bytes)\n");
    EXPECT_NE(
        run_.Log().find("CCheckVersion: " + std::to_string(fetched.bytes) + " bytes to fetch"),
        std::string::npos)
        << run_.Log();
}

// The patch from release 1 to other bytes than release 2's binary, made by
// hand the way the publishing tool makes patches.
std::string PatchToOtherBytes(const std::string& base, const std::string& target) {
    std::string other = target;
    other[other.size() / 3] ^= 1;
    return MakeTestPatch(base, other);
}

TEST_F(DeltaUpdateTest, APatchThatDoesNotHoldCostsTheWholeFileAndOneLogLine) {
    struct Case {
        const char* what;
        std::function<void(DeltaUpdateTest& test, const Delta& delta)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"the user changed the installed file",
         [](DeltaUpdateTest& test, const Delta&) {
             std::fstream(test.run_.AppFolder() + kBinary,
                          std::ios::in | std::ios::out | std::ios::binary)
                 << "mine";
         },
         "no patch applies to the installed file"},
        {"a corrupted patch on the server",
         [](DeltaUpdateTest& test, const Delta& delta) {
             std::fstream patch(test.Out() + "/payloads/" + delta.sha256,
                                std::ios::in | std::ios::out | std::ios::binary);
             patch.seekp(std::stoll(delta.size) / 2);
             patch << "XX";
         },
         "the patch does not have its SHA-256"},
        {"a truncated patch on the server",
         [](DeltaUpdateTest& test, const Delta& delta) {
             fs::resize_file(test.Out() + "/payloads/" + delta.sha256, std::stoll(delta.size) / 2);
         },
         "no source of the patch answers with its size"},
        {"a patch larger than announced",
         [](DeltaUpdateTest& test, const Delta& delta) {
             std::ofstream(test.Out() + "/payloads/" + delta.sha256, std::ios::app) << "more";
         },
         "no source of the patch answers with its size"},
        {"a patch that makes other bytes",
         [](DeltaUpdateTest& test, const Delta& delta) {
             test.ReplacePatch(
                 delta, PatchToOtherBytes(test.releases_[1][kBinary], test.releases_[2][kBinary]),
                 "/payloads/");
         },
         "the patched file does not have the SHA-256 of the new file"},
        {"a server slower than the low-speed limit",
         [](DeltaUpdateTest& test, const Delta& delta) {
             // Seven seconds at the slow rate (still smaller than the file it
             // makes), against a limit twice what nginx lets through in its
             // first second (the rate plus a second's allowance), so a loaded
             // machine cannot make the patch arrive in time.
             test.ReplacePatch(delta, PatternBytes(7 * test.run_.Server().SlowRate()),
                               "/slow/payloads/");
             std::ofstream(test.run_.UpdaterFolder() + "KivoraUpdate.ini", std::ios::app)
                 << "[CONNECTION]\r\nLOWSPEEDBYTES=" << 4 * test.run_.Server().SlowRate()
                 << "\r\nLOWSPEEDSECONDS=1\r\n";
         },
         "the patch could not be fetched"},
    };
    PublishUpTo(2);
    const std::string published = TempDir::Read(DescriptionPath());
    const std::vector<Delta> deltas = DeltasOf(ReadDescription(DescriptionPath()), kBinary);
    ASSERT_EQ(deltas.size(), 1u);
    const std::string patchPath = Out() + "/payloads/" + deltas[0].sha256;
    const std::string patch = TempDir::Read(patchPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_.Server().AddFile("UpdateInfo.xml", published);
        run_.Server().AddFile("payloads/" + deltas[0].sha256, patch);
        Install(1);
        c.spoil(*this, deltas[0]);
        const size_t logged = run_.Server().AccessLog().size();
        ASSERT_EQ(Update().exitCode, 0) << run_.Log();
        EXPECT_TRUE(Holds(2)) << run_.Log();
        const std::string log = run_.Log();
        EXPECT_NE(log.find("delta not used for app: " + std::string(c.reason)), std::string::npos)
            << log;
        // One line for the one file; the other files still came as patches.
        size_t lines = 0;
        for (size_t at = log.find("delta not used"); at != std::string::npos;
             at = log.find("delta not used", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << log;
        const std::vector<std::string> access = run_.Server().AccessLog();
        EXPECT_NE(std::find_if(access.begin() + logged, access.end(),
                               [&](const std::string& line) {
                                   return line.rfind(
                                              "GET /payloads/" + Sha256Of(releases_[2][kBinary]),
                                              0) == 0;
                               }),
                  access.end())
            << [&] {
                   std::string gets;
                   for (auto it = access.begin() + logged; it != access.end(); ++it) {
                       gets += it->rfind("GET", 0) == 0 ? *it + "\n" : "";
                   }
                   return gets;
               }();
    }
}

// Killed while the patch is applied: the application is still the old
// release, byte for byte, and the next start updates it whole.
TEST_F(DeltaUpdateTest, AKillWhileAPatchIsAppliedLeavesTheOldTreeAndTheNextStartEndsNew) {
    PublishUpTo(2);
    Install(1);
    run_.SetEnvironment(DeltaPatch::kKillVariable, "1");
    const ChildResult killed = Update();
    run_.SetEnvironment(DeltaPatch::kKillVariable, "");
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err << run_.Log();
    EXPECT_TRUE(Holds(1)) << run_.Log();

    ASSERT_EQ(Update().exitCode, 0) << run_.Log();
    EXPECT_TRUE(Holds(2)) << run_.Log();
    EXPECT_EQ(TreeSnapshot::Of(run_.AppFolder()).Temporaries(), "");
}

}  // namespace
}  // namespace kivora::test
