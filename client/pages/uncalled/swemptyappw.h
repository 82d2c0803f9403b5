#pragma once

#include <QWidget>

// An empty page; nothing shows it.
class SwEmptyAppW : public QWidget
{
    Q_OBJECT
public:
    explicit SwEmptyAppW(QWidget *parent = nullptr);
};
