// The shipped language files (lng/ of the build folder, generated from
// lang/translations/) against the built-in English table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/XmlDoc.h"
#include "lang/Language.h"
#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {
namespace fs = std::filesystem;

constexpr int kFirstText = 10001;
constexpr int kLastText = 10209;

// Names a translation keeps as they are.
constexpr const char* kNames[] = {"kivoraupdater", "KivoraUpdater", "Kivora Updater",
                                  "Kivora Software"};

// The printf conversions of a text in order ("%s", "%d", "%%", or anything
// else a stray '%' starts), which the caller fills in this order.
std::vector<std::string> Conversions(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // A '%' at the very end of the text yields "%" alone, because substr stops there. The
            // extra step below keeps the second character from starting a conversion of its own,
            // so "%%s" gives only "%%".
            found.push_back(text.substr(i, 2));
            ++i;
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += (out.empty() ? "" : " ") + part;
    }
    return "\"" + out + "\"";
}

// Element names of the DATA children, in file order, as the file has them
// (the loader only answers for names it is asked about).
std::vector<std::string> DataKeys(CXmlDoc& doc) {
    // `doc` has to stand inside DATA, as OpenData leaves it, so that ParentIndex is the DATA
    // record. Index 0 ends the chain of siblings. A key that occurs twice is returned twice, which
    // the duplicate check relies on.
    std::vector<std::string> keys;
    const std::u16string& text = doc.TextUtf16();
    for (int32_t i = doc.RecordAt(doc.ParentIndex()).firstChild; i != 0;
         i = doc.RecordAt(i).nextSibling) {
        // `start` is the place of the opening bracket, hence the 1. The name runs to the first
        // white space, '/' or '>', so an empty-element tag gives the same name as a start tag. The
        // offsets count UTF-16 units, so the cut is made before the conversion to UTF-8.
        const size_t begin = static_cast<size_t>(doc.RecordAt(i).start) + 1;
        const size_t end = text.find_first_of(u" \t\r\n/>", begin);
        keys.push_back(TextCodec::Utf16ToUtf8(text.substr(begin, end - begin)));
    }
    return keys;
}

// Opens DATA of the file's raw text; problems go to `problems`.
bool OpenData(const fs::path& file, CXmlDoc& doc, std::vector<std::string>& problems) {
    const std::string bytes = test::TempDir::Read(file);
    if (!bytes.starts_with("\xFF\xFE")) {
        problems.push_back("not UTF-16LE with the byte-order mark FF FE");
        return false;
    }
    // Malformed XML is reported without returning, so that the keys that can still be reached are
    // checked too. The two bytes cut off are the mark.
    if (!doc.SetDocument(TextCodec::Utf16LeBytesToUtf8(bytes.substr(2)))) {
        problems.push_back("not well-formed XML: " + doc.ErrorText());
    }
    // The order of the calls matters: each search works inside the element entered before it. On
    // success the document is left inside DATA, where DataKeys and the key searches expect it.
    if (!(doc.FindElement("UPDATERLANGUAGE") && doc.EnterElement() && doc.FindElement("DATA") &&
          doc.EnterElement())) {
        problems.push_back("no UPDATERLANGUAGE/DATA");
        return false;
    }
    return true;
}

// The XML layer passes a bare '&' through, but other XML tools reject the
// file.
void CheckEscapes(const std::string& key, const std::string& raw,
                  std::vector<std::string>& problems) {
    // Matches a '&' that does not start one of the five predefined entities or a numeric reference
    // ending in ';'. So "A & B" and "&nbsp;" match, while "&#65;" and "&lt;" do not. Static, so
    // the pattern is compiled once rather than for each key.
    static const std::regex kBareAmpersand("&(?!(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);)");
    if (std::regex_search(raw, kBareAmpersand)) {
        problems.push_back(key + ": '&' not written as &amp;");
    }
}

// The text of `id` as the loaded file gives it, against the English text.
void CheckText(int id, const std::string& key, std::vector<std::string>& problems) {
    // GetText answers from the file loaded at the moment and falls back to English for a missing
    // or empty text. The caller therefore sorts those cases out first, or English would be
    // compared with itself and pass.
    const std::string english = CLanguage::BuiltInText(id);
    const std::string text = CLanguage::Instance().GetText(id);
    if (Conversions(text) != Conversions(english)) {
        problems.push_back(key + ": placeholders " + Joined(Conversions(text)) + ", English has " +
                           Joined(Conversions(english)));
    }
    // GetText has already turned the backslash-n pairs of the file into real line breaks, so one
    // way of counting fits both texts.
    const auto breaks = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    if (breaks(text) != breaks(english)) {
        problems.push_back(key + ": " + std::to_string(breaks(text)) +
                           " line breaks, English has " + std::to_string(breaks(english)));
    }
    // A name is required only where the English text has it, and in the same spelling: the
    // lower-case and the capitalised form are separate entries.
    for (const char* name : kNames) {
        if (english.find(name) != std::string::npos && text.find(name) == std::string::npos) {
            problems.push_back(key + ": lacks the name \"" + std::string(name) + "\"");
        }
    }
}

