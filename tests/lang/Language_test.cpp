/*
 * Exercises the process-wide text table of CLanguage and the step from a locale to a language
 * file. The fixture tests write small XML files into a temporary lng folder, load them by path, by
 * language identifier or through the start-up choice, then read back texts and header fields. A
 * text that a file does not supply comes from the built-in English table. The table, the settings,
 * the current directory and the locale variables are shared by the whole process, so they are
 * reset or restored around the tests that change them.
 */
#include "lang/Language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "lang/SystemLanguage.h"
#include "platform/TextCodec.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

constexpr int kOk = 10001;
constexpr int kCancel = 10002;
constexpr int kYes = 10003;
constexpr int kNext = 10005;

// `data` goes in unescaped, so a test can plant entities, CDATA or repeated elements. VERSION
// stands before TRANSLATOR because the loader refuses the reverse order.
std::string LanguageXml(const std::string& version, const std::string& data,
                        const std::string& language = "Deutsch") {
    return "<?xml version=\"1.0\"?>\r\n<UPDATERLANGUAGE>\r\n<INFO><VERSION>" + version +
           "</VERSION><TRANSLATOR>Kim</TRANSLATOR><LANGUAGE>" + language +
           "</LANGUAGE></INFO>\r\n<DATA>\r\n" + data + "\r\n</DATA>\r\n</UPDATERLANGUAGE>\r\n";
}

std::string Utf16(const std::string& utf8, bool mark = true) {
    return (mark ? std::string("\xFF\xFE") : std::string()) + TextCodec::Utf8ToUtf16LeBytes(utf8);
}

// Runs each test with the updater folder in a private folder (the updater
// folder is the current directory at start) and a clean text table.
class LanguageTest : public testing::Test {
  protected:
    // The directory has to change before FillFixedFolders, which derives the updater folder from
    // it; otherwise the tests would look for lng in the real working directory. The settings are
    // reset so that a language set by an earlier test cannot steer LoadAtStartUp.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        CPathResolver::Instance().FillFixedFolders();
        CSettings::Instance().Reset();
        lang().Clear();
    }
    // Goes back first and refills second, so that the fixed folders do not keep pointing into this
    // test's temporary folder.
    void TearDown() override {
        lang().Clear();
        std::filesystem::current_path(previous_);
        CPathResolver::Instance().FillFixedFolders();
    }
    static CLanguage& lang() { return CLanguage::Instance(); }
    std::string Write(const std::string& name, const std::string& bytes) {
        return dir_.Write("lng/" + name, bytes).string();
    }

    test::TempDir dir_;
    std::filesystem::path previous_;
};

// Uses no fixture, because SetUp calls Clear and a cleared table has the name "" instead. For the
// same reason this has to run before any test that clears the shared instance.
TEST(LanguageStartTest, NoFileInUseAtFirst) {
    EXPECT_EQ(CLanguage::Instance().GetName(), "English (default)");
}

TEST_F(LanguageTest, BuiltInTable) {
    EXPECT_EQ(lang().GetText(kOk), "OK");
    EXPECT_EQ(lang().GetText(10154), "Popup menu bitmaps");
    EXPECT_EQ(lang().GetText(10017), "Update is complete!\nNew version: %s");
    EXPECT_EQ(lang().GetText(10136), "");
    EXPECT_EQ(lang().GetText(10173), "");
    EXPECT_EQ(lang().GetText(42), "");
    EXPECT_EQ(CLanguage::KeyOf(kNext), "IDS_GENERAL_NEXT");
    // 10001 to 10209 is 209 identifiers; taking away the eleven without a text leaves 198. The
    // loop also holds the table to a pairing rule: an identifier with a key has a non-empty
    // English text.
    int keyed = 0;
    for (int id = 10001; id <= 10209; ++id) {
        std::string key = CLanguage::KeyOf(id);
        if (!key.empty()) {
            ++keyed;
            EXPECT_TRUE(key.starts_with("IDS_")) << id;
            EXPECT_FALSE(CLanguage::BuiltInText(id).empty()) << id;
        }
    }
    EXPECT_EQ(keyed, 198);  // 10136-10145 and 10173 have no text
}

