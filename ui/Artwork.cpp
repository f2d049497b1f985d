/*
 * Draws the updater's pictures in code. A table ties each picture number to a size and a painter
 * function, and the public calls look the number up there; an empty size marks an icon, which is
 * served through other calls than a fixed-size bitmap. Painting goes through one process-wide
 * store of images, in which one thread paints a given number and size while others asking for the
 * same wait for it. PaintAhead stops at the stored image, so it can run on any thread; the calls
 * that return pixmaps convert that image and belong on the GUI thread.
 */
#include "ui/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <tuple>

#include "platform/CondVar.h"
#include "platform/Mutex.h"
#include "platform/MutexLock.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {
namespace {

constexpr int kBannerWidth = 420;
constexpr int kBannerHeight = 60;
constexpr int kMotifDiameter = 36;
constexpr int kMargin = 13;
// Ties the public constant to the layout here, 36 + 13 = 49: changing the disc or the margin alone
// stops the build.
static_assert(Artwork::kBannerMotifRoom == kMotifDiameter + kMargin);

using Painter = void (*)(QPainter&, const QSizeF&);

// One row of the picture table. Whether `size` is empty also decides which calls serve the row:
// Bitmap() and BitmapAt() need a size, IconPixmap() needs it empty.
struct Picture {
    int id;
    QSize size;  // empty for icons, which are painted at any size
    Painter paint;
};

// Blends channel by channel: a share of 0 gives `a`, 1 gives `b`. White with 0.16 of a red of 198
// gives about 246. The result is opaque, whatever alpha the inputs had, and the share must stay
// within 0..1 to keep the channels in range.
QColor Mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * share,
                            a.greenF() + (b.greenF() - a.greenF()) * share,
                            a.blueF() + (b.blueF() - a.blueF()) * share);
}

// Works on its own copy, so the caller's colour keeps its alpha. 0 is invisible, 255 opaque.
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
    // The second white stop keeps the left half plain; the tint starts at the middle and reaches
    // 16 percent accent at the right edge.
    ground.setColorAt(0.5, Qt::white);
    ground.setColorAt(1, Mix(Qt::white, accent, 0.16));
    p.fillRect(QRectF(QPointF(0, 0), size), ground);

    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(accent, 18));
    // Both circles run over the edges and are cut off by the image. At 420 by 60 the second has
    // its centre at (302, 86) and a radius of 50, so just its top 24 rows show.
    p.drawEllipse(QPointF(w - 24, -6), 62, 62);
    p.setBrush(WithAlpha(accent, 12));
    p.drawEllipse(QPointF(w - 118, h + 26), 50, 50);

    QLinearGradient edge(0, 0, w, 0);
    edge.setColorAt(0, WithAlpha(accent, 0));
    edge.setColorAt(1, accent);
    p.fillRect(QRectF(0, h - 2, w, 2), edge);
}

// For 420 by 60 this is (389, 29): the disc ends 13 short of the right edge, and the one unit up
// centres it in the 58 rows above the accent edge.
QPointF MotifCentre(const QSizeF& size) {
    return {size.width() - kMargin - kMotifDiameter / 2.0, size.height() / 2.0 - 1};
}

