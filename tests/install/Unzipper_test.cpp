/*
 * Checks CUnzipper by building archives byte by byte, extracting them into a temporary folder and
 * looking at what is then on disk. ExtractAll drives the open, first entry, extract, next entry
 * cycle and condenses it into an Outcome, which the tests compare with expected counts and error
 * texts. The parameterised tree test goes further and holds the result against the system's unzip,
 * using Snapshot to turn each output folder into a comparable map. The remaining tests cover
 * names, times, damaged or hostile archives and links already present in the output folder.
 */
#include "install/Unzipper.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/Log.h"
#include "platform/TextCodec.h"
#include "tests/install/InstallTestSupport.h"
#include "tests/install/RawZip.h"
#include "tests/support/ChildProcess.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Extracts every entry; the number extracted before the first failure.
struct Outcome {
    bool opened = false;
    // Counts successes only, so on a failure it is also the zero-based position of the entry that
    // failed.
    int extracted = 0;
    bool failed = false;
    std::string error;
};

// Stops at the first entry that fails, so later entries are not tried and whatever was extracted
// before stays on disk for the caller to inspect. An archive without entries gives opened true,
// extracted 0 and failed false.
Outcome ExtractAll(const std::string& archive, const std::string& out) {
    Outcome o;
    CUnzipper unzipper;
    o.opened = unzipper.OpenArchive(archive);
    // Read right after opening so that a refused archive still reports its reason; a failing entry
    // overwrites it below.
    o.error = unzipper.LastError();
    if (!o.opened)
        return o;
    for (bool more = unzipper.GoToFirstEntry(); more; more = unzipper.GoToNextEntry()) {
        if (!unzipper.ExtractCurrentEntry(out)) {
            o.failed = true;
            o.error = unzipper.LastError();
            break;
        }
        ++o.extracted;
    }
    return o;
}

// What a tree holds: type, permission bits and bytes (a link's target), by
// relative path. Reading may loosen the modes it found, so take it last.
struct Node {
    char type = '?';
    uint32_t mode = 0;
    std::string content;
    // Lets whole maps of nodes be compared with ==, so one EXPECT_EQ covers type, mode and content
    // of every path.
    bool operator==(const Node&) const = default;
};
// gtest picks this up when a comparison fails. The mode is shown in octal, and std::dec puts the
// shared stream back for whatever is printed next. PrintToString escapes bytes that would not
// print.
std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << n.type << " " << std::oct << n.mode << std::dec << " "
               << ::testing::PrintToString(n.content);
}

// Adds the contents of `folder` to `tree`, calling itself for subfolders. It returns void because
// ASSERT_EQ needs that; a failed assertion leaves only the current level, and the callers above
// carry on.
void Snapshot(const fs::path& root, const fs::path& folder, std::map<std::string, Node>& tree) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        struct stat st {};
        // lstat describes a link itself. With stat, "dirlink" would look like the folder "lib" and
        // be walked a second time.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        Node node;
        // Taken before any permissions are added below, so the map holds the mode the extraction
        // left. The mask 07777 keeps set-id and sticky bits as well, which is how a set-id bit
        // that was not dropped would show.
        node.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            node.type = 'l';
            node.content = fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            node.type = 'd';
            // A folder such as "zero-folder" has no permission bits at all and could not be listed
            // by an ordinary user without this.
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
            Snapshot(root, path, tree);
        } else {
            node.type = 'f';
            // Needed for "mode-zero", which an ordinary user could not open otherwise.
            fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
            node.content = TempDir::Read(path);
        }
        // Keyed by the path below `root`, so trees in two different folders give equal maps.
        tree[path.lexically_relative(root).string()] = node;
    }
}

std::map<std::string, Node> Snapshot(const fs::path& root) {
    std::map<std::string, Node> tree;
    Snapshot(root, root, tree);
    return tree;
}

