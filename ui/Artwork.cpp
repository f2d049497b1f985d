#include "ui/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace kivora {
namespace {

constexpr int kBannerWidth = 420;
constexpr int kBannerHeight = 60;
constexpr int kMotifDiameter = 36;
constexpr int kMargin = 13;

using Painter = void (*)(QPainter&, const QSizeF&);

struct Picture {
    int id;
    QSize size;  // empty for icons, which are painted at any size
    Painter paint;
};

QColor Mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share,
                            a.greenF() + (b.greenF() - a.greenF()) * share,
                            a.blueF() + (b.blueF() - a.blueF()) * share);
}

QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

// Light on the left, where the heading is drawn, tinted towards the right,
// with a thin accent edge at the bottom.
void PaintBannerGround(QPainter& p, const QSizeF& size, const QColor& accent) {
    const double w = size.width();
    const double h = size.height();
    QLinearGradient ground(0, 0, w, 0);
    ground.setColorAt(0, Qt::white);
    ground.setColorAt(0.5, Qt::white);
    ground.setColorAt(1, Mix(Qt::white, accent, 0.16));
    p.fillRect(QRectF(QPointF(0, 0), size), ground);

    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(accent, 18));
    p.drawEllipse(QPointF(w - 24, -6), 62, 62);
    p.setBrush(WithAlpha(accent, 12));
    p.drawEllipse(QPointF(w - 118, h + 26), 50, 50);

    QLinearGradient edge(0, 0, w, 0);
    edge.setColorAt(0, WithAlpha(accent, 0));
    edge.setColorAt(1, accent);
    p.fillRect(QRectF(0, h - 2, w, 2), edge);
}

QPointF MotifCentre(const QSizeF& size) {
    return {size.width() - kMargin - kMotifDiameter / 2.0, size.height() / 2.0 - 1};
}

void PaintDisc(QPainter& p, const QPointF& centre, const QColor& colour) {
    const double r = kMotifDiameter / 2.0;
    QRadialGradient fill(centre - QPointF(r / 3, r / 3), r * 1.4);
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(110));
    p.setPen(QPen(colour.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(centre, r, r);
}

QPen RoundPen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void PaintErrorBanner(QPainter& p, const QSizeF& size) {
    const QColor red(198, 40, 40);
    PaintBannerGround(p, size, red);
    const QPointF c = MotifCentre(size);
    PaintDisc(p, c, red);
    p.setPen(RoundPen(Qt::white, 4));
    const double arm = 7;
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void PaintConfirmationBanner(QPainter& p, const QSizeF& size) {
    const QColor blue(21, 101, 192);
    PaintBannerGround(p, size, blue);
    const QPointF c = MotifCentre(size);
    PaintDisc(p, c, blue);
    // The question mark: a hook of an arc, a short stem, a dot.
    p.setPen(RoundPen(Qt::white, 4));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.arcMoveTo(QRectF(c.x() - 6.5, c.y() - 12, 13, 12), 160);
    hook.arcTo(QRectF(c.x() - 6.5, c.y() - 12, 13, 12), 160, -250);
    hook.lineTo(c.x(), c.y() + 3);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x(), c.y() + 10), 2.6, 2.6);
}

void PaintInformationBanner(QPainter& p, const QSizeF& size) {
    const QColor blue(2, 119, 189);
    PaintBannerGround(p, size, blue);
    const QPointF c = MotifCentre(size);
    PaintDisc(p, c, blue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x(), c.y() - 8.5), 2.8, 2.8);
    p.setPen(RoundPen(Qt::white, 4.5));
    p.drawLine(c + QPointF(0, -2), c + QPointF(0, 10));
}

