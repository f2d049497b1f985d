/*
 * Indexes an XML text and lets a caller walk its elements, read them and edit the text in place.
 * SetDocumentUtf16() runs the Indexer, which fills records_ with offsets into text_ and links
 * between records; record 0 stands for the document, and a link of 0 means none. FindElement(),
 * EnterElement() and LeaveElement() move parent_ and current_, and the getters and SetAttribute()
 * work on current_. Edits pass through Replace(), which keeps the offsets in step with the text.
 * Names and contents are views into text_ until copied, so none may be held across an edit.
 */
#include "core/XmlDoc.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <unordered_map>

#include "platform/File.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

// The low 16 bits of a record's flags hold its level. A flag bit inside this mask would be lost
// when SetDocumentUtf16() writes the levels.
constexpr uint32_t kLevelMask = 0xFFFF;

bool IsSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsQuote(char16_t c) {
    return c == '"' || c == '\'';
}

// A start tag opens with a letter, ':' or '_', or anything above U+0060.
bool IsNameStart(char16_t c) {
    return (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c > 0x60;
}

// Name rule of the index: up to whitespace, '/' or '>'.
bool EndsTagName(char16_t c) {
    return IsSpace(c) || c == '/' || c == '>';
}

// Name rule of the searches and the attribute reader.
bool EndsElementName(char16_t c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '<':
        case '>':
        case '=':
        case '\\':
        case '/':
        case '?':
        case '!':
            return true;
        default:
            return false;
    }
}

std::string Narrow(std::u16string_view text) {
    return TextCodec::Utf16ToUtf8(std::u16string(text));
}

std::u16string Widen(const std::string& text) {
    return TextCodec::Utf8ToUtf16(text);
}

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Error messages quote names; a name is cut short so a message stays small.
std::string Quoted(std::u16string_view name) {
    return Narrow(name.substr(0, 200));
}

size_t Find(std::u16string_view text, size_t from, std::u16string_view what) {
    return from > text.size() ? std::u16string_view::npos : text.find(what, from);
}

bool IsDigit(char16_t c, bool hex, uint32_t& value) {
    if (c >= '0' && c <= '9') {
        value = c - '0';
        return true;
    }
    if (hex && c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
        return true;
    }
    if (hex && c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
        return true;
    }
    return false;
}

// Decodes "&#...;" or "&#x...;" at `amp`; returns the length of the
// reference or 0 when it stays as written.
size_t DecodeNumeric(std::u16string_view t, size_t amp, char16_t& out) {
    bool hex = amp + 2 < t.size() && t[amp + 2] == 'x';
    size_t j = amp + (hex ? 3 : 2);
    uint32_t value = 0;
    int digits = 0;
    // Seven digits at most: even 0xFFFFFFF fits value, so it cannot overflow. An eighth digit
    // makes the reference stay as written. For "&#x41;" the loop reads 4 and 1, value becomes 65
    // and the returned length is 6.
    for (; j < t.size() && digits <= 7; ++j) {
        uint32_t d = 0;
        if (t[j] == ';') {
            break;
        }
        if (!IsDigit(t[j], hex, d) || digits == 7) {
            return 0;
        }
        value = value * (hex ? 16 : 10) + d;
        ++digits;
    }
    if (j >= t.size() || t[j] != ';' || digits == 0 || (value & 0xFFFF) == 0) {
        return 0;
    }
    out = static_cast<char16_t>(value & 0xFFFF);
    return j + 1 - amp;
}

// Concatenation by appending: GCC 12 misreports "literal + string" at -O3.
std::u16string Join(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (std::u16string_view part : parts) {
        out.append(part);
    }
    return out;
}

