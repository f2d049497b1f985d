// The notifier popup: its fading as opacity values, where it sits, its title
// font and text, and how the mouse holds or closes it, on a skin the test
// draws.
#include "ui/NotifyDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/XHTMLStatic.h"

namespace kivora::test {
namespace {

using State = CNotifyFade::State;

// Ticks until the state changes; the opacities seen and the timer periods.
struct Phase {
    std::vector<int> opacities;
    std::vector<int> periods;
    State next;
};

Phase TickThrough(CNotifyFade& fade) {
    Phase phase;
    const State start = fade.CurrentState();
    for (int i = 0; i < 1000 && fade.CurrentState() == start; ++i) {
        phase.periods.push_back(fade.TimerPeriod());
        fade.Tick();
        phase.opacities.push_back(fade.Opacity());
    }
    phase.next = fade.CurrentState();
    return phase;
}

TEST(NotifyFadeTest, WithTheDefaultsItFadesInStaysAndFadesOut) {
    CNotifyFade fade;
    fade.SetMaxOpacity(200);
    fade.Show();
    EXPECT_EQ(fade.TimerPeriod(), CNotifyFade::kFadePeriodMs);

    const Phase in = TickThrough(fade);
    EXPECT_EQ(in.next, State::kShown);
    ASSERT_EQ(in.opacities.size(), 21u) << "10, 20 ... 200, then past the maximum";
    EXPECT_EQ(in.opacities.front(), 10);
    EXPECT_EQ(in.opacities[19], 200);
    EXPECT_EQ(in.opacities.back(), 200);
    EXPECT_TRUE(fade.Visible());
    EXPECT_EQ(fade.TimerPeriod(), CNotifyFade::kShowPeriodMs);

    const Phase shown = TickThrough(fade);
    EXPECT_EQ(shown.next, State::kFadingOut);
    EXPECT_EQ(shown.opacities.size(), 31u) << "30 steps of 100 ms counted down below zero";
    EXPECT_EQ(shown.periods.front(), CNotifyFade::kShowPeriodMs);

    const Phase out = TickThrough(fade);
    EXPECT_EQ(out.next, State::kHidden);
    EXPECT_EQ(out.opacities.size(), 21u);
    EXPECT_EQ(out.opacities.front(), 190);
    EXPECT_EQ(fade.Opacity(), 0);
    EXPECT_FALSE(fade.Visible());
    EXPECT_EQ(fade.TimerPeriod(), 0);
}

TEST(NotifyFadeTest, TheMaximumOpacityOutsideItsRangeIsOpaque) {
    const struct {
        int setting, maximum;
    } cases[] = {{-5, 255}, {300, 255}, {0, 0}, {128, 128}, {255, 255}};
    for (const auto& c : cases) {
        CNotifyFade fade;
        fade.SetMaxOpacity(c.setting);
        fade.Show();
        TickThrough(fade);
        EXPECT_EQ(fade.MaxOpacity(), c.maximum) << c.setting;
        EXPECT_EQ(fade.Opacity(), c.maximum) << c.setting;
    }
}

TEST(NotifyFadeTest, ShowDuringAFadeOutFadesInFromWhereItIs) {
    CNotifyFade fade;
    fade.SetMaxOpacity(100);
    fade.SetShowTime(0);
    fade.Show();
    TickThrough(fade);  // in
    TickThrough(fade);  // shown
    fade.Tick();
    fade.Tick();
    ASSERT_EQ(fade.CurrentState(), State::kFadingOut);
    EXPECT_EQ(fade.Opacity(), 80);
    fade.Show();
    fade.Tick();
    EXPECT_EQ(fade.CurrentState(), State::kFadingIn);
    EXPECT_EQ(fade.Opacity(), 90);
}

TEST(NotifyFadeTest, HoveringStopsTheTimerAndLeavingRestartsItAtTheShowPeriod) {
    CNotifyFade fade;
    fade.Show();
    TickThrough(fade);
    fade.Tick();
    const int remaining = fade.RemainingShowSteps();
    fade.Hover();
    EXPECT_EQ(fade.TimerPeriod(), 0);
    EXPECT_EQ(fade.RemainingShowSteps(), remaining);
    fade.Leave();
    EXPECT_EQ(fade.TimerPeriod(), CNotifyFade::kShowPeriodMs);
    EXPECT_EQ(fade.CurrentState(), State::kShown);
}

class NotifyDlgTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureGui(); }

