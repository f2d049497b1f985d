// The notifier's rich-text label: what its mark-up turns into, read back
// from the document it builds, and the colours it understands.
#include "ui/XHTMLStatic.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <string>
#include <vector>

#include "tests/ui/DialogWatcher.h"
#include "ui/XNamedColors.h"

namespace kivora::test {
namespace {

// One run of text with the properties the tags set.
struct Run {
    std::string text;
    std::string style;  // "b", "i", "u", "s", "sub", "sup", "code", "a:<href>", "fg:#rrggbb"
};

// The words come out in the order tested here, not in the order of the tags, so bold italic text
// reads "b i" however it was nested. The expected strings below depend on that order.
std::string StyleOf(const QTextCharFormat& f) {
    std::string style;
    const auto add = [&style](const std::string& word) {
        style += (style.empty() ? "" : " ") + word;
    };
    if (f.fontWeight() >= QFont::Bold) {
        add("b");
    }
    if (f.fontItalic()) {
        add("i");
    }
    // A link's underline is left out, so a link reads as "a:<href>" without an extra "u".
    if (f.fontUnderline() && !f.isAnchor()) {
        add("u");
    }
    if (f.fontStrikeOut()) {
        add("s");
    }
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) {
        add("sub");
    } else if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) {
        add("sup");
    }
    // Without a font family set the variant holds nothing, the list is empty and no word is added.
    if (f.fontFamilies().toStringList().contains("Courier New")) {
        add("code");
    }
    if (f.isAnchor()) {
        // An anchor reports its target in place of its colour; a link's foreground never shows up
        // in the style.
        add("a:" + f.anchorHref().toStdString());
    } else if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        // hasProperty tells a colour set by a tag from the default brush. That keeps plain text
        // apart from text made black on purpose, which reads "fg:#000000".
        add("fg:" + f.foreground().color().name().toStdString());
    }
    if (f.hasProperty(QTextFormat::BackgroundBrush)) {
        add("bg:" + f.background().color().name().toStdString());
    }
    return style;
}

// The document's runs; a block boundary reads as "|".
std::vector<Run> Runs(const QString& markup) {
    QTextDocument document;
    CXHTMLStatic::Fill(document, markup, QFont("DejaVu Sans", 9));
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Only the boundary is recorded, and an empty block adds no run of its own. "above<hr
        // size=3>below" makes three blocks with the middle one empty, hence the two bars side by
        // side.
        if (block != document.begin()) {
            runs.push_back({"|", ""});
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text = fragment.text();
            // A line break inside a block is the character U+2028, which would be invisible in a
            // failure message.
            text.replace(QChar::LineSeparator, "<LS>");
            runs.push_back({text.toStdString(), StyleOf(fragment.charFormat())});
        }
    }
    return runs;
}

std::string Show(const std::vector<Run>& runs) {
    std::string out;
    for (const Run& run : runs) {
        out += "[" + run.text + (run.style.empty() ? "" : "{" + run.style + "}") + "]";
    }
    return out;
}

class XHTMLStaticTest : public ::testing::Test {
  protected:
    // Runs ahead of each test, because the tests create a QFont and Qt wants its GUI application
    // in place before that.
    void SetUp() override { EnsureGui(); }
};

