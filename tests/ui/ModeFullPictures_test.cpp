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
        EXPECT_EQ(shownHeader.pixelColor(5, 5) == QColor(Qt::magenta), c.vendorHeader) << c.small;
        EXPECT_EQ(shownHeader == header, !c.vendorHeader) << c.small;
        EXPECT_EQ(shownWatermark == watermark, !c.vendorWatermark) << c.large;
        EXPECT_FALSE(CModeFullSheet::WindowIcon().isNull());
    }
    CSettings::Instance().Reset();
}

}  // namespace
}  // namespace kivora::test
