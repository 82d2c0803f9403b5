#pragma once
// The widget tree of the main window: navigation column on the left, title
// bar over the page stack on the right. Object names are fixed: the
// application style sheet addresses them and the main window's on_ slots are
// bound to them by name.

class CompleteLineEdit;
class CusPushButton;
class IconWithPushButtonForm;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class UserInfoForm;

class Ui_Widget
{
public:
    QHBoxLayout *horizontalLayout;
    QWidget *left_widget;
    QVBoxLayout *verticalLayout_2;
    QWidget *logo_widget;
    QHBoxLayout *horizontalLayout_4;
    QLabel *label;
    QLabel *labelTitle;
    IconWithPushButtonForm *hot_pushButton;
    IconWithPushButtonForm *newpc_pushButton;
    IconWithPushButtonForm *serialApp_pushButton;
    IconWithPushButtonForm *allCate_pushButton;
    IconWithPushButtonForm *driver_pushButton;
    IconWithPushButtonForm *myApp_pushButton;
    QWidget *widget_2;
    QHBoxLayout *horizontalLayout_61;
    IconWithPushButtonForm *task_pushButton;
    QLabel *white_delta_label;
    QWidget *right_widget;
    QVBoxLayout *verticalLayout;
    QWidget *right_head_widget;
    QHBoxLayout *horizontalLayout_2;
    CusPushButton *back_pushButton;
    QSpacerItem *back_spacer; // after the back button; resized while it is hidden
    QWidget *search_widget;
    QPushButton *search_pushButton;
    CompleteLineEdit *search_lineEdit;
    CusPushButton *clearSearchText_pushButton;
    CusPushButton *refresh_pushButton;
    UserInfoForm *widgetUser; // the user badge, hidden at start
    CusPushButton *menu_pushButton;
    CusPushButton *min_pushButton;
    CusPushButton *max_pushButton;
    CusPushButton *close_pushButton;
    QWidget *right_body_widget;
    QHBoxLayout *horizontalLayout_5;
    QStackedWidget *stackedWidget;

    void setupUi(QWidget *Widget);
    void retranslateUi(QWidget *Widget);

private:
    void setupLeft(QWidget *Widget);
    void setupLogo();
    void setupNavButtons();
    void setupTaskRow();
    void setupRight(QWidget *Widget);
    void setupTitleBar();
    void setupSearch();
    void setupTitleButtons();
};
