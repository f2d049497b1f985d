#include "ui/ModeTexts.h"

#include <gtest/gtest.h>

#include "core/Messages.h"
#include "core/Settings.h"
#include "lang/Language.h"

namespace kivora {
namespace {

TEST(ModeTextsTest, ItemNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b.dll (copy)", "b.dll"},
        {"/opt/x/y.so (register)", "y.so"},
        {"plain.txt", "plain.txt"},
        {"/opt/x/name (1).txt (unzip)", "name (1).txt"},
        {"", ""},
        {"dir/", ""},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(ModeTexts::ItemName(text), name) << text;
    }
}

TEST(ModeTextsTest, ErrorTextsByKind) {
    CLanguage::Instance().Clear();
    CSettings::Instance().Reset();
    CSettings::Instance().SetAppName("Demo");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_NODISKSPACE, 5242880, ""),
              "Insufficient diskspace! 5 mb needed");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_NODISKSPACE, 1048575, ""),
              "Insufficient diskspace! 0 mb needed");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_COPYFILE, 0, "/opt/a/b.bin (copy)"),
              "Can't copy file b.bin");
    EXPECT_EQ(ModeTexts::SilentError(ERROR_CLOSEAPP, 0, "Demo (x)"),
              "Demo (x) must be closed before installing the updates.\nPlease try again later");
    EXPECT_EQ(ModeTexts::SilentError(77, 0, "x"), ModeTexts::SilentError(ERROR_UNKNOWN, 0, "x"));

    const ErrorDialogText unknown = ModeTexts::ErrorDialog(ERROR_UNKNOWN, 0, "");
    EXPECT_TRUE(unknown.more.empty()) << "kind 0 has no more text";
    EXPECT_EQ(ModeTexts::ErrorDialog(-3, 0, "").caption, unknown.caption);
    const ErrorDialogText missing = ModeTexts::ErrorDialog(ERROR_FILENOTFOUND, 0, "/x/y.dat");
    EXPECT_EQ(missing.heading, "Error");
    EXPECT_NE(missing.explanation.find("y.dat"), std::string::npos);
    EXPECT_FALSE(missing.more.empty());
    EXPECT_EQ(missing.okText, "OK");
}

FetchSize Counted(int64_t bytes, int downloads, int unsized = 0, bool known = true) {
    FetchSize fetch;
    fetch.bytes = bytes;
    fetch.downloads = downloads;
    fetch.unsized = unsized;
    fetch.known = known;
    return fetch;
}

TEST(ModeTextsTest, DownloadSizeOnlyWhenEveryByteIsCounted) {
    CLanguage::Instance().Clear();
    const std::pair<FetchSize, const char*> cases[] = {
        {Counted(2'165'200, 20), "Download size: 2.1 MB"},
        {Counted(512, 1), "Download size: 1 kB"},
        {Counted(0, 0), ""},                     // nothing to fetch
        {Counted(2'165'200, 20, 1), ""},         // a download without a size
        {Counted(2'165'200, 20, 0, false), ""},  // no check counted it
    };
    for (const auto& [fetch, text] : cases) {
        EXPECT_EQ(ModeTexts::DownloadSize(fetch), text) << fetch.bytes;
    }
}

TEST(ModeTextsTest, Questions) {
    CLanguage::Instance().Clear();
    CSettings::Instance().SetAppName("Demo");
    ConfirmationText text;
    ASSERT_TRUE(ModeTexts::Question(QUESTION_REGISTERFILE, "/usr/lib/x.so", false, text));
    EXPECT_EQ(text.heading, "Confirmation required");
    EXPECT_NE(text.text.find("x.so"), std::string::npos);
    EXPECT_EQ(text.text.find("/usr/lib"), std::string::npos);
    ConfirmationText byUser;
    ConfirmationText asked;
    ASSERT_TRUE(ModeTexts::Question(QUESTION_CLOSEAPP, "Editor", true, byUser));
    ASSERT_TRUE(ModeTexts::Question(QUESTION_CLOSEAPP, "Editor", false, asked));
    EXPECT_NE(byUser.text, asked.text);
    EXPECT_FALSE(ModeTexts::Question(9, "x", false, text));
}

