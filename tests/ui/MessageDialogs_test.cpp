// The message dialogs on the offscreen platform: their layout rules, the
// error dialog's More section, the confirmation's three answers, texts shown
// as written, and the windowed service called from another thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/UiHost.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ErrorDlg.h"
#include "ui/InformationDlg.h"
#include "ui/MessageText.h"
#include "ui/QtDialogService.h"
#include "ui/TransparentStatic.h"
#include "ui/WarningDlg.h"

namespace kivora::test {
namespace {

// The one distance, in pixels, that the layout checks use: beside the text, between the text and
// the buttons, and below the last row.
constexpr int kGap = 13;

// Gives the first row below the widget. QRect::bottom() would be one less: with y 10 and height 20
// this returns 30 and bottom() returns 29.
int Bottom(const QWidget* widget) {
    return widget->geometry().y() + widget->geometry().height();
}

// Every dialog with the same caption, heading and text.
using Maker = std::function<std::unique_ptr<CMessageDlg>(const std::string&)>;
struct Kind {
    const char* name;
    Maker make;
};

// One string fills every text field, for the error dialog its More text too, so a test can check
// all places of a dialog against the same value.
const Kind kKinds[] = {
    {"error",
     [](const std::string& s) {
         return std::make_unique<CErrorDlg>(ErrorDialogText{s, s, s, s, "OK", "More"});
     }},
    {"confirmation",
     [](const std::string& s) {
         return std::make_unique<CConfirmationDlg>(ConfirmationText{s, s, s, "Yes", "No"});
     }},
    {"warning",
     [](const std::string& s) {
         return std::make_unique<CWarningDlg>(MessageText{s, s, s, "OK"});
     }},
    {"information",
     [](const std::string& s) {
         return std::make_unique<CInformationDlg>(MessageText{s, s, s, "OK"});
     }},
};

std::string Lines(int count) {
    std::string text = "Line 1";
    for (int i = 2; i <= count; ++i) {
        text += "\nLine " + std::to_string(i);
    }
    return text;
}

// Holds no newline, so its height comes from wrapping alone. The sentence has 37 characters, and
// 541 of them make 20017, the first length past the limit.
std::string LongText() {
    std::string text;
    while (text.size() < 20000) {
        text += "A very long explanation keeps going. ";
    }
    return text;
}

class MessageDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureGui(); }

    // The available area leaves out panels and docks, so it may be less than the height of the
    // screen.
    static int MaxHeight() { return QApplication::primaryScreen()->availableGeometry().height(); }
    static CMessageText* Text(QDialog& dialog) { return dialog.findChild<CMessageText*>("text"); }
    static QPushButton* Button(QDialog& dialog, const char* name) {
        return dialog.findChild<QPushButton*>(name);
    }
    // The buttons under the text: kGap below it, the dialog ending kGap below them.
    static void ExpectButtonsUnder(QDialog& dialog, const QWidget* above) {
        // Counted so that a dialog without buttons fails; otherwise the loop would check nothing
        // and pass.
        int buttons = 0;
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            ++buttons;
            EXPECT_EQ(button->y(), Bottom(above) + kGap) << button->objectName().toStdString();
            EXPECT_EQ(Bottom(button) + kGap, dialog.height()) << button->objectName().toStdString();
        }
        EXPECT_GT(buttons, 0);
    }
    // Uses show() and not a modal loop, so the test keeps control. Handling the pending events
    // lets the layout settle before positions are read.
    static std::unique_ptr<CMessageDlg> Shown(const Kind& kind, const std::string& text) {
        std::unique_ptr<CMessageDlg> dialog = kind.make(text);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
};

TEST_F(MessageDialogsTest, TheTextTakesTheHeightItNeedsAndTheButtonsFollowIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto one = Shown(kind, "A single line.");
        // The height of one line is measured from the dialog itself, so the limits below hold for
        // whatever font the platform picks.
        const int lineHeight = Text(*one)->height();
        EXPECT_GE(lineHeight, Text(*one)->fontMetrics().height());
        EXPECT_LE(lineHeight, Text(*one)->fontMetrics().lineSpacing() + 1);

        // Ten lines may differ from ten times one line by 10 pixels, one per line: at 17 pixels a
        // line that is 160 to 180. An empty text may take no more than one line. The long text
        // must stop growing at the screen's height and scroll instead.
        const struct {
            std::string text;
            int minHeight;
            int maxHeight;
            bool scrolls;
        } cases[] = {
            {"A single line.", lineHeight, lineHeight, false},
            {Lines(10), 10 * lineHeight - 10, 10 * lineHeight + 10, false},
            {"", 0, lineHeight, false},
            {LongText(), 10 * lineHeight, MaxHeight(), true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 20));
            auto dialog = Shown(kind, c.text);
            CMessageText* text = Text(*dialog);
            EXPECT_EQ(text->width(), dialog->width() - 2 * kGap) << "the text keeps its width";
            EXPECT_GE(text->height(), c.minHeight);
            EXPECT_LE(text->height(), c.maxHeight);
            EXPECT_EQ(text->Scrolls(), c.scrolls);
            EXPECT_LE(dialog->height(), MaxHeight());
            ExpectButtonsUnder(*dialog, text);
        }
    }
}

