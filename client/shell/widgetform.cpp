/*
 * Builds the main window's widget tree: a fixed 184-pixel navigation column beside a title bar and
 * a page stack that starts empty. setupUi drives the work from the top down, and each helper adds
 * to layouts and containers that an earlier one stored in fields, so the calls cannot be reordered
 * freely. Every widget is named as it is created, because the slot lookup that ends setupUi works
 * on object names. Parents and layouts own what is built here; the fields are plain pointers for
 * later access.
 */
#include "client/shell/widgetform.h"

#include "client/base/shellresources.h"
#include "client/pages/catalogue/completelineedit.h"
#include "client/shell/userbadge.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/iconwithpushbuttonform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const int kMaxWidgetSize = 16777215;

// The item has no owner until a layout takes it over; that layout then deletes it.
QSpacerItem *spacer(int w, int h, QSizePolicy::Policy hp, QSizePolicy::Policy vp)
{
    return new QSpacerItem(w, h, hp, vp);
}

// The vertical gap between two navigation buttons.
QSpacerItem *navGap()
{
    return spacer(20, 13, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// A gap in the title bar.
QSpacerItem *barGap(int w, int h = 17)
{
    return spacer(w, h, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

// Hands the same pointer back with its own type, so creation, naming and assignment fit in one
// expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void setFixedWidth(QWidget *widget, int width)
{
    widget->setMinimumWidth(width);
    widget->setMaximumWidth(width);
}

// Constructing the layout with its owner installs it there, and a widget accepts only one layout,
// so call this once per owner. The zero margins replace the style's defaults; setupLeft sets its
// own afterwards.
template <typename Layout>
Layout *flatLayout(QWidget *owner, const char *name, int spacing = 0)
{
    auto *layout = named(new Layout(owner), name);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

CusPushButton *titleButton(QWidget *parent, const char *name)
{
    auto *button = named(new CusPushButton(parent), name);
    button->setFixedSize(34, 24);
    return button;
}

} // namespace

// Order matters: horizontalLayout must exist before both halves add themselves to it, left first;
// retranslateUi needs labelTitle, and connectSlotsByName needs the finished, named tree.
void Ui_Widget::setupUi(QWidget *Widget)
{
    if (Widget->objectName().isEmpty())
        Widget->setObjectName(QStringLiteral("Widget"));
    Widget->resize(1016, 635);
    Widget->setMinimumSize(1016, 635);
    horizontalLayout = flatLayout<QHBoxLayout>(Widget, "horizontalLayout");
    setupLeft(Widget);
    setupRight(Widget);
    retranslateUi(Widget);
    stackedWidget->setCurrentIndex(0);
    // Binds slots by the pattern on_name_signal, for example on_hot_pushButton_clicked to the
    // child named hot_pushButton. A widget created or named after this call would not be bound.
    QMetaObject::connectSlotsByName(Widget);
}

// Items land in verticalLayout_2 in call order: top gap 0, logo 1, gap 2, then the navigation
// buttons from item 3. Another item above them would shift the place where custom groups go in.
void Ui_Widget::setupLeft(QWidget *Widget)
{
    left_widget = named(new QWidget(Widget), "left_widget");
    setFixedWidth(left_widget, 184);
    verticalLayout_2 = flatLayout<QVBoxLayout>(left_widget, "verticalLayout_2");
    verticalLayout_2->setContentsMargins(12, 0, 12, 0);
    verticalLayout_2->addItem(spacer(20, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
    setupLogo();
    verticalLayout_2->addItem(spacer(20, 26, QSizePolicy::Minimum, QSizePolicy::Fixed));
    setupNavButtons();
    // This expanding gap absorbs spare height, which keeps the task row at the bottom.
    verticalLayout_2->addItem(spacer(20, 350, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setupTaskRow();
    verticalLayout_2->addItem(navGap());
    horizontalLayout->addWidget(left_widget);
}

// The parts add up to the row's fixed width: 12 + 22 + 8 + 87 + 55 = 184.
void Ui_Widget::setupLogo()
{
    logo_widget = named(new QWidget(left_widget), "logo_widget");
    setFixedWidth(logo_widget, 184);
    horizontalLayout_4 = flatLayout<QHBoxLayout>(logo_widget, "horizontalLayout_4");
    horizontalLayout_4->addItem(barGap(12, 20));
    label = named(new QLabel(logo_widget), "label");
    label->setFixedSize(22, 22);
    label->setPixmap(shippedPixmap(QStringLiteral(":/image/left_up_logo-22px.png")));
    horizontalLayout_4->addWidget(label);
    horizontalLayout_4->addItem(barGap(8, 20));
    labelTitle = named(new QLabel(logo_widget), "labelTitle");
    setFixedWidth(labelTitle, 87);
    horizontalLayout_4->addWidget(labelTitle);
    horizontalLayout_4->addItem(spacer(55, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));
    verticalLayout_2->addWidget(logo_widget);
}

void Ui_Widget::setupNavButtons()
{
    // The order is binding: custom groups go in at item 9 + 2i, after the
    // office button and its gap.
    IconWithPushButtonForm **buttons[] = {&hot_pushButton, &newpc_pushButton,
                                          &serialApp_pushButton, &allCate_pushButton,
                                          &driver_pushButton, &myApp_pushButton};
    const char *names[] = {"hot_pushButton", "newpc_pushButton", "serialApp_pushButton",
                           "allCate_pushButton", "driver_pushButton", "myApp_pushButton"};
    // hot is item 3, newpc 5, serialApp 7 and its gap 8, which makes 9 the first place for a
    // custom group. The last button gets no gap because setupLeft adds the expanding one next.
    // buttons and names run in parallel; a mismatch would bind clicks to the wrong slot.
    for (int i = 0; i < 6; ++i) {
        *buttons[i] = named(new IconWithPushButtonForm(left_widget), names[i]);
        verticalLayout_2->addWidget(*buttons[i]);
        if (i < 5)
            verticalLayout_2->addItem(navGap());
    }
}

// The row is 160 + 3 + 9 = 172 wide and starts at the 12-pixel margin, so white_delta_label ends
// at 184, the column's right edge, where the task window is placed.
void Ui_Widget::setupTaskRow()
{
    widget_2 = named(new QWidget(left_widget), "widget_2");
    setFixedWidth(widget_2, 172);
    horizontalLayout_61 = flatLayout<QHBoxLayout>(widget_2, "horizontalLayout_61");
    task_pushButton = named(new IconWithPushButtonForm(widget_2), "task_pushButton");
    setFixedWidth(task_pushButton, 160);
    horizontalLayout_61->addWidget(task_pushButton);
    horizontalLayout_61->addItem(barGap(3, 20));
    white_delta_label = named(new QLabel(widget_2), "white_delta_label");
    white_delta_label->setFixedSize(9, 12);
    horizontalLayout_61->addWidget(white_delta_label);
    verticalLayout_2->addWidget(widget_2);
}

// The title bar goes in first and has a fixed height, so the body gets the rest: at the minimum
// window size 1016 - 184 = 832 by 635 - 54 = 581.
void Ui_Widget::setupRight(QWidget *Widget)
{
    right_widget = named(new QWidget(Widget), "right_widget");
    verticalLayout = flatLayout<QVBoxLayout>(right_widget, "verticalLayout");
    setupTitleBar();
    right_body_widget = named(new QWidget(right_widget), "right_body_widget");
    horizontalLayout_5 = flatLayout<QHBoxLayout>(right_body_widget, "horizontalLayout_5");
    stackedWidget = named(new QStackedWidget(right_body_widget), "stackedWidget");
    stackedWidget->setLineWidth(6);
    horizontalLayout_5->addWidget(stackedWidget);
    verticalLayout->addWidget(right_body_widget);
    horizontalLayout->addWidget(right_widget);
}

void Ui_Widget::setupTitleBar()
{
    right_head_widget = named(new QWidget(right_widget), "right_head_widget");
    right_head_widget->setMinimumSize(0, 54);
    // Only the height is fixed; kMaxWidgetSize is Qt's own upper limit, so the width follows the
    // window.
    right_head_widget->setMaximumSize(kMaxWidgetSize, 54);
    horizontalLayout_2 = flatLayout<QHBoxLayout>(right_head_widget, "horizontalLayout_2");
    horizontalLayout_2->addItem(barGap(26));
    back_pushButton = named(new CusPushButton(right_head_widget), "back_pushButton");
    back_pushButton->setFixedSize(12, 12);
    QFont font = back_pushButton->font();
    font.setPointSize(20);
    back_pushButton->setFont(font);
    back_pushButton->setStyleSheet(QStringLiteral(
        "QPushButton{text-align:left;image:url(:/image/return.png);}"));
    horizontalLayout_2->addWidget(back_pushButton);
    back_spacer = barGap(18, 20);
    horizontalLayout_2->addItem(back_spacer);
    setupSearch();
    setupTitleButtons();
    verticalLayout->addWidget(right_head_widget);
}

// The edit gets what the fixed 325 pixels leave: with the clear button shown, 325 - 9 - 16 - 6 - 6
// - 10 - 6 = 272.
void Ui_Widget::setupSearch()
{
    search_widget = named(new QWidget(right_head_widget), "search_widget");
    search_widget->setFixedSize(325, 30);
    // Without a selector these rules reach the child widgets too, except where a child's own sheet
    // overrides them.
    search_widget->setStyleSheet(QStringLiteral("background: #F2F2F2;\nborder-radius: 6px;"));
    auto *grid = named(new QGridLayout(search_widget), "gridLayout_2");
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(9, 0, 6, 0);
    search_pushButton = named(new QPushButton(search_widget), "search_pushButton");
    search_pushButton->setFixedSize(16, 16);
    search_pushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(search_pushButton, 0, 0);
    search_lineEdit = named(new CompleteLineEdit(search_widget), "search_lineEdit");
    search_lineEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    search_lineEdit->setMinimumSize(0, 0);
    search_lineEdit->setMaxLength(99);
    grid->addWidget(search_lineEdit, 0, 1);
    clearSearchText_pushButton =
        named(new CusPushButton(search_widget), "clearSearchText_pushButton");
    clearSearchText_pushButton->setFixedSize(10, 10);
    clearSearchText_pushButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clearSearchText_pushButton->setStyleSheet(
        QStringLiteral("border-image:url(:/image/download_delete_icon.png);"));
    grid->addWidget(clearSearchText_pushButton, 0, 2);
    horizontalLayout_2->addWidget(search_widget);
}

void Ui_Widget::setupTitleButtons()
{
    horizontalLayout_2->addItem(barGap(13));
    refresh_pushButton = titleButton(right_head_widget, "refresh_pushButton");
    horizontalLayout_2->addWidget(refresh_pushButton);
    // Takes the spare width, which pushes the user badge and the window buttons to the right edge.
    horizontalLayout_2->addItem(spacer(96, 51, QSizePolicy::Expanding, QSizePolicy::Minimum));
    widgetUser = named(new UserInfoForm(right_head_widget), "widgetUser");
    widgetUser->setMinimumSize(24, 24);
    widgetUser->setMaximumSize(130, 24);
    horizontalLayout_2->addWidget(widgetUser);
    horizontalLayout_2->addItem(barGap(17, 20));
    menu_pushButton = titleButton(right_head_widget, "menu_pushButton");
    horizontalLayout_2->addWidget(menu_pushButton);
    horizontalLayout_2->addItem(barGap(0));
    min_pushButton = titleButton(right_head_widget, "min_pushButton");
    horizontalLayout_2->addWidget(min_pushButton);
    horizontalLayout_2->addItem(barGap(0));
    max_pushButton = titleButton(right_head_widget, "max_pushButton");
    horizontalLayout_2->addWidget(max_pushButton);
    horizontalLayout_2->addItem(barGap(0));
    close_pushButton = titleButton(right_head_widget, "close_pushButton");
    horizontalLayout_2->addWidget(close_pushButton);
    horizontalLayout_2->addItem(barGap(16));
}

void Ui_Widget::retranslateUi(QWidget *Widget)
{
    Widget->setWindowTitle(QStringLiteral("软件中心"));
    labelTitle->setText(QStringLiteral("软件中心"));
}
