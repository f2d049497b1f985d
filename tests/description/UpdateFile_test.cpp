/*
 * Drives the update description parser from file bytes to the filled model. Most tests write a
 * small XML text to a temporary folder as UTF-16, or encrypted, let the model singleton parse it,
 * and then compare its tables, the event table and the captured log lines. Because those
 * singletons keep their contents, they are cleared before each parse that must start afresh, and
 * any reading rule is set after that and before the parse. Expected paths go through the same
 * resolver as the parsed ones, so they hold wherever the folders lie.
 */
#include "description/UpdateFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/XmlDoc.h"
#include "description/DescriptionCipher.h"
#include "description/EventTable.h"
#include "lang/Language.h"
#include "lang/TextId.h"
#include "platform/TextCodec.h"
#include "tests/support/DescriptionTestUtil.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

using test::DescriptionLogCapture;
using test::Utf16File;

// Expectations built with this test that the parser expands a value, not what the expansion
// yields.
std::string Expand(const std::string& text) {
    return CPathResolver::Instance().ExpandPathVariables(text);
}

// The folder comes with its trailing separator, so callers append a file name directly.
std::string Temp() {
    return CPathResolver::Instance().UpdaterTempFolder();
}

// A description without GENERAL and VERSION is refused, so this wrapper supplies both and lets a
// test write only the part it is about.
std::string WithGeneral(const std::string& body) {
    return "<UPDATEINFO><GENERAL><VERSION>2.0</VERSION></GENERAL>" + body + "</UPDATEINFO>";
}

// Several tests call SetUp() again inside their loops to start each case from an empty model. That
// works because it only resets singletons; dir_ stays, and each case overwrites the same file in
// it.
class UpdateFileTest : public testing::Test {
  protected:
    void SetUp() override {
        CSettings::Instance().Reset();
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
    }
    void TearDown() override {
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
    }

    // The file name matters, since the parser's log lines quote it. Input is written as UTF-8 in
    // the tests and converted here, with or without the mark at the start.
    bool Parse(const std::string& utf8, bool byteOrderMark = true) {
        std::string path = dir_.Write("updatefile.xml", Utf16File(utf8, byteOrderMark)).string();
        return model().ParseUpdateFile(path, BitmapsName());
    }
    static CUpdateFile& model() { return CUpdateFile::Instance(); }
    // The name the check-version task gives the tray pictures' entry.
    static std::string BitmapsName() { return CLanguage::Instance().GetText(IDS_POPUP_BITMAPS); }

    test::TempDir dir_;
};

// The constant's value holds a path variable itself, so a location needs two replacements:
// %base%/myapp.exe becomes %programfiles%MyApp/myapp.exe, and then a real path.
const char* kWorkedExample =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    "<UPDATEINFO>\r\n"
    "  <CONSTANTS><CONSTANT name=\"base\" value=\"%programfiles%MyApp\"/></CONSTANTS>\r\n"
    "  <GENERAL>\r\n"
    "    <VERSION>2.1.0.0</VERSION>\r\n"
    "    <CLOSEAPPLICATION>true</CLOSEAPPLICATION>\r\n"
    "    <ENABLEROLLBACK>true</ENABLEROLLBACK>\r\n"
    "  </GENERAL>\r\n"
    "  <FILES>\r\n"
    "    <FILE name=\"Main program\" location=\"%base%/myapp.exe\" version=\"2.1.0.0\" "
    "check=\"version\">\r\n"
    "      <ACTION type=\"download\">\r\n"
    "        <LOCATION>http://updates.example/myapp/2.1/myapp.zip</LOCATION>\r\n"
    "        <DESTINATION>myapp.zip</DESTINATION>\r\n"
    "      </ACTION>\r\n"
    "      <ACTION type=\"unzip\">\r\n"
    "        <LOCATION>%updatertemp%myapp.zip</LOCATION>\r\n"
    "        <DESTINATION>%base%</DESTINATION>\r\n"
    "      </ACTION>\r\n"
    "    </FILE>\r\n"
    "  </FILES>\r\n"
    "</UPDATEINFO>\r\n";

TEST_F(UpdateFileTest, WorkedExampleWithAndWithoutByteOrderMark) {
    for (bool bom : {true, false}) {
        SCOPED_TRACE(bom);
        // The framework has called this once already; the repeat keeps the second pass from
        // starting with the first pass's file and actions.
        SetUp();
        // Must exist before the parse, or the line that reports its start would be lost.
        DescriptionLogCapture log;
        ASSERT_TRUE(Parse(kWorkedExample, bom));
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Start parsing updatefile.xml",
                                                         "updatefile.xml succesfully parsed"}));
        const std::string base = Expand("%programfiles%MyApp");
        EXPECT_EQ(model().version, "2.1.0.0");
        EXPECT_EQ(model().closeMode, 0);
        EXPECT_TRUE(model().enableRollback);
        // The description says nothing about errors, so this is the default, unlike the rollback
        // flag above, which is set by its element.
        EXPECT_TRUE(model().showErrors);
        ASSERT_EQ(model().FileCount(), 1);
        const CFileData& file = *model().File(0);
        EXPECT_EQ(file.name, "Main program");
        EXPECT_EQ(file.location, Expand(base + "/myapp.exe"));
        EXPECT_EQ(file.check, "version");
        EXPECT_TRUE(file.needsUpdate);
        ASSERT_EQ(file.actions.size(), 2u);
        EXPECT_EQ(file.actions[0].type, FileAction::kDownload);
        EXPECT_EQ(file.actions[0].sources,
                  std::vector<std::string>{"http://updates.example/myapp/2.1/myapp.zip"});
        // A bare file name as destination is placed in the updater's temporary folder. The unzip
        // action below names the same file through %updatertemp%, which is how the two steps meet.
        EXPECT_EQ(file.actions[0].destination, Expand(Temp() + "myapp.zip"));
        EXPECT_EQ(file.actions[1].type, FileAction::kUnzip);
        EXPECT_EQ(file.actions[1].location, Expand("%updatertemp%myapp.zip"));
        EXPECT_EQ(file.actions[1].destination, Expand(base));
    }
}

