// The program's built-in pictures, painted by our own code at their size:
// the default icon and the banners of the message dialogs. Each picture has
// a number (the resource number the rest of the program knows it by) and a
// fixed size; icons are painted at every size asked for. What was painted
// once is kept (as an image) and not painted again.
//
// Threads: the GUI thread (pixmaps need the application object), except
// PaintAhead().
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <initializer_list>

namespace kivora {

class Artwork {
  public:
    enum Id : int {
        kDefaultIcon = 106,
        kConfirmationBanner = 155,
        kErrorBanner = 156,
        kInformationBanner = 157,
        kWarningBanner = 158,
        kCloseApplicationBanner = 171,
        kWizardWatermark = 134,
        kWizardHeader = 135,
        kAboutBanner = 139,
        kRestoreIcon = 160,
        kSelectLanguageBitmap = 163,
        kAuthenticationBanner = 168,
        // The notification-area icons and the About item's pictures.
        kErrorIcon = 110,
        kSuccessIcon = 111,
        kCheckFirstIcon = 112,
        kCheckLastIcon = 116,
        kDownloadFirstIcon = 117,
        kDownloadLastIcon = 120,
        kInstallFirstIcon = 121,
        kInstallLastIcon = 128,
        kAboutBitmap = 141,
        kAboutCheckedBitmap = 142,
    };

    // The room a message banner's motif (its disc at the right) takes, with
    // the margin beside it: a heading drawn over the banner keeps out of it.
    static constexpr int kBannerMotifRoom = 49;

    // Paints the pictures `ids` at their own sizes (icons at the sizes Icon()
    // offers) on the calling thread, so that a window built later finds them
    // painted. Any thread, once the application object exists (before it, the
    // first thread to use the toolkit would be taken for its main thread);
    // Bitmap() asking meanwhile for a picture being painted here waits for it
    // instead of painting it twice.
    static void PaintAhead(std::initializer_list<int> ids);

    // The picture's own size; empty for a number without a picture.
    static QSize Size(int id);
    // The picture at its own size; null for a number without a picture.
    static QPixmap Bitmap(int id);
    // The picture drawn afresh for `size` (not stretched), for a place that
    // is larger than its own size; null for a number without a picture.
    static QPixmap BitmapAt(int id, QSize size);
    // An icon painted at 16, 24, 32, 40, 48 and 64 pixels; null for a number
    // without a picture.
    static QIcon Icon(int id);
    // The icon painted at `size` x `size`.
    static QPixmap IconPixmap(int id, int size);
};

}  // namespace kivora
