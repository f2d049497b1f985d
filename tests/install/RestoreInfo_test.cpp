/*
 * Takes rollback records through their XML form and back. Action lists are filled in memory,
 * handed to CRestoreInfo with a version and sections, and composed to text or saved as UTF-16LE
 * behind a byte-order mark; loading then has to yield equal records in the same order. Fixed XML
 * texts check the reader separately from the writer, including forms that are skipped, refused or
 * reduced to their first value. A failed load must leave the object empty, even when it held
 * records before. The last test covers the list itself, which drops later records of a thing it
 * already holds.
 */
#include "description/RestoreInfo.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "tests/install/InstallTestSupport.h"

namespace kivora::test {
namespace {

// Name and version pairs, in the order in which they must appear in the file.
std::vector<std::pair<std::string, std::string>> Sections() {
    return {{"core", "1.2"}, {"extras", "0.9"}};
}

// Adds one record of each of the four kinds. Order and values are tied to the expected text of the
// byte-for-byte test, so a change here needs the same change there.
void SampleActions(CRestoreActionList& list) {
    list.Add(std::make_shared<CRestoreActionCopy>("/rb/app/a.dll", "/app/a.dll"));
    list.Add(std::make_shared<CRestoreActionDelete>("/app/new"));
    // A string value is written with key and value alone; other value types add valuetype and data
    // attributes, which would change the expected line.
    list.Add(std::make_shared<CRestoreActionRegistry>("HKEY_CURRENT_USER\\S\\V",
                                                      RegValue::FromString("x")));
    list.Add(std::make_shared<CRestoreActionUnregister>("/app/c.so"));
}

TEST(RestoreInfoTest, WritesTheFileByteForByte) {
    TempDir dir;
    CRestoreActionList list;
    SampleActions(list);
    CRestoreInfo info;
    info.BuildRestoreInfo(list, "1.0.0.0", Sections());
    const std::string path = P(dir, "restoreinfo.xml");
    ASSERT_TRUE(info.SaveRestoreInfo(path));
    // Attribute order, the two-space indents, the CRLF line ends and the lack of a line end after
    // the root's closing tag are all part of the format being compared.
    const std::string expected =
        "<RESTOREINFO version=\"1.0.0.0\">\r\n"
        "  <SECTIONS>\r\n"
        "    <SECTION name=\"core\" version=\"1.2\" />\r\n"
        "    <SECTION name=\"extras\" version=\"0.9\" />\r\n"
        "  </SECTIONS>\r\n"
        "  <ACTIONS>\r\n"
        "    <ACTION type=\"copy\" old=\"/rb/app/a.dll\" new=\"/app/a.dll\" />\r\n"
        "    <ACTION type=\"delete\" location=\"/app/new\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\S\\V\" value=\"x\" />\r\n"
        "    <ACTION type=\"unregister\" file=\"/app/c.so\" />\r\n"
        "  </ACTIONS>\r\n"
        "</RESTOREINFO>";
    // The raw bytes are compared, not decoded text: the mark FF FE comes first, then two bytes for
    // each ASCII character, so '<' is 3C 00.
    EXPECT_EQ(TempDir::Read(path), "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(expected));
}

TEST(RestoreInfoTest, ReadsBackWhatItWroteIncludingOddValues) {
    TempDir dir;
    CRestoreActionList list;
    // Each piece can be lost in its own way. The literal "&amp;" must come back as five characters
    // and not as "&", the quotes and brackets would break the markup if left bare, and an XML
    // reader may turn a raw line break or tab in an attribute into a space. C3 A9 is one character
    // in UTF-8 and becomes the single unit E9 00 in the file.
    const std::string odd = "a&amp;b \"q\" <t> 'x'\r\nline\tTab \xC3\xA9";
    list.Add(std::make_shared<CRestoreActionCopy>("/rb/" + odd, "/app/" + odd));
    list.Add(std::make_shared<CRestoreActionRegistry>("HKEY_CURRENT_USER\\S\\Text",
                                                      RegValue::FromString(odd)));
    list.Add(std::make_shared<CRestoreActionRegistry>("HKEY_CURRENT_USER\\S\\Num",
                                                      RegValue::FromDword(7)));
    // The length 2 is given because the text starts with a zero byte; without it the string would
    // be empty.
    list.Add(std::make_shared<CRestoreActionRegistry>(
        "HKEY_CURRENT_USER\\S\\Bin", RegValue::FromBinary(std::string("\0\xff", 2))));
    list.Add(CRestoreActionRegistry::Missing("HKEY_CURRENT_USER\\S\\Gone"));
    CRestoreInfo saved;
    // The odd text also serves as a section name, and the version has characters that need
    // escaping, so all three places that hold values are covered.
    saved.BuildRestoreInfo(list, "2.0 & \"more\"", {{odd, "1"}});
    const std::string path = P(dir, "restoreinfo.xml");
    ASSERT_TRUE(saved.SaveRestoreInfo(path));

    CRestoreInfo loaded;
    ASSERT_TRUE(loaded.LoadRestoreInfo(path));
    EXPECT_EQ(loaded.Version(), "2.0 & \"more\"");
    ASSERT_EQ(loaded.Sections().size(), 1u);
    EXPECT_EQ(loaded.Sections()[0].first, odd);
    ASSERT_EQ(loaded.Count(), 5);
    // A cast to a reference throws when the record is of another kind, so a wrong order or type
    // fails the test instead of reading foreign fields.
    auto& copy = dynamic_cast<const CRestoreActionCopy&>(loaded.Action(0));
    EXPECT_EQ(copy.from, "/rb/" + odd);
    EXPECT_EQ(copy.to, "/app/" + odd);
    auto reg = [&](int i) -> const CRestoreActionRegistry& {
        return dynamic_cast<const CRestoreActionRegistry&>(loaded.Action(i));
    };
    EXPECT_EQ(reg(1).previous, RegValue::FromString(odd));
    EXPECT_EQ(reg(2).previous, RegValue::FromDword(7));
    EXPECT_EQ(reg(3).previous, RegValue::FromBinary(std::string("\0\xff", 2)));
    EXPECT_FALSE(reg(4).existed);
    // Comparing the composed texts also catches differences in fields that the checks above don't
    // look at.
    EXPECT_EQ(loaded.Compose(), saved.Compose()) << "a loaded file saves back unchanged";
}

TEST(RestoreInfoTest, LoadsOlderAndForeignFilesAsDescribed) {
    CRestoreInfo info;
    // An older file: a registry record without type (a string value), an
    // unknown action type and one in the wrong case, no byte-order mark.
    ASSERT_TRUE(info.LoadFromText(
        "<RESTOREINFO version=\"1.0\">\r\n  <SECTIONS>\r\n  </SECTIONS>\r\n  <ACTIONS>\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_LOCAL_MACHINE\\S\\V\" value=\"12\" />\r\n"
        "    <ACTION type=\"Copy\" old=\"a\" new=\"b\" />\r\n"
        "    <ACTION type=\"shortcut\" file=\"x\" />\r\n"
        "  </ACTIONS>\r\n</RESTOREINFO>"));
    // Three actions go in and one comes out: type names are matched with their case, so "Copy" is
    // as unknown as "shortcut". Both are passed over without failing the load.
    ASSERT_EQ(info.Count(), 1);
    auto& reg = dynamic_cast<const CRestoreActionRegistry&>(info.Action(0));
    EXPECT_TRUE(reg.existed);
    // With no valuetype the 12 stays text and must not turn into a number.
    EXPECT_EQ(reg.previous, RegValue::FromString("12"));

    // A wrong root fails the load and also drops the record loaded just before, so the count goes
    // from 1 to 0.
    EXPECT_FALSE(info.LoadFromText("<OTHER />"));
    EXPECT_EQ(info.Count(), 0);
    TempDir dir;
    EXPECT_FALSE(info.LoadRestoreInfo(P(dir, "missing.xml")));
    // UTF-16 without its mark reads as empty.
    dir.Write("nomark.xml", TextCodec::Utf8ToUtf16LeBytes(
                                "<RESTOREINFO version=\"1\"><ACTIONS></ACTIONS></RESTOREINFO>"));
    EXPECT_FALSE(info.LoadRestoreInfo(P(dir, "nomark.xml")));
}

// The input is fixed text rather than the writer's own output, so a change made to writer and
// reader alike, which a round trip would not notice, fails here.
TEST(RestoreInfoTest, LoadsFilesWrittenByEarlierBuilds) {
    // A file as this format has been written, every kind of record in it:
    // escaped values, a mirrored copy, registry values with their type and
    // bytes, one that did not exist, and the older forms a string value and
    // a plain copy still have (no valuetype, data, existed or mirror).
    const std::string written =
        "<RESTOREINFO version=\"1.0.0.0\">\r\n"
        "  <SECTIONS>\r\n"
        "    <SECTION name=\"core\" version=\"1.2\" />\r\n"
        "    <SECTION name=\"\xC3\xA9&amp;x\" version=\"0.9\" />\r\n"
        "  </SECTIONS>\r\n"
        "  <ACTIONS>\r\n"
        "    <ACTION type=\"copy\" old=\"/rb/app/a b.dll\" new=\"/app/a b.dll\" />\r\n"
        "    <ACTION type=\"copy\" old=\"/rb/app/plugins\" new=\"/app/plugins\" mirror=\"true\" "
        "/>\r\n"
        "    <ACTION type=\"delete\" location=\"/app/new &amp; &lt;odd&gt; "
        "&quot;name&quot;&#13;&#10;&#9;'\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\S\\Text\" value=\"a'b\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\S\\Num\" value=\"7\" "
        "valuetype=\"dword\" data=\"07000000\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\S\\Bin\" value=\"00ff\" "
        "valuetype=\"binary\" data=\"00ff\" />\r\n"
        "    <ACTION type=\"registry\" key=\"HKEY_CURRENT_USER\\S\\Gone\" value=\"\" "
        "existed=\"false\" />\r\n"
        "    <ACTION type=\"unregister\" file=\"/app/c.so\" />\r\n"
        "  </ACTIONS>\r\n"
        "</RESTOREINFO>";
    TempDir dir;
    dir.Write("restoreinfo.xml", "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(written));
    CRestoreInfo info;
    ASSERT_TRUE(info.LoadRestoreInfo(P(dir, "restoreinfo.xml")));
    EXPECT_EQ(info.Version(), "1.0.0.0");
    EXPECT_EQ(info.Sections(), (std::vector<std::pair<std::string, std::string>>{
                                   {"core", "1.2"}, {"\xC3\xA9&x", "0.9"}}));
    ASSERT_EQ(info.Count(), 8);
    // This lambda returns a copy of the record, while the one below names a reference as its
    // return type; both serve for reading fields.
    auto copy = [&](int i) { return dynamic_cast<const CRestoreActionCopy&>(info.Action(i)); };
    auto reg = [&](int i) -> const CRestoreActionRegistry& {
        return dynamic_cast<const CRestoreActionRegistry&>(info.Action(i));
    };
    EXPECT_EQ(copy(0).from, "/rb/app/a b.dll");
    EXPECT_FALSE(copy(0).mirror);
    EXPECT_TRUE(copy(1).mirror);
    // The references &#13;, &#10; and &#9; become CR, LF and tab, while the apostrophe stands
    // unescaped in the file.
    EXPECT_EQ(dynamic_cast<const CRestoreActionDelete&>(info.Action(2)).path,
              "/app/new & <odd> \"name\"\r\n\t'");
    EXPECT_EQ(reg(3).previous, RegValue::FromString("a'b"));
    // The data attribute holds the number's bytes in hex, lowest first: 07000000 is 7.
    EXPECT_EQ(reg(4).previous, RegValue::FromDword(7));
    EXPECT_EQ(reg(5).previous, RegValue::FromBinary(std::string("\0\xff", 2)));
    EXPECT_FALSE(reg(6).existed);
    EXPECT_EQ(dynamic_cast<const CRestoreActionUnregister&>(info.Action(7)).path, "/app/c.so");
    EXPECT_EQ(info.Compose(), written) << "the file saves back byte for byte";
}

// Rejecting unquoted values matters because a path would end at its first space: location=/app/My
// Documents could be read as /app/My, and a rollback would then delete the wrong folder.
TEST(RestoreInfoTest, UnquotedValuesAreRefusedAndDuplicatesTakeTheFirst) {
    // One row per input form. firstLine gives both the expected outcome and, for accepted input,
    // the normalised text of the record.
    struct Case {
        const char* what;
        std::string restoreInfo;  // the start tag
        std::string element;      // inside SECTIONS or ACTIONS
        bool inSections;
        const char* firstLine;  // of the one record loaded; nullptr: refused
    } cases[] = {
        {"a path cut at its space", "<RESTOREINFO version=\"1\">",
         "<ACTION type=\"delete\" location=/app/My Documents />", false, nullptr},
        {"an unquoted type", "<RESTOREINFO version=\"1\">",
         "<ACTION type=copy old=\"a\" new=\"b\" />", false, nullptr},
        {"an attribute without a value", "<RESTOREINFO version=\"1\">",
         "<ACTION type=\"copy\" old=\"a\" new=\"b\" mirror />", false, nullptr},
        {"an unquoted section name", "<RESTOREINFO version=\"1\">",
         "<SECTION name=core version=\"1\" />", true, nullptr},
        {"an unquoted version", "<RESTOREINFO version=1>",
         "<ACTION type=\"delete\" location=\"/x\" />", false, nullptr},
        {"single quotes", "<RESTOREINFO version='1'>", "<ACTION type='delete' location='/x' />",
         false, "<ACTION type=\"delete\" location=\"/x\" />"},
        {"a duplicate value", "<RESTOREINFO version=\"1\">",
         "<ACTION type=\"delete\" location=\"/first\" location=\"/second\" />", false,
         "<ACTION type=\"delete\" location=\"/first\" />"},
        {"a duplicate type", "<RESTOREINFO version=\"1\">",
         "<ACTION type=\"copy\" type=\"delete\" old=\"a\" new=\"b\" location=\"/x\" />", false,
         "<ACTION type=\"copy\" old=\"a\" new=\"b\" />"},
    };
    for (const Case& c : cases) {
        // The element goes into one of the two blocks, and a plain unregister record follows in
        // every case. It shows that a bad element refuses the whole file, not just itself, and
        // that reading goes on after an accepted one.
        const std::string text =
            c.restoreInfo + "<SECTIONS>" + (c.inSections ? c.element : "") +
            "</SECTIONS><ACTIONS>" + (c.inSections ? "" : c.element) +
            "<ACTION type=\"unregister\" file=\"/y\" /></ACTIONS></RESTOREINFO>";
        CRestoreInfo info;
        // Loads a good file first, so that a refused load has a version and a record to clear.
        ASSERT_TRUE(info.LoadFromText(
            "<RESTOREINFO version=\"0\"><ACTIONS><ACTION type=\"delete\" location=\"/old\" />"
            "</ACTIONS></RESTOREINFO>"));
        const bool loaded = info.LoadFromText(text);
        EXPECT_EQ(loaded, c.firstLine != nullptr) << c.what;
        if (!loaded) {
            EXPECT_TRUE(info.Version().empty() && info.Sections().empty() && info.Count() == 0)
                << c.what << ": nothing of the file, nothing of before";
            continue;
        }
        EXPECT_EQ(info.Version(), "1") << c.what;
        // The case's own record and the unregister record; every accepted case has its element
        // among the actions.
        ASSERT_EQ(info.Count(), 2) << c.what;
        // Line() gives the record without indent and with double quotes, so single quotes come
        // back as double ones and the second of two equal attributes is gone.
        EXPECT_EQ(info.Action(0).Line(), c.firstLine) << c.what;
    }
}

TEST(RestoreInfoTest, RunListKeepsTheFirstRecordOfEachThing) {
    CRestoreActionList list;
    EXPECT_TRUE(list.Add(std::make_shared<CRestoreActionCopy>("/rb/a", "/a")));
    // Copies are told apart by their target alone. The first backup holds the state before the
    // update; a later one for "/a" may hold content the update already changed.
    EXPECT_FALSE(list.Add(std::make_shared<CRestoreActionCopy>("/rb/other", "/a")));
    EXPECT_TRUE(list.Add(std::make_shared<CRestoreActionDelete>("/b")));
    EXPECT_FALSE(list.Add(std::make_shared<CRestoreActionDelete>("/b")));
    EXPECT_TRUE(list.Add(CRestoreActionRegistry::Missing("HKEY_CURRENT_USER\\S\\V")));
    // Registry paths are compared without regard to case. Had this record won, a rollback would
    // write "mid" instead of removing a value that was not there at the start.
    EXPECT_FALSE(list.Add(std::make_shared<CRestoreActionRegistry>("hkey_current_user\\s\\v",
                                                                   RegValue::FromString("mid"))));
    EXPECT_TRUE(list.Add(std::make_shared<CRestoreActionUnregister>("/c")));
    EXPECT_EQ(list.Count(), 4);
}

}  // namespace
}  // namespace kivora::test
