/*
 * Changes a few values in a description by cutting and joining its text, without parsing the XML,
 * so the rest stays byte for byte. Apply() copies the GENERAL part, edits the copy through
 * Element() and Replace(), and joins it back between the untouched ends. An error returns before
 * anything is joined.
 */
#include "tools/kivora-publish/RolloutEdit.h"

#include <ctime>

#include "tools/kivora-publish/Publisher.h"

namespace kivora::publish {
namespace {

constexpr const char* kOpenGeneral = "<GENERAL>";
constexpr const char* kCloseGeneral = "</GENERAL>";

}  // namespace

// Matches tags without attributes only. In <ROLLOUT>25</ROLLOUT> the opening tag is 9 long and the
// closing one starts at 11, so 2 characters are taken: "25".
std::optional<std::string> RolloutEdit::Element(const std::string& general,
                                                const std::string& name) {
    const std::string open = "<" + name + ">";
    const size_t begin = general.find(open);
    const size_t end = general.find("</" + name + ">");
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        return std::nullopt;
    }
    return general.substr(begin + open.size(), end - begin - open.size());
}

std::string RolloutEdit::Replace(const std::string& general, const std::string& name,
                                 const std::string& value) {
    const std::string open = "<" + name + ">";
    // Neither search is checked: call this only for a name that Element() has just found.
    const size_t begin = general.find(open) + open.size();
    const size_t end = general.find("</" + name + ">");
    return general.substr(0, begin) + value + general.substr(end);
}

std::optional<int64_t> RolloutEdit::ParseTime(const std::string& text) {
    std::tm utc{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Text after the Z is refused. timegm() then reads the fields as UTC, whatever the local time
    // zone.
    if (!end || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<int64_t>(::timegm(&utc));
}

std::optional<std::string> RolloutEdit::Apply(const std::string& text, int percent,
                                              int64_t publishTime, std::string& error) {
    const size_t begin = text.find(kOpenGeneral);
    const size_t end = text.find(kCloseGeneral);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        error = "the description has no GENERAL section";
        return std::nullopt;
    }
    // Starts with the opening tag and stops before the closing one; begin and end stay offsets
    // into text, which does not change.
    std::string general = text.substr(begin, end - begin);
    const std::optional<std::string> published = Element(general, "PUBLISHED");
    const std::optional<int64_t> publishedAt = published ? ParseTime(*published) : std::nullopt;
    if (!publishedAt) {
        error = "the description has no PUBLISHED time this tool wrote";
        return std::nullopt;
    }
    general = Replace(general, "PUBLISHED", Publisher::Timestamp(publishTime));
    if (const std::optional<std::string> expires = Element(general, "EXPIRES")) {
        const std::optional<int64_t> expiresAt = ParseTime(*expires);
        if (!expiresAt) {
            error = "the description's EXPIRES is not a time this tool wrote";
            return std::nullopt;
        }
        // Uses the old PUBLISHED, read before it was replaced. Published on day 1, expiring on day
        // 31 and published again on day 5, the release now expires on day 35.
        general = Replace(general, "EXPIRES",
                          Publisher::Timestamp(publishTime + (*expiresAt - *publishedAt)));
    }
    const std::string share = std::to_string(percent);
    if (Element(general, "ROLLOUT")) {
        general = Replace(general, "ROLLOUT", share);
    } else {
        // Fits a closing tag indented by two spaces: those two and the two added here indent
        // ROLLOUT by four, and the new line gets two for the closing tag.
        general += "  <ROLLOUT>" + share + "</ROLLOUT>\n  ";
    }
    return text.substr(0, begin) + general + text.substr(end);
}

}  // namespace kivora::publish
