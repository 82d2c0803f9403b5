// zz-picture-generator OUTDIR: draws every picture of the client's resource
// tree into OUTDIR (image/*.png and image/icon/*.png). Each picture is drawn
// at the size the forms and the style sheet show it, so nothing is scaled at
// run time. The committed pictures in client/resources are this program's
// output; run it again after changing a drawing:
//   zz-picture-generator client/resources

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The palette is shared, so a change here reaches many pictures. kBlue, kBlueHover and
// kBluePressed colour the three states of the checked box, and the last two are also the ends of
// the logo's gradient.
const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kBlueHover(0x2A, 0x90, 0xFF);
const QColor kBluePressed(0x00, 0x69, 0xF7);
const QColor kInk(0x33, 0x33, 0x33);
const QColor kGrey(0x88, 0x88, 0x88);
const QColor kLightGrey(0xB4, 0xB4, 0xB4);
const QColor kPale(0xE9, 0xE9, 0xE9);
// Besides the disabled paging arrows, this is the colour of the unfilled part of a rating star.
const QColor kDisabled(0xCC, 0xCC, 0xCC);
const QColor kGreen(0x45, 0xC7, 0x2B);
const QColor kRed(0xE6, 0x43, 0x40);

using Draw = std::function<void(QPainter &, const QSizeF &)>;

// One output file. Width and height are the image size in pixels and are also handed to draw, so
// the coordinates in a drawing are pixels with the origin at the top left.
struct Picture
{
    QString path;  // relative to OUTDIR
    int width;
    int height;
    Draw draw;
};

// Round caps and joins reach half the pen width past the end points, so a stroked shape needs that
// margin inside its picture. A 1.3 wide line starting at x = 1.5 covers from x = 0.85.
QPen pen(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its pen and an empty brush set on the painter, so a caller that fills a shape afterwards
// has to set both again.
void polyline(QPainter &p, const QColor &c, qreal w, const QVector<QPointF> &pts)
{
    p.setPen(pen(c, w));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pts.constData(), pts.size());
}

void cross(QPainter &p, const QRectF &r, const QColor &c, qreal w)
{
    p.setPen(pen(c, w));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// The three points are fractions of r, so the mark follows any box. In the check box r is (4.5, 5)
// sized 7 by 5.5, which gives (4.5, 8.025), then the low point (7.16, 10.5), then (11.5, 5).
void tick(QPainter &p, const QRectF &r, const QColor &c, qreal w)
{
    polyline(p, c, w, {QPointF(r.left(), r.top() + r.height() * 0.55),
                       QPointF(r.left() + r.width() * 0.38, r.bottom()),
                       QPointF(r.right(), r.top())});
}

// A chevron pointing left (dir = -1) or right (dir = 1) inside r.
void chevron(QPainter &p, const QRectF &r, const QColor &c, qreal w, int dir)
{
    // Only the sign of dir counts, and zero points right. The back arrow, with r at (3.5, 1.5)
    // sized 5 by 9 and dir = -1, has its tip at (3.5, 6) and both ends at x = 8.5.
    const qreal tipX = dir < 0 ? r.left() : r.right();
    const qreal baseX = dir < 0 ? r.right() : r.left();
    polyline(p, c, w, {QPointF(baseX, r.top()), QPointF(tipX, r.center().y()),
                       QPointF(baseX, r.bottom())});
}

// Builds a five-pointed star from ten corners, 36 degrees apart, that lie in turn on an outer and
// an inner circle around the centre of r.
QPolygonF starPolygon(const QRectF &r)
{
    QPolygonF star;
    const QPointF c = r.center();
    const qreal outer = qMin(r.width(), r.height()) / 2.0;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? outer * 0.45 : outer;
        // Painter y grows downwards, so starting at minus 90 degrees puts the first tip at the
        // top.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        // The lower tips reach only 0.81 of the outer radius below the centre, so the star would
        // look too high. The shift of 0.06 evens that out and stays inside r: in a 10x10 box the
        // star spans y = 0.3 to about 9.35.
        star << QPointF(c.x() + radius * qCos(angle), c.y() + radius * qSin(angle) + outer * 0.06);
    }
    return star;
}