// A banner's ground with a shaded disc for its motif; returns the disc's centre.
QPointF PaintDiscBanner(QPainter& p, const QSizeF& size, const QColor& colour) {
    PaintBannerGround(p, size, colour);
    const QPointF centre = MotifCentre(size);
    const double r = kMotifDiameter / 2.0;
    // The gradient starts a third of the radius up and to the left of the disc's centre, which
    // makes the disc look lit from that side.
    QRadialGradient fill(centre - QPointF(r / 3, r / 3), r * 1.4);
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour.darker(110));
    p.setPen(QPen(colour.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(centre, r, r);
    // The disc's pen and gradient brush are still set in the painter here, so a caller has to
    // choose its own before it draws its sign.
    return centre;
}

// Round caps add half the width at each end of a line, which the painters' coordinates have to
// allow for.
QPen RoundPen(const QColor& colour, double width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void PaintErrorBanner(QPainter& p, const QSizeF& size) {
    const QColor red(198, 40, 40);
    const QPointF c = PaintDiscBanner(p, size, red);
    p.setPen(RoundPen(Qt::white, 4));
    // The cross reaches 7 * 1.41, about 9.9, from the centre, and the round cap adds 2: well
    // inside the disc's radius of 18.
    const double arm = 7;
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void PaintConfirmationBanner(QPainter& p, const QSizeF& size) {
    const QColor blue(21, 101, 192);
    const QPointF c = PaintDiscBanner(p, size, blue);
    // The question mark: a hook of an arc, a short stem, a dot.
    p.setPen(RoundPen(Qt::white, 4));
    // Without this the disc's gradient brush would still be active and drawPath would fill the
    // open hook.
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.arcMoveTo(QRectF(c.x() - 6.5, c.y() - 12, 13, 12), 160);
    // Qt counts angles counter-clockwise from three o'clock, so the negative sweep runs clockwise
    // from 160 over the top to 160 - 250 = -90, the lowest point of the ellipse. That point is
    // (c.x, c.y), and the line that follows continues straight down from it as the stem.
    hook.arcTo(QRectF(c.x() - 6.5, c.y() - 12, 13, 12), 160, -250);
    hook.lineTo(c.x(), c.y() + 3);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.x(), c.y() + 10), 2.6, 2.6);
}

void PaintInformationBanner(QPainter& p, const QSizeF& size) {
    const QColor blue(2, 119, 189);
    const QPointF c = PaintDiscBanner(p, size, blue);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The dot ends 5.7 above the centre and the stem's round cap begins at 2 + 2.25 = 4.25 above
    // it, which leaves a gap of about 1.5 between them.
    p.drawEllipse(QPointF(c.x(), c.y() - 8.5), 2.8, 2.8);
    p.setPen(RoundPen(Qt::white, 4.5));
    p.drawLine(c + QPointF(0, -2), c + QPointF(0, 10));
}

void PaintWarningBanner(QPainter& p, const QSizeF& size) {
    const QColor amber(249, 168, 37);
    // Uses the plain ground instead of the disc banner, because the triangle takes the disc's
    // place at the same centre.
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
    // The corners look rounded because of this wide pen with its round joins; the path itself has
    // sharp ones.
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

// A rounded tile shaded from `top` to `bottom` with a white circular arrow
// turning `spanDegrees` from the top (negative: clockwise).
void PaintArrowTile(QPainter& p, const QSizeF& size, const QColor& top, const QColor& bottom,
                    const QColor& edge, int spanDegrees) {
    // All measures below are shares of the shorter side, so the tile keeps its proportions at any
    // size. In an area that is not square it sits at the top left. The std::max floors keep lines
    // visible in small icons: at 16, s / 48 would be a third of a pixel.
    const double s = std::min(size.width(), size.height());
    const QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(edge, std::max(1.0, s / 48)));
    p.setBrush(fill);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);

    const QPointF c = tile.center();
    const double r = s * 0.24;
    const double width = std::max(1.5, s * 0.09);
    // Flat caps end the arc exactly at its angle, where the base of the arrow head lies.
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const int startDegrees = 90;
    // drawArc takes sixteenths of a degree, with 90 degrees at the top and positive spans running
    // counter-clockwise.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), startDegrees * 16, spanDegrees * 16);

    // The head at the arc's end, pointing on along the turn.
    const double end = (startDegrees + spanDegrees) * std::numbers::pi / 180;
    // The screen's y axis points down, hence the negated sines below. A span of -290 ends at -200
    // degrees, on the left and a little above the centre; `along` is then about (0.34, -0.94),
    // upwards, which is the clockwise direction at that place. A positive span flips the sign.
    const double turn = spanDegrees < 0 ? 1 : -1;
    const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    const QPointF along(turn * std::sin(end), turn * std::cos(end));
    const QPointF outwards(std::cos(end), -std::sin(end));
    const double head = width * 1.25;
    QPolygonF arrow;
    // The point lies ahead of the arc's end; the base runs across it, 2.5 times as wide as the
    // line.
    arrow << tip + along * head * 1.3 << tip + outwards * head << tip - outwards * head;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

// A blue tile with a circular arrow: "an application, being updated".
void PaintDefaultIcon(QPainter& p, const QSizeF& size) {
    PaintArrowTile(p, size, QColor(79, 163, 247), QColor(28, 95, 184), QColor(20, 70, 140), -290);
}

// The product's name on a blue ground with the default icon's tile at the
// right: a logo, so the name is part of the picture, not a text.
void PaintAboutBanner(QPainter& p, const QSizeF& size) {
    const QColor blue(28, 95, 184);
    PaintBannerGround(p, size, blue);
    QFont name;
    // A size in pixels, not points, keeps the name's height fixed to the banner's whatever the
    // screen resolution.
    name.setPixelSize(22);
    name.setWeight(QFont::Bold);
    p.setFont(name);
    p.setPen(blue.darker(130));
    // At a width of 420 the text area ends at 283, well before the tile, which starts at 369.
    p.drawText(QRectF(kMargin, 0, size.width() / 2 + 60, size.height()),
               Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Kivora Updater"));
    const QPointF c = MotifCentre(size);
    // The tile leaves 6 percent free on each side, so a side of 40 shows about 35, close to the 36
    // of the discs on the other banners.
    const double s = kMotifDiameter + 4;
    p.save();
    // PaintDefaultIcon draws from the origin, so the origin is moved to the tile's corner; save
    // and restore keep the shift from reaching later drawing.
    p.translate(c - QPointF(s / 2, s / 2));
    PaintDefaultIcon(p, QSizeF(s, s));
    p.restore();
}

// A padlock on a disc: the proxy asks for a login.
void PaintAuthenticationBanner(QPainter& p, const QSizeF& size) {
    const QColor teal(0, 121, 107);
    const QPointF c = PaintDiscBanner(p, size, teal);
    p.setPen(RoundPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    // The upper half of the ellipse ends at 5 above the centre, exactly where the two straight
    // legs start; they run down to the top of the lock's body at 2 above.
    p.drawArc(QRectF(c.x() - 5.5, c.y() - 11, 11, 12), 0, 180 * 16);
    p.drawLine(c + QPointF(-5.5, -5), c + QPointF(-5.5, -2));
    p.drawLine(c + QPointF(5.5, -5), c + QPointF(5.5, -2));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 2, 18, 13), 2, 2);
    p.setBrush(teal.darker(120));
    p.drawEllipse(QPointF(c.x(), c.y() + 3.5), 2.2, 2.2);
}

// A green tile with an arrow turning back: "return to an earlier version".
void PaintRestoreIcon(QPainter& p, const QSizeF& size) {
    PaintArrowTile(p, size, QColor(102, 187, 106), QColor(46, 125, 50), QColor(27, 94, 32), 290);
}

// A globe with a speech bubble: the choice of language.
void PaintSelectLanguageBitmap(QPainter& p, const QSizeF& size) {
    const double s = std::min(size.width(), size.height());
    const QPointF c(s * 0.42, s * 0.55);
    const double r = s * 0.36;
    const QColor blue(21, 101, 192);
    QRadialGradient fill(c - QPointF(r / 3, r / 3), r * 1.5);
    fill.setColorAt(0, blue.lighter(150));
    fill.setColorAt(1, blue);
    p.setPen(QPen(blue.darker(130), std::max(1.0, s / 40)));
    p.setBrush(fill);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(WithAlpha(Qt::white, 200), std::max(1.0, s / 32)));
    p.setBrush(Qt::NoBrush);
    // The narrow ellipse is the globe's curved meridian; its full height makes it meet the outline
    // at both poles.
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
    p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
    const double band = r * 0.55;
    // Half the chord at that height, by Pythagoras, about 0.84 of the radius, so both parallels
    // end on the globe's outline.
    const double half = std::sqrt(r * r - band * band);
    p.drawLine(QPointF(c.x() - half, c.y() - band), QPointF(c.x() + half, c.y() - band));
    p.drawLine(QPointF(c.x() - half, c.y() + band), QPointF(c.x() + half, c.y() + band));

    const QRectF bubble(s * 0.55, s * 0.04, s * 0.41, s * 0.28);
    QPainterPath speech;
    speech.addRoundedRect(bubble, s * 0.07, s * 0.07);
    QPolygonF tail;
    // The tail starts one unit inside the bubble so that the two shapes overlap and can be merged
    // into one.
    tail << QPointF(bubble.left() + s * 0.08, bubble.bottom() - 1)
         << QPointF(bubble.left() + s * 0.02, bubble.bottom() + s * 0.1)
         << QPointF(bubble.left() + s * 0.18, bubble.bottom() - 1);
    speech.addPolygon(tail);
    // Must be set before simplified(): the default odd-even rule would cut a hole where tail and
    // bubble overlap. simplified() then leaves one outline, so the pen draws no seam between them.
    speech.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(230, 81, 0), std::max(1.0, s / 48)));
    p.setBrush(QColor(255, 167, 38));
    p.drawPath(speech.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int dot = 0; dot < 3; ++dot) {
        // The dots sit at 0.27, 0.50 and 0.73 of the bubble's width, evenly spaced about its
        // middle.
        p.drawEllipse(
            QPointF(bubble.left() + bubble.width() * (0.27 + 0.23 * dot), bubble.center().y()),
            s * 0.025, s * 0.025);
    }
}

