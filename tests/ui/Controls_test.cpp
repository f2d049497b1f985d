// The shared controls and the built-in pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <thread>
#include <vector>

#include "core/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"
#include "ui/EditLicense.h"
#include "ui/HyperlinkLabel.h"

namespace kivora::test {
namespace {

class ControlsTest : public ::testing::Test {
  protected:
    // Link colours can come from the settings, so these are emptied first; a colour loaded by an
    // earlier test would otherwise change the expected defaults.
    void SetUp() override {
        EnsureGui();
        CSettings::Instance().Reset();
    }
    // Sends the enter or leave event straight to the widget, without moving a real pointer.
    // sendEvent returns after the event is handled, so the colour can be checked on the next line.
    static void Hover(QWidget& widget, bool over) {
        if (over) {
            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(&widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&widget, &leave);
        }
    }
};

TEST_F(ControlsTest, LinkLabelColourAndCursorFollowTargetAndHover) {
    // Without LINKCOLORLINK in the settings: readable on the window ground.
    const QColor link =
        CHyperlinkLabel::ReadableLinkColour(QApplication::palette().window().color());
    const QColor hover(0, 0, 255);  // LINKCOLORHOVER's default
    // An empty target means plain text: black with the arrow cursor, hovering or not. Only a label
    // with a target changes colour under the pointer.
    const struct {
        const char* target;
        bool hovering;
        QColor colour;
        Qt::CursorShape cursor;
    } cases[] = {
        {"", false, Qt::black, Qt::ArrowCursor},
        {"", true, Qt::black, Qt::ArrowCursor},
        {"https://kivora.example/about", false, link, Qt::PointingHandCursor},
        {"https://kivora.example/about", true, hover, Qt::PointingHandCursor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.hovering ? " hovering" : ""));
        CHyperlinkLabel label;
        label.SetText("About");
        label.SetTarget(c.target);
        Hover(label, c.hovering);
        EXPECT_EQ(label.CurrentColour(), c.colour);
        // The palette is checked as well, since the colour has to reach what the label is drawn
        // with.
        EXPECT_EQ(label.palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(label.cursor().shape(), c.cursor);
        Hover(label, false);
        // After the pointer leaves, the resting colour is back. For an empty target target[0] is
        // the terminating zero, so black is expected.
        EXPECT_EQ(label.CurrentColour(), c.target[0] ? link : QColor(Qt::black));
    }

    CHyperlinkLabel label;
    label.SetTarget("https://kivora.example");
    // Colours set on the label itself take the place of the defaults, at rest and under the
    // pointer separately.
    label.SetLinkColour(QColor(1, 2, 3));
    label.SetHoverColour(QColor(4, 5, 6));
    EXPECT_EQ(label.CurrentColour(), QColor(1, 2, 3));
    Hover(label, true);
    EXPECT_EQ(label.CurrentColour(), QColor(4, 5, 6));
}

TEST_F(ControlsTest, TheBuiltInLinkColourIsReadableAndAVendorsIsUsedAsGiven) {
    // The window grounds of light and dark themes, the white of the
    // wizard's picture pages and the grey the earlier default failed on.
    for (const QColor ground : {QColor(239, 239, 239), QColor(255, 255, 255), QColor(212, 208, 200),
                                QColor(53, 53, 53), QColor(0, 0, 0), QColor(128, 128, 128)}) {
        SCOPED_TRACE(ground.name().toStdString());
        const QColor link = CHyperlinkLabel::ReadableLinkColour(ground);
        // No single colour is expected; the chosen one only has to reach the minimum contrast on
        // each ground, from white to black and the middle grey in between.
        EXPECT_GE(CHyperlinkLabel::Contrast(link, ground), CHyperlinkLabel::kMinimumContrast);
    }
    EXPECT_NEAR(CHyperlinkLabel::Contrast(QColor(175, 175, 255), QColor(239, 239, 239)), 1.8, 0.1);
    // Fixes the scale of the measure: black on white is (1 + 0.05) / (0 + 0.05) = 21, the highest
    // ratio WCAG's formula can give.
    EXPECT_NEAR(CHyperlinkLabel::Contrast(Qt::black, Qt::white), 21.0, 1e-9);

    CHyperlinkLabel builtIn;
    builtIn.SetTarget("https://kivora.example");
    EXPECT_GE(CHyperlinkLabel::Contrast(builtIn.CurrentColour(),
                                        QApplication::palette().window().color()),
              CHyperlinkLabel::kMinimumContrast);

    TempDir dir;
    dir.Write("KivoraUpdate.ini", "[UPDATER]\r\nLINKCOLORLINK=R175,G175,B255\r\n");
    CSettings::Instance().Load((dir / "KivoraUpdate.ini").string());
    CHyperlinkLabel vendors;
    vendors.SetTarget("https://kivora.example");
    // This is the colour measured above at about 1.8 on a light grey ground. A colour from the
    // settings is not corrected for contrast.
    EXPECT_EQ(vendors.CurrentColour(), QColor(175, 175, 255));
    // The settings are shared by the whole process, so the vendor's colour must not remain for
    // later tests.
    CSettings::Instance().Reset();
}

// Links take the focus from Tab and open with Space, Return and Enter;
// without a target the label is no link and is passed over.
TEST_F(ControlsTest, LinksAreInTheTabOrderAndOpenFromTheKeyboard) {
    QWidget window;
    // Qt's default tab order follows the order in which the children are created: before, link,
    // plain, after. The window owns all four and deletes them.
    auto* before = new QPushButton("Before", &window);
    // openOnClick is off so that the key presses only emit `clicked` and do not open the target.
    auto* link = new CHyperlinkLabel(7, /*openOnClick=*/false, &window);
    auto* plain = new CHyperlinkLabel(8, false, &window);
    auto* after = new QPushButton("After", &window);
    link->SetText("About");
    link->SetTarget("about");
    plain->SetText("Plain");
    for (QWidget* widget : std::initializer_list<QWidget*>{before, link, plain, after}) {
        widget->show();
    }
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window; without one the focus checks below would say nothing,
    // so the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QSignalSpy clicks(link, &CHyperlinkLabel::clicked);
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus()) << "Tab passes the link over";
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(link, key);
    }
    // One signal for each of Space, Return and Enter.
    EXPECT_EQ(clicks.count(), 3);
    QTest::keyClick(link, Qt::Key_A);
    EXPECT_EQ(clicks.count(), 3) << "other keys do nothing";
    // The next widget in creation order is `plain`, which has no target, so focus has to land one
    // further, on `after`.
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "a label without a target is no stop";
}

