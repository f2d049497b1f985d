// CXmlDoc: the program's one XML engine. A document is one UTF-16 text plus
// an index of element positions into it; values are cut out of the text on
// demand. Navigation is a cursor: a current element inside a current parent,
// moved by name searches. Indexing never fails hard: it records the first
// problem in ErrorText() and indexes whatever it can, so callers rely only on
// finding or not finding elements.
//
// Offsets in records and messages are UTF-16 code units. The text-valued API
// speaks UTF-8 (the program's text); the *Utf16 variants skip the conversion.
//
// Threads: a document belongs to one thread at a time; there is no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivora {

class CXmlDoc {
  public:
    // Limits of the index; larger tags or deeper nesting are reported as
    // errors and left out of the index.
    static constexpr int32_t kMaxStartTag = 1048575;
    static constexpr int32_t kMaxEndTag = 1023;
    static constexpr int32_t kMaxLevel = 65535;
    // Offsets are 32-bit: longer texts are refused as a whole.
    static constexpr size_t kMaxText = 0x7FFFFFFF;

    // One indexed element. Entry 0 is the virtual root spanning the text.
    struct Record {
        int32_t start = 0;             // offset of the '<' of the start tag
        int32_t length = 0;            // through the end tag's '>' (empty: the start tag)
        uint32_t startTagLength : 22;  // including '<' and '>'
        uint32_t endTagLength : 10;    // 0 for an empty element
        uint32_t flags = 0;            // low 16 bits level, high bits kFlag*
        int32_t parent = 0;
        int32_t firstChild = 0;
        int32_t nextSibling = 0;
        int32_t prevSibling = 0;  // a first child holds the last sibling here
        Record() : startTagLength(0), endTagLength(0) {}
    };
    static constexpr uint32_t kFlagIllFormed = 0x10000;  // entry 0 only
    static constexpr uint32_t kFlagNotEnded = 0x20000;
    static constexpr uint32_t kFlagEmpty = 0x40000;

    CXmlDoc();

    // Replaces the text and rebuilds the index; the cursor goes to the top
    // level with no current element. True when the text is one well-formed
    // root element (the updater's readers do not rely on it).
    bool SetDocument(const std::string& utf8);
    bool SetDocumentUtf16(std::u16string text);
    const std::string& ErrorText() const { return errorText_; }

    // Next sibling after the current element (or the parent's first child
    // when there is none) named exactly `name`; on failure nothing moves.
    bool FindElement(const std::string& name);
    // The current element becomes the parent; no current element.
    bool EnterElement();
    // The parent becomes the current element (not above the top level).
    bool LeaveElement();
    // No current element: the next FindElement starts at the first child.
    void RestartSearch();

    // Values of the current element; empty when there is none.
    std::string GetAttribute(const std::string& name) const;
    std::string GetRawContent() const;
    std::string GetTextContent() const;
    std::u16string GetAttributeUtf16(const std::string& name) const;
    std::u16string GetRawContentUtf16() const;
    std::u16string GetTextContentUtf16() const;
    // Name of the current element, empty when there is none.
    std::string GetName() const;
    // True when every attribute of the current element is written with "="
    // and a value in matching quotes (also when it has none); false when
    // there is no current element.
    bool AttributesQuoted() const;

    // Adds an empty element after the current one (or at the end of the
    // parent's content) and makes it current.
    bool AppendElement(const std::string& name);
    // Sets an attribute of the current element, escaping the value.
    bool SetAttribute(const std::string& name, const std::string& value);
    // Writes the whole text as UTF-8 without a byte-order mark.
    bool SaveToFile(const std::string& path) const;

    const std::u16string& TextUtf16() const { return text_; }
    std::string Text() const;
    // Index introspection for tests, the fuzzer and the benchmark.
    int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
    const Record& RecordAt(int32_t index) const { return records_.at(index); }
    int32_t CurrentIndex() const { return current_; }
    int32_t ParentIndex() const { return parent_; }
    size_t MemoryUsage() const;

    // Entity decoding as GetAttribute and GetTextContent apply it.
    static std::u16string DecodeEntities(std::u16string_view text);

  private:
    class Indexer;

    std::u16string_view TagName(int32_t index) const;
    std::u16string_view ElementName(int32_t index) const;
    std::u16string_view StartTag(int32_t index) const;
    std::u16string_view Inner(int32_t index) const;
    bool HasChildren(int32_t index) const { return records_[index].firstChild != 0; }
    bool IsElement() const { return current_ > 0; }
    // Locates attribute `name` in the start tag: offsets of its value (with
    // quotes) or of its bare name when written without '='.
    struct AttributeSpan {
        bool found = false;
        bool hasValue = false;
        size_t nameEnd = 0;  // offset after the name token
        size_t valueBegin = 0;
        size_t valueEnd = 0;
        bool quoted = false;
    };
    AttributeSpan FindAttribute(int32_t index, std::u16string_view name) const;
    // Calls visit(name, span) for the attributes of `index` in order until it
    // returns true, and gives that attribute's span (found) or an empty one.
    template <class Visit>
    AttributeSpan WalkAttributes(int32_t index, Visit visit) const;
    // Replaces text and moves every record after the change; records that
    // enclose it grow.
    void Replace(size_t pos, size_t oldLength, std::u16string_view with);
    int32_t NewRecord();
    void LinkLastChild(int32_t parent, int32_t child);
    void LinkAfter(int32_t sibling, int32_t child);

    std::u16string text_;
    std::string errorText_;
    std::vector<Record> records_;
    int32_t parent_ = 0;
    int32_t current_ = 0;
};

}  // namespace kivora