TEST_F(XHTMLStaticTest, MarkUpBecomesFormattedRunsAndAnythingElseStaysText) {
    // Neighbouring text with equal formats counts as one run. The two badly named colours both
    // turn black, so "x" and "y" are expected together as "[xy{fg:#000000}]".
    const struct {
        const char* markup;
        const char* runs;
    } cases[] = {
        // Entities first, "&amp;" before "&lt;".
        {"&amp;lt; &copy;&euro;&trade;&nbsp;", "[< ©€™\u00a0]"},
        {"a<b>bold</B>c", "[a][bold{b}][c]"},
        {"<i>i</i><U>u</U><strike>s</STRIKE>", "[i{i}][u{u}][s{s}]"},
        {"H<sub>2</sub>O x<SUP>2</SUP>", "[H][2{sub}][O x][2{sup}]"},
        {"<code>int</code>", "[int{code}]"},
        {"<b><i>both</i></b>", "[both{b i}]"},
        {"<font color=red>r</font><FONT COLOR=\"#00ff00\">g</FONT><font color='0,0,255'>b</font>",
         "[r{fg:#ff0000}][g{fg:#00ff00}][b{fg:#0000ff}]"},
        {"<font color=DarkSlateGray bgcolor=yellow>n</font>", "[n{fg:#2f4f4f bg:#ffff00}]"},
        {"<font color=nosuch>x</font><font color=#12345>y</font>", "[xy{fg:#000000}]"},
        {"<font color=red>r<font color=blue>b</font>r</font>n",
         "[r{fg:#ff0000}][b{fg:#0000ff}][r{fg:#ff0000}][n]"},
        {"see <A HREF=\"http://example.invalid/\">site</A>.",
         "[see ][site{a:http://example.invalid/}][.]"},
        {"one<br>two\r\nthree\nfour", "[one<LS>two<LS>three<LS>four]"},
        {"above<hr size=3>below", "[above][|][|][below]"},
        // What the label does not know is shown as it was written.
        {"<img src=x.png> <script>alert(1)</script>",
         "[<img src=x.png> <script>alert(1)</script>]"},
        {"<B unterminated", "[<B unterminated]"},
        {"a < b > c", "[a < b > c]"},
        {"<>x</>", "[<>x</>]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(Runs(c.markup)), c.runs) << c.markup;
    }
}

TEST_F(XHTMLStaticTest, BigAndSmallChangeTheSizeUntilTheirEndTags) {
    QTextDocument document;
    CXHTMLStatic::Fill(document, "n<big>B</big>n<small>s</small>n", QFont("DejaVu Sans", 10));
    std::vector<double> sizes;
    // Only the first block is walked, which is enough because this mark-up has no block break.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        sizes.push_back(it.fragment().charFormat().fontPointSize());
    }
    // Has to be an ASSERT: the lines below index the vector and must not run with fewer than five
    // sizes.
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[0], 10);
    // Only the direction of the change is checked, so the size steps can be altered without
    // touching this test.
    EXPECT_GT(sizes[1], 10);
    EXPECT_EQ(sizes[2], 10);
    EXPECT_LT(sizes[3], 10);
    EXPECT_EQ(sizes[4], 10);
}

TEST_F(XHTMLStaticTest, ApplicationLinksDoNothing) {
    // The targets cover a quoted one, a lower-case prefix and an empty string; OpenLink has to
    // return false for each.
    for (const char* target : {"APP:about", "\"APP:close\"", "app:lower", ""}) {
        EXPECT_FALSE(CXHTMLStatic::OpenLink(target)) << target;
    }
}

TEST_F(XHTMLStaticTest, ColoursAreTriplesSevenCharacterHexOrNamesElseBlack) {
    // The hex rows pin the length: "#ff8000" has seven characters and is read, while six or eight
    // characters give black. A triple may have blanks around its numbers, but 300, a negative
    // number or a missing third part makes the whole text black.
    const struct {
        const char* text;
        QColor colour;
    } cases[] = {
        {"AliceBlue", QColor(0xF0, 0xF8, 0xFF)},
        {"yellowgreen", QColor(0x9A, 0xCD, 0x32)},
        {"FUCHSIA", QColor(255, 0, 255)},
        {"255,128,0", QColor(255, 128, 0)},
        {" 1, 2 ,3 ", QColor(1, 2, 3)},
        {"#FF8000", QColor(255, 128, 0)},
        {"#ff8000", QColor(255, 128, 0)},
        {"#ff800", Qt::black},
        {"#ff80000", Qt::black},
        {"#gg0000", Qt::black},
        {"300,0,0", Qt::black},
        {"1,2", Qt::black},
        {"-1,2,3", Qt::black},
        {"", Qt::black},
        {"RebeccaPurple", Qt::black},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CXNamedColors::Parse(c.text), c.colour) << c.text;
    }
}

}  // namespace
}  // namespace kivora::test
