// The wizard's web page: fetched off the GUI thread from nginx on loopback,
// with its pictures and style sheets; the address alone where no page can
// be shown.
#include "ui/WebBrowser.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextDocument>
#include <QtTest/QTest>

#include <cstdlib>

#include "core/PathResolver.h"
#include "core/UiHost.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"

namespace kivora::test {
namespace {

// Encodes a small red picture in memory, so the test needs no image file beside it.
std::string Png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class WebBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no page is asked of
        // a server that did not start.
        ASSERT_TRUE(nginx_.Start());
        const char* old = std::getenv("TMPDIR");
        // The value is copied at once, because the setenv below may invalidate the pointer from
        // getenv.
        oldTemp_ = old ? old : "";
        setenv("TMPDIR", temp_.str().c_str(), 1);
        // The resolver is cleared and filled again after TMPDIR has changed, so that no folder
        // worked out earlier stays in use.
        CPathResolver::Instance().Clear();
        CPathResolver::Instance().FillFixedFolders();
        // The fetched page comes through the GUI thread's queue, open for a run.
        UiHost::Instance().BeginRun();
        EnsureGui();
    }
    void TearDown() override {
        // An empty oldTemp_ stands for a variable that was not set, so it is removed again and not
        // set to an empty text.
        oldTemp_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTemp_.c_str(), 1);
        CPathResolver::Instance().Clear();
    }
    // Shows `address` and waits until it and its resources have arrived.
    void Show(CWebBrowser& browser, const std::string& address) {
        browser.Navigate(address);
        // Both conditions are needed: the page can leave the loading state while its pictures and
        // style sheets are still on their way. qWaitFor keeps processing events, without which
        // nothing fetched would reach this thread.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return browser.PageState() != CWebBrowser::State::kLoading &&
                       browser.Pending() == 0;
            },
            30000));
    }

    TempDir temp_;
    std::string oldTemp_;
    LoopbackNginx nginx_;
};

TEST_F(WebBrowserTest, ShowsThePageWithItsPicturesAndStyleSheets) {
    // The addresses in the page are relative to it: look.css is news/look.css, and ../pics/dot.png
    // is pics/dot.png at the server's root.
    nginx_.AddFile(
        "news/page.html",
        "<html><head><link rel='stylesheet' href='look.css'></head><body>"
        "<p class='x'>Hello &amp; welcome</p><img src='../pics/dot.png'>"
        "<script>document.write('ran')</script><a href='more.html'>more</a></body></html>");
    nginx_.AddFile("news/look.css", "p.x { color: #00ff00; }");
    nginx_.AddFile("pics/dot.png", Png());
    CWebBrowser browser;
    Show(browser, nginx_.Url("news/page.html"));
    ASSERT_EQ(browser.PageState(), CWebBrowser::State::kShown);
    EXPECT_TRUE(browser.toPlainText().contains("Hello & welcome"));
    EXPECT_FALSE(browser.toPlainText().contains("ran")) << "scripts never run";
    // The document keeps the picture under its full address, so the lookup uses that and not the
    // relative one from the page.
    const QVariant picture = browser.document()->resource(
        QTextDocument::ImageResource, QUrl(QString::fromStdString(nginx_.Url("pics/dot.png"))));
    EXPECT_TRUE(picture.isValid()) << "the picture relative to the page was fetched";
    // The page itself never names this colour, so finding it in the HTML means the style sheet was
    // fetched and used.
    EXPECT_NE(browser.toHtml().indexOf("#00ff00"), -1) << "the style sheet applied";
}

TEST_F(WebBrowserTest, ShowsOnlyTheAddressWhereNoPageCanBeShown) {
    // The length is passed because a string built from the pointer alone would stop at the first
    // zero byte and hold just "<html>".
    nginx_.AddFile("binary.html", std::string("<html>\0\1\2</html>", 17));
    // 4,194,305 letters, one byte more than 4 MiB.
    nginx_.AddFile("huge.html", std::string((4u << 20) + 1, 'a'));
    nginx_.AddFile("plain.txt", "line one\nline two");
    // The plain text file is the counterexample: it is not HTML and is still shown, so the others
    // fail for their own reasons.
    const struct Case {
        std::string address;
        CWebBrowser::State state;
    } cases[] = {
        {"http://127.0.0.1:9/news.html", CWebBrowser::State::kAddressOnly},
        {nginx_.Url("missing.html"), CWebBrowser::State::kAddressOnly},
        {nginx_.Url("binary.html"), CWebBrowser::State::kAddressOnly},
        {nginx_.Url("huge.html"), CWebBrowser::State::kAddressOnly},
        {nginx_.Url("plain.txt"), CWebBrowser::State::kShown},
    };
    for (const Case& c : cases) {
        CWebBrowser browser;
        Show(browser, c.address);
        EXPECT_EQ(browser.PageState(), c.state) << c.address;
        if (c.state == CWebBrowser::State::kAddressOnly) {
            // The fallback is the address and nothing else, with no error text around it.
            EXPECT_EQ(browser.toPlainText().toStdString(), c.address);
            EXPECT_NE(browser.toHtml().indexOf("href"), -1) << "the address is a link";
        }
    }
}

}  // namespace
}  // namespace kivora::test
