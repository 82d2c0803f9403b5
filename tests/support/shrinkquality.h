/*
 * Provides a reference for judging picture shrinking, a score against it and a drawn test picture.
 * A caller draws a picture with screenshot(), shrinks it with the code to be judged, computes
 * areaAverage() of the full picture at the same target size and passes both to psnr(). Reference
 * and score share one layout: four doubles per pixel in the order blue, green, red, alpha, row
 * after row without padding. The functions keep no state between calls apart from constant tables
 * of labels and colours.
 */
#pragma once

// How closely a shrunk picture follows the exact area average of the full
// picture, and screenshot-like pictures to measure it on. Shared by
// TestPictureBudget and bench_shrink.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSize>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ShrinkQuality {

// The premultiplied channels (blue, green, red, alpha) of `image` shrunk to
// `size` by exact area averaging in floating point: each source pixel
// weighs by the area it covers of each target pixel.
inline std::vector<double> areaAverage(const QImage &image, const QSize &size)
{
    // Premultiplied colours are averaged so that a transparent pixel adds no colour of its own to
    // its neighbours.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width(), sh = source.height(), tw = size.width(), th = size.height();
    // The length of pixel's unit interval that lies within from..to. Shrinking 5 pixels to 2, the
    // first target spans 0 to 2.5, so pixels 0 and 1 weigh 1 each and pixel 2 weighs 0.5; the
    // second target takes the other half of pixel 2.
    const auto overlap = [](int pixel, double from, double to) {
        return std::max(0.0, std::min(pixel + 1.0, to) - std::max(double(pixel), from));
    };
    // The average is split into two passes: first each row is shrunk in width, then the rows are
    // combined in height. This gives the same result as weighing whole areas, because the area of
    // an overlap is its width times its height. `rows` holds plain sums that aren't divided yet.
    std::vector<double> rows(size_t(sh) * tw * 4, 0.0);
    for (int y = 0; y < sh; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int tx = 0; tx < tw; ++tx) {
            const double from = double(tx) * sw / tw, to = double(tx + 1) * sw / tw;
            double *sum = &rows[(size_t(y) * tw + tx) * 4];
            for (int x = int(from); x < std::min(sw, int(std::ceil(to))); ++x) {
                const double w = overlap(x, from, to);
                sum[0] += w * qBlue(line[x]), sum[1] += w * qGreen(line[x]);
                sum[2] += w * qRed(line[x]), sum[3] += w * qAlpha(line[x]);
            }
        }
    }
    std::vector<double> out(size_t(th) * tw * 4, 0.0);
    // Source pixels per target pixel, 2.5 * 2.5 = 6.25 when 5x5 shrinks to 2x2. Dividing by it
    // once in the second pass normalises both passes together.
    const double area = double(sw) / tw * sh / th;
    for (int ty = 0; ty < th; ++ty) {
        const double from = double(ty) * sh / th, to = double(ty + 1) * sh / th;
        for (int y = int(from); y < std::min(sh, int(std::ceil(to))); ++y) {
            const double w = overlap(y, from, to) / area;
            for (int i = 0; i < tw * 4; ++i)
                out[size_t(ty) * tw * 4 + i] += w * rows[size_t(y) * tw * 4 + i];
        }
    }
    return out;
}