// The tray's state icons: the default icon with a badge at the lower right.
void PaintBadge(QPainter& p, const QSizeF& size, const QColor& colour) {
    const double s = std::min(size.width(), size.height());
    // Centre and radius put the badge's edge at 0.97 of the side, which leaves just enough room
    // for half of the white ring.
    const QPointF c(s * 0.72, s * 0.72);
    const double r = s * 0.25;
    p.setPen(QPen(Qt::white, std::max(1.0, s / 24)));
    p.setBrush(colour);
    p.drawEllipse(c, r, r);
}

void PaintErrorIcon(QPainter& p, const QSizeF& size) {
    PaintDefaultIcon(p, size);
    PaintBadge(p, size, QColor(198, 40, 40));
    const double s = std::min(size.width(), size.height());
    // Repeats the centre used in PaintBadge, as PaintSuccessIcon does; moving the badge means
    // changing all three.
    const QPointF c(s * 0.72, s * 0.72);
    const double arm = s * 0.1;
    p.setPen(RoundPen(Qt::white, std::max(1.5, s / 14)));
    p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

void PaintSuccessIcon(QPainter& p, const QSizeF& size) {
    PaintDefaultIcon(p, size);
    PaintBadge(p, size, QColor(46, 125, 50));
    const double s = std::min(size.width(), size.height());
    const QPointF c(s * 0.72, s * 0.72);
    p.setPen(RoundPen(Qt::white, std::max(1.5, s / 14)));
    p.setBrush(Qt::NoBrush);
    QPolygonF tick;
    tick << c + QPointF(-s * 0.12, 0) << c + QPointF(-s * 0.03, s * 0.09)
         << c + QPointF(s * 0.13, -s * 0.09);
    p.drawPolyline(tick);
}

// A plain tile for the animations' own motifs.
QRectF PaintTile(QPainter& p, const QSizeF& size, const QColor& top, const QColor& bottom) {
    // The same tile geometry as in PaintArrowTile. The tile's rectangle is returned so that a
    // motif can be measured from it: the frame painters' `s` is the tile's width, 0.88 of the
    // icon's side.
    const double s = std::min(size.width(), size.height());
    const QRectF tile(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), std::max(1.0, s / 48)));
    p.setBrush(fill);
    p.drawRoundedRect(tile, s * 0.2, s * 0.2);
    return tile;
}