void PaintWarningBanner(QPainter& p, const QSizeF& size) {
    const QColor amber(249, 168, 37);
    PaintBannerGround(p, size, amber);
    const QPointF c = MotifCentre(size);
    const double r = kMotifDiameter / 2.0;
    QPainterPath triangle;
    triangle.moveTo(c.x(), c.y() - r + 1);
    triangle.lineTo(c.x() + r, c.y() + r - 3);
    triangle.lineTo(c.x() - r, c.y() + r - 3);
    triangle.closeSubpath();
    QLinearGradient fill(0, c.y() - r, 0, c.y() + r);
    fill.setColorAt(0, amber.lighter(115));
    fill.setColorAt(1, amber.darker(105));
    p.setPen(RoundPen(amber.darker(125), 3));
    p.setBrush(fill);
    p.drawPath(triangle);
    const QColor mark(62, 39, 35);
    p.setPen(RoundPen(mark, 4));
    p.drawLine(c + QPointF(0, -6), c + QPointF(0, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(QPointF(c.x(), c.y() + 10), 2.4, 2.4);
}

// No sign of its own: the application's icon is shown at the right.
void PaintCloseApplicationBanner(QPainter& p, const QSizeF& size) {
    PaintBannerGround(p, size, QColor(69, 90, 100));
}

// A rounded tile with a circular arrow: "an application, being updated".
void PaintDefaultIcon(QPainter& p, const QSizeF& size) {
    const double s = std::min(size.width(), size.height());
    const QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, QColor(79, 163, 247));
    fill.setColorAt(1, QColor(28, 95, 184));
    p.setPen(QPen(QColor(20, 70, 140), std::max(1.0, s / 48)));
    p.setBrush(fill);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);

    const QPointF c = tile.center();
    const double r = s * 0.24;
    const double width = std::max(1.5, s * 0.09);
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const int startDegrees = 90;
    const int spanDegrees = -290;
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), startDegrees * 16, spanDegrees * 16);

    // The head at the arc's end, pointing on along the clockwise turn.
    const double end = (startDegrees + spanDegrees) * std::numbers::pi / 180;
    const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    const QPointF along(std::sin(end), std::cos(end));
    const QPointF outwards(std::cos(end), -std::sin(end));
    const double head = width * 1.25;
    QPolygonF arrow;
    arrow << tip + along * head * 1.3 << tip + outwards * head << tip - outwards * head;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

// The wizard's header: light where its title and subtitle are drawn, the
// updater's tile at the right.
void PaintWizardHeader(QPainter& p, const QSizeF& size) {
    PaintBannerGround(p, size, QColor(21, 101, 192));
    const double tile = size.height() - 14;
    p.save();
    p.translate(size.width() - tile - 10, 6);
    PaintDefaultIcon(p, QSizeF(tile, tile));
    p.restore();
}

// The wizard's watermark: a deep blue column with soft rings and the
// updater's tile.
void PaintWizardWatermark(QPainter& p, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QLinearGradient ground(0, 0, 0, h);
    ground.setColorAt(0, QColor(33, 118, 214));
    ground.setColorAt(1, QColor(13, 55, 120));
    p.fillRect(QRectF(QPointF(0, 0), size), ground);
    p.setPen(QPen(WithAlpha(Qt::white, 28), 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(w * 0.15, h * 0.92), w * 0.55, w * 0.55);
    p.drawEllipse(QPointF(w * 0.95, h * 0.1), w * 0.35, w * 0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(Qt::white, 16));
    p.drawEllipse(QPointF(w * 0.5, h * 0.36), w * 0.42, w * 0.42);
    const double tile = w * 0.52;
    p.save();
    p.translate((w - tile) / 2, h * 0.36 - tile / 2);
    PaintDefaultIcon(p, QSizeF(tile, tile));
    p.restore();
}

const Picture kPictures[] = {
    {Artwork::kDefaultIcon, QSize(), &PaintDefaultIcon},
    {Artwork::kConfirmationBanner, QSize(kBannerWidth, kBannerHeight), &PaintConfirmationBanner},
    {Artwork::kErrorBanner, QSize(kBannerWidth, kBannerHeight), &PaintErrorBanner},
    {Artwork::kInformationBanner, QSize(kBannerWidth, kBannerHeight), &PaintInformationBanner},
    {Artwork::kWarningBanner, QSize(kBannerWidth, kBannerHeight), &PaintWarningBanner},
    {Artwork::kCloseApplicationBanner, QSize(kBannerWidth, kBannerHeight),
     &PaintCloseApplicationBanner},
    {Artwork::kWizardWatermark, QSize(164, 314), &PaintWizardWatermark},
    {Artwork::kWizardHeader, QSize(435, 58), &PaintWizardHeader},
};

const Picture* Find(int id) {
    for (const Picture& picture : kPictures) {
        if (picture.id == id) {
            return &picture;
        }
    }
    return nullptr;
}

QPixmap Paint(const Picture& picture, const QSize& size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.paint(painter, QSizeF(size));
    return pixmap;
}

}  // namespace

QSize Artwork::Size(int id) {
    const Picture* picture = Find(id);
    return picture ? picture->size : QSize();
}

QPixmap Artwork::Bitmap(int id) {
    const Picture* picture = Find(id);
    return picture && !picture->size.isEmpty() ? Paint(*picture, picture->size) : QPixmap();
}

QPixmap Artwork::IconPixmap(int id, int size) {
    const Picture* picture = Find(id);
    return picture && picture->size.isEmpty() && size > 0 ? Paint(*picture, QSize(size, size))
                                                          : QPixmap();
}

QIcon Artwork::Icon(int id) {
    QIcon icon;
    for (int size : {16, 24, 32, 40, 48, 64}) {
        const QPixmap pixmap = IconPixmap(id, size);
        if (!pixmap.isNull()) {
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

}  // namespace kivora
