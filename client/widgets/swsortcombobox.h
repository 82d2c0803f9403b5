#pragma once

#include <QComboBox>
#include <QStringList>

// The sort-order box of the list pages: blue text centred in the box, a
// small down arrow and a grey drop-down list.
class SwSortComboBox : public QComboBox
{
    Q_OBJECT
public:
    SwSortComboBox();

    // Appends `items` after the existing entries; an empty list does nothing.
    void addItems(const QStringList &items);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