// Checking: a magnifying glass circling over the tile.
void PaintCheckFrame(QPainter& p, const QSizeF& size, int frame, int frames) {
    const QRectF tile = PaintTile(p, size, QColor(79, 163, 247), QColor(28, 95, 184));
    const double s = tile.width();
    // Divided by the number of frames, not by one less: the step from the last frame back to the
    // first is then as large as the others, and the circling has no jump.
    const double angle = 2 * std::numbers::pi * frame / frames;
    const QPointF c = tile.center() + QPointF(std::cos(angle), std::sin(angle)) * s * 0.1 -
                      QPointF(s * 0.06, s * 0.06);
    const double r = s * 0.2;
    p.setPen(RoundPen(Qt::white, std::max(1.5, s * 0.08)));
    p.setBrush(WithAlpha(Qt::white, 60));
    p.drawEllipse(c, r, r);
    // Starts at 0.75 of the radius both across and down, about 1.06 radii from the centre, so the
    // handle begins just outside the glass.
    const QPointF handle = c + QPointF(r, r) * 0.75;
    p.drawLine(handle, handle + QPointF(s * 0.16, s * 0.16));
}

// Downloading: an arrow that moves down onto a tray.
void PaintDownloadFrame(QPainter& p, const QSizeF& size, int frame, int frames) {
    const QRectF tile = PaintTile(p, size, QColor(102, 187, 106), QColor(46, 125, 50));
    const double s = tile.width();
    const double width = std::max(1.5, s * 0.09);
    // Divided by one less than the number of frames, so the last frame shows the full drop: with
    // four frames 0, 0.04, 0.08 and 0.12 of the tile. It needs at least two frames.
    const double drop = s * 0.12 * frame / (frames - 1);
    const double x = tile.center().x();
    const double top = tile.top() + s * 0.16 + drop;
    const double tip = top + s * 0.38;
    p.setPen(RoundPen(Qt::white, width));
    // The shaft stops a pen's width above the tip, or its round cap would show beside the arrow's
    // point.
    p.drawLine(QPointF(x, top), QPointF(x, tip - width));
    QPolygonF head;
    head << QPointF(x, tip) << QPointF(x - s * 0.16, tip - s * 0.16)
         << QPointF(x + s * 0.16, tip - s * 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(head);
    p.setPen(RoundPen(Qt::white, width));
    // At 0.84 of the tile's height, while the tip gets down to 0.66 in the last frame, so the
    // arrow stops above the tray.
    const double base = tile.bottom() - s * 0.16;
    p.drawLine(QPointF(tile.left() + s * 0.22, base), QPointF(tile.right() - s * 0.22, base));
}

// Installing: a ring of segments, one more lit in each frame.
void PaintInstallFrame(QPainter& p, const QSizeF& size, int frame, int frames) {
    const QRectF tile = PaintTile(p, size, QColor(255, 183, 77), QColor(230, 120, 0));
    const double s = tile.width();
    const QPointF c = tile.center();
    const double outer = s * 0.34;
    const double inner = s * 0.18;
    const double width = std::max(1.5, s * 0.08);
    for (int i = 0; i < frames; ++i) {
        // The quarter turn taken off puts segment 0 at the top; with y pointing down, the
        // following ones go round clockwise.
        const double angle = 2 * std::numbers::pi * i / frames - std::numbers::pi / 2;
        const QPointF along(std::cos(angle), std::sin(angle));
        // `<=` lights one segment in frame 0 already and the whole ring in the last frame.
        p.setPen(RoundPen(i <= frame ? QColor(Qt::white) : WithAlpha(Qt::white, 70), width));
        p.drawLine(c + along * inner, c + along * outer);
    }
}

// A Painter is a plain function pointer and cannot carry a frame number, so each frame becomes a
// function of its own. The frame count comes from the public first and last numbers, which must
// agree with the rows in kPictures.
template <int Frame>
void PaintCheck(QPainter& p, const QSizeF& size) {
    PaintCheckFrame(p, size, Frame, Artwork::kCheckLastIcon - Artwork::kCheckFirstIcon + 1);
}

template <int Frame>
void PaintDownload(QPainter& p, const QSizeF& size) {
    PaintDownloadFrame(p, size, Frame,
                       Artwork::kDownloadLastIcon - Artwork::kDownloadFirstIcon + 1);
}

template <int Frame>
void PaintInstall(QPainter& p, const QSizeF& size) {
    PaintInstallFrame(p, size, Frame, Artwork::kInstallLastIcon - Artwork::kInstallFirstIcon + 1);
}

// The About item: the program's icon; checked, on a pressed ground.
void PaintAboutBitmap(QPainter& p, const QSizeF& size) {
    PaintDefaultIcon(p, size);
}

void PaintAboutCheckedBitmap(QPainter& p, const QSizeF& size) {
    p.setPen(QPen(QColor(21, 101, 192), 1));
    p.setBrush(QColor(187, 222, 251));
    // The half-unit inset puts the one-pixel outline on whole pixels; on whole coordinates
    // antialiasing would smear it over two.
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    PaintDefaultIcon(p, QSizeF(size.width() - 2, size.height() - 2));
}

// The wizard's header: light where its title and subtitle are drawn, the
// updater's tile at the right.
void PaintWizardHeader(QPainter& p, const QSizeF& size) {
    PaintBannerGround(p, size, QColor(21, 101, 192));
    // For a header of 435 by 58 the tile's side is 44 and its corner is (381, 6), which leaves 10
    // free at the right and 8 below.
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
    // This disc and the tile share the centre (w * 0.5, h * 0.36), so they have to be moved
    // together.
    p.drawEllipse(QPointF(w * 0.5, h * 0.36), w * 0.42, w * 0.42);
    const double tile = w * 0.52;
    p.save();
    p.translate((w - tile) / 2, h * 0.36 - tile / 2);
    PaintDefaultIcon(p, QSizeF(tile, tile));
    p.restore();
}

// A new picture needs a row here to be found at all, and a number listed twice would give its
// first row. In the animation rows the template argument has to equal the offset from the first
// number, or the frames play out of order.
const Picture kPictures[] = {
    {Artwork::kDefaultIcon, QSize(), &PaintDefaultIcon},
    {Artwork::kConfirmationBanner, QSize(kBannerWidth, kBannerHeight), &PaintConfirmationBanner},
    {Artwork::kErrorBanner, QSize(kBannerWidth, kBannerHeight), &PaintErrorBanner},
    {Artwork::kInformationBanner, QSize(kBannerWidth, kBannerHeight), &PaintInformationBanner},
    {Artwork::kWarningBanner, QSize(kBannerWidth, kBannerHeight), &PaintWarningBanner},
    {Artwork::kCloseApplicationBanner, QSize(kBannerWidth, kBannerHeight),
     &PaintCloseApplicationBanner},
    {Artwork::kAboutBanner, QSize(kBannerWidth, kBannerHeight), &PaintAboutBanner},
    {Artwork::kRestoreIcon, QSize(), &PaintRestoreIcon},
    {Artwork::kSelectLanguageBitmap, QSize(64, 64), &PaintSelectLanguageBitmap},
    {Artwork::kAuthenticationBanner, QSize(kBannerWidth, kBannerHeight),
     &PaintAuthenticationBanner},
    {Artwork::kErrorIcon, QSize(), &PaintErrorIcon},
    {Artwork::kSuccessIcon, QSize(), &PaintSuccessIcon},
    {Artwork::kCheckFirstIcon, QSize(), &PaintCheck<0>},
    {Artwork::kCheckFirstIcon + 1, QSize(), &PaintCheck<1>},
    {Artwork::kCheckFirstIcon + 2, QSize(), &PaintCheck<2>},
    {Artwork::kCheckFirstIcon + 3, QSize(), &PaintCheck<3>},
    {Artwork::kCheckFirstIcon + 4, QSize(), &PaintCheck<4>},
    {Artwork::kDownloadFirstIcon, QSize(), &PaintDownload<0>},
    {Artwork::kDownloadFirstIcon + 1, QSize(), &PaintDownload<1>},
    {Artwork::kDownloadFirstIcon + 2, QSize(), &PaintDownload<2>},
    {Artwork::kDownloadFirstIcon + 3, QSize(), &PaintDownload<3>},
    {Artwork::kInstallFirstIcon, QSize(), &PaintInstall<0>},
    {Artwork::kInstallFirstIcon + 1, QSize(), &PaintInstall<1>},
    {Artwork::kInstallFirstIcon + 2, QSize(), &PaintInstall<2>},
    {Artwork::kInstallFirstIcon + 3, QSize(), &PaintInstall<3>},
    {Artwork::kInstallFirstIcon + 4, QSize(), &PaintInstall<4>},
    {Artwork::kInstallFirstIcon + 5, QSize(), &PaintInstall<5>},
    {Artwork::kInstallFirstIcon + 6, QSize(), &PaintInstall<6>},
    {Artwork::kInstallFirstIcon + 7, QSize(), &PaintInstall<7>},
    {Artwork::kAboutBitmap, QSize(16, 16), &PaintAboutBitmap},
    {Artwork::kAboutCheckedBitmap, QSize(16, 16), &PaintAboutCheckedBitmap},
    {Artwork::kWizardWatermark, QSize(164, 314), &PaintWizardWatermark},
    {Artwork::kWizardHeader, QSize(435, 58), &PaintWizardHeader},
};

// Returns null for an unknown number. The pointer leads into the constant table, so it stays valid
// for as long as the callers use it.
const Picture* Find(int id) {
    for (const Picture& picture : kPictures) {
        if (picture.id == id) {
            return &picture;
        }
    }
    return nullptr;
}

QImage PaintImage(const Picture& picture, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the icons leave their corners unpainted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.paint(painter, QSizeF(size));
    return image;
}

// The pictures painted so far, by number and size. Images, not pixmaps, so
// any thread may paint them and they outlive the application object.
class PaintedPictures {
  public:
    // C++ initialises a local static once, even when several threads arrive together, so they
    // share one store.
    static PaintedPictures& Instance() {
        static PaintedPictures pictures;
        return pictures;
    }

    // Returns the stored image or paints it on the calling thread. Nothing is ever removed, so
    // each new size asked for adds an image for the rest of the run.
    QImage Get(const Picture& picture, const QSize& size) {
        const Key key{picture.id, size.width(), size.height()};
        MutexLock lock(mutex_);
        // A loop, since a wake-up may be for another picture. Once the key is gone from painting_,
        // the image is normally found just below.
        while (painting_.contains(key)) {
            changed_.Wait(mutex_);
        }
        if (auto found = images_.find(key); found != images_.end()) {
            return found->second;
        }
        painting_.insert(key);
        // Painting runs without the lock, so other threads can fetch or paint other pictures
        // meanwhile; the key in painting_ keeps them off this one.
        lock.Unlock();
        QImage image = PaintImage(picture, size);
        lock.Lock();
        // Removing the mark and storing the image happen under the same lock. A waiter that got in
        // between would find neither and paint the picture again.
        painting_.erase(key);
        images_[key] = image;
        lock.Unlock();
        // Waiters for different pictures share this condition, so waking a single one could reach
        // a thread that has to go on waiting.
        changed_.NotifyAll();
        return image;
    }

  private:
    using Key = std::tuple<int, int, int>;  // number, width, height
    Mutex mutex_;
    CondVar changed_;
    std::map<Key, QImage> images_ GUARDED_BY(mutex_);
    std::set<Key> painting_ GUARDED_BY(mutex_);  // being painted by some thread
};

// Converts anew on each call, because the store keeps images. QPixmap needs the running GUI
// application, which Get() alone does not.
QPixmap Paint(const Picture& picture, const QSize& size) {
    return QPixmap::fromImage(PaintedPictures::Instance().Get(picture, size));
}

}  // namespace

