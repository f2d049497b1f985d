/*
 * Reads the terms a description states about itself and judges them for an application and a time.
 * A time of the wrong form is stored as empty, so Refusal treats a malformed expiry as a missing
 * one. Times are compared as text, so the caller must pass the current time in the form UtcNow
 * gives.
 */
#include "description/DescriptionTerms.h"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/XmlDoc.h"
#include "description/UpdateFile.h"

namespace kivora {
namespace {

// The content of the child `name` of the element the cursor is in; empty
// when missing.
std::string Child(CXmlDoc& doc, const char* name) {
    // Each search starts over, so the children may stand in any order.
    doc.RestartSearch();
    return doc.FindElement(name) ? doc.GetTextContent() : std::string();
}

std::string UtcTimeOrEmpty(const std::string& text) {
    return CDescriptionTerms::IsUtcTime(text) ? text : std::string();
}

}  // namespace

CDescriptionTerms CDescriptionTerms::Read(const std::string& path,
                                          const std::string& decryptionKey) {
    CXmlDoc doc;
    // The outcome of the load is not looked at here: without an UPDATEINFO element the terms stay
    // empty, and Refusal turns those down.
    CUpdateFile::LoadDescriptionText(path, doc, decryptionKey);
    CDescriptionTerms terms;
    if (!doc.FindElement("UPDATEINFO") || !doc.EnterElement() || !doc.FindElement("GENERAL") ||
        !doc.EnterElement()) {
        return terms;
    }
    terms.appName = Child(doc, "APPNAME");
    terms.published = UtcTimeOrEmpty(Child(doc, "PUBLISHED"));
    terms.expires = UtcTimeOrEmpty(Child(doc, "EXPIRES"));
    return terms;
}

std::string CDescriptionTerms::Refusal(const std::string& application,
                                       const std::string& now) const {
    if (appName != application) {
        return "description for another application";
    }
    if (expires.empty()) {
        return "missing expiry";
    }
    // An expiry equal to the current second still holds; one second later it is refused.
    if (expires < now) {
        return "expired";
    }
    return {};
}

bool CDescriptionTerms::IsUtcTime(const std::string& text) {
    // The array's size counts the ending zero, hence the - 1 below. Just the shape is tested, not
    // the calendar: a month of 13 passes.
    static constexpr char kPattern[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof kPattern - 1) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) {
            return false;
        }
    }
    return true;
}

std::string CDescriptionTerms::UtcNow() {
    using namespace std::chrono;
    // Cut to seconds and then to the day, so the difference of the two is the time of day.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[32];
    // The zero padding matters: with "9" for "09" the texts would no longer order like the times.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

}  // namespace kivora
