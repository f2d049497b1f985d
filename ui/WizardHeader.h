// The full-mode wizard's header. QWizard (ModernStyle) draws an interior
// page's title and subtitle over its banner picture and sizes the header to
// that picture. The picture (the vendor's 435 x 58 or ours) carries its mark
// in its rightmost square, so the wizard is given:
//  - a banner as wide as the window: the picture at the right, its leftmost
//    column drawn out to the left edge;
//  - a transparent logo as wide as the mark, which QWizard lays out right of
//    the texts, so no text runs under the mark;
//  - a window width at which every title fits on one line and every
//    subtitle on two (the header's height holds no more).
//
// Threads: the GUI thread.
#pragma once

#include <QPixmap>
#include <QString>

#include <vector>

class QWizard;

namespace kivora {

class CWizardHeader {
  public:
    struct Texts {
        QString title;
        QString subTitle;
    };

    // The banner for a window `width` wide.
    static QPixmap Banner(const QPixmap& picture, int width);
    // The transparent logo that keeps the texts off the picture's mark.
    static QPixmap MarkRoom(const QPixmap& picture);
    // The narrowest window width, from `minimum` up to a bound, at which each
    // of `pages` has its title on one line and its subtitle on two lines left
    // of the mark of `picture`.
    static int FittingWidth(const QWizard& wizard, const QPixmap& picture,
                            const std::vector<Texts>& pages, int minimum);
};

}  // namespace kivora