// Replaces the five characters that DecodeEntities() restores, so a value written by
// SetAttribute() reads back the same. A quote inside the value would otherwise end the attribute
// early.
std::u16string Escape(const std::u16string& value) {
    std::u16string out;
    for (char16_t c : value) {
        switch (c) {
            case '&':
                out += u"&amp;";
                break;
            case '<':
                out += u"&lt;";
                break;
            case '>':
                out += u"&gt;";
                break;
            case '"':
                out += u"&quot;";
                break;
            case '\'':
                out += u"&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// One indexing run over the text: a single left-to-right scan with a stack
// of open elements. Names are views into the text, never copies.
class CXmlDoc::Indexer {
  public:
    explicit Indexer(CXmlDoc& doc) : doc_(doc), t_(doc.text_), n_(t_.size()) {}

    // Each handler gets the position of a '<' and returns where to go on, past that '<' at least,
    // so the scan ends even on broken markup. Text between tags is passed over and gets no record.
    void Run() {
        size_t p = 0;
        while (p < n_) {
            p = t_[p] == '<' ? Markup(p) : NextLt(p);
        }
        EndOfText();
    }

  private:
    size_t NextLt(size_t p) const {
        const char16_t* s = t_.data();
        while (p < n_ && s[p] != '<') {
            ++p;
        }
        return p;
    }

    size_t Markup(size_t p) {
        if (p + 1 >= n_) {
            return Unterminated("tag", p);
        }
        char16_t c = t_[p + 1];
        if (IsNameStart(c)) {
            return StartTag(p);
        }
        switch (c) {
            case '/':
                return EndTag(p);
            case '?':
                return SkipTo(p, p + 2, u"?>", "Processing instruction");
            case '!':
                return Declaration(p);
            default:
                return ErrorNode(p, "tag name character");
        }
    }

    size_t Declaration(size_t p) {
        if (p + 2 >= n_) {
            return Unterminated("tag", p);
        }
        switch (t_[p + 2]) {
            case '-':
                if (p + 3 >= n_) {
                    return Unterminated("tag", p);
                }
                return t_[p + 3] == '-' ? SkipTo(p, p + 4, u"-->", "Comment")
                                        : ErrorNode(p, "comment tag");
            case '[':
                if (p + 3 >= n_) {
                    return Unterminated("tag", p);
                }
                return t_[p + 3] == 'C' ? SkipTo(p, p + 4, u"]]>", "CDATA Section")
                                        : ErrorNode(p, "tag");
            case 'D':
                return Doctype(p);
            case 'E':
            case 'A':
            case 'N':
                return SkipTo(p, p + 3, u">", "tag");
            default:
                return ErrorNode(p, "! tag");
        }
    }

    // Declarations inside the document type carry their own '<' and '>'. depth counts the open
    // ones, so only a '>' at depth 0 ends the whole; the search starts at p + 2 to leave the first
    // '<' uncounted.
    size_t Doctype(size_t p) {
        int depth = 0;
        for (size_t q = p + 2; q < n_; ++q) {
            if (t_[q] == '<') {
                ++depth;
            } else if (t_[q] == '>') {
                if (depth == 0) {
                    return q + 1;
                }
                --depth;
            }
        }
        return Unterminated("Doctype", p);
    }

    size_t SkipTo(size_t p, size_t from, std::u16string_view end, const char* kind) {
        size_t q = Find(t_, from, end);
        return q == std::u16string_view::npos ? Unterminated(kind, p) : q + end.size();
    }

    // Marks the document as ill-formed and goes on behind the next '>', so that the elements after
    // the bad spot are still indexed. Without a '>' the rest of the text is given up.
    size_t ErrorNode(size_t p, const char* what) {
        if (Wanted()) {
            Error(Format("Incorrect %s at offset %d", what, static_cast<int>(p)));
        }
        doc_.records_[0].flags |= kFlagIllFormed;
        size_t q = Find(t_, p + 1, u">");
        return q == std::u16string_view::npos ? n_ : q + 1;
    }

    size_t Unterminated(const char* kind, size_t p) {
        if (Wanted()) {
            Error(Format("%s at offset %d unterminated", kind, static_cast<int>(p)));
        }
        doc_.records_[0].flags |= kFlagIllFormed;
        return n_;
    }

    size_t StartTag(size_t p) {
        size_t q = p + 1;
        while (q < n_ && !EndsTagName(t_[q])) {
            ++q;
        }
        const size_t nameEnd = q;
        char16_t quote = 0;
        // A '>' inside quotes does not end the tag: in <a b='x>y'> the last one does. A quote left
        // open swallows the text up to its end, and the tag is then reported as unterminated.
        for (; q < n_; ++q) {
            char16_t c = t_[q];
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '>') {
                break;
            } else if (IsQuote(c)) {
                quote = c;
            }
        }
        if (q >= n_) {
            return Unterminated("Element tag", p);
        }
        const size_t tagLength = q - p + 1;
        if (tagLength > static_cast<size_t>(kMaxStartTag)) {
            return Refused("Element tag at offset %d too long", p, q);
        }
        // The stack size equals the level the new element would get, so levels 0 to kMaxLevel
        // pass, the same bound AppendElement() keeps.
        if (stack_.size() > static_cast<size_t>(kMaxLevel)) {
            return Refused("Element at offset %d nested too deeply", p, q);
        }
        // A '/' before '>' closes the element only behind the name, whitespace or a quote. In <a
        // b=c/> it belongs to the unquoted value, as WalkAttributes() reads it too, and the
        // element stays open.
        const bool empty = t_[q - 1] == '/' && (q - 1 == nameEnd || IsSpace(t_[q - 2]) ||
                                                (IsQuote(t_[q - 2]) && q - 2 >= nameEnd));
        int32_t parent = stack_.empty() ? 0 : stack_.back();
        int32_t index = doc_.NewRecord();
        Record& r = doc_.records_[index];
        r.start = static_cast<int32_t>(p);
        r.startTagLength = static_cast<uint32_t>(tagLength);
        doc_.LinkLastChild(parent, index);
        if (empty) {
            doc_.records_[index].length = static_cast<int32_t>(tagLength);
            doc_.records_[index].flags |= kFlagEmpty;
        } else {
            stack_.push_back(index);
            if (tracking_) {
                ++open_[t_.substr(p + 1, nameEnd - p - 1)];
            }
        }
        return q + 1;
    }

    size_t Refused(const char* format, size_t p, size_t q) {
        if (Wanted()) {
            Error(Format(format, static_cast<int>(p)));
        }
        doc_.records_[0].flags |= kFlagIllFormed;
        return q + 1;
    }

    size_t EndTag(size_t p) {
        size_t q = Find(t_, p + 2, u">");
        if (q == std::u16string_view::npos) {
            return Unterminated("Element end tag", p);
        }
        size_t nameEnd = p + 2;
        while (nameEnd < q && !EndsTagName(t_[nameEnd])) {
            ++nameEnd;
        }
        std::u16string_view name = t_.substr(p + 2, nameEnd - p - 2);
        const size_t endLength = q - p + 1;
        if (endLength > static_cast<size_t>(kMaxEndTag)) {
            return Refused("Element end tag at offset %d too long", p, q);
        }
        if (!stack_.empty() && doc_.TagName(stack_.back()) == name) {
            Close(stack_.back(), p, endLength);
            return q + 1;
        }
        size_t match = FindOpen(name);
        if (match == kNone) {
            if (Wanted()) {
                Error(Format("No start tag for end tag '%s' at offset %d", Quoted(name).c_str(),
                             static_cast<int>(p)));
            }
            doc_.records_[0].flags |= kFlagIllFormed;
            return q + 1;
        }
        if (Wanted()) {
            int32_t top = stack_.back();
            Error(Format("End tag '%s' at offset %d does not match start tag '%s' at offset %d",
                         Quoted(name).c_str(), static_cast<int>(p + 1),
                         Quoted(doc_.TagName(top)).c_str(), doc_.records_[top].start));
        }
        doc_.records_[0].flags |= kFlagIllFormed;
        int32_t matched = stack_[match];
        // For <a><b><c></a> match is 0: b and c are taken off as not ended first, which leaves a
        // on top of the stack, where Close() pops it.
        NotEnded(matched, match + 1);
        Close(matched, p, endLength);
        return q + 1;
    }

    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Index on the stack of the innermost open element named `name`. The
    // names of open elements are counted from the first miss on, so an end
    // tag without any start tag costs no walk down a deep stack.
    size_t FindOpen(std::u16string_view name) {
        // EndTag() has already compared the top, so only the elements below it can match; the loop
        // at the end starts there too.
        if (stack_.size() < 2) {
            return kNone;
        }
        if (!tracking_) {
            tracking_ = true;
            // Counts what is open now; from here on StartTag() and Pop() keep open_ in step. The
            // keys are views, valid because text_ does not change during the scan.
            for (int32_t index : stack_) {
                ++open_[doc_.TagName(index)];
            }
        }
        auto it = open_.find(name);
        if (it == open_.end() || it->second == 0) {
            return kNone;
        }
        for (size_t i = stack_.size() - 1; i-- > 0;) {
            if (doc_.TagName(stack_[i]) == name) {
                return i;
            }
        }
        return kNone;
    }

    // The element must be the top of the stack, since Pop() takes off whatever is there. The
    // length runs from the '<' of the start tag to the '>' of the end tag.
    void Close(int32_t index, size_t endTagAt, size_t endLength) {
        Record& r = doc_.records_[index];
        r.length = static_cast<int32_t>(endTagAt + endLength) - r.start;
        r.endTagLength = static_cast<uint32_t>(endLength);
        Pop();
    }

    void Pop() {
        if (tracking_) {
            --open_[doc_.TagName(stack_.back())];
        }
        stack_.pop_back();
    }

    // Every open element from stack position `from` up is not ended: it
    // becomes empty and its children follow it as siblings under `owner`.
    // One splice for the whole run keeps this linear.
    void NotEnded(int32_t owner, size_t from) {
        std::vector<Record>& rec = doc_.records_;
        int32_t deepest = stack_.back();
        // The first child's prevSibling names the last child. It is read before the loop, which
        // overwrites that link when it chains the children behind their former parent.
        int32_t last = rec[deepest].firstChild ? rec[rec[deepest].firstChild].prevSibling : deepest;
        for (size_t i = from; i < stack_.size(); ++i) {
            int32_t u = stack_[i];
            Record& r = rec[u];
            r.length = static_cast<int32_t>(r.startTagLength);
            r.endTagLength = 0;
            r.flags |= kFlagNotEnded | kFlagEmpty;
            int32_t first = r.firstChild;
            // Each open element is the last child of the one below it on the stack, so its
            // nextSibling is free to take its own children. <a><b><x/><c><y/></a> gives a the
            // children b, x, c and y.
            if (first) {
                for (int32_t c = first; c; c = rec[c].nextSibling) {
                    rec[c].parent = owner;
                }
                rec[u].nextSibling = first;
                rec[first].prevSibling = u;
                rec[u].firstChild = 0;
            }
        }
        rec[rec[owner].firstChild].prevSibling = last;
        while (stack_.size() > from) {
            Pop();
        }
    }

    void EndOfText() {
        if (!stack_.empty()) {
            if (Wanted()) {
                int32_t top = stack_.back();
                Error(Format("Element '%s' at offset %d not ended",
                             Quoted(doc_.TagName(top)).c_str(), doc_.records_[top].start));
            }
            doc_.records_[0].flags |= kFlagIllFormed;
            NotEnded(0, 0);
        }
    }

    bool Wanted() const { return doc_.errorText_.empty(); }
    void Error(std::string message) { doc_.errorText_ = std::move(message); }

    CXmlDoc& doc_;
    std::u16string_view t_;
    size_t n_;
    std::vector<int32_t> stack_;
    bool tracking_ = false;
    std::unordered_map<std::u16string_view, int> open_;
};

// Even a new object gets record 0, which the searches and edits read without a check.
CXmlDoc::CXmlDoc() {
    SetDocumentUtf16({});
}

bool CXmlDoc::SetDocument(const std::string& utf8) {
    return SetDocumentUtf16(Widen(utf8));
}

// Returns true when the scan met no error and found exactly one root. After false the index still
// holds what could be read and can be searched. parent_ and current_ go back to the start, because
// indices of the former document mean nothing in the new one.
bool CXmlDoc::SetDocumentUtf16(std::u16string text) {
    errorText_.clear();
    records_.clear();
    parent_ = 0;
    current_ = 0;
    text_ = std::move(text);
    // Offsets and lengths are stored as int32_t, so kMaxText must stay within that range.
    if (text_.size() > kMaxText) {
        text_.clear();
        errorText_ = "Document too large";
    }
    records_.shrink_to_fit();
    records_.reserve(text_.size() / 64 + 8);
    records_.emplace_back();
    records_[0].length = static_cast<int32_t>(text_.size());
    Indexer(*this).Run();

    int topLevel = 0;
    for (int32_t c = records_[0].firstChild; c; c = records_[c].nextSibling) {
        ++topLevel;
    }
    // Levels follow the final tree (elements that were not ended moved up);
    // a parent always precedes its children in the index.
    for (size_t i = 1; i < records_.size(); ++i) {
        Record& r = records_[i];
        uint32_t level = r.parent ? (records_[r.parent].flags & kLevelMask) + 1 : 0;
        r.flags = (r.flags & ~kLevelMask) | level;
    }
    const char* verdict = text_.empty()   ? "Empty document"
                          : topLevel == 0 ? "No root element"
                          : topLevel > 1  ? "Root element has sibling"
                                          : nullptr;
    if (verdict) {
        errorText_ = verdict;
        records_[0].flags |= kFlagIllFormed;
    }
    return records_.size() > 1 && !(records_[0].flags & kFlagIllFormed) && topLevel == 1;
}

// Returns an index because growing moves the records and leaves references to them dangling.
// Capacity grows by half plus 8, for example from 100 to 158.
int32_t CXmlDoc::NewRecord() {
    if (records_.size() == records_.capacity()) {
        records_.reserve(records_.capacity() + records_.capacity() / 2 + 8);
    }
    records_.emplace_back();
    return static_cast<int32_t>(records_.size() - 1);
}

// Siblings form a chain that ends with nextSibling 0, while the first child's prevSibling points
// to the last child. Appending thus needs no walk; a backward walk must stop at the first child
// instead of following that link.
void CXmlDoc::LinkLastChild(int32_t parent, int32_t child) {
    records_[child].parent = parent;
    int32_t first = records_[parent].firstChild;
    if (!first) {
        records_[parent].firstChild = child;
        records_[child].prevSibling = child;
        return;
    }
    int32_t last = records_[first].prevSibling;
    records_[last].nextSibling = child;
    records_[child].prevSibling = last;
    records_[first].prevSibling = child;
}

void CXmlDoc::LinkAfter(int32_t sibling, int32_t child) {
    int32_t parent = records_[sibling].parent;
    int32_t next = records_[sibling].nextSibling;
    records_[child].parent = parent;
    records_[child].nextSibling = next;
    records_[child].prevSibling = sibling;
    records_[sibling].nextSibling = child;
    if (next) {
        records_[next].prevSibling = child;
    } else {
        records_[records_[parent].firstChild].prevSibling = child;
    }
}

std::u16string_view CXmlDoc::StartTag(int32_t index) const {
    const Record& r = records_[index];
    return std::u16string_view(text_).substr(r.start, r.startTagLength);
}

// Cuts the name by the rule the Indexer uses, so start and end tags are matched by the same
// characters. ElementName() stops at more of them: for <a=b> this gives a=b and ElementName()
// gives a.
std::u16string_view CXmlDoc::TagName(int32_t index) const {
    std::u16string_view tag = StartTag(index);
    size_t end = 1;
    while (end < tag.size() && !EndsTagName(tag[end])) {
        ++end;
    }
    return tag.substr(1, end - 1);
}

std::u16string_view CXmlDoc::ElementName(int32_t index) const {
    std::u16string_view tag = StartTag(index);
    size_t begin = 1;
    while (begin < tag.size() && IsSpace(tag[begin])) {
        ++begin;
    }
    size_t end = begin;
    while (end < tag.size() && !EndsElementName(tag[end])) {
        ++end;
    }
    return tag.substr(begin, end - begin);
}

std::u16string_view CXmlDoc::Inner(int32_t index) const {
    const Record& r = records_[index];
    size_t begin = r.start + r.startTagLength;
    size_t end = r.start + r.length - r.endTagLength;
    return end > begin ? std::u16string_view(text_).substr(begin, end - begin)
                       : std::u16string_view();
}

// Searches the children of parent_, beginning behind current_ or, without one, at the first child.
// Repeated calls thus step through siblings of one name. A miss leaves current_ as it was, so an
// earlier sibling is out of reach until current_ is cleared, as RestartSearch() does.
bool CXmlDoc::FindElement(const std::string& name) {
    std::u16string wanted = Widen(name);
    int32_t i = current_ ? records_[current_].nextSibling : records_[parent_].firstChild;
    for (; i; i = records_[i].nextSibling) {
        if (ElementName(i) == wanted) {
            current_ = i;
            return true;
        }
    }
    return false;
}

// Leaves current_ at 0, so the next FindElement() begins with the first child.
bool CXmlDoc::EnterElement() {
    if (!current_) {
        return false;
    }
    parent_ = current_;
    current_ = 0;
    return true;
}

// Makes the left element current again, so the next search goes on behind it. At the top level
// there is nothing to leave.
bool CXmlDoc::LeaveElement() {
    if (!parent_) {
        return false;
    }
    current_ = parent_;
    parent_ = records_[parent_].parent;
    return true;
}

void CXmlDoc::RestartSearch() {
    current_ = 0;
}

// Calls visit with the name and span of one attribute after another and stops at the first true.
// Span positions count from the start of the tag, and a quoted value's span includes its quotes.
// When no visit returns true, the result is a default span.
template <class Visit>
CXmlDoc::AttributeSpan CXmlDoc::WalkAttributes(int32_t index, Visit visit) const {
    std::u16string_view tag = StartTag(index);
    const size_t end = tag.size() - 1;  // the closing '>'
    size_t pos = 1;
    while (pos < end && IsSpace(tag[pos])) {
        ++pos;
    }
    while (pos < end && !EndsElementName(tag[pos])) {
        ++pos;
    }
    auto skipSpace = [&] {
        while (pos < end && IsSpace(tag[pos])) {
            ++pos;
        }
    };
    // Reads one token at `pos`; quoted tokens give their inner text.
    auto token = [&](bool value, size_t& begin, size_t& stop, bool& quoted) {
        quoted = IsQuote(tag[pos]);
        if (quoted) {
            char16_t quote = tag[pos];
            begin = pos;
            size_t close = tag.find(quote, pos + 1);
            stop = close == std::u16string_view::npos || close > end ? end : close + 1;
            pos = stop;
            return;
        }
        begin = pos;
        while (pos < end) {
            char16_t c = tag[pos];
            // '=', '/' and '?' end a name but not an unquoted value, so b=x/y has the value x/y.
            if (IsSpace(c) || c == '>' || (!value && (c == '=' || c == '/' || c == '?'))) {
                break;
            }
            ++pos;
        }
        stop = pos;
    };
    auto inner = [&](size_t begin, size_t stop, bool quoted) {
        if (!quoted) {
            return tag.substr(begin, stop - begin);
        }
        // A token that is one quote alone must not have that quote counted as the closing one too.
        size_t closeLength = stop > begin + 1 && tag[stop - 1] == tag[begin] ? 1 : 0;
        return tag.substr(begin + 1, stop - begin - 1 - closeLength);
    };
    for (;;) {
        skipSpace();
        // A '/' or '?' in the place of a name ends the walk, so the slash of <a b="1"/> is not
        // taken for an attribute.
        if (pos >= end || tag[pos] == '/' || tag[pos] == '>' || tag[pos] == '?') {
            return {};
        }
        AttributeSpan span;
        size_t nameBegin = 0, nameStop = 0;
        bool nameQuoted = false;
        token(false, nameBegin, nameStop, nameQuoted);
        span.nameEnd = nameStop;
        skipSpace();
        if (pos < end && tag[pos] == '=') {
            ++pos;
            skipSpace();
            span.hasValue = true;
            if (pos < end) {
                token(true, span.valueBegin, span.valueEnd, span.quoted);
            } else {
                span.valueBegin = span.valueEnd = pos;
            }
        }
        if (visit(inner(nameBegin, nameStop, nameQuoted), span)) {
            span.found = true;
            // An attribute without a value is given its own name as the value: for <a on> a lookup
            // of on yields on.
            if (!span.hasValue) {
                span.valueBegin = nameBegin;
                span.valueEnd = nameStop;
                span.quoted = nameQuoted;
            }
            return span;
        }
    }
}

CXmlDoc::AttributeSpan CXmlDoc::FindAttribute(int32_t index, std::u16string_view name) const {
    return WalkAttributes(index, [name](std::u16string_view attribute, const AttributeSpan&) {
        return attribute == name;
    });
}

bool CXmlDoc::AttributesQuoted() const {
    if (!IsElement()) {
        return false;
    }
    const std::u16string_view tag = StartTag(current_);
    bool quoted = true;
    WalkAttributes(current_, [&](std::u16string_view, const AttributeSpan& span) {
        // The length of 2 rules out a lone quote, which would match itself as its closing quote.
        // The visitor stops the walk at the first value that fails; an element without attributes
        // counts as quoted.
        quoted = span.hasValue && span.quoted && span.valueEnd >= span.valueBegin + 2 &&
                 tag[span.valueEnd - 1] == tag[span.valueBegin];
        return !quoted;
    });
    return quoted;
}

std::u16string CXmlDoc::GetAttributeUtf16(const std::string& name) const {
    if (!IsElement()) {
        return {};
    }
    AttributeSpan span = FindAttribute(current_, Widen(name));
    if (!span.found) {
        return {};
    }
    std::u16string_view tag = StartTag(current_);
    std::u16string_view value = tag.substr(span.valueBegin, span.valueEnd - span.valueBegin);
    if (span.quoted && !value.empty()) {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == tag[span.valueBegin]) {
            value.remove_suffix(1);
        }
    }
    return DecodeEntities(value);
}

std::u16string CXmlDoc::GetRawContentUtf16() const {
    return IsElement() ? std::u16string(Inner(current_)) : std::u16string();
}

// Gives the text of an element without child elements, and nothing for one that has them. Without
// markup inside, the content is decoded whole, blanks included. Otherwise runs of pure whitespace
// are dropped, comments and instructions skipped and CDATA sections copied undecoded: a CDATA
// section holding &lt; yields &lt; and not '<'.
std::u16string CXmlDoc::GetTextContentUtf16() const {
    if (!IsElement() || HasChildren(current_)) {
        return {};
    }
    std::u16string_view inner = Inner(current_);
    if (inner.find('<') == std::u16string_view::npos) {
        return DecodeEntities(inner);
    }
    std::u16string out;
    size_t i = 0;
    auto skipPast = [&](size_t from, std::u16string_view end) {
        size_t q = Find(inner, from, end);
        return q == std::u16string_view::npos ? inner.size() : q + end.size();
    };
    while (i < inner.size()) {
        if (inner[i] != '<') {
            size_t j = inner.find('<', i);
            j = j == std::u16string_view::npos ? inner.size() : j;
            std::u16string_view run = inner.substr(i, j - i);
            bool blank = true;
            for (char16_t c : run) {
                blank = blank && IsSpace(c);
            }
            if (!blank) {
                out += DecodeEntities(run);
            }
            i = j;
        } else if (inner.substr(i).starts_with(u"<![CDATA[")) {
            size_t q = Find(inner, i + 9, u"]]>");
            size_t stop = q == std::u16string_view::npos ? inner.size() : q;
            out += inner.substr(i + 9, stop - i - 9);
            i = q == std::u16string_view::npos ? inner.size() : q + 3;
        } else if (inner.substr(i).starts_with(u"<!--")) {
            i = skipPast(i + 4, u"-->");
        } else if (inner.substr(i).starts_with(u"<?")) {
            i = skipPast(i + 2, u"?>");
        } else {
            i = skipPast(i + 1, u">");
        }
    }
    return out;
}

std::string CXmlDoc::GetAttribute(const std::string& name) const {
    return TextCodec::Utf16ToUtf8(GetAttributeUtf16(name));
}

std::string CXmlDoc::GetRawContent() const {
    return TextCodec::Utf16ToUtf8(GetRawContentUtf16());
}

std::string CXmlDoc::GetTextContent() const {
    return TextCodec::Utf16ToUtf8(GetTextContentUtf16());
}

std::string CXmlDoc::GetName() const {
    return IsElement() ? Narrow(ElementName(current_)) : std::string();
}

// Decodes in one pass from left to right and does not look at its own output again, so &amp;lt;
// becomes &lt; and stops there. An unknown reference keeps its '&', and the rest follows as plain
// text.
std::u16string CXmlDoc::DecodeEntities(std::u16string_view t) {
    static constexpr struct {
        std::u16string_view name;
        char16_t value;
    } kNamed[] = {
        {u"&lt;", '<'}, {u"&amp;", '&'}, {u"&gt;", '>'}, {u"&apos;", '\''}, {u"&quot;", '"'}};
    std::u16string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        if (t[i] != '&') {
            out += t[i++];
            continue;
        }
        size_t used = 0;
        char16_t value = 0;
        if (i + 1 < t.size() && t[i + 1] == '#') {
            used = DecodeNumeric(t, i, value);
        } else {
            for (const auto& named : kNamed) {
                if (t.substr(i).starts_with(named.name)) {
                    used = named.name.size();
                    value = named.value;
                    break;
                }
            }
        }
        if (used) {
            out += value;
            i += used;
        } else {
            out += t[i++];
        }
    }
    return out;
}