TEST_F(LanguageTest, FileOverridesSingleTexts) {
    // A backslash followed by n becomes a line break, entities and CDATA are decoded (&#x41; is
    // A), a lower-case element name does not match, an empty element falls back to English, and
    // the first of two equal keys wins.
    const std::string data =
        "<IDS_GENERAL_NEXT>Weiter</IDS_GENERAL_NEXT>"
        "<IDS_GENERAL_OK>Zeile\\nZwei &amp; <![CDATA[<drei>]]> &#x41;</IDS_GENERAL_OK>"
        "<ids_general_cancel>klein</ids_general_cancel>"
        "<IDS_GENERAL_YES></IDS_GENERAL_YES>"
        "<IDS_GENERAL_NEXT>Zweites</IDS_GENERAL_NEXT>";
    // The second pass stores the same document as UTF-8 without a mark and loads it over the
    // first, with no Clear in between.
    for (bool utf16 : {true, false}) {
        SCOPED_TRACE(utf16);
        std::string xml = LanguageXml("1.0.0.0", data);
        std::string path = Write("german.xml", utf16 ? Utf16(xml) : xml);
        ASSERT_TRUE(lang().LoadFile(path, "german", true));
        EXPECT_EQ(lang().GetName(), "Deutsch");
        EXPECT_EQ(lang().GetVersion(), "1.0.0.0");
        EXPECT_EQ(lang().GetTranslator(), "Kim");
        EXPECT_EQ(lang().GetText(kNext), "Weiter");
        EXPECT_EQ(lang().GetText(kNext), "Weiter");  // the lookup rewinds
        EXPECT_EQ(lang().GetText(kOk), "Zeile\nZwei & <drei> A");
        EXPECT_EQ(lang().GetText(kCancel), "Cancel");
        EXPECT_EQ(lang().GetText(kYes), "Yes");
    }
    lang().Clear();
    EXPECT_EQ(lang().GetText(kNext), "Next");
    EXPECT_EQ(lang().GetName(), "");
}

TEST_F(LanguageTest, EmptyLanguageNameTakesTheGivenName) {
    ASSERT_TRUE(lang().LoadFile(Write("x.xml", LanguageXml("1.0.0.1", "", "")), "given", false));
    EXPECT_EQ(lang().GetName(), "given");
}

TEST_F(LanguageTest, RefusedFilesLeaveTheBuiltInTexts) {
    const std::string next = "<IDS_GENERAL_NEXT>Weiter</IDS_GENERAL_NEXT>";
    // In the last case the space after \x02 is needed: b is a hex digit and would otherwise be
    // read as part of the escape.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-16 without byte-order mark", Utf16(LanguageXml("1.0.0.0", next), false)},
        {"no DATA",
         "<UPDATERLANGUAGE><INFO><LANGUAGE>x</LANGUAGE><VERSION>1.0</VERSION>"
         "<TRANSLATOR>t</TRANSLATOR></INFO></UPDATERLANGUAGE>"},
        {"TRANSLATOR before VERSION",
         "<UPDATERLANGUAGE><INFO><LANGUAGE>x</LANGUAGE><TRANSLATOR>t</TRANSLATOR>"
         "<VERSION>1.0</VERSION></INFO><DATA>" +
             next + "</DATA></UPDATERLANGUAGE>"},
        {"not XML", "\x01\x02 binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(lang().LoadFile(Write("bad.xml", c.bytes), "bad", true));
        EXPECT_EQ(lang().GetText(kNext), "Next");
        // SetUp left the name empty, so this value shows that the failed load itself put the
        // default in place.
        EXPECT_EQ(lang().GetName(), "English (default)");
    }
    EXPECT_FALSE(lang().LoadFile((dir_ / "lng/missing.xml").string(), "missing", true));
    EXPECT_EQ(lang().GetName(), "English (default)");
}

