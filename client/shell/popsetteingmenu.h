#pragma once

#include <QWidget>

class AboutForm;
class CusPushButton;
class FeedbackForm;
class MenuSettingForm;

// The popup of the title bar's menu button: "设置", "反馈" and "关于". It
// creates each dialog when it is first asked for, once; they share the
// menu's parent and are shown again and again.
class PopSetteingMenu : public QWidget
{
    Q_OBJECT
public:
    // The transparent margin around the white panel that holds the shadow.
    static constexpr int kShadowMargin = 5;

    explicit PopSetteingMenu(QWidget *parent = nullptr);

    MenuSettingForm *settingsDialog();
    FeedbackForm *feedbackDialog();
    AboutForm *aboutDialog();

public slots:
    void onSettingBtnClicked();
    void onHelpBtnClicked();
    void onFeedbackBtnClicked();
    void onAboutBtnClicked();

private:
    void buildButtons();

    QWidget *panel = nullptr;
    CusPushButton *settingBtn = nullptr;
    CusPushButton *helpBtn = nullptr;
    CusPushButton *feedbackBtn = nullptr;
    CusPushButton *aboutBtn = nullptr;
    MenuSettingForm *settingForm = nullptr;
    FeedbackForm *feedbackForm = nullptr;
    AboutForm *aboutForm = nullptr;
};