TEST_F(UpdateFileTest, FullDescriptionFillsEveryTable) {
    // Mixes letter cases, absent elements and unknown types in one text, so the checks below
    // depend on the order of its elements. An ACTION inserted in the middle shifts the indexes
    // used for those after it.
    const std::string text = WithGeneral(
        "<HTMLMESSAGE><URL>http://example/news</URL><TIME>12s</TIME></HTMLMESSAGE>"
        "<FEATURES>"
        "<FEATURE><TEXT>One</TEXT><LINK>http://example/1</LINK></FEATURE>"
        "<FEATURE><TEXT>Two</TEXT></FEATURE><FEATURE/><FEATURE/><FEATURE/>"
        "<FEATURE><TEXT>Six</TEXT></FEATURE>"
        "</FEATURES>"
        "<FILES><FILE name='%v%' section='Core'>"
        "<ACTION type='Copy'><OLDLOCATION>/a</OLDLOCATION><NEWLOCATION>/b</NEWLOCATION>"
        "<OVERWRITE>TRUE</OVERWRITE></ACTION>"
        "<ACTION type='delete'><LOCATION>/c</LOCATION><ASKUSER>yes</ASKUSER></ACTION>"
        "<ACTION type='run'><WAIT>yes</WAIT><LOCATION>/d</LOCATION>"
        "<PARAMETERS>-x</PARAMETERS></ACTION>"
        "<ACTION type='run'><LOCATION>/e</LOCATION></ACTION>"
        "<ACTION type='setfileattr'><LOCATION>/f</LOCATION>"
        "<ATTRIBUTES>ReadOnly,HIDDEN</ATTRIBUTES></ACTION>"
        "<ACTION type='setfileattr'><LOCATION>/g</LOCATION><ATTRIBUTES></ATTRIBUTES></ACTION>"
        "<ACTION type='setfileattr'><LOCATION>/h</LOCATION></ACTION>"
        "<ACTION type='register'><ASKUSER>false</ASKUSER><LOCATION>/i</LOCATION></ACTION>"
        "<ACTION type='register'><LOCATION>/j</LOCATION><ASKUSER>false</ASKUSER></ACTION>"
        "<ACTION type='download'><DESTINATION>/opt/app</DESTINATION>"
        "<LOCATION>ftp://h/x/pkg.bin</LOCATION><LOCATION>http://m/pkg.bin</LOCATION></ACTION>"
        "<ACTION type='download'/>"
        "<ACTION type='explode'><LOCATION>/k</LOCATION></ACTION>"
        "</FILE><FILE check='Version'/></FILES>"
        "<INI><ITEM><LOCATION>/etc/a.ini</LOCATION><GROUP>G</GROUP><KEY>K</KEY>"
        "<VALUE>%v%</VALUE></ITEM></INI>"
        "<REGISTRY><ITEM type='DWORD'><KEY>HKCU/x/v</KEY><VALUE>1</VALUE></ITEM>"
        "<ITEM type='qword'><KEY>HKCU/x/w</KEY><VALUE>2</VALUE></ITEM></REGISTRY>"
        "<EVENTS><ONCLOSE><ACTION type='run'><LOCATION>%v%</LOCATION>"
        "<PARAMETERS>-q</PARAMETERS></ACTION><ACTION type='Run'/>"
        "<ACTION type='closeapplication'><TITLE>T</TITLE><FILENAME>app</FILENAME></ACTION>"
        "</ONCLOSE><BEFOREDOWNLOAD><ACTION type='setmode'><MODE>silent</MODE></ACTION>"
        "<ACTION type='shownotifier'><TITLE>t</TITLE><DESCRIPTION>d</DESCRIPTION></ACTION>"
        "</BEFOREDOWNLOAD></EVENTS>"
        "<POPUPMENU><ITEM><TEXT>Help</TEXT><BITMAP>http://example/img/help.bmp</BITMAP></ITEM>"
        "<ITEM><TEXT>About</TEXT><LOCATION>/about</LOCATION></ITEM></POPUPMENU>"
        "<SHORTCUTS askuser='No'><SHORTCUT><TARGETFILE>/t</TARGETFILE><LINKFILE>/l</LINKFILE>"
        "<ICONINDEX>3</ICONINDEX><SHOWMODE>SW_SHOWMAXIMIZED</SHOWMODE></SHORTCUT>"
        "<SHORTCUT><TARGETFILE>/t2</TARGETFILE><LINKFILE>/l2</LINKFILE>"
        "<SHOWMODE>sw_showmaximized</SHOWMODE></SHORTCUT></SHORTCUTS>"
        "<SECTIONS><SECTION name='Core' title='Core files' check='no'>"
        "<SECTION name='Docs' enabled='FALSE'/></SECTION><SECTION name='Extra'/></SECTIONS>"
        "<CONSTANTS><CONSTANT name='v' value='ver'/><CONSTANT name='empty' value=''/>"
        "</CONSTANTS>");
    ASSERT_TRUE(Parse(text));
    EXPECT_EQ(model().pageAddress, Expand("http://example/news"));
    // The number is read up to the first character that is no digit, so "12s" gives 12.
    EXPECT_EQ(model().pageTime, 12);
    // Six FEATURE elements are written, three of them empty. The empty ones count towards the
    // limit of five, so the one with the text Six is dropped.
    ASSERT_EQ(model().FeatureCount(), 5);
    EXPECT_EQ(model().GetFeature(0).link, "http://example/1");
    EXPECT_EQ(model().GetFeature(1).text, "Two");

    ASSERT_EQ(model().FileCount(), 3);  // two files and the popup bitmaps
    const CFileData& file = *model().File(0);
    EXPECT_EQ(file.name, "ver");  // CONSTANTS is read first wherever it stands
    EXPECT_EQ(file.section, "Core");
    EXPECT_EQ(model().File(1)->check, "Version");  // kept as written, compared exactly later
    // Twelve actions are written. The unknown type 'explode' is left out without failing the
    // parse, which leaves eleven.
    ASSERT_EQ(file.actions.size(), 11u);
    const auto& a = file.actions;
    // The type was written 'Copy' and OVERWRITE as TRUE: both are matched without regard to case.
    EXPECT_EQ(a[0].type, FileAction::kCopy);
    EXPECT_EQ(a[0].oldLocation, "/a");
    EXPECT_EQ(a[0].newLocation, "/b");
    EXPECT_TRUE(a[0].overwrite);
    EXPECT_FALSE(a[1].askUser);  // false-default: only "true" switches it on
    EXPECT_TRUE(a[2].wait);      // WAIT: anything but "false"
    EXPECT_EQ(a[2].parameters, "-x");
    // Without a WAIT element the flag is off, although an element with any text but "false" turns
    // it on. Absent and unrecognised are therefore two different cases.
    EXPECT_FALSE(a[3].wait);
    // ReadOnly is 1 and HIDDEN is 2, which combine to 3. An empty ATTRIBUTES element asks for no
    // attributes and gives 0, whereas leaving the element out gives 0x80, the Windows value for a
    // normal file.
    EXPECT_EQ(a[4].attributes, 3u);
    EXPECT_EQ(a[5].attributes, 0u);
    EXPECT_EQ(a[6].attributes, 0x80u);
    EXPECT_TRUE(a[7].askUser);  // ASKUSER before LOCATION is not seen
    EXPECT_FALSE(a[8].askUser);
    // Sources keep the order in which they are written, so the ftp address stays first.
    EXPECT_EQ(a[9].sources, (std::vector<std::string>{"ftp://h/x/pkg.bin", "http://m/pkg.bin"}));
    // The destination has no file name of its own, so pkg.bin is taken from the source, even
    // though DESTINATION stands before LOCATION in the text.
    EXPECT_EQ(a[9].destination, "/opt/app/pkg.bin");
    // Unlike the other file actions, a download without a location is accepted. It has no sources,
    // and with no name to append its destination is just the temporary folder.
    EXPECT_TRUE(a[10].sources.empty());
    EXPECT_EQ(a[10].destination, Temp());

    ASSERT_EQ(model().IniCount(), 1);
    EXPECT_EQ(model().Ini(0)->value, "ver");
    ASSERT_EQ(model().RegistryCount(), 2);
    // A known type is stored in lower case, while an unknown one such as 'qword' falls back to
    // "string" and does not reject the item.
    EXPECT_EQ(model().Registry(0)->type, "dword");
    EXPECT_EQ(model().Registry(1)->type, "string");

    const CEventData& onClose = CEventTable::Instance().Slot(EVENT_ONCLOSE);
    // ONCLOSE holds three actions, but the empty 'Run' leaves no entry, so closeapplication moves
    // up to index 1.
    ASSERT_EQ(onClose.actions.size(), 2u);
    EXPECT_EQ(onClose.actions[0].location, Expand("%v%"));  // no constants in events
    EXPECT_EQ(onClose.actions[0].parameters, "-q");
    EXPECT_EQ(onClose.actions[1].type, "closeapplication");
    EXPECT_EQ(onClose.actions[1].fileName, "app");
    // No ASKUSER was written, so closing another application asks by default. The delete action
    // above has the opposite default.
    EXPECT_TRUE(onClose.actions[1].askUser);
    const CEventData& before = CEventTable::Instance().Slot(EVENT_BEFOREDOWNLOAD);
    ASSERT_EQ(before.actions.size(), 2u);
    EXPECT_EQ(before.actions[0].mode, "silent");
    EXPECT_EQ(before.actions[1].description, "d");

    ASSERT_EQ(model().PopupCount(), 2);
    // The bitmaps entry follows the two files of the description, hence index 2. Of the two menu
    // items only Help names a picture, which gives a single download action.
    const CFileData& bitmaps = *model().File(2);
    // The name handed to the parser was looked up through IDS_POPUP_BITMAPS; using the plain
    // number here ties that identifier to the same text.
    EXPECT_EQ(bitmaps.name, CLanguage::Instance().GetText(10154));
    EXPECT_EQ(bitmaps.check, "hash");
    ASSERT_EQ(bitmaps.actions.size(), 1u);
    EXPECT_EQ(bitmaps.actions[0].sources[0], "http://example/img/help.bmp");
    EXPECT_EQ(bitmaps.actions[0].destination, Temp() + "help.bmp");

    // The text 'No' still means ask, since only "false" would turn it off. The optional keeps a
    // third state for descriptions without a SHORTCUTS element.
    ASSERT_EQ(model().askBeforeShortcuts, std::optional<bool>(true));
    ASSERT_EQ(model().ShortcutCount(), 2);
    EXPECT_EQ(model().Shortcut(0)->iconIndex, 3);
    // SW_SHOWMAXIMIZED is 3 in the Windows API. The name is matched with its exact case, so the
    // lower-case spelling on the second shortcut falls back to 1, a normal window.
    EXPECT_EQ(model().Shortcut(0)->showCommand, 3);
    EXPECT_EQ(model().Shortcut(1)->showCommand, 1);

    // Nested sections are flattened in document order with the parent ahead of its children: Core,
    // Docs, Extra. The nesting survives only in the parent field, which is empty at the top level.
    ASSERT_EQ(model().SectionCount(), 3);
    EXPECT_EQ(model().Section(0)->title, "Core files");
    EXPECT_TRUE(model().Section(0)->check);  // true-default: "no" is not "false"
    EXPECT_EQ(model().Section(1)->name, "Docs");
    EXPECT_EQ(model().Section(1)->parent, "Core");
    EXPECT_FALSE(model().Section(1)->enabled);
    EXPECT_EQ(model().Section(2)->parent, "");
    // A constant with an empty value is dropped. The one that stays is stored with percent signs
    // around its name, the form in which texts refer to it.
    ASSERT_EQ(model().Constants().size(), 1u);
    EXPECT_EQ(model().Constants()[0].first, "%v%");
}