TEST_F(LanguageTest, TooOldFileShowsTheWrongVersionMessage) {
    std::string path =
        Write("old.xml", LanguageXml("0.9", "<IDS_GENERAL_NEXT>W</IDS_GENERAL_NEXT>"));
    // With the third argument true the refusal is announced, here on stderr; with false the same
    // refusal below is silent.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lang().LoadFile(path, "old", true));
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("You are using a wrong version (0.9) of the language file!\nYou should "
                         "use version 1.0.0.0! Updater will now use default language (English)"),
              std::string::npos)
        << shown;
    // A version refusal leaves a different name from the other refusals, which give "English
    // (default)".
    EXPECT_EQ(lang().GetName(), "english");
    EXPECT_EQ(lang().GetText(kNext), "Next");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(lang().LoadFile(path, "old", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LanguageTest, SystemLanguageChoosesTheKnownFile) {
    Write("german.xml", Utf16(LanguageXml("1.0", "<IDS_GENERAL_NEXT>Weiter</IDS_GENERAL_NEXT>")));
    // 2055 is what de_CH maps to, so a regional identifier has to lead to the general german file.
    // Version "1.0" counts as recent enough although the required one is written 1.0.0.0.
    EXPECT_TRUE(lang().LoadForLanguageId(2055));
    EXPECT_EQ(lang().GetText(kNext), "Weiter");
    EXPECT_FALSE(lang().LoadForLanguageId(1033));
    EXPECT_EQ(lang().GetName(), "English (default)");
    EXPECT_FALSE(lang().GetTranslator().empty());
    EXPECT_EQ(lang().GetText(kNext), "Next");
    EXPECT_FALSE(lang().LoadForLanguageId(1036));  // french is known, its file missing
    EXPECT_EQ(CLanguage::KnownLanguageFor(3082), "spanish");
}

TEST_F(LanguageTest, StartUpChoice) {
    Write("german.xml", LanguageXml("1.0", "<IDS_GENERAL_NEXT>Weiter</IDS_GENERAL_NEXT>"));
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards
    // `saved` serves only as a flag for whether the variable was set.
    std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "de_CH.UTF-8", 1);
    EXPECT_TRUE(lang().LoadAtStartUp());
    EXPECT_EQ(lang().GetText(kNext), "Weiter");
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_FALSE(lang().LoadAtStartUp());
    EXPECT_EQ(lang().GetName(), "English (default)");
    saved ? setenv("LC_ALL", savedValue.c_str(), 1) : unsetenv("LC_ALL");

    CSettings::Instance().SetLanguage("user");
    // With the setting "user" the callback gets to choose, and the setting it stores is the one
    // then loaded.
    EXPECT_TRUE(lang().LoadAtStartUp([] { CSettings::Instance().SetLanguage("german"); }));
    CSettings::Instance().SetLanguage("default");
    EXPECT_FALSE(lang().LoadAtStartUp());
    EXPECT_EQ(lang().GetText(kNext), "Next");
    // This file is loadable and lies exactly where "../german" leads from lng, so false means that
    // the name was refused, not that the file was missing.
    dir_.Write("german.xml", LanguageXml("1.0", ""));
    CSettings::Instance().SetLanguage("../german");
    EXPECT_FALSE(lang().LoadAtStartUp());
}