// An archive with what real packages carry and `unzip` extracts cleanly.
std::string PackageLikeArchive() {
    // The order matters in places. "read-only-folder/" comes before the file inside it, so
    // applying mode 0555 at once would keep an ordinary user from writing that file. "later/"
    // comes after "later/f", so its mode has to reach a folder that already exists by then. The
    // entries written as plain braces give name, data, host system and external attributes; a Unix
    // mode sits in the upper 16 bits of the last.
    std::vector<RawEntry> entries = {
        UnixEntry("lib/", 040775),
        UnixEntry("lib/libfoo.so.1", 0100755,
                  "\x7f"
                  "ELF library"),
        UnixEntry("lib/libfoo.so", 0120777, "libfoo.so.1"),
        UnixEntry("lib/libbar.so", 0120777, "libfoo.so"),
        UnixEntry("bin/tool", 0104755, "#!/bin/sh\necho set-id dropped\n"),
        UnixEntry("sticky", 0101777, "x"),
        UnixEntry("mode-zero", 0100000, "x"),
        UnixEntry("no-type-bits", 0640, "x"),
        UnixEntry("caf\xE9-\x81.txt", 0100644, "not UTF-8, kept as bytes"),
        UnixEntry("back\\slash.txt", 0100644, "a backslash is a byte here"),
        UnixEntry("read-only-folder/", 040555),
        UnixEntry("read-only-folder/inside.txt", 0100444, "inside"),
        UnixEntry("zero-folder/", 040000),
        UnixEntry("deep/a/b/link", 0120777, "../../../lib/libfoo.so.1"),
        UnixEntry("dirlink", 0120777, "lib"),
        UnixEntry("was-a-file", 0120777, "lib/libbar.so"),
        UnixEntry("implied/x/y.txt", 0100600, "y"),
        UnixEntry("later/f", 0100644, "f"),
        UnixEntry("later/", 040700),
        UnixEntry("pre/", 040755),
        DosEntry("dos/readme.txt", 0x20),
        DosEntry("dos/ro.txt", 0x21),
        DosEntry("dos/sub/", 0x10),
        DosEntry("ntfs.txt", 0x20, 11),
        DosEntry("ntfs-ro.txt", 0x01, 11),
        {"fat-with-unix-mode", "m", 0, (0100640u << 16) | 0x20},
        {"amiga", "a", 1, 0100755u << 16},
    };
    // Large and repetitive, so it inflates from little data to 300003 bytes; the closing "end"
    // shows whether the last bytes arrive.
    RawEntry big = UnixEntry("big.bin", 0100644, std::string(300000, 'z') + "end");
    big.method = Z_DEFLATED;
    entries.push_back(big);
    return RawZip(entries);
}

// The same starting state in both output folders: a folder that the
// archive names too, and a file where the archive has a link.
void Prepare(const fs::path& out) {
    // The mode is set explicitly because create_directories applies the umask. It becomes 0700
    // while the archive says 0755 for "pre/", so the comparison shows what happens to the mode of
    // a folder that was there before.
    fs::create_directories(out / "pre");
    fs::permissions(out / "pre", fs::perms::owner_all);
    std::ofstream(out / "was-a-file") << "an old regular file";
}

// Runs each test under the umask given as parameter. The umask belongs to the whole process and is
// inherited by children, so both the extraction here and unzip see it, and TearDown has to put the
// old one back for later tests.
class UnzipperMatchesUnzipTest : public ::testing::TestWithParam<mode_t> {
  protected:
    void SetUp() override { old_ = ::umask(GetParam()); }
    void TearDown() override { ::umask(old_); }
    mode_t old_ = 022;
};

