#include "ui/WizardHeader.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWizard>

#include <algorithm>

namespace kivora {
namespace {

// QWizard's header lays its texts out in a grid: the title from the second
// column, the subtitle from the third, each of the first two columns as wide
// as the window's left and right margins together (one more for the second);
// right of the texts come two gaps, the logo and one more gap. The gap is
// taken at its largest Qt has used, so a width computed here is never short.
constexpr int kLogoGap = 8;
// Past this width a text that still does not fit is cut, as on any window.
constexpr int kMaximumWidth = 800;

int Margins(const QWizard& wizard) {
    const QStyle* style = wizard.style();
    return style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &wizard) +
           style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &wizard);
}

// What a window needs right of where the texts may end.
int RightOfTexts(const QPixmap& picture) {
    return 3 * kLogoGap + CWizardHeader::MarkRoom(picture).width();
}

bool TitleFits(const QFontMetrics& metrics, const QString& title, int width) {
    return metrics.horizontalAdvance(title) <= width;
}

bool SubTitleFits(const QFontMetrics& metrics, const QString& subTitle, int width) {
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, width, 10000), Qt::AlignLeft | Qt::TextWordWrap, subTitle);
    return bounds.height() <= 2 * metrics.lineSpacing() && bounds.width() <= width;
}

}  // namespace

QPixmap CWizardHeader::Banner(const QPixmap& picture, int width) {
    if (picture.isNull() || width <= picture.width()) {
        return picture;
    }
    QPixmap banner(width, picture.height());
    banner.fill(Qt::transparent);
    QPainter painter(&banner);
    const int left = width - picture.width();
    painter.drawPixmap(QRect(0, 0, left, picture.height()), picture,
                       QRect(0, 0, 1, picture.height()));
    painter.drawPixmap(left, 0, picture);
    return banner;
}

QPixmap CWizardHeader::MarkRoom(const QPixmap& picture) {
    QPixmap room(std::max(1, picture.height()), 1);
    room.fill(Qt::transparent);
    return room;
}

int CWizardHeader::FittingWidth(const QWizard& wizard, const QPixmap& picture,
                                const std::vector<Texts>& pages, int minimum) {
    QFont titleFont = wizard.font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subTitleMetrics(wizard.font());
    const int titleLeft = Margins(wizard);
    const int subTitleLeft = 2 * Margins(wizard) + 1;
    const int right = RightOfTexts(picture);
    const auto fits = [&](int width) {
        return std::all_of(pages.begin(), pages.end(), [&](const Texts& page) {
            return TitleFits(titleMetrics, page.title, width - titleLeft - right) &&
                   SubTitleFits(subTitleMetrics, page.subTitle, width - subTitleLeft - right);
        });
    };
    if (minimum >= kMaximumWidth || fits(minimum)) {
        return minimum;
    }
    if (!fits(kMaximumWidth)) {
        return kMaximumWidth;
    }
    // Widening never makes a text need more room, so the narrowest fitting
    // width can be bisected.
    int tooNarrow = minimum;
    int wide = kMaximumWidth;
    while (wide - tooNarrow > 1) {
        const int middle = (tooNarrow + wide) / 2;
        (fits(middle) ? wide : tooNarrow) = middle;
    }
    return wide;
}

}  // namespace kivora