// fill: 0 empty outline, 1 half (left), 2 full
void star(QPainter &p, const QRectF &r, int fill)
{
    // The grey star is drawn for every fill value, and blue goes over the same polygon. A half
    // star therefore keeps its grey right side and both halves share one outline.
    const QPolygonF poly = starPolygon(r);
    p.setPen(Qt::NoPen);
    p.setBrush(kDisabled);
    p.drawPolygon(poly);
    if (fill > 0) {
        // The clip for the half star must not outlive this call, so it is set between save and
        // restore. In a 10x10 picture it lets blue through from x = 0 to 5 only.
        p.save();
        if (fill == 1)
            p.setClipRect(QRectF(r.left(), r.top(), r.width() / 2, r.height()));
        p.setBrush(kBlue);
        p.drawPolygon(poly);
        p.restore();
    }
}

// Without a pen the shape fills r exactly, with no outline added around it. It is a circle only
// when r is square.
void disc(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(r);
}

// The store's logo: a blue rounded square carrying a white shopping bag.
void logo(QPainter &p, const QSizeF &s)
{
    const QRectF r(0, 0, s.width(), s.height());
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kBlueHover);
    g.setColorAt(1, kBluePressed);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, s.width() * 0.22, s.height() * 0.22);
    // The bag is laid out on a 24 unit grid and u is the size of one unit, so the same numbers,
    // pen widths included, serve all logo sizes: u is 1 at 24 pixels and about 3.33 at 80.
    const qreal u = s.width() / 24.0;
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.5 * u, 8 * u, 13 * u, 11.5 * u), 1.5 * u, 1.5 * u);
    p.setPen(pen(Qt::white, 1.6 * u));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. From 0
    // over 180 degrees is the upper half of the ellipse, which makes the handle of the bag.
    p.drawArc(QRectF(8.5 * u, 4.5 * u, 7 * u, 7 * u), 0, 180 * 16);
    p.setPen(pen(kBlue, 1.4 * u));
    // From 200 to 340 degrees the arc passes the bottom of its ellipse, so it is a smile-shaped
    // curve on the bag.
    p.drawArc(QRectF(9 * u, 10 * u, 6 * u, 5 * u), 200 * 16, 140 * 16);
}

// Person silhouette on a grey disc (avatars).
void avatar(QPainter &p, const QSizeF &s)
{
    // Width alone sets every measure, so the picture is expected to be square.
    const qreal w = s.width();
    disc(p, QRectF(0, 0, w, w), kPale);
    p.save();
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, w, w));
    // The shoulders are an ellipse that ends at 1.28 times the width, far below the picture. The
    // clip cuts them to the round background, otherwise they would fill the corners beside the
    // disc.
    p.setClipPath(clip);
    disc(p, QRectF(w * 0.33, w * 0.18, w * 0.34, w * 0.34), kLightGrey);
    disc(p, QRectF(w * 0.14, w * 0.58, w * 0.72, w * 0.7), kLightGrey);
    p.restore();
}

// Navigation icons: one glyph each, grey when normal, white when selected
// (the selected navigation button is blue).
void navHot(QPainter &p, const QColor &c)
{
    // The coordinates of this and the other navigation glyphs are fixed for an 18x18 picture and
    // do not scale.
    QPainterPath flame;
    flame.moveTo(9, 2);
    flame.cubicTo(13, 6, 15, 9, 15, 11.5);
    flame.cubicTo(15, 15, 12.3, 16.5, 9, 16.5);
    flame.cubicTo(5.7, 16.5, 3, 15, 3, 11.5);
    flame.cubicTo(3, 9, 5, 8, 6, 6);
    // The last curve ends on the starting point (9, 2), which closes the outline without a
    // separate call.
    flame.cubicTo(7, 8, 8, 8.5, 9, 2);
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(flame);
}