// The sizes Icon() offers.
constexpr int kIconSizes[] = {16, 24, 32, 40, 48, 64};

// Fills the store so that later calls find their pictures ready. A fixed-size picture is painted
// at its table size, an icon at the same sizes that Icon() asks for; unknown numbers are skipped.
// If the GUI thread wants a picture still being painted, it waits for that one in Get().
void Artwork::PaintAhead(std::initializer_list<int> ids) {
    for (int id : ids) {
        const Picture* picture = Find(id);
        if (!picture) {
            continue;
        }
        if (!picture->size.isEmpty()) {
            PaintedPictures::Instance().Get(*picture, picture->size);
            continue;
        }
        for (int size : kIconSizes) {
            PaintedPictures::Instance().Get(*picture, QSize(size, size));
        }
    }
}

// Empty for an unknown number and for an icon alike, so it cannot tell the two apart.
QSize Artwork::Size(int id) {
    const Picture* picture = Find(id);
    return picture ? picture->size : QSize();
}

// Gives a null pixmap for an unknown number and for an icon, which has no size of its own.
QPixmap Artwork::Bitmap(int id) {
    const Picture* picture = Find(id);
    return picture && !picture->size.isEmpty() ? Paint(*picture, picture->size) : QPixmap();
}

// Paints at the requested size instead of scaling the finished picture. A banner 600 wide keeps
// its 36-unit disc, now centred at 600 - 13 - 18 = 569, and its ground stretches.
QPixmap Artwork::BitmapAt(int id, QSize size) {
    const Picture* picture = Find(id);
    return picture && !picture->size.isEmpty() && !size.isEmpty() ? Paint(*picture, size)
                                                                  : QPixmap();
}

// The counterpart of Bitmap(): serves the rows without a size, and gives a null pixmap for the
// others or for a size below 1.
QPixmap Artwork::IconPixmap(int id, int size) {
    const Picture* picture = Find(id);
    return picture && picture->size.isEmpty() && size > 0 ? Paint(*picture, QSize(size, size))
                                                          : QPixmap();
}

QIcon Artwork::Icon(int id) {
    QIcon icon;
    for (int size : kIconSizes) {
        const QPixmap pixmap = IconPixmap(id, size);
        // An unknown number or a fixed-size picture gives null at each size, so the icon returned
        // stays null.
        if (!pixmap.isNull()) {
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

}  // namespace kivora
