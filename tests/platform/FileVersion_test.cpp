/*
 * Parses version details out of ELF files, first from images built in memory and then from real
 * programs. ElfBuilder lays out just enough of a file for FileVersion::Parse to find the package
 * note, and the tests vary its JSON, note type, class and byte order, or cut and corrupt the
 * bytes. The later tests go through FileVersion::Read, on a copy of a system program stamped by
 * the script and on the built updater.
 */
#include "platform/FileVersion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ProcessLauncher.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// A minimal ELF file with a ".note.package" section, built by hand so that
// both classes and both byte orders are covered.
class ElfBuilder {
  public:
    ElfBuilder(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian) {}

    // The image is the ELF header, the section names, the note, padding, then three section
    // headers. Offsets are worked out first because the ELF header has to point at the table near
    // the end.
    std::string Build(const std::string& json, uint32_t noteType = 0xcafe1a7e) const {
        std::string note;
        Put(note, 4, 4);
        // Adds one to four zero bytes, so the text ends in a zero even when its length is a
        // multiple of four: 7 bytes become 8, and 8 become 12. The size stored next includes this
        // padding.
        std::string desc = json + std::string(4 - json.size() % 4, '\0');
        Put(note, desc.size(), 4);
        Put(note, noteType, 4);
        note += std::string("FDO\0", 4) + desc;

        // The names start at offsets 1 and 11 (1 + 10 for ".shstrtab" with its zero), which the
        // section headers below refer to; 11 + 14 gives the length 25.
        const std::string names = std::string("\0.shstrtab\0.note.package\0", 25);
        const size_t headerSize = is64_ ? 64 : 52;
        const size_t shentsize = is64_ ? 64 : 40;
        const size_t namesAt = headerSize;
        const size_t noteAt = namesAt + names.size();
        // Rounds up to a multiple of 8 to align the table: an end at 97 gives 104, one at 96
        // stays.
        const size_t shoff = (noteAt + note.size() + 7) / 8 * 8;

        // Zero filling also supplies the first section header, which ELF reserves as an empty
        // entry; just the second and third are written below.
        std::string file(shoff + 3 * shentsize, '\0');
        file.replace(0, 4,
                     "\x7f"
                     "ELF");
        file[4] = is64_ ? 2 : 1;
        file[5] = big_ ? 2 : 1;
        file[6] = 1;
        PutAt(file, 0x10, 2, 2);  // executable
        // Table offset, entry size, entry count and the index of the names section follow; their
        // places differ by class because addresses and offsets are 8 bytes wide in 64-bit files
        // and 4 in 32-bit ones.
        PutAt(file, is64_ ? 0x28 : 0x20, shoff, is64_ ? 8 : 4);
        PutAt(file, is64_ ? 0x3A : 0x2E, shentsize, 2);
        PutAt(file, is64_ ? 0x3C : 0x30, 3, 2);
        PutAt(file, is64_ ? 0x3E : 0x32, 1, 2);
        file.replace(namesAt, names.size(), names);
        file.replace(noteAt, note.size(), note);
        SectionHeader(file, shoff + shentsize, 1, 3, namesAt, names.size());
        SectionHeader(file, shoff + 2 * shentsize, 11, 7, noteAt, note.size());
        return file;
    }

  private:
    void Put(std::string& out, uint64_t value, size_t size) const {
        out.resize(out.size() + size);
        PutAt(out, out.size() - size, value, size);
    }
    void PutAt(std::string& out, size_t at, uint64_t value, size_t size) const {
        for (size_t k = 0; k < size; ++k) {
            // The lowest byte goes last in big-endian files: the two-byte value 3 at 0x3C is
            // stored as 0 at 0x3C and 3 at 0x3D.
            size_t index = big_ ? at + size - 1 - k : at + k;
            out[index] = static_cast<char>((value >> (8 * k)) & 0xff);
        }
    }
    void SectionHeader(std::string& file, size_t at, uint32_t name, uint32_t type, uint64_t offset,
                       uint64_t size) const {
        PutAt(file, at, name, 4);
        PutAt(file, at + 4, type, 4);
        // Flags and address come before the offset: 4 + 4 + 8 + 8 = 0x18 in the 64-bit form, 4 * 4
        // = 0x10 in the 32-bit one.
        PutAt(file, at + (is64_ ? 0x18 : 0x10), offset, is64_ ? 8 : 4);
        PutAt(file, at + (is64_ ? 0x20 : 0x14), size, is64_ ? 8 : 4);
    }

    bool is64_;
    bool big_;
};

// Raw strings pass the backslashes on to the parser. The nested object, number and boolean must be
// stepped over without losing companyName, which comes last.
const char* const kJson =
    R"({"type":"kivora", "version":"2.1.0.15", "productName":"Caf\u00e9 \"Pro\"",)"
    R"( "nested":{"a":[1,2,{"b":null}]}, "build":42, "beta":false, "companyName":"Acme\/Co"})";

