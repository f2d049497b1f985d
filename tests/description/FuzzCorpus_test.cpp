// Every input kept in the fuzz corpus (seeds and former crash inputs) runs
// through both fuzzed entry points in the ordinary test suite as well.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/XmlDoc.h"
#include "description/EventTable.h"
#include "description/UpdateFile.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// Joins two bytes at a time, low byte first, so 3C 00 becomes "<". A single byte left at the end
// is dropped. The casts matter where char is signed: 0xFF would otherwise widen to -1 and set the
// high byte too.
std::u16string AsUtf16(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

TEST(FuzzCorpusTest, EveryKeptInputIndexesAndParses) {
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(KIVORA_SOURCE_DIR) / "tests/fuzz/corpus";
    int inputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = test::TempDir::Read(entry.path());
        CXmlDoc doc;
        doc.SetDocumentUtf16(AsUtf16(bytes));
        // Kept inputs may be malformed, so the result of SetDocumentUtf16 is not checked. What
        // must hold for any input is that record 0 spans the whole text.
        EXPECT_EQ(doc.RecordAt(0).length, static_cast<int32_t>(doc.TextUtf16().size()));
        // Both stores are shared by the whole process, so they are emptied before each input and
        // once more after the last.
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CUpdateFile::Instance().ParseUpdateBytes(bytes, "updatefile.xml", "bitmaps");
        ++inputs;
    }
    CUpdateFile::Instance().Clear();
    CEventTable::Instance().Clear();
    // An empty corpus would otherwise pass without testing anything.
    EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kivora