// Changes the text and then the records that lie behind or around the changed range. Start and end
// tag lengths are not touched, so a caller that edits a tag must correct them itself.
void CXmlDoc::Replace(size_t pos, size_t oldLength, std::u16string_view with) {
    const int64_t delta = static_cast<int64_t>(with.size()) - static_cast<int64_t>(oldLength);
    text_.replace(pos, oldLength, with);
    for (size_t i = 1; i < records_.size(); ++i) {
        Record& r = records_[i];
        const size_t begin = r.start;
        const size_t end = begin + r.length;
        if (begin >= pos + oldLength) {
            r.start = static_cast<int32_t>(begin + delta);
        } else if (begin < pos &&
                   (pos + oldLength < end || (oldLength > 0 && pos + oldLength <= end))) {
            // A pure insertion at an element's end belongs to what surrounds it. Inserting 6
            // characters at position 7 of <a><b/></a> leaves b at 4 characters, while a grows from
            // 11 to 17.
            r.length = static_cast<int32_t>(r.length + delta);
        }
    }
    records_[0].length = static_cast<int32_t>(text_.size());
}

// Adds an empty element behind current_ or, without one, as the last child of parent_, and makes
// it current, so that SetAttribute() can follow at once. The refusals all come before the first
// change, so false leaves the document as it was.
bool CXmlDoc::AppendElement(const std::string& name) {
    const std::u16string wide = Widen(name);
    const std::u16string element = Join({u"<", wide, u"/>"});
    const std::u16string crlf = u"\r\n";
    if (wide.empty() || element.size() > static_cast<size_t>(kMaxStartTag) ||
        text_.size() + element.size() + 4 * wide.size() + 16 > kMaxText) {
        return false;
    }
    const int32_t parent = parent_;
    const uint32_t level = parent ? (records_[parent].flags & kLevelMask) + 1 : 0;
    if (level > static_cast<uint32_t>(kMaxLevel)) {
        return false;
    }
    size_t newStart = 0;
    if (current_) {
        const Record& c = records_[current_];
        size_t pos = c.start + c.length;
        size_t q = pos;
        // Whitespace behind current_ is passed only if a tag or the end follows, so the new
        // element starts where the next one stood. Before other text the element goes directly
        // behind current_.
        while (q < text_.size() && IsSpace(text_[q])) {
            ++q;
        }
        if (q == text_.size() || text_[q] == '<') {
            pos = q;
        }
        Replace(pos, 0, Join({element, crlf}));
        newStart = pos;
    } else if (!parent) {
        newStart = text_.size();
        Replace(newStart, 0, Join({element, crlf}));
    } else if (records_[parent].flags & kFlagEmpty) {
        // An element without content has to be opened first: <a/> turns into <a>, a line break,
        // the new element, a line break and </a>. The end tag is built before Replace(), as
        // TagName() is a view into the text.
        const std::u16string endTag = Join({u"</", TagName(parent), u">"});
        if (endTag.size() > static_cast<size_t>(kMaxEndTag)) {
            return false;
        }
        Record& p = records_[parent];
        const size_t tagEnd = p.start + p.startTagLength;
        const bool slash = text_[tagEnd - 2] == '/';
        const size_t from = slash ? tagEnd - 2 : tagEnd;
        const std::u16string insert = Join({slash ? u">" : u"", crlf, element, crlf, endTag});
        Replace(from, slash ? 2 : 0, insert);
        Record& opened = records_[parent];
        // Replace() knows nothing of tags, so the parent's measures are set here. With <a/> and a
        // new <b/> the start tag shrinks from 4 to 3, and the length is 3 + 2 + 4 + 2 + 4 = 15.
        opened.startTagLength = opened.startTagLength - (slash ? 1 : 0);
        opened.endTagLength = static_cast<uint32_t>(endTag.size());
        opened.length =
            static_cast<int32_t>(opened.startTagLength + 2 + element.size() + 2 + endTag.size());
        opened.flags &= ~(kFlagEmpty | kFlagNotEnded);
        newStart = opened.start + opened.startTagLength + 2;
    } else {
        const Record& p = records_[parent];
        const size_t pos = p.start + p.length - p.endTagLength;
        // Between a start tag and its end tag with nothing inside, a line break comes first, which
        // moves the new element 2 characters on.
        const bool noContent = p.length == static_cast<int32_t>(p.startTagLength + p.endTagLength);
        Replace(pos, 0, Join({noContent ? std::u16string_view(crlf) : u"", element, crlf}));
        newStart = pos + (noContent ? 2 : 0);
    }
    // The record is made after Replace(), which would otherwise shift the offsets just set. Its
    // index is higher than its parent's, but the records need no longer follow the order of the
    // text; the sibling links do.
    int32_t index = NewRecord();
    Record& r = records_[index];
    r.start = static_cast<int32_t>(newStart);
    r.length = static_cast<int32_t>(element.size());
    r.startTagLength = static_cast<uint32_t>(element.size());
    r.flags = kFlagEmpty | level;
    if (current_) {
        LinkAfter(current_, index);
    } else {
        LinkLastChild(parent, index);
    }
    current_ = index;
    return true;
}