// A monitor: the stand starts at y = 12.5, the lower edge of the screen, and ends on the foot at
// 15.5. Move these together.
void navNewOs(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3, 14, 9.5), 1.5, 1.5);
    p.drawLine(QPointF(9, 12.5), QPointF(9, 15.5));
    p.drawLine(QPointF(5.5, 15.5), QPointF(12.5, 15.5));
}

// A briefcase: the handle ends at y = 5.5, where the case begins, so the two outlines share that
// edge.
void navOffice(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 5.5, 14, 10), 1.5, 1.5);
    p.drawRoundedRect(QRectF(6.5, 2.5, 5, 3), 1, 1);
    p.drawLine(QPointF(2, 10), QPointF(16, 10));
}

// Four squares in a grid: i % 2 is the column and the integer division i / 2 the row. The last
// one, i = 3, starts at (10, 10) and ends at 15.5, leaving the same 2.5 margin as the first.
void navAll(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(2.5 + (i % 2) * 7.5, 2.5 + (i / 2) * 7.5, 5.5, 5.5), 1.2, 1.2);
}

void navDriver(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 4.5, 9, 9), 1.5, 1.5);
    p.drawRect(QRectF(7.5, 7.5, 3, 3));
    for (int i = 0; i < 3; ++i) {
        // Pins sit at 6.5, 9 and 11.5, symmetric about the middle of the chip at 9. Each runs from
        // its edge at 4.5 or 13.5 outwards by 3.
        const qreal k = 6.5 + i * 2.5;
        p.drawLine(QPointF(k, 1.5), QPointF(k, 4.5));
        p.drawLine(QPointF(k, 13.5), QPointF(k, 16.5));
        p.drawLine(QPointF(1.5, k), QPointF(4.5, k));
        p.drawLine(QPointF(13.5, k), QPointF(16.5, k));
    }
}

void navMyApp(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5.5, 2, 7, 7));
    // The ellipse reaches down to y = 20.5, outside the picture, but just its upper half is drawn.
    // The shoulders therefore end at its middle, y = 15.5.
    p.drawArc(QRectF(2.5, 10.5, 13, 10), 0, 180 * 16);
}

// An arrow pointing down into an open tray; the shaft ends at (9, 11), the same point as the tip
// of its head.
void navTask(QPainter &p, const QColor &c)
{
    p.setPen(pen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(9, 2), QPointF(9, 11));
    polyline(p, c, 1.5, {QPointF(5.5, 7.5), QPointF(9, 11), QPointF(12.5, 7.5)});
    polyline(p, c, 1.5, {QPointF(2.5, 11.5), QPointF(2.5, 15.5), QPointF(15.5, 15.5),
                         QPointF(15.5, 11.5)});
}

// A checked box has no outline: the border colour is used only for an unchecked one.
void checkbox(QPainter &p, bool checked, const QColor &border, const QColor &fill)
{
    const QRectF r(1, 1, 14, 14);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 3, 3);
        tick(p, QRectF(4.5, 5, 7, 5.5), Qt::white, 1.6);
        return;
    }
    p.setPen(pen(border, 1));
    p.setBrush(fill);
    // A one pixel line centred on a whole coordinate would blur over two pixels. The half pixel
    // inset centres it at 1.5 and 14.5, so it is sharp and the outer size stays the 14x14 of the
    // checked box.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// A sample picture: a soft gradient with a few shapes, for form placeholders.
void sample(QPainter &p, const QSizeF &s, const QColor &from, const QColor &to)
{
    const QRectF r(0, 0, s.width(), s.height());
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(r, g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 90));
    // Both sides come from the height so that this stays a circle in a wide picture. Here and in
    // the hills the white is translucent, so the gradient shows through.
    p.drawEllipse(QRectF(s.width() * 0.62, s.height() * 0.15, s.height() * 0.5, s.height() * 0.5));
    QPolygonF hills;
    // The points run from the bottom left corner over the peaks to the bottom right one, and the
    // polygon closes itself along the lower edge.
    hills << QPointF(0, s.height()) << QPointF(s.width() * 0.3, s.height() * 0.55)
          << QPointF(s.width() * 0.5, s.height() * 0.75) << QPointF(s.width() * 0.72, s.height() * 0.45)
          << QPointF(s.width(), s.height() * 0.8) << QPointF(s.width(), s.height());
    p.setBrush(QColor(255, 255, 255, 130));
    p.drawPolygon(hills);
}

