// "kivoraupdater -checkforupdates" against a loopback nginx, as seen on the
// wire: a repeated check asks conditionally and verifies the kept copy, a
// changed or tampered copy is fetched in full, and descriptions come
// compressed where the server offers it, within the size bound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/CheckTaskRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/SuiteServer.h"
#include "tests/support/TempDir.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Goes into both the updater's ini file and the description, so that the two name the same
// application.
constexpr const char* kApp = "CacheApp";
// Request and answer bytes of a check whose description and signature have
// not changed (header requests included).
constexpr uint64_t kRepeatedCheckBytes = 1536;

// The dates are fixed, so equal arguments describe the same release with the same content.
// `padding` fills the licence text and serves to make a description differ or grow to a wanted
// size.
std::string Description(const std::string& version, const std::string& padding = {}) {
    return CheckDescription(version, {}, false, false,
                            std::string("<APPNAME>") + kApp +
                                "</APPNAME><PUBLISHED>2026-01-01T00:00:00Z</PUBLISHED>"
                                "<EXPIRES>2099-01-01T00:00:00Z</EXPIRES><LICENSE>" +
                                padding + "</LICENSE>");
}

// gzip of `bytes` as gzip_static serves it.
std::string Gzip(const std::string& bytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the result can have, so the single deflate call with
    // Z_FINISH has room to complete; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Each test has its own key and folder, and with them its own cache, so its first check starts
// with nothing kept. The usual course is Publish, Check, then NewRequests to see what that check
// asked for.
class CheckCacheTest : public SuiteServer<LoopbackNginx> {
  protected:
    void SetUp() override {
        folder_.Write("KivoraUpdate.ini",
                      std::string("[APPLICATION]\nNAME=") + kApp +
                          "\nVERSION=1.0.0.0\n[UPDATEINFO]\nDESCRIPTIONKEY=" + key_.PublicBase64() +
                          "\n[PROXY]\nTYPE=directconnection\n");
        folder_.Write("lsan.supp", "leak:libcrypto.so\n");
    }

    // Publishes a signed description at `name`/UpdateInfo.xml.
    void Publish(const std::string& name, const std::string& bytes) {
        // Publishing under a name used before replaces both files. The signature covers exactly
        // these bytes, so the two must be changed together.
        server->AddFile(name + "/UpdateInfo.xml", bytes);
        server->AddFile(name + "/UpdateInfo.xml.sig", key_.Sign(bytes));
    }
    int Check(const std::string& location) {
        ChildOptions options;
        options.workingDirectory = folder_.str();
        // XDG_STATE_HOME moves the cache into the test's folder, where CacheFiles looks for it,
        // and the empty display variables keep the run off any desktop.
        options.environment = {
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"XDG_SESSION_ID", "test"},
            {"XDG_STATE_HOME", (folder_ / "state").string()},
            {"LSAN_OPTIONS", "suppressions=" + (folder_ / "lsan.supp").string()}};
        options.deadline = std::chrono::seconds(60);
        const ChildResult result = RunChild(
            {UpdaterBinary(), "-checkforupdates", "-updatefile", server->Url(location)}, options);
        EXPECT_FALSE(result.timedOut);
        // Anything on stderr fails the test, which includes a report from a sanitizer.
        EXPECT_EQ(result.err, "");
        return result.exitCode;
    }
    // The requests since the last call.
    std::vector<LoopbackNginx::WireEntry> NewRequests() {
        // WireLog returns the whole log each time; `seen_` marks where the previous call ended.
        std::vector<LoopbackNginx::WireEntry> all = server->WireLog();
        std::vector<LoopbackNginx::WireEntry> fresh(all.begin() + static_cast<long>(seen_),
                                                    all.end());
        seen_ = all.size();
        return fresh;
    }
    // "METHOD URI STATUS" of each GET among `requests`.
    static std::vector<std::string> Gets(const std::vector<LoopbackNginx::WireEntry>& requests) {
        std::vector<std::string> gets;
        for (const auto& r : requests) {
            // Leaves out the header requests, so the expected lists name downloads only.
            if (r.method == "GET") {
                gets.push_back(r.uri + " " + std::to_string(r.status));
            }
        }
        return gets;
    }
    std::vector<fs::path> CacheFiles() const {
        std::vector<fs::path> files;
        const fs::path folder = folder_ / "state/kivora/cache";
        // Throws if the folder does not exist, so call this only after a check that kept
        // something.
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
        return files;
    }

    CheckSigningKey key_;
    TempDir folder_;
    // Starts at the log's present length, so requests logged before this fixture was built are not
    // counted.
    size_t seen_ = server->WireLog().size();
};

