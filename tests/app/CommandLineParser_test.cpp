/*
 * Runs the updater's registered options through the parser, with one table of lines that must
 * parse and one of lines that must be refused. Each parse uses a fresh parser and registers the
 * options first, since the registered names decide whether a word is known, takes a value or needs
 * a certain type. Good rows look up one option's value; bad rows compare the exception's message
 * and check that no entries stay behind.
 */
#include "app/CommandLineParser.h"

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/ParameterExceptions.h"

namespace kivora {
namespace {

// An exception from Parse passes through to the caller, which the EXPECT_THROW checks below depend
// on.
CCommandLineParser Parsed(const std::string& line) {
    CCommandLineParser parser;
    CCommandLine::RegisterOptions(parser);
    parser.Parse(line);
    return parser;
}

struct GoodCase {
    const char* line;
    const char* option;
    const char* value;
};

// googletest finds this by argument-dependent lookup and prints the line for a failed row instead
// of the struct's raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.line;
}

class ParsesValue : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParsesValue, GivesTheExpectedValue) {
    const GoodCase& c = GetParam();
    auto value = Parsed(c.line).Value(c.option);
    // Stops here for a missing option, because the next line dereferences the optional. An option
    // given without a value, like -restore, is present with an empty string.
    ASSERT_TRUE(value.has_value()) << c.line;
    EXPECT_EQ(*value, c.value) << c.line;
}

// A value may touch its name (-modesilent), start with a dash (-1), or run to the end of the line
// when its quote is never closed. Backslashes before a quote pair up: three give one backslash and
// a literal quote, two give one backslash and the quote then closes the value.
INSTANTIATE_TEST_SUITE_P(
    Table, ParsesValue,
    ::testing::Values(
        GoodCase{R"(-appname "My App")", "-appname", "My App"},
        GoodCase{R"(-appname "My App -mode hidden)", "-appname", "My App -mode hidden"},
        GoodCase{"-APPNAME x", "-appname", "x"}, GoodCase{"  -appname   x  ", "-appname", "x"},
        GoodCase{"-modesilent", "-mode", "silent"}, GoodCase{"-appversion -1", "-appversion", "-1"},
        GoodCase{"-timeout 0", "-timeout", "0"}, GoodCase{"-timeout 12abc", "-timeout", "12abc"},
        GoodCase{"-checkconnection YES", "-checkconnection", "YES"},
        GoodCase{"-checkconnection 1", "-checkconnection", "1"},
        GoodCase{"-restore -appname a", "-appname", "a"},
        GoodCase{"-restore -appname a", "-restore", ""},
        GoodCase{R"(-updatefile "http://h/x y.xml")", "-updatefile", "http://h/x y.xml"},
        // Inside quotes, backslashes escape only before a quote.
        GoodCase{R"(-appname "a \"b\" c")", "-appname", R"(a "b" c)"},
        GoodCase{R"(-appname "C:\dir\")", "-appname", R"(C:\dir")"},
        GoodCase{R"(-appname "C:\dir\\")", "-appname", R"(C:\dir\)"},
        GoodCase{R"(-appname "\\server\share")", "-appname", R"(\\server\share)"},
        GoodCase{R"(-appname "a\\\"b" -mode x)", "-appname", R"(a\"b)"},
        GoodCase{R"(-appname "\"quoted\"")", "-appname", R"("quoted")"},
        GoodCase{R"(-appname "ends \")", "-appname", R"(ends ")"},
        GoodCase{R"(-appname x\"y)", "-appname", R"(x\"y)"}));

struct BadCase {
    const char* line;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.line;
}

class RejectsLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(RejectsLine, ThrowsWithItsMessage) {
    const BadCase& c = GetParam();
    // Declared outside the try block so that its entries can still be counted after the throw.
    CCommandLineParser parser;
    CCommandLine::RegisterOptions(parser);
    try {
        parser.Parse(c.line);
        // FAIL returns from the test, so the count below is checked only after an exception.
        FAIL() << "no exception for: " << c.line;
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.message) << c.line;
    }
    EXPECT_EQ(parser.EntryCount(), 0u) << "a failed parse leaves no entries";
}

// Names match in any case, so -appname and -AppName count as a repeat. -log takes no value, so
// -logfoo is an unknown word, while -modesilent parses.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectsLine,
    ::testing::Values(BadCase{"-appname x -AppName y", "Parameters are used twice"},
                      BadCase{"-restore -RESTORE", "Parameters are used twice"},
                      BadCase{"-logfoo", "Unknown parameters are used"},
                      BadCase{"appname x", "Unknown parameters are used"},
                      BadCase{"-mode", "Value was expected, but none was given"},
                      BadCase{R"(-mode """")", "Value was expected, but none was given"},
                      BadCase{"-timeout abc", "Wrong parameter type is used"},
                      BadCase{"-checkconnection maybe", "Wrong parameter type is used"}));

TEST(CommandLineParserTest, EmptyLineHasNoEntries) {
    EXPECT_EQ(Parsed("").EntryCount(), 0u);
    EXPECT_EQ(Parsed("    ").EntryCount(), 0u);
}

TEST(CommandLineParserTest, EntriesKeepCommandLineOrderAndRegisteredNames) {
    auto parser = Parsed("-MODE hidden -AppName x -service");
    ASSERT_EQ(parser.EntryCount(), 3u);
    EXPECT_EQ(parser.EntryAt(0).name, "-mode");
    EXPECT_EQ(parser.EntryAt(1).name, "-appname");
    EXPECT_EQ(parser.EntryAt(2).name, "-service");
}

TEST(CommandLineParserTest, ExceptionsDeriveFromTheStandardException) {
    EXPECT_THROW(Parsed("-timeout abc"), WrongTypeException);
    EXPECT_THROW(Parsed("-x"), UnknownParameterException);
    EXPECT_THROW(Parsed("-mode"), ValueExpectedException);
    EXPECT_THROW(Parsed("-log -log"), DoubleParametersException);
}

}  // namespace
}  // namespace kivora