TEST_F(UpdateFileTest, GeneralValuesAndDefaults) {
    // Close modes are matched without regard to case: "true" gives 0, and an absent or unknown
    // word such as "yes" gives 1. SHOWERRORS is on unless the text is "false", so "no" leaves it
    // on, while CHECKSEPARATELY is off unless it is "true".
    struct Case {
        const char* general;
        int closeMode;
        bool showErrors;
        bool checkSeparately;
    } cases[] = {
        {"", 1, true, false},
        {"<CLOSEAPPLICATION>TRUE</CLOSEAPPLICATION>", 0, true, false},
        {"<CLOSEAPPLICATION>yes</CLOSEAPPLICATION>", 1, true, false},
        {"<CLOSEAPPLICATION>RestartSystemApp</CLOSEAPPLICATION>", 4, true, false},
        {"<CLOSEAPPLICATION>user</CLOSEAPPLICATION><SHOWERRORS>no</SHOWERRORS>", 5, true, false},
        {"<SHOWERRORS>False</SHOWERRORS><CHECKSEPARATELY>true</CHECKSEPARATELY>", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general);
        SetUp();
        // The second GENERAL element, with version 4, must have no effect: the first one found is
        // used.
        ASSERT_TRUE(Parse(std::string("<UPDATEINFO><GENERAL><VERSION>3</VERSION>") + c.general +
                          "</GENERAL><GENERAL><VERSION>4</VERSION></GENERAL></UPDATEINFO>"));
        EXPECT_EQ(model().version, "3");
        EXPECT_EQ(model().closeMode, c.closeMode);
        EXPECT_EQ(model().showErrors, c.showErrors);
        EXPECT_EQ(model().checkSeparately, c.checkSeparately);
        // With no SHORTCUTS element the optional stays empty, so a caller can tell "not stated"
        // from an explicit false.
        EXPECT_FALSE(model().askBeforeShortcuts.has_value());
        EXPECT_EQ(model().FileCount(), 0);
    }
}

