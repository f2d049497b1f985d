// The notification-area icon's wrapper where no tray host runs (offscreen):
// texts cut at their limits without splitting a character, balloons that
// show nothing and do not fail, and an animation that puts the icon back.
#include "ui/SystemTray.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <QtTest/QTest>

#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"

namespace kivora::test {
namespace {

QString Repeat(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Limits count UTF-16 units, not bytes or characters. A euro sign is one unit, so 127 fit the
// tooltip; a smile takes two, so 63 of them make 126, and the odd unit left over stays empty
// rather than hold half a pair.
TEST(SystemTrayTest, TextsAreCutAtTheirLimitsWithoutSplittingACharacter) {
    const QString ascii = Repeat("a", 1000);
    const QString euro = Repeat(QString::fromUtf8("\u20ac"), 1000);       // 3 bytes in UTF-8
    const QString smile = Repeat(QString::fromUtf8("\U0001F600"), 1000);  // a surrogate pair
    const struct {
        const QString* text;
        int limit;
        int length;
    } cases[] = {
        {&ascii, CSystemTray::kTooltipLength, 127},
        {&euro, CSystemTray::kTooltipLength, 127},
        {&smile, CSystemTray::kTooltipLength, 126},
        {&smile, CSystemTray::kBalloonTextLength, 254},
        {&euro, CSystemTray::kBalloonTitleLength, 63},
        {&smile, CSystemTray::kBalloonTitleLength, 62},
    };
    for (const auto& c : cases) {
        const QString cut = CSystemTray::Cut(*c.text, c.limit);
        EXPECT_EQ(cut.size(), c.length) << c.limit;
        EXPECT_TRUE(c.text->startsWith(cut));
        // A lone surrogate has no valid UTF-8 form, so a split pair would not survive the way to
        // UTF-8 and back.
        EXPECT_EQ(QString::fromStdString(cut.toStdString()), cut) << "whole characters only";
    }
    EXPECT_EQ(CSystemTray::Cut("short", 127), "short");
}

TEST(SystemTrayTest, WithoutATrayHostTheIconAndItsBalloonsShowNothingAndDoNotFail) {
    EnsureGui();
    CSystemTray tray;
    tray.Create(Artwork::Icon(Artwork::kDefaultIcon), Repeat("t", 500));
    // Create cuts an overlong tooltip itself; callers need not call Cut first.
    EXPECT_EQ(tray.Tooltip().size(), CSystemTray::kTooltipLength);
    // The list of balloons is shared by the whole process and may hold entries from other tests,
    // so only its growth is checked. A balloon is recorded there even when no host can show it.
    const qsizetype before = CSystemTray::Balloons().size();
    tray.ShowBalloon("Text", "Title", 3, 10);
    EXPECT_EQ(CSystemTray::Balloons().size(), before + 1);
    EXPECT_EQ(CSystemTray::Balloons().back(), "Title|Text");
    tray.HideIcon();
    EXPECT_FALSE(tray.Visible());
}

TEST(SystemTrayTest, StoppingAnAnimationPutsBackTheIconShownWhenItBegan) {
    EnsureGui();
    CSystemTray tray;
    const QIcon first = Artwork::Icon(Artwork::kDefaultIcon);
    tray.Create(first, "tip");
    std::vector<QIcon> frames;
    for (int id = Artwork::kDownloadFirstIcon; id <= Artwork::kDownloadLastIcon; ++id) {
        frames.push_back(Artwork::Icon(id));
    }
    // Copies of a QIcon share their cache key, so the keys tell which icon is set without
    // comparing pixels.
    const qint64 firstFrame = frames.front().cacheKey();
    const qint64 secondFrame = frames[1].cacheKey();
    tray.SetIconList(frames);
    // With -1 the animation runs until StopAnimation. The first frame is set within the call; the
    // second appears only once qWaitFor lets events run.
    tray.Animate(10, -1);
    EXPECT_TRUE(tray.Animating());
    EXPECT_EQ(tray.Icon().icon().cacheKey(), firstFrame);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return tray.Icon().icon().cacheKey() == secondFrame; }, 5000));
    tray.StopAnimation();
    EXPECT_FALSE(tray.Animating());
    EXPECT_EQ(tray.Icon().icon().cacheKey(), first.cacheKey());

    // This time the animation ends by itself, without StopAnimation, and must put the first icon
    // back just the same.
    tray.Animate(10, 0);  // a duration that has already passed
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.Animating(); }, 5000));
    EXPECT_EQ(tray.Icon().icon().cacheKey(), first.cacheKey());
}

TEST(SystemTrayTest, EveryTrayPictureIsPainted) {
    EnsureGui();
    for (int id : {Artwork::kErrorIcon, Artwork::kSuccessIcon}) {
        EXPECT_FALSE(Artwork::IconPixmap(id, 22).isNull()) << id;
    }
    // The loop relies on consecutive ids from the first check icon to the last install icon; an id
    // in between without a picture fails it.
    for (int id = Artwork::kCheckFirstIcon; id <= Artwork::kInstallLastIcon; ++id) {
        EXPECT_FALSE(Artwork::IconPixmap(id, 22).isNull()) << id;
    }
    // Stops one short of the last id because each frame is compared with the next; two equal
    // neighbours would make the animation seem to pause.
    for (int id = Artwork::kDownloadFirstIcon; id < Artwork::kDownloadLastIcon; ++id) {
        EXPECT_NE(Artwork::IconPixmap(id, 32).toImage(), Artwork::IconPixmap(id + 1, 32).toImage())
            << "frames " << id << " and " << id + 1 << " look the same";
    }
    EXPECT_EQ(Artwork::Bitmap(Artwork::kAboutBitmap).size(), QSize(16, 16));
    EXPECT_EQ(Artwork::Bitmap(Artwork::kAboutCheckedBitmap).size(), QSize(16, 16));
}

}  // namespace
}  // namespace kivora::test