    // A 300 x 120 skin: dark blue, with magenta corners cut away and a
    // close box at the top right.
    std::string Skin() {
        QImage image(300, 120, QImage::Format_RGB32);
        image.fill(QColor(30, 60, 110));
        QPainter painter(&image);
        painter.fillRect(0, 0, 6, 6, QColor(255, 0, 255));
        painter.fillRect(278, 6, 16, 16, QColor(200, 60, 60));
        painter.end();
        const std::string path = (dir_ / "skin.png").string();
        image.save(QString::fromStdString(path));
        return path;
    }

    // A popup on that skin, fully shown.
    void ShowPopup(CNotifyDlg& popup) {
        ASSERT_TRUE(popup.Create(Skin()));
        popup.SetCloseRect({278, 6, 294, 22});
        popup.SetFadeInStep(50);
        popup.SetShowTime(1000);
        popup.Show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return popup.Fade().CurrentState() == State::kShown; }, 5000));
    }

    TempDir dir_;
};

TEST_F(NotifyDlgTest, ItSitsTenPixelsInsideTheWorkAreasLowerRightCorner) {
    const struct {
        QSize skin;
        QRect workArea;
        QPoint at;
    } cases[] = {
        {{300, 120}, {0, 0, 1280, 984}, {970, 854}},
        {{300, 120}, {100, 40, 1180, 944}, {970, 854}},
        {{1500, 1200}, {0, 0, 1280, 984}, {0, 0}},
        {{0, 0}, {0, 0, 1280, 984}, {1270, 974}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNotifyDlg::Placement(c.skin, c.workArea), c.at)
            << c.skin.width() << "x" << c.skin.height();
    }
}

TEST_F(NotifyDlgTest, TheTitleFontTakesTheStyleWordsInAnyCase) {
    const struct {
        const char* style;
        bool bold, italic, underline, strikeOut;
    } cases[] = {
        {"Bold Italic", true, true, false, false},
        {"underline strikeout", false, false, true, true},
        {"ITALIC, bold and more", true, true, false, false},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        const QFont font = CNotifyDlg::TitleFont("DejaVu Sans", 14, c.style);
        EXPECT_EQ(font.bold(), c.bold) << c.style;
        EXPECT_EQ(font.weight(), c.bold ? QFont::Bold : QFont::Normal) << c.style;
        EXPECT_EQ(font.italic(), c.italic) << c.style;
        EXPECT_EQ(font.underline(), c.underline) << c.style;
        EXPECT_EQ(font.strikeOut(), c.strikeOut) << c.style;
        EXPECT_EQ(font.pointSize(), 14);
    }
    EXPECT_EQ(CNotifyDlg::TitleFont("DejaVu Sans", 0, "").pointSize(),
              QFont("DejaVu Sans").pointSize());
}