TEST_F(UpdateFileTest, RolloutIsAWholePercentageOrTheDescriptionIsRefused) {
    // An absent element means everyone, 100, but an empty one is refused. Spaces around the number
    // are allowed, while signs, fractions and a percent sign are not. "0000100" fails although its
    // value would be in range, so the digits are judged as text too.
    struct Case {
        const char* general;
        bool accepted;
        int rollout;
    } cases[] = {
        {"", true, 100},
        {"<ROLLOUT>0</ROLLOUT>", true, 0},
        {"<ROLLOUT> 5 </ROLLOUT>", true, 5},
        {"<ROLLOUT>100</ROLLOUT>", true, 100},
        {"<ROLLOUT>101</ROLLOUT>", false, 0},
        {"<ROLLOUT>-1</ROLLOUT>", false, 0},
        {"<ROLLOUT>12.5</ROLLOUT>", false, 0},
        {"<ROLLOUT>50%</ROLLOUT>", false, 0},
        {"<ROLLOUT></ROLLOUT>", false, 0},
        {"<ROLLOUT>0000100</ROLLOUT>", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general);
        SetUp();
        EXPECT_EQ(Parse(std::string("<UPDATEINFO><GENERAL><VERSION>3</VERSION>") + c.general +
                        "</GENERAL></UPDATEINFO>"),
                  c.accepted);
        // In the refused rows the 0 is only a filler and is not compared, because the model's
        // value means nothing after a failed parse.
        if (c.accepted) {
            EXPECT_EQ(model().rollout, c.rollout);
        }
    }
}