void appTile(QPainter &p, const QSizeF &s, const QColor &tile, const QColor &glyph)
{
    // Uses the width for both directions, so the tile expects a square picture.
    const qreal w = s.width();
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, w - 4, w - 4), w * 0.2, w * 0.2);
    p.setBrush(glyph);
    // The start is what remains after two cells and a gap, halved, which centres the grid. At 48
    // pixels a cell is 8.16, the gap 3.84 and the start 13.92, so the second cell ends at 34.08,
    // again 13.92 from the edge.
    const qreal cell = w * 0.17, gap = w * 0.08, start = (w - 2 * cell - gap) / 2;
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(start + (i % 2) * (cell + gap), start + (i / 2) * (cell + gap), cell, cell),
                          cell * 0.25, cell * 0.25);
}

// Lists the pictures without drawing them: the draw functions run later, in render(), after this
// function has returned. They must not hold references to its locals. Paths have to be unique,
// since a later entry would overwrite an earlier file.
std::vector<Picture> pictures()
{
    std::vector<Picture> list;
    // Functions with the Draw signature, such as logo and avatar, can be passed as they are;
    // others are wrapped in a lambda that supplies the rest of their arguments.
    auto add = [&list](const QString &name, int w, int h, Draw d) {
        list.push_back({name, w, h, std::move(d)});
    };

    // Application icons and the logo beside the title.
    add("image/icon/24px.png", 24, 24, logo);
    add("image/icon/80px.png", 80, 80, logo);
    add("image/left_up_logo-22px.png", 22, 22, logo);

    // Main window frame.
    add("image/white_delta.png", 9, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(0, 6), QPointF(9, 0), QPointF(9, 12)}));
    });
    add("image/return.png", 12, 12, [](QPainter &p, const QSizeF &) {
        chevron(p, QRectF(3.5, 1.5, 5, 9), kInk, 1.6, -1);
    });
    add("image/search_icon.png", 16, 16, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kGrey, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 9, 9));
        // The handle begins at (10, 10), just outside the lens, whose outline passes (9.7, 9.7) on
        // the diagonal. The round cap covers the small gap.
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    });
    add("image/download_delete_icon.png", 10, 10, [](QPainter &p, const QSizeF &) {
        disc(p, QRectF(0, 0, 10, 10), kLightGrey);
        cross(p, QRectF(3.2, 3.2, 3.6, 3.6), Qt::white, 1.2);
    });

    // Title-bar buttons, drawn into the 12x12 middle of a 34x24 button.
    add("image/new_close.png", 12, 12, [](QPainter &p, const QSizeF &) {
        cross(p, QRectF(1.5, 1.5, 9, 9), kInk, 1.3);
    });
    add("image/new_max.png", 12, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 1.5, 9, 9));
    });
    add("image/new_max_restore.png", 12, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kInk, 1.2));
        p.setBrush(Qt::NoBrush);
        // The front window is a full rectangle. Of the one behind, offset by two pixels, only the
        // top and right edges are drawn, as the front one would hide the rest.
        p.drawRect(QRectF(1.5, 3.5, 7, 7));
        polyline(p, kInk, 1.2, {QPointF(3.5, 1.5), QPointF(10.5, 1.5), QPointF(10.5, 8.5)});
    });
    add("image/new_min.png", 12, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kInk, 1.3));
        p.drawLine(QPointF(1.5, 6), QPointF(10.5, 6));
    });
    add("image/new_menu.png", 12, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kInk, 1.3));
        for (qreal y : {2.0, 6.0, 10.0})
            p.drawLine(QPointF(1.5, y), QPointF(10.5, y));
    });
    add("image/new_refresh.png", 12, 12, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kInk, 1.3));
        p.setBrush(Qt::NoBrush);
        // Runs from 60 degrees counter-clockwise to 350, leaving a gap at the upper right. The
        // arrow head below covers the start of the arc, near (8.25, 2.1), and points into the gap.
        p.drawArc(QRectF(1.5, 1.5, 9, 9), 60 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPolygon(QPolygonF({QPointF(7, 0), QPointF(11, 2.2), QPointF(7.5, 4.8)}));
    });

    // Navigation, normal (grey) and selected (white on the blue button).
    const struct { const char *name; void (*draw)(QPainter &, const QColor &); bool selectable; } nav[] = {
        {"hot_recommend_icon", navHot, true},    {"newos_necessary_icon", navNewOs, true},
        {"office_necessary_icon", navOffice, true}, {"all_category_icon", navAll, true},
        {"driver_icon", navDriver, true},        {"myapp_icon", navMyApp, true},
        {"task_manager_icon", navTask, false},
    };
    for (const auto &n : nav) {
        // Copied out of the table because the lambdas run after nav is gone; capturing n by
        // reference would leave them dangling.
        auto glyph = n.draw;
        add(QStringLiteral("image/%1.png").arg(n.name), 18, 18,
            [glyph](QPainter &p, const QSizeF &) { glyph(p, QColor(0x66, 0x66, 0x66)); });
        // An entry that is not selectable gets no _sel picture, so the table of seven gives
        // thirteen files.
        if (n.selectable)
            add(QStringLiteral("image/%1_sel.png").arg(n.name), 18, 18,
                [glyph](QPainter &p, const QSizeF &) { glyph(p, Qt::white); });
    }

    // Task progress: centre pictures of the 22x22 progress ring (8x8) and the
    // cross of the cancel button and of a failed check (at most 14x9 there).
    add("image/new_download_pause-icon.png", 8, 8, [](QPainter &p, const QSizeF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The bars span 1 to 3.2 and 4.8 to 7, which leaves one pixel free on either side.
        p.drawRect(QRectF(1, 0.5, 2.2, 7));
        p.drawRect(QRectF(4.8, 0.5, 2.2, 7));
    });
    add("image/new_download_continue-icon.png", 8, 8, [](QPainter &p, const QSizeF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(1.5, 0.5), QPointF(7.5, 4), QPointF(1.5, 7.5)}));
    });
    add("image/new_download_delete-icon.png", 9, 9, [](QPainter &p, const QSizeF &) {
        cross(p, QRectF(1.5, 1.5, 6, 6), kGrey, 1.4);
    });

    // Ratings.
    add("image/shixing_start.png", 10, 10, [](QPainter &p, const QSizeF &s) { star(p, QRectF(QPointF(), s), 2); });
    add("image/ban_shixin_xing.png", 10, 10, [](QPainter &p, const QSizeF &s) { star(p, QRectF(QPointF(), s), 1); });
    add("image/kongxin_star.png", 10, 10, [](QPainter &p, const QSizeF &s) { star(p, QRectF(QPointF(), s), 0); });
    // The comment box's rating bar tiles these across 80x16.
    add("image/progressStar.png", 16, 16, [](QPainter &p, const QSizeF &) { star(p, QRectF(1, 1, 14, 14), 0); });
    // Same rectangle as the empty star above, so the outlines match when one lies over the other.
    // The one pixel margin keeps neighbouring tiles apart.
    add("image/progressStar_shixin.png", 16, 16, [](QPainter &p, const QSizeF &) { star(p, QRectF(1, 1, 14, 14), 2); });

    // Check boxes: unchecked and checked, each normal, hover and pressed.
    add("image/checkbox_noselect_default.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, false, kLightGrey, Qt::white); });
    add("image/checkbox_noselect_hover.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, false, kBlue, Qt::white); });
    add("image/checkbox_no_select_click.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, false, kBlue, QColor(0xEB, 0xF5, 0xFF)); });
    // For checked boxes only the last colour has an effect, so that is the one to change for each
    // state.
    add("image/checkbox_selected_default.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, true, kBlue, kBlue); });
    add("image/checkbox_selected_hover.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, true, kBlueHover, kBlueHover); });
    add("image/checkbox-selected_click.png", 16, 16, [](QPainter &p, const QSizeF &) { checkbox(p, true, kBluePressed, kBluePressed); });

    // Paging (in 21x21 buttons).
    add("image/page_left.png", 7, 12, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(1.5, 1, 4, 10), kInk, 1.4, -1); });
    add("image/page_left_disable.png", 7, 12, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(1.5, 1, 4, 10), kDisabled, 1.4, -1); });
    // Uses the rectangle of the left arrow. It leaves 1.5 pixels on both sides of the 7 pixel
    // width, so the two arrows are exact mirror images.
    add("image/page_right.png", 7, 12, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(1.5, 1, 4, 10), kInk, 1.4, 1); });
    add("image/page_right_disable.png", 7, 12, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(1.5, 1, 4, 10), kDisabled, 1.4, 1); });

    // Carousel arrows: white on the translucent 22x42 buttons over pictures.
    add("image/lunbojiantou_left.png", 10, 18, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(2, 1.5, 6, 15), Qt::white, 2, -1); });
    add("image/luobojiantou-right.png", 10, 18, [](QPainter &p, const QSizeF &) { chevron(p, QRectF(2, 1.5, 6, 15), Qt::white, 2, 1); });

    // Notices and message boxes (25x25; the toasts scale them to 24).
    add("image/ok_box.png", 25, 25, [](QPainter &p, const QSizeF &) {
        disc(p, QRectF(0.5, 0.5, 24, 24), kBlue);
        // The tick's box is centred on (12.5, 12.5), the centre of the disc, as is the cross in
        // the picture below.
        tick(p, QRectF(7, 8.5, 11, 8), Qt::white, 2.2);
    });
    add("image/ng_box.png", 25, 25, [](QPainter &p, const QSizeF &) {
        disc(p, QRectF(0.5, 0.5, 24, 24), kRed);
        cross(p, QRectF(8.5, 8.5, 8, 8), Qt::white, 2.2);
    });

    // Other widgets.
    add("image/default.png", 48, 48, [](QPainter &p, const QSizeF &s) { appTile(p, s, kPale, kLightGrey); });
    add("image/avatar.png", 24, 24, avatar);
    add("image/user_default_header_48px.png", 48, 48, avatar);
    add("image/say_good.png", 16, 16, [](QPainter &p, const QSizeF &) {
        QPainterPath heart;
        // Begins and ends at the lower tip (8, 14). The control points mirror each other about x =
        // 8, for example 4.8 and 11.2, so a change on one side needs its counterpart.
        heart.moveTo(8, 14);
        heart.cubicTo(1, 9, 1, 3, 4.8, 2.6);
        heart.cubicTo(6.5, 2.4, 7.6, 3.6, 8, 4.8);
        heart.cubicTo(8.4, 3.6, 9.5, 2.4, 11.2, 2.6);
        heart.cubicTo(15, 3, 15, 9, 8, 14);
        p.setPen(pen(kGrey, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(heart);
    });
    add("image/ignore_icon.png", 16, 16, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kGrey, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        // The ends lie just inside the circle's outline, which crosses the diagonal near (3.76,
        // 12.24); the pen width joins them.
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
    });
    add("image/no_download_task_icon.png", 100, 100, [](QPainter &p, const QSizeF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xF2, 0xF2));
        p.drawEllipse(QRectF(4, 4, 92, 92));
        p.setPen(pen(kLightGrey, 4));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(50, 24), QPointF(50, 58));
        polyline(p, kLightGrey, 4, {QPointF(38, 47), QPointF(50, 59), QPointF(62, 47)});
        polyline(p, kLightGrey, 4, {QPointF(27, 58), QPointF(27, 73), QPointF(73, 73), QPointF(73, 58)});
    });
    add("image/network_connet_fail.png", 96, 96, [](QPainter &p, const QSizeF &) {
        p.setPen(pen(kLightGrey, 5));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            // Radii of 16, 30 and 44 around (44, 62), the centre of the dot drawn below. Each arc
            // covers 45 to 135 degrees, the quarter facing up.
            const qreal r = 16 + i * 14;
            p.drawArc(QRectF(44 - r, 62 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        disc(p, QRectF(39, 57, 10, 10), kLightGrey);
        disc(p, QRectF(58, 58, 30, 30), kRed);
        cross(p, QRectF(67, 67, 12, 12), Qt::white, 3);
    });
    add("image/sort_down.png", 9, 6, [](QPainter &p, const QSizeF &) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(8.5, 0.5), QPointF(4.5, 5.5)}));
    });
    add("image/right_gou.png", 14, 9, [](QPainter &p, const QSizeF &) {
        tick(p, QRectF(3, 1, 8, 7), kGreen, 1.6);
    });

    // Placeholders of designer forms.
    add("image/swImage1.png", 248, 135, [](QPainter &p, const QSizeF &s) { sample(p, s, QColor(0x8E, 0xC5, 0xFF), kBlue); });
    add("image/hot_game_1.png", 320, 180, [](QPainter &p, const QSizeF &s) { sample(p, s, QColor(0xB8, 0xE9, 0xC4), QColor(0x2E, 0x9E, 0x5B)); });
    add("image/hot_game_3.png", 320, 180, [](QPainter &p, const QSizeF &s) { sample(p, s, QColor(0xFF, 0xD9, 0xA8), QColor(0xE0, 0x7B, 0x22)); });
    add("image/sample_app_1.png", 48, 48, [](QPainter &p, const QSizeF &s) { appTile(p, s, kBlue, Qt::white); });
    add("image/sample_user_1.png", 48, 48, avatar);
    return list;
}