TEST_P(UnzipperMatchesUnzipTest, ExtractsTheSameTreeAsUnzip) {
    TempDir dir;
    const std::string zip = dir.Write("package.zip", PackageLikeArchive()).string();
    const fs::path ours = dir / "ours";
    const fs::path theirs = dir / "theirs";
    Prepare(ours);
    Prepare(theirs);

    const Outcome o = ExtractAll(zip, ours.string());
    ASSERT_TRUE(o.opened);
    EXPECT_FALSE(o.failed) << o.error;
    ChildOptions options;
    // How unzip treats names depends on the locale, so it is fixed here instead of taken from the
    // machine.
    options.environment["LC_ALL"] = "C.UTF-8";
    // -o overwrites without asking, which matters because "was-a-file" already exists and nobody
    // is there to answer a prompt.
    const ChildResult unzip =
        RunChild({"/usr/bin/unzip", "-o", "-q", zip, "-d", theirs.string()}, options);
    // unzip uses exit code 1 for mere warnings, so 0 also confirms that the archive gives it
    // nothing to complain about.
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err;

    const std::map<std::string, Node> expected = Snapshot(theirs);
    const std::map<std::string, Node> actual = Snapshot(ours);
    EXPECT_EQ(actual, expected);
    // The cases this is about, spelled out.
    EXPECT_EQ(actual.at("lib/libfoo.so"), (Node{'l', 0777, "libfoo.so.1"}));
    // Shows that the umask is not applied to a stored mode: 0775 under umask 022 would otherwise
    // come out as 0755.
    EXPECT_EQ(actual.at("lib").mode, 0775u);
    EXPECT_EQ(actual.at("caf\xE9-\x81.txt").type, 'f');
    EXPECT_EQ(actual.at("mode-zero").mode, 0u);
    // Stored as 04755; the set-id bit is gone and the rest is kept.
    EXPECT_EQ(actual.at("bin/tool").mode, 0755u);
}

// The lambda turns the value into the test's suffix, for example 022 into "umask022", since gtest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Umasks, UnzipperMatchesUnzipTest, ::testing::Values(022, 027, 002),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "umask%03o", info.param);
                             return std::string(name);
                         });

TEST(UnzipperTest, ABackslashSeparatesOnlyInArchivesFromMsDosAndWindows) {
    TempDir dir;
    const std::string zip = dir.Write("a.zip", RawZip({
                                                   {"dos\\sub\\f.txt", "0", 0, 0x20},
                                                   {"ntfs\\sub\\f.txt", "11", 11, 0x20},
                                                   {"vfat\\sub\\f.txt", "14", 14, 0x20},
                                                   // Shift-JIS "so" (83 5C) in a name with "/".
                                                   {"sjis/\x83\\.txt", "sj", 0, 0x20},
                                                   {"mixed/a\\b.txt", "mx", 11, 0x20},
                                                   UnixEntry("unix\\f.txt", 0100644, "3"),
                                                   UnixEntry("x\\..\\..\\y", 0100644, "3"),
                                               }))
                                .string();
    // All seven entries must succeed, including "x\..\..\y": from a Unix host the backslashes are
    // ordinary bytes, so it is one odd file name and not a path with ".." in it.
    const Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 7) << o.error;
    EXPECT_EQ(TempDir::Read(dir / "out/dos/sub/f.txt"), "0");
    EXPECT_EQ(TempDir::Read(dir / "out/ntfs/sub/f.txt"), "11");
    EXPECT_EQ(TempDir::Read(dir / "out/vfat/sub/f.txt"), "14");
    EXPECT_EQ(TempDir::Read(dir / "out/unix\\f.txt"), "3");
    // A name that already uses "/" keeps its backslashes as bytes, as unzip does.
    EXPECT_EQ(TempDir::Read(dir / "out/sjis/\x83\\.txt"), "sj");
    EXPECT_EQ(TempDir::Read(dir / "out/mixed/a\\b.txt"), "mx");
    EXPECT_TRUE(fs::is_regular_file(dir / "out/x\\..\\..\\y")) << "a name, not a way out";
}

TEST(UnzipperTest, NamesAreKeptAsTheirBytes) {
    TempDir dir;
    // The literal is split because a hex escape takes in every hex digit that follows; "\x9Fe"
    // would be read as one escape.
    RawEntry flagged = UnixEntry(
        "gr\xC3\xBC\xC3\x9F"
        "e.txt",
        0100644, "u");
    // Bit 11 of the ZIP flags declares the name to be UTF-8. The other two names lack it and
    // contain bytes that are not valid UTF-8, yet all three must reach the disk unconverted.
    flagged.flags = 0x800;
    const std::string zip = dir.Write("names.zip", RawZip({flagged,
                                                           UnixEntry("caf\xE9.txt", 0100644, "l"),
                                                           {"dos-\x81.txt", "o", 0, 0x20}}))
                                .string();
    const Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 3) << o.error;
    EXPECT_EQ(TempDir::Read(dir / "out/gr\xC3\xBC\xC3\x9F"
                                  "e.txt"),
              "u");
    EXPECT_EQ(TempDir::Read(dir / "out/caf\xE9.txt"), "l");
    EXPECT_EQ(TempDir::Read(dir / "out/dos-\x81.txt"), "o");
}