TEST_F(UpdateFileTest, PopupItemsWithoutBitmapsStillAddTheBitmapsEntry) {
    ASSERT_TRUE(
        Parse(WithGeneral("<FILES><FILE name='a'/></FILES>"
                          "<POPUPMENU><ITEM><TEXT>x</TEXT></ITEM></POPUPMENU>")));
    // The entry is added as soon as there are menu items, whether or not one names a picture; here
    // it has no actions. Code that walks the files must therefore cope with an empty action list.
    ASSERT_EQ(model().FileCount(), 2);
    EXPECT_EQ(model().File(1)->name, "Popup menu bitmaps");
    EXPECT_EQ(model().File(1)->check, "hash");
    EXPECT_TRUE(model().File(1)->actions.empty());
}

TEST_F(UpdateFileTest, MissingRequiredElementsRejectTheDescription) {
    // An empty element such as <LOCATION/> counts as present, so the INI rows each get one step
    // further before failing: location, group, key, value. Element names are matched with their
    // case, which is why the lower-case <version> is not found.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"<OTHER/>", "updateinfo node not found"},
        {"<UPDATEINFO/>", "general information node not found"},
        {"<UPDATEINFO><GENERAL><version>1</version></GENERAL></UPDATEINFO>",
         "general information -> version not found"},
        {WithGeneral("<FILES><FILE><ACTION type='copy'><NEWLOCATION>b</NEWLOCATION></ACTION>"
                     "</FILE></FILES>"),
         "file copy old location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='copy'><OLDLOCATION>a</OLDLOCATION></ACTION>"
                     "</FILE></FILES>"),
         "file copy new location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='delete'/></FILE></FILES>"),
         "file delete location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='run'/></FILE></FILES>"),
         "file run (execute) location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='unzip'/></FILE></FILES>"),
         "file unzip location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='unzip'><LOCATION>z</LOCATION></ACTION>"
                     "</FILE></FILES>"),
         "file unzip destination not found"},
        {WithGeneral("<FILES><FILE><ACTION type='setfileattr'/></FILE></FILES>"),
         "file set attributes location not found"},
        {WithGeneral("<FILES><FILE><ACTION type='register'/></FILE></FILES>"),
         "file register location not found"},
        {WithGeneral("<INI><ITEM/></INI>"), "ini location not found"},
        {WithGeneral("<INI><ITEM><LOCATION/></ITEM></INI>"), "ini group not found"},
        {WithGeneral("<INI><ITEM><LOCATION/><GROUP/></ITEM></INI>"), "ini key not found"},
        {WithGeneral("<INI><ITEM><LOCATION/><GROUP/><KEY/></ITEM></INI>"), "ini value not found"},
        {WithGeneral("<REGISTRY><ITEM/></REGISTRY>"), "registry key not found"},
        {WithGeneral("<REGISTRY><ITEM><KEY/></ITEM></REGISTRY>"), "registry value not found"},
        {WithGeneral("<POPUPMENU><ITEM/></POPUPMENU>"), "popup text not found"},
        {WithGeneral("<SHORTCUTS><SHORTCUT/></SHORTCUTS>"), "shortcut targetfile not found"},
        {WithGeneral("<SHORTCUTS><SHORTCUT><TARGETFILE/></SHORTCUT></SHORTCUTS>"),
         "shortcut linkfile not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        DescriptionLogCapture log;
        EXPECT_FALSE(Parse(c.text));
        // Comparing the whole log shows that a parse stops at the first error: one error line
        // stands between the start line and the closing line.
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"Start parsing updatefile.xml",
                                            std::string("UPDATEFILE PARSE ERROR: ") + c.error,
                                            "updatefile.xml NOT succesfully parsed"}));
    }
}

TEST_F(UpdateFileTest, UnreadableFileIsAnEmptyDocument) {
    DescriptionLogCapture log;
    // A file that cannot be read is not reported as such. It acts as a document without a root, so
    // the log shows the same error as for a wrong root element.
    EXPECT_FALSE(model().ParseUpdateFile((dir_ / "missing.xml").string(), BitmapsName()));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"Start parsing missing.xml",
                                        "UPDATEFILE PARSE ERROR: updateinfo node not found",
                                        "missing.xml NOT succesfully parsed"}));
}

TEST_F(UpdateFileTest, PlainTextEndsAtTheFirstZero) {
    // Two zero bytes make one UTF-16 zero character. The 7 bytes after it are not even a whole
    // number of characters, so reading on past the zero would spoil the text.
    std::string bytes = Utf16File(WithGeneral("")) + std::string(2, '\0') + "garbage";
    std::string path = dir_.Write("updatefile.xml", bytes).string();
    CXmlDoc doc;
    // Tests the loading step alone. The key is passed for plain files too, because whether the
    // text is encrypted is known only from the file's bytes.
    CUpdateFile::LoadDescriptionText(path, doc, CSettings::Instance().DescriptionKey());
    EXPECT_TRUE(doc.ErrorText().empty());
    EXPECT_EQ(doc.Text(), WithGeneral(""));
}