// Has three cases: an existing value is replaced with its quotes, a bare name gets a value
// attached, and a new attribute goes to the end of the start tag. Of several attributes with that
// name, the first is changed.
bool CXmlDoc::SetAttribute(const std::string& name, const std::string& value) {
    const std::u16string wideName = Widen(name);
    if (!IsElement() || wideName.empty()) {
        return false;
    }
    const std::u16string quoted = Join({u"\"", Escape(Widen(value)), u"\""});
    const Record& r = records_[current_];
    const AttributeSpan span = FindAttribute(current_, wideName);
    size_t pos = 0, oldLength = 0;
    std::u16string insert;
    if (span.found && span.hasValue) {
        pos = r.start + span.valueBegin;
        oldLength = span.valueEnd - span.valueBegin;
        insert = quoted;
    } else if (span.found) {
        pos = r.start + span.nameEnd;
        insert = Join({u"=", quoted});
    } else {
        const size_t close = r.start + r.startTagLength - 1;
        // In <a/> the attribute has to go before the '/', which gives <a b="1"/>.
        const bool selfClosing =
            (r.flags & kFlagEmpty) && !(r.flags & kFlagNotEnded) && text_[close - 1] == '/';
        pos = selfClosing ? close - 1 : close;
        insert = Join({u" ", wideName, u"=", quoted});
    }
    const int64_t grown = static_cast<int64_t>(r.startTagLength) + insert.size() - oldLength;
    if (grown > kMaxStartTag || text_.size() + insert.size() > kMaxText) {
        return false;
    }
    const int32_t index = current_;
    Replace(pos, oldLength, insert);
    // The element's length was corrected by Replace(), its start tag length was not.
    records_[index].startTagLength = static_cast<uint32_t>(grown);
    return true;
}

bool CXmlDoc::SaveToFile(const std::string& path) const {
    File file =
        File::Open(path, File::kWrite | File::kCreate | File::kTruncate | File::kFollowLinks);
    if (!file.IsOpen()) {
        return false;
    }
    const bool written = file.WriteAll(Text());
    // Close() stands first, so the file is closed even after a failed write, and a failing close
    // counts as a failure too.
    return file.Close() && written;
}

std::string CXmlDoc::Text() const {
    return TextCodec::Utf16ToUtf8(text_);
}

size_t CXmlDoc::MemoryUsage() const {
    return text_.capacity() * sizeof(char16_t) + records_.capacity() * sizeof(Record);
}

}  // namespace kivora