TEST(UnzipperTest, ExtractsTimesAndCountsEntries) {
    TempDir dir;
    const std::string zip = (dir / "a.zip").string();
    ASSERT_TRUE(
        MakeZip(zip, {{.name = "bin/tool", .data = "#!/bin/sh\n", .unixMode = S_IFREG | 0755},
                      {.name = "docs/readme.txt", .data = std::string(100000, 'r')}}));
    // A separate object, so that counting is checked without extracting anything.
    CUnzipper counter;
    ASSERT_TRUE(counter.OpenArchive(zip));
    EXPECT_EQ(counter.GetEntryCount(), 2);
    const Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 2);
    EXPECT_EQ(TempDir::Read(dir / "out/docs/readme.txt").size(), 100000u);
    // 2025-04-15 12:00:00 local time, from the entry's DOS date and time.
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 125 and 3 mean April 2025. With tm_isdst at
    // -1, mktime works out daylight saving itself, which keeps the test independent of the
    // machine's time zone.
    tm.tm_year = 125;
    tm.tm_mon = 3;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    struct stat st {};
    ::stat((dir / "out/bin/tool").c_str(), &st);
    EXPECT_EQ(st.st_mtime, std::mktime(&tm));
    // After a success no name containing ".tmp-" may remain anywhere in the output.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(UnzipperTest, CountsEntriesAndHandlesAnEmptyArchive) {
    TempDir dir;
    const std::string zip = (dir / "empty.zip").string();
    ASSERT_TRUE(MakeZip(zip, {}));
    // One object is used for all three archives, so a failed open is also tried on an unzipper
    // that had an archive open before.
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(zip));
    EXPECT_EQ(unzipper.GetEntryCount(), 0);
    EXPECT_FALSE(unzipper.GoToFirstEntry());
    EXPECT_FALSE(unzipper.OpenArchive((dir / "missing.zip").string()));
    dir.Write("junk.zip", "not a zip at all");
    EXPECT_FALSE(unzipper.OpenArchive((dir / "junk.zip").string()));
}

// The label becomes part of the test name, so it may hold only letters, digits and underscores.
// The last of the entries is the one to be refused; those before it must extract.
struct RefusedCase {
    const char* label;
    std::vector<RawEntry> entries;  // after a good first entry
    const char* error;              // LastError() starts with it
};

class UnzipperRefusesTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UnzipperRefusesTest, WritesNothingOutsideTheDestination) {
    TempDir dir;
    std::vector<RawEntry> entries = {UnixEntry("good.txt", 0100644, "ok")};
    for (const RawEntry& e : GetParam().entries) {
        entries.push_back(e);
    }
    const std::string zip = dir.Write("evil.zip", RawZip(entries)).string();
    // Placed two levels down so that "../../escaped.txt" would land in the test folder itself,
    // where the walk below finds it.
    const std::string out = (dir / "deep/out").string();
    const Outcome o = ExtractAll(zip, out);
    EXPECT_TRUE(o.failed);
    // Only the last entry may fail. For "link_through_a_link" that means 3 entries and 2
    // extracted.
    EXPECT_EQ(o.extracted, static_cast<int>(entries.size()) - 1);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(o.error.rfind(GetParam().error, 0), 0u) << o.error;
    // Only the destination and the archive exist in the test folder; no link
    // was made.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string p = e.path().string();
        EXPECT_TRUE(p == zip || p.rfind((dir / "deep").string(), 0) == 0)
            << "written outside: " << p;
        // This holds for "link_through_a_link" too, where the link "up" counts as extracted before
        // the next entry fails: an accepted link must not be on disk after a later refusal.
        EXPECT_FALSE(e.is_symlink()) << p;
    }
    // The absolute names point outside the test folder, where the walk above does not look.
    EXPECT_FALSE(fs::exists("/tmp/kivora-evil-abs"));
}