TEST_F(UpdateFileTest, EncryptedDescriptionRoundTrip) {
    // Set on the model before the parse, which takes the key from its reading rules and not from
    // an argument.
    model().readingRules.decryptionKey = "0123456789abcdef";
    // Contains a letter outside ASCII, so the round trip fails if any step narrows characters to 8
    // bits.
    std::u16string text =
        u"<UPDATEINFO><GENERAL><VERSION>5.\u0416</VERSION></GENERAL></UPDATEINFO>";
    std::optional<std::string> file = DescriptionCipher::Encrypt(text, "0123456789abcdef");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->starts_with("enc"));
    // The first three bytes are the "enc" marker; the cipher text after them has to fill whole
    // 16-byte blocks.
    EXPECT_EQ((file->size() - 3) % 16, 0u);
    // Every UTF-16 unit becomes four hexadecimal digits with the high byte first, so U+0416
    // appears as 0416.
    EXPECT_NE(DescriptionCipher::ToHex(text).find("0416"), std::string::npos);
    ASSERT_TRUE(
        model().ParseUpdateFile(dir_.Write("updatefile.xml", *file).string(), BitmapsName()));
    EXPECT_EQ(model().version, "5.\xD0\x96");  // U+0416
}

// The sample made by scripts/encrypt-description.sh with the default key.
TEST_F(UpdateFileTest, ScriptEncryptedSampleParsesWithTheBuildKey) {
    // No key is set in this test, so the parse runs with what SetUp leaves in place. Changing the
    // default key means encrypting the sample again.
    ASSERT_TRUE(model().ParseUpdateFile(
        std::string(KIVORA_SOURCE_DIR) + "/tests/fuzz/corpus/description/example-enc.xml",
        BitmapsName()));
    EXPECT_EQ(model().version, "2.1.0.0");
    EXPECT_EQ(model().FileCount(), 1);
}

TEST_F(UpdateFileTest, UndecodableEncryptedFilesAreRejected) {
    const std::string key = CSettings::Instance().DescriptionKey();
    // Checked before the key is used, because the results of Encrypt below are dereferenced
    // without a test of their own.
    ASSERT_EQ(key.size(), 16u);
    std::string good = *DescriptionCipher::Encrypt(u"<UPDATEINFO/>", key);
    // Hexadecimal text of 13 characters: not whole groups of four.
    std::string oddHex = "003C005500500";
    // The three zero bytes fill up one 16-byte block. The decrypted text ends at the first of
    // them, which leaves 13 characters for the hexadecimal reader to refuse.
    oddHex.resize(16, '\0');
    // The marker alone and a block short of one byte fail on their size. The wrong key has the
    // right length of 16, so there it is the decrypted content that gives no usable document.
    const std::pair<const char*, std::string> cases[] = {
        {"empty cipher text", "enc"},
        {"not whole blocks", good.substr(0, good.size() - 1)},
        {"hexadecimal text not whole groups",
         "enc" + *DescriptionCipher::EncryptBlocks(oddHex, key)},
        {"wrong key", *DescriptionCipher::Encrypt(u"<UPDATEINFO/>", "another key 16by")},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        SetUp();
        DescriptionLogCapture log;
        EXPECT_FALSE(
            model().ParseUpdateFile(dir_.Write("updatefile.xml", bytes).string(), BitmapsName()));
        EXPECT_EQ(log.Lines().at(1), "UPDATEFILE PARSE ERROR: updateinfo node not found");
    }
    EXPECT_FALSE(DescriptionCipher::FromHex("003C0"));
    // Only the length can make FromHex fail. A character that is no digit counts as 0, so the
    // group zz41 becomes 0041.
    EXPECT_EQ(DescriptionCipher::FromHex("0416zz41"), std::u16string(u"\u0416\u0041"));
    EXPECT_EQ(DescriptionCipher::FromHex("0a41"), std::u16string(u"\u0041"));  // lowercase is 0
    // Uses the intact cipher text, so the short key is the only reason left for a refusal.
    model().readingRules.decryptionKey = "short";
    EXPECT_FALSE(
        model().ParseUpdateFile(dir_.Write("updatefile.xml", good).string(), BitmapsName()));
}

