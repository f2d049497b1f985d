
/*
 * Tests CXmlDoc from three sides: what indexing a text reports, how a cursor reads the result, and
 * how edits change text and index together. SetDocument can return false and still leave a usable
 * index, with the first problem in ErrorText. Reading follows an order: FindElement makes an
 * element current, EnterElement moves to its children, LeaveElement makes the parent current
 * again, and the getters answer for the current element. Searches run forward, so a test that goes
 * back calls RestartSearch first.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/XmlDoc.h"
#include "tests/support/TempDir.h"

namespace kivora {
namespace {

// One text with the result SetDocument must return for it and the exact ErrorText, which is empty
// when nothing is wrong.
struct IndexCase {
    const char* text;
    bool clean;
    const char* error;
};

class XmlIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(XmlIndexTest, ReportsFirstProblem) {
    CXmlDoc doc;
    EXPECT_EQ(doc.SetDocument(GetParam().text), GetParam().clean);
    EXPECT_EQ(doc.ErrorText(), GetParam().error);
}

// Offsets count from zero. In "<A>x</B></A>" the stray end tag is reported at 4, the place of its
// "<", while the mismatch in "<A><B></A>" is reported at 7, the place of the slash. Where a text
// has several problems only one is reported: in "<A><B b='>" A has no end either, but the open tag
// at 3 is named. The quote there keeps the ">" from closing the tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlIndexTest,
    testing::Values(
        IndexCase{"", false, "Empty document"}, IndexCase{"  \r\n ", false, "No root element"},
        IndexCase{"<?xml version=\"1.0\"?>", false, "No root element"},
        IndexCase{"<?xml version=\"1.0\"?>\r\n<A><B/><!-- c --><![CDATA[<x>]]></A>\r\n", true, ""},
        IndexCase{"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", true, ""},
        IndexCase{"<A/><B/>", false, "Root element has sibling"},
        IndexCase{"<A><B></A>", false,
                  "End tag 'A' at offset 7 does not match start tag 'B' at offset 3"},
        IndexCase{"<A>x</B></A>", false, "No start tag for end tag 'B' at offset 4"},
        IndexCase{"<A>", false, "Element 'A' at offset 0 not ended"},
        IndexCase{"<A><1/></A>", false, "Incorrect tag name character at offset 3"},
        IndexCase{"<A><!x></A>", false, "Incorrect ! tag at offset 3"},
        IndexCase{"<A><!-x></A>", false, "Incorrect comment tag at offset 3"},
        IndexCase{"<A><![x></A>", false, "Incorrect tag at offset 3"},
        IndexCase{"<A><B b='>", false, "Element tag at offset 3 unterminated"},
        // A document without any element only says so.
        IndexCase{"<A b='>", false, "No root element"},
        IndexCase{"<A></A", false, "Element end tag at offset 3 unterminated"},
        IndexCase{"<A><![CDATA[x", false, "CDATA Section at offset 3 unterminated"},
        IndexCase{"<A><?pi", false, "Processing instruction at offset 3 unterminated"},
        IndexCase{"<A><!-- x", false, "Comment at offset 3 unterminated"},
        IndexCase{"<a/><!DOCTYPE a [<!ELEMENT a ANY>]", false, "Doctype at offset 4 unterminated"},
        IndexCase{"<A/><", false, "tag at offset 4 unterminated"}));

// B has no end tag, so it is indexed as empty and what followed it becomes its siblings. The text
// itself is not repaired, which is why A's raw content still shows B's bare start tag at the end.
TEST(XmlDocTest, UnendedElementBecomesEmptyAndItsChildrenMoveUp) {
    CXmlDoc doc;
    doc.SetDocument("<A><B><C/>t<D></D></A>");
    ASSERT_TRUE(doc.FindElement("A"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.FindElement("B"));
    EXPECT_EQ(doc.GetRawContent(), "");
    EXPECT_FALSE(doc.EnterElement() && doc.FindElement("C"));
    // An empty element can be entered, so this steps back from inside B to the children of A. If
    // nothing had been entered, it would go up to the top level and the search for C below would
    // fail.
    doc.LeaveElement();
    // C and D now follow B as children of A.
    doc.RestartSearch();
    EXPECT_TRUE(doc.FindElement("C"));
    EXPECT_TRUE(doc.FindElement("D"));
    EXPECT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetRawContent(), "<B><C/>t<D></D>");
}

// The index passes over "</B>" and lets A run on to its own end tag. Raw content is the text
// between A's two tags, so the stray tag is part of it.
TEST(XmlDocTest, IgnoredEndTagStaysInRawContent) {
    CXmlDoc doc;
    doc.SetDocument("<A>x</B></A>");
    ASSERT_TRUE(doc.FindElement("A"));
    EXPECT_EQ(doc.GetRawContent(), "x</B>");
}

// A second root makes SetDocument return false, but indexing goes on past it, so the failure alone
// does not mean that elements are missing.
TEST(XmlDocTest, TwoTopLevelElementsCanBothBeFound) {
    CXmlDoc doc;
    EXPECT_FALSE(doc.SetDocument("<A/>\r\n<B>b</B>"));
    EXPECT_TRUE(doc.FindElement("A"));
    EXPECT_TRUE(doc.FindElement("B"));
    EXPECT_EQ(doc.GetRawContent(), "b");
}

TEST(XmlDocTest, NamesMatchExactlyAndSearchesMoveForward) {
    CXmlDoc doc;
    doc.SetDocument("<R><FILES/><file/><FILE n='1'/><X/><FILE n='2'/></R>");
    ASSERT_TRUE(doc.FindElement("R"));
    doc.EnterElement();
    // Passes over FILES and file, because neither a longer name nor another case is a match.
    ASSERT_TRUE(doc.FindElement("FILE"));
    EXPECT_EQ(doc.GetAttribute("n"), "1");
    ASSERT_TRUE(doc.FindElement("FILE"));
    EXPECT_EQ(doc.GetAttribute("n"), "2");
    EXPECT_FALSE(doc.FindElement("FILE"));
    EXPECT_EQ(doc.GetAttribute("n"), "2");  // a failed search leaves the cursor
    EXPECT_FALSE(doc.FindElement("X"));     // X lies before the cursor
    // Puts the cursor back before the first child of R; the level stays the same.
    doc.RestartSearch();
    EXPECT_TRUE(doc.FindElement("X"));
    EXPECT_FALSE(doc.FindElement("FIL"));
    EXPECT_TRUE(doc.LeaveElement());
    EXPECT_EQ(doc.GetName(), "R");
    // R stands at the top level, so there is no parent left to return to.
    EXPECT_FALSE(doc.LeaveElement());
}

// No element is current after SetDocument, so even the attribute of the only element reads as
// empty until FindElement has succeeded.
TEST(XmlDocTest, ValuesOutsideAnElementAreEmpty) {
    CXmlDoc doc;
    doc.SetDocument("<A v='1'>x</A>");
    EXPECT_EQ(doc.GetAttribute("v"), "");
    EXPECT_EQ(doc.GetRawContent(), "");
    EXPECT_FALSE(doc.EnterElement());
}

// A reference that cannot be decoded stays as written: "&#0;", the unknown "&foo;" and "&lt"
// without its semicolon. "&#x10041;" gives "A", whose code 0x41 is the low sixteen bits of that
// number. An attribute without a value returns its own name, and a missing one returns an empty
// string. Names are case-sensitive, so "A" does not find "a".
TEST(XmlDocTest, AttributesAndEntities) {
    CXmlDoc doc;
    doc.SetDocument(
        "<X a=1 b='2' c=\"3\" d = \"a &amp; b\" flag e='&#65;&#x41;&#0;&foo;&lt' f=\"x>y\" "
        "g='&#x10041;&#12345678;'/>");
    ASSERT_TRUE(doc.FindElement("X"));
    const std::pair<const char*, const char*> cases[] = {
        {"a", "1"},       {"b", "2"},
        {"c", "3"},       {"d", "a & b"},
        {"flag", "flag"}, {"e", "AA&#0;&foo;&lt"},
        {"f", "x>y"},     {"g", "A&#12345678;"},
        {"missing", ""},  {"A", ""},
    };
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(doc.GetAttribute(name), value) << name;
    }
}

// An element without attributes counts as quoted, since none breaks the rule. The result of
// SetDocument is not checked because some texts are faulty: in "<X a=1/>" the slash belongs to the
// value, which leaves X without an end, but it can still be found.
TEST(XmlDocTest, TellsWhetherEveryAttributeIsQuoted) {
    const std::pair<const char*, bool> cases[] = {
        {"<X/>", true},
        {"<X a=\"1\" b='2'/>", true},
        {"<X a = \"1\" >t</X>", true},
        {"<X a=\"\"/>", true},
        {"<X a=1/>", false},
        {"<X flag/>", false},
        {"<X a=\"1\" b=2/>", false},
        {"<X a=\"1\" b=/>", false},
    };
    for (const auto& [text, quoted] : cases) {
        CXmlDoc doc;
        doc.SetDocument(text);
        EXPECT_FALSE(doc.AttributesQuoted()) << "no current element";
        ASSERT_TRUE(doc.FindElement("X")) << text;
        EXPECT_EQ(doc.AttributesQuoted(), quoted) << text;
    }
}

TEST(XmlDocTest, RawAndTextContent) {
    CXmlDoc doc;
    doc.SetDocument(
        "<R><N>a &amp; b</N><T>\r\n  <!-- c --> x &lt; y <![CDATA[&amp;<b>]]><?p?>\r\n</T>"
        "<P><C/></P><E/></R>");
    ASSERT_TRUE(doc.FindElement("R") && doc.EnterElement());
    ASSERT_TRUE(doc.FindElement("N"));
    EXPECT_EQ(doc.GetRawContent(), "a &amp; b");
    EXPECT_EQ(doc.GetTextContent(), "a & b");
    ASSERT_TRUE(doc.FindElement("T"));
    // The runs before the comment and after the processing instruction hold only white space and
    // are dropped, while the spaces around "x < y" stay. Entities are decoded in plain text but
    // not in the CDATA section, so its "&amp;" survives.
    EXPECT_EQ(doc.GetTextContent(), " x < y &amp;<b>");
    ASSERT_TRUE(doc.FindElement("P"));
    EXPECT_EQ(doc.GetTextContent(), "");
    EXPECT_EQ(doc.GetRawContent(), "<C/>");
    ASSERT_TRUE(doc.FindElement("E"));
    EXPECT_EQ(doc.GetRawContent(), "");
}

// The unquoted value runs up to the ">", so "<A a=x/>" is a start tag and B becomes A's content.
TEST(XmlDocTest, SlashInUnquotedValueDoesNotCloseTheElement) {
    CXmlDoc doc;
    doc.SetDocument("<R><A a=x/><B/></A></R>");
    ASSERT_TRUE(doc.FindElement("R") && doc.EnterElement() && doc.FindElement("A"));
    EXPECT_EQ(doc.GetAttribute("a"), "x/");
    EXPECT_EQ(doc.GetRawContent(), "<B/>");
}

TEST(XmlDocTest, OffsetsAreUtf16CodeUnits) {
    CXmlDoc doc;
    // U+1F600 is two code units, "ä" one.
    doc.SetDocument("<A>\xF0\x9F\x98\x80\xC3\xA4</B></A>");
    // "<A>" takes units 0 to 2, the first character 3 and 4, the second 5, which puts "</B>" at 6.
    // Counted in UTF-8 bytes it would be 9.
    EXPECT_EQ(doc.ErrorText(), "No start tag for end tag 'B' at offset 6");
    ASSERT_TRUE(doc.FindElement("A"));
    EXPECT_EQ(doc.RecordAt(1).start, 0);
    // The stray end tag counts towards A's length: 3 + 2 + 1 + 4 + 4 = 14.
    EXPECT_EQ(doc.RecordAt(1).length, 14);
}

TEST(XmlDocTest, BuildsTheSectionsFileByteForByte) {
    test::TempDir dir;
    CXmlDoc doc;
    doc.SetDocument("<?xml version=\"1.0\" ?>");
    // AppendElement makes the new element current, so EnterElement and SetAttribute can follow
    // without a search.
    ASSERT_TRUE(doc.AppendElement("SECTIONS"));
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.AppendElement("SECTION"));
    ASSERT_TRUE(doc.SetAttribute("name", "Core"));
    ASSERT_TRUE(doc.SetAttribute("version", "1.2"));
    // The first SECTION was never entered, so this one is added after it at the same level.
    ASSERT_TRUE(doc.AppendElement("SECTION"));
    ASSERT_TRUE(doc.SetAttribute("name", "Docs"));
    ASSERT_TRUE(doc.SetAttribute("version", "1.0"));
    const std::string expected =
        "<?xml version=\"1.0\" ?><SECTIONS>\r\n<SECTION name=\"Core\" version=\"1.2\"/>\r\n"
        "<SECTION name=\"Docs\" version=\"1.0\"/>\r\n</SECTIONS>\r\n";
    EXPECT_EQ(doc.Text(), expected);
    ASSERT_TRUE(doc.SaveToFile((dir / "sections.xml").string()));
    EXPECT_EQ(test::TempDir::Read(dir / "sections.xml"), expected);

    // The built index agrees with a fresh indexing of the same text.
    CXmlDoc fresh;
    EXPECT_TRUE(fresh.SetDocument(doc.Text()));
    ASSERT_EQ(fresh.RecordCount(), doc.RecordCount());
    // Starts at 1 because record 0 stands for the whole document and not for an element. The
    // counts were asserted equal first, so each index is valid in both documents.
    for (int32_t i = 1; i < doc.RecordCount(); ++i) {
        EXPECT_EQ(fresh.RecordAt(i).start, doc.RecordAt(i).start) << i;
        EXPECT_EQ(fresh.RecordAt(i).length, doc.RecordAt(i).length) << i;
        EXPECT_EQ(fresh.RecordAt(i).startTagLength, doc.RecordAt(i).startTagLength) << i;
        EXPECT_EQ(fresh.RecordAt(i).endTagLength, doc.RecordAt(i).endTagLength) << i;
        EXPECT_EQ(fresh.RecordAt(i).flags, doc.RecordAt(i).flags) << i;
    }
    EXPECT_TRUE(doc.LeaveElement());
    // SECTIONS is current after LeaveElement, and a forward search would begin behind it and miss
    // it.
    doc.RestartSearch();
    ASSERT_TRUE(doc.FindElement("SECTIONS") && doc.EnterElement());
    ASSERT_TRUE(doc.FindElement("SECTION") && doc.FindElement("SECTION"));
    EXPECT_EQ(doc.GetAttribute("name"), "Docs");
}

// Each edit must also shift the records behind it. Q is found, changed and read after P has grown
// in front of it, so a stale offset would show up as wrong text.
TEST(XmlDocTest, BuildingEditsExistingTextInPlace) {
    CXmlDoc doc;
    doc.SetDocument("<R><P></P><Q a='1' b=x c>t</Q></R>");
    ASSERT_TRUE(doc.FindElement("R") && doc.EnterElement() && doc.FindElement("P"));
    ASSERT_TRUE(doc.EnterElement() && doc.AppendElement("C"));
    ASSERT_TRUE(doc.SetAttribute("v", "<&>\"'"));
    ASSERT_TRUE(doc.LeaveElement() && doc.FindElement("Q"));
    // The three attributes start out single-quoted, unquoted and without a value. Each is
    // rewritten in its place with double quotes, and the order is kept.
    ASSERT_TRUE(doc.SetAttribute("a", "2"));
    ASSERT_TRUE(doc.SetAttribute("b", "y"));
    ASSERT_TRUE(doc.SetAttribute("c", "z"));
    EXPECT_EQ(doc.Text(),
              "<R><P>\r\n<C v=\"&lt;&amp;&gt;&quot;&apos;\"/>\r\n</P>"
              "<Q a=\"2\" b=\"y\" c=\"z\">t</Q></R>");
    EXPECT_EQ(doc.GetRawContent(), "t");
    EXPECT_EQ(doc.GetAttribute("c"), "z");
    doc.RestartSearch();
    ASSERT_TRUE(doc.FindElement("P") && doc.EnterElement() && doc.FindElement("C"));
    EXPECT_EQ(doc.GetAttribute("v"), "<&>\"'");
}

// The path of an existing folder cannot be written as a file. A document that was never filled
// saves successfully as a file of no bytes.
TEST(XmlDocTest, SaveFailsForAFolder) {
    test::TempDir dir;
    CXmlDoc doc;
    EXPECT_FALSE(doc.SaveToFile(dir.str()));
    EXPECT_TRUE(doc.SaveToFile((dir / "empty.xml").string()));
    EXPECT_EQ(test::TempDir::Read(dir / "empty.xml"), "");
}

// Inputs that once cost quadratic time or deep recursion index quickly.
TEST(XmlDocTest, HostileShapesStayLinear) {
    std::string deep;
    for (int i = 0; i < 70000; ++i) {
        deep += "<a>";
    }
    std::string stray(300000, ' ');
    for (size_t i = 0; i + 4 <= stray.size(); i += 4) {
        stray.replace(i, 4, "</b>");
    }
    CXmlDoc doc;
    // The first stray tag follows "<r>" and 60000 start tags, at 3 + 180000 = 180003. There are
    // 75000 stray tags, so looking through all open elements for each would take some 4.5 billion
    // steps. 60000 levels stay below the depth limit tested next.
    EXPECT_FALSE(doc.SetDocument("<r>" + deep.substr(0, 3 * 60000) + stray + "</r>"));
    EXPECT_EQ(doc.ErrorText(), "No start tag for end tag 'b' at offset 180003");
    std::string closers;
    for (int i = 0; i < 70000; ++i) {
        closers += "</a>";
    }
    EXPECT_FALSE(doc.SetDocument(deep + closers));
    EXPECT_EQ(doc.ErrorText(), "Element at offset 196608 nested too deeply");
    // The limit is 65536 nested elements: the next one starts at 65536 * 3 = 196608 and is
    // refused. Record 0 brings the count to 65537. The flags of the deepest element hold 65535,
    // the number of elements around it.
    EXPECT_EQ(doc.RecordCount(), 65537);
    EXPECT_EQ(doc.RecordAt(65536).flags, 65535u);
    ASSERT_TRUE(doc.FindElement("a"));
    EXPECT_TRUE(doc.EnterElement() && doc.FindElement("a") && doc.EnterElement());
}

}  // namespace
}  // namespace kivora
