/*
 * Shows encoded pictures one by one. moveBy() fixes the index, the direction and travel of later
 * slides, and starts the timer; each timeout picks the next index and runs the animation, whose
 * values become the offset used for painting. Painting takes pixmaps from a cache by index, and a
 * miss starts a background decode that repaints when it ends. A new set or size empties the cache
 * and raises pictureSet, which marks decodes under way as stale. Nothing advances before the first
 * moveBy().
 */
#include "client/widgets/carouselimagew.h"

#include "client/pictures/picturebudget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QTimer>

CarouselImageW::CarouselImageW(QWidget *parent)
    : QWidget(parent)
    , advanceTimer(new QTimer(this))
    , slideAnimation(new QVariantAnimation(this))
{
    if (parent)
        resize(parent->size());
    slideAnimation->setDuration(500);
    connect(slideAnimation, &QVariantAnimation::valueChanged, this, &CarouselImageW::onImageValueChanged);
    connect(advanceTimer, &QTimer::timeout, this, &CarouselImageW::onImageChangeTimeout);
}

CarouselImageW::~CarouselImageW() = default;

void CarouselImageW::moveBy(int step)
{
    const int w = width();
    // A slide still running would go on overwriting the offset set below.
    slideAnimation->stop();
    slideAnimation->setStartValue(0);
    // Slides started by the timer reuse this travel, so a resize calls for another moveBy() to
    // take in the new width.
    slideAnimation->setEndValue(step < 0 ? w : -w);
    backward = step < 0;
    previousIndex = m_currentIndex;
    m_currentIndex += step;
    const int n = images.size();
    if (n != 0) {
        // Stepping back from 0 among 3 pictures gives 3 + (-1 % 3) = 2.
        if (m_currentIndex >= n)
            m_currentIndex %= n;
        else if (m_currentIndex < 0)
            m_currentIndex = n + m_currentIndex % n;
    }
    // No slide follows a step: put the current picture in view at once.
    offset = backward ? w : -w;
    update();
    advanceTimer->start(2500);
}

void CarouselImageW::clearImages()
{
    images.clear();
    sids.clear();
    forgetPictures();
}

// Appending leaves the earlier indexes as they were, so their decoded pictures stay valid and the
// cache is kept.
void CarouselImageW::addImage(const QString &sid, const QByteArray &image)
{
    sids.append(sid);
    images.append(image);
}

void CarouselImageW::setImages(const QStringList &newSids, const QList<QByteArray> &newImages)
{
    sids = newSids;
    images = newImages;
    forgetPictures();
}

void CarouselImageW::onImageValueChanged(QVariant variant)
{
    offset = variant.toInt();
    update();
}

void CarouselImageW::onImageChangeTimeout()
{
    previousIndex = m_currentIndex;
    m_currentIndex = m_currentIndex + 1 >= images.size() ? 0 : m_currentIndex + 1;
    slideAnimation->stop();
    slideAnimation->start();
}

QPixmap CarouselImageW::picture(int index, Qt::TransformationMode mode)
{
    // previousIndex can lie past the end of a shorter new set; a null pixmap paints nothing.
    if (index < 0 || index >= images.size())
        return QPixmap();
    auto it = scaled.constFind(index);
    if (it != scaled.constEnd())
        return *it;
    decodeInBackground(index, mode);
    return QPixmap();
}

// Nothing shows until the picture is decoded, off this thread; a picture of
// an earlier set or size is dropped.
void CarouselImageW::decodeInBackground(int index, Qt::TransformationMode mode)
{
    if (decoding.contains(index))
        return;
    decoding.insert(index);
    const QSize area = size();
    const int batch = pictureSet;
    PictureBudget::decodeCoveringLater(images.at(index), area, this, [=](const QImage &image) {
        // One decode per index at a time, so resizing queues no backlog; a
        // stale one makes the next paint ask again.
        decoding.remove(index);
        if (batch != pictureSet) {
            update();
            return;
        }
        // A failed decode is stored too, as a null pixmap; otherwise each paint would start it
        // again.
        scaled.insert(index, image.isNull() ? QPixmap() : QPixmap::fromImage(croppedToFill(image, area, mode)));
        update();
    });
}

// A banner fills its whole area without distortion: the picture is scaled
// to cover it and what overhangs is cut off evenly on both sides.
QImage CarouselImageW::croppedToFill(const QImage &image, const QSize &area, Qt::TransformationMode mode)
{
    // An 800x400 picture for a 400x300 area is scaled to 600x300 and loses 100 pixels on the left
    // and right.
    const QSize fill = image.size().scaled(area, Qt::KeepAspectRatioByExpanding);
    const QImage covering = image.size() == fill            ? image
        : mode == Qt::SmoothTransformation ? PictureBudget::smoothScaled(image, fill)
                                           : image.scaled(fill, Qt::IgnoreAspectRatio, mode);
    return covering.copy((covering.width() - area.width()) / 2, (covering.height() - area.height()) / 2,
                         area.width(), area.height());
}

void CarouselImageW::forgetPictures()
{
    scaled.clear();
    ++pictureSet;
}

void CarouselImageW::paintEvent(QPaintEvent *)
{
    const int n = images.size();
    if (n == 0)
        return;
    QPainter painter(this);
    if (n == 1) {
        painter.drawPixmap(0, 0, picture(0, Qt::FastTransformation));
        return;
    }
    const int w = width();
    // Both pictures hang on one offset: going forward at width 400, offset -100 puts the old one
    // at -100 and the new one at 300.
    painter.drawPixmap(offset, 0, picture(previousIndex, Qt::SmoothTransformation));
    painter.drawPixmap(backward ? offset - w : offset + w, 0, picture(m_currentIndex, Qt::SmoothTransformation));
}

void CarouselImageW::resizeEvent(QResizeEvent *event)
{
    forgetPictures();
    QWidget::resizeEvent(event);
}

void CarouselImageW::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // During a slide the index already names the incoming picture. Out of range, value() gives an
    // empty id and nothing is emitted.
    const QString sid = sids.value(m_currentIndex);
    if (!sid.isEmpty())
        emit clicked(sid);
}