// Peak signal to noise ratio in dB of `image`'s red, green and blue against
// `reference` (from areaAverage() at `image`'s size), both premultiplied.
inline double psnr(const QImage &image, const std::vector<double> &reference)
{
    // `reference` must hold width * height * 4 values for this very size; the index below isn't
    // checked.
    const QImage shown = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double squares = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            const double *want = &reference[(size_t(y) * shown.width() + x) * 4];
            const double d[3] = {qBlue(line[x]) - want[0], qGreen(line[x]) - want[1], qRed(line[x]) - want[2]};
            squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    // The mean runs over three channels, as alpha is left out. If every channel is off by 1, the
    // mean square is 1 and the result about 48.1 dB; off by 2 gives about 42.1 dB. The reference
    // isn't rounded, so even a perfect 8-bit picture usually scores below infinity.
    const double mse = squares / (3.0 * shown.width() * shown.height());
    return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

namespace detail {

inline void roundIcon(QPainter &p, const QPoint &centre, int radius, const QColor &colour)
{
    // The gradient's centre sits a third of the radius up and to the left, which makes the disc
    // look lit from there.
    QRadialGradient fill(centre - QPoint(radius / 3, radius / 3), radius * 1.4);
    fill.setColorAt(0, colour.lighter(150));
    fill.setColorAt(1, colour.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius / 2, radius / 2);
}

inline void card(QPainter &p, const QRect &r, int index)
{
    static const QStringList titles = {QStringLiteral("文字工坊"), QStringLiteral("影音播放器"),
                                       QStringLiteral("网络浏览器 2.4"), QStringLiteral("图像编辑")};
    static const QColor colours[] = {QColor(0x2b, 0x7c, 0xe9), QColor(0xe9, 0x5b, 0x2b), QColor(0x3c, 0xb3, 0x71),
                                     QColor(0x9b, 0x59, 0xb6)};
    p.setPen(QPen(QColor(0xdc, 0xdc, 0xdc), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 8, 8);
    // roundIcon() leaves the painter with a white pen and no brush, so the pen has to be set again
    // before the title is drawn.
    roundIcon(p, r.topLeft() + QPoint(36, 36), 24, colours[index % 4]);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 11, QFont::Bold));
    p.drawText(r.left() + 72, r.top() + 30, titles.at(index % titles.size()));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 8));
    // The width leaves out 84 pixels: 72 for the icon on the left and 12 of margin on the right.
    p.drawText(QRect(r.left() + 72, r.top() + 38, r.width() - 84, 40), Qt::TextWordWrap,
               QStringLiteral("一款简洁好用的软件，支持多种格式。下载量 12,345 次"));
    p.fillRect(QRect(r.left() + 12, r.bottom() - 30, r.width() - 24, 18),
               QBrush(QColor(0xb0, 0xb0, 0xb0), index % 2 ? Qt::BDiagPattern : Qt::CrossPattern));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.drawLine(r.left() + 12, r.bottom() - 36, r.right() - 12, r.bottom() - 36);
}

} // namespace detail

// A picture like a screenshot of a desktop program: a gradient title bar,
// a side bar of round icons and labels, and cards of Chinese text, thin
// lines and hatching.
inline QImage screenshot(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf5, 0xf6, 0xf8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bar(0, 0, size.width(), 48);
    bar.setColorAt(0, QColor(0x1e, 0x5a, 0xc8));
    bar.setColorAt(1, QColor(0x5a, 0xa0, 0xf0));
    p.fillRect(0, 0, size.width(), 48, bar);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 14, QFont::Bold));
    p.drawText(20, 32, QStringLiteral("软件商店 — 应用详情"));
    p.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
    static const QStringList labels = {QStringLiteral("首页"), QStringLiteral("全部应用"), QStringLiteral("游戏"),
                                       QStringLiteral("办公"), QStringLiteral("我的应用"), QStringLiteral("设置")};
    // Rows are 44 pixels apart and stop near the lower edge: a height of 600 gives i from 0 to 11,
    // the last icon centred at y 564. The modulo keeps the hue within the 0 to 359 that fromHsv()
    // accepts.
    for (int i = 0; 60 + i * 44 < size.height() - 40; ++i) {
        detail::roundIcon(p, QPoint(30, 80 + i * 44), 12, QColor::fromHsv((i * 47) % 360, 160, 200));
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(52, 86 + i * 44, labels.at(i % labels.size()));
    }
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1));
    p.drawLine(140, 48, 140, size.height());
    const int cardW = 280, cardH = 150;
    int index = 0;
    // Only cards that fit whole are drawn. A 1000x600 picture gets columns at x 156 and 452 and
    // rows at y 64, 230 and 396, six cards in all; one narrower than 437 or lower than 215 gets
    // none.
    for (int y = 64; y + cardH < size.height(); y += cardH + 16)
        for (int x = 156; x + cardW < size.width(); x += cardW + 16)
            detail::card(p, QRect(x, y, cardW, cardH), index++);
    return image;
}

} // namespace ShrinkQuality