TEST_F(NotifyDlgTest, ALongTitleWrapsAndEndsWithAnEllipsisOnTheLastLineThatFits) {
    const QFont font("DejaVu Sans", 10);
    const QString title = "An update of the application is ready and waiting to be installed now";
    const int lineHeight = QFontMetrics(font).lineSpacing();
    const QStringList lines = CNotifyDlg::TitleLines(title, font, 150, lineHeight * 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(title.startsWith(lines[0])) << lines[0].toStdString();
    EXPECT_EQ(CNotifyDlg::TitleLines("Short", font, 150, lineHeight * 2), QStringList{"Short"});
    EXPECT_TRUE(CNotifyDlg::TitleLines(title, font, -20, lineHeight).isEmpty());
}

TEST_F(NotifyDlgTest, ATitleRectangleWithItsRightLeftOfItsLeftDrawsNoTitle) {
    CNotifyDlg popup;
    ASSERT_TRUE(popup.Create(Skin()));
    popup.SetTitle("Title");
    popup.SetTitleRect({200, 10, 20, 40});
    const QImage plain = popup.grab().toImage();
    popup.SetTitleRect({20, 10, 200, 40});
    const QImage titled = popup.grab().toImage();
    EXPECT_EQ(plain, QPixmap(QString::fromStdString((dir_ / "skin.png").string()))
                         .toImage()
                         .convertToFormat(plain.format()));
    EXPECT_NE(titled, plain);
}

TEST_F(NotifyDlgTest, TheTransparentColourIsCutOutOfTheShape) {
    CNotifyDlg popup;
    ASSERT_TRUE(popup.Create(Skin()));
    popup.SetTransparentColour(QColor(255, 0, 255));
    EXPECT_EQ(popup.size(), QSize(300, 120));
    EXPECT_FALSE(popup.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(popup.mask().contains(QPoint(150, 60)));
}

TEST_F(NotifyDlgTest, AMissingOrUnreadableSkinShowsNothing) {
    const std::string garbage = dir_.Write("skin.bmp", "not a picture").string();
    for (const std::string& skin : {std::string(), garbage, (dir_ / "none.png").string()}) {
        CNotifyDlg popup;
        EXPECT_FALSE(popup.Create(skin)) << skin;
        const int before = CNotifyDlg::ShowCount();
        popup.Show();
        EXPECT_EQ(CNotifyDlg::ShowCount(), before);
        EXPECT_EQ(popup.Fade().CurrentState(), State::kHidden);
        EXPECT_FALSE(popup.isVisible());
        EXPECT_TRUE(popup.size().isEmpty());
    }
}

TEST_F(NotifyDlgTest, HoveringHoldsTheCountDownAndLeavingLetsItGoOn) {
    CNotifyDlg popup;
    ShowPopup(popup);
    EXPECT_TRUE(popup.isVisible());
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QApplication::sendEvent(&popup, &enter);
    EXPECT_EQ(popup.Fade().TimerPeriod(), 0);
    const int held = popup.Fade().RemainingShowSteps();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&popup, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.Fade().RemainingShowSteps() < held; }, 5000));
}

TEST_F(NotifyDlgTest, AClickInTheCloseRectangleFadesOutAndElsewhereDoesNothing) {
    CNotifyDlg popup;
    ShowPopup(popup);
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseRelease(&popup, Qt::RightButton, {}, QPoint(285, 12));
    EXPECT_EQ(popup.Fade().CurrentState(), State::kShown);
    QTest::mouseMove(&popup, QPoint(285, 12));
    EXPECT_EQ(popup.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseRelease(&popup, Qt::LeftButton, {}, QPoint(285, 12));
    EXPECT_EQ(popup.Fade().CurrentState(), State::kFadingOut);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, 5000));
    EXPECT_EQ(popup.windowOpacity(), 0);
}

TEST_F(NotifyDlgTest, TheDescriptionLabelSitsInItsRectangleWithTheText) {
    CNotifyDlg popup;
    ASSERT_TRUE(popup.Create(Skin()));
    popup.SetDescriptionRect({20, 40, 280, 110});
    popup.SetText("<b>New</b> version");
    EXPECT_EQ(popup.Description()->geometry(), QRect(20, 40, 260, 70));
    EXPECT_EQ(popup.Description()->Document().toPlainText(), "New version");
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.windowFlags() & Qt::Tool);
    EXPECT_TRUE(popup.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
}  // namespace kivora::test
