// Fuzzes CXmlDoc: indexing of any UTF-16 text, the consistency of the index,
// reading values, and building on a clean document (the edited index must
// describe the same elements as a fresh indexing of the edited text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/XmlDoc.h"
#include "platform/TextCodec.h"

namespace {

using kivora::CXmlDoc;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Holds for any input, well formed or not, so it runs both after indexing and after edits. Record
// 0 stands for the whole text and is the root that top-level elements name as parent.
void CheckIndex(const CXmlDoc& doc) {
    const int64_t size = static_cast<int64_t>(doc.TextUtf16().size());
    Check(doc.RecordAt(0).length == size);
    for (int32_t i = 1; i < doc.RecordCount(); ++i) {
        const CXmlDoc::Record& r = doc.RecordAt(i);
        // The sum is widened to 64 bits first, so a bad start and length cannot overflow and slip
        // past the bound.
        Check(r.start >= 0 && r.length > 0 && int64_t{r.start} + r.length <= size);
        Check(r.startTagLength + r.endTagLength <= static_cast<uint32_t>(r.length));
        Check(doc.TextUtf16()[r.start] == u'<');
        const CXmlDoc::Record& parent = doc.RecordAt(r.parent);
        Check(r.parent < i || r.parent == 0);
        // A child's span must lie wholly within its parent's; an edit that lengthens a child has
        // to lengthen its ancestors too.
        Check(parent.start <= r.start &&
              int64_t{r.start} + r.length <= int64_t{parent.start} + parent.length);
        // 0 ends the sibling chain.
        Check(r.nextSibling == 0 || doc.RecordAt(r.nextSibling).parent == r.parent);
    }
}

std::string FirstName(const CXmlDoc& doc) {
    const std::u16string& text = doc.TextUtf16();
    const CXmlDoc::Record& r = doc.RecordAt(1);
    // Starts just past the '<' and stops at the first blank or markup character. For <ab c="1"> at
    // offset 0, end goes from 1 to 3 and the name is the two characters "ab".
    size_t end = r.start + 1;
    while (end < text.size() &&
           std::u16string(u" \t\r\n<>=\\/?!").find(text[end]) == std::u16string::npos) {
        ++end;
    }
    return kivora::TextCodec::Utf16ToUtf8(text.substr(r.start + 1, end - r.start - 1));
}

// The elements of an index in document order, whatever their indices.
std::vector<std::tuple<int32_t, int32_t, uint32_t, uint32_t, uint32_t>> Shape(const CXmlDoc& doc) {
    std::vector<std::tuple<int32_t, int32_t, uint32_t, uint32_t, uint32_t>> shape;
    for (int32_t i = 1; i < doc.RecordCount(); ++i) {
        const CXmlDoc::Record& r = doc.RecordAt(i);
        shape.emplace_back(r.start, r.length, r.startTagLength, r.endTagLength, r.flags);
    }
    // Elements added by editing may have other indices than after a fresh indexing, so sorting by
    // start makes the two lists comparable.
    std::sort(shape.begin(), shape.end());
    return shape;
}

// Lets the first eight input bytes steer the edits. An odd byte appends an element, an even one
// with bit 2 set enters the current element if there is one, and the rest leave. So 3 appends, 2
// enters and 4 leaves.
void Build(CXmlDoc& doc, const uint8_t* data, size_t size) {
    std::string name = FirstName(doc);
    if (!doc.FindElement(name) || !doc.EnterElement()) {
        return;
    }
    for (size_t i = 0; i < size && i < 8; ++i) {
        if (data[i] & 1) {
            doc.AppendElement("E" + std::to_string(i));
            // The value is the first i raw input bytes, so it can be empty, hold quotes or be
            // invalid UTF-8.
            doc.SetAttribute("a", std::string(reinterpret_cast<const char*>(data), i));
        } else if (doc.CurrentIndex() && (data[i] & 2)) {
            doc.EnterElement();
        } else {
            doc.LeaveElement();
        }
    }
    CheckIndex(doc);
    CXmlDoc fresh;
    fresh.SetDocumentUtf16(doc.TextUtf16());
    Check(Shape(fresh) == Shape(doc));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    // Pairs bytes as little-endian UTF-16, so 3C 00 becomes '<'. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    CXmlDoc doc;
    const bool clean = doc.SetDocumentUtf16(text);
    CheckIndex(doc);
    if (doc.RecordCount() > 1) {
        std::string name = FirstName(doc);
        if (doc.FindElement(name)) {
            doc.GetAttribute("a");
            doc.GetRawContent();
            doc.GetTextContent();
            if (doc.EnterElement()) {
                doc.FindElement(name);
                doc.GetTextContent();
                doc.LeaveElement();
            }
        }
        doc.RestartSearch();
    }
    if (clean) {
        Build(doc, data, size);
    }
    // Takes the raw text whether or not it indexed cleanly; the result is ignored, as only a crash
    // matters here.
    CXmlDoc::DecodeEntities(text);
    return 0;
}
