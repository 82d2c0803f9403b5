#pragma once

#include "client/widgets/cuspushbutton.h"

#include <QString>

// The round download button of a running task: a 22x22 disc whose outer ring
// shows the progress (blue for the part done, growing clockwise from three
// o'clock, grey for the rest) around a small pause or continue icon. The
// owner sizes it by style sheet; the disc stays in its middle.
class RingProcessButton : public CusPushButton
{
    Q_OBJECT
public:
    explicit RingProcessButton(QWidget *parent = nullptr);

    void setProgress(float percent);
    void setIcon(const QString &iconPath);
    float progress() const { return m_progress; }
    QString iconPath() const { return m_iconPath; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    QString m_iconPath;
};
