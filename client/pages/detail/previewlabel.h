#pragma once

#include <QLabel>

// A screenshot label that shows its picture stretched to the label's size
// with rounded corners.
class PreviewLabel : public QLabel
{
public:
    explicit PreviewLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setRoundedPixmap(const QPixmap &pixmap, int xRadius, int yRadius);
};