TEST_F(MessageDialogsTest, MoreUnfoldsTheMoreTextAndFoldingRestoresTheSize) {
    // The long explanation already fills the screen when the dialog opens, so unfolding has to
    // find room for the More text without growing past MaxHeight().
    for (const std::string& explanation : {std::string("Something failed."), LongText()}) {
        SCOPED_TRACE(explanation.size());
        CErrorDlg dialog(ErrorDialogText{"Caption", "Heading", explanation, "More one.\nMore two.",
                                         "OK", "More"});
        dialog.show();
        QApplication::processEvents();
        QPushButton* more = Button(dialog, "more");
        auto* moreText = dialog.findChild<CMessageText*>("moreText");
        auto* line = dialog.findChild<QFrame*>("moreLine");
        const QSize original = dialog.size();
        const int lineHeight = dialog.fontMetrics().lineSpacing();
        ASSERT_TRUE(more->isEnabled());
        EXPECT_EQ(more->text(), "More >>");
        EXPECT_FALSE(moreText->isVisibleTo(&dialog));

        // The second round shows that folding leaves nothing behind: positions and size must come
        // out the same again.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(more, Qt::LeftButton);
            EXPECT_TRUE(dialog.Expanded());
            EXPECT_EQ(more->text(), "<< More");
            // Read after the click, because unfolding may move the buttons when the long text has
            // to give up height.
            const int buttonsEnd = Bottom(more);
            EXPECT_TRUE(line->isVisibleTo(&dialog));
            EXPECT_EQ(line->y(), buttonsEnd + kGap);
            EXPECT_EQ(line->height(), 1);
            EXPECT_TRUE(moreText->isVisibleTo(&dialog));
            // The 27 pixels are a gap of 13, the line of 1 and another gap of 13.
            EXPECT_EQ(moreText->y(), buttonsEnd + 27);
            EXPECT_NEAR(moreText->height(), 2 * lineHeight, 2);
            EXPECT_EQ(dialog.height(), Bottom(moreText) + kGap);
            EXPECT_LE(dialog.height(), MaxHeight());
            EXPECT_EQ(more->y(), Bottom(Text(dialog)) + kGap);

            QTest::mouseClick(more, Qt::LeftButton);
            EXPECT_FALSE(dialog.Expanded());
            EXPECT_EQ(more->text(), "More >>");
            EXPECT_FALSE(moreText->isVisibleTo(&dialog));
            EXPECT_FALSE(line->isVisibleTo(&dialog));
            EXPECT_EQ(dialog.size(), original);
        }
    }
}

TEST_F(MessageDialogsTest, MoreIsDisabledWithoutAMoreText) {
    CErrorDlg dialog(ErrorDialogText{"Caption", "Heading", "Text", "", "OK", "More"});
    dialog.show();
    QPushButton* more = Button(dialog, "more");
    const QSize before = dialog.size();
    EXPECT_FALSE(more->isEnabled());
    EXPECT_EQ(more->text(), "More >>");
    // The click is sent to the disabled button all the same, to show that it changes neither the
    // state nor the size.
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_FALSE(dialog.Expanded());
    EXPECT_EQ(dialog.size(), before);
}

TEST_F(MessageDialogsTest, ConfirmationTellsYesNoAndClosedApart) {
    // Return goes where the focus is, as a user's key does.
    const auto pressReturn = [](QDialog& d) {
        // Falls back to the dialog itself when no child has the focus, since keyClick needs a
        // widget.
        QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Return);
    };
    // Esc and the close button must give kClosed and not kNo, so a caller can tell a refusal from
    // no answer. Return follows the default button: Yes normally, No where noIsDefault is set.
    const struct {
        const char* name;
        bool noIsDefault;
        std::function<void(QDialog&)> act;
        Confirmation expected;
    } cases[] = {
        {"Yes", false, [](QDialog& d) { QTest::mouseClick(Button(d, "yes"), Qt::LeftButton); },
         Confirmation::kYes},
        {"No", false, [](QDialog& d) { QTest::mouseClick(Button(d, "no"), Qt::LeftButton); },
         Confirmation::kNo},
        {"Esc", false, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         Confirmation::kClosed},
        {"close button", false, [](QDialog& d) { d.close(); }, Confirmation::kClosed},
        {"Return", false, pressReturn, Confirmation::kYes},
        {"Return where No is the default", true, pressReturn, Confirmation::kNo},
        {"Yes where No is the default", true,
         [](QDialog& d) { QTest::mouseClick(Button(d, "yes"), Qt::LeftButton); },
         Confirmation::kYes},
    };
    QtDialogService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the question is asked, because AskConfirmation returns only when the
        // dialog is closed. The action runs inside that dialog's loop; nothing is done at the Show
        // event.
        DialogWatcher watcher(nullptr, c.act);
        EXPECT_EQ(service.AskConfirmation(
                      ConfirmationText{"Caption", "Heading", "Go on?", "Yes", "No", c.noIsDefault}),
                  c.expected);
        // Exactly one dialog per question, so an answer cannot have come from a second one.
        EXPECT_EQ(watcher.Shown(), 1);
    }
}

