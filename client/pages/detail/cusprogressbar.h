#pragma once

#include <QProgressBar>

// The five-star rating bar of the comment box: empty stars as the groove,
// full stars as the chunk, 16 pixels per star. Hovering previews a value,
// a left click chooses it; values go in steps of 10 (half a star).
class CusProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit CusProgressBar(QWidget *parent = nullptr);

    void setStarCount(int count);
    // Shows v, clamped to 0..100.
    void setStarValue(int v);
    // The value a pointer at local x stands for (0..100 inside the bar).
    int valueAt(qreal x) const;

signals:
    void sigClicked(int num);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int starCount = 5;
};