// A download names the SHA-256 of its payload; once descriptions are signed
// every download must, while the tray's pictures without one are left out.
TEST_F(UpdateFileTest, DownloadHashesAndTheSigningKey) {
    // A SHA-256 value is 32 bytes, hence 64 hexadecimal digits. The download gives it in capitals
    // and the bitmap in small letters, and both must reach the model in lower case so that later
    // comparisons of text agree.
    const std::string hash(64, 'a');
    const std::string files =
        "<FILES><FILE name='f'><ACTION type='download' sha256='" + TextCodec::ToUpper(hash) +
        "'><LOCATION>http://h/f.zip</LOCATION></ACTION></FILE></FILES>"
        "<POPUPMENU><ITEM><TEXT>a</TEXT><BITMAP sha256='" +
        hash +
        "'>http://h/a.bmp</BITMAP></ITEM>"
        "<ITEM><TEXT>b</TEXT><BITMAP>http://h/b.bmp</BITMAP></ITEM></POPUPMENU>";
    const std::string unhashed =
        "<FILES><FILE name='g'><ACTION type='download'><LOCATION>http://h/g</LOCATION></ACTION>"
        "</FILE></FILES>";
    for (const bool signedDescriptions : {false, true}) {
        SCOPED_TRACE(signedDescriptions);
        SetUp();
        // Set after SetUp(), which clears the model that holds this rule.
        model().readingRules.payloadHashRequired = signedDescriptions;
        ASSERT_TRUE(Parse(WithGeneral(files)));
        ASSERT_EQ(model().FileCount(), 2);
        EXPECT_EQ(model().File(0)->actions.at(0).sha256, hash);
        const std::vector<FileAction>& bitmaps = model().File(1)->actions;
        // With the rule on, b.bmp is dropped because it has no hash, and a.bmp stays. A tray
        // picture is optional, so the description is accepted either way.
        ASSERT_EQ(bitmaps.size(), signedDescriptions ? 1u : 2u);
        EXPECT_EQ(bitmaps[0].sha256, hash);

        SetUp();
        model().readingRules.payloadHashRequired = signedDescriptions;
        DescriptionLogCapture log;
        // The same missing hash on a file's download refuses the whole description, but only while
        // the rule is on.
        EXPECT_EQ(Parse(WithGeneral(unhashed)), !signedDescriptions);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "UPDATEFILE PARSE ERROR: file download sha256 not found"),
                  signedDescriptions ? 1 : 0);
    }
}

// Deltas are offers: well-formed ones reach the model with their locations
// expanded like the download's, anything malformed is left out without
// touching the rest of the description.
TEST_F(UpdateFileTest, DownloadDeltasAreReadAndMalformedOnesLeftOut) {
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    auto delta = [](const std::string& attributes, const std::string& locations) {
        return "<DELTA " + attributes + ">" + locations + "</DELTA>";
    };
    // The base hash is written in capitals and expected in small letters below, so it has to be
    // converted while being read.
    const std::string good = "base='" + TextCodec::ToUpper(a) + "' sha256='" + b +
                             "' size='12' result='" + c + "' resultsize='4096'";
    const std::string twoPlaces = "<LOCATION>%app%d1</LOCATION><LOCATION>http://m/d1</LOCATION>";
    // Five deltas are offered and only the first is complete. The others have a size that is no
    // number, a base of 63 digits, no resultsize, and no location. The download itself must come
    // through unharmed.
    const std::string files =
        "<FILES><FILE name='f'><ACTION type='download' sha256='" + c +
        "'><LOCATION>http://h/f</LOCATION>" + delta(good, twoPlaces) +
        delta("base='" + a + "' sha256='" + b + "' size='x' result='" + c + "' resultsize='1'",
              "<LOCATION>http://h/bad-size</LOCATION>") +
        delta("base='" + a.substr(1) + "' sha256='" + b + "' size='1' result='" + c +
                  "' resultsize='1'",
              "<LOCATION>http://h/short-base</LOCATION>") +
        delta("base='" + a + "' sha256='" + b + "' size='1' result='" + c + "'",
              "<LOCATION>http://h/no-result-size</LOCATION>") +
        delta(good, "") +
        "<DESTINATION>f.bin</DESTINATION></ACTION></FILE>"
        "<FILE name='g'><ACTION type='download'><LOCATION>http://h/g</LOCATION></ACTION>"
        "</FILE></FILES>";
    ASSERT_TRUE(Parse(WithGeneral(files)));
    ASSERT_EQ(model().FileCount(), 2);
    const FileAction& download = model().File(0)->actions.at(0);
    // The LOCATION elements inside a delta belong to that delta and must not be added to the
    // download's own sources, or a patch could be fetched as the full file.
    EXPECT_EQ(download.sources, std::vector<std::string>{"http://h/f"});
    // DESTINATION stands after the deltas, so skipping the malformed ones must not end the reading
    // of the action.
    EXPECT_EQ(download.destination, Temp() + "f.bin");
    ASSERT_EQ(download.deltas.size(), 1u);
    const DeltaSource& only = download.deltas[0];
    EXPECT_EQ(only.base, a);
    EXPECT_EQ(only.sha256, b);
    EXPECT_EQ(only.size, 12);
    EXPECT_EQ(only.result, c);
    EXPECT_EQ(only.resultSize, 4096);
    EXPECT_EQ(only.sources, (std::vector<std::string>{Expand("%app%d1"), "http://m/d1"}));
    EXPECT_TRUE(model().File(1)->actions.at(0).deltas.empty());
}

