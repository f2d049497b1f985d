/*
 * Reads the DELTA children of an action into records, leaving out those that do not qualify. Read
 * finds the elements, ReadOne takes the attributes and then steps inside for the locations. Both
 * move the one cursor of the document, so each step into an element needs its step out before the
 * search goes on.
 */
#include "description/DeltaElements.h"

#include "core/XmlDoc.h"
#include "platform/TextCodec.h"

namespace kivora {

std::vector<DeltaSource> DeltaElements::Read(CXmlDoc& doc, const ExpandLocation& expand) {
    std::vector<DeltaSource> deltas;
    doc.RestartSearch();
    // Accepted deltas are counted, so malformed ones use up none of the 16 places.
    while (deltas.size() < kMaxDeltas && doc.FindElement("DELTA")) {
        DeltaSource delta;
        if (ReadOne(doc, expand, delta)) {
            deltas.push_back(std::move(delta));
        }
    }
    doc.RestartSearch();
    return deltas;
}

bool DeltaElements::ReadOne(CXmlDoc& doc, const ExpandLocation& expand, DeltaSource& delta) {
    delta.base = TextCodec::ToLower(doc.GetAttribute("base"));
    delta.sha256 = TextCodec::ToLower(doc.GetAttribute("sha256"));
    delta.result = TextCodec::ToLower(doc.GetAttribute("result"));
    delta.size = Size(doc.GetAttribute("size"));
    delta.resultSize = Size(doc.GetAttribute("resultsize"));
    // Tested before the element is entered, so this return leaves the cursor where Read continues
    // its search.
    if (!IsDigest(delta.base) || !IsDigest(delta.sha256) || !IsDigest(delta.result) ||
        delta.size < 0 || delta.resultSize < 0) {
        return false;
    }
    doc.EnterElement();
    while (delta.sources.size() < kMaxLocations && doc.FindElement("LOCATION")) {
        std::string location = expand(doc.GetRawContent());
        if (!location.empty()) {
            delta.sources.push_back(std::move(location));
        }
    }
    doc.LeaveElement();
    return !delta.sources.empty();
}

bool DeltaElements::IsDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Sizes up to 18 digits: no overflow, and far beyond any file.
int64_t DeltaElements::Size(const std::string& text) {
    // A sign is refused with the other non-digits, so -1 can only mean a bad size; "0" is a valid
    // one.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

}  // namespace kivora