// The entries come sorted by file name, not in the order written, and carry the name without its
// extension. The extension matches regardless of case, and notes.txt is left out although its
// content would load.
TEST_F(LanguageTest, ListsLoadableFilesOnly) {
    Write("german.xml", Utf16(LanguageXml("1.0", "")));
    Write("dutch.XML", LanguageXml("1.2", "", "Nederlands"));
    Write("old.xml", LanguageXml("0.9", ""));
    Write("broken.xml", "<UPDATERLANGUAGE/>");
    Write("notes.txt", LanguageXml("1.0", ""));
    std::vector<LanguageFileEntry> list = lang().ListLanguageFiles(dir_.str() + "lng/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fileName, "dutch");
    EXPECT_EQ(list[0].languageName, "Nederlands");
    EXPECT_EQ(list[1].fileName, "german");
    EXPECT_EQ(list[1].languageName, "Deutsch");
    EXPECT_EQ(lang().GetName(), "");
    EXPECT_TRUE(lang().ListLanguageFiles((dir_ / "none").string()).empty());

    // A listing leaves the language in use alone.
    ASSERT_TRUE(lang().LoadFile(dir_.str() + "lng/german.xml", "", false));
    EXPECT_EQ(lang().ListLanguageFiles(dir_.str() + "lng/").size(), 2u);
    EXPECT_EQ(lang().GetName(), "Deutsch");
}

// A lookup moves the search position of the shared document, so parallel calls could disturb each
// other if they were not kept apart. OK and Next come from the file while Cancel falls back to
// English, which covers both paths.
TEST_F(LanguageTest, LookupsFromSeveralThreads) {
    ASSERT_TRUE(lang().LoadFile(
        Write("german.xml", LanguageXml("1.0",
                                        "<IDS_GENERAL_NEXT>Weiter</IDS_GENERAL_NEXT>"
                                        "<IDS_GENERAL_OK>Gut</IDS_GENERAL_OK>")),
        "german", false));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each mismatch adds 1 to an atomic, so no count is lost among the 24000
                // comparisons (4 threads, 2000 rounds, 3 texts).
                wrong += lang().GetText(kNext) != "Weiter";
                wrong += lang().GetText(kOk) != "Gut";
                wrong += lang().GetText(kCancel) != "Cancel";
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// Locale -> language identifier -> language file, end to end; "" is the
// built-in English.
TEST(SystemLanguageTest, LocaleChoosesTheLanguageFile) {
    // Codeset and modifier do not count: de_AT.utf8@euro gives 3079 like de_AT.UTF-8. A region
    // without an identifier of its own falls to the language's general one, so de_LU gives 1031
    // and es_AR 3082, and an unknown language falls to 1033. Several identifiers may share a file,
    // as 1044 and 2068 do for norwegian.
    const struct {
        const char* locale;
        int id;
        const char* file;
    } cases[] = {
        {"de_CH.UTF-8", 2055, "german"},
        {"de_DE", 1031, "german"},
        {"de", 1031, "german"},
        {"de_AT.UTF-8", 3079, "german"},
        {"de_AT.utf8@euro", 3079, "german"},
        {"de_LU", 1031, "german"},
        {"de_LI.UTF-8", 1031, "german"},
        {"fr_CA", 3084, "french"},
        {"fr_LU", 1036, "french"},
        {"fr_FR.UTF-8", 1036, "french"},
        {"es_ES", 3082, "spanish"},
        {"es_MX.UTF-8", 2058, "spanish"},
        {"es_AR", 3082, "spanish"},
        {"nl_BE", 2067, "dutch"},
        {"pt_BR", 1046, "portuguese"},
        {"pt_PT.UTF-8", 1046, "portuguese"},
        {"nb_NO", 1044, "norwegian"},
        {"nb_NO.UTF-8", 1044, "norwegian"},
        {"nn_NO", 2068, "norwegian"},
        {"no_NO", 1044, "norwegian"},
        {"sv_FI", 1053, "swedish"},
        {"it_CH", 2064, "italian"},
        {"el_GR.UTF-8", 1032, "greek"},
        {"el_CY", 1032, "greek"},
        {"ru_RU.KOI8-R", 1049, "russian"},
        {"ru_UA", 1049, "russian"},
        {"cs_CZ", 1029, "czech"},
        {"sk_SK", 1051, "slovak"},
        {"tr_TR", 1055, "turkish"},
        {"is_IS", 1039, "icelandic"},
        {"en_GB", 2057, ""},
        {"en_US.UTF-8", 1033, ""},
        {"C.UTF-8", 1033, ""},
        {"C", 1033, ""},
        {"POSIX", 1033, ""},
        {"", 1033, ""},
        {"xx_YY", 1033, ""},
    };
    for (const auto& c : cases) {
        const int id = SystemLanguage::IdFromLocale(c.locale);
        EXPECT_EQ(id, c.id) << c.locale;
        EXPECT_EQ(CLanguage::KnownLanguageFor(id), c.file) << c.locale;
    }
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty wins.
TEST(SystemLanguageTest, LocaleVariablesInOrder) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The flag tells an unset variable from one set to "", which have to be restored differently
    // at the end.
    std::vector<std::pair<std::string, bool>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.emplace_back(value ? value : "", value != nullptr);
    }
    // In the second row LC_ALL is C.UTF-8, which is not empty and so wins with 1033 although the
    // other two name real languages. The first row passes over an empty LC_ALL.
    const struct {
        const char* values[3];
        int id;
    } cases[] = {
        {{"", "nb_NO.UTF-8", "de_DE.UTF-8"}, 1044},
        {{"C.UTF-8", "nb_NO.UTF-8", "de_DE.UTF-8"}, 1033},
        {{"", "", "pt_PT.UTF-8"}, 1046},
        {{"", "", ""}, 1033},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            setenv(names[i], c.values[i], 1);
        }
        EXPECT_EQ(SystemLanguage::Current(), c.id)
            << c.values[0] << "|" << c.values[1] << "|" << c.values[2];
    }
    for (int i = 0; i < 3; ++i) {
        saved[i].second ? setenv(names[i], saved[i].first.c_str(), 1) : unsetenv(names[i]);
    }
}

}  // namespace
}  // namespace kivora