TEST_F(MessageDialogsTest, TextsAreShownAsWritten) {
    // Markup, entities and percent signs would be changed or swallowed if a text were taken as
    // rich text or as a format string.
    const std::string texts[] = {"<b>x</b>", "50% & <i>y", "%s %d &amp;", "<img src=a.png>",
                                 "first\nsecond"};
    for (const Kind& kind : kKinds) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(kind.name) + " " + text);
            auto dialog = Shown(kind, text);
            const QString written = QString::fromStdString(text);
            auto* heading = dialog->findChild<CTransparentStatic*>("heading");
            EXPECT_EQ(heading->ShownText(), written);
            EXPECT_EQ(Text(*dialog)->toPlainText(), written);
            EXPECT_EQ(dialog->windowTitle(), written);
            // A dialog without a More text has no such child and skips this check.
            if (auto* more = dialog->findChild<CMessageText*>("moreText")) {
                EXPECT_EQ(more->toPlainText(), written);
            }
        }
    }
}

// The heading keeps clear of the banner's motif: a long one is drawn
// smaller, whole while it fits at the smallest size, elided past that.
TEST_F(MessageDialogsTest, TheHeadingKeepsClearOfTheBannersMotif) {
    // `smaller` and `whole` give three outcomes: full size and whole, reduced and whole, and
    // reduced to the limit and still cut short.
    const struct Case {
        std::string heading;
        bool smaller;
        bool whole;
    } cases[] = {
        {"Error", false, true},
        {"\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB1\xD1\x83\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F "
         "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0 "
         "\xD0\xBF\xD0\xBE\xD0\xB4\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xBE\xD1\x81\xD1\x82"
         "\xD0\xB8",  // Russian "authentication required", 30 letters
         true, true},
        {std::string(80, 'W'), true, false},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.heading.substr(0, 12));
            auto dialog = Shown(kind, c.heading);
            auto* heading = dialog->findChild<CTransparentStatic*>("heading");
            // Measured from the right edge of the dialog, so the heading's frame, not just its
            // letters, stays out of the motif's room.
            EXPECT_LE(heading->geometry().right(), dialog->width() - Artwork::kBannerMotifRoom);
            EXPECT_EQ(heading->font().pixelSize() < CMessageDlg::kHeadingPixels, c.smaller);
            EXPECT_GE(heading->font().pixelSize(), CMessageDlg::kMinHeadingPixels);
            // ShownText() gives what is drawn, so an elided heading differs from the one asked
            // for.
            EXPECT_EQ(heading->ShownText() == QString::fromStdString(c.heading), c.whole);
        }
    }
}

TEST_F(MessageDialogsTest, ADialogAskedForByAnotherThreadShowsOnTheGuiThreadWhileTheCallerWaits) {
    UiHost::Instance().BeginRun();
    QtDialogService service;
    // Atomic because the caller's thread sets it while the dialog's action reads it.
    std::atomic<bool> returned{false};
    // These two can be plain bools: they are checked after join(), when the writing is over.
    bool onGuiThread = false;
    bool callerWaited = false;
    DialogWatcher watcher(nullptr, [&](QDialog& dialog) {
        onGuiThread = QThread::currentThread() == QApplication::instance()->thread();
        // Still false while the dialog is open means that ShowWarning has not returned, so the
        // caller is waiting.
        callerWaited = !returned.load();
        QTest::mouseClick(Button(dialog, "ok"), Qt::LeftButton);
    });
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a deadline, should all else fail
    std::thread caller([&] {
        service.ShowWarning(MessageText{"Caption", "Heading", "Careful.", "OK"});
        returned = true;
        // Queued, so that quit() runs on the loop's own thread and not on the caller's.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // This loop serves the GUI thread in the meantime; without it the dialog asked for by the
    // other thread could not be shown.
    loop.exec();
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(callerWaited);
}

}  // namespace
}  // namespace kivora::test
