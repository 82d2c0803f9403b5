#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;
class QTimer;

// The advert pictures at the top of the home page, one at a time. Every
// 2.5 s the next picture slides in (500 ms); the arrows step at once. After
// every step the picture of currentIndex is the one in view, and a left
// click reports the app id of that picture. The pictures arrive as encoded
// bytes with their app ids, in any order the downloads finish.
class CarouselImageW : public QWidget
{
    Q_OBJECT
public:
    explicit CarouselImageW(QWidget *parent = nullptr);
    ~CarouselImageW() override;

    // Steps by `step` pictures (-1 left arrow, 1 right arrow, 0 to settle
    // after new pictures or a new size), wrapping around, and restarts the
    // 2.5 s auto-advance.
    void moveBy(int step);
    void start() { moveBy(0); }
    void clearImages();
    void addImage(const QString &sid, const QByteArray &image);
    void setImages(const QStringList &sids, const QList<QByteArray> &images);

    int currentIndex() const { return m_currentIndex; }
    int imageCount() const { return images.size(); }

Q_SIGNALS:
    void clicked(QString sid);

public Q_SLOTS:
    void onImageValueChanged(QVariant variant);
    void onImageChangeTimeout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QImage croppedToFill(const QImage &image, const QSize &area, Qt::TransformationMode mode);
    QPixmap picture(int index, Qt::TransformationMode mode);
    void decodeInBackground(int index, Qt::TransformationMode mode);
    void forgetPictures();

    int offset = 0;
    int previousIndex = 0;
    int m_currentIndex = 0;
    bool backward = false;
    QList<QByteArray> images;
    QStringList sids;
    QTimer *advanceTimer;
    QVariantAnimation *slideAnimation; // only produces the offsets of a slide
    // Decoded and scaled pictures for the current size, by index.
    QHash<int, QPixmap> scaled;
    QSet<int> decoding;  // indexes whose picture is being decoded
    int pictureSet = 0;  // counts changes of the pictures or the size
};