// Every problem of one language file, each naming the key it concerns; empty
// when the file is fit to ship. Leaves the text table cleared.
std::vector<std::string> LanguageFileProblems(const fs::path& file) {
    CLanguage& language = CLanguage::Instance();
    if (!language.LoadFile(file.string(), "", false)) {
        language.Clear();
        return {"refused by the loader (no header or too old)"};
    }
    std::vector<std::string> problems;
    if (language.GetVersion() != CLanguage::kRequiredVersion) {
        problems.push_back("version " + language.GetVersion() + ", not " +
                           CLanguage::kRequiredVersion);
    }
    CXmlDoc doc;
    if (OpenData(file, doc, problems)) {
        std::map<std::string, int> count;
        // Counts the elements as written, because the loader quietly takes the first of two equal
        // keys and says nothing about names it does not know.
        for (const std::string& key : DataKeys(doc)) {
            ++count[key];
        }
        std::map<std::string, int> known;
        for (int id = kFirstText; id <= kLastText; ++id) {
            if (std::string key = CLanguage::KeyOf(id); !key.empty()) {
                known[key] = id;
            }
        }
        for (const auto& [key, n] : count) {
            if (!known.contains(key)) {
                problems.push_back(key + ": unknown key");
            } else if (n > 1) {
                problems.push_back(key + ": " + std::to_string(n) + " elements");
            }
        }
        for (const auto& [key, id] : known) {
            // The map gives the keys in alphabetical order, not in file order, so the search has
            // to go back to the start for each one.
            doc.RestartSearch();
            if (!doc.FindElement(key)) {
                problems.push_back(key + ": missing");
            } else if (doc.GetTextContent().empty()) {
                problems.push_back(key + ": empty");
            } else {
                CheckEscapes(key, doc.GetRawContent(), problems);
                CheckText(id, key, problems);
            }
        }
    }
    language.Clear();
    return problems;
}

fs::path ShippedFolder() {
    return fs::path(KIVORA_BINARY_DIR) / "lng";
}

// Drops the first two bytes unchecked, so the file has to begin with the mark.
std::string Utf8Of(const fs::path& file) {
    return TextCodec::Utf16LeBytesToUtf8(test::TempDir::Read(file).substr(2));
}

TEST(LanguageFilesTest, EveryKnownLanguageShipsACompleteFile) {
    const std::pair<const char*, const char*> languages[] = {
        {"czech", "Čeština"},        {"danish", "Dansk"},     {"dutch", "Nederlands"},
        {"finnish", "Suomi"},        {"french", "Français"},  {"german", "Deutsch"},
        {"greek", "Ελληνικά"},       {"hungarian", "Magyar"}, {"icelandic", "Íslenska"},
        {"italian", "Italiano"},     {"norwegian", "Norsk"},  {"polish", "Polski"},
        {"portuguese", "Português"}, {"russian", "Русский"},  {"slovak", "Slovenčina"},
        {"spanish", "Español"},      {"swedish", "Svenska"},  {"turkish", "Türkçe"},
    };
    for (const auto& [name, ownName] : languages) {
        SCOPED_TRACE(name);
        const fs::path file = ShippedFolder() / (std::string(name) + ".xml");
        ASSERT_TRUE(fs::exists(file)) << file;
        ASSERT_TRUE(CLanguage::Instance().LoadFile(file.string(), "", false));
        EXPECT_EQ(CLanguage::Instance().GetName(), ownName);
        EXPECT_NE(CLanguage::Instance().GetTranslator().find("Kivora"), std::string::npos);
        CLanguage::Instance().Clear();
    }
    // The folder is walked as well as the list: a file that is not on the list makes the count
    // differ. Comparing with an empty vector prints the problems found.
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(ShippedFolder())) {
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        EXPECT_EQ(LanguageFileProblems(entry.path()), std::vector<std::string>{});
    }
    EXPECT_EQ(files, std::size(languages));
}

// Rewrites the text of `key` in a language file's UTF-8 text.
std::string EditText(std::string xml, const std::string& key,
                     const std::function<std::string(std::string)>& edit) {
    // `key` has to occur with a start tag free of attributes and an end tag; the first occurrence
    // is edited. `edit` gets the raw text and its result is not escaped, so it can close the
    // element and open another.
    const std::string open = "<" + key + ">";
    const size_t begin = xml.find(open) + open.size();
    const size_t end = xml.find("</" + key + ">", begin);
    return xml.replace(begin, end - begin, edit(xml.substr(begin, end - begin)));
}