TEST(ModeTextsTest, ADownloadErrorNamesTheAddressAndTheReason) {
    const struct {
        int64_t kind;
        int64_t number;
        const char* address;
        const char* facts;  // the more text's start
    } cases[] = {
        {ERROR_COPYFILE, 404, "http://***@h/a.bin",
         "Address: http://***@h/a.bin\nReason: the server answered with HTTP status 404\n\n"},
        {ERROR_COPYFILE, REASON_REFUSED, "http://h/a.bin",
         "Address: http://h/a.bin\nReason: no connection to the server could be opened\n\n"},
        {ERROR_COPYFILE, REASON_TIMEOUT, "", "Reason: the server did not answer in time\n\n"},
        {ERROR_FILECORRUPT, REASON_HASH, "ftp://h/a.bin",
         "Address: ftp://h/a.bin\nReason: the file's checksum is not the published one\n\n"},
        {ERROR_COPYFILE, REASON_SIZE, "",
         "Reason: the file does not have the size the server announced\n\n"},
        {ERROR_COPYFILE, REASON_DISKFULL, "", "Reason: the disk is full\n\n"},
        {ERROR_FILENOTFOUND, 404, "http://h/gone.bin",
         "Address: http://h/gone.bin\nReason: the server answered with HTTP status 404\n\n"},
        {ERROR_FILENOTFOUND, REASON_NOTFOUND, "/srv/gone.bin",
         "Address: /srv/gone.bin\nReason: the file was not found at this address\n\n"},
        {ERROR_FILENOTFOUND, REASON_UNKNOWN, "", "The file is not available on the server."},
        {ERROR_COPYFILE, REASON_UNKNOWN, "", "There can be several reasons"},
    };
    for (const auto& c : cases) {
        const ErrorDialogText text = ModeTexts::ErrorDialog(c.kind, c.number, "a.bin", c.address);
        EXPECT_TRUE(text.more.starts_with(c.facts)) << text.more;
        EXPECT_EQ(text.caption, ModeTexts::ErrorDialog(c.kind, 0, "a.bin").caption)
            << "the caption stays the kind's";
    }
}

TEST(ModeTextsTest, ARollbackSaysWhatTheUserHasNow) {
    CLanguage::Instance().Clear();
    EXPECT_EQ(ModeTexts::RollbackOutcome("Demo", "1.0", 0),
              "Demo was not updated. Version 1.0 is kept: every change made so far has been "
              "undone.");
    const std::string mixed = ModeTexts::RollbackOutcome("Demo", "1.0", 2);
    EXPECT_NE(mixed.find("could not undo 2 of the changes"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("Run the update again"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("install version 1.0 again"), std::string::npos) << mixed;
}

TEST(ModeTextsTest, SizesSpeedAndTimeLeftOfADownload) {
    const struct {
        int64_t done;
        int64_t total;
        double speed;
        const char* line;
    } cases[] = {
        {12'345'678, 40'000'000, 5'100'000,
         "12.3 MB of 40.0 MB \u2014 5.1 MB/s \u2014 about 6 s left"},
        {0, 512'000, 0, "0 kB of 512 kB"},
        {1, 999'999, 0, "1 kB of 1000 kB"},
        {99'999'999, 2'500'000'000, 1'000'000,
         "99.9 MB of 2.5 GB \u2014 1.0 MB/s \u2014 about 41 min left"},
        {150'000'000, 150'000'000, 20'000'000, "150 MB of 150 MB \u2014 20.0 MB/s"},
        {1'000'000, 2'000'000, 400, "1.0 MB of 2.0 MB \u2014 1 kB/s \u2014 about 42 min left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModeTexts::ByteProgress(c.done, c.total, c.speed), c.line) << c.line;
    }
}

}  // namespace
}  // namespace kivora