// Only labels the entry with `method`; the data is not compressed here. That is enough for methods
// that are to be refused by their number.
RawEntry Stored(const std::string& name, const std::string& data, uint16_t method) {
    RawEntry e = UnixEntry(name, 0100644, data);
    e.method = method;
    return e;
}

// Two link cases stay inside when read as plain text. "a/link" to "b/../../x" comes to "x", but
// "b" could itself be a link, and ".." then starts from wherever it leads. "../up/../x" shows it
// in full: "up" points to ".", so "up/.." is the parent of the output folder and "x" would lie
// beside it.
INSTANTIATE_TEST_SUITE_P(
    Entries, UnzipperRefusesTest,
    ::testing::Values(
        RefusedCase{"dotdot", {UnixEntry("../../escaped.txt", 0100644, "x")}, "refused entry name"},
        RefusedCase{
            "dotdot_inner", {UnixEntry("a/../../escaped.txt", 0100644, "x")}, "refused entry name"},
        RefusedCase{"dos_backslash_dotdot",
                    {{"a\\..\\..\\escaped.txt", "x", 0, 0x20}},
                    "refused entry name"},
        RefusedCase{
            "absolute", {UnixEntry("/tmp/kivora-evil-abs", 0100644, "x")}, "refused entry name"},
        RefusedCase{"dos_backslash_absolute",
                    {{"\\tmp\\kivora-evil-abs", "x", 0, 0x20}},
                    "refused entry name"},
        RefusedCase{"drive", {UnixEntry("C:/evil.txt", 0100644, "x")}, "refused entry name"},
        RefusedCase{"link_absolute", {UnixEntry("link", 0120777, "/etc/passwd")}, "refused link"},
        RefusedCase{"link_up", {UnixEntry("link", 0120777, "../escaped")}, "refused link"},
        RefusedCase{
            "link_up_from_below", {UnixEntry("a/link", 0120777, "../../escaped")}, "refused link"},
        RefusedCase{
            "link_up_after_a_name", {UnixEntry("a/link", 0120777, "b/../../x")}, "refused link"},
        RefusedCase{"link_through_a_link",
                    {UnixEntry("up", 0120777, "."), UnixEntry("a/link", 0120777, "../up/../x")},
                    "refused link"},
        RefusedCase{"bzip2",
                    {Stored("packed.bz2", "BZh91AY&SY", 12)},
                    "unsupported compression method 12 in packed.bz2"},
        RefusedCase{"lzma",
                    {Stored("packed.lzma", "data", 14)},
                    "unsupported compression method 14 in packed.lzma"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UnzipperTest, ReportsAnUnsupportedMethodInTheLog) {
    TempDir dir;
    CLog::Instance().Open((dir / "log.txt").string(), false);
    const std::string zip =
        dir.Write("m.zip", RawZip({Stored("packed.bz2", "BZh91AY&SY", 12)})).string();
    const Outcome o = ExtractAll(zip, (dir / "out").string());
    // Closed before the file is read, and so that the shared log does not keep a file open in a
    // folder that belongs to this test.
    CLog::Instance().Close();
    EXPECT_TRUE(o.failed);
    const std::string bytes = TempDir::Read(dir / "log.txt");
    // The log is UTF-16; the first two bytes, where the byte order mark stands, are skipped before
    // decoding.
    const std::string log = TextCodec::Utf16LeBytesToUtf8(bytes.substr(2));
    EXPECT_NE(log.find("ERROR: unsupported compression method 12 in packed.bz2\r\n"),
              std::string::npos)
        << log;
}

TEST(UnzipperTest, CorruptDataFailsAndLeavesTheOldFile) {
    TempDir dir;
    dir.Write("out/crc.txt", "old");
    const std::string good = RawZip({UnixEntry("crc.txt", 0100644, "hello")});
    std::string bad = good;
    // The data is stored uncompressed, so it can be found as text, and changing one byte leaves
    // all sizes and offsets valid. Only the checksum can reveal it.
    bad[bad.find("hello")] = 'j';  // the CRC no longer fits
    const Outcome o = ExtractAll(dir.Write("bad.zip", bad).string(), (dir / "out").string());
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.error, "CRC mismatch: crc.txt");
    // The old content survives only if the target is left alone until the new data has passed its
    // check.
    EXPECT_EQ(TempDir::Read(dir / "out/crc.txt"), "old");
}

TEST(UnzipperTest, EntriesSharingTheirDataAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    std::vector<RawEntry> entries = {UnixEntry("first.txt", 0100644, std::string(1000, 'a'))};
    for (int i = 0; i < 50; ++i) {
        RawEntry copy = UnixEntry("copy" + std::to_string(i), 0100644, std::string(1000, 'a'));
        // Points the entry at the data of entry 0. Name, size and content are otherwise ordinary,
        // so 51 entries claim 51000 bytes while 1000 are stored, and the overlap is the only thing
        // to notice.
        copy.sharesWith = 0;
        entries.push_back(copy);
    }
    const std::string zip = dir.Write("bomb.zip", RawZip(entries)).string();
    const Outcome o = ExtractAll(zip, (dir / "out").string());
    // The refusal has to come from opening, before any entry is visited; that is why not even the
    // output folder exists afterwards.
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.error.rfind("invalid zip file with overlapped components (possible zip bomb)", 0),
              0u)
        << o.error;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(UnzipperTest, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    dir.Write("victim/secret.txt", "keep");
    fs::create_directories(dir / "out");
    // Three links are planted: one in place of a folder, one where the archive has a file and one
    // where it has a link. All lead to the victim folder, whose file must read "keep" to the end.
    fs::create_directory_symlink(dir / "victim", dir / "out/sub");
    fs::create_symlink(dir / "victim/secret.txt", dir / "out/file.txt");
    fs::create_symlink(dir / "victim/secret.txt", dir / "out/link");
    const std::string zip = (dir / "a.zip").string();
    dir.Write("a.zip", RawZip({UnixEntry("file.txt", 0100644, "new"),
                               UnixEntry("link", 0120777, "file.txt")}));
    Outcome o = ExtractAll(zip, (dir / "out").string());
    EXPECT_EQ(o.extracted, 2) << o.error;
    EXPECT_FALSE(fs::is_symlink(dir / "out/file.txt")) << "the link itself is replaced";
    EXPECT_EQ(TempDir::Read(dir / "out/file.txt"), "new");
    EXPECT_EQ(fs::read_symlink(dir / "out/link"), "file.txt");
    EXPECT_EQ(TempDir::Read(dir / "victim/secret.txt"), "keep");

    // Here the link stands in the middle of the path, so replacing the last component would not
    // help; writing would go straight into the victim folder.
    dir.Write("a.zip", RawZip({UnixEntry("sub/secret.txt", 0100644, "owned")}));
    o = ExtractAll(zip, (dir / "out").string());
    EXPECT_TRUE(o.failed) << "a folder that is a link is not entered";
    // Nor does a new link lead out through one that was there.
    dir.Write("a.zip", RawZip({UnixEntry("via", 0120777, "sub/secret.txt")}));
    // The target "sub/secret.txt" is relative and has no "..", so its text alone gives no reason
    // to refuse it. Only looking at what "sub" is on disk does.
    o = ExtractAll(zip, (dir / "out").string());
    EXPECT_TRUE(o.failed);
    EXPECT_FALSE(fs::exists(dir / "out/via"));
    EXPECT_EQ(TempDir::Read(dir / "victim/secret.txt"), "keep");
}

TEST(UnzipperTest, IgnoresEntryFoldersWhenAsked) {
    TempDir dir;
    const std::string zip = (dir / "a.zip").string();
    ASSERT_TRUE(MakeZip(zip, {{.name = "x/", .folder = true}, {.name = "x/y/z.txt", .data = "z"}}));
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenArchive(zip));
    for (bool more = unzipper.GoToFirstEntry(); more; more = unzipper.GoToNextEntry()) {
        // The second argument drops the folders of the entry's name: "x/y/z.txt" becomes "z.txt".
        // The folder entry "x/" must still report success although it creates nothing. ExtractAll
        // does not pass this argument, hence the separate loop.
        ASSERT_TRUE(unzipper.ExtractCurrentEntry("", true));
    }
    EXPECT_EQ(TempDir::Read(dir / "z.txt"), "z") << "no output folder: the archive's folder";
    EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
}  // namespace kivora::test