std::string SwapFirst(std::string text, const std::string& a, const std::string& b) {
    // Both strings have to occur and be two characters long, as the replacements take 2. For "%s
    // %d %s", `at` is 0 and `bt` is 3: "%s" goes to 3 and "%d" to 0, which gives "%d %s %s".
    const size_t at = text.find(a);
    const size_t bt = text.find(b);
    text.replace(std::max(at, bt), 2, at < bt ? a : b);
    text.replace(std::min(at, bt), 2, at < bt ? b : a);
    return text;
}

TEST(LanguageFilesTest, PlantedFaultsAreReported) {
    const std::string good = Utf8Of(ShippedFolder() / "german.xml");
    const std::string mark = "\xFF\xFE";
    const auto append = [](const std::string& extra) {
        // `extra` is captured by value because the returned function is called after `append` has
        // returned, when the parameter is gone.
        return [extra](std::string text) { return text + extra; };
    };
    // Each case starts from the good German file and alters one spot. An appended end tag and
    // start tag of the same key split the element: the old end tag then closes the second one, so
    // the key appears twice.
    const struct {
        const char* what;
        std::string xml;
        std::string expected;  // part of the problem reported
        bool withMark = true;
    } cases[] = {
        {"missing key",
         [&] {
             std::string xml = good;
             const size_t begin = xml.find("<IDS_GENERAL_NEXT>");
             const std::string close = "</IDS_GENERAL_NEXT>";
             return xml.erase(begin, xml.find(close) + close.size() - begin);
         }(),
         "IDS_GENERAL_NEXT: missing"},
        {"extra %s", EditText(good, "IDS_ERROR_FILENOTFOUND", append(" %s")),
         "IDS_ERROR_FILENOTFOUND: placeholders \"%s %s\", English has \"%s\""},
        {"swapped %s and %d",
         EditText(good, "IDS_CLOSEAPPLICATION_EXPLANATION",
                  [](std::string text) { return SwapFirst(text, "%s", "%d"); }),
         "IDS_CLOSEAPPLICATION_EXPLANATION: placeholders \"%d %s %s\", English has \"%s %d %s\""},
        {"bare percent sign", EditText(good, "IDS_ERROR_NODISKSPACE", append(" 100%")),
         "IDS_ERROR_NODISKSPACE: placeholders"},
        {"line break lost",
         EditText(good, "IDS_SILENT_FINISH",
                  [](std::string text) { return text.replace(text.find("\\n"), 2, " "); }),
         "IDS_SILENT_FINISH: 0 line breaks, English has 1"},
        {"empty text", EditText(good, "IDS_GENERAL_OK", [](std::string) { return ""; }),
         "IDS_GENERAL_OK: empty"},
        {"product name translated",
         EditText(good, "IDS_ABOUT_TITLE", [](std::string) { return "Über das Programm"; }),
         "IDS_ABOUT_TITLE: lacks the name \"kivoraupdater\""},
        {"unknown key",
         EditText(good, "IDS_GENERAL_OK", append("</IDS_GENERAL_OK><IDS_GENERAL_OKAY>Ja")),
         "IDS_GENERAL_OKAY: unknown key"},
        {"key twice", EditText(good, "IDS_GENERAL_OK", append("</IDS_GENERAL_OK><IDS_GENERAL_OK>")),
         "IDS_GENERAL_OK: 2 elements"},
        {"newer version", EditText(good, "VERSION", [](std::string) { return "1.0.0.1"; }),
         "version 1.0.0.1, not 1.0.0.0"},
        {"older version", EditText(good, "VERSION", [](std::string) { return "0.9"; }),
         "refused by the loader"},
        {"UTF-8 file", good, "not UTF-16LE", false},
        {"end tag misspelt",
         EditText(good, "IDS_GENERAL_NO", append("</IDS_GENERAL_NOO><IDS_GENERAL_NO>")),
         "not well-formed XML"},
        {"unescaped ampersand", EditText(good, "IDS_GENERAL_NO", append(" & ")),
         "IDS_GENERAL_NO: '&' not written as &amp;"},
    };
    test::TempDir dir;
    // Checks first that the unaltered text survives the trip to UTF-8 and back without a problem;
    // otherwise a problem found below might not come from the planted fault.
    ASSERT_EQ(
        LanguageFileProblems(dir.Write("good.xml", mark + TextCodec::Utf8ToUtf16LeBytes(good))),
        std::vector<std::string>{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.withMark ? mark + TextCodec::Utf8ToUtf16LeBytes(c.xml) : c.xml;
        const std::vector<std::string> problems =
            LanguageFileProblems(dir.Write("planted.xml", bytes));
        // One alteration may cause several problems, so it is enough that one of them contains the
        // expected part.
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
            return p.find(c.expected) != std::string::npos;
        })) << testing::PrintToString(problems);
    }
}

}  // namespace
}  // namespace kivora
