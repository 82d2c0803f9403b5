#pragma once

#include "client/base/framelesswindow.h"

#include <QLabel>
#include <QVBoxLayout>

// Counts the moves that reach the frame, i.e. that its edge snap let pass.
class CountingFrame : public FramelessWindow
{
public:
    using FramelessWindow::FramelessWindow;
    int moves = 0;

protected:
    void moveEvent(QMoveEvent *event) override
    {
        ++moves;
        FramelessWindow::moveEvent(event);
    }
};

// A frame like the main window's: content of 1016x635 with a 54-pixel title
// bar at the top.
struct FrameFixture
{
    FrameFixture()
    {
        content = new QWidget;
        content->resize(1016, 635);
        content->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        titleBar = new QLabel(QStringLiteral("软件中心"), content);
        titleBar->setFixedHeight(54);
        titleBar->setStyleSheet(QStringLiteral("background:#E9E9E9;padding-left:20px;"));
        layout->addWidget(titleBar);
        layout->addStretch();
        frame = new CountingFrame(content);
    }
    ~FrameFixture() { delete frame; }

    QWidget *content;
    QLabel *titleBar;
    CountingFrame *frame;
};
