// The wizard's pictures: the vendor's when they load at exactly their size,
// the built-in ones otherwise, without a message.
#include <gtest/gtest.h>

#include <QImage>

#include "core/Settings.h"
#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/Artwork.h"
#include "ui/ModeFullSheet.h"

namespace kivora::test {
namespace {

// Writes settings files that name vendor pictures into a temporary folder, loads them into the
// shared CSettings instance and looks at the pixels of what CModeFullSheet then hands out. Plain
// magenta marks a vendor picture, so one pixel tells it from the built-in one. The settings
// outlive a test, so both tests end with Reset.
TEST(ModeFullPicturesTest, VendorPicturesOnlyAtTheirExactSize) {
    EnsureGui();
    TempDir dir;
    const auto picture = [&](const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        const std::string path = (dir / name).string();
        image.save(QString::fromStdString(path));
        return path;
    };
    // This file exists but cannot be decoded, while missing.png is never written; both must lead
    // to the built-in picture.
    dir.Write("broken.png", "not a picture");
    const struct Case {
        std::string small, large;
        bool vendorHeader, vendorWatermark;
    } cases[] = {
        {picture("s.png", 435, 58), picture("l.png", 164, 314), true, true},
        {picture("s-wide.png", 436, 58), picture("l-tall.png", 164, 315), false, false},
        {(dir / "broken.png").string(), (dir / "missing.png").string(), false, false},
        {"", "", false, false},
    };
    const QImage header = Artwork::Bitmap(Artwork::kWizardHeader).toImage();
    const QImage watermark = Artwork::Bitmap(Artwork::kWizardWatermark).toImage();
    ASSERT_EQ(header.size(), QSize(435, 58));
    ASSERT_EQ(watermark.size(), QSize(164, 314));
    for (const Case& c : cases) {
        dir.Write("settings.ini", "[UPDATER]\r\nLOGOSMALL=" + c.small + "\r\nLOGOLARGE=" + c.large +
                                      "\r\nICON=" + c.small + "\r\n");
        CSettings::Instance().Load((dir / "settings.ini").string());
        const QImage shownHeader = CModeFullSheet::HeaderPicture().toImage();
        const QImage shownWatermark = CModeFullSheet::WatermarkPicture().toImage();
        // Comparing against the flag checks both directions: the first case must show magenta, the
        // other three must not. The next two checks compare whole images, so a fallback that
        // differs in one pixel fails.
        EXPECT_EQ(shownHeader.pixelColor(5, 5) == QColor(Qt::magenta), c.vendorHeader) << c.small;
        EXPECT_EQ(shownHeader == header, !c.vendorHeader) << c.small;
        EXPECT_EQ(shownWatermark == watermark, !c.vendorWatermark) << c.large;
        EXPECT_FALSE(CModeFullSheet::WindowIcon().isNull());
    }
    CSettings::Instance().Reset();
}

// The column of the welcome and finish pages is taller than the picture's
// own size: the built-in picture is drawn for it, a vendor's stands unscaled
// on its ground colour.
TEST(ModeFullPicturesTest, TheWatermarkFillsItsColumn) {
    EnsureGui();
    TempDir dir;
    QImage vendor(164, 314, QImage::Format_RGB32);
    vendor.fill(Qt::magenta);
    // Only the bottom row differs: blue up to x = 149, green for the last 14 pixels. The ground is
    // expected blue even at x = 160, below a green pixel, so it is one colour and not each column
    // drawn on downwards.
    for (int x = 0; x < 164; ++x) {
        vendor.setPixelColor(x, 313, x < 150 ? QColor(Qt::blue) : QColor(Qt::green));
    }
    const std::string path = (dir / "large.png").string();
    vendor.save(QString::fromStdString(path));

    const QImage builtIn = CModeFullSheet::WatermarkPicture(404).toImage();
    EXPECT_EQ(builtIn.size(), QSize(164, 404));
    EXPECT_EQ(builtIn.pixelColor(80, 400).alpha(), 255) << "drawn down to its foot";

    dir.Write("settings.ini", "[UPDATER]\r\nLOGOLARGE=" + path + "\r\n");
    CSettings::Instance().Load((dir / "settings.ini").string());
    const QImage shown = CModeFullSheet::WatermarkPicture(404).toImage();
    EXPECT_EQ(shown.size(), QSize(164, 404));
    EXPECT_EQ(shown.pixelColor(5, 312), QColor(Qt::magenta)) << "not stretched";
    // Stretched from 314 to 404 rows, row 314 would come from about source row 244, which is
    // magenta; blue here shows that the picture kept its height.
    EXPECT_EQ(shown.pixelColor(5, 314), QColor(Qt::blue)) << "the ground below";
    EXPECT_EQ(shown.pixelColor(160, 403), QColor(Qt::blue));
    EXPECT_EQ(CModeFullSheet::WatermarkPicture(314).toImage(), vendor);
    CSettings::Instance().Reset();
}

}  // namespace
}  // namespace kivora::test