TEST_F(UpdateFileTest, StateChecksLinksFoldersAndModes) {
    // Covers modes with and without a leading zero, a mode that is no octal number, and one that
    // is too large. None of them makes the parse fail.
    ASSERT_TRUE(Parse(WithGeneral(
        "<FILES>"
        "<FILE name='l' location='%app%lib/x.so' check='state' kind='LINK' target='x.so.2'>"
        "<ACTION type='link'><LOCATION>%app%lib/x.so</LOCATION><TARGET>%app%x</TARGET></ACTION>"
        "</FILE>"
        "<FILE name='d' location='%app%cache' check='state' kind='folder' mode='0700'>"
        "<ACTION type='folder' mode='700'><LOCATION>%app%cache</LOCATION></ACTION>"
        "<ACTION type='removefolder'><LOCATION>%app%old</LOCATION></ACTION></FILE>"
        "<FILE name='f' mode='9'><ACTION type='copy' mode='04755'><OLDLOCATION>a</OLDLOCATION>"
        "<NEWLOCATION>b</NEWLOCATION></ACTION><ACTION type='copy' mode='17777'>"
        "<OLDLOCATION>a</OLDLOCATION><NEWLOCATION>b</NEWLOCATION></ACTION></FILE>"
        "</FILES>")));
    const CFileData& link = *model().File(0);
    // The kind was written LINK and is stored in lower case, so later code can compare it exactly.
    EXPECT_EQ(link.kind, "link");
    EXPECT_EQ(link.target, "x.so.2");
    ASSERT_EQ(link.actions.size(), 1u);
    EXPECT_EQ(link.actions[0].type, FileAction::kLink);
    // The action's location is expanded but its target is not: a link stores the text it is given,
    // and that text may be relative, as with x.so.2 above.
    EXPECT_EQ(link.actions[0].target, "%app%x") << "a link's target is its own text";
    const CFileData& folder = *model().File(1);
    // Modes are read as octal whether or not they begin with a zero: '0700' here and '700' in the
    // action both give 448 in decimal.
    EXPECT_EQ(folder.mode, 0700u);
    ASSERT_EQ(folder.actions.size(), 2u);
    EXPECT_EQ(folder.actions[0].type, FileAction::kFolder);
    EXPECT_EQ(folder.actions[0].mode, 0700u);
    EXPECT_EQ(folder.actions[1].type, FileAction::kRemoveFolder);
    EXPECT_EQ(folder.actions[1].location, Expand("%app%old"));
    const CFileData& file = *model().File(2);
    // An unreadable mode leaves the optional empty, which is not the same as mode 0, a file nobody
    // may open.
    EXPECT_FALSE(file.mode) << "9 is no octal mode";
    EXPECT_EQ(file.actions.at(0).mode, 04755u);
    EXPECT_FALSE(file.actions.at(1).mode) << "beyond 7777";

    // A link needs both its location and its target; the two folder actions need a location. Each
    // text leaves out one of these, and a bad mode, by contrast, is tolerated above.
    for (const char* broken : {"<ACTION type='link'><TARGET>t</TARGET></ACTION>",
                               "<ACTION type='link'><LOCATION>l</LOCATION></ACTION>",
                               "<ACTION type='folder'/>", "<ACTION type='removefolder'/>"}) {
        SetUp();
        EXPECT_FALSE(Parse(WithGeneral(std::string("<FILES><FILE>") + broken + "</FILE></FILES>")))
            << broken;
    }
}

TEST_F(UpdateFileTest, ConstantsAreNormalisedAndExpandedInOrder) {
    // Names may be written bare, with one percent sign or with both, and all end up as %name%. A
    // value may use constants defined before it: %two% becomes 1.2, and from that %three% becomes
    // 1.2.3.
    ASSERT_TRUE(
        Parse("<UPDATEINFO><CONSTANTS>"
              "<CONSTANT name='ver' value='1'/><CONSTANT name='%two' value='%ver%.2'/>"
              "<CONSTANT name='%three%' value='%two%.3'/><CONSTANT name='' value='x'/>"
              "<CONSTANT name='none' value=''/></CONSTANTS>"
              "<GENERAL><VERSION>%three%|%none%|%ver</VERSION></GENERAL></UPDATEINFO>"));
    // %none% stays as written because a constant without a value is not kept, and %ver stays
    // because its closing percent sign is missing.
    EXPECT_EQ(model().version, Expand("1.2.3|%none%|%ver"));
    // Five are written; the one without a name and the one without a value are dropped.
    EXPECT_EQ(model().Constants().size(), 3u);
}

TEST_F(UpdateFileTest, RunawayConstantsFailInsteadOfExhaustingMemory) {
    // Each constant names the previous one twice, so its length doubles: c0 has 16 characters, c1
    // has 32, and c39 would have 16 times 2 to the 39th, about 8.8 trillion. A description of a
    // few kilobytes must not be able to ask for that.
    std::string constants = "<CONSTANT name='c0' value='xxxxxxxxxxxxxxxx'/>";
    for (int i = 1; i < 40; ++i) {
        constants += "<CONSTANT name='c" + std::to_string(i) + "' value='%c" +
                     std::to_string(i - 1) + "%%c" + std::to_string(i - 1) + "%'/>";
    }
    DescriptionLogCapture log;
    // The limit must apply while the constants are being expanded; a check on the finished text
    // would come after the memory had been claimed.
    EXPECT_FALSE(Parse("<UPDATEINFO><CONSTANTS>" + constants +
                       "</CONSTANTS><GENERAL><VERSION>%c39%</VERSION></GENERAL></UPDATEINFO>"));
    EXPECT_EQ(log.Lines().at(1), "UPDATEFILE PARSE ERROR: constants expand beyond the size limit");
}

}  // namespace
}  // namespace kivora