TEST(FileVersionTest, ReadsTheNoteInEveryClassAndByteOrder) {
    for (bool is64 : {false, true}) {
        for (bool big : {false, true}) {
            std::optional<FileVersionInfo> info =
                FileVersion::Parse(ElfBuilder(is64, big).Build(kJson));
            ASSERT_TRUE(info) << is64 << big;
            EXPECT_EQ(FileVersion::Format(*info, ','), "2,1,0,15");
            EXPECT_EQ(info->strings["ProductName"], "Caf\xC3\xA9 \"Pro\"");
            EXPECT_EQ(info->strings["CompanyName"], "Acme/Co");
            EXPECT_EQ(info->strings["FileVersion"], "2.1.0.15");
            EXPECT_EQ(info->strings.count("Nested"), 0u);
        }
    }
}

TEST(FileVersionTest, VersionParts) {
    struct Case {
        const char* version;
        // Absent parts count as 0, a fifth part is dropped, a part above 65535 is held at 65535,
        // and a part that is no number ends the parse, so the 1 in "7.x.1" is lost.
        const char* expected;
    } cases[] = {{"3", "3.0.0.0"},
                 {"1.2.3.4.5", "1.2.3.4"},
                 {"1.70000.2", "1.65535.2.0"},
                 {"7.x.1", "7.0.0.0"},
                 {"", "0.0.0.0"}};
    ElfBuilder builder(true, false);
    for (const Case& c : cases) {
        auto info =
            FileVersion::Parse(builder.Build(std::string(R"({"version":")") + c.version + "\"}"));
        ASSERT_TRUE(info) << c.version;
        EXPECT_EQ(FileVersion::Format(*info, '.'), c.expected) << c.version;
    }
}

TEST(FileVersionTest, NothingWithoutAUsableNote) {
    ElfBuilder builder(true, false);
    EXPECT_FALSE(FileVersion::Parse(builder.Build(kJson, 1)));  // another note type
    // The closing brace is left out here; the next text is valid JSON but no object.
    EXPECT_FALSE(FileVersion::Parse(builder.Build("{\"version\":\"1\"")));
    EXPECT_FALSE(FileVersion::Parse(builder.Build("[1]")));
    EXPECT_FALSE(FileVersion::Parse("MZ not an ELF file"));
    EXPECT_FALSE(FileVersion::Parse(""));
    EXPECT_FALSE(FileVersion::Read("/no/such/file"));
    EXPECT_FALSE(FileVersion::Read("/"));
    EXPECT_FALSE(FileVersion::Read("/bin/true"));  // an ELF file without the note
}

TEST(FileVersionTest, CutOrCorruptFilesNeverReadOutOfBounds) {
    const std::string whole = ElfBuilder(true, false).Build(kJson);
    // The note's section header is the last thing in the file, so a cut of even one byte leaves it
    // incomplete and must yield nothing.
    for (size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(FileVersion::Parse(whole.substr(0, size))) << size;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string corrupt = whole;
        // XOR with a nonzero value changes whichever byte it meets, so each pass differs from the
        // whole file.
        corrupt[at] = static_cast<char>(corrupt[at] ^ 0xA5);
        FileVersion::Parse(corrupt);  // anything but a crash will do
    }
}

TEST(FileVersionTest, StampScriptMarksARealProgram) {
    test::TempDir dir;
    const std::string program = (dir / "app").string();
    std::filesystem::copy_file("/bin/true", program);
    const std::string script = std::string(KIVORA_SOURCE_DIR) + "/scripts/stamp-version.sh";

    auto stamp = [&](const std::string& arguments) {
        return ProcessLauncher::Start(script, "\"" + program + "\" " + arguments, true).exitCode;
    };
    ASSERT_EQ(stamp("1.0 \"productName=Old\""), 0);
    // Stamping a second time has to replace the first note, or "Old" could still be found below.
    ASSERT_EQ(stamp("2.1.0.15 \"productName=My App\" companyName=Acme legalCopyright=(c)"), 0);
    // Runs before the file is read, so the checks below also show that a refused stamp leaves the
    // earlier one in place.
    EXPECT_NE(stamp("not-a-version"), 0);

    std::optional<FileVersionInfo> info = FileVersion::Read(program);
    ASSERT_TRUE(info);
    EXPECT_EQ(FileVersion::Format(*info, ','), "2,1,0,15");
    EXPECT_EQ(info->strings["ProductName"], "My App");
    EXPECT_EQ(info->strings["CompanyName"], "Acme");
    EXPECT_EQ(info->strings["LegalCopyright"], "(c)");
    EXPECT_EQ(ProcessLauncher::Start(program, "", true).exitCode, 0);  // still runs
}

TEST(FileVersionTest, TheUpdaterCarriesItsOwnVersion) {
    const std::string updater = std::string(KIVORA_BINARY_DIR) + "/kivoraupdater";
    if (!std::filesystem::exists(updater)) {
        GTEST_SKIP() << "updater not built";
    }
    std::optional<FileVersionInfo> info = FileVersion::Read(updater);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->strings["ProductName"], "Kivora Updater");
    EXPECT_EQ(info->strings["InternalName"], "kivoraupdater");
}

}  // namespace
}  // namespace kivora