TEST_F(CheckCacheTest, RepeatedCheckIsAnsweredNotModifiedUntilTheDescriptionChanges) {
    Publish("repeat", Description("1.1.0.0"));
    ASSERT_EQ(Check("repeat/UpdateInfo.xml"), 1);
    EXPECT_EQ(Gets(NewRequests()), (std::vector<std::string>{"/repeat/UpdateInfo.xml 200",
                                                             "/repeat/UpdateInfo.xml.sig 200"}));
    ASSERT_EQ(CacheFiles().size(), 1u);
    EXPECT_EQ(fs::status(CacheFiles()[0]).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(Check("repeat/UpdateInfo.xml"), 1) << "the kept copy decides the same";
    const std::vector<LoopbackNginx::WireEntry> repeated = NewRequests();
    EXPECT_EQ(Gets(repeated), (std::vector<std::string>{"/repeat/UpdateInfo.xml 304",
                                                        "/repeat/UpdateInfo.xml.sig 304"}));
    uint64_t bytes = 0;
    // Sums the unfiltered list, so the header requests count towards the limit too.
    for (const auto& r : repeated) {
        bytes += r.requestBytes + r.sentBytes;
    }
    EXPECT_LE(bytes, kRepeatedCheckBytes);

    // A new release on the server is fetched whole.
    Publish("repeat", Description("1.2.0.0", "new"));
    EXPECT_EQ(Check("repeat/UpdateInfo.xml"), 1);
    EXPECT_EQ(Gets(NewRequests()), (std::vector<std::string>{"/repeat/UpdateInfo.xml 200",
                                                             "/repeat/UpdateInfo.xml.sig 200"}));
}

TEST_F(CheckCacheTest, TamperedCopyIsRefusedAndFetchedInFull) {
    Publish("tamper", Description("1.1.0.0"));
    ASSERT_EQ(Check("tamper/UpdateInfo.xml"), 1);
    // Drops the requests of the first check, so that the list below holds those of the second
    // alone.
    NewRequests();
    ASSERT_EQ(CacheFiles().size(), 1u);
    const fs::path entry = CacheFiles()[0];
    const std::string kept = TempDir::Read(entry);
    // The kept description names another version; its signature no longer holds.
    std::string tampered = kept;
    // The entry keeps the description as UTF-16, so the search must use the same encoding. Old and
    // new version have equal length, which leaves the entry's size and layout as they were.
    const std::string version = TextCodec::Utf8ToUtf16LeBytes("1.1.0.0");
    const size_t at = tampered.find(version);
    ASSERT_NE(at, std::string::npos);
    tampered.replace(at, version.size(), TextCodec::Utf8ToUtf16LeBytes("9.9.9.9"));
    // The temporary stream is closed at the end of this statement, so the changed entry is on disk
    // before the next check starts.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << tampered;

    EXPECT_EQ(Check("tamper/UpdateInfo.xml"), 1);
    // The server's files have not changed, so it first answers 304 to both requests. Only then
    // does the kept copy fail its signature, and both files are fetched again in full.
    EXPECT_EQ(
        Gets(NewRequests()),
        (std::vector<std::string>{"/tamper/UpdateInfo.xml 304", "/tamper/UpdateInfo.xml.sig 304",
                                  "/tamper/UpdateInfo.xml 200", "/tamper/UpdateInfo.xml.sig 200"}));
    EXPECT_EQ(TempDir::Read(CacheFiles()[0]), kept) << "the entry is whole again";
}

TEST_F(CheckCacheTest, CompressedDescriptionCostsLittleOnTheWireAndVerifies) {
    const std::string padding(512 * 1024, 'k');  // 1 MiB as UTF-16
    Publish("gzip", Description("1.1.0.0", padding));
    // The files are published under "gzip/"; asking through "gz/" reaches them where the server
    // offers compression.
    ASSERT_EQ(Check("gz/gzip/UpdateInfo.xml"), 1);
    uint64_t sent = 0;
    for (const auto& r : NewRequests()) {
        if (r.method == "GET" && r.uri == "/gz/gzip/UpdateInfo.xml") {
            EXPECT_EQ(r.status, 200);
            sent += r.sentBytes;
        }
    }
    // Guards the next line, which would also hold if no request had matched.
    EXPECT_GT(sent, 0u);
    // A fifth of the padding's 1 MiB, about 209 KB; sent uncompressed, the description would go
    // far beyond it.
    EXPECT_LT(sent, padding.size() * 2 / 5);
}

// The size comes from 17 << 19 characters at two bytes each, which is 17 MiB.
TEST_F(CheckCacheTest, CompressionBombIsRefusedLikeAnOverlongDescription) {
    // 17 MiB of description decoded from a few KiB; once with a small plain
    // file beside it (the header request announces that size), once alone.
    const std::string bomb = Gzip(Description("1.1.0.0", std::string(17u << 19, 'b')));
    // Each round uses its own name, so the plain file of the first cannot be found in the second.
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "with a plain file" : "alone");
        const std::string name = plain ? "bomb1" : "bomb2";
        server->AddFile(name + "/UpdateInfo.xml.gz", bomb);
        if (plain) {
            Publish(name, Description("1.1.0.0"));
        }
        EXPECT_EQ(Check("gz/" + name + "/UpdateInfo.xml"), -1);
        // Not even the folder may appear: nothing from a refused description is kept, in either
        // round.
        EXPECT_FALSE(fs::exists(folder_ / "state/kivora/cache"));
    }
}

}  // namespace
}  // namespace kivora::test