TEST_F(ControlsTest, LinkLabelSignalsItsClickWhenItDoesNotOpenTheTarget) {
    // The click is signalled with an empty target too; it is only the Tab order that leaves such a
    // label out.
    for (const char* target : {"https://kivora.example/about", ""}) {
        SCOPED_TRACE(target);
        CHyperlinkLabel label(7, /*openOnClick=*/false);
        label.SetText("About");
        label.SetTarget(target);
        label.show();
        QSignalSpy clicks(&label, &CHyperlinkLabel::clicked);
        QTest::mouseClick(&label, Qt::LeftButton);
        ASSERT_EQ(clicks.count(), 1);
        // The signal carries the number given to the constructor, 7, by which a receiver can tell
        // several labels apart.
        EXPECT_EQ(clicks.at(0).at(0).toInt(), 7);
        QTest::mouseClick(&label, Qt::RightButton);
        EXPECT_EQ(clicks.count(), 1) << "only the left button";
    }
}

TEST_F(ControlsTest, LabelsShowMarkUpAsWritten) {
    CHyperlinkLabel label;
    label.SetAutoSize(true);
    label.SetText("<b>x</b>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // Measured against the raw string: if the tags were obeyed, the label sized to its text would
    // be about as wide as a single "x".
    EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance("<b>x</b>"))
        << "the tags are drawn, not obeyed";

    CEditLicense license;
    license.setPlainText("<b>terms</b> & <a href=\"x\">conditions</a>");
    EXPECT_TRUE(license.isReadOnly());
    EXPECT_EQ(license.palette().color(QPalette::Base), QColor(Qt::white));
    // The text must come back character for character, with tags, ampersand and quotes, so a
    // licence is shown exactly as it was supplied.
    EXPECT_EQ(license.toPlainText(), "<b>terms</b> & <a href=\"x\">conditions</a>");
}