// Qt's own conversion out of premultiplied alpha takes a vector path on
// CPUs that have one, and that path divides by an approximate reciprocal
// whose last bit differs between processor makers: one 8-bit level apart in
// a few edge pixels. Dividing in integers here gives the same file on every
// machine.
quint8 unpremultiplied(int channel, int alpha)
{
    // Division rounds to nearest: channel 64 at alpha 128 gives 16384 / 128 = 128. A channel above
    // its alpha would pass 255 and wrap in quint8, so it is capped: 101 at alpha 100 gives 258,
    // stored as 255. Alpha must not be zero.
    return quint8(qMin(255, (channel * 255 + alpha / 2) / alpha));
}

// Reads the pixels as raw 32-bit values, so the argument must be in Format_ARGB32_Premultiplied,
// as render() makes it.
QImage straightAlpha(const QImage &premultiplied)
{
    QImage out(premultiplied.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(premultiplied.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = qAlpha(from[x]);
            // A fully transparent pixel has no colour to recover and would divide by zero, so it
            // is written as plain zero.
            to[x] = a == 0 ? 0u
                           : qRgba(unpremultiplied(qRed(from[x]), a), unpremultiplied(qGreen(from[x]), a),
                                   unpremultiplied(qBlue(from[x]), a), a);
        }
    }
    return out;
}

bool render(const Picture &pic, const QString &outDir)
{
    QImage img(pic.width, pic.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the drawings leave parts of it untouched.
    img.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        pic.draw(p, QSizeF(pic.width, pic.height));
    }
    const QString file = outDir + QLatin1Char('/') + pic.path;
    // Creates the missing folders. If that fails, save() below fails too and render() returns
    // false.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // PNG stores straight alpha, so an image already in that form needs no conversion by Qt on
    // saving.
    return straightAlpha(img).save(file, "PNG");
}

} // namespace

// Exits with 0 when all pictures were written, 1 when some were not and 2 on wrong usage. A failed
// picture does not stop the others.
int main(int argc, char **argv)
{
    // Has to come before the application object, which loads its platform plugin when constructed.
    // With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after QGuiApplication was built, because that removes the options it knows from argc
    // and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    int failed = 0;
    for (const Picture &pic : pictures()) {
        if (!render(pic, outDir)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pic.path));
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