TEST_F(ControlsTest, PicturesArePaintedAtTheirSize) {
    for (int id : {Artwork::kConfirmationBanner, Artwork::kErrorBanner, Artwork::kInformationBanner,
                   Artwork::kWarningBanner, Artwork::kCloseApplicationBanner}) {
        SCOPED_TRACE(id);
        const QImage banner = Artwork::Bitmap(id).toImage();
        // Stops the test on a wrong size, because the pixel positions below are valid only within
        // 420 by 60.
        ASSERT_EQ(banner.size(), QSize(420, 60));
        // The heading is drawn in black over the left part: it stays light.
        EXPECT_GT(banner.pixelColor(20, 30).lightness(), 200);
        EXPECT_EQ(banner.pixelColor(419, 0).alpha(), 255) << "no hole in the banner";
    }
    for (int size : {16, 40, 64}) {
        const QImage icon = Artwork::IconPixmap(Artwork::kDefaultIcon, size).toImage();
        ASSERT_EQ(icon.size(), QSize(size, size));
        // The point scales with the icon: (8, 2) at 16 pixels, (20, 5) at 40 and (32, 8) at 64. It
        // lies near the top edge in the middle, while the corner at (0, 0) has to stay
        // transparent.
        EXPECT_EQ(icon.pixelColor(size / 2, size / 8).alpha(), 255) << "painted, " << size;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "rounded corners, " << size;
    }
    EXPECT_FALSE(Artwork::Icon(Artwork::kDefaultIcon).availableSizes().isEmpty());
    // An unknown number gives a null picture instead of an error, so callers can test for it.
    EXPECT_TRUE(Artwork::Bitmap(999).isNull());
    EXPECT_TRUE(Artwork::Bitmap(Artwork::kDefaultIcon).isNull()) << "an icon has no own size";
    EXPECT_TRUE(Artwork::Icon(999).isNull());
}

TEST_F(ControlsTest, PicturesPaintedAheadOnOtherThreadsAreTheOnesShown) {
    const int ids[] = {Artwork::kWizardHeader, Artwork::kWizardWatermark, Artwork::kAboutBanner};
    std::vector<std::thread> painters;
    // Two threads are given the same list, so they compete with each other as well as with the GUI
    // thread for each picture. The unknown 999 at its end must do no harm.
    for (int n = 0; n < 2; ++n) {
        painters.emplace_back([] {
            Artwork::PaintAhead({Artwork::kWizardHeader, Artwork::kWizardWatermark,
                                 Artwork::kAboutBanner, Artwork::kDefaultIcon, 999});
        });
    }
    // Asked meanwhile on the GUI thread: each picture once, whole.
    std::vector<QImage> shown;
    // Asked while the painters may still be at work; the images are kept to be compared once all
    // is quiet.
    for (int id : ids) {
        shown.push_back(Artwork::Bitmap(id).toImage());
    }
    // Joined before any check, as destroying a thread that is still joinable ends the program.
    for (std::thread& painter : painters) {
        painter.join();
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(shown[i].size(), Artwork::Size(ids[i]));
        // A second request after the race must give the same pixels as the one made during it.
        EXPECT_EQ(Artwork::Bitmap(ids[i]).toImage(), shown[i]);
    }
}

}  // namespace
}  // namespace kivora::test
